#include "deleted_open_files.h"
#include "fifo_reader.h"
#include "line_limiter.h"
#include "message_handler_tests.h"
#include "repeated_diagnostic.h"
#include "server_message_handler.h"
#include "telbus_log.h"
#include "telbus_server_widget.h"
#include "telbus_telnet_fixture.h"
#include "telbus_test_message.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zgw;

class TstServerMessageHandler : public QObject
{
    Q_OBJECT

private slots:
    void init() { installQuietHandler(); }
    void cleanup() { uninstallHandler(); }

    // One place floods: its first lines of the minute are entries, the rest one count, written
    // before the error log closes; another place is not held back with it.
    void floodFromOnePlaceIsCounted()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("error.txt");
        QVERIFY(ServerMessageHandler::openErrorLog(path, "start\n"));
        const int n = LineLimiter::DefaultFreeLines;
        for (int i = 0; i < 100000; ++i)
            qWarning("frame %d ignored", i);
        qWarning("another place");
        LineLimiter::writeAll();
        ServerMessageHandler::closeErrorLog();
        const QList<QByteArray> lines = readAll(path).split('\n');
        QStringList entries;
        for (const QByteArray &l : lines)
            if (!l.isEmpty() && l != "start")
                entries << QString::fromUtf8(l.mid(int(strlen("hh:mm:ss: "))));
        QCOMPARE(entries.size(), n + 2);
        QCOMPARE(entries.at(n - 1), QStringLiteral("frame %1 ignored").arg(n - 1));
        QCOMPARE(entries.at(n), QStringLiteral("another place"));
        QCOMPARE(entries.at(n + 1),
                 QStringLiteral("frame 99999 ignored \u2026 and %1 more in the last minute")
                     .arg(QLocale(QLocale::English).toString(100000 - n - 1)));
    }

    // With TELNET_DEBUG on the operator asked to see every byte: each byte a client types and each
    // one the bridge writes to it is a line of the error log, in order, far past the limit of their
    // place; off, nothing of the dump. "DeESC index", written whatever the switch says, keeps the few
    // lines a minute of its note.
    void telnetDebugDumpIsWhole_data()
    {
        QTest::addColumn<bool>("debug");
        QTest::addColumn<bool>("typed"); // by the client; else the device's, written to the client
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("dumped"); // what the dump must show, byte by byte
        const QByteArray text = QByteArray("ls -l\r").repeated(500);
        const QByteArray pairs = QByteArray("\xFF\xFF", 2).repeated(1500);
        QTest::newRow("typed, TELNET_DEBUG on") << true << true << text << text;
        QTest::newRow("typed, TELNET_DEBUG off") << false << true << text << QByteArray();
        QTest::newRow("device's, TELNET_DEBUG on") << true << false << text << text;
        QTest::newRow("device's, TELNET_DEBUG off") << false << false << text << QByteArray();
        QTest::newRow("typed FF FF pairs, TELNET_DEBUG on")
            << true << true << pairs << QByteArray(1500, '\xFF');
        QTest::newRow("device's FF, doubled, TELNET_DEBUG on")
            << true << false << QByteArray(1500, '\xFF') << pairs;
    }
    void telnetDebugDumpIsWhole()
    {
        QFETCH(bool, debug);
        QFETCH(bool, typed);
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, dumped);
        QTemporaryDir dir;
        const QString path = dir.filePath("error.txt");
        QVERIFY(ServerMessageHandler::openErrorLog(path, "start\n"));
        {
            Bridge b(true, false, 0, 0, debug);
            auto client = approvedClient(*b.bridge);
            QVERIFY(client);
            if (typed) {
                client->write(bytes);
                const QByteArray sent = QByteArray(bytes).replace(QByteArray("\xFF\xFF", 2), "\xFF");
                QTRY_COMPARE_WITH_TIMEOUT(b.capture.bytes(), sent, 10000);
            } else {
                const QByteArray doubled = QByteArray(bytes).replace("\xFF", QByteArray("\xFF\xFF", 2));
                QCOMPARE(b.bridge->writeToClient(bytes), qint64(doubled.size()));
            }
        } // the bridge goes, and its notes write what they counted
        LineLimiter::writeAll();
        ServerMessageHandler::closeErrorLog();

        QByteArray fromDump;
        int readBytes = 0, writeLines = 0, deEscLines = 0;
        QStringList summaries;
        static const QRegularExpression byteLine(QStringLiteral("^[0-9a-f]{2} $"));
        for (const QByteArray &l : readAll(path).split('\n')) {
            const QString entry = QString::fromUtf8(l.mid(int(strlen("hh:mm:ss: "))));
            if (byteLine.match(entry).hasMatch())
                fromDump += char(entry.left(2).toInt(nullptr, 16));
            else if (entry.startsWith("TelbusTelnet::slotServerRead(), size: "))
                readBytes += entry.section(' ', 2, 2).chopped(1).toInt();
            else if (entry == "TELNET WRITE: ")
                ++writeLines;
            else if (entry.startsWith("DeESC index: "))
                ++deEscLines;
            if (entry.contains("more in the last minute") && !entry.startsWith("DeESC index: "))
                summaries << entry;
        }
        QCOMPARE(fromDump.size(), dumped.size());
        QVERIFY(fromDump == dumped);
        QCOMPARE(readBytes, debug && typed ? bytes.size() : 0);
        QCOMPARE(writeLines > 0, debug && !typed);
        QCOMPARE(summaries, QStringList());
        const bool pairsTyped = typed && bytes.startsWith('\xFF');
        QCOMPARE(deEscLines, pairsTyped ? RepeatedDiagnostic::DefaultFreeLines + 1 : 0);
    }

    // Messages raised before the error log exists follow its start line; later ones are written
    // at once, each followed by an empty line.
    void earlyMessagesReachTheFile()
    {
        QTemporaryDir dir;
        qCritical("before the file");
        const QString path = dir.filePath("error.txt");
        QVERIFY(ServerMessageHandler::openErrorLog(path, "Server started at now\n"));
        qWarning("after the file");
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        QCOMPARE(lines.at(0), QByteArray("Server started at now"));
        QVERIFY(lines.at(1).endsWith(": before the file"));
        QCOMPARE(lines.at(1).size(), int(strlen("hh:mm:ss: before the file")));
        QCOMPARE(lines.at(2), QByteArray());
        QVERIFY(lines.at(3).endsWith(": after the file"));
        QCOMPARE(lines.at(4), QByteArray());
    }

    void unwritableLogIsRefused()
    {
        QVERIFY(!ServerMessageHandler::openErrorLog("/nonexistent-dir/x/err.txt", "x\n"));
    }

    // Many threads at once: every entry whole in the file, and the window gets every line on its
    // own thread.
    void threadsDoNotMixEntries()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("error.txt");
        QVERIFY(ServerMessageHandler::openErrorLog(path, "start\n"));
        TelbusServerWidget window;
        ServerMessageHandler::attachWindow(&window);
        const int threads = 8, perThread = 200;
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([t] {
                // Every entry is looked at here, not the limit of the place.
                const LineLimiter::Unlimited all;
                for (int i = 0; i < perThread; ++i)
                    qCritical("thread %d entry %d", t, i);
            });
        for (auto &th : pool)
            th.join();
        ServerMessageHandler::closeErrorLog();
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        int entries = 0;
        for (const QByteArray &l : lines)
            if (l.contains("entry")) {
                ++entries;
                QVERIFY(
                    QRegularExpression("^\\d\\d:\\d\\d:\\d\\d: thread \\d entry \\d+$").match(l).hasMatch());
            }
        QCOMPARE(entries, threads * perThread);
        QTRY_COMPARE_WITH_TIMEOUT(window.getTextEdit()->document()->blockCount() >= threads * perThread, true,
                                  5000);
        QVERIFY(window.getTextEdit()->toPlainText().contains("Critical : thread 3 entry 7"));
    }

    // The error log's folder removed while entries flow, while it writes and while the disk has
    // stopped it: its file is closed within a second or two, which gives its space back, and made
    // again at its path with its folder, starting with the first line of the run and an entry
    // that says it was made again; the entries go on there, and the floor still stops them (its
    // stop line the last entry but the count at its close). The free space is the file system's
    // own look (on the open file) with figures for a small one: 4 MiB for the log, less what its
    // files take, deleted ones still held open among them.
    void removedFolderIsMadeAgain_data()
    {
        QTest::addColumn<bool>("stoppedFirst");
        QTest::newRow("writing") << false;
        QTest::newRow("stopped") << true;
    }
    void removedFolderIsMadeAgain()
    {
        QFETCH(bool, stoppedFirst);
        QTemporaryDir dir;
        const QString folder = dir.filePath("logs");
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + "/error_log.txt";
        const QByteArray firstLine("Server started at 2026-01-02 03:04:05\n");
        QVERIFY(ServerMessageHandler::openErrorLog(path, firstLine));
        const qint64 KiB = 1024, MiB = KiB * KiB;
        const qint64 total = 20 * MiB, floor = MiB, budget = 4 * MiB; // resumes above 2 MiB free
        const auto used = [folder] { return DeletedOpenFiles::under(folder).bytes + folderBytes(folder); };
        qint64 lowest = budget;
        int openLooks = 0;
        LogDiskGuard::Settings settings;
        settings.fileQuery = [&](const QString &f, int fd) {
            std::optional<LogDiskGuard::Space> space = DiskSpaceWatch::spaceOf(f, fd);
            if (!space)
                return space;
            openLooks += fd >= 0;
            lowest = qMin(lowest, budget - used());
            return std::optional<LogDiskGuard::Space>({budget - used(), total});
        };
        settings.checkBytes = 16 * KiB;
        ServerMessageHandler::setDiskGuard(settings);
        const QByteArray entry(2000, 'e');
        int sent = 0;
        const auto flow = [&](int n) {
            // The disk is filled here, past the limit of the place.
            const LineLimiter::Unlimited filling;
            for (int i = 0; i < n; ++i)
                qCritical("entry %d %s", ++sent, entry.constData());
            QCoreApplication::processEvents();
        };
        // The file is stopped: its last stop line is after its last resume line.
        const auto stopped = [&path] {
            const QByteArray text = readAll(path);
            return text.lastIndexOf("Error log stopped:") > text.lastIndexOf("Error log resumed:");
        };
        if (stoppedFirst)
            QTRY_VERIFY_WITH_TIMEOUT((flow(200), stopped()), 20000);
        else
            QTRY_VERIFY_WITH_TIMEOUT((flow(200), used() > MiB), 20000);
        const int lastBefore = sent;
        QVERIFY(QDir(folder).removeRecursively());
        QTRY_VERIFY_WITH_TIMEOUT((flow(200), DeletedOpenFiles::under(folder).count == 0 && stopped()), 20000);
        ServerMessageHandler::closeErrorLog();

        const QList<QByteArray> lines = readAll(path).split('\n');
        QCOMPARE(lines.at(0) + '\n', firstLine);
        QVERIFY2(lines.at(1).endsWith(": Error log re-created: " + path.toUtf8() + " had been deleted"),
                 lines.at(1).constData());
        QCOMPARE(lines.at(2), QByteArray());
        // Entries of the flood from after the removal, up to the stop line.
        int entries = 0;
        for (const QByteArray &line : lines)
            if (line.contains(": entry ")) {
                ++entries;
                QVERIFY(line.split(' ').at(2).toInt() > lastBefore);
            }
        QVERIFY2(entries > 500, qPrintable(QString::number(entries)));
        QVERIFY2(lines.at(lines.size() - 5).contains(": Error log stopped: "),
                 lines.at(lines.size() - 5).constData());
        // Stopped still at its close: its count is its last entry.
        QVERIFY2(lines.at(lines.size() - 3).contains(": Error log still stopped at the end: "),
                 lines.at(lines.size() - 3).constData());
        QVERIFY2(lowest >= floor - settings.checkBytes - 2 * entry.size(),
                 qPrintable(QString::number(lowest)));
        QVERIFY(openLooks > 0);
    }

    // A start never empties a file of that name (another gateway started in the same second, or
    // an older run's): it stays as it was, the log is made under the next suffix and says so.
    void startTakesTheNextNameWhenItsNameIsTaken()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("error_log2026-01-02_03-04-05.txt");
        {
            QFile other(path);
            QVERIFY(other.open(QIODevice::WriteOnly) && other.write("other run\n") > 0);
        }
        QVERIFY(ServerMessageHandler::openErrorLog(path, "Server started at now\n"));
        const QString taken = dir.filePath("error_log2026-01-02_03-04-05-1.txt");
        QCOMPARE(ServerMessageHandler::errorLogPath(), taken);
        ServerMessageHandler::closeErrorLog();
        QCOMPARE(readAll(path), QByteArray("other run\n"));
        const QList<QByteArray> lines = readAll(taken).split('\n');
        QCOMPARE(lines.at(0), QByteArray("Server started at now"));
        QVERIFY2(lines.at(1).endsWith(": Error log written to " + taken.toUtf8() + ": " + path.toUtf8() +
                                      " is taken (a file)"),
                 lines.at(1).constData());
    }

    // Idle logs keep their files: with nothing written for a while, each look finds the file it
    // holds at its path (a file opened by descriptor has no name of its own: the path kept beside
    // it is the one looked at).
    void idleLogsKeepTheirFiles_data()
    {
        QTest::addColumn<quint32>("numLogThreads");
        QTest::newRow("message log, direct") << 0u;
        QTest::newRow("message log, pool") << 1u;
    }
    void idleLogsKeepTheirFiles()
    {
        QFETCH(quint32, numLogThreads);
        QTemporaryDir dir;
        const QString errorPath = dir.filePath("error_log.txt");
        QVERIFY(ServerMessageHandler::openErrorLog(errorPath, "Server started at now\n"));
        TelbusServerWidget window;
        ServerMessageHandler::attachWindow(&window);
        TelbusLog log(dir.path(), true, numLogThreads);
        log.slotAppendTelbusToLog(telbusMessage(0x10, 1, 5, "abc"), 1, true, 1, std::nullopt);
        log.on_flush_timer();
        const QString logPath = log.mainFilePath();
        QTRY_VERIFY_WITH_TIMEOUT(readAll(logPath).contains(";O;"), 5000);
        QCOMPARE(DeletedOpenFiles::openOn(errorPath), 1);
        QCOMPARE(DeletedOpenFiles::openOn(logPath), 1);
        QTest::qWait(2500); // two looks at least, by each log
        QCOMPARE(DeletedOpenFiles::openOn(errorPath), 1);
        QCOMPARE(DeletedOpenFiles::openOn(logPath), 1);
        const QString shown = window.getTextEdit()->toPlainText();
        QVERIFY2(!shown.contains("re-created"), qPrintable(shown));
        QVERIFY2(!readAll(errorPath).contains("re-created"), readAll(errorPath).constData());
        log.close();
    }

    // A script that deletes the error log every second does not flood it: the entry that says it
    // was made again goes through the rule for repeated lines (the first few a minute).
    void errorLogDeletedAgainAndAgain()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("error_log.txt");
        QVERIFY(ServerMessageHandler::openErrorLog(path, "Server started at now\n"));
        TelbusServerWidget window;
        ServerMessageHandler::attachWindow(&window);
        const int times = RepeatedDiagnostic::DefaultFreeLines + 2;
        for (int i = 0; i < times; ++i) {
            QVERIFY(QFile::remove(path));
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path), 5000);
        }
        ServerMessageHandler::closeErrorLog();
        // The first few, then the count of the rest, written into the file before it closes.
        const QString shown = window.getTextEdit()->toPlainText();
        QCOMPARE(shown.count("Error log re-created:"), RepeatedDiagnostic::DefaultFreeLines + 1);
        QCOMPARE(shown.count("\u2026 and 1 more in the last minute"), 1);
        const QList<QByteArray> lines = readAll(path).split('\n');
        QVERIFY2(lines.size() == 4 && lines.at(2).isEmpty() && lines.at(3).isEmpty(),
                 readAll(path).constData());
        QCOMPARE(lines.at(0), QByteArray("Server started at now"));
        QVERIFY2(lines.at(1).contains("Error log re-created:") &&
                     lines.at(1).contains("\xe2\x80\xa6 and 1 more in the last minute"),
                 lines.at(1).constData());
    }

    // A log's file replaced by a link to another file while lines flow (anyone who may write into
    // the log folder can do it): the other file stays byte for byte as it was, the log says why it
    // stopped, and once the link is gone the lines go on in a file made again at the path.
    void linkAtALogsPathIsNotFollowed_data()
    {
        QTest::addColumn<int>("numLogThreads"); // below 0: the error log's file is replaced
        QTest::newRow("error log") << -1;
        QTest::newRow("message log, direct") << 0;
        QTest::newRow("message log, pool") << 1;
    }
    void linkAtALogsPathIsNotFollowed()
    {
        QFETCH(int, numLogThreads);
        QTemporaryDir dir;
        const QString folder = dir.filePath("logs");
        QVERIFY(QDir().mkpath(folder));
        const QString errorPath = folder + "/error_log.txt";
        QVERIFY(ServerMessageHandler::openErrorLog(errorPath, "Server started at now\n"));
        TelbusServerWidget window;
        ServerMessageHandler::attachWindow(&window);
        TelbusLog log(folder, true, quint32(qMax(numLogThreads, 0)));
        const QString path = numLogThreads < 0 ? errorPath : log.mainFilePath();
        const QString target = dir.filePath("precious.txt");
        const QByteArray precious("precious line 1\nprecious line 2\n");
        {
            QFile f(target);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(precious) == precious.size());
        }
        quint64 sent = 0;
        const auto flow = [&] {
            for (int i = 0; i < 20; ++i)
                log.slotAppendTelbusToLog(telbusMessage(0x10, 1, 5, "abc"), ++sent, true, 1, std::nullopt);
            qInfo("entry %llu", sent);
            log.on_flush_timer();
            QTest::qWait(20);
        };
        QTRY_VERIFY_WITH_TIMEOUT((flow(), readAll(path).contains(numLogThreads < 0 ? ": entry " : ";O;")),
                                 5000);
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::link(target, path));
        const QString why = "a symbolic link stands at the path";
        const auto said = [&] {
            const QString shown = window.getTextEdit()->toPlainText();
            return shown.contains(why) && shown.contains(path);
        };
        QTRY_VERIFY_WITH_TIMEOUT((flow(), said() || readAll(target) != precious), 10000);
        // Lines go on for a while with the link there: every one of them leaves it alone.
        QElapsedTimer held;
        held.start();
        while (held.elapsed() < 1500)
            flow();
        QCOMPARE(readAll(target), precious);
        QVERIFY(said());
        QVERIFY(QFile::remove(path));
        const quint64 sentBefore = sent;
        const auto linesAfter = [&] {
            for (const QByteArray &line : readAll(path).split('\n')) {
                const QList<QByteArray> fields = line.split(numLogThreads < 0 ? ' ' : ';');
                if (line.contains(numLogThreads < 0 ? ": entry " : ";O;") &&
                    fields.at(numLogThreads < 0 ? 2 : 1).toULongLong() > sentBefore)
                    return true;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT((flow(), linesAfter()), 10000);
        log.close();
        ServerMessageHandler::closeErrorLog();
        QCOMPARE(readAll(target), precious);
        QVERIFY(!QFileInfo(path).isSymLink());
        const QByteArray made = readAll(path);
        if (numLogThreads < 0) {
            // Made again: its start line, then what was kept meanwhile, the reason among it.
            QVERIFY2(made.startsWith("Server started at now\n"), made.constData());
            QVERIFY2(made.contains(("Error log cannot be re-created: " + path + ": " + why).toUtf8()),
                     made.constData());
            QVERIFY2(made.contains("Error log re-created: "), made.constData());
        } else {
            QVERIFY(made.startsWith(TelbusLog::writeHeader()));
        }
    }

    // Another plain file put at the error log's path is appended to, never emptied: after what it
    // held come the entry saying the log was made again and the entries that follow, without a
    // second start line in the middle of the file.
    void plainFileAtTheErrorLogsPathIsAppendedTo()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("error_log.txt");
        QVERIFY(ServerMessageHandler::openErrorLog(path, "Server started at now\n"));
        QVERIFY(QFile::remove(path));
        {
            QFile other(path);
            QVERIFY(other.open(QIODevice::WriteOnly) && other.write("other line\n") > 0);
        }
        QTRY_VERIFY_WITH_TIMEOUT(readAll(path).contains("Error log re-created: "), 5000);
        qInfo("after");
        ServerMessageHandler::closeErrorLog();
        const QByteArray text = readAll(path);
        QVERIFY2(text.startsWith("other line\n") && !text.contains("Server started at"), text.constData());
        QVERIFY2(text.indexOf(": Error log re-created: ") < text.indexOf(": after\n\n"), text.constData());
    }

    // A named pipe put at the error log's path: making the file again neither waits for a reader
    // (it would stop the gateway's event loop) nor, once a reader is there, writes into it. The
    // reader is opened 2 s later, by another thread.
    void pipeAtTheErrorLogsPathIsNotOpened()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("error_log.txt");
        QVERIFY(ServerMessageHandler::openErrorLog(path, "Server started at now\n"));
        TelbusServerWidget window;
        ServerMessageHandler::attachWindow(&window);
        QVERIFY(QFile::remove(path));
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        // Had the open waited for a reader, the rescue let it go on: told apart from a loop that
        // stalled only because the machine did not run it.
        FifoReader rescue(path);
        std::atomic<int> reader{-1};
        std::thread opener([&] {
            std::this_thread::sleep_for(std::chrono::seconds(2));
            reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
        });
        // The event loop's longest pause while entries are raised, until 1.5 s after the reader
        // came.
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0, longest = 0, readerAt = -1;
        int sent = 0;
        while (readerAt < 0 || clock.elapsed() - readerAt < 1500) {
            QTest::qWait(10);
            longest = qMax(longest, clock.elapsed() - last);
            last = clock.elapsed();
            qInfo("entry %d", ++sent);
            if (readerAt < 0 && reader >= 0)
                readerAt = clock.elapsed();
            QVERIFY(clock.elapsed() < 20000);
        }
        opener.join();
        rescue.callOff();
        // Nothing to read: no writer (0), or one looking at it just now (EAGAIN).
        char buffer[4096];
        const ssize_t got = ::read(reader, buffer, sizeof buffer);
        ServerMessageHandler::closeErrorLog();
        ::close(reader);
        const QString seen = QStringLiteral("%1 bytes read; the event loop stopped for %2 ms at the longest")
                                 .arg(qMax<ssize_t>(got, 0))
                                 .arg(longest);
        QVERIFY2(got <= 0, qPrintable(seen));
        QVERIFY2(!rescue.rescued(), qPrintable("the open waited for a reader of the pipe; " + seen));
        QVERIFY(window.getTextEdit()->toPlainText().contains("Error log cannot be re-created: " + path +
                                                             ": a named pipe or device stands at the path"));
    }

    void windowGetsKeptLinesWhenAttached()
    {
        qWarning("early warning");
        TelbusServerWidget window;
        ServerMessageHandler::attachWindow(&window);
        const QString text = window.getTextEdit()->toPlainText();
        QVERIFY(text.contains("Warning : early warning"));
    }
};

QTEST_MAIN(TstServerMessageHandler)
#include "tst_server_message_handler.moc"
