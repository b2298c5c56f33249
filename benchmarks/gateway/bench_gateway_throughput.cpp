// Throughput of the real gateway: N control centers (1, 3, 10) each send MSG2SAT commands of 64
// data bytes as fast as the gateway takes them (a window of commands in flight per client), to
// the test connector, which accepts every message. Every client must receive every echo. Prints
// messages per second through the gateway and the gateway's memory (resident now and peak).
//
// Usage: bench_gateway_throughput [seconds per case, default 5] [client counts, default 1,3,10]

#include "frame.h"
#include "frame_builders.h"
#include "frame_reader.h"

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

qint64 statusKb(qint64 pid, const char *field)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(strlen(field))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

QString gatewayPath()
{
    const QString fromEnv = qEnvironmentVariable("ZELMONT_BIN_DIR");
    if (!fromEnv.isEmpty())
        return QDir(fromEnv).filePath("zelmont_server");
    return QDir(QCoreApplication::applicationDirPath()).filePath("../bin/zelmont_server");
}

bool runCase(int clients, double seconds)
{
    QTemporaryDir dir;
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

    QProcess gateway;
    gateway.setWorkingDirectory(dir.path());
    gateway.setProcessChannelMode(QProcess::MergedChannels);
    gateway.start(gatewayPath(), QStringList());
    if (!gateway.waitForStarted(5000)) {
        out << "cannot start " << gatewayPath() << "\n";
        return false;
    }
    QByteArray text;
    quint16 port = 0;
    QElapsedTimer wait;
    wait.start();
    static const QRegularExpression re("started at port (\\d+)");
    while (!port && wait.elapsed() < 10000 && gateway.state() == QProcess::Running) {
        gateway.waitForReadyRead(50);
        text += gateway.readAll();
        const auto m = re.match(QString::fromUtf8(text));
        if (m.hasMatch())
            port = quint16(m.captured(1).toUInt());
    }
    if (!port) {
        out << "gateway did not start:\n" << text << "\n";
        return false;
    }
    const qint64 pid = gateway.processId();
    // The gateway's own diagnostics are not read further; keep its pipe from filling.
    QObject::connect(&gateway, &QProcess::readyRead, [&gateway] { gateway.readAll(); });

    std::vector<std::unique_ptr<Client>> cs;
    tgs_app_info_t info;
    info.setName(QStringLiteral("bench"));
    const QByteArray appInfo = buildFrame(info.toBytes(), TYPE_APPINFO);
    for (int i = 0; i < clients; ++i) {
        auto c = std::make_unique<Client>();
        c->socket.connectToHost(QHostAddress::LocalHost, port);
        if (!c->socket.waitForConnected(5000))
            return false;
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
        return false;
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

    const qint64 rssStart = statusKb(pid, "VmRSS:");
    QElapsedTimer clock;
    clock.start();
    for (auto &c : cs)
        fill(*c);
    qint64 nextSample = 10000;
    while (clock.elapsed() < qint64(seconds * 1000)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (clock.elapsed() >= nextSample) {
            out << QStringLiteral("    t=%1 s  gateway RSS %2 KiB\n")
                       .arg(nextSample / 1000)
                       .arg(statusKb(pid, "VmRSS:"));
            out.flush();
            nextSample += 10000;
        }
    }
    const double elapsed = clock.elapsed() / 1000.0;
    quint64 commands = 0, echoes = 0;
    for (auto &c : cs) {
        commands += c->ownEchoes;
        echoes += c->records;
    }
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
    const qint64 rssEnd = statusKb(pid, "VmRSS:");
    const qint64 peak = statusKb(pid, "VmHWM:");
    out << QStringLiteral(
               "clients %1: %2 messages/s through the gateway (%3 records/s to the clients; every "
               "client got all %4 messages: %5); gateway RSS %6 KiB at start, %7 KiB at end, peak %8 KiB\n")
               .arg(clients)
               .arg(qRound64(commands / elapsed))
               .arg(qRound64(echoes / elapsed))
               .arg(sentTotal)
               .arg(complete ? "yes" : "NO")
               .arg(rssStart)
               .arg(rssEnd)
               .arg(peak);
    out.flush();
    cs.clear();
    gateway.terminate();
    gateway.waitForFinished(5000);
    return complete;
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
