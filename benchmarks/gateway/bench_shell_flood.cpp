// A shell flood through the running simulated system (scripts/run-system.sh --real-shell): runs
// `yes` in the simulated device's shell through the gateway's telnet bridge and prints, after 10 s
// and at the end, the gateway's peak and current resident memory and the shell bytes a second that
// reached this client, against what a 1 Mbit/s CAN bus can carry of that output. Then it interrupts
// the command and prints how many bytes still came and how long until the prompt was back.
//
// Usage: bench_shell_flood GATEWAY_PID [bridge port, default 60015] [seconds, default 60]

#include "can_bus_pacer.h"
#include "can_frames.h"
#include "proc_status.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTextStream>

#include <vector>

namespace {
QTextStream out(stdout);

// Shell bytes a second that 1 Mbit/s carries as the simulated device sends them: `yes` lines in
// messages of 1024 data bytes from the telnet device (0xF) to the gateway (0x1), stuff bits counted.
double busLimitBytesPerSecond()
{
    telbus_message m;
    m.msg_id = 0xFFF1;
    m.src = 0xF;
    m.dst = 0x1;
    QByteArray data;
    while (data.size() < 1024)
        data += "y\r\n";
    m.setData(data.left(1024));
    std::vector<can_message> frames;
    can_transport_build_frames(m, frames);
    qint64 bits = 0;
    for (const can_message &f : frames)
        bits += CanBusPacer::bitsOnWire(toBusFrame(f));
    return double(m.dlen) * double(CanBusPacer::BitRate) / double(bits);
}

void report(const char *when, qint64 pid, qint64 bytes, double seconds, double limit)
{
    const double rate = bytes / seconds;
    out << when << ": gateway peak RSS " << procStatusKb("VmHWM:", pid) / 1024.0 << " MB, RSS "
        << procStatusKb("VmRSS:", pid) / 1024.0 << " MB; " << bytes << " shell bytes in " << seconds
        << " s = " << rate << " B/s (" << 100.0 * rate / limit << " % of the bus's " << limit << " B/s)\n";
    out.flush();
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const qint64 pid = argc > 1 ? QString(argv[1]).toLongLong() : 0;
    const quint16 port = argc > 2 ? quint16(QString(argv[2]).toUInt()) : 60015;
    const double seconds = argc > 3 ? QString(argv[3]).toDouble() : 60.0;
    if (pid <= 0 || procStatusKb("VmRSS:", pid) < 0) {
        out << "usage: bench_shell_flood GATEWAY_PID [bridge port] [seconds]\n";
        return 2;
    }
    const double limit = busLimitBytesPerSecond();

    QTcpSocket bridge;
    bridge.connectToHost(QHostAddress::LocalHost, port);
    if (!bridge.waitForConnected(5000)) {
        out << "no telnet bridge on port " << port << "\n";
        return 1;
    }
    out << "gateway RSS at the start " << procStatusKb("VmRSS:", pid) / 1024.0 << " MB\n";
    bridge.write("yes\n");

    QElapsedTimer clock;
    clock.start();
    qint64 bytes = 0;
    bool tenSaid = false;
    while (clock.elapsed() < seconds * 1000 && bridge.state() == QAbstractSocket::ConnectedState) {
        bridge.waitForReadyRead(100);
        bytes += bridge.readAll().size();
        if (!tenSaid && clock.elapsed() >= 10000) {
            tenSaid = true;
            report("after 10 s", pid, bytes, clock.elapsed() / 1000.0, limit);
        }
    }
    report("at the end", pid, bytes, clock.elapsed() / 1000.0, limit);

    // Ctrl-C: what the gateway and the bus still hold comes first, then the prompt.
    bridge.write("\x03");
    QElapsedTimer stop;
    stop.start();
    QByteArray tail;
    qint64 after = 0;
    while (stop.elapsed() < 30000 && !tail.contains("$ ") &&
           bridge.state() == QAbstractSocket::ConnectedState) {
        bridge.waitForReadyRead(100);
        const QByteArray got = bridge.readAll();
        after += got.size();
        tail = (tail + got).right(64);
    }
    out << "after the interrupt: " << after << " bytes, prompt "
        << (tail.contains("$ ") ? "back" : "not back") << " after " << stop.elapsed() << " ms\n";
    return 0;
}
