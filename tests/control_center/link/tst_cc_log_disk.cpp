// The control center's logs and their disk: the floor of free space of the message log, the
// structured logs and the error log, files deleted (or replaced) while open, what stands in the
// way of the logs' files, and a file-size limit.

#include "cc_log_disk_fixture.h"
#include "control_center_app.h"
#include "deleted_open_files.h"
#include "error_log_file.h"
#include "fifo_reader.h"
#include "line_limiter.h"

#include "file_size_limited_child.h"
#include "free_loopback_port.h"
#include "main_window.h"
#include "message_handler.h"
#include "output_dock_widget.h"
#include "scroll_message_dlg.h"
#include "thread_cpu_clock.h"

#include <QtTest>

#include <atomic>

#include <fcntl.h>
#include <unistd.h>

Q_DECLARE_METATYPE(Log)
Q_DECLARE_METATYPE(AtPath)

class tst_CcLogDisk : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void stopsAtTheFloorAndResumesWithItsCount_data();
    void stopsAtTheFloorAndResumesWithItsCount();
    void deletedFileIsMadeAgain_data();
    void deletedFileIsMadeAgain();
    void linkOrPipeAtThePathLeftAlone_data();
    void linkOrPipeAtThePathLeftAlone();
    void everyNameTakenCostsLittle();
    void folderInTheWaySaid_data();
    void folderInTheWaySaid();
    void errorLogInTheWaySaidAtStart_data();
    void errorLogInTheWaySaidAtStart();
    void fileSizeLimitLeavesWholeLinesSaidOnce_data();
    void fileSizeLimitLeavesWholeLinesSaidOnce();
    void stoppedAtTheEndSaysItsCountLast_data();
    void stoppedAtTheEndSaysItsCountLast();

private:
    QtMessageHandler m_saved = nullptr;
};

void tst_CcLogDisk::init()
{
    QMutexLocker lock(&g_saidMutex);
    g_said.clear();
    m_saved = qInstallMessageHandler(sayingHandler);
}

void tst_CcLogDisk::cleanup()
{
    MessageHandler::uninstall();
    qInstallMessageHandler(m_saved);
}

// Below the floor (5 % of this 96 MiB file system: 4.8 MiB) each log stops: it says so once,
// with the free space, the floor and the free space at which it writes again (floor and margin),
// writes nothing and counts what it leaves out; at 9 MiB free it is still stopped; above 9.6 MiB
// it says how many it left out, then writes again. The error log's own stop line is its last
// entry before the gap, its resume line the first after it.
void tst_CcLogDisk::stopsAtTheFloorAndResumesWithItsCount_data()
{
    QTest::addColumn<Log>("log");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("items");
    QTest::newRow("message log") << Log::Message << "logs/history"
                                 << "Message log"
                                 << "lines";
    QTest::newRow("structured logs") << Log::Structured << "logs/history"
                                     << "Structured logs"
                                     << "lines";
    QTest::newRow("error log") << Log::Error << "logs"
                               << "Error log"
                               << "entries";
}

