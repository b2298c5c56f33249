#include "connector_factory.h"
#include "gateway_process.h"
#include "gateway_startup.h"
#include "kiss_decoder.h"
#include "radio_frame_log.h"

#include <QThread>
#include <QtTest>

#include <chrono>
#include <csignal>
#include <thread>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zgw;

namespace {
QStringList g_lines;
void captureLine(QtMsgType, const QMessageLogContext &, const QString &text)
{
    g_lines << text;
}

// A frame of `size` bytes that varies with `i`, FEND and FESC among its bytes.
QByteArray testFrame(int i, int size)
{
    QByteArray f(size, '\0');
    for (int k = 0; k < size; ++k)
        f[k] = char((i * 7 + k * 13) % 256);
    f[0] = char(0xC0);
    f[size / 2] = char(0xDB);
    return f;
}
} // namespace

class tst_RadioFrameLog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void lines();
    void kssEscapesEveryByte();
    void opensOnceCreatingTheFolder();
    void pairTakesOneSuffix_data();
    void pairTakesOneSuffix();
    void floorAndWholeFrames_data();
    void floorAndWholeFrames();
    void gatewayEndSaysTheCountInTheErrorLog();

private:
    QTemporaryDir *m_dir = nullptr;
    QString m_oldCwd;
};

void tst_RadioFrameLog::init()
{
    m_oldCwd = QDir::currentPath();
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir::setCurrent(m_dir->path()));
}

void tst_RadioFrameLog::cleanup()
{
    QDir::setCurrent(m_oldCwd);
    delete m_dir;
    m_dir = nullptr;
}

void tst_RadioFrameLog::lines()
{
    const QDateTime t(QDate(2021, 3, 4), QTime(5, 6, 7, 89), Qt::UTC);
    QCOMPARE(RadioFrameLog::satnogsLine(t, QByteArray::fromHex("c0ab01")),
             QByteArray("2021-03-04 05:06:07|C0AB01\n"));
    QCOMPARE(RadioFrameLog::satnogsLine(t, QByteArray()), QByteArray("2021-03-04 05:06:07|\n"));
}

// A frame that starts with FEND (a destination callsign byte of 0xC0) must not end its record.
void tst_RadioFrameLog::kssEscapesEveryByte()
{
    const QDateTime t(QDate(2021, 3, 4), QTime(5, 6, 7, 89), Qt::UTC);
    const QByteArray frame = QByteArray::fromHex("c0db00c0");
    const QByteArray rec = RadioFrameLog::kssRecords(t, frame);
    QCOMPARE(rec, QByteArray("\xC0\x09") + "2021-03-04 05:06:07.089 UTC" +
                      QByteArray::fromHex("c0c000dbdcdbdd00dbdcc0"));

    KissDecoder d; // the time record has type 9 and is skipped; the frame comes back whole
    const QVector<QByteArray> got = d.feed(rec);
    QCOMPARE(got.size(), 1);
    QCOMPARE(got.at(0), QByteArray(1, '\0') + frame);

    QByteArray big;
    for (int i = 0; i < 40000; ++i)
        big.append(i % 2 ? char(0xC0) : char(0xDB));
    const QByteArray bigRec = RadioFrameLog::kssRecords(t, big);
    QVERIFY(bigRec.size() > 65535);
    QCOMPARE(d.feed(bigRec).value(0).mid(1), big);
}

void tst_RadioFrameLog::opensOnceCreatingTheFolder()
{
    const QDateTime t(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::UTC);
    RadioFrameLog log;
    QVERIFY(!QDir("logs").exists());
    QVERIFY(log.open("logs", t));
    QCOMPARE(log.satnogsPath(), QString("logs/2021-03-04T05-06-07.satnogs.csv"));
    QCOMPARE(log.kssPath(), QString("logs/2021-03-04T05-06-07.kss"));
    QVERIFY(log.open("logs", t.addSecs(5))); // already open: same files
    QCOMPARE(log.kssPath(), QString("logs/2021-03-04T05-06-07.kss"));
    log.write(t, QByteArray::fromHex("0102"));
    log.write(t.addSecs(1), QByteArray::fromHex("03"));
    QCOMPARE(QDir("logs").entryList(QDir::Files).size(), 2);
    QFile csv("logs/2021-03-04T05-06-07.satnogs.csv");
    QVERIFY(csv.open(QIODevice::ReadOnly));
    QCOMPARE(csv.readAll(), QByteArray("2021-03-04 05:06:07|0102\n2021-03-04 05:06:08|03\n"));
    QFile kss("logs/2021-03-04T05-06-07.kss");
    QVERIFY(kss.open(QIODevice::ReadOnly));
    QCOMPARE(kss.readAll(), RadioFrameLog::kssRecords(t, QByteArray::fromHex("0102")) +
                                RadioFrameLog::kssRecords(t.addSecs(1), QByteArray::fromHex("03")));

    RadioFrameLog nested;
    QVERIFY(nested.open("logs/a/b", t));
    QVERIFY(QFileInfo("logs/a/b/2021-03-04T05-06-07.kss").exists());

    QFile blocker("notadir");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    RadioFrameLog failing;
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("radio frame log"));
    QVERIFY(!failing.open("notadir", t));
    QVERIFY(!failing.open("notadir", t)); // reported once
    failing.write(t, "x");                // not open: nothing happens
}

