// The guard of a log's disk and the watch it looks through: the floor of free space and of free
// files, when the disk is looked at, and the watch shared by the logs of one file system.

#include "telbus_log.h"
#include "telbus_log_fixture.h"

#include <QtTest>

#include <cerrno>

#include <sys/stat.h>

using namespace zgw;

class TstTelbusLogDiskGuard : public QObject
{
    Q_OBJECT

private slots:
    void init() { folder.init(); }
    void cleanup() { folder.cleanup(); }

    // Below the floor (1 GiB, or 5 % of a smaller file system) the log stops, says so once with the
    // free space left and the free space at which it writes again (rounded up to the MiB), and
    // counts what it does not write; it resumes only above the floor plus the margin (256 MiB, or
    // the floor when that is smaller, so a small file system resumes too), with that count.
    void diskFloorStopsAndResumes_data()
    {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("floor");
        QTest::addColumn<qint64>("resumeAt");
        QTest::addColumn<QString>("floorMiB");
        QTest::addColumn<QString>("resumeMiB");
        const qint64 MiB = qint64(1) << 20;
        QTest::newRow("large file system") << (qint64(100) << 30) << (qint64(1) << 30) << 1280 * MiB << "1024"
                                           << "1280";
        QTest::newRow("5 % of a small one") << (qint64(10) << 30) << 512 * MiB << 768 * MiB << "512"
                                            << "768";
        QTest::newRow("5 GiB: margin 256 MiB") << (qint64(5) << 30) << 256 * MiB << 512 * MiB << "256"
                                               << "512";
        QTest::newRow("200 MiB: margin the floor") << 200 * MiB << 10 * MiB << 20 * MiB << "10"
                                                   << "20";
        // 4.8 MiB: the figures are rounded up.
        QTest::newRow("96 MiB") << 96 * MiB << qint64(5033164) << qint64(10066328) << "5"
                                << "10";
    }
    void diskFloorStopsAndResumes()
    {
        QFETCH(qint64, total);
        QFETCH(qint64, floor);
        QFETCH(qint64, resumeAt);
        QFETCH(QString, floorMiB);
        QFETCH(QString, resumeMiB);
        qint64 available = floor;
        int looks = 0;
        LogDiskGuard::Settings settings;
        settings.query = [&](const QString &folder) {
            ++looks;
            return folder == "logs" ? std::optional<LogDiskGuard::Space>({available, total}) : std::nullopt;
        };
        LogDiskGuard guard("logs", settings);
        QCOMPARE(guard.floorFor(total), floor);
        qint64 now = 0;
        const auto step = [&](qint64 free) {
            available = free;
            now += LogDiskGuard::CheckIntervalMs;
            return guard.writable(now);
        };
        QVERIFY(step(floor)); // at the floor is not below it
        QVERIFY(g_messages.isEmpty());
        QVERIFY(!step(floor - 1));
        QCOMPARE(g_messages.size(), 1);
        QCOMPARE(g_messages.at(0),
                 QStringLiteral("Message log stopped: %1 MiB free on the file system of \"logs\", "
                                "under the floor of %2 MiB; lines are counted, not written, until "
                                "%3 MiB are free")
                     .arg((floor - 1) >> 20)
                     .arg(floorMiB, resumeMiB));
        for (int i = 0; i < 3; ++i)
            guard.lineLost();
        QVERIFY(!step(floor / 2));
        QVERIFY(!step(resumeAt)); // the margin is not passed yet
        guard.lineLost();
        guard.lineLost();
        QCOMPARE(g_messages.size(), 1);
        QVERIFY(step(resumeAt + 1));
        QCOMPARE(g_messages.size(), 2);
        QCOMPARE(g_messages.at(1),
                 QString("Message log resumed: 5 lines were not written while the disk was nearly full"));
        // Stopped again later: a new count.
        QVERIFY(!step(0));
        guard.lineLost();
        QVERIFY(step(total));
        QCOMPARE(g_messages.last(),
                 QString("Message log resumed: 1 lines were not written while the disk was nearly full"));
        QCOMPARE(looks, 7);
    }

    // A look at the disk that cannot be made stops the log as below the floor, with a line that
    // says why; it writes again once a look can be made and shows room.
    void failedLookStopsTheLog()
    {
        bool fails = true;
        LogDiskGuard::Settings settings;
        settings.fileQuery = [&](const QString &, int) {
            errno = EIO;
            return fails ? std::nullopt
                         : std::optional<LogDiskGuard::Space>({qint64(50) << 30, qint64(100) << 30});
        };
        LogDiskGuard guard("logs", settings);
        QVERIFY(!guard.writable(0));
        QCOMPARE(
            g_messages,
            QStringList{"Message log stopped: the free space on the file system of \"logs\" cannot be told "
                        "(Input/output error); lines are counted, not written, until it can"});
        guard.lineLost();
        QVERIFY(!guard.writable(LogDiskGuard::CheckIntervalMs));
        fails = false;
        QVERIFY(guard.writable(2 * LogDiskGuard::CheckIntervalMs));
        QCOMPARE(g_messages.mid(1),
                 QStringList{"Message log resumed: 1 lines were not written while the disk was nearly full"});
    }

