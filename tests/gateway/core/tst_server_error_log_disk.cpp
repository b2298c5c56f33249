#include "file_size_limited_child.h"
#include "line_limiter.h"
#include "log_disk_looks.h"
#include "message_handler_tests.h"
#include "server_message_handler.h"
#include "standard_error_pipe.h"
#include "telbus_log.h"
#include "telbus_server_widget.h"
#include "telbus_test_message.h"

#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include <atomic>
#include <optional>

using namespace zgw;

// The gateway's error log on a disk that fills up or under a file-size limit: it keeps its floor,
// writes whole entries, says its own failures and the other logs' stops, and gives its counts.
class TstServerErrorLogDisk : public QObject
{
    Q_OBJECT

private slots:
    void init() { installQuietHandler(); }
    void cleanup() { uninstallHandler(); }

    // Below the floor the error log writes no entries: it says so once, in the window (and on
    // standard error) and as the file's last entry before the gap, counts the entries it leaves
    // out, and gives that count when the disk has room again. The window gets every entry
    // throughout.
    void errorLogStopsAtTheFloorAndResumesWithItsCount()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("error.txt");
        QVERIFY(ServerMessageHandler::openErrorLog(path, "start\n"));
        TelbusServerWidget window;
        ServerMessageHandler::attachWindow(&window);
        const qint64 MiB = qint64(1) << 20;
        std::atomic<qint64> available{46 * MiB};
        LogDiskGuard::Settings settings;
        settings.query = [&available](const QString &) {
            return std::optional<LogDiskGuard::Space>({available.load(), 96 * MiB}); // the floor 4.8 MiB
        };
        settings.checkIntervalMs = 0; // a look per entry
        ServerMessageHandler::setDiskGuard(settings);
        qCritical("entry 1");
        available = 4 * MiB;
        qCritical("entry 2");
        qWarning("entry 3");
        available = 9 * MiB; // not yet above floor and margin
        qInfo("entry 4");
        available = 11 * MiB;
        qCritical("entry 5");
        ServerMessageHandler::closeErrorLog();
        const QByteArray file = readAll(path);
        QVERIFY2(file.contains(": entry 1\n\n"), file.constData());
        QVERIFY2(!file.contains("entry 2") && !file.contains("entry 3") && !file.contains("entry 4"),
                 file.constData());
        const int stoppedAt = file.indexOf(
            QStringLiteral(
                ": Error log stopped: 4 MiB free on the file system of \"%1\", under the floor of 5 MiB; "
                "entries are counted, not written, until 10 MiB are free\n\n")
                .arg(dir.path())
                .toUtf8());
        QVERIFY2(stoppedAt > file.indexOf(": entry 1\n\n"), file.constData());
        QCOMPARE(file.count("Error log stopped"), 1);
        const int resumed = file.indexOf(
            ": Error log resumed: 3 entries were not written while the disk was nearly full\n\n");
        QVERIFY2(resumed > stoppedAt, file.constData());
        // Nothing between the two.
        QVERIFY2(file.mid(stoppedAt, resumed - stoppedAt).count("\n\n") == 1, file.constData());
        QVERIFY2(file.indexOf(": entry 5") > resumed, file.constData()); // the count comes first
        const QString shown = window.getTextEdit()->toPlainText();
        const QString stopped =
            QStringLiteral("Critical : Error log stopped: 4 MiB free on the file system of \"%1\", under the "
                           "floor of 5 MiB; entries are counted, not written, until 10 MiB are free")
                .arg(dir.path());
        QVERIFY2(shown.count(stopped) == 1, qPrintable(shown));
        QVERIFY2(shown.indexOf(stopped) < shown.indexOf("entry 2"), qPrintable(shown));
        for (const char *entry : {"entry 1", "entry 2", "entry 3", "entry 4", "entry 5"})
            QVERIFY2(shown.contains(entry), qPrintable(shown));
    }

    // Under a file-size limit of 512 bytes (ulimit -f) the gateway lives on, and its error log
    // ends with a whole entry, holding every entry up to there, those kept from before it was
    // made included: an entry the limit cuts is taken back. The failure is said once, with why, on
    // standard error and in the window (never through the file that fails), and then how many
    // entries the file did not take: when it takes one again (the limit raised; that count is
    // then its next entry) or when it closes. Entries longer than the failure's own line leave room
    // for that line in the file: it may be written there, but is no entry taken again.
    void errorLogUnderAFileSizeLimit_data()
    {
        QTest::addColumn<bool>("writtenAgain");
        QTest::addColumn<int>("padding"); // dots at the end of each entry
        QTest::newRow("written again") << true << 0;
        QTest::newRow("to the end") << false << 0;
        QTest::newRow("to the end, entries longer than the failure's line") << false << 250;
    }
    void errorLogUnderAFileSizeLimit()
    {
        QFETCH(bool, writtenAgain);
        QFETCH(int, padding);
        constexpr rlim_t Limit = 512;
        constexpr int Entries = 40;
        const QByteArray start("Server started at now\n");
        const QByteArray windowMark("--- window ---\n");
        QTemporaryDir dir;
        const QString path = dir.filePath("error.txt");
        const FileSizeLimitedChild child = FileSizeLimitedChild::run(Limit, [&] {
            StandardErrorPipe caught;
            ServerMessageHandler::setStderrEnabled(true);
            TelbusServerWidget window;
            ServerMessageHandler::attachWindow(&window);
            for (int n = 1; n <= Entries; ++n) {
                // Half of them before the file is made: kept for it, written when it is.
                if (n == Entries / 2 && !ServerMessageHandler::openErrorLog(path, QString::fromUtf8(start)))
                    return QByteArray();
                const LineLimiter::Unlimited all;
                qInfo("New TCP connection %d%s", n, QByteArray(padding, '.').constData());
            }
            if (writtenAgain) {
                FileSizeLimitedChild::liftFileSizeLimit();
                qInfo("after the limit");
            }
            ServerMessageHandler::closeErrorLog();
            return caught.take() + windowMark + window.getTextEdit()->toPlainText().toUtf8();
        });
        QVERIFY2(child.ok(), qPrintable(child.failure()));
        QVERIFY(child.output.contains(windowMark));

        const QByteArray file = readAll(path);
        QVERIFY2(file.startsWith(start) && file.endsWith("\n\n"), file.constData());
        QStringList entries =
            QString::fromUtf8(file.mid(start.size()).chopped(2)).split(QStringLiteral("\n\n"));
        // After the limit: the entry, and the count of what the file did not take.
        const QString countEntry = writtenAgain ? entries.takeLast() : QString();
        const QString afterEntry = writtenAgain ? entries.takeLast() : QString();
        const QString failed =
            QStringLiteral("Error log: Can't write log file: %1 (File too large); its entries "
                           "are counted until a write succeeds")
                .arg(path);
        // Where it fits, the failure's own line follows the last entry.
        if (entries.last().endsWith(QStringLiteral(": ") + failed))
            entries.removeLast();
        // Under the limit: whole entries, none missing before the last.
        const QRegularExpression whole(
            QStringLiteral("^\\d\\d:\\d\\d:\\d\\d: New TCP connection (\\d+)\\.{%1}$").arg(padding));
        for (int i = 0; i < entries.size(); ++i) {
            const QRegularExpressionMatch m = whole.match(entries.at(i));
            QVERIFY2(m.hasMatch() && m.captured(1).toInt() == i + 1, qPrintable(entries.at(i)));
        }
        const int kept = entries.size();
        QVERIFY2(kept > (padding ? 0 : 5) && kept < Entries, file.constData());
        QVERIFY(start.size() + entries.join(QStringLiteral("\n\n")).toUtf8().size() + 2 <= int(Limit));
        const QString counted =
            (writtenAgain
                 ? QStringLiteral("Error log: Log file written again: %1; %2 entries were not written")
                 : QStringLiteral("Error log: Log file not written to the end: %1; %2 entries were "
                                  "not written"))
                .arg(path)
                .arg(Entries - kept);
        const int mark = child.output.indexOf(windowMark);
        const QStringList onStderr = QString::fromUtf8(child.output.left(mark)).split(QLatin1Char('\n'));
        QCOMPARE(onStderr.filter(path), QStringList({QStringLiteral("Critical : ") + failed,
                                                     QStringLiteral("Warning : ") + counted}));
        const QString shown = QString::fromUtf8(child.output.mid(mark + windowMark.size()));
        QCOMPARE(shown.count(path), 2);
        QVERIFY2(shown.contains(QStringLiteral("Critical : ") + failed), qPrintable(shown));
        QVERIFY2(shown.contains(QStringLiteral("Warning : ") + counted), qPrintable(shown));
        QVERIFY2(shown.contains(QStringLiteral("Info : New TCP connection %1").arg(Entries)),
                 qPrintable(shown));
        if (writtenAgain) {
            QVERIFY2(afterEntry.endsWith(QStringLiteral(": after the limit")), qPrintable(afterEntry));
            QVERIFY2(countEntry.endsWith(QStringLiteral(": ") + counted), qPrintable(countEntry));
        }
    }

    // While the error log is stopped at the floor, the lines that say another log stopped or
    // resumed (raised on that log's own thread) are still written to it, one each, and are not
    // counted as entries left out; no other entry is written.
    void otherLogsStopLinesReachAStoppedErrorLog_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("what");
        QTest::newRow("message log") << int(LogDiskGuard::Log::Message) << "Message log";
        QTest::newRow("radio frame logs") << int(LogDiskGuard::Log::Radio) << "Radio frame logs";
    }
    void otherLogsStopLinesReachAStoppedErrorLog()
    {
        QFETCH(int, kind);
        QFETCH(QString, what);
        QTemporaryDir dir;
        const QString path = dir.filePath("error.txt");
        QVERIFY(ServerMessageHandler::openErrorLog(path, "start\n"));
        const qint64 MiB = qint64(1) << 20;
        std::atomic<qint64> errorsFree{46 * MiB}, othersFree{46 * MiB};
        ServerMessageHandler::setDiskGuard(diskWithFree(errorsFree, 96 * MiB)); // the floor 4.8 MiB
        LogDiskGuard other("logs", diskWithFree(othersFree, 96 * MiB), LogDiskGuard::Log(kind));
        errorsFree = 4 * MiB;
        qCritical("entry 1");
        othersFree = 4 * MiB;
        lookFromWriterThread(other);
        qWarning("entry 2");
        othersFree = 11 * MiB;
        lookFromWriterThread(other);
        errorsFree = 11 * MiB;
        qCritical("entry 3");
        ServerMessageHandler::closeErrorLog();
        const QByteArray file = readAll(path);
        const int stoppedAt = file.indexOf(": Error log stopped: ");
        const int otherStopped = file.indexOf((": " + what + " stopped: 4 MiB free").toUtf8());
        const int otherResumed = file.indexOf((": " + what + " resumed: 0 ").toUtf8());
        const int resumedAt =
            file.indexOf(": Error log resumed: 4 entries were not written while the disk was nearly full");
        QVERIFY2(stoppedAt > 0 && otherStopped > stoppedAt, file.constData());
        QVERIFY2(otherResumed > otherStopped && resumedAt > otherResumed, file.constData());
        QCOMPARE(file.count(" stopped: "), 2);
        QCOMPARE(file.count(" resumed: "), 2);
        for (const char *entry : {"entry 1", "entry 2", "writer entry"})
            QVERIFY2(!file.contains(entry), file.constData());
        QVERIFY2(file.indexOf(": entry 3") > resumedAt, file.constData());
    }

    // Logs still stopped at the floor when the gateway ends say how many they left out: the message
    // log as it closes, the error log as its own last entry, after it.
    void stoppedLogsSayTheirCountLastAtTheEnd()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("error.txt");
        QVERIFY(ServerMessageHandler::openErrorLog(path, "start\n"));
        const qint64 MiB = qint64(1) << 20;
        std::atomic<qint64> available{46 * MiB};
        LogDiskGuard::Settings settings;
        settings.query = [&](const QString &) {
            return std::optional<LogDiskGuard::Space>({available.load(), 96 * MiB}); // the floor 4.8 MiB
        };
        settings.checkIntervalMs = 0; // a look per entry, per batch
        ServerMessageHandler::setDiskGuard(settings);
        TelbusLog log(dir.path(), true, 0);
        log.setDiskGuard(settings);
        quint64 stamp = 0;
        for (int i = 0; i < 2; ++i)
            log.slotAppendTelbusToLog(telbusMessage(0x10, 1, 5, "abc"), ++stamp, true, 1, std::nullopt);
        log.close();
        available = 4 * MiB;
        qCritical("entry 1");
        for (int i = 0; i < 3; ++i)
            log.slotAppendTelbusToLog(telbusMessage(0x10, 1, 5, "abc"), ++stamp, true, 1, std::nullopt);
        log.end();
        ServerMessageHandler::closeErrorLog();
        QList<QByteArray> entries;
        for (const QByteArray &line : readAll(path).split('\n'))
            if (line.contains(": "))
                entries << line;
        QVERIFY2(entries.size() >= 3, readAll(path).constData());
        QVERIFY2(entries.at(entries.size() - 3).contains(": Message log stopped: 4 MiB free"),
                 readAll(path).constData());
        QVERIFY2(entries.at(entries.size() - 2)
                     .endsWith(": Message log still stopped at the end: 3 lines were not written while the "
                               "disk was nearly full"),
                 readAll(path).constData());
        QVERIFY2(entries.last().endsWith(": Error log still stopped at the end: 1 entries were not written "
                                         "while the disk was nearly full"),
                 readAll(path).constData());
    }

    // The message log and the error log on one file system share its accounting: a flood into
    // both, in turn, never takes the free space below the floor of 4.8 MiB (on this 96 MiB file
    // system with 50 MiB taken, looked at per step of 1 MiB), as the file system tells it from the
    // logs' own files, but for the stop lines. Each log counting only its own bytes, or the space
    // told only at each look, would go a step or two below it.
    void logsOfOneFileSystemKeepOneFloor()
    {
        QTemporaryDir dir;
        const QString folder = dir.path();
        QVERIFY(ServerMessageHandler::openErrorLog(dir.filePath("error.txt"), "start\n"));
        const qint64 MiB = qint64(1) << 20;
        const qint64 floor = 96 * MiB * 5 / 100;
        std::atomic<qint64> lowest{46 * MiB};
        LogDiskGuard::Settings settings;
        settings.query = [&](const QString &) {
            const qint64 free = 46 * MiB - folderBytes(folder);
            for (qint64 low = lowest; free < low && !lowest.compare_exchange_weak(low, free);) {
            }
            return std::optional<LogDiskGuard::Space>({free, 96 * MiB});
        };
        settings.shared = std::make_shared<DiskSpaceWatch>(folder, settings);
        ServerMessageHandler::setDiskGuard(settings);
        TelbusLog log(folder, true, 0);
        log.setDiskGuard(settings);
        const QByteArray data(120, 'x');                // message lines of about 290 bytes
        const QByteArray entry = QByteArray(2000, 'e'); // error entries of about 2 KB
        for (int round = 0; round < 100; ++round) {     // about 140 MiB in all
            for (int i = 0; i < 2500; ++i)              // about 0.7 MiB
                log.slotAppendTelbusToLog(telbusMessage(0x10, 1, 5, data), quint64(i), true, 1, std::nullopt);
            log.close();
            for (int i = 0; i < 350; ++i) // about 0.7 MiB
                qCritical("%s", entry.constData());
        }
        ServerMessageHandler::closeErrorLog();
        const qint64 after = 46 * MiB - folderBytes(folder);
        // Below the floor only by the logs' stop lines, written whatever the disk.
        QVERIFY2(qMin(after, lowest.load()) >= floor - 1024,
                 qPrintable(QStringLiteral("%1 bytes free at the lowest, %2 at the end, the floor %3")
                                .arg(lowest.load())
                                .arg(after)
                                .arg(floor)));
    }

    // The message log and the error log share the watch of their file system, and look at it by
    // one clock: after a look by the message log's writer, the error log's own look still comes
    // due a second later and finds the disk low, without a byte written.
    void logsOfOneWatchShareOneClock()
    {
        QTemporaryDir dir;
        QVERIFY(ServerMessageHandler::openErrorLog(dir.filePath("error.txt"), "start\n"));
        const qint64 MiB = qint64(1) << 20;
        std::atomic<qint64> available{50 * MiB};
        std::atomic<int> looks{0};
        LogDiskGuard::Settings settings;
        settings.query = [&](const QString &) {
            ++looks;
            return std::optional<LogDiskGuard::Space>({available.load(), 100 * MiB});
        };
        settings.shared = std::make_shared<DiskSpaceWatch>(dir.path(), settings);
        ServerMessageHandler::setDiskGuard(settings);
        TelbusServerWidget window;
        ServerMessageHandler::attachWindow(&window);
        {
            TelbusLog log(dir.path(), true, 0);
            log.setDiskGuard(settings);
            log.slotAppendTelbusToLog(telbusMessage(0x10, 1, 5, "abc"), 1, true, 1, std::nullopt);
            log.on_flush_timer();
            QTRY_COMPARE_WITH_TIMEOUT(looks.load(), 1, 5000);
        } // its writer ends: no more looks from it
        available = MiB;
        QTRY_VERIFY_WITH_TIMEOUT(
            (qInfo("entry"), window.getTextEdit()->toPlainText().contains("Error log stopped:")), 5000);
    }
};

QTEST_MAIN(TstServerErrorLogDisk)
#include "tst_server_error_log_disk.moc"
