// The control center as a whole. Start-up: the sample resources plus a device description of 1,000
// packets of 20 fields and 10 rack files, from the program's start to the first paint of the main
// window (offscreen), and memory. Intake: received messages at full speed through the real
// gateway's test connector (loopback) into the running control center (History depth 100,000,
// one rack of 4 live plots bound to fields of the incoming packets): messages per second taken,
// and memory at each third of the run. Each phase runs in a child process of its own.
//
// QT_QPA_PLATFORM=offscreen bench_app_startup_throughput [messages, default 360000]
//                                                       [time limit s, default 300] [start-up runs, default
//                                                       3]
// For a profiler, one phase in the current directory: "--phase prepare [racks]" writes the working
// directory, then "--phase startup" or "--phase intake [messages] [time limit s]" runs in it.

#include "bench_app_phases.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>

namespace {

using namespace bench_app;

QString sampleResources()
{
    return QStringLiteral(ZELMONT_SOURCE_DIR "/resources");
}

// Runs a phase of this program in dir; every line of its output goes to handleLine, with the
// milliseconds since the process was started.
bool runChild(const QString &dir, const QStringList &args, int limitMs,
              const std::function<void(const QByteArray &, qint64)> &handleLine)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.setWorkingDirectory(dir);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    child.start(QCoreApplication::applicationFilePath(), args);
    if (!child.waitForStarted(5000))
        return false;
    QByteArray pending;
    while (clock.elapsed() < limitMs && child.state() != QProcess::NotRunning) {
        child.waitForReadyRead(20);
        pending += child.readAllStandardOutput();
        int end;
        while ((end = pending.indexOf('\n')) >= 0) {
            handleLine(pending.left(end), clock.elapsed());
            pending.remove(0, end + 1);
        }
    }
    if (child.state() != QProcess::NotRunning) {
        printf("the child process did not end within %d s; killed\n", limitMs / 1000);
        child.kill();
        child.waitForFinished(5000);
        return false;
    }
    if (!pending.isEmpty())
        handleLine(pending, clock.elapsed());
    return child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

struct StartupRun
{
    qint64 inProcessMs = -1; // from main() to the first event-loop turn after the first paint
    qint64 processMs = -1;   // from the process's start, as the parent sees it
    QList<QByteArray> figures;
};

bool startupRun(StartupRun *run)
{
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    QString error;
    const bool written = writeWorkingDirectory(sampleResources(), 10, &error);
    QDir::setCurrent(QDir::tempPath());
    if (!written) {
        printf("startup: FAILED: %s\n", qPrintable(error));
        return false;
    }
    return runChild(dir.path(), {QStringLiteral("--phase"), QStringLiteral("startup")}, 60000,
                    [run](const QByteArray &line, qint64 ms) {
                        const QList<QByteArray> words = line.split(' ');
                        if (words.value(0) == "SHOWN") {
                            run->inProcessMs = words.value(1).toLongLong();
                            run->processMs = ms;
                        } else if (words.value(0) == "FIGURES") {
                            run->figures = words;
                        } else {
                            printf("    %s\n", line.constData());
                        }
                    });
}

QByteArray figure(const QList<QByteArray> &words, const char *name)
{
    const int at = words.indexOf(name);
    return at >= 0 ? words.value(at + 1) : QByteArray("?");
}

bool startup(int runs)
{
    QList<StartupRun> done;
    for (int i = 0; i < runs; ++i) {
        StartupRun run;
        if (!startupRun(&run) || run.inProcessMs < 0)
            return false;
        done << run;
    }
    std::sort(done.begin(), done.end(),
              [](const StartupRun &a, const StartupRun &b) { return a.processMs < b.processMs; });
    const StartupRun &median = done.at(done.size() / 2);
    QStringList each;
    for (const StartupRun &r : qAsConst(done))
        each << QString::number(r.processMs / 1000.0, 'f', 2);
    const QList<QByteArray> &f = median.figures;
    printf("startup: %d packets x %d fields, %s racks (%s graphs bound): %.2f s, rss %lld MB, peak %lld MB "
           "(aim < 1.5 s)\n",
           Packets, FieldsPerPacket, figure(f, "racks").constData(), figure(f, "graphs").constData(),
           median.processMs / 1000.0, figure(f, "rss").toLongLong() / 1024,
           figure(f, "hwm").toLongLong() / 1024);
    printf(
        "    median of %d runs from the process's start (%s s); %.2f s of it inside main(), %.2f s of CPU\n",
        runs, qPrintable(each.join(QStringLiteral(", "))), median.inProcessMs / 1000.0,
        figure(f, "cpu").toLongLong() / 1000.0);
    return true;
}

bool intake(qint64 messages, int limitSeconds)
{
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    QString error;
    const bool written = writeWorkingDirectory(sampleResources(), 1, &error);
    QDir::setCurrent(QDir::tempPath());
    if (!written) {
        printf("app intake: FAILED: %s\n", qPrintable(error));
        return false;
    }
    return runChild(dir.path(),
                    {QStringLiteral("--phase"), QStringLiteral("intake"), QString::number(messages),
                     QString::number(limitSeconds)},
                    (limitSeconds + 60) * 1000, [](const QByteArray &line, qint64) {
                        printf("%s\n", line.constData());
                        fflush(stdout);
                    });
}

} // namespace

int main(int argc, char **argv)
{
    QElapsedTimer sinceMain;
    sinceMain.start();
    if (argc > 2 && qstrcmp(argv[1], "--phase") == 0) {
        if (qstrcmp(argv[2], "startup") == 0)
            return runStartup(argc, argv, sinceMain);
        if (qstrcmp(argv[2], "prepare") == 0) {
            QString error;
            const bool ok = writeWorkingDirectory(sampleResources(), argc > 3 ? atoi(argv[3]) : 10, &error);
            printf("%s\n", ok ? "written" : qPrintable(error));
            return ok ? 0 : 1;
        }
        const qint64 messages = argc > 3 ? std::max(3LL, atoll(argv[3])) : 360000;
        const int limit = argc > 4 ? std::max(1, atoi(argv[4])) : 300;
        return IntakeRun(messages, limit).run(argc, argv);
    }
    QCoreApplication app(argc, argv);
    const qint64 messages = argc > 1 ? std::max(3LL, atoll(argv[1])) : 360000;
    const int limit = argc > 2 ? std::max(1, atoi(argv[2])) : 300;
    const int runs = argc > 3 ? std::max(1, atoi(argv[3])) : 3;
    const bool started = startup(runs);
    fflush(stdout);
    const bool took = intake(messages, limit);
    return started && took ? 0 : 1;
}
