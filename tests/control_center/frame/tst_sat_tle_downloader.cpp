// Orbital-element update against a loopback HTTP server (python3) started by the test.

#include "greeting_server.h"
#include "limited_lines.h"
#include "model_test_fixture.h"
#include "quiet_operator_dialogs.h"
#include "sat_tle_config.h"
#include "sat_tle_downloader.h"
#include "tle_check.h"
#include "tle_update_prompts.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString Line1 = QStringLiteral("1 25544U 98067A   08264.51782528 -.00002182  00000-0 -11606-4 0  2927");
const QString Line2 = QStringLiteral("2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.72125391563537");

constexpr auto readFile = &ModelTestFixture::readFile;

QStringList g_warnings;
void keepWarnings(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtWarningMsg)
        g_warnings << text;
}
constexpr auto writeFile = &ModelTestFixture::writeFile;

} // namespace

class tst_SatTleDownloader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void checks();
    void scanFolder();
    void updateCounts();
    void satellitesOfTheFolderKeepTheirFiles();
    void errorsEndTheUpdate();
    void transfersAreBounded_data();
    void transfersAreBounded();
    void pressWhileBusySendsNothing();
    void refusals();
    void everyUrlOfTheListThatIsNoneIsNamed();
    void peerTextIsLoggedEscaped_data();
    void peerTextIsLoggedEscaped();

private:
    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
    }
    int hits(const QString &path);
    void writeList(const QStringList &lines);

    QProcess m_server;
    QByteArray m_serverOut;
    int m_port = 0;
    QScopedPointer<QTemporaryDir> m_dir;
};

void tst_SatTleDownloader::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        QSKIP("python3 serves the elements in this test");
    m_server.start(QStringLiteral("python3"),
                   {QStringLiteral(ZELMONT_SOURCE_DIR "/tests/control_center/frame/tle_server.py")});
    QVERIFY(m_server.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT((m_serverOut += m_server.readAllStandardOutput()).contains('\n'), 30000);
    m_port = QString::fromLatin1(m_serverOut.split('\n').first()).section(QLatin1Char(' '), 1).toInt();
    QVERIFY(m_port > 0);
}

void tst_SatTleDownloader::cleanupTestCase()
{
    m_server.closeWriteChannel(); // the server stops when its input ends
    if (!m_server.waitForFinished(5000))
        m_server.kill();
}

void tst_SatTleDownloader::init()
{
    m_dir.reset(new QTemporaryDir);
}

int tst_SatTleDownloader::hits(const QString &path)
{
    m_serverOut += m_server.readAllStandardOutput();
    return m_serverOut.count("HIT " + path.toUtf8() + '\n');
}