void tst_CcLogDisk::stopsAtTheFloorAndResumesWithItsCount()
{
    QFETCH(Log, log);
    QFETCH(QString, folder);
    QFETCH(QString, what);
    QFETCH(QString, items);
    LogFixture fx;
    qint64 available = 46 * MiB;
    LogDiskGuard::Settings settings;
    settings.query = [&available](const QString &) {
        return std::optional<LogDiskGuard::Space>({available, 96 * MiB});
    };
    settings.checkIntervalMs = 0; // a look per line

    LogInFolder logs;
    if (log == Log::Error) {
        logs.path = folder + "/error.log";
        MessageHandler::install(nullptr);
        QVERIFY(MessageHandler::openErrorLog(logs.path));
        MessageHandler::setDiskGuard(settings);
        logs.entry = [](int n) { qWarning("entry %d", n); };
    } else {
        logs = logIn(fx, log, folder, settings);
    }

    logs.entry(1);
    available = 4 * MiB;
    logs.entry(2);
    logs.entry(3);
    available = 9 * MiB; // above the floor, not above floor and margin
    logs.entry(4);
    available = 10 * MiB;
    logs.entry(5);
    MessageHandler::closeErrorLog();

    const QString stopped =
        QStringLiteral("%1 stopped: 4 MiB free on the file system of \"%2\", under the floor of "
                       "5 MiB; %3 are counted, not written, until 10 MiB are free")
            .arg(what, folder, items);
    const QString resumed =
        QStringLiteral("%1 resumed: 3 %2 were not written while the disk was nearly full").arg(what, items);
    const QRegularExpression turn(
        QStringLiteral("^(Message log|Structured logs|Error log) (stopped|resumed):"));
    QCOMPARE(said().filter(turn), QStringList({stopped, resumed}));
    const QStringList written = lines(logs.path);
    QCOMPARE(numbersIn(written), QList<int>({1, 5}));
    if (log == Log::Error) {
        // Every entry still reaches the console.
        QCOMPARE(numbersIn(said()), QList<int>({1, 2, 3, 4, 5}));
        QCOMPARE(written.size(), 5);
        QVERIFY2(written.at(2).endsWith(QStringLiteral(": ERROR: ") + stopped), qPrintable(written.at(2)));
        QVERIFY2(written.at(3).endsWith(QStringLiteral(": WARNING: ") + resumed), qPrintable(written.at(3)));
    }
}

// The log's folder removed, or its file replaced by another hand, while lines flow: within about
// a second the log lets go of the old file (no deleted file stays open) and the lines go on at
// the same path, in a file made again with its folder: the message log's begins with its header,
// the error log's with the run's start line and a line saying it was made again. What stands at
// the path is appended to, never emptied.
void tst_CcLogDisk::deletedFileIsMadeAgain_data()
{
    QTest::addColumn<Log>("log");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("message log, folder removed") << Log::Message << false;
    QTest::newRow("message log, file replaced") << Log::Message << true;
    QTest::newRow("error log, folder removed") << Log::Error << false;
    QTest::newRow("error log, file replaced") << Log::Error << true;
}

void tst_CcLogDisk::deletedFileIsMadeAgain()
{
    QFETCH(Log, log);
    QFETCH(bool, replaced);
    LogFixture fx;
    LogInFolder logs;
    if (log == Log::Message) {
        logs = logIn(fx, log, QStringLiteral("logs/history"), roomy());
    } else {
        logs.path = QStringLiteral("logs/error.log");
        MessageHandler::install(nullptr);
        MessageHandler::setDiskGuard(roomy());
        QVERIFY(MessageHandler::openErrorLog(logs.path));
        // Every entry of the flow is looked for, past the limit of its place.
        logs.entry = [](int n) {
            const LineLimiter::Unlimited all;
            qWarning("entry %d", n);
        };
    }
    int sent = 0;
    const auto flow = [&](int n) {
        for (int i = 0; i < n; ++i)
            logs.entry(++sent);
    };
    flow(20);
    const QString startLine = lines(logs.path).value(0);
    const int lastBefore = sent;
    QVERIFY(QDir(QStringLiteral("logs")).removeRecursively());
    const QByteArray kept("a file of another hand\n");
    if (replaced)
        QVERIFY(LogFixture::writeFile(logs.path, kept));
    QTRY_VERIFY_WITH_TIMEOUT((flow(5), numbersIn(lines(logs.path)).size() > 20), 5000);
    QCOMPARE(DeletedOpenFiles::under(QStringLiteral("logs")).count, 0);
    MessageHandler::closeErrorLog();

    QStringList written = lines(logs.path);
    if (replaced) {
        QCOMPARE(written.value(0) + QLatin1Char('\n'), QString::fromUtf8(kept));
        written.removeFirst();
    }
    if (log == Log::Message) {
        // A header only at the start of a file: not below another hand's lines.
        if (!replaced)
            QCOMPARE(written.value(0), Header);
        QCOMPARE(written.count(Header), replaced ? 0 : 1);
    } else {
        QVERIFY(startLine.startsWith(QStringLiteral("Application started at ")));
        QCOMPARE(written.value(0), startLine);
        QVERIFY2(written.value(1).endsWith(
                     QStringLiteral(": WARNING: Error log re-created: %1 had been deleted").arg(logs.path)),
                 qPrintable(written.value(1)));
    }
    // The lines of the flow from some time after the removal on, none missing.
    const QList<int> numbers = numbersIn(written);
    QVERIFY(!numbers.isEmpty());
    QVERIFY2(numbers.first() > lastBefore, qPrintable(QString::number(numbers.first())));
    QCOMPARE(numbers.last(), sent);
    QCOMPARE(numbers.size(), sent - numbers.first() + 1);
}

