// Segmentation plus reassembly of 64-byte messages through the CAN transport: every frame the
// sender writes is fed straight into a receiving transport. Prints frames per second.

#include "can_transport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

using namespace zgw;

namespace {

// Hands every frame to the receiving transport as it is written.
class LoopbackConnector : public AbstractConnector
{
public:
    // This must point at the receiving transport before the first send, because sendFrame passes
    // every frame to it.
    can_transport *peer = nullptr;
    quint64 frames = 0;
    // Reports the link ready at once, since there is no hardware behind it.
    void HW_init() override { setState(HW_READY); }
    void HW_close() override {}
    qint64 sendMessage(const telbus_message &msg) override { return sendThroughTransport(msg); }
    // Counts the frame and hands it to the receiver within the same call, so segmentation and
    // reassembly run in lock step on one thread.
    int sendFrame(const can_message &frame) override
    {
        ++frames;
        can_transport_on_frame(peer, frame);
        return FrameSent;
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toDouble() : 2.0;

    can_transport sender;
    can_transport receiver;
    quint64 delivered = 0;
    quint64 errors = 0;
    receiver.on_message = [&](const telbus_message &, const std::optional<AX25Header> &) { ++delivered; };
    receiver.on_error = [&](can_transport_error) { ++errors; };
    // Only the receiver is initialised here; the sender gets the loopback connector instead.
    can_transport_init(&receiver);
    auto *conn = new LoopbackConnector;
    conn->peer = &receiver;
    set_transport_connector(&sender, conn);

    telbus_message msg;
    msg.msg_id = 0x0102;
    msg.src = 3;
    msg.dst = 40;
    QByteArray data(64, Qt::Uninitialized);
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 7);
    msg.setData(data);

    QElapsedTimer timer;
    timer.start();
    quint64 messages = 0;
    // The clock is read once per 1,000 messages, which keeps the cost of timing out of the rate.
    while (timer.nsecsElapsed() < qint64(seconds * 1e9)) {
        for (int i = 0; i < 1000; ++i) {
            // msg_id changes with every message and wraps at 65,536.
            msg.msg_id = quint16(messages++);
            // A send that returns anything other than the data length counts as an error.
            if (can_transport_send(&sender, msg) != msg.dlen)
                ++errors;
        }
    }
    const double elapsed = timer.nsecsElapsed() / 1e9;

    QTextStream out(stdout);
    out << "CAN transport, 64-byte messages (segmentation + reassembly, one core):\n"
        << "  messages " << messages << ", frames " << conn->frames << ", delivered " << delivered
        << ", errors " << errors << ", " << QString::number(elapsed, 'f', 2) << " s\n"
        << "  " << QString::number(conn->frames / elapsed, 'f', 0) << " frames/s, "
        << QString::number(messages / elapsed, 'f', 0) << " messages/s\n";
    out.flush();
    can_transport_deinit(&sender);
    // Success requires no errors and exactly one delivery for each message sent.
    return (errors == 0 && delivered == messages) ? 0 : 1;
}