// One of the pair's names taken (a file of another gateway started in the same second, or a link
// put there beforehand): what stands there is left as it is and both files take the same suffix.
void tst_RadioFrameLog::pairTakesOneSuffix_data()
{
    QTest::addColumn<QString>("taken");
    QTest::addColumn<bool>("link");
    QTest::newRow("text log taken by a file") << ".satnogs.csv" << false;
    QTest::newRow("KISS log taken by a link") << ".kss" << true;
}

void tst_RadioFrameLog::pairTakesOneSuffix()
{
    QFETCH(QString, taken);
    QFETCH(bool, link);
    const QDateTime t(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::UTC);
    QVERIFY(QDir().mkpath("logs"));
    const QByteArray precious("precious line 1\nprecious line 2\n");
    {
        QFile f(link ? "precious.txt" : "logs/2021-03-04T05-06-07" + taken);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(precious) == precious.size());
    }
    if (link)
        QVERIFY(QFile::link(QDir::current().filePath("precious.txt"), "logs/2021-03-04T05-06-07" + taken));
    RadioFrameLog log;
    QTest::ignoreMessage(
        QtWarningMsg,
        QRegularExpression("^Radio frame logs written to logs/2021-03-04T05-06-07-1\\.satnogs\\.csv "
                           "and logs/2021-03-04T05-06-07-1\\.kss: logs/2021-03-04T05-06-07" +
                           QRegularExpression::escape(taken) + " is taken"));
    QVERIFY(log.open("logs", t));
    QCOMPARE(log.satnogsPath(), QString("logs/2021-03-04T05-06-07-1.satnogs.csv"));
    QCOMPARE(log.kssPath(), QString("logs/2021-03-04T05-06-07-1.kss"));
    log.write(t, QByteArray::fromHex("0102"));
    log.close();
    QFile csv(log.satnogsPath());
    QVERIFY(csv.open(QIODevice::ReadOnly));
    QCOMPARE(csv.readAll(), QByteArray("2021-03-04 05:06:07|0102\n"));
    QFile kss(log.kssPath());
    QVERIFY(kss.open(QIODevice::ReadOnly));
    QCOMPARE(kss.readAll(), RadioFrameLog::kssRecords(t, QByteArray::fromHex("0102")));
    // What stood there is unchanged; the other name without a suffix was not kept.
    QFile before(link ? "precious.txt" : "logs/2021-03-04T05-06-07" + taken);
    QVERIFY(before.open(QIODevice::ReadOnly));
    QCOMPARE(before.readAll(), precious);
    QCOMPARE(QFileInfo("logs/2021-03-04T05-06-07" + taken).isSymLink(), link);
    QCOMPARE(QDir("logs").entryList(QDir::Files | QDir::System).size(), 3);
}

// A radio peer floods frames onto a small disk. At the floor the pair stops writing, says so
// once, and counts the frames it leaves out until the space is back; a disk that takes only part
// of a frame (here a file size limit) gets none of it, which is said once with why and the file,
// and the frames not written are counted until one is written again. Either way both files hold
// whole lines and whole records, the same frames in the same order. Closed while still stopped or
// failing (the gateway ends), the pair says that count.
void tst_RadioFrameLog::floorAndWholeFrames_data()
{
    QTest::addColumn<bool>("partialWrite"); // else: the floor
    QTest::addColumn<bool>("kissFails");    // the KISS log's write fails, the text log's succeeds
    QTest::addColumn<bool>("closedStill");  // closed while stopped or failing
    QTest::newRow("at the floor") << false << false << false;
    QTest::newRow("the disk takes part of a frame") << true << false << false;
    QTest::newRow("the KISS log takes part of a frame, the text log all of it") << true << true << false;
    QTest::newRow("closed at the floor") << false << false << true;
    QTest::newRow("closed while the disk takes part of a frame") << true << false << true;
}

