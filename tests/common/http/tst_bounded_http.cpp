// Bounded HTTP against a loopback peer (python3) whose replies break every bound, seen from the
// peer's side: how much its connection took, and whether and when the client closed it.

#include "bounded_http.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

class tst_BoundedHttp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void repliesAreBounded_data();
    void repliesAreBounded();

private:
    struct Ended
    {
        QString path;
        qint64 sent = 0;
        bool closed = false;
        qint64 ms = 0;
    };
    void readPeer();

    QTemporaryDir m_dir;
    QProcess m_peer;
    QByteArray m_out;
    int m_port = 0;
    int m_tlsPort = 0;
    QList<Ended> m_ended;
};

void tst_BoundedHttp::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
        QSKIP("python3 and openssl make the peer of this test");
    // A self-signed certificate, which no client may trust.
    const QString cert = m_dir.filePath(QStringLiteral("cert.pem"));
    const QString key = m_dir.filePath(QStringLiteral("key.pem"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                                              "-subj", "/CN=127.0.0.1", "-keyout", key, "-out", cert});
    QVERIFY(openssl.waitForFinished(60000));
    QCOMPARE(openssl.exitCode(), 0);
    connect(&m_peer, &QProcess::readyReadStandardOutput, this, &tst_BoundedHttp::readPeer);
    m_peer.start(QStringLiteral("python3"),
                 {QStringLiteral(ZELMONT_SOURCE_DIR "/tests/common/http/http_peer.py"), cert, key});
    QTRY_VERIFY_WITH_TIMEOUT(m_port > 0 || m_peer.state() == QProcess::NotRunning, 60000);
    QVERIFY(m_port > 0 && m_tlsPort > 0);
}

void tst_BoundedHttp::cleanupTestCase()
{
    m_peer.closeWriteChannel(); // the peer stops when its input ends
    if (!m_peer.waitForFinished(5000))
        m_peer.kill();
}

void tst_BoundedHttp::readPeer()
{
    m_out += m_peer.readAllStandardOutput();
    int nl;
    while ((nl = m_out.indexOf('\n')) >= 0) {
        const QByteArray line = m_out.left(nl);
        m_out.remove(0, nl + 1);
        if (line.startsWith("PORT ")) {
            const QList<QByteArray> words = line.split(' ');
            m_port = words.value(1).toInt();
            m_tlsPort = words.value(3).toInt();
            continue;
        }
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        m_ended.append({o.value("path").toString(), qint64(o.value("sent").toDouble()),
                        o.value("closed").toBool(), qint64(o.value("ms").toDouble())});
    }
}

void tst_BoundedHttp::repliesAreBounded_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<int>("deadlineMs");
    QTest::addColumn<int>("noDataMs");
    QTest::addColumn<QString>("line");    // what the reply says happened; empty: completed
    QTest::addColumn<QByteArray>("body"); // of a completed reply
    // At most this many bytes taken by the peer's connection (0: not looked at). At full speed
    // the kernel's socket buffers take some megabytes besides what the client read.
    QTest::addColumn<qint64>("sentAtMost");
    // The path whose connection the peer saw closed last.
    QTest::addColumn<QString>("peerPath");
    const QString body = "the reply passed 65536 bytes";
    const QString headers = "the headers passed 16384 bytes";
    const qint64 buffers = 32 << 20;
    // A long deadline where a bound must end the transfer first.
    const int Long = 30000;
    QTest::newRow("chunked body without end at full speed")
        << "/endless-chunked" << false << Long << 0 << body << QByteArray() << buffers << "/endless-chunked";
    QTest::newRow("a huge Content-Length")
        << "/huge-length" << false << Long << 0 << body << QByteArray() << buffers << "/huge-length";
    // libcurl reads past a redirect's body without handing it over; it counts it still.
    QTest::newRow("a 3xx with an endless body of its own")
        << "/redirect-endless-body" << false << Long << 0 << body << QByteArray() << buffers
        << "/redirect-endless-body";
    QTest::newRow("a redirect to an endless body") << "/redirect/endless-chunked" << false << Long << 0
                                                   << body << QByteArray() << buffers << "/endless-chunked";
    QTest::newRow("an endless header line") << "/endless-header-line" << false << Long << 0 << headers
                                            << QByteArray() << buffers << "/endless-header-line";
    QTest::newRow("endless header lines") << "/endless-header-lines" << false << Long << 0 << headers
                                          << QByteArray() << buffers << "/endless-header-lines";
    // Parsed and dropped by libcurl, seen by no callback: the deadline ends them, and they are data,
    // not a time without it. At full speed what they send in that time is the machine's speed.
    QTest::newRow("endless chunk extensions")
        << "/endless-chunk-extensions" << false << 1500 << 1000 << "the transfer took longer than 1500 ms"
        << QByteArray() << qint64(0) << "/endless-chunk-extensions";
    // A steady drip is data: only the deadline ends it, and one that fits the deadline completes.
    QTest::newRow("a drip within the deadline") << "/drip/20" << false << Long << 1000 << QString()
                                                << QByteArray(20, 'd') << qint64(1024) << "/drip/20";
    QTest::newRow("a drip past the deadline")
        << "/drip/1000" << false << 1500 << 1000 << "the transfer took longer than 1500 ms" << QByteArray()
        << qint64(1024) << "/drip/1000";
    QTest::newRow("no data") << "/silent" << false << Long << 300 << "no data for 300 ms" << QByteArray()
                             << qint64(1024) << "/silent";
    QTest::newRow("a healthy reply") << "/healthy" << false << Long << 0 << QString() << QByteArray("hello")
                                     << qint64(1024) << "/healthy";
    QTest::newRow("a redirect chain at the limit")
        << "/chain/5" << false << Long << 0 << QString() << QByteArray("hello") << qint64(1024) << "/healthy";
    QTest::newRow("a redirect chain past the limit")
        << "/chain/6" << false << Long << 0 << "Maximum (5) redirects followed" << QByteArray()
        << qint64(1024) << "/chain/1";
    QTest::newRow("a certificate error")
        << "/healthy" << true << Long << 0 << "SSL certificate problem: self-signed certificate"
        << QByteArray() << qint64(0) << "(handshake)";
}