    // Without a file open, a log looks at its folder; a folder not there (yet, or any more) is
    // where the file system of the nearest folder above it counts, since that is where it is made.
    void missingFolderIsLookedAtAbove()
    {
        const std::optional<DiskSpaceWatch::Space> here = DiskSpaceWatch::spaceOf(".", -1);
        QVERIFY(here);
        const std::optional<DiskSpaceWatch::Space> missing = DiskSpaceWatch::spaceOf("no/such/folder", -1);
        QVERIFY(missing);
        QCOMPARE(missing->total, here->total);
        QFile f("file");
        QVERIFY(f.open(QIODevice::WriteOnly));
        const std::optional<DiskSpaceWatch::Space> open =
            DiskSpaceWatch::spaceOf("no/such/folder", f.handle());
        QVERIFY(open);
        QCOMPARE(open->total, here->total);
    }

    // Guards made for two folders of one file system (as the gateway makes them, the message log's
    // and the error log's) share one watch: after one has looked, bytes written by the other
    // lower its room before the next look.
    void guardsOfOneFileSystemShareAWatch()
    {
        QVERIFY(QDir().mkpath("messages"));
        QVERIFY(QDir().mkpath("errors"));
        LogDiskGuard messages("messages");
        LogDiskGuard errors("errors", LogDiskGuard::Log::Error);
        messages.writable(DiskSpaceWatch::monotonicMs()); // the real disk, whatever it says
        const qint64 room = messages.room();
        errors.wrote(4096);
        QCOMPARE(messages.room(), room - 4096);
        messages.wrote(1000);
        QCOMPARE(errors.room(), room - 5096);
    }

