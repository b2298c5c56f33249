// The message log's files: a file or folder deleted while the log writes, a folder missing before
// the first line, and a file-size limit.

#include "deleted_open_files.h"
#include "file_size_limited_child.h"
#include "telbus_log.h"
#include "telbus_log_fixture.h"
#include "telbus_test_message.h"

#include <QtTest>

#include <atomic>

using namespace zgw;

class TstTelbusLogFiles : public QObject
{
    Q_OBJECT

private slots:
    void init() { folder.init(); }
    void cleanup() { folder.cleanup(); }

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

    // The pool mode's file gets its header at start: under a file-size limit smaller than the
    // header it gets none of it, and says so with why; once the limit is lifted, its first line
    // comes with the whole header, not after a cut one.
    void poolModeHeaderWholeOrNotAtAll()
    {
        const rlim_t limit = rlim_t(TelbusLog::writeHeader().size() / 2);
        QDir().mkpath("logs");
        const FileSizeLimitedChild child = FileSizeLimitedChild::run(limit, [] {
            TelbusLog log("logs", true, 1);
            const QByteArray atStart = QFile(log.mainFilePath()).exists()
                                           ? QByteArray::number(QFileInfo(log.mainFilePath()).size())
                                           : QByteArray("none");
            FileSizeLimitedChild::liftFileSizeLimit();
            log.slotAppendTelbusToLog(telbusMessage(1, 2, 3, "a"), 1, false, 0, std::nullopt);
            log.end();
            return log.mainFilePath().toUtf8() + '\n' + atStart + '\n' + messagesNow().join('\n').toUtf8();
        });
        QVERIFY2(child.ok(), qPrintable(child.failure()));
        const QStringList said = QString::fromUtf8(child.output).split('\n');
        const QString path = said.value(0);
        QCOMPARE(said.value(1), QStringLiteral("0"));
        QCOMPARE(
            said.mid(2).filter("creation failed"),
            QStringList{
                QStringLiteral("Telbus Messages log file creation failed: %1: File too large").arg(path)});
        const QList<QByteArray> lines = readLines(path);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0) + '\n', TelbusLog::writeHeader());
        QCOMPARE(lines.at(1).split(';').at(1).toULongLong(), quint64(1));
    }

private:
    LogTestFolder folder;
};

QTEST_GUILESS_MAIN(TstTelbusLogFiles)
#include "tst_telbus_log_files.moc"
