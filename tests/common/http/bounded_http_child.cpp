// Test helper: BoundedHttp in a process of its own, so that a test can load the lookup shim into it
// (LD_PRELOAD) and see what the code decides while a name lookup never ends. Prints one line each:
//   BASE <threads>                    before the first request
//   END <n> <ms> <why, or "completed <status> <body>">   as each request ends, stamped here
//   DESTROYED <ms>                    how long destroying BoundedHttp took
//   THREADS <threads> <lookup threads> whenever either changed (looked at every 50 ms)
//   LOOP <ms>                         the longest this event loop was held, at the end
// SIGTERM ends it as it ends the programs; without --stay it ends once every request has.
//
// Usage: bounded_http_child URL [--count N] [--deadline MS] [--no-data MS] [--destroy-after MS]
//                           [--ca FILE] [--follow] [--stay]
// In URL, "%1" is replaced by the request's number, so that each asks for another name.

#include "bounded_http.h"
#include "host_lookups.h"
#include "termination_signals.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>

namespace {

int threadsNow()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const auto option = [&args](const char *name, int otherwise) {
        const int at = args.indexOf(QLatin1String(name));
        return at > 0 && at + 1 < args.size() ? args.at(at + 1).toInt() : otherwise;
    };
    if (args.size() < 2)
        return 2;
    const int count = option("--count", 1);
    const int destroyAfter = option("--destroy-after", -1);
    const bool stay = args.contains(QLatin1String("--stay"));
    HttpRequest request;
    request.deadlineMs = option("--deadline", 60000);
    request.noDataMs = option("--no-data", 0);
    request.followRedirects = args.contains(QLatin1String("--follow"));
    const int ca = args.indexOf(QLatin1String("--ca"));
    if (ca > 0 && ca + 1 < args.size())
        request.caFile = args.at(ca + 1);

    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = 0, longestHold = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &app, [&] {
        longestHold = qMax(longestHold, clock.elapsed() - lastTick);
        lastTick = clock.elapsed();
    });
    tick.start(5);

    auto *http = new BoundedHttp;
    QHash<quint64, int> numbers;
    int ended = 0;
    QObject::connect(http, &BoundedHttp::finished, &app, [&](quint64 id, const HttpReply &reply) {
        const QString what = reply.end == HttpReply::End::Completed
                                 ? QStringLiteral("completed %1 %2")
                                       .arg(reply.status)
                                       .arg(QString::fromLatin1(reply.body.left(64)))
                                 : reply.why();
        say(QStringLiteral("END %1 %2 %3").arg(numbers.value(id)).arg(clock.elapsed()).arg(what));
        if (++ended == count && !stay)
            QTimer::singleShot(0, &app, &QCoreApplication::quit);
    });
    int lastThreads = -1, lastLookups = -1;
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout, &app, [&] {
        const int threads = threadsNow(), lookups = HostLookups::shared().threads();
        if (threads != lastThreads || lookups != lastLookups)
            say(QStringLiteral("THREADS %1 %2").arg(threads).arg(lookups));
        lastThreads = threads;
        lastLookups = lookups;
    });
    // Before BASE: a test that signals once it has read BASE finds the program's own stop.
    TerminationSignals::install(&app, [&app] { app.quit(); });
    say(QStringLiteral("BASE %1").arg(threadsNow()));
    for (int i = 1; i <= count; ++i) {
        request.url = QUrl(QString(args.at(1)).replace(QLatin1String("%1"), QString::number(i)));
        QString error;
        const quint64 id = http->start(request, &error);
        if (id == 0) {
            say(QStringLiteral("END %1 %2 refused %3").arg(i).arg(clock.elapsed()).arg(error));
            continue;
        }
        numbers.insert(id, i);
    }
    sample.start(50);
    if (destroyAfter >= 0) {
        QTimer::singleShot(destroyAfter, &app, [&] {
            QElapsedTimer took;
            took.start();
            delete http;
            http = nullptr;
            say(QStringLiteral("DESTROYED %1").arg(took.elapsed()));
            if (!stay)
                QTimer::singleShot(0, &app, &QCoreApplication::quit);
        });
    }
    const int rc = TerminationSignals::exec();
    say(QStringLiteral("LOOP %1").arg(longestHold));
    delete http;
    return rc;
}