// What another hand put at the path of a log: a link is never written through and a FIFO without
// a reader never waited on (no line takes 100 ms). The message log's file of the start is then
// made under the next suffix, with its header, and that is said in one line. At a file chosen
// through "Save log" or at a structured log each is told once, with the path and why, not at every
// line; once it goes, the file is made with its header; put back after that, it is told again.
// A plain file at a structured log's path is appended to, with a header only when it is empty.
void tst_CcLogDisk::linkOrPipeAtThePathLeftAlone_data()
{
    QTest::addColumn<Log>("log");
    QTest::addColumn<AtPath>("atPath");
    QTest::addColumn<QString>("why");
    const QString link = QStringLiteral("a symbolic link stands at the path");
    const QString fifo = QStringLiteral("a named pipe or device stands at the path");
    QTest::newRow("message log at start, a link") << Log::Message << AtPath::Link << "a symbolic link";
    QTest::newRow("message log at start, a FIFO without a reader")
        << Log::Message << AtPath::Fifo << "a named pipe";
    QTest::newRow("message log chosen, a link") << Log::ChosenMessage << AtPath::Link << link;
    QTest::newRow("message log chosen, a FIFO without a reader")
        << Log::ChosenMessage << AtPath::Fifo << fifo;
    QTest::newRow("structured log, a link") << Log::Structured << AtPath::Link << link;
    QTest::newRow("structured log, a FIFO without a reader") << Log::Structured << AtPath::Fifo << fifo;
    QTest::newRow("structured log, a plain file") << Log::Structured << AtPath::File << QString();
    QTest::newRow("structured log, an empty plain file") << Log::Structured << AtPath::EmptyFile << QString();
}