void tst_SatTleDownloader::writeList(const QStringList &lines)
{
    QVERIFY(writeFile(m_dir->filePath(QStringLiteral("urls.txt")),
                      (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8()));
}

void tst_SatTleDownloader::checks()
{
    QCOMPARE(TleCheck::checksum(Line1), 7);
    QVERIFY(TleCheck::problem(Line1, Line2).isEmpty());
    QVERIFY(!TleCheck::problem(Line2, Line1).isEmpty());
    QVERIFY(!TleCheck::problem(Line1.left(68), Line2).isEmpty());
    QString other = Line2;
    other.replace(2, 5, QStringLiteral("25545"));
    other[68] = QLatin1Char('8');
    QVERIFY(!TleCheck::problem(Line1, other).isEmpty());
}

void tst_SatTleDownloader::scanFolder()
{
    const QString dir = m_dir->filePath(QStringLiteral("tle/"));
    QVERIFY(writeFile(dir + QStringLiteral("ISS.zarya.tle"), (Line1 + '\n' + Line2 + '\n').toUtf8()));
    QVERIFY(writeFile(dir + QStringLiteral("NOAA.txt"), (Line1 + '\n' + Line2 + '\n').toUtf8()));
    QVERIFY(writeFile(dir + QStringLiteral("bad.tle"), (Line2 + '\n' + Line1 + '\n').toUtf8()));
    QVERIFY(writeFile(dir + QStringLiteral("other.dat"), (Line1 + '\n' + Line2 + '\n').toUtf8()));
    SatTleDownloader d(dir, QString());
    d.scanTleFolder();
    QStringList names;
    for (const SatTleConfig *e : d.entries())
        names << e->name;
    names.sort();
    QCOMPARE(names, (QStringList{QStringLiteral("ISS"), QStringLiteral("NOAA")}));
}

void tst_SatTleDownloader::updateCounts()
{
    const QString dir = m_dir->filePath(QStringLiteral("tle/"));
    QVERIFY(writeFile(dir + QStringLiteral("SATA.tle"), "old\n"));
    writeList({QStringLiteral("SATA"), url(QStringLiteral("/sat/SATA")), QStringLiteral("SATB"),
               url(QStringLiteral("/missing")), QStringLiteral("SAT C"),
               url(QStringLiteral("/redirect/SAT C")), QStringLiteral("../up"),
               url(QStringLiteral("/sat/..%2Fup"))});
    SatTleDownloader d(dir, m_dir->filePath(QStringLiteral("urls.txt")));
    QuietOperatorDialogs dialogs;
    TleUpdatePrompts prompts(&d, &dialogs);
    QSignalSpy done(&d, &SatTleDownloader::signalTleDownloadFinished);
    prompts.slotDownloadTle();
    QVERIFY(d.isBusy());
    QVERIFY(done.wait(20000));
    QCOMPARE(done.at(0).at(0).toInt(), 3);
    QCOMPARE(done.at(0).at(1).toInt(), 1);
    QVERIFY(!d.isBusy());
    const QByteArray expected = (Line1 + '\n' + Line2 + '\n').toUtf8();
    QCOMPARE(readFile(dir + QStringLiteral("SATA.tle")), expected);
    QCOMPARE(readFile(dir + QStringLiteral("SAT_C.tle")), expected);
    QCOMPARE(readFile(dir + QStringLiteral("___up.tle")), expected);
    QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("up.tle"))));
    QVERIFY(!QFile::exists(dir + QStringLiteral("SATB.tle")));
    QCOMPARE(dialogs.shownOf(OperatorDialogs::Kind::Warning).last().text,
             QStringLiteral("TLE updated with errors: 3 successful, 1 failed"));
}

// Names with spaces or brackets found by the folder scan are refreshed in their own files; only
// a satellite first met in the URL list gets a cleaned file name.
void tst_SatTleDownloader::satellitesOfTheFolderKeepTheirFiles()
{
    const QString dir = m_dir->filePath(QStringLiteral("tle/"));
    const QByteArray stale = "1 00000U\n2 00000\n";
    for (const QString &name : {QStringLiteral("NOAA 19"), QStringLiteral("ISS (ZARYA)")})
        QVERIFY(writeFile(dir + name + QStringLiteral(".tle"), stale));
    writeList({QStringLiteral("NOAA 19"), url(QStringLiteral("/sat/NOAA 19")), QStringLiteral("ISS (ZARYA)"),
               url(QStringLiteral("/sat/ISS (ZARYA)")), QStringLiteral("NEW SAT"),
               url(QStringLiteral("/sat/NEW SAT"))});
    SatTleDownloader d(dir, m_dir->filePath(QStringLiteral("urls.txt")));
    d.scanTleFolder();
    QSignalSpy done(&d, &SatTleDownloader::signalTleDownloadFinished);
    QCOMPARE(d.startTleDownload(), 1);
    QVERIFY(done.wait(20000));
    QCOMPARE(done.at(0).at(0).toInt(), 3);
    const QByteArray expected = (Line1 + '\n' + Line2 + '\n').toUtf8();
    QCOMPARE(readFile(dir + QStringLiteral("NOAA 19.tle")), expected);
    QCOMPARE(readFile(dir + QStringLiteral("ISS (ZARYA).tle")), expected);
    QCOMPARE(readFile(dir + QStringLiteral("NEW_SAT.tle")), expected);
    QStringList files = QDir(dir).entryList(QDir::Files, QDir::Name);
    QCOMPARE(files, (QStringList{"ISS (ZARYA).tle", "NEW_SAT.tle", "NOAA 19.tle"}));
    d.scanTleFolder();
    QCOMPARE(d.entries().size(), 3);
}

