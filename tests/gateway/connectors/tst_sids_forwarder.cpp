#include "ax25_frame.h"
#include "kept_link_notes.h"
#include "note_lines.h"
#include "proc_status.h"
#include "sids_forwarder.h"
#include "sids_peer.h"
#include "telbus_config_data.h"

#include "line_capture.h"
#include "repeated_diagnostic.h"

#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <algorithm>

using namespace zgw;

namespace {
QStringList g_lines;
void captureLine(QtMsgType, const QMessageLogContext &, const QString &text)
{
    g_lines << text;
}

// Sets the peak resident size to the present one; false where that cannot be done.
bool resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}
} // namespace

class tst_SidsForwarder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void postsToBothUrls();
    void postsNothing_data();
    void postsNothing();
    void reserveOnly();
    void timeoutAndCap_data();
    void timeoutAndCap();
    void framesNotPostedAreCounted_data();
    void framesNotPostedAreCounted();
    void endedRequestsAreCounted_data();
    void endedRequestsAreCounted();
    void untrustedCertificateFailsThePost_data();
    void untrustedCertificateFailsThePost();

private:
    static void setKeys(TelbusConfigData &cfg, const QMap<QString, QString> &keys)
    {
        for (auto it = keys.cbegin(); it != keys.cend(); ++it)
            cfg.setParam(it.key(), it.value(), QString());
    }
    QMap<QString, QString> stationKeys() const
    {
        return {{"SiDS_CallSign", "N0CALL"},
                {"SiDS_latitude", "55.75"},
                {"SiDS_longitude", "37.61"},
                {"SiDS_SatCallSign0", "Q7XKZ"},
                {"SiDS_NORAD_id0", "11111"},
                {"SiDS_SatCallSign1", "AB1CD"},
                {"SiDS_NORAD_id1", "47963"},
                {"SiDS_URL_main", m_peer.url("/main")},
                {"SiDS_URL_reserve", m_peer.url("/reserve")}};
    }
    // The station keys in `cfg`, with `url` as the only server.
    void setKeysWithOnlyMain(TelbusConfigData &cfg, const QString &url) const
    {
        QMap<QString, QString> keys = stationKeys();
        keys.insert("SiDS_URL_main", url);
        keys.remove("SiDS_URL_reserve");
        setKeys(cfg, keys);
    }
    static QByteArray frameFrom(const QByteArray &satellite)
    {
        // On received frames the source is the satellite.
        return ax25_build_header(satellite, "N0CALL", 0, 0).toBytes() +
               QByteArray::fromHex("0100020003000100c0");
    }

    SidsPeer m_peer;
    const QDateTime m_time{QDate(2021, 3, 4), QTime(5, 6, 7, 89), Qt::UTC};
};

void tst_SidsForwarder::initTestCase()
{
    QVERIFY(m_peer.start());
}

void tst_SidsForwarder::postsToBothUrls()
{
    m_peer.requests.clear();
    TelbusConfigData cfg(TelbusConfigData::builtInPath());
    setKeys(cfg, stationKeys());
    SidsForwarder sids;
    sids.readConfig(cfg);
    QVERIFY(sids.enabled());

    const QByteArray frame = frameFrom("AB1CD");
    QCOMPARE(sids.forward(frame, m_time), 2);
    QVERIFY(m_peer.waitForRequests(2));
    QTRY_COMPARE(sids.pendingRequests(), 0);

    const QByteArray expected = "noradID=47963&source=N0CALL&locator=longLat&longitude=37.61&latitude=55.75"
                                "&version=1.6.6&timestamp=2021-03-04T05%3A06%3A07.089Z&frame=" +
                                frame.mid(1).toHex().toUpper();
    QStringList paths;
    for (const SidsPeer::Request &r : m_peer.requests) {
        QCOMPARE(r.body, expected);
        QCOMPARE(r.contentType, QString("application/x-www-form-urlencoded"));
        paths << r.path;
    }
    paths.sort();
    QCOMPARE(paths, QStringList({"/main?" + expected, "/reserve?" + expected}));
}

