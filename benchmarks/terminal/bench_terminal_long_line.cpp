// The terminal window fed one endless line by a device: how long the window stays blocked at a time
// (the largest gap between ticks of a 50 ms timer), how long until the whole line is shown, and how
// long an "End line" click then takes to reach the wire. A loopback server stands in for the bridge
// and sends the line in 4 KiB chunks, the next once the last has left (or at a fixed rate), then a
// line end and a closing line; the window is the real one, offscreen.
// Usage: QT_QPA_PLATFORM=offscreen bench_terminal_long_line [MB, default 10] [KB/s, 0 = as fast as
// read, default 0] [limit in seconds, default 900]
#include "main_window.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qint64 size = qint64((args.size() > 1 ? args[1].toDouble() : 10) * 1000 * 1000);
    const int rate = args.size() > 2 ? args[2].toInt() : 0;
    const int limitS = args.size() > 3 ? args[3].toInt() : 900;

    QTemporaryDir tmp;
    QDir::setCurrent(tmp.path());
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost))
        return 1;
    QFile ini(QStringLiteral("zelmont_telnet.ini"));
    if (!ini.open(QIODevice::WriteOnly))
        return 1;
    ini.write("[General]\nzmodem_tx_latency=0\nserver_address=127.0.0.1:" +
              QByteArray::number(server.serverPort()) + "\n");
    ini.close();

    QTcpSocket *conn = nullptr;
    QByteArray received;
    QElapsedTimer click;
    qint64 endLineAt = -1;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        conn = server.nextPendingConnection();
        QObject::connect(conn, &QTcpSocket::readyRead, [&] {
            received += conn->readAll();
            if (endLineAt < 0 && click.isValid() && received.endsWith(" \n"))
                endLineAt = click.elapsed();
        });
    });
    MainWindow window;
    window.show();
    auto *pane = window.findChild<QPlainTextEdit *>(QStringLiteral("inPlainTextEdit"));
    QElapsedTimer wait;
    wait.start();
    while (!conn && wait.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    if (!conn)
        return 1;

    QByteArray chunk(4096, 'x');
    const QByteArray closing = "\nEND-OF-LINE\n";
    qint64 sent = 0;
    QElapsedTimer clock;
    QTimer writer;
    QObject::connect(&writer, &QTimer::timeout, [&] {
        if (sent >= size || conn->bytesToWrite() > 0)
            return;
        if (rate > 0 && sent > clock.elapsed() * rate) // KB/s is bytes per ms
            return;
        const qint64 n = qMin<qint64>(chunk.size(), size - sent);
        conn->write(chunk.constData(), n);
        sent += n;
        if (sent >= size)
            conn->write(closing);
    });
    qint64 lastTick = -1, maxGap = 0, shownAt = -1;
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (lastTick >= 0)
            maxGap = qMax(maxGap, now - lastTick);
        lastTick = now;
        const QTextBlock last = pane->document()->lastBlock().previous();
        if (shownAt < 0 && last.isValid() && last.text() == QLatin1String("END-OF-LINE"))
            shownAt = now;
    });
    clock.start();
    ticks.start(50);
    writer.start(rate > 0 ? 1 : 0);
    while (shownAt < 0 && clock.elapsed() < limitS * 1000LL)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    const qint64 shownChars = pane->document()->characterCount() - pane->document()->blockCount();
    std::printf("%.1f MB sent in 4 KiB chunks%s; shown: %s, %lld characters on %d lines\n", size / 1e6,
                rate > 0 ? qPrintable(QStringLiteral(" at %1 KB/s").arg(rate)) : "",
                shownAt < 0 ? qPrintable(QStringLiteral("not within %1 s").arg(limitS))
                            : qPrintable(QStringLiteral("after %1 s").arg(shownAt / 1000.0, 0, 'f', 1)),
                static_cast<long long>(shownChars), pane->document()->blockCount());
    std::printf("longest block of the window: %.3f s (gap between 50 ms ticks)\n", maxGap / 1000.0);

    // "End line": the echo goes to the pane, then the line to the wire
    received.clear();
    click.start();
    window.findChild<QPushButton *>(QStringLiteral("resetButton"))->click();
    const qint64 clickReturned = click.elapsed();
    while (endLineAt < 0 && click.elapsed() < limitS * 1000LL)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    std::printf("\"End line\": the click returned after %.3f s, the line reached the wire after %.3f s\n",
                clickReturned / 1000.0, endLineAt / 1000.0);
    std::fflush(stdout);
    return shownAt < 0 ? 1 : 0;
}
