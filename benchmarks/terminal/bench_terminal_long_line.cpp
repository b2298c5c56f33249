// The terminal window fed by a fast device: one endless line ("line", the default) or a flood of
// 80-character lines ("flood"). Prints how long the window stays blocked at a time (the largest gap
// between ticks of a 50 ms timer), how many of the bytes sent reach the pane and when, and how long an
// "End line" click then takes to reach the wire. The device is a thread of its own with a loopback
// socket that writes 4 KiB at a time as fast as the terminal takes them (or at a fixed rate), then a
// closing line; the window is the real one, offscreen, with its traffic dump on. What reaches the
// pane is counted as it is handed to it: the pane keeps only its last lines.
// Usage: QT_QPA_PLATFORM=offscreen bench_terminal_long_line [MB, default 10] [KB/s, 0 = as fast as
// read, default 0] [limit in seconds, default 900] [line|flood, default line]
#include "loopback_device.h"
#include "main_window.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QByteArray kClosing = "END-OF-TEXT\n";

// Line i of the flood: its number and filler, 80 characters, then LF.
QByteArray floodLine(qint64 i)
{
    QByteArray line = QByteArray::number(i).rightJustified(10, '0') + ' ';
    line += QByteArray(80 - line.size(), char('a' + i % 26));
    return line + '\n';
}

// The device: accepts one connection, sends the text, then waits for " \n" from the terminal.
struct Device
{
    QByteArray text;
    int rate = 0; // KB/s, 0: as fast as taken
    std::atomic<qint64> sent{0};
    std::atomic<bool> connected{false};
    std::atomic<bool> endLineSeen{false};

    bool listen()
    {
        return link.start([this](int fd) { run(fd); });
    }
    void run(int fd)
    {
        connected = true;
        const auto start = std::chrono::steady_clock::now();
        qint64 off = 0;
        while (off < text.size() && !link.stopping()) {
            if (rate > 0) {
                const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - start)
                                      .count();
                if (off > ms * rate) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
            }
            const ssize_t n = ::send(fd, text.constData() + off,
                                     size_t(qMin<qint64>(4096, text.size() - off)), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            off += n;
            sent = off;
        }
        QByteArray in;
        while (!link.stopping() && !endLineSeen) {
            pollfd p = {fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            char buf[4096];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            in.append(buf, int(n));
            if (in.endsWith(" \n"))
                endLineSeen = true;
        }
    }
    LoopbackDevice link; // last: it stops the thread before the rest goes
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qint64 size = qint64((args.size() > 1 ? args[1].toDouble() : 10) * 1000 * 1000);
    const int rate = args.size() > 2 ? args[2].toInt() : 0;
    const int limitS = args.size() > 3 ? args[3].toInt() : 900;
    const bool flood = args.size() > 4 && args[4] == QLatin1String("flood");

    QTemporaryDir tmp;
    QDir::setCurrent(tmp.path());
    Device device;
    device.rate = rate;
    if (flood) {
        device.text.reserve(int(size + 100));
        for (qint64 i = 0; device.text.size() < size; ++i)
            device.text += floodLine(i);
    } else {
        device.text = QByteArray(int(size), 'x') + '\n';
    }
    const qint64 payload = device.text.size();
    device.text += kClosing;
    if (!device.listen())
        return 1;
    QFile ini(QStringLiteral("zelmont_telnet.ini"));
    if (!ini.open(QIODevice::WriteOnly))
        return 1;
    ini.write("[General]\nzmodem_tx_latency=0\nserver_address=127.0.0.1:" +
              QByteArray::number(device.link.port()) + "\n");
    ini.close();

    MainWindow window;
    window.show();
    auto *pane = window.findChild<QPlainTextEdit *>(QStringLiteral("inPlainTextEdit"));
    // What is handed to the pane, as it is inserted: the pane keeps only its last lines.
    QString handed;
    QObject::connect(pane->document(), &QTextDocument::contentsChange, [&](int from, int, int added) {
        if (added <= 0)
            return;
        QTextCursor c(pane->document());
        c.setPosition(from);
        c.setPosition(qMin(from + added, pane->document()->characterCount() - 1), QTextCursor::KeepAnchor);
        handed += c.selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    });
    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = -1, maxGap = 0, shownAt = -1;
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (lastTick >= 0)
            maxGap = qMax(maxGap, now - lastTick);
        lastTick = now;
        const QTextBlock last = pane->document()->lastBlock().previous();
        if (shownAt < 0 && last.isValid() && last.text() == QLatin1String("END-OF-TEXT"))
            shownAt = now;
    });
    ticks.start(50);
    while (shownAt < 0 && clock.elapsed() < limitS * 1000LL)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);

    // What reached the pane of what was sent before the closing line: every line handed to it but
    // the closing line and a drop mark, with its line end. The flood's lines must come whole and in
    // order.
    const QString shown = handed.left(handed.indexOf(QLatin1String("END-OF-TEXT")));
    qint64 shownBytes = 0, marks = 0, lines = 0, outOfOrder = 0, nextLine = 0;
    for (const QStringRef &t : shown.splitRef(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (t.contains(QStringLiteral(" bytes not shown "))) {
            ++marks;
            continue;
        }
        shownBytes += t.size() + 1;
        if (flood) {
            ++lines;
            if (t.toLatin1() + '\n' != floodLine(nextLine))
                ++outOfOrder;
            nextLine = t.left(10).toLongLong() + 1;
        }
    }
    if (!flood) // the line's own blocks are breaks the pane added, not line ends sent
        shownBytes = shown.size() - shown.count(QLatin1Char('\n')) + 1;
    std::printf(
        "%s of %.1f MB sent in 4 KiB writes by a device thread%s: %lld bytes sent, %lld shown "
        "(%.1f %%), %lld drop marks%s; the closing line shown %s\n",
        flood ? "a flood of 80-character lines" : "one line", payload / 1e6,
        rate > 0 ? qPrintable(QStringLiteral(" at %1 KB/s").arg(rate)) : "", static_cast<long long>(payload),
        static_cast<long long>(shownBytes), 100.0 * double(shownBytes) / double(payload),
        static_cast<long long>(marks),
        flood ? qPrintable(
                    QStringLiteral(", %1 lines, %2 not whole or out of order").arg(lines).arg(outOfOrder))
              : "",
        shownAt < 0 ? qPrintable(QStringLiteral("not within %1 s").arg(limitS))
                    : qPrintable(QStringLiteral("after %1 s").arg(shownAt / 1000.0, 0, 'f', 1)));
    std::printf("longest block of the window: %.3f s (gap between 50 ms ticks), traffic dump on\n",
                maxGap / 1000.0);

    // "End line": the echo goes to the pane, then the line to the wire
    QElapsedTimer click;
    click.start();
    window.findChild<QPushButton *>(QStringLiteral("resetButton"))->click();
    const qint64 clickReturned = click.elapsed();
    while (!device.endLineSeen && click.elapsed() < limitS * 1000LL)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const qint64 endLineAt = device.endLineSeen ? click.elapsed() : -1;
    std::printf("\"End line\": the click returned after %.3f s, the line reached the wire after %.3f s\n",
                clickReturned / 1000.0, endLineAt / 1000.0);
    std::fflush(stdout);
    return shownAt < 0 ? 1 : 0;
}