void tst_SatTleDownloader::errorsEndTheUpdate()
{
    const QString dir = m_dir->filePath(QStringLiteral("tle/"));
    QVERIFY(writeFile(dir + QStringLiteral("SATA.tle"), "old\n"));
    // Each one an error, the hanging server ended by the transfer timeout; the odd last line
    // gives an empty URL.
    writeList({QStringLiteral("SATA"), url(QStringLiteral("/lf/SATA")), QStringLiteral("SATA"),
               url(QStringLiteral("/badsum/SATA")), QStringLiteral("SATA"), url(QStringLiteral("/sat/SATX")),
               QStringLiteral("SATA"), url(QStringLiteral("/hang")), QStringLiteral("SATA")});
    SatTleDownloader d(dir, m_dir->filePath(QStringLiteral("urls.txt")));
    d.setTransferTimeout(300);
    QuietOperatorDialogs dialogs;
    TleUpdatePrompts prompts(&d, &dialogs);
    QSignalSpy done(&d, &SatTleDownloader::signalTleDownloadFinished);
    prompts.slotDownloadTle();
    QVERIFY(done.wait(20000));
    QCOMPARE(done.at(0).at(0).toInt(), 0);
    QCOMPARE(done.at(0).at(1).toInt(), 5);
    QCOMPARE(readFile(dir + QStringLiteral("SATA.tle")), QByteArray("old\n"));
    QCOMPARE(dialogs.shownOf(OperatorDialogs::Kind::Critical).last().text,
             QStringLiteral("TLE update failed: 5 errors!"));

    // The next update is taken.
    writeList({QStringLiteral("SATA"), url(QStringLiteral("/sat/SATA"))});
    prompts.slotDownloadTle();
    QVERIFY(done.wait(20000));
    QCOMPARE(done.at(1).at(0).toInt(), 1);
    QCOMPARE(dialogs.shownOf(OperatorDialogs::Kind::Information).last().text,
             QStringLiteral("TLE update success, total: 1"));
}

