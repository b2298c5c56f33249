#pragma once

// A peer device on Qt's virtual CAN bus for the tests: it sends telbus messages as the CAN
// transport frames them and keeps the frames one sender puts on the bus. As a device it also
// reassembles those frames into messages and answers the commands it has rules for, unless it is
// told to stay silent.

#include "can_frames.h"
#include "can_transport.h"
#include "virtual_can_bus.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QCanBusFrame>
#include <QElapsedTimer>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

using zgw::can_transport;
using zgw::can_transport_on_frame;
using zgw::TRANSPORT_BUDGET;

// The sender address of a frame, in either identifier layout.
inline quint16 frameSender(const QCanBusFrame &f)
{
    const quint32 id = f.frameId();
    return quint16(f.hasExtendedFrameFormat() ? (id >> 14) & 0x3FFF : (id >> 5) & 0x1F);
}

class VirtualCanPeer
{
public:
    std::unique_ptr<QCanBusDevice> device;
    QList<QCanBusFrame> received; // the frames from `listenTo`, in order
    quint16 listenTo = 3;         // the tests' gateway side sends from 3; set before open()
    // When set (before open), every frame read goes to it as it arrives instead of `received`
    // (and the peer then hears no message).
    std::function<void(const QCanBusFrame &)> onFrame;

    // As a device: the messages reassembled from the kept frames, and when each came (on `clock`).
    QList<telbus_message> heard;
    QList<qint64> heardAt;
    QElapsedTimer clock;
    qint64 lastReplyAt = -1;
    bool silent = false; // while set, no rule answers
    // Called for each message heard, after the rules have answered it.
    std::function<void(const telbus_message &)> onMessage;

    VirtualCanPeer()
    {
        clock.start();
        m_transport.online = true;
        m_transport.budget = TRANSPORT_BUDGET;
        m_transport.on_message = [this](const telbus_message &m, const std::optional<AX25Header> &) {
            heard << m;
            heardAt << clock.elapsed();
            if (!silent)
                for (const Answer &a : qAsConst(m_answers))
                    if (a.commandId == m.msg_id && a.reply.src == m.dst && send(a.reply))
                        lastReplyAt = clock.elapsed();
            if (onMessage)
                onMessage(m);
        };
    }
    // The device goes first: no frame may reach the transport while it is torn down.
    ~VirtualCanPeer() { device.reset(); }
    VirtualCanPeer(const VirtualCanPeer &) = delete;
    VirtualCanPeer &operator=(const VirtualCanPeer &) = delete;

    // True once the device is connected to the bus (bounded wait). The first device opened in
    // a process makes it host the bus's local server.
    bool open(const QString &interface, int ms = 5000)
    {
        device.reset(QCanBus::instance()->createDevice(QStringLiteral("virtualcan"), interface));
        if (!device)
            return false;
        QObject::connect(device.get(), &QCanBusDevice::framesReceived, device.get(), [this] {
            while (device->framesAvailable())
                if (const QCanBusFrame f = device->readFrame(); onFrame) {
                    onFrame(f);
                } else if (frameSender(f) == listenTo) {
                    received << f;
                    can_transport_on_frame(&m_transport, toCanMessage(f));
                }
        });
        if (!device->connectDevice())
            return false;
        // Polled in 50 ms steps like QTRY_COMPARE: a bus server in another process takes a
        // moment to register this client after the connection is up.
        const auto connected = [this] { return device->state() == QCanBusDevice::ConnectedState; };
        if (!connected())
            QTest::qWait(0);
        for (int waited = 0; waited < ms && !connected(); waited += 50)
            QTest::qWait(50);
        return connected();
    }

    // The message from the device: true when every frame was written.
    bool send(const telbus_message &msg) { return writeMessage(*device, msg); }

    // The frames received so far, handed to a transport of the peer's own.
    void feed(can_transport *transport) const
    {
        for (const QCanBusFrame &x : received)
            can_transport_on_frame(transport, toCanMessage(x));
    }

    // Each message `commandId` heard that is addressed to `reply.src` gets `reply`.
    void answer(quint16 commandId, const telbus_message &reply) { m_answers.push_back({commandId, reply}); }
    // Forgets what was heard and answered (the rules and the bus connection stay).
    void forget()
    {
        received.clear();
        heard.clear();
        heardAt.clear();
        lastReplyAt = -1;
    }
    int count(quint16 msgId) const
    {
        return int(std::count_if(heard.cbegin(), heard.cend(),
                                 [msgId](const telbus_message &m) { return m.msg_id == msgId; }));
    }
    // The message ids heard, with resends of the same message folded into one.
    QList<quint16> idsInOrder() const
    {
        QList<quint16> out;
        for (const telbus_message &m : heard)
            if (out.isEmpty() || out.last() != m.msg_id)
                out << m.msg_id;
        return out;
    }

private:
    struct Answer
    {
        quint16 commandId;
        telbus_message reply;
    };
    can_transport m_transport;
    std::vector<Answer> m_answers;
};
