/*
 * Tests MessageHandler, which formats each Qt message with a time and a level word, writes it to
 * an optional error log, shows it in a ScrollMessageDlg and passes the raised text on to the
 * handler that was installed before it. init installs a capturing handler first, so that handler
 * becomes the one MessageHandler forwards to. Each test then calls install, optionally
 * openErrorLog and closeErrorLog, and reads the file back. Other tests check control-character
 * escaping, messages from worker threads, flood limiting per place by LineLimiter, and the disk
 * guards that stop a log when free space runs low.
 */
#include "line_limiter.h"
#include "log_disk_looks.h"
#include "message_handler.h"
#include "scroll_message_dlg.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Returns an empty array when the file cannot be opened, so a missing log shows up as a failed
// comparison rather than an error.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct Captured
{
    QtMsgType type;
    QString text;
};
// capturingHandler fills this on whatever thread raised the message, which is why appends take
// g_capturedMutex; otherThreads raises messages from worker threads.
QList<Captured> g_captured;
QMutex g_capturedMutex;

void capturingHandler(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    QMutexLocker lock(&g_capturedMutex);
    g_captured.append(Captured{type, text});
}

} // namespace

class TestMessageHandler : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void formatLine_data();
    void formatLine();
    void linesReachLogWindowAndPrevious();
    void noLogWithoutPath();
    void logFolderIsMadeOnAFirstRun();
    void logAppends();
    void windowGoneIsSafe();
    void otherThreads();
    void controlsAreWrittenEscaped_data();
    void controlsAreWrittenEscaped();
    void floodFromOnePlaceIsCounted();

    void otherLogsStopLinesReachAStoppedErrorLog_data();
    void otherLogsStopLinesReachAStoppedErrorLog();

private:
    // Made fresh in each init, so every test writes its log files into an empty folder that is
    // removed afterwards.
    std::unique_ptr<QTemporaryDir> m_dir;
    // The handler that was in place before init, which cleanup puts back.
    QtMessageHandler m_saved = nullptr;
};

void TestMessageHandler::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Relative log paths such as error.log resolve against this folder.
    QDir::setCurrent(m_dir->path());
    g_captured.clear();
    // Installed before any MessageHandler::install, so it becomes the previous handler that
    // MessageHandler forwards raised text to, and g_captured records what would reach the console.
    m_saved = qInstallMessageHandler(capturingHandler);
}

void TestMessageHandler::cleanup()
{
    // Counts still held go now, so no test finds a place already spent.
    LineLimiter::writeAll();
    // Uninstalling first puts capturingHandler back in place before the saved handler replaces it.
    MessageHandler::uninstall();
    qInstallMessageHandler(m_saved);
}

void TestMessageHandler::formatLine_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("line");
    // Critical and fatal both take the word ERROR, info takes none, and the time comes from the
    // QTime passed in, as hh:mm:ss.
    QTest::newRow("warning") << int(QtWarningMsg) << "abc"
                             << "09:05:03: WARNING: abc";
    QTest::newRow("debug") << int(QtDebugMsg) << "abc"
                           << "09:05:03: DEBUG: abc";
    QTest::newRow("critical") << int(QtCriticalMsg) << "abc"
                              << "09:05:03: ERROR: abc";
    QTest::newRow("fatal") << int(QtFatalMsg) << "abc"
                           << "09:05:03: ERROR: abc";
    QTest::newRow("info has no word") << int(QtInfoMsg) << "abc"
                                      << "09:05:03: abc";
    // Only one trailing line feed is cut: abc followed by two feeds keeps one of them, and inner
    // feeds stay.
    QTest::newRow("one line feed cut") << int(QtWarningMsg) << "abc\n"
                                       << "09:05:03: WARNING: abc";
    QTest::newRow("only one cut") << int(QtWarningMsg) << "abc\n\n"
                                  << "09:05:03: WARNING: abc\n";
    QTest::newRow("inner kept") << int(QtInfoMsg) << "a\nb"
                                << "09:05:03: a\nb";
}

void TestMessageHandler::formatLine()
{
    QFETCH(int, type);
    QFETCH(QString, text);
    QFETCH(QString, line);
    QCOMPARE(MessageHandler::formatLine(QtMsgType(type), text, QTime(9, 5, 3)), line);
}