void tst_CcLogDisk::linkOrPipeAtThePathLeftAlone()
{
    QFETCH(Log, log);
    QFETCH(AtPath, atPath);
    QFETCH(QString, why);
    LogFixture fx;
    std::unique_ptr<TelbusLog> messageLog;
    std::unique_ptr<StructuredLogWriter> structured;
    std::function<void(int)> entry;
    QString path;
    QString header;
    if (log == Log::Message || log == Log::ChosenMessage) {
        messageLog = messageLogIn(fx, QStringLiteral("logs/history"), roomy(), entry);
        path = messageLog->regularLogPath();
        if (log == Log::ChosenMessage) {
            path = QStringLiteral("logs/history/chosen.csv");
            messageLog->setRegularLogPath(path);
        }
        header = Header;
    } else {
        structured = structuredLogIn(fx, QStringLiteral("logs/history"), roomy(), entry);
        path = QStringLiteral("logs/history/PWR_0x2A/History_log_msgID_0x11.ssv");
        header = QStringLiteral("Telbus message_id 0x11 log started at ");
    }
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    const QString target = QStringLiteral("another.csv");
    const QByteArray kept("a file of another hand\n");
    QVERIFY(LogFixture::writeFile(target, kept));
    const auto putAtPath = [&] {
        switch (atPath) {
        case AtPath::Link:
            return QFile::link(QFileInfo(target).absoluteFilePath(), path);
        case AtPath::Fifo:
            return ::mkfifo(QFile::encodeName(path).constData(), 0666) == 0;
        case AtPath::File:
            return LogFixture::writeFile(path, kept);
        case AtPath::EmptyFile:
            return LogFixture::writeFile(path, QByteArray());
        }
        return false;
    };
    QVERIFY(putAtPath());
    // Whether an open blocked on the FIFO is whether the rescue had to open a reader: the clock
    // would also count the time a busy machine kept this thread from a core.
    FifoReader rescue(path);
    for (int n = 1; n <= 5; ++n)
        entry(n);
    rescue.callOff();
    QVERIFY2(!rescue.rescued(), "an open waited for a reader on the FIFO");

    const QStringList told = said().filter(path);
    if (atPath == AtPath::File || atPath == AtPath::EmptyFile) {
        QVERIFY2(told.isEmpty(), qPrintable(told.join('\n')));
        const QStringList written = lines(path);
        if (atPath == AtPath::File)
            QCOMPARE(written.value(0) + QLatin1Char('\n'), QString::fromUtf8(kept));
        else
            QVERIFY2(written.value(0).startsWith(header), qPrintable(written.join('\n')));
        QCOMPARE(written.filter(header).size(), atPath == AtPath::File ? 0 : 1);
        QCOMPARE(numbersIn(written), QList<int>({1, 2, 3, 4, 5}));
        return;
    }
    QCOMPARE(LogFixture::read(target), kept);
    struct stat st;
    QCOMPARE(::lstat(QFile::encodeName(path).constData(), &st), 0);
    QVERIFY(atPath == AtPath::Link ? S_ISLNK(st.st_mode) : S_ISFIFO(st.st_mode));
    if (log == Log::Message) {
        const QString made = messageLog->regularLogPath();
        QCOMPARE(made, path.chopped(4) + QStringLiteral("-1.csv"));
        QCOMPARE(
            told,
            QStringList{QStringLiteral("Message log written to %1: %2 is taken (%3)").arg(made, path, why)});
        const QStringList written = lines(made);
        QCOMPARE(written.value(0), Header);
        QCOMPARE(numbersIn(written), QList<int>({1, 2, 3, 4, 5}));
        return;
    }
    const QString refused = QStringLiteral("TelbusLog: Can't open log file: %1 (%2)").arg(path, why);
    QCOMPARE(told, QStringList{refused});

    // Gone: the next line makes the file, with its header.
    QVERIFY(QFile::remove(path));
    entry(6);
    const QStringList written = lines(path);
    QVERIFY2(written.value(0).startsWith(header), qPrintable(written.join('\n')));
    QCOMPARE(numbersIn(written), QList<int>({6}));

    // Back again after it opened: told again (the message log finds it at its look at the file).
    QVERIFY(QFile::remove(path));
    QVERIFY(putAtPath());
    int n = 6;
    QTRY_VERIFY_WITH_TIMEOUT((entry(++n), said().filter(path).size() > 1), 5000);
    QCOMPARE(said().filter(path), QStringList({refused, refused}));
    QCOMPARE(LogFixture::read(target), kept);
}

