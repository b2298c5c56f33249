// CAN throughput of the real gateway on Qt's virtual CAN bus: one control center sends MSG2SAT
// commands of 64 data bytes (address 1 to 5: standard frames) through the gateway to a peer
// device in this process, which reassembles each and sends it straight back; the client counts
// the messages that come back and checks their bytes. Prints CAN frames per second on the bus
// (both directions) and the share of the about 9,000 standard frames/s a 1 Mbit/s bus carries,
// with the number of lost or damaged messages (which must be 0).
//
// The virtual bus has no bit rate: the figure is what the gateway and the transport sustain.
//
// Usage: bench_can_virtualcan [seconds, default 30]

#include "can_transport.h"
#include "frame.h"
#include "frame_builders.h"
#include "frame_reader.h"
#include "virtual_can_bus.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QCanBusFrame>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextStream>

#include <memory>

using namespace zgw;

namespace {
constexpr int kWindow = 4;         // commands in flight
constexpr int kDataBytes = 64;     // per message
constexpr double kBusLimit = 9000; // standard frames/s at 1 Mbit/s, about

QTextStream out(stdout);

QString gatewayPath()
{
    const QString fromEnv = qEnvironmentVariable("ZELMONT_BIN_DIR");
    if (!fromEnv.isEmpty())
        return QDir(fromEnv).filePath("zelmont_server");
    return QDir(QCoreApplication::applicationDirPath()).filePath("../bin/zelmont_server");
}

QByteArray payloadFor(quint32 n)
{
    QByteArray d(kDataBytes, Qt::Uninitialized);
    for (int i = 0; i < kDataBytes; ++i)
        d[i] = char((n * 31 + quint32(i) * 7) & 0xFF);
    return d;
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? QString(argv[1]).toDouble() : 30.0;
    if (!QCanBus::instance()->plugins().contains(QStringLiteral("virtualcan"))) {
        out << "Qt's virtualcan plugin is not installed\n";
        return 1;
    }

    // A bus of its own on a free loopback port: the machine's shared bus (and whoever else uses it)
    // stays out of the figures. The peer first, so this process runs the bus's server.
    const QString bus = ownVirtualBus();
    if (bus.isEmpty()) {
        out << "no free loopback port for the virtual CAN bus\n";
        return 1;
    }
    std::unique_ptr<QCanBusDevice> peer(QCanBus::instance()->createDevice(QStringLiteral("virtualcan"), bus));
    if (!peer || !peer->connectDevice()) {
        out << "cannot open the virtual CAN bus\n";
        return 1;
    }
    QElapsedTimer wait;
    wait.start();
    while (peer->state() != QCanBusDevice::ConnectedState && wait.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    // The device: reassemble, then send the same message back (addresses swapped).
    quint64 framesToDevice = 0, framesFromDevice = 0, deviceErrors = 0;
    can_transport device;
    device.online = true;
    device.budget = TRANSPORT_BUDGET;
    device.on_error = [&](can_transport_error) { ++deviceErrors; };
    // Only the benchmark's own traffic: another program on the machine may share the virtual bus.
    device.on_message = [&](const telbus_message &m, const std::optional<AX25Header> &) {
        if (m.src != 1 || m.dst != 5)
            return;
        telbus_message back = m;
        std::swap(back.src, back.dst);
        std::vector<can_message> frames;
        can_transport_build_frames(back, frames);
        for (const can_message &f : frames) {
            QCanBusFrame x(f.id, QByteArray(reinterpret_cast<const char *>(f.data), f.dlc));
            x.setExtendedFrameFormat(f.ext != 0);
            if (peer->writeFrame(x))
                ++framesFromDevice;
            else
                ++deviceErrors;
        }
    };
    QObject::connect(peer.get(), &QCanBusDevice::framesReceived, [&] {
        while (peer->framesAvailable()) {
            const QCanBusFrame x = peer->readFrame();
            can_message f;
            f.id = x.frameId();
            f.ext = x.hasExtendedFrameFormat() ? 1 : 0;
            f.dlc = quint8(qMin(x.payload().size(), 8));
            memcpy(f.data, x.payload().constData(), f.dlc);
            ++framesToDevice;
            can_transport_on_frame(&device, f);
        }
    });

    QTemporaryDir dir;
    QFile cfg(dir.filePath("server_config.xml"));
    if (!cfg.open(QIODevice::WriteOnly))
        return 1;
    cfg.write(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Config>\n"
        "<Parameter><ParmName>DisableGUI</ParmName><ParmValue>1</ParmValue></Parameter>\n"
        "<Parameter><ParmName>TcpPort</ParmName><ParmValue>0</ParmValue></Parameter>\n"
        "<Parameter><ParmName>Interface</ParmName><ParmValue>virtualcan</ParmValue></Parameter>\n"
        "<Parameter><ParmName>SocketCANPortName</ParmName><ParmValue>" + bus.toUtf8() +
        "</ParmValue></Parameter>\n"
        "<Parameter><ParmName>ErrorLogFile</ParmName><ParmValue>logs/error_log</ParmValue></Parameter>\n"
        "<Parameter><ParmName>TelbusLogFile</ParmName><ParmValue>logs/telbus</ParmValue></Parameter>\n"
        "</Config>\n");
    cfg.close();

    QProcess gateway;
    gateway.setWorkingDirectory(dir.path());
    gateway.setProcessChannelMode(QProcess::MergedChannels);
    gateway.start(gatewayPath(), QStringList());
    if (!gateway.waitForStarted(5000)) {
        out << "cannot start " << gatewayPath() << "\n";
        return 1;
    }
    QByteArray text;
    quint16 port = 0;
    static const QRegularExpression re("started at port (\\d+)");
    wait.restart();
    while (!port && wait.elapsed() < 10000 && gateway.state() == QProcess::Running) {
        gateway.waitForReadyRead(50);
        text += gateway.readAll();
        const auto m = re.match(QString::fromUtf8(text));
        if (m.hasMatch())
            port = quint16(m.captured(1).toUInt());
    }
    if (!port) {
        out << "gateway did not start:\n" << text << "\n";
        return 1;
    }
    QObject::connect(&gateway, &QProcess::readyRead, [&gateway] { gateway.readAll(); });

    QTcpSocket socket;
    FrameReader reader = FrameReader::forControlCenter();
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return 1;
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    tgs_app_info_t info;
    info.setName(QStringLiteral("bench"));
    socket.write(buildFrame(info.toBytes(), TYPE_APPINFO));

    // Wait until the gateway reports its CAN link ready.
    bool ready = false;
    wait.restart();
    while (!ready && wait.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        reader.append(socket.readAll());
        Frame f;
        while (reader.next(&f))
            if (auto s = f.srvState())
                ready = s->hw_state == 2;
    }
    if (!ready) {
        out << "the gateway's CAN link did not become ready\n";
        return 1;
    }

    quint32 nextId = 0;
    int inFlight = 0;
    quint64 sent = 0, back = 0, damaged = 0, failedSends = 0;
    bool sending = true;
    QList<quint32> expected; // message numbers in flight, in order
    auto fill = [&] {
        QByteArray batch;
        while (sending && inFlight < kWindow) {
            telbus_message m;
            m.msg_id = quint16(nextId & 0xFFFF);
            m.src = 1;
            m.dst = 5;
            m.setData(payloadFor(nextId));
            expected.append(nextId++);
            batch += buildMsg2SatFrame(m, 1);
            ++inFlight;
            ++sent;
        }
        if (!batch.isEmpty())
            socket.write(batch);
    };
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] {
        reader.append(socket.readAll());
        Frame f;
        while (reader.next(&f)) {
            const auto r = f.msg2App();
            if (!r)
                continue;
            if (r->header.dir == 0 && (r->message.src != 5 || r->message.dst != 1))
                continue; // not the benchmark's
            if (r->header.dir == 1) {
                if (r->header.status != 1)
                    ++failedSends;
                continue;
            }
            ++back;
            --inFlight;
            const quint32 n = expected.isEmpty() ? 0 : expected.takeFirst();
            if (r->message.msg_id != quint16(n & 0xFFFF) || r->message.data != payloadFor(n) ||
                r->message.src != 5 || r->message.dst != 1) {
                ++damaged;
            }
        }
        fill();
    });