void TestMessageHandler::linesReachLogWindowAndPrevious()
{
    ScrollMessageDlg window(nullptr, QStringLiteral("Messages"));
    MessageHandler::install(&window);
    // When openErrorLog succeeds, it writes an Application started at line before any message.
    QVERIFY(MessageHandler::openErrorLog(QStringLiteral("error.log")));
    qWarning("abc");
    // The trailing line feed is cut in the log and the window, but the text passed on keeps it, as
    // the checks on g_captured show.
    qInfo("info\n");
    MessageHandler::closeErrorLog();

    QFile f(QStringLiteral("error.log"));
    QVERIFY(f.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 4); // start line, two messages, the empty rest after the last line end
    QVERIFY(lines.at(0).startsWith(QStringLiteral("Application started at ")));
    QVERIFY(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d: WARNING: abc$"))
                .match(lines.at(1))
                .hasMatch());
    QVERIFY(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d: info$")).match(lines.at(2)).hasMatch());
    QVERIFY(lines.at(3).isEmpty());

    const QStringList shown = window.visibleMessages();
    QCOMPARE(shown.size(), 2);
    // The window shows exactly the lines written to the log, with time and level included.
    QCOMPARE(shown.at(0), lines.at(1));
    QCOMPARE(shown.at(1), lines.at(2));

    // The previous handler gets the message as raised (controls escaped), not the formatted line.
    QCOMPARE(g_captured.size(), 2);
    QCOMPARE(g_captured.at(0).type, QtWarningMsg);
    QCOMPARE(g_captured.at(0).text, QStringLiteral("abc"));
    QCOMPARE(g_captured.at(1).text, QStringLiteral("info\n"));

    // Uninstalling gives the previous handler back.
    MessageHandler::uninstall();
    qWarning("after");
    // The window still holds 2 lines: once the handler is uninstalled, the after message reaches
    // only the restored capturing handler, whose count becomes 3.
    QCOMPARE(window.historySize(), 2);
    QCOMPARE(g_captured.size(), 3);
}

void TestMessageHandler::noLogWithoutPath()
{
    ScrollMessageDlg window(nullptr, QStringLiteral("Messages"));
    MessageHandler::install(&window);
    // An empty path gives no log.
    QVERIFY(!MessageHandler::openErrorLog(QString()));
    {
        QFile plain(QStringLiteral("plain"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
    }
    // A folder that cannot be made: a file stands where it would be.
    QVERIFY(!MessageHandler::openErrorLog(QStringLiteral("plain/log.txt")));
    QVERIFY(!MessageHandler::hasErrorLog());
    // With both opens failing, messages still reach the window, and the blocking file is the only
    // file in the folder, so no log was created.
    qWarning("still shown");
    QCOMPARE(window.historySize(), 1);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList{"plain"});
}

void TestMessageHandler::logFolderIsMadeOnAFirstRun()
{
    MessageHandler::install(nullptr);
    // The logs/first folder does not exist yet, so openErrorLog has to create it before opening
    // the file.
    QVERIFY(MessageHandler::openErrorLog(QStringLiteral("logs/first/error.log")));
    qCritical("first run");
    MessageHandler::closeErrorLog();
    QFile f(QStringLiteral("logs/first/error.log"));
    QVERIFY(f.open(QIODevice::ReadOnly | QIODevice::Text));
    QVERIFY(QString::fromUtf8(f.readAll()).contains(QStringLiteral(": ERROR: first run")));
}

void TestMessageHandler::logAppends()
{
    {
        QFile f(QStringLiteral("error.log"));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Text));
        f.write("old line\n");
    }
    MessageHandler::install(nullptr);
    // The line from the earlier run must survive: the log is opened for appending, and the new
    // start line follows it.
    QVERIFY(MessageHandler::openErrorLog(QStringLiteral("error.log")));
    qCritical("new");
    MessageHandler::closeErrorLog();
    QFile f(QStringLiteral("error.log"));
    QVERIFY(f.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    QCOMPARE(lines.at(0), QStringLiteral("old line"));
    QVERIFY(lines.at(1).startsWith(QStringLiteral("Application started at ")));
    QVERIFY(lines.at(2).endsWith(QStringLiteral(": ERROR: new")));
}

void TestMessageHandler::windowGoneIsSafe()
{
    auto *window = new ScrollMessageDlg(nullptr, QStringLiteral("Messages"));
    MessageHandler::install(window);
    qWarning("one");
    QCOMPARE(window->historySize(), 1);
    delete window;
    qWarning("two"); // must not touch the deleted window
    // Both messages still reach the previous handler; only the window is dropped once it is
    // deleted.
    QCOMPARE(g_captured.size(), 2);
}

void TestMessageHandler::otherThreads()
{
    ScrollMessageDlg window(nullptr, QStringLiteral("Messages"));
    MessageHandler::install(&window);
    QVERIFY(MessageHandler::openErrorLog(QStringLiteral("error.log")));

    // 4 worker threads plus the GUI thread each raise 200 warnings, 1000 in all, and every one
    // must arrive in both the window and the log.
    constexpr int kThreads = 4;
    constexpr int kEach = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            // Every message is looked at here, not the limit of the place.
            const LineLimiter::Unlimited all;
            for (int i = 0; i < kEach; ++i)
                qWarning("thread %d message %d", t, i);
        });
    }
    const LineLimiter::Unlimited all;
    for (int i = 0; i < kEach; ++i)
        qWarning("gui message %d", i);
    for (auto &th : threads)
        th.join();

    // Messages of other threads reach the window through the event loop.
    QTRY_COMPARE_WITH_TIMEOUT(window.historySize(), (kThreads + 1) * kEach, 10000);
    MessageHandler::closeErrorLog();

    QFile f(QStringLiteral("error.log"));
    QVERIFY(f.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // 1001 lines: the start line plus the 1000 messages. The pattern applied to each later line
    // checks that no two messages were mixed into one line.
    QCOMPARE(lines.size(), 1 + (kThreads + 1) * kEach);
    const QRegularExpression whole(
        QStringLiteral("^\\d\\d:\\d\\d:\\d\\d: WARNING: (thread \\d|gui) message \\d+$"));
    for (int i = 1; i < lines.size(); ++i)
        QVERIFY2(whole.match(lines.at(i)).hasMatch(), qPrintable(lines.at(i)));
}