void tst_SidsForwarder::postsNothing_data()
{
    QTest::addColumn<QStringList>("removedKeys");
    QTest::addColumn<QStringList>("addedKeys");
    QTest::addColumn<QByteArray>("frame");
    const QByteArray good = frameFrom("AB1CD");
    QTest::newRow("unknown callsign") << QStringList() << QStringList() << frameFrom("ZZ9ZZ");
    QTest::newRow("no longitude") << QStringList{"SiDS_longitude"} << QStringList() << good;
    QTest::newRow("empty longitude") << QStringList() << QStringList{"SiDS_longitude", ""} << good;
    QTest::newRow("no station callsign") << QStringList{"SiDS_CallSign"} << QStringList() << good;
    QTest::newRow("satellite only at index 2")
        << QStringList{"SiDS_SatCallSign1", "SiDS_NORAD_id1"}
        << QStringList{"SiDS_SatCallSign2", "AB1CD", "SiDS_NORAD_id2", "1"} << good;
    QTest::newRow("callsign without NORAD id") << QStringList{"SiDS_NORAD_id1"} << QStringList() << good;
    QTest::newRow("empty frame") << QStringList() << QStringList() << QByteArray();
    QTest::newRow("10-byte frame") << QStringList() << QStringList() << good.left(10);
    QTest::newRow("16-byte frame") << QStringList() << QStringList() << good.left(16);
}

void tst_SidsForwarder::postsNothing()
{
    QFETCH(QStringList, removedKeys);
    QFETCH(QStringList, addedKeys);
    QFETCH(QByteArray, frame);
    m_peer.requests.clear();
    TelbusConfigData cfg(TelbusConfigData::builtInPath());
    QMap<QString, QString> keys = stationKeys();
    for (const QString &k : removedKeys)
        keys.remove(k);
    for (int i = 0; i + 1 < addedKeys.size(); i += 2)
        keys.insert(addedKeys.at(i), addedKeys.at(i + 1));
    setKeys(cfg, keys);
    SidsForwarder sids;
    sids.readConfig(cfg);
    QCOMPARE(sids.forward(frame, m_time), 0);
    QTest::qWait(200);
    QCOMPARE(m_peer.requests.size(), 0);
}

void tst_SidsForwarder::reserveOnly()
{
    m_peer.requests.clear();
    TelbusConfigData cfg(TelbusConfigData::builtInPath());
    QMap<QString, QString> keys = stationKeys();
    keys.remove("SiDS_URL_main");
    setKeys(cfg, keys);
    SidsForwarder sids;
    sids.readConfig(cfg);
    // The source field: AB1CD padded with shifted spaces, SSID byte after it.
    QCOMPARE(sids.forward(frameFrom("AB1CD"), m_time), 1);
    QVERIFY(m_peer.waitForRequests(1));
    QVERIFY(m_peer.requests.at(0).path.startsWith("/reserve?noradID=47963&"));
}

