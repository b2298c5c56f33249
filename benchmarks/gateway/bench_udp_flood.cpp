// The real gateway on the UDP message link under a flood, inside a network namespace of its own
// (so its telnet bridge port is nobody else's): device 0xF has a bridge, a client reads it, and
// several local senders send telnet datagrams from the device (12 messages of 80 bytes each) to
// the group as fast as they can. After the flood time the gateway gets SIGTERM while the flood
// goes on. Prints the bytes the bridge client got during the flood, the gateway's memory, the time
// from SIGTERM to its exit (SIGKILL after the limit: "never within N s"), whether it wrote
// "Termination signal received", the error log's size and its "does not read" lines, and the size
// of all logs.
// Exits 1 when the gateway did not start or did not stop within the limit.
//
// Usage: bench_udp_flood [flood seconds, default 5] [senders, default 4]
//                        [stop limit seconds, default 20] [gateway binary, default ../bin/zelmont_server]
// Needs the right to create network namespaces (root).

#include "netns_sandbox.h"
#include "proc_status.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <thread>
#include <vector>

namespace {

QTextStream out(stdout);

constexpr quint16 Device = 0x0F;
constexpr quint16 BridgePort = 60000 + Device;
constexpr quint16 GroupPort = 3777;
const char *const Group = "239.255.37.77";
constexpr int MessagesPerDatagram = 12;
constexpr int MessageData = 80;

QByteArray floodDatagram()
{
    QByteArray d;
    for (int i = 0; i < MessagesPerDatagram; ++i) {
        const quint16 header[4] = {0xFFF1, Device, 0x0001, MessageData}; // id, src, dst, dlen
        for (quint16 v : header) {
            d.append(char(v & 0xFF));
            d.append(char(v >> 8));
        }
        d.append(QByteArray(MessageData, char('a' + i)));
    }
    return d;
}

void sendUntil(const std::atomic<bool> &stop, std::atomic<qint64> &sent)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(GroupPort);
    ::inet_pton(AF_INET, Group, &to.sin_addr);
    const QByteArray d = floodDatagram();
    while (!stop.load(std::memory_order_relaxed))
        if (::sendto(fd, d.constData(), size_t(d.size()), 0, reinterpret_cast<const sockaddr *>(&to),
                     sizeof to) > 0)
            sent.fetch_add(1, std::memory_order_relaxed);
    ::close(fd);
}

// Connects to the bridge and counts what it reads until told to stop.
void readBridge(const std::atomic<bool> &stop, std::atomic<qint64> &received, std::atomic<bool> &connected)
{
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0 && !stop; ++attempt) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(BridgePort);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) != 0) {
            ::close(fd);
            fd = -1;
            QThread::msleep(50);
        }
    }
    if (fd < 0)
        return;
    connected = true;
    char buf[65536];
    while (!stop) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        received.fetch_add(n, std::memory_order_relaxed);
    }
    ::close(fd);
}

bool writeConfig(const QTemporaryDir &dir)
{
    const QList<QPair<QByteArray, QByteArray>> params = {{"DisableGUI", "1"},
                                                         {"TcpPort", "0"},
                                                         {"Interface", "UDP"},
                                                         {"UdpHostName", Group},
                                                         {"UdpPortName", QByteArray::number(GroupPort)},
                                                         {"TELNET_Devices", "F"},
                                                         {"ErrorLogFile", "logs/error_log"},
                                                         {"TelbusLogFile", "logs/telbus"}};
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Config>\n";
    for (const auto &p : params)
        xml += "<Parameter><ParmName>" + p.first + "</ParmName><ParmValue>" + p.second +
               "</ParmValue></Parameter>\n";
    xml += "</Config>\n";
    QFile f(dir.filePath("server_config.xml"));
    return f.open(QIODevice::WriteOnly) && f.write(xml) == xml.size() && f.flush();
}

struct ErrorLog
{
    qint64 bytes = 0;
    qint64 notReadingLines = 0;
    bool terminationNoted = false;
};

