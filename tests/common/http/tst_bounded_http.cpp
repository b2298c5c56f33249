// Bounded HTTP against a loopback peer (python3) whose replies break every bound, seen from the
// peer's side: how much its connection took, and whether and when the client closed it. Name
// lookups that never end are made by a shim (LD_PRELOAD) in a child process that runs BoundedHttp.

#include "bounded_http.h"
#include "greeting_server.h"
#include "lookup_shim_env.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include "host_lookups.h"

namespace {
// How a row's https is served: the test's certificate untrusted, or trusted through its file.
constexpr int Plain = 0;
constexpr int Untrusted = 1;
constexpr int Trusted = 2;
} // namespace

class tst_BoundedHttp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void repliesAreBounded_data();
    void repliesAreBounded();
    void redirectsAreChecked_data();
    void redirectsAreChecked();
    void lookupsNeverHold_data();
    void lookupsNeverHold();
    void lookupsAreBounded_data();
    void lookupsAreBounded();

private:
    struct Ended
    {
        QString path;
        qint64 sent = 0;
        bool closed = false;
        qint64 ms = 0;
    };
    void readPeer();
    // A URL of the row with {P} (the peer's port), {T} (its TLS port) and {L} (a listener of the
    // row's own) filled in.
    QString fill(QString url, quint16 listener = 0) const
    {
        return url.replace("{P}", QString::number(m_port))
            .replace("{T}", QString::number(m_tlsPort))
            .replace("{L}", QString::number(listener));
    }

    QTemporaryDir m_dir;
    QString m_cert;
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
    // A self-signed certificate, which no client trusts unless a row gives it the file.
    const QString cert = m_dir.filePath(QStringLiteral("cert.pem"));
    const QString key = m_dir.filePath(QStringLiteral("key.pem"));
    m_cert = cert;
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                   "-addext", "subjectAltName=DNS:peer.loop.test,IP:127.0.0.1", "-keyout", key, "-out",
                   cert});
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
    QTest::addColumn<int>("tls");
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
    const QString unused = "more than 1048576 bytes read that were neither body nor headers";
    const qint64 buffers = 32 << 20;
    // A long deadline where a bound must end the transfer first.
    const int Long = 30000;
    QTest::newRow("chunked body without end at full speed")
        << "/endless-chunked" << Plain << Long << 0 << body << QByteArray() << buffers << "/endless-chunked";
    QTest::newRow("a huge Content-Length")
        << "/huge-length" << Plain << Long << 0 << body << QByteArray() << buffers << "/huge-length";
    // A redirect's own body is bounded as any other.
    QTest::newRow("a 3xx with an endless body of its own")
        << "/redirect-endless-body" << Plain << Long << 0 << body << QByteArray() << buffers
        << "/redirect-endless-body";
    QTest::newRow("a redirect to an endless body") << "/redirect/endless-chunked" << Plain << Long << 0
                                                   << body << QByteArray() << buffers << "/endless-chunked";
    QTest::newRow("an endless header line") << "/endless-header-line" << Plain << Long << 0 << headers
                                            << QByteArray() << buffers << "/endless-header-line";
    QTest::newRow("endless header lines") << "/endless-header-lines" << Plain << Long << 0 << headers
                                          << QByteArray() << buffers << "/endless-header-lines";
    // Parsed and dropped by libcurl, seen by no callback: what the sockets brought beyond body and
    // headers ends them, plain or TLS, long before the deadline and their time without data (both
    // far above what a mebibyte over loopback needs), at full speed or not.
    QTest::newRow("endless chunk extensions")
        << "/endless-chunk-extensions" << Plain << Long << 10000 << unused << QByteArray() << buffers
        << "/endless-chunk-extensions";
    QTest::newRow("endless chunk extensions over TLS")
        << "/endless-chunk-extensions" << Trusted << Long << 10000 << unused << QByteArray() << buffers
        << "/endless-chunk-extensions";
    // They are no data either: the time without data runs while only they come.
    QTest::newRow("chunk extensions dripping")
        << "/drip-chunk-extensions" << Plain << Long << 500 << "no data for 500 ms" << QByteArray()
        << qint64(1024) << "/drip-chunk-extensions";
    // A steady drip is data: only the deadline ends it, and one that fits the deadline completes.
    QTest::newRow("a drip within the deadline") << "/drip/20" << Plain << Long << 1000 << QString()
                                                << QByteArray(20, 'd') << qint64(1024) << "/drip/20";
    QTest::newRow("a drip past the deadline")
        << "/drip/1000" << Plain << 1500 << 1000 << "the transfer took longer than 1500 ms" << QByteArray()
        << qint64(1024) << "/drip/1000";
    QTest::newRow("no data") << "/silent" << Plain << Long << 300 << "no data for 300 ms" << QByteArray()
                             << qint64(1024) << "/silent";
    QTest::newRow("a healthy reply") << "/healthy" << Plain << Long << 0 << QString() << QByteArray("hello")
                                     << qint64(1024) << "/healthy";
    QTest::newRow("a redirect chain at the limit")
        << "/chain/5" << Plain << Long << 0 << QString() << QByteArray("hello") << qint64(1024) << "/healthy";
    QTest::newRow("a redirect chain past the limit")
        << "/chain/6" << Plain << Long << 0 << "Maximum (5) redirects followed" << QByteArray()
        << qint64(1024) << "/chain/1";
    QTest::newRow("a healthy reply over TLS") << "/healthy" << Trusted << Long << 0 << QString()
                                              << QByteArray("hello") << qint64(1024) << "/healthy";
    QTest::newRow("a certificate error")
        << "/healthy" << Untrusted << Long << 0 << "SSL certificate problem: self-signed certificate"
        << QByteArray() << qint64(0) << "(handshake)";
}

