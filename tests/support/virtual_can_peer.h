#pragma once

// A peer device on Qt's virtual CAN bus for the tests: it sends telbus messages as the CAN
// transport frames them and keeps the frames the tests' gateway side sends.

#include "can_transport.h"
#include "virtual_can_bus.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QCanBusFrame>
#include <QtTest>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

// The tests' gateway side sends from address 3 and the peer device sends to it. Another program
// on the machine may share the virtual bus (it is one local server per machine): only these
// frames and messages are looked at.
inline bool fromAddress3(const QCanBusFrame &f)
{
    const quint32 id = f.frameId();
    return (f.hasExtendedFrameFormat() ? (id >> 14) & 0x3FFF : (id >> 5) & 0x1F) == 3;
}

// A frame from the bus as the transport takes it (at most 8 data bytes).
inline can_message toCanMessage(const QCanBusFrame &x)
{
    can_message f;
    f.id = x.frameId();
    f.ext = x.hasExtendedFrameFormat() ? 1 : 0;
    f.dlc = quint8(qMin(x.payload().size(), 8));
    memcpy(f.data, x.payload().constData(), f.dlc);
    return f;
}

class VirtualCanPeer
{
public:
    std::unique_ptr<QCanBusDevice> device;
    QList<QCanBusFrame> received; // the frames from address 3, in order
    // When set (before open), every frame read goes to it as it arrives instead of `received`.
    std::function<void(const QCanBusFrame &)> onFrame;

    VirtualCanPeer() = default;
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
                if (const QCanBusFrame f = device->readFrame(); onFrame)
                    onFrame(f);
                else if (fromAddress3(f))
                    received << f;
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
    bool send(const telbus_message &msg)
    {
        std::vector<can_message> frames;
        if (!can_transport_build_frames(msg, frames))
            return false;
        for (const can_message &f : frames) {
            QCanBusFrame out(f.id, QByteArray(reinterpret_cast<const char *>(f.data), f.dlc));
            out.setExtendedFrameFormat(f.ext != 0);
            if (!device->writeFrame(out))
                return false;
        }
        return true;
    }

    // The frames received so far, handed to a transport of the peer's own.
    void feed(can_transport *transport) const
    {
        for (const QCanBusFrame &x : received)
            can_transport_on_frame(transport, toCanMessage(x));
    }
};