    // A log's file on another file system than its folder had at start (the folder replaced by a
    // link into a small file system): the figures are those of the open file's file system, and a
    // guard made through the folder counts its bytes there, with the logs of that file system, no
    // longer with those of its folder's.
    void guardFollowsItsFileToAnotherFileSystem()
    {
        QTemporaryDir shm("/dev/shm/tst_telbus_log_disk-XXXXXX");
        if (!shm.isValid())
            QSKIP("no /dev/shm to write in");
        QVERIFY(QDir().mkpath("logs"));
        struct stat here, there;
        QVERIFY(::stat("logs", &here) == 0 && ::stat(QFile::encodeName(shm.path()).constData(), &there) == 0);
        if (here.st_dev == there.st_dev)
            QSKIP("the test's temporary folder and /dev/shm are one file system");
        QFile file(shm.filePath("moved.csv"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        const std::optional<DiskSpaceWatch::Space> onFile = DiskSpaceWatch::spaceOf("logs", file.handle());
        const std::optional<DiskSpaceWatch::Space> ofShm = DiskSpaceWatch::fileSystemSpace(shm.path());
        const std::optional<DiskSpaceWatch::Space> ofFolder = DiskSpaceWatch::fileSystemSpace("logs");
        QVERIFY(onFile && ofShm && ofFolder);
        if (ofShm->total == ofFolder->total)
            QSKIP("the two file systems have one size: the figures do not tell them apart");
        QCOMPARE(onFile->total, ofShm->total);

        LogDiskGuard moving("logs");
        LogDiskGuard staying("logs", LogDiskGuard::Log::Error);
        LogDiskGuard onShm(shm.path());
        const qint64 now = DiskSpaceWatch::monotonicMs();
        for (LogDiskGuard *guard : {&moving, &staying, &onShm})
            guard->writable(now); // whatever the real disks say
        moving.wrote(4096);
        QCOMPARE(staying.room(), moving.room());
        const qint64 roomHere = staying.room();
        const qint64 roomThere = onShm.room();
        moving.writable(now + LogDiskGuard::CheckIntervalMs, 0, file.handle());
        moving.wrote(1000);
        QCOMPARE(staying.room(), roomHere);
        QCOMPARE(onShm.room(), roomThere - 1000);
        QCOMPARE(moving.room(), onShm.room());
    }

    // The free space is looked at when a second has passed or a step of bytes was written: a tenth
    // of the floor, within 1 MiB and 32 MiB, so that a small file system is not overshot by a
    // step larger than its floor. Never per line.
    void diskLookedAtWhenDue_data()
    {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("step");
        const qint64 MiB = qint64(1) << 20;
        QTest::newRow("200 GiB: 32 MiB") << (qint64(200) << 30) << 32 * MiB;
        QTest::newRow("4 GiB: a tenth of 204.8 MiB") << (qint64(4) << 30) << qint64(21474836);
        QTest::newRow("200 MiB: 1 MiB") << 200 * MiB << MiB;
        QTest::newRow("96 MiB: 1 MiB") << 96 * MiB << MiB;
    }
    void diskLookedAtWhenDue()
    {
        QFETCH(qint64, total);
        QFETCH(qint64, step);
        int looks = 0;
        LogDiskGuard::Settings settings;
        settings.query = [&](const QString &) {
            ++looks;
            return std::optional<LogDiskGuard::Space>({total / 2, total});
        };
        LogDiskGuard guard("logs", settings);
        QVERIFY(guard.writable(0));
        QCOMPARE(guard.room(), step);
        for (int i = 0; i < 1000; ++i) {
            guard.wrote(step / 1000 - 1);
            QVERIFY(!guard.lookDue(LogDiskGuard::CheckIntervalMs - 1));
            QVERIFY(guard.writable(LogDiskGuard::CheckIntervalMs - 1));
        }
        QCOMPARE(looks, 1);
        guard.wrote(step - 1000 * (step / 1000 - 1) - 1);
        QVERIFY(guard.writable(LogDiskGuard::CheckIntervalMs - 1));
        QCOMPARE(looks, 1); // one byte short of the step
        guard.wrote(1);
        QVERIFY(guard.lookDue(LogDiskGuard::CheckIntervalMs - 1));
        QVERIFY(guard.writable(LogDiskGuard::CheckIntervalMs - 1));
        QCOMPARE(looks, 2);
        QVERIFY(guard.writable(2 * LogDiskGuard::CheckIntervalMs));
        QCOMPARE(looks, 3);
    }

    // The logs on one file system share its accounting: the bytes of the error log count towards
    // the next look for the message log and the other way round, and one look stops both, each
    // with its own line.
    void logsOfOneFileSystemShareTheAccounting()
    {
        const qint64 MiB = qint64(1) << 20;
        qint64 available = 40 * MiB;
        int looks = 0;
        LogDiskGuard::Settings settings;
        settings.query = [&](const QString &) {
            ++looks;
            return std::optional<LogDiskGuard::Space>({available, 100 * MiB}); // floor 5 MiB, step 1 MiB
        };
        settings.shared = std::make_shared<DiskSpaceWatch>("logs", settings);
        LogDiskGuard messages("logs/telbus", settings);
        LogDiskGuard errors("logs", settings, LogDiskGuard::Log::Error);
        QVERIFY(messages.writable(0));
        QVERIFY(errors.writable(0));
        QCOMPARE(looks, 1);
        messages.wrote(MiB / 2);
        QVERIFY(!errors.lookDue(1));
        QCOMPARE(errors.room(), MiB / 2);
        errors.wrote(MiB / 2);
        available = 4 * MiB;
        QVERIFY(messages.lookDue(1));
        QVERIFY(!errors.writable(1));
        QCOMPARE(looks, 2);
        QVERIFY(!messages.writable(1));
        QCOMPARE(looks, 2);
        QCOMPARE(
            g_messages,
            QStringList({"Error log stopped: 4 MiB free on the file system of \"logs\", under the floor of "
                         "5 MiB; entries are counted, not written, until 10 MiB are free",
                         "Message log stopped: 4 MiB free on the file system of \"logs/telbus\", under the "
                         "floor of 5 MiB; lines are counted, not written, until 10 MiB are free"}));
        errors.lineLost();
        available = 11 * MiB;
        QVERIFY(errors.writable(2000));
        QVERIFY(messages.writable(2000));
        QCOMPARE(
            g_messages.mid(2),
            QStringList({"Error log resumed: 1 entries were not written while the disk was nearly full",
                         "Message log resumed: 0 lines were not written while the disk was nearly full"}));
    }

    // Between two looks the log stops as soon as the last look's free space (or free files), less
    // what was written (or made) since and what comes now, would go below the floor: the floor is
    // held, not undercut by a step. Resuming still waits for a look above the floor and its margin.
    // A file system that reports no file count has no limit of files.
    void floorHeldBetweenLooks_data()
    {
        QTest::addColumn<qint64>("filesFree");
        QTest::addColumn<qint64>("files");
        QTest::addColumn<qint64>("wroteBytes");
        QTest::addColumn<qint64>("madeFiles");
        QTest::addColumn<qint64>("comingBytes");
        QTest::addColumn<qint64>("comingFiles");
        QTest::addColumn<QString>("stopLine"); // empty: not stopped
        const qint64 KiB = 1024;
        QTest::newRow("bytes") << qint64(0) << qint64(0) << 60 * KiB << qint64(0) << 50 * KiB << qint64(0)
                               << "Message log stopped: 5 MiB free on the file system of \"logs\", under the "
                                  "floor of 5 MiB; lines are counted, not written, until 10 MiB are free";
        QTest::newRow("files")
            << qint64(5010) << qint64(100000) << qint64(0) << qint64(8) << qint64(0) << qint64(3)
            << "Message log stopped: 5002 files free on the file system of \"logs\", under "
               "the floor of 5000 files; lines are counted, not written, until 10000 files "
               "are free";
        QTest::newRow("no file count")
            << qint64(0) << qint64(0) << qint64(0) << qint64(1000) << qint64(0) << qint64(1000) << QString();
    }
    void floorHeldBetweenLooks()
    {
        QFETCH(qint64, filesFree);
        QFETCH(qint64, files);
        QFETCH(qint64, wroteBytes);
        QFETCH(qint64, madeFiles);
        QFETCH(qint64, comingBytes);
        QFETCH(qint64, comingFiles);
        QFETCH(QString, stopLine);
        const qint64 KiB = 1024, MiB = KiB * KiB;
        const qint64 total = 100 * MiB, floor = 5 * MiB; // step 1 MiB
        qint64 available = floor + 100 * KiB;
        qint64 filesAvailable = filesFree;
        int looks = 0;
        LogDiskGuard::Settings settings;
        settings.query = [&](const QString &) {
            ++looks;
            LogDiskGuard::Space space{available, total};
            space.filesAvailable = filesAvailable;
            space.files = files;
            return std::optional<LogDiskGuard::Space>(space);
        };
        LogDiskGuard guard("logs", settings);
        QVERIFY(guard.writable(0));
        guard.wrote(wroteBytes, madeFiles);
        const bool writable = guard.writable(1, comingBytes, -1, comingFiles);
        QCOMPARE(looks, 1);
        if (stopLine.isEmpty()) {
            QVERIFY(writable);
            QVERIFY(g_messages.isEmpty());
            return;
        }
        QVERIFY(!writable);
        QCOMPARE(g_messages, QStringList{stopLine});
        guard.lineLost();
        // Nothing written since: the look shows room above the floor, but not above its margin.
        QVERIFY(!guard.writable(2));
        QVERIFY(!guard.writable(LogDiskGuard::CheckIntervalMs + 1));
        QCOMPARE(looks, 2);
        available = 2 * floor + 1;
        filesAvailable = files ? files / 10 + 1 : 0;
        QVERIFY(guard.writable(2 * LogDiskGuard::CheckIntervalMs + 1));
        QCOMPARE(g_messages.mid(1),
                 QStringList{"Message log resumed: 1 lines were not written while the disk was nearly full"});
    }

    // A full disk: the error log's look finds almost nothing free and it stops, its stop line
    // written whatever the disk; another log of that file system, asking before the next look,
    // counts that line against the look. Its stop line tells no less than nothing free.
    void freeSpaceToldNeverBelowNothing_data()
    {
        QTest::addColumn<qint64>("available");
        QTest::addColumn<qint64>("filesAvailable");
        QTest::addColumn<QString>("stopLine");
        QTest::newRow("bytes")
            << qint64(100) << qint64(50000)
            << "Structured logs stopped: 0 MiB free on the file system of \"logs/history\", "
               "under the floor of 5 MiB; lines are counted, not written, until 10 MiB are free";
        QTest::newRow("files")
            << qint64(50) * 1024 * 1024 << qint64(1)
            << "Structured logs stopped: 0 files free on the file system of \"logs/history\", "
               "under the floor of 5000 files; lines are counted, not written, until 10000 files "
               "are free";
    }
    void freeSpaceToldNeverBelowNothing()
    {
        QFETCH(qint64, available);
        QFETCH(qint64, filesAvailable);
        QFETCH(QString, stopLine);
        LogDiskGuard::Settings settings;
        settings.query = [&](const QString &) {
            LogDiskGuard::Space space{available, qint64(100) << 20}; // floor 5 MiB
            space.filesAvailable = filesAvailable;
            space.files = 100000;
            return std::optional<LogDiskGuard::Space>(space);
        };
        settings.shared = std::make_shared<DiskSpaceWatch>("logs", settings);
        LogDiskGuard errors("logs", settings, LogDiskGuard::Log::Error);
        LogDiskGuard structured("logs/history", settings, LogDiskGuard::Log::Structured);
        QVERIFY(!errors.writable(0));
        errors.wrote(200, 2); // its stop line, and a file made again
        g_messages.clear();
        QVERIFY(!structured.writable(1));
        QCOMPARE(g_messages, QStringList{stopLine});
    }

private:
    LogTestFolder folder;
};

QTEST_GUILESS_MAIN(TstTelbusLogDiskGuard)
#include "tst_telbus_log_disk_guard.moc"