void tst_BoundedHttp::repliesAreBounded()
{
    QFETCH(QString, path);
    QFETCH(int, tls);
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
                           .arg(tls != Plain ? "https" : "http")
                           .arg(tls != Plain ? m_tlsPort : m_port)
                           .arg(path));
    request.followRedirects = true;
    request.deadlineMs = deadlineMs;
    request.noDataMs = noDataMs;
    if (tls == Trusted)
        request.caFile = m_cert;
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
    QCOMPARE(reply.certificateError, tls == Untrusted);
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

// Each hop of a redirect chain is checked before it is asked: at most 5, to http or https only,
// and once at https never back to http. A hop refused is never connected to: the listener of the
// row ({L}) must see no connection. Hops given as URLs; each but the last gets the peer's 302 to
// the next.
void tst_BoundedHttp::redirectsAreChecked_data()
{
    QTest::addColumn<QStringList>("hops");
    QTest::addColumn<QString>("line"); // empty: completed with "hello"
    const QString http = "http://127.0.0.1:{P}";
    const QString https = "https://127.0.0.1:{T}";
    const QString downgrade = "a redirect from https to http refused";
    QTest::newRow("http, https, back to http")
        << QStringList{http, https, "http://127.0.0.1:{L}/final"} << downgrade;
    QTest::newRow("https to http") << QStringList{https, "http://127.0.0.1:{L}/final"} << downgrade;
    QTest::newRow("https, https, back to http")
        << QStringList{https, https, "http://127.0.0.1:{L}/final"} << downgrade;
    // The other rules stay.
    QTest::newRow("http, https, https") << QStringList{http, https, https + "/healthy"} << QString();
    QTest::newRow("http to http") << QStringList{http, http + "/healthy"} << QString();
    // Followed, each would hand over what libcurl reads there: a local file, or an FTP server's.
    QTest::newRow("to a file") << QStringList{http, "file://{FILE}"}
                               << "a redirect to file refused: only http and https are followed";
    QTest::newRow("to FTP") << QStringList{http, "ftp://127.0.0.1:{L}/tle.txt"}
                            << "a redirect to ftp refused: only http and https are followed";
    QTest::newRow("https to FTP") << QStringList{https, "ftp://127.0.0.1:{L}/tle.txt"}
                                  << "a redirect to ftp refused: only http and https are followed";
}

void tst_BoundedHttp::redirectsAreChecked()
{
    QFETCH(QStringList, hops);
    QFETCH(QString, line);
    GreetingServer listener;
    QVERIFY(listener.isListening());
    const QString secret = m_dir.filePath(QStringLiteral("secret.txt"));
    QFile file(secret);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("secret") == 6);
    file.close();
    QString url = fill(hops.last(), listener.serverPort()).replace("{FILE}", secret);
    for (int i = hops.size() - 2; i >= 0; --i)
        url = fill(hops.at(i)) + "/location/" + QString::fromLatin1(QUrl::toPercentEncoding(url));
    BoundedHttp http;
    HttpRequest request;
    request.url = QUrl(url);
    request.followRedirects = true;
    request.deadlineMs = 10000;
    request.caFile = m_cert;
    QSignalSpy finished(&http, &BoundedHttp::finished);
    QVERIFY(http.start(request) != 0);
    QVERIFY(finished.wait(30000));
    const HttpReply reply = finished.at(0).at(1).value<HttpReply>();
    QCOMPARE(reply.why(), line);
    if (line.isEmpty())
        QCOMPARE(reply.body, QByteArray("hello"));
    QVERIFY2(!reply.body.contains("secret"), reply.body.constData());
    // Long enough for a connection that was made to be seen.
    QTest::qWait(200);
    QCOMPARE(listener.connections, 0);
}