// A server that gives no whole reply: it never answers, or its reply never ends, fast or slow. No
// more than the cap are open; each request ends at its deadline, or once its reply passes the
// bound, and frees its slot; the memory stays bounded; and each request so ended is counted as a
// failed post, through the repeated-line rule. Beside a healthy reserve, the reserve gets every
// frame: the main server's requests hold no slot of the reserve's.
void tst_SidsForwarder::timeoutAndCap_data()
{
    QTest::addColumn<QString>("path"); // of the test server; empty: a server that never answers
    QTest::addColumn<QString>("ending");
    // Short for a row that ends by the deadline; long for one that ends by the size, so a peer slowed
    // by a busy machine cannot end it by the deadline first; beside the reserve, far above the time
    // the reserve takes to answer, so the main server's requests are surely all open meanwhile.
    QTest::addColumn<int>("deadlineMs");
    // How long this thread is held once the server has the first request, as a busy machine holds
    // it, while the server goes on sending.
    QTest::addColumn<int>("holdMs");
    QTest::addColumn<bool>("reserve"); // a healthy reserve server too
    const auto deadline = [](int ms) {
        return "SiDS: no whole reply from %1 within " + QString::number(ms) +
               " ms; request ended, post failed";
    };
    const QString size = "SiDS: the reply from %1 passed 65536 bytes; request ended, post failed";
    QTest::newRow("never answers") << QString() << deadline(1500) << 1500 << 0 << false;
    QTest::newRow("chunked body without end, 100 MiB/s") << "/endless-chunked" << size << 15000 << 0 << false;
    QTest::newRow("Content-Length 2^50, 100 MiB/s") << "/endless-length" << size << 15000 << 0 << false;
    QTest::newRow("a byte a second") << "/drip" << deadline(1500) << 1500 << 0 << false;
    QTest::newRow("chunked body without end, this thread held 2 s")
        << "/endless-chunked" << size << 15000 << 2000 << false;
    QTest::newRow("Content-Length 2^50, this thread held 2 s")
        << "/endless-length" << size << 15000 << 2000 << false;
    // Two pieces Qt takes in one read, together past the bound: refused for the size, not left
    // waiting below it.
    QTest::newRow("two large chunks at once") << "/two-chunks" << size << 15000 << 0 << false;
    QTest::newRow("header lines without end, full speed")
        << "/endless-headers"
        << "SiDS: the headers from %1 passed 16384 bytes; request ended, post failed" << 15000 << 0 << false;
    // Read and dropped by libcurl, handed to no callback: ended once past their own bound.
    QTest::newRow("chunk extensions without end, full speed")
        << "/endless-chunk-extensions"
        << "SiDS: the reply from %1 brought more than 1048576 bytes that were neither body nor headers; "
           "request ended, post failed"
        << 15000 << 0 << false;
    QTest::newRow("never answers, beside a healthy reserve")
        << QString() << deadline(4000) << 4000 << 0 << true;
    QTest::newRow("a byte a second, beside a healthy reserve")
        << "/drip" << deadline(4000) << 4000 << 0 << true;
}