void tst_BoundedHttp::repliesAreBounded()
{
    QFETCH(QString, path);
    QFETCH(bool, tls);
    QFETCH(int, deadlineMs);
    QFETCH(int, noDataMs);
    QFETCH(QString, line);
    QFETCH(QByteArray, body);
    QFETCH(qint64, sentAtMost);
    QFETCH(QString, peerPath);
    m_ended.clear();
    BoundedHttp http;
    HttpRequest request;
    request.url = QUrl(QStringLiteral("%1://127.0.0.1:%2%3")
                           .arg(tls ? "https" : "http")
                           .arg(tls ? m_tlsPort : m_port)
                           .arg(path));
    request.followRedirects = true;
    request.deadlineMs = deadlineMs;
    request.noDataMs = noDataMs;
    QSignalSpy finished(&http, &BoundedHttp::finished);
    QElapsedTimer clock;
    clock.start();
    const quint64 id = http.start(request);
    QVERIFY(id != 0);
    // A net far above what any row needs.
    QVERIFY(finished.wait(deadlineMs + 20000));
    const qint64 tookMs = clock.elapsed();
    QCOMPARE(finished.at(0).at(0).toULongLong(), id);
    const HttpReply reply = finished.at(0).at(1).value<HttpReply>();
    QCOMPARE(reply.why(), line);
    // What a reply holds is bounded where it is read, not only once the transfer has ended.
    QVERIFY2(reply.body.size() <= BoundedHttp::MaxBodyBytes, qPrintable(QString::number(reply.body.size())));
    if (line.isEmpty())
        QCOMPARE(reply.body, body);
    QCOMPARE(reply.certificateError, tls);
    if (line.startsWith("the transfer took longer than"))
        QVERIFY2(tookMs >= deadlineMs * 9 / 10, qPrintable(QString::number(tookMs)));
    QCOMPARE(http.openTransfers(), 0);
    // The peer sees the connection closed while this client lives on, and soon.
    const auto seen = [&] {
        for (const Ended &e : qAsConst(m_ended))
            if (e.path == peerPath)
                return true;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(seen(), 10000);
    for (const Ended &e : qAsConst(m_ended)) {
        if (e.path != peerPath)
            continue;
        qInfo("the peer's connection for %s took %lld bytes, closed after %lld ms", qPrintable(e.path),
              e.sent, e.ms);
        QVERIFY2(e.closed, qPrintable(e.path));
        if (sentAtMost > 0)
            QVERIFY2(e.sent <= sentAtMost, qPrintable(QString::number(e.sent)));
    }
}

QTEST_GUILESS_MAIN(tst_BoundedHttp)
#include "tst_bounded_http.moc"
