// The control center's orbital-element downloader, updating back to back (the next update as soon
// as one finished, or PAUSE ms after it) from a URL list, in an application of its own, until
// SIGTERM ends it the way it ends the control center. Prints one line every 10 s and one at the
// end: updates finished, the longest one, and the peak resident size. run_tle_updates.py starts it
// against a server and times its stop.
//
// Usage: bench_tle_updates URL_LIST [--pause MS]

#include "sat_tle_downloader.h"
#include "termination_signals.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {
qint64 peakKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int pauseAt = args.indexOf(QStringLiteral("--pause"));
    const int pauseMs = pauseAt > 0 ? args.value(pauseAt + 1).toInt() : 0;
    if (argc != 2 && !(argc == 4 && pauseAt == 2)) {
        std::fprintf(stderr, "usage: bench_tle_updates URL_LIST [--pause MS]\n");
        return 2;
    }
    QTemporaryDir dir;
    SatTleDownloader downloader(dir.filePath(QStringLiteral("tle/")), QString::fromLocal8Bit(argv[1]));
    qint64 updates = 0, longestMs = 0;
    QElapsedTimer one, all;
    all.start();
    const auto line = [&](const char *when) {
        std::printf("%s %.1f s: %lld updates, longest %lld ms, peak %lld KiB\n", when, all.elapsed() / 1000.0,
                    updates, longestMs, peakKb());
        std::fflush(stdout);
    };
    const auto next = [&] {
        one.start();
        if (downloader.startTleDownload() != 1) {
            std::fprintf(stderr, "the URL list gives no update\n");
            app.exit(1);
        }
    };
    QObject::connect(&downloader, &SatTleDownloader::signalTleDownloadFinished, &app, [&] {
        ++updates;
        longestMs = qMax(longestMs, one.elapsed());
        QTimer::singleShot(pauseMs, &app, next);
    });
    QTimer report;
    QObject::connect(&report, &QTimer::timeout, &app, [&] { line("at"); });
    report.start(10000);
    TerminationSignals::install(&app, [&] {
        line("stop at");
        app.quit();
    });
    QTimer::singleShot(0, &app, next);
    return TerminationSignals::exec();
}
