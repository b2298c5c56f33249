// The message log on a disk that fills: its writer stops at the floor of free space (or of free
// files), counts the lines it leaves out and writes again once there is room.

#include "telbus_log.h"
#include "telbus_log_fixture.h"
#include "telbus_test_message.h"

#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>

using namespace zgw;

class TstTelbusLogDisk : public QObject
{
    Q_OBJECT

private slots:
    void init() { folder.init(); }
    void cleanup() { folder.cleanup(); }

    // A flood of messages on a small file system (96 MiB, 50 MiB taken: 46 MiB free, the floor
    // 4.8 MiB) never takes the free space below the floor, as the file system tells it from the
    // log's own files (looked at per step of 1 MiB at most); once space is freed the log resumes with the
    // count of the lines it left out, and every line is either written or counted.
    void floodKeepsTheFloorOfASmallFileSystem()
    {
        const qint64 MiB = qint64(1) << 20;
        const qint64 total = 96 * MiB;
        const qint64 floor = total * 5 / 100;
        QDir().mkpath("small");
        std::atomic<qint64> freeBesideLogs{46 * MiB};
        std::atomic<qint64> lowest{freeBesideLogs.load()};
        // The most the log's files grew between two looks at the disk.
        qint64 usedAtLastLook = 0;
        qint64 mostBetweenLooks = 0;
        const auto used = [] {
            qint64 bytes = 0;
            for (const QFileInfo &f : QDir("small").entryInfoList(QDir::Files))
                bytes += f.size();
            return bytes;
        };
        const auto available = [&] { return freeBesideLogs - used(); };
        TelbusLog log("small", true, 0);
        LogDiskGuard::Settings settings;
        settings.query = [&](const QString &) { // on the writer thread
            const qint64 usedNow = used();
            mostBetweenLooks = qMax(mostBetweenLooks, usedNow - usedAtLastLook);
            usedAtLastLook = usedNow;
            const qint64 free = freeBesideLogs - usedNow;
            for (qint64 low = lowest; free < low && !lowest.compare_exchange_weak(low, free);) {
            }
            return std::optional<LogDiskGuard::Space>({free, total});
        };
        log.setDiskGuard(settings);
        const QByteArray data(120, 'x'); // lines of about 290 bytes
        int sent = 0;
        const auto flood = [&](int n) {
            for (int i = 0; i < n; ++i)
                log.slotAppendTelbusToLog(telbusMessage(0x10, 1, 5, data), quint64(++sent), true, 1,
                                          std::nullopt);
            log.close();
        };
        flood(250000); // about 70 MiB
        const qint64 afterFlood = available();
        QVERIFY2(qMin(afterFlood, lowest.load()) >= floor,
                 qPrintable(QStringLiteral("%1 bytes free at the lowest, %2 after the flood")
                                .arg(lowest.load())
                                .arg(afterFlood)));
        // A step of 1 MiB at most between two looks (besides the new file's header).
        QVERIFY2(mostBetweenLooks <= MiB + TelbusLog::writeHeader().size(),
                 qPrintable(QString::number(mostBetweenLooks)));
        QCOMPARE(g_messages.filter("Message log stopped:").size(), 1);
        // 30 MiB freed elsewhere on the file system: the writer looks again within a second, lines
        // or not (woken by the flush each second; close() above stopped the timer).
        freeBesideLogs += 30 * MiB;
        QTRY_COMPARE_WITH_TIMEOUT((log.on_flush_timer(), messagesNow().filter("Message log resumed:").size()),
                                  1, 5000);
        flood(10);
        const QStringList resumed = g_messages.filter("Message log resumed:");
        QCOMPARE(resumed.size(), 1);
        const QList<QByteArray> lines = readLines(log.mainFilePath());
        const int notWritten =
            QRegularExpression("resumed: (\\d+) lines").match(resumed.at(0)).captured(1).toInt();
        QVERIFY(notWritten > 0);
        QVERIFY2(g_messages.filter("Message log stopped:").at(0).endsWith("until 10 MiB are free"),
                 qPrintable(g_messages.join('\n')));
        QCOMPARE(lines.size() - 1 + notWritten, sent);
        // The last lines are written, in order.
        QCOMPARE(lines.last().split(';').value(1).toInt(), sent);
        QCOMPARE(lines.at(lines.size() - 10).split(';').value(1).toInt(), sent - 9);
    }