void tst_SidsForwarder::timeoutAndCap()
{
    QFETCH(QString, path);
    QFETCH(QString, ending);
    QFETCH(int, deadlineMs);
    QFETCH(int, holdMs);
    QFETCH(bool, reserve);
    constexpr int Cap = 4;
    constexpr int Requests = 8;
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    const QString url =
        path.isEmpty() ? QString("http://127.0.0.1:%1/sids").arg(silent.serverPort()) : m_peer.url(path);
    const QString reserveUrl = m_peer.url("/reserve");
    TelbusConfigData cfg(TelbusConfigData::builtInPath());
    setKeysWithOnlyMain(cfg, url);
    if (reserve)
        setKeys(cfg, {{"SiDS_URL_reserve", reserveUrl}});
    const auto reserveRequests = [this] {
        return std::count_if(m_peer.requests.cbegin(), m_peer.requests.cend(),
                             [](const SidsPeer::Request &r) { return r.path.startsWith("/reserve?"); });
    };
    const int reserveBefore = int(reserveRequests());
    const int posts = 1 + int(reserve); // of a frame while the main server has a free request
    m_peer.ended.clear();
    const auto notes = std::make_shared<SidsNotes>();
    if (!resetPeakMemory())
        QSKIP("the peak resident size cannot be reset here");
    const qint64 peakBefore = procStatusKb("VmHWM:");
    QVERIFY(peakBefore > 0);
    QElapsedTimer clock;
    clock.start();
    QList<qint64> postedAt, endedAt;
    {
        LineCapture ended(QtCriticalMsg, "SiDS: ");
        {
            SidsForwarder sids;
            sids.requestDeadlineMs = deadlineMs;
            sids.maxPending = Cap;
            sids.setNotes(notes);
            sids.readConfig(cfg);
            connect(&sids, &SidsForwarder::requestFinished, [&](const QString &of) {
                if (of == url)
                    endedAt << clock.elapsed();
            });
            const auto post = [&] {
                postedAt << clock.elapsed();
                return sids.forward(frameFrom("AB1CD"), m_time);
            };
            for (int i = 0; i < Cap; ++i)
                QCOMPARE(post(), posts);
            // Held once the server has the first request, while its reply comes.
            QTimer hold;
            if (holdMs > 0) {
                const int requestsBefore = m_peer.requests.size();
                connect(&hold, &QTimer::timeout, this, [&hold, holdMs, requestsBefore, this] {
                    if (m_peer.requests.size() == requestsBefore)
                        return;
                    hold.stop();
                    QThread::msleep(ulong(holdMs));
                });
                hold.start(1);
            }
            // The main server's requests are all open: the frame goes to the reserve only.
            QTRY_COMPARE_WITH_TIMEOUT(sids.pendingRequests(reserveUrl), 0, 20000);
            QCOMPARE(sids.forward(frameFrom("AB1CD"), m_time), posts - 1);
            QCOMPARE(sids.pendingRequests(url), Cap);
            // Each further post to the main server waits for a slot that an ended request freed.
            for (int i = Cap; i < Requests; ++i) {
                QTRY_VERIFY_WITH_TIMEOUT(sids.pendingRequests(url) < Cap, 20000);
                QTRY_COMPARE_WITH_TIMEOUT(sids.pendingRequests(reserveUrl), 0, 20000);
                QCOMPARE(post(), posts);
            }
            QTRY_COMPARE_WITH_TIMEOUT(sids.pendingRequests(), 0, 20000);
            QCOMPARE(endedAt.size(), Requests);
        }
        notes->ended.flush(); // as when the gateway quits
        QCOMPARE(LineCapture::lines, noteLines(ending.arg(url), Requests));
    }
    // Every frame, the one the main server had no room for included.
    if (reserve)
        QTRY_COMPARE(int(reserveRequests()) - reserveBefore, Requests + 1);
    const qint64 grewKb = procStatusKb("VmHWM:") - peakBefore;
    qInfo("peak resident size grew by %lld KiB", grewKb);
    // What a reply brings is counted where it is read and ended at its bound, however long this
    // thread is held; kept unbounded, a held second is 100 MiB here.
    QVERIFY2(grewKb < 32 * 1024, qPrintable(QStringLiteral("peak grew by %1 KiB").arg(grewKb)));
    if (ending.contains("within")) {
        // Not before its deadline (the timer may fire a little early).
        std::sort(endedAt.begin(), endedAt.end());
        for (int i = 0; i < Requests; ++i)
            QVERIFY2(endedAt.at(i) - postedAt.at(i) >= deadlineMs * 9 / 10,
                     qPrintable(
                         QString("request %1 ended after %2 ms").arg(i).arg(endedAt.at(i) - postedAt.at(i))));
    }
    if (!path.isEmpty()) {
        // The server saw each of them closed.
        const auto closedSeen = [&] {
            return std::count_if(m_peer.ended.cbegin(), m_peer.ended.cend(),
                                 [&](const SidsPeer::Ended &e) { return e.path == path; });
        };
        QTRY_COMPARE_WITH_TIMEOUT(closedSeen(), Requests, 10000);
        qint64 sent = 0;
        for (const SidsPeer::Ended &e : qAsConst(m_peer.ended))
            if (e.path == path)
                sent += e.sent;
        qInfo("the server sent %lld bytes in all", sent);
    }
}

// Frames that are not posted while they keep coming: to a server that never answers (its requests
// all open), to a URL that is not valid, or with a URL libcurl refuses (past its 8,000,000 bytes).
// A few lines, then one count, also across the forwarders that replace each other with every
// rebuilt connector (a new one gets no lines of its own).
void tst_SidsForwarder::framesNotPostedAreCounted_data()
{
    QTest::addColumn<QString>("url"); // empty: a server that never answers, 2 requests open
    QTest::addColumn<QList<int>>("refusedPerForwarder");
    QTest::addColumn<QString>("line"); // %1: the URL
    QTest::addColumn<QString>("summary");
    const QString open = "SiDS: 2 requests still open; frame not posted to %1";
    QTest::newRow("one forwarder") << QString() << QList<int>{1000} << open
                                   << "\u2026 and 994 more in the last minute";
    QTest::newRow("rebuilt twice") << QString() << QList<int>{300, 1, 199} << open
                                   << "\u2026 and 494 more in the last minute";
    const auto onePerForwarder = [](int forwarders) { return QVector<int>(forwarders, 1).toList(); };
    QTest::newRow("invalid URL, rebuilt for each frame")
        << "http://127.0.0.1:99999/sids" << onePerForwarder(20) << "SiDS: invalid URL %1"
        << "\u2026 and 14 more in the last minute";
    QTest::newRow("URL libcurl refuses, rebuilt for each frame")
        << "http://127.0.0.1:9/" + QString(8000000, 'a') << onePerForwarder(10)
        << "networkManager.post rised error with code: URL using bad/illegal format or missing URL"
        << "\u2026 and 4 more in the last minute";
}