// Every name the start's file may take is taken: one line says so, and a flood of lines does not
// pay a thousand opens each (it tries again about once a second); a name freed is then taken.
void tst_CcLogDisk::everyNameTakenCostsLittle()
{
    LogFixture fx;
    std::function<void(int)> entry;
    const auto log = messageLogIn(fx, QStringLiteral("logs/history"), roomy(), entry);
    const QString path = log->regularLogPath();
    const QString stem = path.chopped(4);
    for (int i = 0; i < 1000; ++i)
        QVERIFY(LogFixture::writeFile(i ? stem + QStringLiteral("-%1.csv").arg(i) : path, "another run\n"));
    // The work this thread did (the opens' system time included), not the wall clock.
    const ThreadCpuClock cpu;
    const qint64 start = cpu.msecs();
    for (int n = 1; n <= 2000; ++n)
        entry(n);
    const qint64 worked = cpu.msecs() - start;
    QVERIFY2(worked < 1000, qPrintable(QStringLiteral("%1 ms of processor time").arg(worked)));
    QCOMPARE(
        said().filter(path),
        QStringList{QStringLiteral("TelbusLog: Can't open log file: %1 (%1 and the next 999 names are taken)")
                        .arg(path)});

    QVERIFY(QFile::remove(stem + QStringLiteral("-500.csv")));
    int n = 2000;
    QTRY_VERIFY_WITH_TIMEOUT((entry(++n), QFile::exists(stem + QStringLiteral("-500.csv"))), 5000);
    QCOMPARE(log->regularLogPath(), stem + QStringLiteral("-500.csv"));
    const QStringList written = lines(log->regularLogPath());
    QCOMPARE(written.value(0), Header);
    // The lines from the try that made it on (the condition is read more than once).
    const QList<int> numbers = numbersIn(written);
    QVERIFY(!numbers.isEmpty() && numbers.first() > 2000);
    QCOMPARE(numbers.last(), n);
    QCOMPARE(LogFixture::read(path), QByteArray("another run\n"));
}

// Something else at "logs" in the run folder: each log says what stands there, as the terminal
// says it, once, and leaves it alone. A folder given as "logs/" makes no "logs//" in its names.
void tst_CcLogDisk::folderInTheWaySaid_data()
{
    QTest::addColumn<Log>("log");
    QTest::addColumn<QString>("standing");
    QTest::addColumn<QString>("why"); // %1: logs, %2: where a link to nothing points
    for (const auto &kind : InTheWay) {
        QTest::addRow("message log, %s", qPrintable(kind.first)) << Log::Message << kind.first << kind.second;
        QTest::addRow("structured log, %s", qPrintable(kind.first))
            << Log::Structured << kind.first << kind.second;
    }
}

void tst_CcLogDisk::folderInTheWaySaid()
{
    QFETCH(Log, log);
    QFETCH(QString, standing);
    QFETCH(QString, why);
    LogFixture fx;
    const QString logs = QDir::cleanPath(QDir::current().absoluteFilePath(QStringLiteral("logs")));
    const QString nowhere = QDir::current().absoluteFilePath(QStringLiteral("nowhere"));
    const QString target = QStringLiteral("another.csv");
    const QByteArray kept("a file of another hand\n");
    QVERIFY(LogFixture::writeFile(target, kept));
    QVERIFY(putInTheWay(standing, QStringLiteral("logs"), target, kept));

    std::function<void(int)> entry;
    std::unique_ptr<TelbusLog> messageLog;
    std::unique_ptr<StructuredLogWriter> structured;
    QString path;
    if (log == Log::Message) {
        messageLog = messageLogIn(fx, QStringLiteral("logs/"), roomy(), entry);
        path = messageLog->regularLogPath();
        QVERIFY2(path.startsWith(QStringLiteral("logs/HistoryLog_")), qPrintable(path));
    } else {
        structured = structuredLogIn(fx, QStringLiteral("logs/history/"), roomy(), entry);
        path = QStringLiteral("logs/history/PWR_0x2A/History_log_msgID_0x11.ssv");
    }
    for (int n = 1; n <= 5; ++n)
        entry(n);
    QCOMPARE(
        said().filter(QStringLiteral("Can't open log file")),
        QStringList{
            QStringLiteral("TelbusLog: Can't open log file: %1 (%2)").arg(path, why.arg(logs, nowhere))});
    QCOMPARE(LogFixture::read(target), kept);
    struct stat st;
    QCOMPARE(::lstat("logs", &st), 0);
    QVERIFY(standing.contains(QLatin1String("link")) ? S_ISLNK(st.st_mode)
            : standing == QLatin1String("fifo")      ? S_ISFIFO(st.st_mode)
                                                     : S_ISREG(st.st_mode));
}