void TestMessageHandler::controlsAreWrittenEscaped_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("written");
    // A bare carriage return is written as backslash r and each ESC as backslash x1b, so neither
    // reaches the log as a raw control character.
    QTest::newRow("CR and ESC") << "404 Not Found\r12:00:00: ERROR: Sent ABORT \x1b[31mRED\x1b[0m"
                                << "404 Not Found\\r12:00:00: ERROR: Sent ABORT \\x1b[31mRED\\x1b[0m";
    // DEL, the C1 control U+009B and NUL are each written as a two-digit hex escape.
    QTest::newRow("DEL, C1, NUL") << QString("a\x7f b\u009b c") + QChar(0) + "d"
                                  << "a\\x7f b\\x9b c\\x00d";
    // Text escaped where it was quoted is not escaped again.
    QTest::newRow("backslash kept") << "name a\\nb \\x1b"
                                    << "name a\\nb \\x1b";
    // Guard: the message's own lines and tabs stay.
    QTest::newRow("own lines") << "first\nsecond\tcolumn\r\nthird"
                               << "first\nsecond\tcolumn\r\nthird";
}

void TestMessageHandler::controlsAreWrittenEscaped()
{
    QFETCH(QString, text);
    QFETCH(QString, written);
    ScrollMessageDlg window(nullptr, QStringLiteral("Messages"));
    MessageHandler::install(&window);
    QVERIFY(MessageHandler::openErrorLog(QStringLiteral("error.log")));
    // noquote keeps QDebug from adding quotes and escapes of its own, so the text reaches the
    // handler unchanged.
    qWarning().noquote() << text;
    MessageHandler::closeErrorLog();

    QFile f(QStringLiteral("error.log"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(f.readAll());
    const int at = log.indexOf(QStringLiteral(": WARNING: "));
    QVERIFY(at > 0);
    // 11 is the length of ": WARNING: ", so mid starts at the message text, which must run to the
    // line end.
    QCOMPARE(log.mid(at + 11), written + QLatin1Char('\n'));
    // The console (here the previous handler) gets the same text.
    QCOMPARE(g_captured.size(), 1);
    QCOMPARE(g_captured.at(0).text, written);
    QCOMPARE(window.historySize(), 1);
}

// While the error log is stopped at its floor, the lines that say another log stopped or resumed
// (raised on that log's own thread) are still written to it, one each, and not counted as entries
// left out; no other entry is written. Stopped still when it closes, its last entry says how many
// it left out, after another log's own count at its end.
void TestMessageHandler::otherLogsStopLinesReachAStoppedErrorLog_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("what");
    // kind picks which other log the second guard speaks for, and what is the name that log uses
    // in its lines.
    QTest::newRow("message log") << int(LogDiskGuard::Log::Message) << "Message log";
    QTest::newRow("structured logs") << int(LogDiskGuard::Log::Structured) << "Structured logs";
}

void TestMessageHandler::otherLogsStopLinesReachAStoppedErrorLog()
{
    QFETCH(int, kind);
    QFETCH(QString, what);
    MessageHandler::install(nullptr);
    QVERIFY(MessageHandler::openErrorLog(QStringLiteral("logs/error.log")));
    const qint64 MiB = qint64(1) << 20;
    // The test relies on the guards reading these atomics each time they look, so assigning them
    // later changes the free space each guard sees.
    std::atomic<qint64> errorsFree{46 * MiB}, othersFree{46 * MiB};
    MessageHandler::setDiskGuard(diskWithFree(errorsFree, 96 * MiB)); // the floor 4.8 MiB
    LogDiskGuard other(QStringLiteral("logs"), diskWithFree(othersFree, 96 * MiB), LogDiskGuard::Log(kind));
    // 4 MiB is below the floor, so entry 1 is not written and the error log writes its stopped
    // line instead.
    errorsFree = 4 * MiB;
    qCritical("entry 1");
    othersFree = 4 * MiB;
    // The other guard looks from its writer thread, sees 4 MiB and raises its stopped line, which
    // still reaches the stopped error log.
    lookFromWriterThread(other);
    // One line lost by the other log, which its resumed line reports as 1 lines were not written.
    other.lineLost();
    qWarning("entry 2");
    // At 11 MiB the other log resumes, and dropping back to 4 MiB stops it again.
    othersFree = 11 * MiB;
    lookFromWriterThread(other);
    othersFree = 4 * MiB;
    lookFromWriterThread(other);
    // Seven more lost lines, which sayStillStopped reports at the end.
    for (int i = 0; i < 7; ++i)
        other.lineLost();
    other.sayStillStopped(); // as that log says at its end
    MessageHandler::closeErrorLog();

    const QStringList written = QString::fromUtf8(readFile(QStringLiteral("logs/error.log")))
                                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                    .mid(1);
    const QStringList expected = {
        QStringLiteral("ERROR: Error log stopped: "),
        QStringLiteral("ERROR: %1 stopped: 4 MiB free").arg(what),
        QStringLiteral("WARNING: %1 resumed: 1 lines were not written").arg(what),
        QStringLiteral("ERROR: %1 stopped: 4 MiB free").arg(what),
        QStringLiteral("WARNING: %1 still stopped at the end: 7 lines were not written while the disk was "
                       "nearly full")
            .arg(what),
        // entry 1, entry 2 and the three writer entries
        QStringLiteral(
            "WARNING: Error log still stopped at the end: 5 entries were not written while the disk "
            "was nearly full")};
    QCOMPARE(written.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        QVERIFY2(written.at(i).mid(10).startsWith(expected.at(i)), qPrintable(written.join('\n')));
}

QTEST_MAIN(TestMessageHandler)
#include "tst_message_handler.moc"

// One place floods: the error log, the window and the console get its first lines of the minute
// and then one count, written while the log is open; another place is not held back with it.
void TestMessageHandler::floodFromOnePlaceIsCounted()
{
    ScrollMessageDlg window(nullptr, QStringLiteral("Messages"));
    MessageHandler::install(&window);
    QVERIFY(MessageHandler::openErrorLog(QStringLiteral("error.log")));
    // n is how many lines one place may write in the minute before its further messages are
    // counted instead.
    const int n = LineLimiter::DefaultFreeLines;
    for (int i = 0; i < 100000; ++i)
        qWarning("Firmware acknowledgement %d ignored", i);
    // This is a different place, so it is written at once despite the flood.
    qWarning("another place");
    // Flushes the pending count as a summary line while the log is still open.
    LineLimiter::writeAll();
    MessageHandler::closeErrorLog();
    QFile f(QStringLiteral("error.log"));
    QVERIFY(f.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    lines.removeFirst(); // the start line
    // n firmware lines, then the other place, then the summary: n + 2 lines.
    QCOMPARE(lines.size(), n + 2);
    QVERIFY(
        lines.at(n - 1).endsWith(QStringLiteral("WARNING: Firmware acknowledgement %1 ignored").arg(n - 1)));
    QVERIFY(lines.at(n).endsWith(QStringLiteral("WARNING: another place")));
    // The summary quotes the last held-back message, so its count leaves out that one and the n
    // written: 100000 - n - 1, with English thousands separators. If n were 20, it would read
    // 99,979.
    const QString summary =
        QStringLiteral("Firmware acknowledgement 99999 ignored \u2026 and %1 more in the last minute")
            .arg(QLocale(QLocale::English).toString(100000 - n - 1));
    QVERIFY2(lines.at(n + 1).endsWith(QStringLiteral("WARNING: ") + summary), qPrintable(lines.at(n + 1)));
    QCOMPARE(window.historySize(), n + 2);
    // The window and the console get the same n + 2 lines, and the console's last one is the bare
    // summary text.
    QCOMPARE(g_captured.size(), n + 2);
    QCOMPARE(g_captured.last().text, summary);
}