void tst_SatTleDownloader::transfersAreBounded_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("serverSaw");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<QString>("why");
    // at most this many bytes sent before the server saw the connection closed (0: not looked at)
    QTest::addColumn<qint64>("closedWithin");
    // the path whose connection that is (empty: the row's own)
    QTest::addColumn<QString>("flooded");
    // Sent compressed against the request: taken as it came, so not three lines.
    QTest::newRow("gzip body") << QStringLiteral("/gzip/SATA") << QByteArray("ACCEPT-ENCODING identity\n")
                               << 5000 << QStringLiteral("not three lines") << qint64(0) << QString();
    QTest::newRow("past 64 KiB without a length")
        << QStringLiteral("/big") << QByteArray() << 5000 << QStringLiteral("the reply passed 65536 bytes")
        << qint64(0) << QString();
    QTest::newRow("one byte a second")
        << QStringLiteral("/drip") << QByteArray() << 5000 << QStringLiteral("took longer than 1500 ms")
        << qint64(0) << QString();
    QTest::newRow("no data") << QStringLiteral("/hang") << QByteArray() << 300
                             << QStringLiteral("no data for 300 ms") << qint64(0) << QString();
    // As fast as loopback takes it: the transfer ends where the bytes are read, and its connection is
    // closed; the kernel's socket buffers hold the rest.
    QTest::newRow("chunked body without end at full speed")
        << QStringLiteral("/endless") << QByteArray() << 5000
        << QStringLiteral("the reply passed 65536 bytes") << qint64(32 << 20) << QString();
    // Two pieces Qt takes in one read, together past the bound: refused for the size, not left
    // waiting below it.
    QTest::newRow("two large chunks at once")
        << QStringLiteral("/twochunks") << QByteArray() << 5000
        << QStringLiteral("the reply passed 65536 bytes") << qint64(0) << QString();
    QTest::newRow("a huge Content-Length")
        << QStringLiteral("/huge") << QByteArray() << 5000 << QStringLiteral("the reply passed 65536 bytes")
        << qint64(32 << 20) << QString();
    QTest::newRow("a redirect to a chunked body without end")
        << QStringLiteral("/toendless") << QByteArray() << 5000
        << QStringLiteral("the reply passed 65536 bytes") << qint64(32 << 20) << QStringLiteral("/endless");
    QTest::newRow("header lines without end at full speed")
        << QStringLiteral("/endlessheaders") << QByteArray() << 5000
        << QStringLiteral("the headers passed 16384 bytes") << qint64(32 << 20) << QString();
    // Read and dropped by libcurl, handed to no callback: they are no data, and ended once past
    // their own bound, long before the time without data.
    QTest::newRow("chunk extensions without end at full speed")
        << QStringLiteral("/chunkext") << QByteArray() << 5000
        << QStringLiteral("more than 1048576 bytes read that were neither body nor headers")
        << qint64(32 << 20) << QString();
    // Followed, each would hand over what is read there: a local file of sound elements, an FTP
    // server's. Never asked.
    QTest::newRow("a redirect to a file")
        << QStringLiteral("/location/file%3A%2F%2F{DIR}%2Fsecret.tle") << QByteArray() << 5000
        << QStringLiteral("a redirect to file refused: only http and https are followed") << qint64(0)
        << QString();
    QTest::newRow("a redirect to FTP")
        << QStringLiteral("/location/ftp%3A%2F%2F127.0.0.1%3A{FTP}%2Fsat.tle") << QByteArray() << 5000
        << QStringLiteral("a redirect to ftp refused: only http and https are followed") << qint64(0)
        << QString();
}

