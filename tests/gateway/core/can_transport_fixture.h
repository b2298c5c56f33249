/*
 * Provides a test fixture for the CAN transport. CaptureConnector stands in for the hardware
 * connector, and Fixture owns a can_transport wired to one, with the transport's hooks appending
 * to lists and its clock reading a settable value. Tests push incoming frames through
 * Fixture::feed, which hands each to can_transport_on_frame, and drive the connector side with
 * ack, receive and linkDown. makeMessage, framesOf and rawFrame build the inputs: a message with
 * repeatable payload bytes, the frames the transport builds for a message, and one hand-made
 * frame.
 */
#pragma once

// A CAN transport over a connector that records what it is asked to send, for the transport's tests.

#include "can_transport.h"
#include "line_capture.h"
#include "repeated_diagnostic.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <utility>

using namespace zgw;

// Registers the vector type with Qt's metatype system so it can travel in a QVariant, for example
// as QSignalSpy arguments or data-driven test rows.
Q_DECLARE_METATYPE(QVector<can_message>)

namespace can_transport_fixture {

// A CAN connector that records the frames it is asked to send.
class CaptureConnector : public AbstractConnector
{
    Q_OBJECT
public:
    std::vector<can_message> frames;
    int result = FrameSent; // what sendFrame answers
    int refuseAt = -1;      // frame index answered with FrameFailed
    int initCount = 0;
    int closeCount = 0;
    std::function<void(const can_message &)> onSend; // runs inside sendFrame
    std::function<void(can_message)> loopback;       // synchronous echo, for the sweep

    void HW_init() override
    {
        ++initCount;
        setState(HW_READY);
    }
    void HW_close() override
    {
        ++closeCount;
        hwState = HW_NOTINIT;
    }
    qint64 sendMessage(const telbus_message &msg) override { return sendThroughTransport(msg); }
    int sendFrame(const can_message &frame) override
    {
        // The refusal check comes first, so the refused frame is still recorded and answered
        // FrameFailed whatever loopback or result say; refuseAt 2 fails the third frame.
        if (int(frames.size()) == refuseAt) {
            frames.push_back(frame);
            return FrameFailed;
        }
        // With loopback set, frames are echoed but not recorded, and onSend does not run.
        if (loopback) {
            loopback(frame);
            return FrameSent;
        }
        frames.push_back(frame);
        if (onSend)
            onSend(frame);
        return result;
    }
    void ack(bool ok) { completeCanFrame(ok); }
    void receive(const can_message &f) { receiveCanFrame(f); }
    void linkDown() { reportLinkDown(); }
};

inline telbus_message makeMessage(quint16 id, quint16 src, quint16 dst, int dlen, int seed = 0)
{
    telbus_message m;
    m.msg_id = id;
    m.src = src;
    m.dst = dst;
    QByteArray d(dlen, Qt::Uninitialized);
    for (int i = 0; i < dlen; ++i)
        d[i] = char((i * 31 + seed * 7 + 5) & 0xFF);
    m.data = d;
    m.dlen = quint16(dlen);
    return m;
}

inline QVector<can_message> framesOf(const telbus_message &m)
{
    std::vector<can_message> v;
    can_transport_build_frames(m, v);
    return QVector<can_message>(v.begin(), v.end());
}

inline can_message rawFrame(quint32 id, bool ext, const QByteArray &bytes, int dlc = -1)
{
    can_message f;
    f.id = id;
    f.ext = ext ? 4 : 0;
    // Only the first 8 bytes are copied, so with a longer array and dlc left at -1 the dlc reports
    // more bytes than the frame holds.
    f.dlc = quint8(dlc < 0 ? bytes.size() : dlc);
    for (int i = 0; i < bytes.size() && i < 8; ++i)
        f.data[i] = quint8(bytes[i]);
    return f;
}

// A transport with a capturing connector attached and its hooks recorded.
struct Fixture
{
    can_transport t;
    CaptureConnector *conn = new CaptureConnector;
    QList<telbus_message> delivered;
    QList<int> errors;
    QList<int> dropped; // on_send_dropped
    qint64 now = 0;

    Fixture()
    {
        t.on_message = [this](const telbus_message &m, const std::optional<AX25Header> &) { delivered << m; };
        t.on_error = [this](can_transport_error e) { errors << int(e); };
        t.on_send_dropped = [this](int n) { dropped << n; };
        // Tests move the transport's time by assigning now.
        t.clock = [this] { return now; };
        set_transport_connector(&t, conn);
    }
    ~Fixture()
    {
        can_transport_deinit(&t);
        // Runs pending deleteLater deletions so objects released during deinit are gone before the
        // next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void feed(const QVector<can_message> &frames)
    {
        for (const auto &f : frames)
            can_transport_on_frame(&t, f);
    }
    void feed(const std::vector<can_message> &frames)
    {
        for (const auto &f : frames)
            can_transport_on_frame(&t, f);
    }
};

} // namespace can_transport_fixture

using namespace can_transport_fixture;