// Something else at "logs" when the control center starts with its error log there (the default
// "logs/zelmont_app_errors.log"), or at the file's own path: it says so at start, with what stands
// there (the file's path and why, for the file itself), on the console and in the Output window,
// as the gateway says it, and goes on without the error log.
void tst_CcLogDisk::errorLogInTheWaySaidAtStart_data()
{
    QTest::addColumn<QString>("standing");
    QTest::addColumn<QString>("at");
    QTest::addColumn<QString>("why"); // %1: logs, %2: where a link to nothing points
    for (const auto &kind : InTheWay)
        QTest::newRow(qPrintable(kind.first)) << kind.first << "logs" << kind.second;
    const QString file = QStringLiteral("logs/zelmont_app_errors.log");
    QTest::newRow("fifo at the file's path")
        << "fifo" << file << file + QStringLiteral(": a named pipe or device stands at the path");
    QTest::newRow("folder at the file's path")
        << "folder" << file << file + QStringLiteral(": Is a directory");
}

void tst_CcLogDisk::errorLogInTheWaySaidAtStart()
{
    QFETCH(QString, standing);
    QFETCH(QString, at);
    QFETCH(QString, why);
    LogFixture fx;
    const QString logs = QDir::cleanPath(QDir::current().absoluteFilePath(QStringLiteral("logs")));
    const QString target = QStringLiteral("another.csv");
    const QByteArray kept("a file of another hand\n");
    QVERIFY(LogFixture::writeFile(target, kept));
    QVERIFY(QDir().mkpath(QFileInfo(at).path()));
    QVERIFY(putInTheWay(standing, at, target, kept));

    ControlCenterApp app;
    QVERIFY(app.start({"zelmont_app", "DisableGUI", "1", "ErrorLogFile", "logs/zelmont_app_errors.log",
                       "HistoryLog", "history", "serverAddress", "127.0.0.1", "serverPort",
                       QString::number(freeLoopbackPort())}));
    const QString line = QStringLiteral("%1 %2").arg(
        QLatin1String(ErrorLogFile::CannotCreate),
        QString(why)
            .replace(QLatin1String("%1"), logs)
            .replace(QLatin1String("%2"), QDir::current().absoluteFilePath(QStringLiteral("nowhere"))));
    QCOMPARE(said().filter(QLatin1String(ErrorLogFile::CannotCreate)), QStringList{line});
    const auto *window = qobject_cast<ScrollMessageDlg *>(app.mainWindow()->outputDock()->widget());
    QVERIFY(window);
    const QStringList shown = window->visibleMessages().filter(QLatin1String(ErrorLogFile::CannotCreate));
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.first().endsWith(QStringLiteral(": ERROR: ") + line), qPrintable(shown.first()));
    QVERIFY(!MessageHandler::hasErrorLog());
    QCOMPARE(LogFixture::read(target), kept);
}

// A file-size limit (ulimit -f) on a control center started as the programs start: no process
// killed by SIGXFSZ; a line cut at the limit is taken back, so the log ends with a whole line and
// holds every line up to there; "Can't write log file" is said once, with why, and then how many
// lines it did not take, when a write succeeds again (the limit raised) or when the log ends. The
// error log says its own on the console and in the Output window (and, written again, in itself).
void tst_CcLogDisk::fileSizeLimitLeavesWholeLinesSaidOnce_data()
{
    QTest::addColumn<Log>("log");
    QTest::addColumn<bool>("writtenAgain");
    QTest::newRow("message log, written again") << Log::Message << true;
    QTest::newRow("message log, to the end") << Log::Message << false;
    QTest::newRow("structured log, written again") << Log::Structured << true;
    QTest::newRow("structured log, to the end") << Log::Structured << false;
    QTest::newRow("error log, written again") << Log::Error << true;
    QTest::newRow("error log, to the end") << Log::Error << false;
}