void tst_SatTleDownloader::transfersAreBounded()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, serverSaw);
    QFETCH(int, timeoutMs);
    QFETCH(QString, why);
    QFETCH(qint64, closedWithin);
    QFETCH(QString, flooded);
    const QString dir = m_dir->filePath(QStringLiteral("tle/"));
    QVERIFY(writeFile(dir + QStringLiteral("SATA.tle"), "old\n"));
    // What a redirect leads to: a file of sound elements, and a server that greets as FTP does.
    QVERIFY(writeFile(m_dir->filePath(QStringLiteral("secret.tle")),
                      ("SATA\r\n" + Line1 + "\r\n" + Line2 + "\r\n").toUtf8()));
    GreetingServer ftp;
    QVERIFY(ftp.isListening());
    path.replace(QStringLiteral("{DIR}"), QString::fromLatin1(QUrl::toPercentEncoding(m_dir->path())))
        .replace(QStringLiteral("{FTP}"), QString::number(ftp.serverPort()));
    writeList({QStringLiteral("SATA"), url(path)});
    SatTleDownloader d(dir, m_dir->filePath(QStringLiteral("urls.txt")));
    // Data keeps coming: only the deadline ends the drip.
    d.setTransferTimeout(timeoutMs);
    // Only the row that ends by the deadline gets a short one, so a peer slowed by a busy machine
    // cannot end another row by it first.
    d.setTransferDeadline(why.startsWith(QLatin1String("took longer than")) ? 1500 : 15000);
    QSignalSpy done(&d, &SatTleDownloader::signalTleDownloadFinished);
    // A net far above the deadline and far below the drip's 100 s (or the 5 s of silence it never
    // leaves): a busy machine that is slow to answer cannot push it over.
    QElapsedTimer clock;
    // the server's line once its writes failed, or once it gave up sending
    const QRegularExpression ended(
        QStringLiteral("(CLOSED|UNSTOPPED) %1 (\\d+)\n").arg(flooded.isEmpty() ? path : flooded));
    QRegularExpressionMatch m;
    // What the server said for earlier rows is not looked at.
    const int from = (m_serverOut += m_server.readAllStandardOutput()).size();
    const auto serverEnded = [&] {
        m = ended.match(QString::fromLatin1(m_serverOut += m_server.readAllStandardOutput()), from);
        return m.hasMatch();
    };
    // The operator's box for the result is modal: the connection must be closed while it is open.
    qint64 finishedAt = -1;
    connect(&d, &SatTleDownloader::signalTleDownloadFinished, this, [&] {
        finishedAt = clock.elapsed();
        if (closedWithin <= 0)
            return;
        QEventLoop box;
        QTimer look;
        connect(&look, &QTimer::timeout, &box, [&] {
            if (serverEnded())
                box.quit();
        });
        look.start(20);
        QTimer::singleShot(30000, &box, &QEventLoop::quit);
        box.exec();
    });
    g_warnings.clear();
    const QtMessageHandler saved = qInstallMessageHandler(keepWarnings);
    clock.start();
    QCOMPARE(d.startTleDownload(), 1);
    const bool finished = done.wait(40000);
    qInstallMessageHandler(saved);
    QVERIFY(finished);
    QVERIFY2(finishedAt < 30000, qPrintable(QString::number(finishedAt)));
    QCOMPARE(done.at(0).at(0).toInt(), 0);
    QCOMPARE(done.at(0).at(1).toInt(), 1);
    QCOMPARE(readFile(dir + QStringLiteral("SATA.tle")), QByteArray("old\n"));
    QCOMPARE(ftp.connections, 0);
    QCOMPARE(g_warnings.size(), 1);
    QVERIFY2(g_warnings.first().contains(why), qPrintable(g_warnings.first()));
    if (!serverSaw.isEmpty())
        QTRY_VERIFY((m_serverOut += m_server.readAllStandardOutput()).contains(serverSaw));
    if (closedWithin > 0) {
        QVERIFY2(m.hasMatch(), "the connection stayed open while the result was shown");
        QVERIFY2(m.captured(1) == QLatin1String("CLOSED") && m.captured(2).toLongLong() <= closedWithin,
                 qPrintable(m.captured(0)));
    }
}

void tst_SatTleDownloader::pressWhileBusySendsNothing()
{
    writeList({QStringLiteral("SATQ"), url(QStringLiteral("/sat/SATQ"))});
    SatTleDownloader d(m_dir->filePath(QStringLiteral("tle/")), m_dir->filePath(QStringLiteral("urls.txt")));
    QuietOperatorDialogs dialogs;
    TleUpdatePrompts prompts(&d, &dialogs);
    QSignalSpy done(&d, &SatTleDownloader::signalTleDownloadFinished);
    prompts.slotDownloadTle();
    prompts.slotDownloadTle();
    QCOMPARE(dialogs.shownOf(OperatorDialogs::Kind::Information).first().text,
             QStringLiteral("TLE update is already started and not finished yet!"));
    QVERIFY(done.wait(20000));
    QTRY_COMPARE(hits(QStringLiteral("/sat/SATQ")), 1);
    QCOMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toInt(), 1);
}