    QElapsedTimer clock;
    clock.start();
    const quint64 toDeviceAtStart = framesToDevice, fromDeviceAtStart = framesFromDevice;
    fill();
    while (clock.elapsed() < qint64(seconds * 1000))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const double elapsed = clock.elapsed() / 1000.0;
    const quint64 frames = (framesToDevice - toDeviceAtStart) + (framesFromDevice - fromDeviceAtStart);
    sending = false;
    wait.restart();
    while (back < sent && wait.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    const double fps = frames / elapsed;
    out << QStringLiteral("%1 s: %2 messages of %3 bytes out and back, %4 CAN frames/s on the bus (%5 % of "
                          "about 9,000 standard frames/s at 1 Mbit/s); lost %6, damaged %7, failed sends %8, "
                          "transport errors at the device %9\n")
               .arg(elapsed, 0, 'f', 1)
               .arg(back)
               .arg(kDataBytes)
               .arg(qRound64(fps))
               .arg(100.0 * fps / kBusLimit, 0, 'f', 1)
               .arg(sent - back)
               .arg(damaged)
               .arg(failedSends)
               .arg(deviceErrors);
    out.flush();
    gateway.terminate();
    gateway.waitForFinished(5000);
    return (sent == back && damaged == 0 && failedSends == 0) ? 0 : 2;
}