void tst_CcLogDisk::fileSizeLimitLeavesWholeLinesSaidOnce()
{
    QFETCH(Log, log);
    QFETCH(bool, writtenAgain);
    constexpr rlim_t Limit = 16 * 1024;
    constexpr int Lines = 1000; // about 50 KB; the error log's entries about 28 KB
    const bool errorLog = log == Log::Error;
    LogFixture fx;
    LogInFolder logs;
    if (errorLog)
        logs.path = QStringLiteral("logs/error.log");
    else
        logs = logIn(fx, log, QStringLiteral("logs/history"), roomy());
    const int headerLines = log == Log::Structured ? 2 : 1; // the error log's: its start line
    const QString windowMark = QStringLiteral("window: ");

    // The limit holds in a child of its own.
    const FileSizeLimitedChild child = FileSizeLimitedChild::run(Limit, [&] {
        std::unique_ptr<ScrollMessageDlg> window;
        if (errorLog) {
            window = std::make_unique<ScrollMessageDlg>();
            MessageHandler::install(window.get());
            MessageHandler::setDiskGuard(roomy());
            MessageHandler::openErrorLog(logs.path);
            // Every entry is looked for, past the limit of its place.
            logs.entry = [](int n) {
                const LineLimiter::Unlimited all;
                qWarning("entry %d", n);
            };
        }
        for (int n = 1; n <= Lines; ++n)
            logs.entry(n);
        if (writtenAgain) {
            FileSizeLimitedChild::liftFileSizeLimit();
            logs.entry(Lines + 1);
        }
        logs.messageLog.reset(); // the logs end
        logs.structured.reset();
        MessageHandler::closeErrorLog();
        QStringList out = said();
        if (window)
            for (const QString &shown : window->visibleMessages())
                out << windowMark + shown;
        return out.join(QLatin1Char('\n')).toUtf8();
    });
    QVERIFY2(child.ok(), qPrintable(child.failure()));

    const QByteArray bytes = LogFixture::read(logs.path);
    QVERIFY(bytes.endsWith('\n'));
    // The lines under the limit: those written again after it are the last entry and, in the error
    // log, its own count of what it left out.
    const bool countInTheLog = errorLog && writtenAgain;
    qint64 underLimit = bytes.size();
    for (int i = 0; i < (writtenAgain ? 1 : 0) + (countInTheLog ? 1 : 0); ++i)
        underLimit = bytes.lastIndexOf('\n', int(underLimit) - 2) + 1;
    QVERIFY2(underLimit <= qint64(Limit), qPrintable(QString::number(underLimit)));
    QStringList written = lines(logs.path);
    const QString countWritten = countInTheLog ? written.takeLast() : QString();
    const QList<int> numbers = numbersIn(written);
    // Nothing but whole lines: no piece of one before another.
    const QRegularExpression whole(
        log == Log::Message
            ? QStringLiteral(
                  "^\\d\\d_\\d\\d_\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3};;I;2A;1;  11;4;;[0-9a-f]{8}$")
        : errorLog ? QStringLiteral("^\\d\\d:\\d\\d:\\d\\d: WARNING: entry \\d+$")
                   : QStringLiteral("^\\d+;0;I;0x2A;0x1;4;RXOK;\\d+;0;$"));
    QCOMPARE(written.mid(headerLines).filter(whole).size(), numbers.size());
    QCOMPARE(written.size(), headerLines + numbers.size());
    QVERIFY(numbers.size() > 100);
    QList<int> expected;
    for (int n = 1; n <= numbers.size() - (writtenAgain ? 1 : 0); ++n)
        expected << n;
    if (writtenAgain)
        expected << Lines + 1;
    QCOMPARE(numbers, expected);
    const int notWritten = Lines - (numbers.size() - (writtenAgain ? 1 : 0));
    const QString who = errorLog ? QStringLiteral("Error log") : QStringLiteral("TelbusLog");
    const QString items = errorLog ? QStringLiteral("entries") : QStringLiteral("lines");
    const QString failed = QStringLiteral("%1: Can't write log file: %2 (File too large); its %3 are counted "
                                          "until a write succeeds")
                               .arg(who, logs.path, items);
    const QString counted =
        (writtenAgain ? QStringLiteral("%1: Log file written again: %2; %3 %4 were not written")
                      : QStringLiteral("%1: Log file not written to the end: %2; %3 %4 were "
                                       "not written"))
            .arg(who, logs.path)
            .arg(notWritten)
            .arg(items);
    const QStringList output = QString::fromUtf8(child.output).split(QLatin1Char('\n'));
    QStringList told = output.filter(logs.path);
    const QStringList shown = told.filter(QRegularExpression(QStringLiteral("^") + windowMark));
    for (const QString &line : shown)
        told.removeOne(line);
    QCOMPARE(told, QStringList({failed, counted}));
    if (!errorLog)
        return;
    QCOMPARE(shown.size(), 2);
    QVERIFY2(shown.at(0).endsWith(QStringLiteral(": ERROR: ") + failed), qPrintable(shown.at(0)));
    QVERIFY2(shown.at(1).endsWith(QStringLiteral(": WARNING: ") + counted), qPrintable(shown.at(1)));
    if (writtenAgain)
        QVERIFY2(countWritten.endsWith(QStringLiteral(": WARNING: ") + counted), qPrintable(countWritten));
}