void tst_SidsForwarder::framesNotPostedAreCounted()
{
    QFETCH(QString, url);
    QFETCH(QList<int>, refusedPerForwarder);
    QFETCH(QString, line);
    QFETCH(QString, summary);
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    const bool toSilent = url.isEmpty();
    if (toSilent)
        url = QString("http://127.0.0.1:%1/sids").arg(silent.serverPort());
    TelbusConfigData cfg(TelbusConfigData::builtInPath());
    setKeysWithOnlyMain(cfg, url);
    // Shared by the forwarders, as the connector factory shares them.
    const auto notes = std::make_shared<SidsNotes>();
    g_lines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureLine);
    for (int refused : refusedPerForwarder) {
        SidsForwarder sids;
        sids.maxPending = 2;
        sids.setNotes(notes);
        sids.readConfig(cfg);
        if (toSilent)
            QCOMPARE(sids.forward(frameFrom("AB1CD"), m_time) + sids.forward(frameFrom("AB1CD"), m_time), 2);
        for (int i = 0; i < refused; ++i)
            QCOMPARE(sids.forward(frameFrom("AB1CD"), m_time), 0);
    }
    // As when the gateway quits.
    for (RepeatedDiagnostic *note : {&notes->notPosted, &notes->invalidUrl, &notes->refused})
        note->flush();
    qInstallMessageHandler(previous);
    const QString expected = line.contains("%1") ? line.arg(url) : line;
    QCOMPARE(g_lines, (QStringList() << expected << expected << expected << expected << expected
                                     << expected + " " + summary));
}

// Requests that end without a whole reply: at their deadline, with no data for the no-data time, or
// on a port where nothing listens. A few lines, then one count, also across the forwarders that
// replace each other with every rebuilt connector (a new one gets no lines of its own).
void tst_SidsForwarder::endedRequestsAreCounted_data()
{
    QTest::addColumn<int>("forwarders");
    QTest::addColumn<bool>("listening"); // a server that accepts and never answers, or none at all
    QTest::addColumn<int>("noDataMs");
    QTest::addColumn<QString>("line"); // %1: the URL
    QTest::addColumn<bool>("whole");   // the line, or how it starts (libcurl's text has a time in it)
    const QString deadline = "SiDS: no whole reply from %1 within 200 ms; request ended, post failed";
    QTest::newRow("one forwarder") << 1 << true << 0 << deadline << true;
    QTest::newRow("rebuilt for each request") << 8 << true << 0 << deadline << true;
    QTest::newRow("no data for 100 ms, rebuilt for each request")
        << 8 << true << 100 << "SiDS: no data from %1 for 100 ms; request ended, post failed" << true;
    QTest::newRow("nothing listening, rebuilt for each request")
        << 8 << false << 0 << "SiDS: post to %1 failed: Failed to connect to 127.0.0.1 port " << false;
}