void tst_RadioFrameLog::floorAndWholeFrames()
{
    QFETCH(bool, partialWrite);
    QFETCH(bool, kissFails);
    QFETCH(bool, closedStill);
    const qint64 MiB = 1 << 20;
    const qint64 total = 20 * MiB; // a floor of 1 MiB, resumed above 2 MiB
    qint64 budget = 2 * MiB;       // free space before the logs take their part
    const auto used = [] {
        qint64 bytes = 0;
        for (const QFileInfo &f : QDir("logs").entryInfoList(QDir::Files))
            bytes += f.size();
        return bytes;
    };
    qint64 lowest = budget;
    LogDiskGuard::Settings settings;
    settings.fileQuery = [&](const QString &, int) {
        lowest = qMin(lowest, budget - used());
        return std::optional<LogDiskGuard::Space>({budget - used(), total});
    };
    settings.checkIntervalMs = 0; // a look for every frame
    const QDateTime t(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::UTC);
    RadioFrameLog log;
    log.setDiskGuard(settings);
    QVERIFY(log.open("logs", t));

    g_lines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureLine);
    QVector<QByteArray> written;
    int attempts = 0;
    const auto send = [&](int n) {
        int refused = 0;
        for (int i = 0; i < n; ++i, ++attempts) {
            // Frames of FEND bytes only: each is escaped, so the KISS log grows faster than the
            // text log and a limit can fall inside the KISS record alone.
            const QByteArray frame =
                kissFails ? QByteArray(100, char(0xC0)) : testFrame(attempts, 150 + attempts % 100);
            if (log.write(t.addSecs(attempts), frame))
                written << frame;
            else
                ++refused;
        }
        return refused;
    };
    int refusedWhileLow = 0;
    if (partialWrite) {
        QCOMPARE(send(40), 0);
        // The next line goes past the limit in its middle; or the text log's line fits and the
        // KISS log's record does not.
        const qint64 csvSize = QFileInfo(log.satnogsPath()).size();
        const qint64 kssSize = QFileInfo(log.kssPath()).size();
        const rlim_t limit = rlim_t(kissFails ? kssSize + 10 : csvSize + 100);
        if (kissFails)
            QVERIFY2(csvSize + RadioFrameLog::satnogsLine(t, QByteArray(100, char(0xC0))).size() <
                         qint64(limit),
                     qPrintable(QStringLiteral("%1 and %2 bytes").arg(csvSize).arg(kssSize)));
        struct rlimit old;
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &old) == 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit low = old;
        low.rlim_cur = limit;
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &low) == 0);
        refusedWhileLow = send(3);
        if (closedStill)
            log.close();
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        QCOMPARE(refusedWhileLow, 3);
        const QString failing = kissFails ? log.kssPath() : log.satnogsPath();
        const QString failed = QStringLiteral("Radio frame logs: Can't write log file: %1 (File too large); "
                                              "its frames are counted until a write succeeds")
                                   .arg(failing);
        if (closedStill) {
            QCOMPARE(g_lines, (QStringList{failed, QStringLiteral("Radio frame logs: Log file not written to "
                                                                  "the end: %1; 3 frames were not written")
                                                       .arg(failing)}));
        } else {
            QCOMPARE(g_lines, QStringList{failed});
            QCOMPARE(send(5), 0);
            QCOMPARE(g_lines.mid(1), QStringList{QStringLiteral("Radio frame logs: Log file written again: "
                                                                "%1; 3 frames were not written")
                                                     .arg(failing)});
        }
    } else {
        for (int i = 0; i < 10000 && g_lines.filter("Radio frame logs stopped:").isEmpty(); ++i)
            QVERIFY(send(1) == 0 || !g_lines.isEmpty());
        QCOMPARE(g_lines.size(), 1);
        QVERIFY2(
            g_lines.at(0).startsWith("Radio frame logs stopped: 1 MiB free on the file system of \"logs\", "
                                     "under the floor of 1 MiB; frames are counted, not written, until "
                                     "2 MiB are free"),
            qPrintable(g_lines.at(0)));
        // The frame that would take the free space below the floor is not written.
        QVERIFY2(lowest >= MiB, qPrintable(QString::number(lowest)));
        refusedWhileLow = 1 + send(36); // the frame that found the floor, and more
        QCOMPARE(refusedWhileLow, 37);
        if (closedStill) {
            log.close();
            QCOMPARE(g_lines, (QStringList() << g_lines.at(0)
                                             << "Radio frame logs still stopped at the end: 37 frames were "
                                                "not written while the disk was nearly full"));
        } else {
            budget += 2 * MiB; // the operator makes room
            QCOMPARE(send(5), 0);
            QCOMPARE(g_lines, (QStringList() << g_lines.at(0)
                                             << "Radio frame logs resumed: 37 frames were not written while "
                                                "the disk was nearly full"));
        }
    }
    // Nothing left out now, or said already: closing says nothing (more).
    const QStringList saidBefore = g_lines;
    log.close();
    qInstallMessageHandler(previous);
    QCOMPARE(g_lines, saidBefore);
    QCOMPARE(written.size() + refusedWhileLow, attempts);

    QFile csv(log.satnogsPath());
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QByteArray text = csv.readAll();
    QVERIFY(text.endsWith('\n'));
    const QList<QByteArray> lines = text.left(text.size() - 1).split('\n');
    QCOMPARE(lines.size(), written.size());
    for (int i = 0; i < lines.size(); ++i)
        QCOMPARE(lines.at(i).mid(lines.at(i).indexOf('|') + 1), written.at(i).toHex().toUpper());
    QFile kss(log.kssPath());
    QVERIFY(kss.open(QIODevice::ReadOnly));
    const QByteArray records = kss.readAll();
    QVERIFY(records.endsWith(char(0xC0)));
    KissDecoder decoder;
    const QVector<QByteArray> frames = decoder.feed(records);
    QCOMPARE(decoder.bufferedBytes(), 0);
    QCOMPARE(frames.size(), written.size());
    for (int i = 0; i < frames.size(); ++i)
        QCOMPARE(frames.at(i), QByteArray(1, '\0') + written.at(i));
}