// A log still stopped at its floor when the control center ends says how many lines it left out,
// in the error log (never in the log itself), stopped as well, whose own count is its last entry.
void tst_CcLogDisk::stoppedAtTheEndSaysItsCountLast_data()
{
    QTest::addColumn<Log>("log");
    QTest::addColumn<QString>("what");
    QTest::newRow("message log") << Log::Message << "Message log";
    QTest::newRow("structured logs") << Log::Structured << "Structured logs";
}

void tst_CcLogDisk::stoppedAtTheEndSaysItsCountLast()
{
    QFETCH(Log, log);
    QFETCH(QString, what);
    LogFixture fx;
    qint64 available = 46 * MiB;
    LogDiskGuard::Settings settings;
    settings.query = [&available](const QString &) {
        return std::optional<LogDiskGuard::Space>({available, 96 * MiB});
    };
    settings.checkIntervalMs = 0; // a look per line
    MessageHandler::install(nullptr);
    QVERIFY(MessageHandler::openErrorLog(QStringLiteral("logs/error.log")));
    MessageHandler::setDiskGuard(settings);
    LogInFolder logs = logIn(fx, log, QStringLiteral("logs/history"), settings);
    logs.entry(1);
    available = 4 * MiB;
    qWarning("entry 1");
    logs.entry(2);
    logs.entry(3);
    logs.messageLog.reset(); // the control center ends
    logs.structured.reset();
    MessageHandler::closeErrorLog();

    QCOMPARE(numbersIn(lines(logs.path)), QList<int>{1});
    const QStringList written = lines(QStringLiteral("logs/error.log"));
    QVERIFY(written.size() > 2);
    QVERIFY2(
        written.at(written.size() - 3).contains(QStringLiteral(": ERROR: %1 stopped: 4 MiB free").arg(what)),
        qPrintable(written.join('\n')));
    QVERIFY2(written.at(written.size() - 2)
                 .endsWith(QStringLiteral(": WARNING: %1 still stopped at the end: 2 lines were not written "
                                          "while the disk was nearly full")
                               .arg(what)),
             qPrintable(written.join('\n')));
    QVERIFY2(written.last().endsWith(
                 QStringLiteral(": WARNING: Error log still stopped at the end: 1 entries were "
                                "not written while the disk was nearly full")),
             qPrintable(written.join('\n')));
}

QTEST_MAIN(tst_CcLogDisk)
#include "tst_cc_log_disk.moc"