ErrorLog readErrorLogs(const QString &folder)
{
    ErrorLog log;
    QDirIterator it(folder, {"error_log*"}, QDir::Files);
    while (it.hasNext()) {
        QFile f(it.next());
        if (!f.open(QIODevice::ReadOnly))
            continue;
        log.bytes += f.size();
        while (!f.atEnd()) {
            const QByteArray line = f.readLine();
            if (line.contains("does not read"))
                ++log.notReadingLines;
            if (line.contains("Termination signal received"))
                log.terminationNoted = true;
        }
    }
    return log;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int floodSeconds = args.value(1, "5").toInt();
    const int senders = args.value(2, "4").toInt();
    const int stopLimitSeconds = args.value(3, "20").toInt();
    const QString gatewayBinary =
        args.value(4, QDir(app.applicationDirPath()).filePath("../bin/zelmont_server"));
    if (floodSeconds <= 0 || senders <= 0 || stopLimitSeconds <= 0) {
        out << "usage: bench_udp_flood [flood s] [senders] [stop limit s] [gateway binary]\n";
        return 2;
    }

    NetnsSandbox netns;
    QString why;
    if (!netns.enter(&why)) {
        out << "no network namespace: " << why << "\n";
        return 2;
    }
    QTemporaryDir dir;
    if (!writeConfig(dir)) {
        out << "cannot write the configuration\n";
        return 2;
    }
    QProcess gateway;
    gateway.setWorkingDirectory(dir.path());
    // To a file: a pipe nobody reads during the flood would hold the gateway back.
    gateway.setProcessChannelMode(QProcess::MergedChannels);
    gateway.setStandardOutputFile(dir.filePath("output.txt"));
    gateway.start(gatewayBinary, QStringList());
    QByteArray output;
    QElapsedTimer wait;
    wait.start();
    gateway.waitForStarted(5000);
    while (wait.elapsed() < 10000 && !output.contains("started at port") &&
           gateway.state() == QProcess::Running) {
        QThread::msleep(50);
        QFile f(dir.filePath("output.txt"));
        if (f.open(QIODevice::ReadOnly))
            output = f.readAll();
    }
    if (!output.contains("started at port")) {
        out << "the gateway did not start: " << output << "\n";
        gateway.kill();
        gateway.waitForFinished(2000);
        return 1;
    }
    const qint64 pid = gateway.processId();
    out << "gateway " << gatewayBinary << ", " << senders << " senders of " << floodDatagram().size()
        << "-byte datagrams (" << MessagesPerDatagram << " x " << MessageData << "-byte telnet messages)\n";

    std::atomic<bool> stopReader{false}, stopSenders{false}, connected{false};
    std::atomic<qint64> received{0}, sent{0};
    std::thread reader(readBridge, std::cref(stopReader), std::ref(received), std::ref(connected));
    for (int i = 0; i < 100 && !connected; ++i)
        QThread::msleep(20);
    if (!connected)
        out << "the bridge client did not connect\n";
    QThread::msleep(200); // the bridge approves the client

    std::vector<std::thread> threads;
    for (int i = 0; i < senders; ++i)
        threads.emplace_back(sendUntil, std::cref(stopSenders), std::ref(sent));
    qint64 rssFirst = -1, rssLast = -1;
    for (int s = 0; s < floodSeconds; ++s) {
        QThread::msleep(1000);
        rssLast = procStatusKb("VmRSS:", pid);
        if (s == 0)
            rssFirst = rssLast;
        out << "  " << s + 1 << " s: bridge client got " << received.load() << " bytes, gateway RSS "
            << rssLast << " KiB\n";
        out.flush();
    }
    const qint64 receivedInFlood = received.load();

    // Told to stop while the flood goes on.
    QElapsedTimer stopClock;
    stopClock.start();
    ::kill(pid_t(pid), SIGTERM);
    const bool ended = gateway.waitForFinished(stopLimitSeconds * 1000);
    const qint64 stopMs = stopClock.elapsed();
    if (!ended) {
        gateway.kill();
        gateway.waitForFinished(5000);
    }
    stopSenders = true;
    for (std::thread &t : threads)
        t.join();
    stopReader = true;
    reader.join();

    const ErrorLog log = readErrorLogs(dir.filePath("logs"));
    out << "datagrams sent: " << sent.load() << "\n";
    out << "bytes the bridge client got during the flood: " << receivedInFlood << "\n";
    out << "gateway RSS after 1 s: " << rssFirst << " KiB, at the end of the flood: " << rssLast << " KiB\n";
    if (ended)
        out << "SIGTERM to exit: " << stopMs << " ms\n";
    else
        out << "SIGTERM to exit: never within " << stopLimitSeconds << " s (ended by SIGKILL)\n";
    out << "\"Termination signal received\" written: " << (log.terminationNoted ? "yes" : "no") << "\n";
    out << "error log: " << log.bytes << " bytes, " << log.notReadingLines << " \"does not read\" lines\n";
    qint64 allLogs = 0;
    for (QDirIterator it(dir.filePath("logs"), QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        allLogs += QFileInfo(it.next()).size();
    out << "all logs (the message log too): " << allLogs << " bytes\n";
    return ended ? 0 : 1;
}