void tst_SatTleDownloader::refusals()
{
    SatTleDownloader d(m_dir->filePath(QStringLiteral("tle/")), m_dir->filePath(QStringLiteral("none.txt")));
    QuietOperatorDialogs dialogs;
    TleUpdatePrompts prompts(&d, &dialogs);
    prompts.slotDownloadTle();
    QCOMPARE(dialogs.shownOf(OperatorDialogs::Kind::Critical).last().text,
             QStringLiteral("TLE update failed: configuration is invalid, check Parameters!"));
    QVERIFY(writeFile(m_dir->filePath(QStringLiteral("empty.txt")), ""));
    SatTleDownloader empty(m_dir->filePath(QStringLiteral("tle/")),
                           m_dir->filePath(QStringLiteral("empty.txt")));
    QCOMPARE(empty.startTleDownload(), -1);

    // Only http and https: a file URL is an error, not a read of a local file.
    QVERIFY(writeFile(m_dir->filePath(QStringLiteral("secret.txt")),
                      ("SATF\r\n" + Line1 + "\r\n" + Line2 + "\r\n").toUtf8()));
    writeList({QStringLiteral("SATF"),
               QUrl::fromLocalFile(m_dir->filePath(QStringLiteral("secret.txt"))).toString()});
    SatTleDownloader local(m_dir->filePath(QStringLiteral("tle/")),
                           m_dir->filePath(QStringLiteral("urls.txt")));
    QSignalSpy done(&local, &SatTleDownloader::signalTleDownloadFinished);
    QCOMPARE(local.startTleDownload(), 1);
    QVERIFY(done.wait(5000));
    QCOMPARE(done.at(0).at(1).toInt(), 1);
    QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("tle/SATF.tle"))));
}

// However many entries of the URL list are refused, each is named: the list bounds them, so the
// limit of their place in the code (200 lines a minute) sums none of them up.
void tst_SatTleDownloader::everyUrlOfTheListThatIsNoneIsNamed()
{
    const int refused = 300;
    QStringList list;
    for (int i = 0; i < refused; ++i)
        list << QStringLiteral("SAT%1").arg(i) << QStringLiteral("ftp://127.0.0.1/%1").arg(i);
    writeList(list);
    SatTleDownloader d(m_dir->filePath(QStringLiteral("tle/")), m_dir->filePath(QStringLiteral("urls.txt")));
    QSignalSpy done(&d, &SatTleDownloader::signalTleDownloadFinished);
    LimitedLines limited;
    QCOMPARE(d.startTleDownload(), 1);
    QVERIFY(done.wait(5000));
    QCOMPARE(done.at(0).at(1).toInt(), refused);
    const QStringList lines = LimitedLines::atEnd();
    const QString unnamed = LimitedLines::unnamed(
        lines, "^Failed to download tle: not an http or https URL : ftp://127.0.0.1/(\\d+)$", refused);
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed));
}

void tst_SatTleDownloader::peerTextIsLoggedEscaped_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("quoted");
    QTest::newRow("reason phrase")
        << QStringLiteral("/reason")
        << QStringLiteral("Not Found\\r12:00:00: ERROR: Sent ABORT to OBC \\x1b[31mRED\\x1b[0m");
    QTest::newRow("redirected URL") << QStringLiteral("/c1redirect") << QStringLiteral("/missing\\x9bx");
}

void tst_SatTleDownloader::peerTextIsLoggedEscaped()
{
    QFETCH(QString, path);
    QFETCH(QString, quoted);
    writeList({QStringLiteral("SATA"), url(path)});
    SatTleDownloader d(m_dir->filePath(QStringLiteral("tle/")), m_dir->filePath(QStringLiteral("urls.txt")));
    QSignalSpy done(&d, &SatTleDownloader::signalTleDownloadFinished);
    g_warnings.clear();
    const QtMessageHandler saved = qInstallMessageHandler(keepWarnings);
    QCOMPARE(d.startTleDownload(), 1);
    const bool finished = done.wait(10000);
    qInstallMessageHandler(saved);
    QVERIFY(finished);
    QCOMPARE(g_warnings.size(), 1);
    const QString warning = g_warnings.first();
    QVERIFY2(warning.startsWith(QStringLiteral("Failed to download tle: ")), qPrintable(warning));
    QVERIFY2(warning.contains(quoted), qPrintable(warning));
    for (const QChar c : warning)
        QVERIFY2(c.unicode() >= 0x20 && (c.unicode() < 0x7F || c.unicode() > 0x9F),
                 qPrintable(QString::number(c.unicode(), 16)));
}

QTEST_MAIN(tst_SatTleDownloader)
#include "tst_sat_tle_downloader.moc"