void tst_SidsForwarder::endedRequestsAreCounted()
{
    QFETCH(int, forwarders);
    QFETCH(bool, listening);
    QFETCH(int, noDataMs);
    QFETCH(QString, line);
    QFETCH(bool, whole);
    constexpr int Requests = 8;
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    const QString url = QString("http://127.0.0.1:%1/sids").arg(silent.serverPort());
    if (!listening)
        silent.close();
    TelbusConfigData cfg(TelbusConfigData::builtInPath());
    setKeysWithOnlyMain(cfg, url);
    const auto notes = std::make_shared<SidsNotes>();
    LineCapture ended(QtCriticalMsg, "SiDS: ");
    for (int f = 0; f < forwarders; ++f) {
        SidsForwarder sids;
        // A deadline far above the no-data time, where that is the rule to see.
        sids.requestDeadlineMs = noDataMs > 0 ? 15000 : 200;
        sids.noDataMs = noDataMs;
        sids.setNotes(notes);
        sids.readConfig(cfg);
        for (int i = 0; i < Requests / forwarders; ++i)
            QCOMPARE(sids.forward(frameFrom("AB1CD"), m_time), 1);
        QTRY_COMPARE_WITH_TIMEOUT(sids.pendingRequests(), 0, 20000);
    }
    notes->ended.flush(); // as when the gateway quits
    const QStringList &lines = LineCapture::lines;
    if (whole) {
        QCOMPARE(lines, noteLines(line.arg(url), Requests));
        return;
    }
    QCOMPARE(lines.size(), RepeatedDiagnostic::DefaultFreeLines + 1);
    for (const QString &l : lines)
        QVERIFY2(l.startsWith(line.arg(url)) && l.contains("Couldn't connect to server"), qPrintable(l));
    QVERIFY2(lines.last().endsWith(noteSummaryEnd(Requests)), qPrintable(lines.last()));
}

// A server whose certificate no one trusts (self-signed, made here): the post fails, and the
// critical line gives libcurl's reason; one line a post, a few and then a count across the
// forwarders that replace each other with every rebuilt connector.
void tst_SidsForwarder::untrustedCertificateFailsThePost_data()
{
    QTest::addColumn<int>("posts"); // each by a forwarder of its own
    QTest::newRow("one post") << 1;
    QTest::newRow("rebuilt for each post") << 8;
}

void tst_SidsForwarder::untrustedCertificateFailsThePost()
{
    QFETCH(int, posts);
    if (QStandardPaths::findExecutable("openssl").isEmpty())
        QSKIP("openssl makes the server's certificate");
    QTemporaryDir dir;
    QProcess openssl;
    openssl.start("openssl",
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                   "-keyout", dir.filePath("key.pem"), "-out", dir.filePath("cert.pem")});
    QVERIFY(openssl.waitForFinished(60000));
    QCOMPARE(openssl.exitCode(), 0);
    // The bounded-HTTP test's peer, listening with TLS too: "PORT n TLS m".
    QProcess server;
    server.start("python3", {ZELMONT_SOURCE_DIR "/tests/common/http/http_peer.py", dir.filePath("cert.pem"),
                             dir.filePath("key.pem")});
    QTRY_VERIFY_WITH_TIMEOUT(server.canReadLine() || server.state() == QProcess::NotRunning, 60000);
    const QList<QByteArray> words = server.readLine().trimmed().split(' ');
    const int tlsPort = words.value(3).toInt();
    QVERIFY(tlsPort > 0);
    TelbusConfigData cfg(TelbusConfigData::builtInPath());
    setKeysWithOnlyMain(cfg, QString("https://127.0.0.1:%1/healthy").arg(tlsPort));
    const auto notes = std::make_shared<SidsNotes>();
    {
        LineCapture critical(QtCriticalMsg, "");
        for (int i = 0; i < posts; ++i) {
            SidsForwarder sids;
            sids.setNotes(notes);
            sids.readConfig(cfg);
            QCOMPARE(sids.forward(frameFrom("AB1CD"), m_time), 1);
            QTRY_COMPARE_WITH_TIMEOUT(sids.pendingRequests(), 0, 20000);
        }
        notes->certificate.flush(); // as when the gateway quits
        const QString line =
            "AX25_connector::handleError: QNetworkReply's error list: SSL certificate problem: "
            "self-signed certificate";
        QCOMPARE(LineCapture::lines, noteLines(line, posts));
    }
    server.closeWriteChannel(); // the server stops when its input ends
    if (!server.waitForFinished(5000))
        server.kill();
}

QTEST_GUILESS_MAIN(tst_SidsForwarder)
#include "tst_sids_forwarder.moc"
