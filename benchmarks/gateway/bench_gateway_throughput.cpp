// Throughput of the real gateway: N control centers (1, 3, 10) each send MSG2SAT commands of 64
// data bytes as fast as the gateway takes them (a window of commands in flight per client), to
// the test connector, which accepts every message. Every client must receive every echo. The same
// load then runs against the reference relay (reference_relay.h), the least a relay of this
// protocol has to do. Prints one line per client count, "3 clients: gateway N msg/s, reference
// relay M msg/s, share 0.52", and the gateway's memory (flat: peak within 10 % of the figure after
// the first second).
//
// Usage: bench_gateway_throughput [seconds per case, default 5] [client counts, default 1,3,10]

#include "frame.h"
#include "frame_builders.h"
#include "frame_reader.h"
#include "proc_status.h"
#include "reference_relay.h"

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
#include <QtEndian>

#include <memory>
#include <vector>

namespace {
constexpr int kWindow = 32; // commands in flight per client

QTextStream out(stdout);

struct Client
{
    QTcpSocket socket;
    FrameReader reader = FrameReader::forControlCenter();
    quint32 nextTag = 1;
    int inFlight = 0;
    quint64 sent = 0;
    quint64 ownEchoes = 0;
    quint64 records = 0;
};

QString gatewayPath()
{
    const QString fromEnv = qEnvironmentVariable("ZELMONT_BIN_DIR");
    if (!fromEnv.isEmpty())
        return QDir(fromEnv).filePath("zelmont_server");
    return QDir(QCoreApplication::applicationDirPath()).filePath("../bin/zelmont_server");
}

struct Outcome
{
    bool complete = false;
    double messagesPerSecond = 0;
    qint64 rssAfterFirstSecond = -1; // KiB, of the watched process
    qint64 peak = -1;
};

Outcome runLoad(quint16 port, int clients, double seconds, qint64 pid);

bool startGateway(QProcess &gateway, const QTemporaryDir &dir, quint16 *port)
{
    QFile cfg(dir.filePath("server_config.xml"));
    if (!cfg.open(QIODevice::WriteOnly))
        return false;
    cfg.write(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Config>\n"
        "<Parameter><ParmName>DisableGUI</ParmName><ParmValue>1</ParmValue></Parameter>\n"
        "<Parameter><ParmName>TcpPort</ParmName><ParmValue>0</ParmValue></Parameter>\n"
        "<Parameter><ParmName>Interface</ParmName><ParmValue>TEST</ParmValue></Parameter>\n"
        "<Parameter><ParmName>ErrorLogFile</ParmName><ParmValue>logs/error_log</ParmValue></Parameter>\n"
        "<Parameter><ParmName>TelbusLogFile</ParmName><ParmValue>logs/telbus</ParmValue></Parameter>\n"
        "</Config>\n");
    cfg.close();

    gateway.setWorkingDirectory(dir.path());
    gateway.setProcessChannelMode(QProcess::MergedChannels);
    gateway.start(gatewayPath(), QStringList());
    if (!gateway.waitForStarted(5000)) {
        out << "cannot start " << gatewayPath() << "\n";
        return false;
    }
    QByteArray text;
    QElapsedTimer wait;
    wait.start();
    static const QRegularExpression re("started at port (\\d+)");
    while (!*port && wait.elapsed() < 10000 && gateway.state() == QProcess::Running) {
        gateway.waitForReadyRead(50);
        text += gateway.readAll();
        const auto m = re.match(QString::fromUtf8(text));
        if (m.hasMatch())
            *port = quint16(m.captured(1).toUInt());
    }
    if (!*port) {
        out << "gateway did not start:\n" << text << "\n";
        return false;
    }
    // The gateway's own diagnostics are not read further; keep its pipe from filling.
    QObject::connect(&gateway, &QProcess::readyRead, [&gateway] { gateway.readAll(); });
    return true;
}

bool runCase(int clients, double seconds)
{
    QTemporaryDir dir;
    QProcess gateway;
    quint16 port = 0;
    if (!startGateway(gateway, dir, &port))
        return false;
    const Outcome g = runLoad(port, clients, seconds, gateway.processId());
    gateway.terminate();
    gateway.waitForFinished(5000);
    ReferenceRelay relay;
    if (!relay.start()) {
        out << "the reference relay did not start\n";
        return false;
    }
    const Outcome r = runLoad(relay.port(), clients, seconds, -1);
    relay.stop();
    out << QStringLiteral("%1 clients: gateway %2 msg/s, reference relay %3 msg/s, share %4\n")
               .arg(clients)
               .arg(qRound64(g.messagesPerSecond))
               .arg(qRound64(r.messagesPerSecond))
               .arg(r.messagesPerSecond > 0 ? g.messagesPerSecond / r.messagesPerSecond : 0.0, 0, 'f', 2);
    const bool flat = g.rssAfterFirstSecond > 0 && g.peak <= g.rssAfterFirstSecond * 11 / 10;
    out << QStringLiteral("    gateway memory: %1 KiB after the first second, peak %2 KiB (%3)\n")
               .arg(g.rssAfterFirstSecond)
               .arg(g.peak)
               .arg(flat ? "flat" : "NOT flat");
    if (!g.complete || !r.complete)
        out << QStringLiteral("    a client missed messages: gateway %1, relay %2\n")
                   .arg(g.complete ? "complete" : "INCOMPLETE", r.complete ? "complete" : "INCOMPLETE");
    out.flush();
    return g.complete && r.complete;
}

Outcome runLoad(quint16 port, int clients, double seconds, qint64 pid)
{
    Outcome result;
    QElapsedTimer wait;

    std::vector<std::unique_ptr<Client>> cs;
    tgs_app_info_t info;
    info.setName(QStringLiteral("bench"));
    const QByteArray appInfo = buildFrame(info.toBytes(), TYPE_APPINFO);
    for (int i = 0; i < clients; ++i) {
        auto c = std::make_unique<Client>();
        c->socket.connectToHost(QHostAddress::LocalHost, port);
        if (!c->socket.waitForConnected(5000))
            return result;
        c->socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        c->socket.write(appInfo);
        cs.push_back(std::move(c));
    }
    // Wait for every SRVINFO/SRVSTATE pair.
    int identified = 0;
    wait.restart();
    while (identified < clients && wait.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        identified = 0;
        for (auto &c : cs) {
            c->reader.append(c->socket.readAll());
            Frame f;
            while (c->reader.next(&f))
                if (f.type == TYPE_SRVSTATE)
                    c->records = 1;
            identified += c->records ? 1 : 0;
        }
    }
    if (identified < clients) {
        out << "clients not identified\n";
        return result;
    }
    for (auto &c : cs)
        c->records = 0;

    telbus_message msg;
    msg.msg_id = 0x0100;
    msg.src = 1;
    msg.dst = 5;
    msg.setData(QByteArray(64, '\x5a'));
    bool sending = true;
    auto fill = [&](Client &c) {
        if (!sending)
            return;
        QByteArray batch;
        while (c.inFlight < kWindow) {
            batch += buildMsg2SatFrame(msg, c.nextTag++);
            ++c.inFlight;
            ++c.sent;
        }
        if (!batch.isEmpty())
            c.socket.write(batch);
    };
    for (auto &c : cs) {
        Client *cp = c.get();
        QObject::connect(&cp->socket, &QTcpSocket::readyRead, [cp, &fill] {
            cp->reader.append(cp->socket.readAll());
            Frame f;
            while (cp->reader.next(&f)) {
                if (f.type != TYPE_MSG2APP)
                    continue;
                ++cp->records;
                // Payload offset 24 holds the tag: non-zero only in the sender's own echo.
                const auto *p = reinterpret_cast<const uchar *>(f.payload.constData());
                if (f.payload.size() >= 28 && qFromLittleEndian<quint32>(p + 24) != 0) {
                    ++cp->ownEchoes;
                    --cp->inFlight;
                }
            }
            fill(*cp);
        });
    }

    QElapsedTimer clock;
    clock.start();
    for (auto &c : cs)
        fill(*c);
    while (clock.elapsed() < qint64(seconds * 1000)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (pid > 0 && result.rssAfterFirstSecond < 0 && clock.elapsed() >= 1000)
            result.rssAfterFirstSecond = procStatusKb("VmRSS:", pid);
    }
    const double elapsed = clock.elapsed() / 1000.0;
    quint64 commands = 0;
    for (auto &c : cs)
        commands += c->ownEchoes;
    // Stop sending and let what is in flight arrive: every client must get every message.
    sending = false;
    quint64 sentTotal = 0;
    for (auto &c : cs)
        sentTotal += c->sent;
    bool complete = false;
    wait.restart();
    while (!complete && wait.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        complete = true;
        for (auto &c : cs)
            complete = complete && c->records == sentTotal;
    }
    result.complete = complete;
    result.messagesPerSecond = commands / elapsed;
    if (pid > 0)
        result.peak = procStatusKb("VmHWM:", pid);
    cs.clear();
    return result;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toDouble() : 5.0;
    QList<int> counts = {1, 3, 10};
    if (argc > 2) {
        counts.clear();
        for (const QString &s : QString::fromLocal8Bit(argv[2]).split(','))
            counts << s.toInt();
    }
    out << "Gateway throughput, MSG2SAT of 64 data bytes, " << seconds << " s per case, window " << kWindow
        << " per client\n";
    for (int n : counts)
        if (!runCase(n, seconds))
            return 1;
    return 0;
}