// The gateway ends while its radio frame logs stand at their floor: their count of the frames
// left out is said in the error log, before it closes. The pair outlives every connector, so its
// end is the gateway's, not that of the last connector.
void tst_RadioFrameLog::gatewayEndSaysTheCountInTheErrorLog()
{
    QVERIFY(GatewayProcess::writeConfigAt("server_config.xml", {{"DisableGUI", "1"},
                                                                {"TcpPort", "0"},
                                                                {"Interface", "TEST"},
                                                                {"ErrorLogFile", "logs/error_log"},
                                                                {"TelbusLogDisable", "1"}}));
    // The gateway in a child of its own: it makes its application object and its handlers.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        LogDiskGuard::Settings low;
        low.query = [](const QString &) {
            return std::optional<LogDiskGuard::Space>({qint64(1) << 20, qint64(100) << 20}); // floor 5 MiB
        };
        RadioFrameLog::shared().setDiskGuard(low);
        const QDateTime t(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::UTC);
        if (!RadioFrameLog::shared().open("logs", t) || RadioFrameLog::shared().write(t, testFrame(1, 50)))
            ::_exit(3);
        // Stopped once the gateway has its error log (and with it its handling of SIGTERM).
        std::thread([] {
            for (int i = 0; i < 600 && QDir("logs").entryList({"error_log*"}, QDir::Files).isEmpty(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            ::kill(::getpid(), SIGTERM);
        }).detach();
        ConnectorFactory factory;
        char name[] = "zelmont_server";
        char *argv[] = {name, nullptr};
        ::_exit(runGateway(1, argv, factory) == 0 ? 0 : 4);
    }
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 1200 && (ended = ::waitpid(child, &status, WNOHANG)) == 0; ++i)
        QThread::msleep(50);
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        QFAIL("the gateway did not end within 60 s");
    }
    QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, qPrintable(QString::number(status)));
    const QStringList logs = QDir("logs").entryList({"error_log*"}, QDir::Files);
    QCOMPARE(logs.size(), 1);
    QFile errorLog("logs/" + logs.first());
    QVERIFY(errorLog.open(QIODevice::ReadOnly));
    const QByteArray text = errorLog.readAll();
    QVERIFY2(text.contains(": Radio frame logs still stopped at the end: 1 frames were not written while the "
                           "disk was nearly full\n\n"),
             text.constData());
}

QTEST_APPLESS_MAIN(tst_RadioFrameLog)
#include "tst_radio_frame_log.moc"