    // Radio callsigns cycling, a new one per frame (100 of them, more than the log keeps open): each
    // frame makes a file. On a small file system the free space (what the files take, a block at
    // least each) and the free files never go below their floors; once stopped, no file is made;
    // when room comes back the lines left out are counted, and files are made again.
    void callsignsCyclingKeepTheFloor_data()
    {
        QTest::addColumn<qint64>("freeBeside"); // bytes free besides the log's files
        QTest::addColumn<qint64>("filesBeside");
        QTest::addColumn<QString>("stopped");
        QTest::addColumn<bool>("othersLook"); // another log of the file system looks meanwhile
        const qint64 MiB = qint64(1) << 20;
        QTest::newRow("bytes") << 12 * MiB << qint64(50000) << "MiB free" << false;
        QTest::newRow("files") << 46 * MiB << qint64(1000) << "files free" << false;
        QTest::newRow("bytes, another log looking") << 12 * MiB << qint64(50000) << "MiB free" << true;
    }
    void callsignsCyclingKeepTheFloor()
    {
        QFETCH(qint64, freeBeside);
        QFETCH(qint64, filesBeside);
        QFETCH(QString, stopped);
        QFETCH(bool, othersLook);
        const qint64 MiB = qint64(1) << 20, block = 4096;
        const qint64 total = 96 * MiB, files = 4000;
        const qint64 floor = total * 5 / 100, filesFloor = files * 5 / 100;
        QVERIFY(QDir().mkpath("small"));
        std::atomic<qint64> extraBytes{0}, extraFiles{0};
        struct Used
        {
            qint64 bytes = 0, files = 0;
        };
        // As a file system tells it: what is still in a writer's buffers takes nothing yet.
        const auto used = [block] {
            Used u;
            for (const QFileInfo &f : QDir("small").entryInfoList(QDir::Files)) {
                u.bytes += (f.size() + block - 1) / block * block;
                ++u.files;
            }
            return u;
        };
        LogDiskGuard::Settings settings;
        settings.fileQuery = [&](const QString &, int) { // on the writer thread (and the other log's)
            const Used u = used();
            LogDiskGuard::Space space{freeBeside + extraBytes - u.bytes, total};
            space.filesAvailable = filesBeside + extraFiles - u.files;
            space.files = files;
            space.blockSize = block;
            return std::optional<LogDiskGuard::Space>(space);
        };
        settings.shared = std::make_shared<DiskSpaceWatch>("small", settings);
        TelbusLog log("small", true, 0);
        log.setDiskGuard(settings);
        // Another log of the file system (the radio frame logs) looks again and again, on a thread
        // of its own (its clock a second ahead each time), while the message log's writer writes.
        std::atomic<bool> looking{othersLook};
        LogDiskGuard otherGuard("small", settings, LogDiskGuard::Log::Radio);
        qint64 otherNow = 0; // its clock, the shared watch's last look
        std::thread other([&] {
            for (qint64 ahead = 0; looking;) {
                otherNow = DiskSpaceWatch::monotonicMs() + (ahead += LogDiskGuard::CheckIntervalMs);
                otherGuard.writable(otherNow);
                // The watch's lock is not fair: a thread that takes it again at once can starve the
                // writer for minutes, which no log of the gateway does (it looks at most once a second).
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        const auto stopLooking = [&] {
            looking = false;
            if (other.joinable())
                other.join();
        };
        auto joinAtEnd = qScopeGuard(stopLooking);
        quint64 sent = 0;
        const auto frames = [&](int n) {
            for (int i = 0; i < n; ++i, ++sent)
                log.slotAppendTelbusToLog(telbusMessage(0x11, 5, 1, "telemetry"), sent + 1, false, 1,
                                          radioHeader("C" + QByteArray::number(10000 + sent % 100)));
            log.close(); // written (or not) before it returns
        };
        const auto stops = [] { return messagesNow().filter("Message log stopped:"); };
        for (int round = 0; round < 20 && stops().isEmpty(); ++round)
            frames(1000);
        QCOMPARE(stops().size(), 1);
        QVERIFY2(stops().at(0).contains(stopped), qPrintable(stops().at(0)));
        const int filesAtStop = csvFiles("small").size();
        QVERIFY(filesAtStop > 100);
        frames(2000);
        stopLooking();
        QCOMPARE(csvFiles("small").size(), filesAtStop); // none made while stopped
        const Used atFloor = used();
        QVERIFY2(
            freeBeside - atFloor.bytes >= floor,
            qPrintable(
                QStringLiteral("%1 bytes free, the floor %2").arg(freeBeside - atFloor.bytes).arg(floor)));
        QVERIFY2(filesBeside - atFloor.files >= filesFloor,
                 qPrintable(QStringLiteral("%1 files free, the floor %2")
                                .arg(filesBeside - atFloor.files)
                                .arg(filesFloor)));
        QCOMPARE(stops().size(), 1);

        // Room again: resumed within a second or two, lines or not, and files are made again.
        extraBytes = 30 * MiB;
        extraFiles = 2000;
        // The other log's clock is ahead of the writer's: its look is the one that finds the room.
        if (othersLook)
            otherGuard.writable(otherNow + LogDiskGuard::CheckIntervalMs);
        QTRY_COMPARE_WITH_TIMEOUT((log.on_flush_timer(), messagesNow().filter("Message log resumed:").size()),
                                  1, 5000);
        frames(100);
        QVERIFY(csvFiles("small").size() > filesAtStop + 50);
        const QStringList resumed = messagesNow().filter("Message log resumed:");
        QCOMPARE(resumed.size(), 1);
        const int notWritten =
            QRegularExpression("resumed: (\\d+) lines").match(resumed.at(0)).captured(1).toInt();
        QVERIFY(notWritten >= 2000);
        qint64 lines = 0;
        for (const QString &f : csvFiles("small")) {
            const QList<QByteArray> written = readLines("small/" + f);
            QCOMPARE(written.value(0) + '\n', TelbusLog::writeHeader());
            lines += written.size() - 1;
        }
        QCOMPARE(quint64(lines + notWritten), sent);
    }

    // The log's writer follows the disk: lines while there is room, none (counted) below the floor,
    // and lines again above it with the margin; what was written stays in order.
    void logFollowsTheDisk()
    {
        QDir().mkpath("logs");
        std::atomic<qint64> available{qint64(10) << 30};
        TelbusLog log("logs", true, 0);
        LogDiskGuard::Settings settings;
        settings.query = [&available](const QString &) {
            return std::optional<LogDiskGuard::Space>({available.load(), qint64(100) << 30});
        };
        settings.checkIntervalMs = 0; // every batch
        log.setDiskGuard(settings);
        quint64 stamp = 0;
        const auto lines = [&](int n) {
            for (int i = 0; i < n; ++i)
                log.slotAppendTelbusToLog(telbusMessage(0x10, 1, 5, "abc"), ++stamp, true, 1, std::nullopt);
            log.close(); // written (or not) before it returns
        };
        lines(3);
        available = qint64(100) << 20;
        lines(4);
        available = qint64(2) << 30;
        lines(2);
        const QList<QByteArray> written = readLines(log.mainFilePath());
        QCOMPARE(written.size(), 1 + 3 + 2);
        QList<int> stamps;
        for (int i = 1; i < written.size(); ++i)
            stamps << written.at(i).split(';').value(1).toInt();
        QCOMPARE(stamps, QList<int>({1, 2, 3, 8, 9}));
        QCOMPARE(g_messages.filter("Message log stopped: 100 MiB free").size(), 1);
        QCOMPARE(g_messages.filter("Message log resumed: 4 lines were not written").size(), 1);
    }

private:
    LogTestFolder folder;
};

QTEST_GUILESS_MAIN(TstTelbusLogDisk)
#include "tst_telbus_log_disk.moc"
