// The message log and its disk: the floor of free space, its looks at the disk, and log files or
// folders deleted while the log writes.

#include "deleted_open_files.h"
#include "file_size_limited_child.h"
#include "telbus_log.h"
#include "telbus_log_fixture.h"
#include "telbus_test_message.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include <sys/stat.h>

using namespace zgw;

class TstTelbusLogDisk : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        g_messages.clear();
        g_previous = qInstallMessageHandler(capture);
        QVERIFY(tmp.isValid());
        QVERIFY(QDir::setCurrent(tmp.path()));
    }
    void cleanup()
    {
        qInstallMessageHandler(g_previous);
        QDir::setCurrent(QDir::tempPath());
        QDir(tmp.path()).removeRecursively();
        QDir().mkpath(tmp.path());
    }

    void poolModeRecreatesADeletedFile()
    {
        QDir().mkpath("logs");
        TelbusLog log("logs", true, 1);
        log.slotAppendTelbusToLog(telbusMessage(1, 2, 3, "a"), 1, false, 0, std::nullopt);
        log.on_flush_timer();
        QTRY_COMPARE_WITH_TIMEOUT(readLines(log.mainFilePath()).size(), 2, 5000);
        QVERIFY(QFile::remove(log.mainFilePath()));
        quint64 stamp = 1;
        QTRY_VERIFY_WITH_TIMEOUT(
            (log.slotAppendTelbusToLog(telbusMessage(1, 2, 3, "b"), ++stamp, false, 0, std::nullopt),
             log.on_flush_timer(), QFile::exists(log.mainFilePath())),
            5000);
        log.slotAppendTelbusToLog(telbusMessage(1, 2, 3, "c"), ++stamp, false, 0, std::nullopt);
        log.close();
        const QList<QByteArray> lines = readLines(log.mainFilePath());
        QVERIFY(lines.size() >= 2);
        QCOMPARE(lines.at(0) + '\n', TelbusLog::writeHeader());
        QCOMPARE(lines.last().split(';').at(1).toULongLong(), stamp);
        QVERIFY(lines.at(1).split(';').at(1).toULongLong() > 1);
        QVERIFY(g_messages.filter("creation failed").isEmpty());
    }

    // The log folder removed while lines flow, in both modes, while the log writes and while the
    // disk has stopped it: every file of the log is closed within a second or two (an idle
    // callsign file too), which gives its space back, the log goes on in a file made again at
    // the same path that begins with its header, and the floor still stops it there. The free
    // space is the file system's own look (on the log's open file) with figures for a small one:
    // 4 MiB for the log, less what its files take, deleted ones still held open among them.
    void removedFolderIsMadeAgain_data()
    {
        QTest::addColumn<quint32>("numLogThreads");
        QTest::addColumn<bool>("stoppedFirst");
        QTest::newRow("direct, writing") << 0u << false;
        QTest::newRow("direct, stopped") << 0u << true;
        QTest::newRow("pool, writing") << 1u << false;
        QTest::newRow("pool, stopped") << 1u << true;
    }
    void removedFolderIsMadeAgain()
    {
        QFETCH(quint32, numLogThreads);
        QFETCH(bool, stoppedFirst);
        const qint64 KiB = 1024, MiB = KiB * KiB;
        const qint64 total = 20 * MiB, floor = MiB, budget = 4 * MiB; // resumes above 2 MiB free
        QVERIFY(QDir().mkpath("logs"));
        const auto used = [] {
            qint64 bytes = DeletedOpenFiles::under("logs").bytes;
            for (const QFileInfo &f : QDir("logs").entryInfoList(QDir::Files))
                bytes += f.size();
            return bytes;
        };
        std::atomic<qint64> lowest{budget};
        std::atomic<int> openLooks{0};
        LogDiskGuard::Settings settings;
        settings.fileQuery = [&](const QString &folder, int fd) { // on the writer thread
            std::optional<LogDiskGuard::Space> space = DiskSpaceWatch::spaceOf(folder, fd);
            if (!space)
                return space;
            openLooks += fd >= 0;
            const qint64 free = budget - used();
            for (qint64 low = lowest; free < low && !lowest.compare_exchange_weak(low, free);) {
            }
            return std::optional<LogDiskGuard::Space>({free, total});
        };
        settings.checkBytes = 64 * KiB;
        TelbusLog log("logs", true, numLogThreads);
        log.setDiskGuard(settings);
        const QByteArray data(120, 'x'); // lines of about 290 bytes
        quint64 stamp = 0;
        const auto flow = [&](int n) {
            for (int i = 0; i < n; ++i)
                log.slotAppendTelbusToLog(telbusMessage(0x10, 1, 5, data), ++stamp, true, 1, std::nullopt);
            log.on_flush_timer();
            QCoreApplication::processEvents();
        };
        const auto stopsSince = [](int from) {
            return messagesNow().mid(from).filter("Message log stopped:").size();
        };
        // Stopped now: the last stop or resume line since `from` is a stop.
        const auto stoppedSince = [](int from) {
            const QStringList turns =
                messagesNow().mid(from).filter(QRegularExpression("^Message log (stopped|resumed):"));
            return !turns.isEmpty() && turns.last().startsWith("Message log stopped:");
        };
        // A callsign file (direct mode), idle from then on.
        log.slotAppendTelbusToLog(telbusMessage(0x10, 1, 5, "abc"), ++stamp, false, 0, radioHeader("ABC"));
        if (stoppedFirst)
            QTRY_VERIFY_WITH_TIMEOUT((flow(2000), stopsSince(0) == 1), 20000);
        else
            QTRY_VERIFY_WITH_TIMEOUT((flow(2000), used() > MiB), 20000);
        QCOMPARE(csvFiles("logs").size(), numLogThreads ? 1 : 2);
        QVERIFY(DeletedOpenFiles::under("logs").count == 0);

        const int removedAt = messagesNow().size();
        const quint64 lastBefore = stamp;
        QVERIFY(QDir("logs").removeRecursively());
        // The flood goes on until the log has stopped at the floor in the file made again, and
        // holds no deleted file.
        QTRY_VERIFY_WITH_TIMEOUT((flow(2000), stoppedSince(removedAt) && QFile::exists(log.mainFilePath()) &&
                                                  DeletedOpenFiles::under("logs").count == 0),
                                 20000);
        log.close();
        const QStringList messages = messagesNow();

        const QList<QByteArray> lines = readLines(log.mainFilePath());
        QVERIFY2(lines.size() > 1000, qPrintable(QString::number(lines.size())));
        QCOMPARE(lines.at(0) + '\n', TelbusLog::writeHeader());
        QVERIFY(lines.at(1).split(';').at(1).toULongLong() > lastBefore);
        QCOMPARE(csvFiles("logs"), QStringList{QFileInfo(log.mainFilePath()).fileName()});
        // Stopped in the new file within a step (and a line) of the floor.
        QVERIFY2(lowest >= floor - settings.checkBytes - TelbusLog::maxLineLength(data.size()),
                 qPrintable(QString::number(lowest.load())));
        QVERIFY2(budget - used() >= floor - settings.checkBytes - TelbusLog::maxLineLength(data.size()),
                 qPrintable(QString::number(budget - used())));
        QVERIFY(openLooks > 0);
        if (stoppedFirst)
            QCOMPARE(messages.filter("Message log resumed:").size(), 1);
        QVERIFY(messages.filter("Couldn't open log file").isEmpty());
        QVERIFY(messages.filter("creation failed").isEmpty());
    }

    // The log folder removed before any file of the log was open in it (a clean-up script while
    // the gateway is idle after start), or a plain file standing at its path for a while: the
    // failure is said once (none when the folder can be made at once), every line tries again,
    // and the lines go into a file that begins with its header as soon as the folder can be made.
    void folderMissingBeforeTheFirstLine_data()
    {
        QTest::addColumn<quint32>("numLogThreads");
        QTest::addColumn<bool>("plainFileFirst");
        QTest::newRow("direct, removed") << 0u << false;
        QTest::newRow("direct, a plain file there") << 0u << true;
        QTest::newRow("pool, removed") << 1u << false;
        QTest::newRow("pool, a plain file there") << 1u << true;
    }
    void folderMissingBeforeTheFirstLine()
    {
        QFETCH(quint32, numLogThreads);
        QFETCH(bool, plainFileFirst);
        QVERIFY(QDir().mkpath("logs"));
        TelbusLog log("logs", true, numLogThreads);
        QVERIFY(QDir("logs").removeRecursively());
        quint64 stamp = 0;
        const auto lines = [&](int n) {
            for (int i = 0; i < n; ++i)
                log.slotAppendTelbusToLog(telbusMessage(0x10, 1, 5, "abc"), ++stamp, true, 1, std::nullopt);
            log.close(); // written (or not) before it returns
        };
        quint64 lost = 0;
        if (plainFileFirst) {
            QFile blocker("logs");
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            blocker.close();
            lines(10);
            lost = stamp;
            QVERIFY(QFile::remove("logs"));
        }
        lines(10);
        const QList<QByteArray> written = readLines(log.mainFilePath());
        QCOMPARE(written.size(), 11);
        QCOMPARE(written.at(0) + '\n', TelbusLog::writeHeader());
        QCOMPARE(written.at(1).split(';').at(1).toULongLong(), lost + 1);
        QCOMPARE(written.at(10).split(';').at(1).toULongLong(), stamp);
        const QStringList messages = messagesNow();
        QCOMPARE(messages.filter("Couldn't open log file").size() + messages.filter("creation failed").size(),
                 plainFileFirst ? 1 : 0);
    }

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

    // A file-size limit (ulimit -f) on the gateway started as the programs start: not killed by
    // SIGXFSZ; the message log ends with a whole line and holds every line up to there; "Can't
    // write log file" is said once, with why, and at the log's end how many lines it did not take.
    void fileSizeLimitLeavesWholeLinesSaidOnce()
    {
        constexpr rlim_t Limit = 16 * 1024;
        constexpr quint64 Lines = 5000; // several batches of the writer
        QDir().mkpath("logs");
        // The limit holds in a child of its own (the log's writer thread is made there), which
        // gives back its file's path and what it said.
        const FileSizeLimitedChild child = FileSizeLimitedChild::run(Limit, [] {
            TelbusLog log("logs", true, 0);
            for (quint64 stamp = 1; stamp <= Lines; ++stamp)
                log.slotAppendTelbusToLog(telbusMessage(0x10, 1, 5, "abc"), stamp, true, 1, std::nullopt);
            log.end();
            return log.mainFilePath().toUtf8() + '\n' + messagesNow().join('\n').toUtf8();
        });
        QVERIFY2(child.ok(), qPrintable(child.failure()));

        const QStringList said = QString::fromUtf8(child.output).split('\n');
        const QString path = said.value(0);
        QFile f(path);
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(path));
        const QByteArray bytes = f.readAll();
        QVERIFY(bytes.size() <= qint64(Limit));
        QVERIFY(bytes.endsWith('\n'));
        const QList<QByteArray> written = readLines(path);
        QCOMPARE(written.value(0) + '\n', TelbusLog::writeHeader());
        QVERIFY(written.size() > 100);
        // Nothing but whole lines, in order, from the first on.
        for (int i = 1; i < written.size(); ++i) {
            QCOMPARE(written.at(i).count(';'), written.at(1).count(';'));
            QCOMPARE(written.at(i).split(';').value(1).toInt(), i);
        }
        const quint64 notWritten = Lines - quint64(written.size() - 1);
        QCOMPARE(
            said.mid(1).filter(path),
            QStringList({QStringLiteral("TelbusLog: Can't write log file: %1 (File too large); its lines "
                                        "are counted until a write succeeds")
                             .arg(path),
                         QStringLiteral("TelbusLog: Log file not written to the end: %1; %2 lines were not "
                                        "written")
                             .arg(path)
                             .arg(notWritten)}));
    }

private:
    QTemporaryDir tmp;
};

QTEST_GUILESS_MAIN(TstTelbusLogDisk)
#include "tst_telbus_log_disk.moc"