namespace {

// bounded_http_child with the lookup shim loaded, and the lines it printed.
struct LookupChild
{
    QProcess process;
    QByteArray out;

    ~LookupChild()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    QTemporaryDir dir;

    bool start(const QStringList &args)
    {
        QProcessEnvironment env = withLookupShim(QProcessEnvironment::systemEnvironment(), LOOKUP_SHIM);
        env.insert("LOOKUP_SHIM_RELEASE", releasePath());
        process.setProcessEnvironment(env);
        process.start(BOUNDED_HTTP_CHILD, args);
        return process.waitForStarted(10000);
    }
    QString releasePath() const { return dir.filePath(QStringLiteral("release")); }
    // The lookups of *.held.test names end.
    void releaseHeldLookups()
    {
        QFile release(releasePath());
        QVERIFY(release.open(QIODevice::WriteOnly));
    }
    void read() { out += process.readAllStandardOutput(); }
    // The reason of an END line, "<n> <ms> <reason>".
    static QString reason(const QByteArray &line)
    {
        return QString::fromLatin1(line.mid(line.indexOf(' ', line.indexOf(' ') + 1) + 1));
    }
    QList<QByteArray> lines(const QByteArray &kind)
    {
        read();
        QList<QByteArray> found;
        for (const QByteArray &l : out.split('\n'))
            if (l.startsWith(kind + ' '))
                found << l.mid(kind.size() + 1);
        return found;
    }
};

} // namespace

// A name lookup that never ends (as with a name server that never answers) ends with its transfer:
// at its deadline, its time without data, its redirect's deadline, the destruction of BoundedHttp
// and the program's stop, each stamped in the child; its event loop never stands still. A name
// found is asked for at its addresses, and its certificate still checked against the name.
void tst_BoundedHttp::lookupsNeverHold_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("step"); // what ends it: "" (itself), "destroy" or "SIGTERM"
    QTest::addColumn<QString>("end");  // the END line's reason, decided by the code; empty: none
    const QString hangs = "http://a.hang.test:{P}/healthy";
    QTest::newRow("deadline") << hangs << QStringList{"--deadline", "1000"} << QString()
                              << "the transfer took longer than 1000 ms";
    QTest::newRow("no data") << hangs << QStringList{"--deadline", "30000", "--no-data", "500"} << QString()
                             << "no data for 500 ms";
    QTest::newRow("destroyed") << hangs << QStringList{"--destroy-after", "500"} << "destroy" << QString();
    QTest::newRow("SIGTERM") << hangs << QStringList{"--stay"} << "SIGTERM" << QString();
    QTest::newRow("a redirect to a host whose lookup never ends")
        << "http://127.0.0.1:{P}/location/" +
               QString::fromLatin1(QUrl::toPercentEncoding(fill("http://b.hang.test:{P}/healthy")))
        << QStringList{"--deadline", "1000", "--follow"} << QString()
        << "the transfer took longer than 1000 ms";
    QTest::newRow("a redirect to a host found")
        << "http://127.0.0.1:{P}/location/" +
               QString::fromLatin1(QUrl::toPercentEncoding(fill("http://c.loop.test:{P}/healthy")))
        << QStringList{"--follow"} << QString() << "completed 200 hello";
    QTest::newRow("a certificate for the name")
        << "https://peer.loop.test:{T}/healthy" << QStringList{"--ca", "{CERT}"} << QString()
        << "completed 200 hello";
    QTest::newRow("a certificate for another name")
        << "https://other.loop.test:{T}/healthy" << QStringList{"--ca", "{CERT}"} << QString()
        << "SSL: no alternative certificate subject name matches target host name 'other.loop.test'";
}

void tst_BoundedHttp::lookupsNeverHold()
{
    QFETCH(QString, url);
    QFETCH(QStringList, args);
    QFETCH(QString, step);
    QFETCH(QString, end);
    args.replaceInStrings("{CERT}", m_cert);
    LookupChild child;
    QVERIFY(child.start(QStringList{fill(url)} + args));
    // Nets far above what the code needs: a lookup waited for never ends.
    QTRY_VERIFY_WITH_TIMEOUT(!child.lines("BASE").isEmpty(), 30000);
    if (step == "destroy") {
        // The lookup never ends: a destruction that waited for it would never be said.
        QTRY_VERIFY2_WITH_TIMEOUT(!child.lines("DESTROYED").isEmpty(), "not destroyed within 20 s", 20000);
    } else if (step == "SIGTERM") {
        QTest::qWait(300);
        QElapsedTimer stopping;
        stopping.start();
        child.process.terminate();
        QVERIFY2(child.process.state() == QProcess::NotRunning || child.process.waitForFinished(10000),
                 "not ended 10 s after SIGTERM");
        qInfo("ended %lld ms after SIGTERM", stopping.elapsed());
        QCOMPARE(child.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.process.exitCode(), 0);
    }
    if (!end.isEmpty()) {
        QTRY_VERIFY2_WITH_TIMEOUT(!child.lines("END").isEmpty(), "not ended within 20 s", 20000);
        // Which rule ended it is the code's decision; when its timer fired is the event loop's.
        QCOMPARE(LookupChild::reason(child.lines("END").first()), end);
    }
    QVERIFY2(child.process.state() == QProcess::NotRunning || child.process.waitForFinished(20000),
             "still running");
    QCOMPARE(child.process.exitCode(), 0);
    // Its event loop never stood still; the net is far above a busy machine's hiccups.
    const QList<QByteArray> loop = child.lines("LOOP");
    QVERIFY2(!loop.isEmpty() && loop.first().toInt() < 2000, child.out.constData());
}

// However many names are waited for, at most HostLookups::MaxThreads are looked up at once; one
// name asked for again and again is looked up once; names past the bound wait their turn and are
// found; a lookup that outlives its transfer ends on its own.
void tst_BoundedHttp::lookupsAreBounded_data()
{
    QTest::addColumn<QString>("url"); // %1: the request's number
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("end"); // of every request
    QTest::addColumn<int>("peakLookups");
    QTest::addColumn<bool>("lookupsEnd"); // the lookup threads end with the child still running
    const QString deadline = "the transfer took longer than 1500 ms";
    QTest::newRow("40 names that never resolve")
        << "http://n%1.hang.test:{P}/healthy" << QStringList{"--count", "40", "--deadline", "1500"}
        << deadline << int(HostLookups::MaxThreads) << false;
    // Each redirect's name goes the same way, once the peer has answered its first hop: a deadline
    // far above what 40 connections to it need.
    QTest::newRow("40 redirects to names that never resolve")
        << "http://127.0.0.1:{P}/location/http%3A%2F%2Fr%1.hang.test%3A{P}%2Fhealthy"
        << QStringList{"--count", "40", "--deadline", "5000", "--follow"}
        << "the transfer took longer than 5000 ms" << int(HostLookups::MaxThreads) << false;
    QTest::newRow("20 slow names") << "http://n%1.slow.test:{P}/healthy"
                                   << QStringList{"--count", "20", "--deadline", "20000"}
                                   << "completed 200 hello" << int(HostLookups::MaxThreads) << true;
    QTest::newRow("one name 20 times")
        << "http://same.slow.test:{P}/healthy" << QStringList{"--count", "20", "--deadline", "20000"}
        << "completed 200 hello" << 1 << true;
    // Their lookups held until every transfer has ended, then let go: which end comes first is the
    // test's doing, not a race with the deadline.
    QTest::newRow("lookups outliving their transfers")
        << "http://m%1.held.test:{P}/healthy" << QStringList{"--count", "4", "--deadline", "1500", "--stay"}
        << deadline << 4 << true;
}

void tst_BoundedHttp::lookupsAreBounded()
{
    QFETCH(QString, url);
    QFETCH(QStringList, args);
    QFETCH(QString, end);
    QFETCH(int, peakLookups);
    QFETCH(bool, lookupsEnd);
    const int count = args.at(args.indexOf("--count") + 1).toInt();
    LookupChild child;
    QVERIFY(child.start(QStringList{fill(url)} + args << "--stay"));
    QTRY_VERIFY_WITH_TIMEOUT(child.lines("END").size() == count, 60000);
    child.releaseHeldLookups();
    for (const QByteArray &line : child.lines("END"))
        QCOMPARE(LookupChild::reason(line), end);
    const int base = child.lines("BASE").value(0).toInt();
    QVERIFY(base > 0);
    const auto peaks = [&] {
        int threads = 0, lookups = 0;
        for (const QByteArray &l : child.lines("THREADS")) {
            threads = qMax(threads, l.split(' ').value(0).toInt());
            lookups = qMax(lookups, l.split(' ').value(1).toInt());
        }
        return qMakePair(threads, lookups);
    };
    if (lookupsEnd)
        QTRY_COMPARE_WITH_TIMEOUT(child.lines("THREADS").last(), QByteArray::number(base) + " 0", 20000);
    qInfo("threads: %d before, at most %d; lookup threads at most %d", base, peaks().first, peaks().second);
    QVERIFY2(peaks().first <= base + peakLookups,
             qPrintable(QStringLiteral("%1 threads at most, %2 before").arg(peaks().first).arg(base)));
    QCOMPARE(peaks().second, peakLookups);
    child.process.terminate();
    QVERIFY2(child.process.waitForFinished(10000), "not ended 10 s after SIGTERM");
}

QTEST_GUILESS_MAIN(tst_BoundedHttp)
#include "tst_bounded_http.moc"
