/*
 * Runs the CZModem engine against the lrzsz programs and against scripted peers, in ZMODEM and
 * YMODEM, in both directions. Each data-driven test builds its source files in a fresh temporary
 * directory, runs a peer and calls the blocking sendFile or receiveFiles, then compares the bytes
 * that arrived. Link wires the engine to the peer either through stdin and stdout pipes, or over
 * loopback TCP through CTelnetClient and FfRelay. Scripted tests instead watch signal_tx_message
 * and feed answers back through slot_rx_message on a zero-delay timer. Some tests also check
 * resume offsets, refused names, cancellation, carrier loss and the per-transfer log files.
 */
#include "c_telnet_client.h"
#include "c_z_modem.h"
#include "telnet_codec.h"
#include "zmodem_encoder.h"
#include "zmodem_protocol.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

// The engine against lrzsz (sz, rz, sb, rb) over pipes, and over a loopback TCP path through the
// telnet client and a relay that behaves like a bridge with 0xFF doubling on.
class TstCZModem : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void receiveFromSz_data();
    void receiveFromSz();
    void sendToRz_data();
    void sendToRz();
    void ymodemReceiveFromSb_data();
    void ymodemReceiveFromSb();
    void ymodemSendToRb_data();
    void ymodemSendToRb();
    void resumeByRz();
    void resumeLocalPartialFile();
    void hostileNames_data();
    void hostileNames();
    void writeFailureCancels();
    void cancelCarrierAndNesting();
    void tooLargeFileRefused();
    void transferLogsAreUnique();
    void ackEveryCounts_data();
    void ackEveryCounts();
    void ymodemBlockLayout_data();
    void ymodemBlockLayout();
    void zrinitInDataIsNotSuccess();
    void ymodemReceiveScripted_data();
    void ymodemReceiveScripted();
    void interruptedTransfers_data();
    void interruptedTransfers();

private:
    // Writes data to name under m_src and returns the full path, or an empty string if the file
    // cannot be opened.
    QString makeFile(const QString &name, const QByteArray &content);
    // Deterministic test payloads keyed by kind: the same kind always gives the same bytes, so
    // tests can rebuild the expected content instead of keeping a copy.
    static QByteArray content(const QString &kind);
    // Returns the file's bytes, or the text "<missing>" when it cannot be opened, so a comparison
    // against expected content fails with visible output.
    QByteArray readFile(const QString &path);

    // Created in init and deleted in cleanup, so each test function and each data row gets an
    // empty directory.
    QTemporaryDir *m_tmp = nullptr;
    // The src and dst subdirectories of m_tmp, created in init.
    QString m_src, m_dst;
};

namespace {
// Stands for the gateway's bridge: a TCP server whose one client is relayed to a peer process,
// doubling 0xFF towards the client and collapsing FF FF from it.
class FfRelay : public QObject
{
public:
    // The server listens on a system-chosen loopback port, which port() reports. Only the newest
    // accepted connection is kept in m_conn.
    FfRelay(QProcess *peer) : m_peer(peer)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            m_conn = m_server.nextPendingConnection();
            connect(m_conn, &QTcpSocket::readyRead, this, [this] {
                // Bytes from the telnet client pass through the codec, which collapses FF FF
                // pairs, before they reach the peer's stdin. A read that decodes to nothing writes
                // nothing.
                const QByteArray b = m_codec.decode(m_conn->readAll());
                if (!b.isEmpty())
                    m_peer->write(b);
            });
        });
        // Peer stdout is escaped so that every 0xFF goes to the client doubled.
        connect(m_peer, &QProcess::readyReadStandardOutput, this, [this] {
            const QByteArray b = TelnetCodec::escape(m_peer->readAllStandardOutput());
            // Output that arrives before the client has connected is read and dropped. Link::start
            // therefore connects the client before starting the peer.
            if (!m_conn)
                return;
            // uneven chunks, so FF FF pairs also get split between reads
            for (int i = 0; i < b.size();) {
                // Each chunk is 1 to 3000 bytes, since bounded(3000) yields 0..2999. A 5000-byte
                // escaped burst might go out as 1200, 2999 and 801 bytes.
                const int n = qMin(b.size() - i, 1 + int(QRandomGenerator::global()->bounded(3000)));
                m_conn->write(b.constData() + i, n);
                m_conn->flush();
                i += n;
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    QProcess *m_peer;
    QTcpServer m_server;
    QTcpSocket *m_conn = nullptr;
    TelnetCodec m_codec;
};

// The engine and one peer process, wired directly or through the telnet client and the relay.
struct Link
{
    // Engine under test; its slots and signals run on the test's event loop.
    CZModem eng;
    QProcess peer;
    // Set only in telnet mode. Both pointers are owned and deleted by the destructor.
    FfRelay *relay = nullptr;
    CTelnetClient *client = nullptr;

    // The most recent engine log lines, printed by the destructor when the test has failed.
    QStringList lines;
    // dir becomes the peer's working directory, where rz and rb write received files. log is the
    // shared peer stderr file, opened in append mode so several Links in one test add to it.
    Link(const QString &dir, const QString &log)
    {
        QObject::connect(&eng, &CZModem::signal_log_text, &eng, [this](QString &l) {
            lines << l;
            // Capped at 60 entries by dropping the oldest line.
            if (lines.size() > 60)
                lines.removeFirst();
        });
        // Engine logs go under dir/logs.
        eng.setLogDirectory(dir + "/logs");
        peer.setWorkingDirectory(dir);
        peer.setStandardErrorFile(log, QIODevice::Append);
    }
    // Deletes the client before the relay whose server it is connected to, then kills a peer that
    // is still running so it cannot outlive the test directory.
    ~Link()
    {
        delete client;
        delete relay;
        if (QTest::currentTestFailed())
            qWarning("engine log:\n%s", qPrintable(lines.join('\n')));
        if (peer.state() != QProcess::NotRunning) {
            peer.kill();
            peer.waitForFinished(3000);
        }
    }
    // Returns false if the telnet client is not in ConnOk within 5 s, or if the peer fails to
    // start within 5 s.
    bool start(const QString &program, const QStringList &args, bool telnet)
    {
        // Pipe mode: every engine transmission goes to the peer's stdin, and every stdout read is
        // handed to the engine.
        if (!telnet) {
            QObject::connect(&eng, &CZModem::signal_tx_message, &peer,
                             [this](QByteArray &m) { peer.write(m); });
            QObject::connect(&peer, &QProcess::readyReadStandardOutput, &eng, [this] {
                QByteArray b = peer.readAllStandardOutput();
                eng.slot_rx_message(b);
            });
        } else {
            // Telnet mode: engine, client, relay, peer. The engine's carrier follows the client's
            // connection state, so a dropped connection reaches setCarrier(false).
            relay = new FfRelay(&peer);
            client = new CTelnetClient(QStringLiteral("127.0.0.1"), relay->port(), 0);
            client->setDumpDirectory(QString());
            QObject::connect(client, &CTelnetClient::signalTelnetRxMessage, &eng, &CZModem::slot_rx_message);
            QObject::connect(&eng, &CZModem::signal_tx_message, client,
                             [this](QByteArray &m) { client->writeDelayed(m, true); });
            QObject::connect(
                client, &CTelnetClient::signalConnChanged, &eng,
                [this](CTelnetClient::ConnState s) { eng.setCarrier(s == CTelnetClient::ConnOk); });
            client->connectToServer();
            if (!QTest::qWaitFor([this] { return client->connState() == CTelnetClient::ConnOk; }, 5000))
                return false;
        }
        // Started only after the connection wait, so the relay already has m_conn when the first
        // peer output arrives.
        peer.start(program, args);
        return peer.waitForStarted(5000);
    }
    // Closes the peer's stdin so it sees end of input, then waits up to 15 s. Succeeds only on a
    // normal exit with code 0 and logs the state otherwise.
    bool finish()
    {
        peer.closeWriteChannel();
        const bool done = peer.state() == QProcess::NotRunning || peer.waitForFinished(15000);
        if (!done || peer.exitStatus() != QProcess::NormalExit || peer.exitCode() != 0)
            qWarning("peer: finished %d, status %d, exit code %d", done, int(peer.exitStatus()),
                     peer.exitCode());
        return done && peer.exitStatus() == QProcess::NormalExit && peer.exitCode() == 0;
    }
};
} // namespace

// Skips the whole test case unless all four lrzsz programs are on PATH.
void TstCZModem::initTestCase()
{
    for (const char *p : {"sz", "rz", "sb", "rb"})
        if (QStandardPaths::findExecutable(p).isEmpty())
            QSKIP("lrzsz is not installed");
}

void TstCZModem::init()
{
    m_tmp = new QTemporaryDir;
    QVERIFY(m_tmp->isValid());
    // The temporary directory becomes the current directory, so relative paths such as the default
    // "logs" directory and lrzsz's working files land inside it.
    QDir::setCurrent(m_tmp->path());
    m_src = m_tmp->filePath("src");
    m_dst = m_tmp->filePath("dst");
    QDir().mkpath(m_src);
    QDir().mkpath(m_dst);
}

void TstCZModem::cleanup()
{
    // On failure, prints the last 3000 bytes of the shared peer stderr log.
    if (QTest::currentTestFailed()) {
        QFile log(m_tmp->filePath("peer.log"));
        if (log.open(QIODevice::ReadOnly))
            qWarning("peer log:\n%s", log.readAll().right(3000).constData());
    }
    // Leaves the temporary directory before deleting it, so the process does not sit in a removed
    // directory.
    QDir::setCurrent(QDir::tempPath());
    delete m_tmp;
    m_tmp = nullptr;
}

QByteArray TstCZModem::content(const QString &kind)
{
    if (kind == "empty")
        return QByteArray();
    if (kind == "one")
        return QByteArray("x");
    // 40 rounds of all byte values, 10240 bytes, followed by the seven bytes @ CR @ CR and three
    // 0x18, for 10247 bytes in all.
    if (kind == "all256") {
        QByteArray b;
        for (int r = 0; r < 40; ++r)
            for (int i = 0; i < 256; ++i)
                b.append(char(i));
        return b + "@\r@\r\x18\x18\x18";
    }
    if (kind == "ff")
        return QByteArray(20000, '\xff');
    // "big" is 3 << 20 = 3145728 bytes; any other kind, "random" included, is 300 * 1024 + 17 =
    // 307217 bytes.
    const int size = kind == "big" ? 3 << 20 : 300 * 1024 + 17;
    QByteArray b(size, '\0');
    // Seeded with the size, so every call for the same kind repeats the same sequence.
    QRandomGenerator rng(size);
    for (int i = 0; i < size; ++i)
        b[i] = char(rng.generate());
    return b;
}

QString TstCZModem::makeFile(const QString &name, const QByteArray &data)
{
    const QString path = m_src + "/" + name;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    f.write(data);
    return path;
}

QByteArray TstCZModem::readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// ---------------------------------------------------------------- ZMODEM

void TstCZModem::receiveFromSz_data()
{
    // Each row gives extra sz options, the payload kinds to send in one batch, and whether to go
    // through the telnet path.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("kinds");
    QTest::addColumn<bool>("telnet");
    // The batch covers one byte, zero bytes, every byte value, a long run of 0xFF and random data.
    const QStringList batch{"one", "empty", "all256", "ff", "random"};
    QTest::newRow("plain batch") << QStringList() << batch << false;
    QTest::newRow("window") << QStringList{"-w", "1024", "-L", "512", "-l", "512"} << batch << false;
    QTest::newRow("escape all") << QStringList{"-e"} << QStringList{"all256", "random"} << false;
    QTest::newRow("crc16") << QStringList{"-o"} << QStringList{"all256", "ff"} << false;
    QTest::newRow("8k") << QStringList{"-8"} << QStringList{"random", "big"} << false;
    QTest::newRow("telnet bridge") << QStringList() << batch << true;
    QTest::newRow("telnet bridge window")
        << QStringList{"-w", "1024", "-L", "512", "-l", "512"} << QStringList{"ff", "random"} << true;
}

void TstCZModem::receiveFromSz()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, kinds);
    QFETCH(bool, telnet);
    QStringList files;
    // The "one" file carries blanks in its name. The check below expects them to arrive as
    // underscores.
    for (const QString &k : kinds)
        files << makeFile(k + (k == "one" ? " with blanks.bin" : ".bin"), content(k));
    Link link(m_tmp->path(), m_tmp->filePath("peer.log"));
    QByteArray sent;
    // Collects everything the engine transmits, alongside Link's own wiring to the peer.
    connect(&link.eng, &CZModem::signal_tx_message, this, [&sent](QByteArray &m) { sent += m; });
    QVERIFY(link.start("sz", args + files, telnet));
    // Receives into m_dst with a 512 fifth argument; ackEveryCounts shows that argument sets how
    // often ZCRCQ is acknowledged.
    const int r = link.eng.receiveFiles(false, true, false, 5000, 512, m_dst);
    QCOMPARE(r, int(CZModem::ResultComplete));
    QVERIFY(link.finish());
    // One closing ZFIN: the sender's trailing CR LF is no reason to repeat it, and repeats would
    // reach the remote shell once the sender has exited.
    QCOMPARE(sent.count(QByteArray("**\x18"
                                   "B0800000000")),
             1);
    for (const QString &k : kinds) {
        // Blanks in the sent name become underscores on the receiving side.
        const QString name = k + (k == "one" ? "_with_blanks.bin" : ".bin");
        QVERIFY2(readFile(m_dst + "/" + name) == content(k), qPrintable(name));
    }
}

void TstCZModem::sendToRz_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("block");
    QTest::addColumn<int>("window");
    QTest::addColumn<QStringList>("kinds");
    QTest::addColumn<bool>("telnet");
    const QStringList all{"empty", "one", "all256", "ff", "random"};
    QTest::newRow("128 no window") << QStringList() << 128 << 0 << all << false;
    QTest::newRow("1024 window 1024")
        << QStringList() << 1024 << 1024 << QStringList{"all256", "random"} << false;
    QTest::newRow("8192") << QStringList() << 8192 << 0 << QStringList{"random", "big"} << false;
    QTest::newRow("adaptive") << QStringList() << 0 << 0 << QStringList{"one", "random"} << false;
    QTest::newRow("adaptive window") << QStringList() << 0 << 4096 << QStringList{"random"} << false;
    QTest::newRow("rz -e") << QStringList{"-e"} << 1024 << 0 << QStringList{"all256", "random"} << false;
    QTest::newRow("rz errors") << QStringList{"--errors", "4000"} << 1024 << 0 << QStringList{"random"}
                               << false;
    QTest::newRow("rz errors window")
        << QStringList{"--errors", "4000"} << 512 << 2048 << QStringList{"random"} << false;
    QTest::newRow("telnet bridge") << QStringList() << 1024 << 0 << all << true;
}

// Each kind gets its own rz run and Link, so bytesSent is checked for one file at a time.
void TstCZModem::sendToRz()
{
    QFETCH(QStringList, args);
    QFETCH(int, block);
    QFETCH(int, window);
    QFETCH(QStringList, kinds);
    QFETCH(bool, telnet);
    for (const QString &k : kinds) {
        const QString name = k + (k == "one" ? " with blanks.bin" : ".bin");
        const QString path = makeFile(name, content(k));
        // rz runs in m_dst, so the received file lands there under the sent name.
        Link link(m_dst, m_tmp->filePath("peer.log"));
        // rz is always given -y in front of the row's options.
        QVERIFY(link.start("rz", QStringList{"-y"} + args, telnet));
        const int r = link.eng.sendFile(path, false, window, false, 5000, block, false);
        QCOMPARE(r, int(CZModem::ResultComplete));
        QVERIFY(link.finish());
        QVERIFY2(readFile(m_dst + "/" + name) == content(k), qPrintable(name));
        // bytesSent must equal the file size, 0 for the empty file.
        QCOMPARE(link.eng.bytesSent(), qint64(content(k).size()));
    }
}

// ---------------------------------------------------------------- YMODEM

void TstCZModem::ymodemReceiveFromSb_data()
{
    QTest::addColumn<QStringList>("kinds");
    QTest::addColumn<bool>("telnet");
    QTest::newRow("batch") << QStringList{"one", "all256", "random", "empty"} << false;
    QTest::newRow("telnet bridge") << QStringList{"ff", "all256"} << true;
}

// sb sends the whole batch in one run.
void TstCZModem::ymodemReceiveFromSb()
{
    QFETCH(QStringList, kinds);
    QFETCH(bool, telnet);
    QStringList files;
    for (const QString &k : kinds)
        files << makeFile(k + ".bin", content(k));
    Link link(m_tmp->path(), m_tmp->filePath("peer.log"));
    QVERIFY(link.start("sb", files, telnet));
    QElapsedTimer t;
    t.start();
    // The third flag selects YMODEM, as it does in the other YMODEM calls.
    const int r = link.eng.receiveFiles(false, true, true, 3000, 0, m_dst);
    QCOMPARE(r, int(CZModem::ResultComplete));
    QVERIFY(link.finish());
    // 20 s is well above the 3000 ms timeout passed to the engine. Waiting on the sender instead
    // of requesting first would overrun it.
    QVERIFY2(t.elapsed() < 20000, "the receiver must ask at once, not wait for the sender");
    for (const QString &k : kinds)
        QVERIFY2(readFile(m_dst + "/" + k + ".bin") == content(k), qPrintable(k));
}

void TstCZModem::ymodemSendToRb_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("block");
    QTest::addColumn<bool>("telnet");
    QTest::newRow("empty") << "empty" << 128 << false;
    QTest::newRow("one") << "one" << 128 << false;
    QTest::newRow("all256") << "all256" << 128 << false;
    QTest::newRow("random 1k blocks") << "random" << 1024 << false;
    QTest::newRow("telnet ff") << "ff" << 1024 << true;
}

// rb is started with -y, and the same engine call sets the YMODEM flag with the row's block size.
void TstCZModem::ymodemSendToRb()
{
    QFETCH(QString, kind);
    QFETCH(int, block);
    QFETCH(bool, telnet);
    // a name too long for a 128-byte block 0 goes in a 1024-byte one
    const QString name = kind == "one" ? QString(150, 'n') + ".bin" : kind + ".bin";
    const QString path = makeFile(name, content(kind));
    Link link(m_dst, m_tmp->filePath("peer.log"));
    // rb writes into m_dst, the Link's working directory.
    QVERIFY(link.start("rb", {"-y"}, telnet));
    const int r = link.eng.sendFile(path, false, 0, true, 5000, block, false);
    QCOMPARE(r, int(CZModem::ResultComplete));
    QVERIFY(link.finish());
    QCOMPARE(readFile(m_dst + "/" + name), content(kind));
}

// ---------------------------------------------------------------- resume, names, failures

void TstCZModem::resumeByRz()
{
    // The resume is exercised by rz -r against a 3000-byte partial copy already in m_dst.
    const QByteArray data = content("random");
    const QString path = makeFile("r.bin", data);
    QFile part(m_dst + "/r.bin");
    QVERIFY(part.open(QIODevice::WriteOnly));
    // 3000 is not a multiple of 1024, so the resume point has to be rounded.
    part.write(data.left(3000));
    part.close();
    Link link(m_dst, m_tmp->filePath("peer.log"));
    QVERIFY(link.start("rz", {"-r"}, false));
    QCOMPARE(link.eng.sendFile(path, true, 0, false, 5000, 1024, false), int(CZModem::ResultComplete));
    QVERIFY(link.finish());
    // 3000 rounded down to a multiple of 1024 gives 2048, the offset the transfer restarts from.
    QCOMPARE(link.eng.startOffset(), qint64(2048));
    QCOMPARE(readFile(m_dst + "/r.bin"), data);
}

// Runs twice with a reused p.bin: once with a good 3000-byte prefix, once with 312217 bytes of
// 'z', 5000 more than the 307217-byte source.
void TstCZModem::resumeLocalPartialFile()
{
    const QByteArray data = content("random");
    // a shorter good prefix resumes at a multiple of 1024; a longer stale file must not keep its tail
    for (int localSize : {3000, int(data.size()) + 5000}) {
        // The longer case replaces the good prefix with junk, so a wrong resume would be caught by
        // the content check.
        QByteArray local = data.left(3000);
        if (localSize > 3000)
            local = QByteArray(localSize, 'z');
        const QString path = makeFile("p.bin", data);
        QFile part(m_dst + "/p.bin");
        // Truncate is needed because the second pass reuses the path left by the first.
        QVERIFY(part.open(QIODevice::WriteOnly | QIODevice::Truncate));
        part.write(local);
        part.close();
        Link link(m_tmp->path(), m_tmp->filePath("peer.log"));
        QVERIFY(link.start("sz", {path}, false));
        // The first flag is set here, unlike in every other receive call, and sz is given no
        // resume option.
        QCOMPARE(link.eng.receiveFiles(true, false, false, 5000, 512, m_dst), int(CZModem::ResultComplete));
        QVERIFY(link.finish());
        // 3000 rounds down to 2048. The oversized local file restarts from 0 and must end up
        // exactly as long as the source.
        QCOMPARE(link.eng.startOffset(), localSize == 3000 ? qint64(2048) : qint64(0));
        QCOMPARE(readFile(m_dst + "/p.bin"), data);
    }
}

// Each row is a name offered in a forged ZFILE.
void TstCZModem::hostileNames_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("cancelled"); // else skipped with ZSKIP
    // The first five rows leave the download directory by a parent step, an absolute path, a
    // backslash parent or a drive prefix, and must end in a cancel.
    QTest::newRow("parent") << QByteArray("../x") << true;
    QTest::newRow("absolute") << QByteArray("/tmp/zelmont-abs-x") << true;
    QTest::newRow("inner parent") << QByteArray("a/../b") << true;
    QTest::newRow("backslash parent") << QByteArray("..\\x") << true;
    QTest::newRow("drive") << QByteArray("c:x") << true;
    // These two stay lexically inside dl. The first names a directory that does not exist; the
    // second goes through the "out" link to src.
    QTest::newRow("missing sub-folder") << QByteArray("sub/f") << false;
    QTest::newRow("sub-folder link out") << QByteArray("out/f") << false;
}

// A scripted ZMODEM sender with no lrzsz: the engine's requests are answered from canned headers
// until the file is refused.
void TstCZModem::hostileNames()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, cancelled);
    const QString dl = m_tmp->filePath("dl");
    QDir().mkpath(dl);
    // dl/out is a symbolic link to src, so a write through it would show up as a file in m_src.
    QVERIFY(QFile::link(m_tmp->filePath("src"), dl + "/out"));
    CZModem eng;
    QByteArray sent;
    ZmodemEncoder enc;
    QByteArray zfile;
    // A header with all four position bytes zero.
    quint8 hdr[4] = {0, 0, 0, 0};
    enc.appendBinHeader(zfile, Zm::ZFILE, hdr, false);
    // The file info: name, NUL, then size 5, modification time 0 and mode 100644.
    const QByteArray info = name + '\0' + "5 0 100644";
    enc.appendSubpacket(zfile, info.constData(), info.size(), Zm::ZCRCW, false);
    // a scripted sender: each ZRINIT is answered with the ZFILE, a ZSKIP ends it with ZFIN
    connect(&eng, &CZModem::signal_tx_message, &eng, [&](QByteArray &m) {
        sent += m;
        // B01 is taken as ZRINIT and answered with the ZFILE; B05 is taken as ZSKIP and answered
        // with ZFIN; B08 is answered with "OO" to close the session.
        QByteArray answer;
        if (m.startsWith("**\x18"
                         "B01"))
            answer = zfile;
        if (m.startsWith("**\x18"
                         "B05"))
            answer = enc.hexHeader(Zm::ZFIN, quint32(0));
        if (m.startsWith("**\x18"
                         "B08"))
            answer = "OO";
        if (!answer.isEmpty())
            QTimer::singleShot(0, &eng, [&eng, answer]() mutable { eng.slot_rx_message(answer); });
    });
    // Starts the session by injecting ZRQINIT once the event loop runs inside receiveFiles.
    QTimer::singleShot(0, &eng, [&eng, &enc] {
        QByteArray b = enc.hexHeader(Zm::ZRQINIT, quint32(0));
        eng.slot_rx_message(b);
    });
    eng.setLogDirectory(m_tmp->filePath("logs"));
    // logs is created before the listing is taken, so log files written into it do not change the
    // top-level entries compared below.
    QDir().mkpath(m_tmp->filePath("logs"));
    const QStringList before = QDir(m_tmp->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const int r = eng.receiveFiles(false, true, false, 2000, 512, dl);
    // Cancelled rows must send the cancel sequence; skipped rows must not.
    QVERIFY(sent.contains(ZmodemEncoder::cancelSequence()) == cancelled);
    QCOMPARE(r, cancelled ? -1 : int(CZModem::ResultComplete));
    // B09 is read as ZRPOS.
    QVERIFY(!sent.contains("**\x18"
                           "B09")); // never a ZRPOS: no file was opened
    // Nothing may appear in the temporary directory, in src through the link, or at the absolute
    // path, and dl must hold only the link.
    QCOMPARE(QDir(m_tmp->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    QCOMPARE(QDir(m_src).entryList(QDir::Files), QStringList());
    QVERIFY(!QFile::exists("/tmp/zelmont-abs-x"));
    QCOMPARE(QDir(dl).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"out"});
}

// With SIGXFSZ ignored, writing past RLIMIT_FSIZE fails with an error instead of killing the test
// process.
void TstCZModem::writeFailureCancels()
{
    // a file size limit makes the disk "full" after 100 KiB
    std::signal(SIGXFSZ, SIG_IGN);
    // The original limit is saved and restored after the transfer.
    rlimit old;
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
    const QString path = makeFile("w.bin", content("random"));
    Link link(m_tmp->path(), m_tmp->filePath("peer.log"));
    // sz starts before the limit is lowered, so the peer keeps the original limit.
    QVERIFY(link.start("sz", {path}, false));
    // Runs once receiveFiles is spinning the event loop. The random file is 307217 bytes, well
    // past the 102400-byte soft limit.
    QTimer::singleShot(0, [] {
        rlimit small{100 * 1024, RLIM_INFINITY};
        rlimit cur;
        getrlimit(RLIMIT_FSIZE, &cur);
        // Only the soft limit is lowered; the hard limit is kept.
        small.rlim_max = cur.rlim_max;
        setrlimit(RLIMIT_FSIZE, &small);
    });
    QElapsedTimer t;
    t.start();
    const int r = link.eng.receiveFiles(false, true, false, 5000, 512, m_dst);
    // Restored before any assertion can return early.
    setrlimit(RLIMIT_FSIZE, &old);
    QCOMPARE(r, -1);
    QVERIFY(t.elapsed() < 10000);
    // After the engine's cancel, sz must have ended with a non-zero exit code.
    link.peer.waitForFinished(15000);
    QVERIFY(link.peer.exitCode() != 0);
}

void TstCZModem::cancelCarrierAndNesting()
{
    CZModem eng;
    QByteArray sent;
    connect(&eng, &CZModem::signal_tx_message, &eng, [&sent](QByteArray &m) { sent += m; });
    // cancel acts within a read tick, not after the receive timeout
    QTimer::singleShot(200, &eng, [&eng] {
        // A single stray byte at 200 ms, before the cancel.
        QByteArray b("x");
        eng.slot_rx_message(b);
    });
    // Both nested calls, made at 300 ms while the outer receive is active, must return -1 each, so
    // the sum is -2.
    int nested = 0;
    QTimer::singleShot(300, &eng, [&] {
        nested = eng.receiveFiles(false, false, false, 1000, 0, m_dst);
        nested += eng.sendFile(m_src, false, 0, false, 1000, 0, false);
    });
    // The cancel at 400 ms must end a receive that has a 30 s timeout within 3 s.
    QTimer::singleShot(400, &eng, &CZModem::cancel);
    QElapsedTimer t;
    t.start();
    // No peer is connected; only the timers drive this receive.
    QCOMPARE(eng.receiveFiles(false, false, false, 30000, 0, m_dst), -1);
    QVERIFY(t.elapsed() < 3000);
    QCOMPARE(nested, -2);
    QVERIFY(sent.endsWith(ZmodemEncoder::cancelSequence()));

    // a lost connection ends a send
    QTimer::singleShot(200, &eng, [&eng] { eng.setCarrier(false); });
    // The carrier drops 200 ms into a send of a three-byte file that has no peer.
    t.restart();
    const QString path = makeFile("c.bin", "abc");
    QCOMPARE(eng.sendFile(path, false, 0, false, 30000, 0, false), int(CZModem::ResultCarrierLost));
    QVERIFY(t.elapsed() < 3000);
    // Restores the carrier, or the next transfer would start without a link.
    eng.setCarrier(true);

    // the owner goes away
    QTimer::singleShot(200, &eng, &CZModem::abort);
    // abort at 200 ms must end a YMODEM receive within 3 s and leave the engine inactive.
    t.restart();
    QCOMPARE(eng.receiveFiles(false, false, true, 30000, 0, m_dst), -1);
    QVERIFY(t.elapsed() < 3000);
    QVERIFY(!eng.isActive());
}

// 1 << 32 = 4294967296 bytes, one more than the largest value that fits in 32 bits.
void TstCZModem::tooLargeFileRefused()
{
    // wire positions have 32 bits: a sparse file of 4 GiB is refused before anything is offered
    QFile big(m_src + "/huge.bin");
    QVERIFY(big.open(QIODevice::WriteOnly));
    // resize makes a sparse file; a file system that cannot do this skips the test.
    if (!big.resize(qint64(1) << 32))
        QSKIP("no sparse files here");
    big.close();
    CZModem eng;
    QByteArray sent;
    connect(&eng, &CZModem::signal_tx_message, &eng, [&sent](QByteArray &m) { sent += m; });
    // In ZMODEM mode the only bytes sent are the cancel sequence.
    QCOMPARE(eng.sendFile(big.fileName(), false, 0, false, 1000, 1024, false), -1);
    QCOMPARE(sent, ZmodemEncoder::cancelSequence());
    // The YMODEM mode must refuse the file as well.
    QCOMPARE(eng.sendFile(big.fileName(), false, 0, true, 1000, 1024, false), -1);
    QFile::remove(big.fileName());
}

// Three failed sends in quick succession must each leave their own log file.
void TstCZModem::transferLogsAreUnique()
{
    CZModem eng;
    QStringList logs;
    // Sending a missing file fails at once, which puts all three runs close together in time.
    for (int i = 0; i < 3; ++i) { // three transfers within one second
        QCOMPARE(eng.sendFile(m_src + "/missing.bin", false, 0, false, 1000, 0, false), -1);
        logs << eng.lastLogFile();
    }
    // "logs" resolves against the current directory set in init, where the engine's default log
    // directory lands.
    QCOMPARE(QDir("logs").entryList(QDir::Files).size(), 3);
    QFile first(logs.first());
    QVERIFY(first.open(QIODevice::ReadOnly));
    const QByteArray text = first.readAll();
    QVERIFY(text.contains(": File send started\r\n"));
    QVERIFY(text.contains(": File send ends\r\n"));
}

void TstCZModem::ackEveryCounts_data()
{
    QTest::addColumn<int>("ackEvery");
    QTest::addColumn<int>("acks");
    // Expected acknowledgements for four 512-byte ZCRCQ/ZCRCE subpackets, before the ZCRCE
    // adjustment made below.
    QTest::newRow("512") << 512 << 4;
    QTest::newRow("1024") << 1024 << 2;
    QTest::newRow("0") << 0 << 4;
}

void TstCZModem::ackEveryCounts()
{
    QFETCH(int, ackEvery);
    QFETCH(int, acks);
    CZModem eng;
    eng.setLogDirectory(QString());
    QStringList lines;
    connect(&eng, &CZModem::signal_log_text, &eng, [&lines](QString &l) { lines << l; });
    auto dumpLog = qScopeGuard([&lines] {
        if (QTest::currentTestFailed())
            qWarning("engine log:\n%s", qPrintable(lines.join('\n')));
    });
    ZmodemEncoder enc;
    // 2048 bytes: four 512-byte subpackets.
    const QByteArray data = content("random").left(2048);
    QByteArray zfile, zdata;
    quint8 hdr[4] = {0, 0, 0, 0};
    // The ZFILE announces q.bin with size 2048.
    enc.appendBinHeader(zfile, Zm::ZFILE, hdr, true);
    const QByteArray info = QByteArray("q.bin") + '\0' + "2048 0 100644";
    enc.appendSubpacket(zfile, info.constData(), info.size(), Zm::ZCRCW, true);
    enc.appendBinHeader(zdata, Zm::ZDATA, hdr, true);
    // The first three subpackets end with ZCRCQ, which asks for an acknowledgement; the fourth
    // ends with ZCRCE. ZEOF at position 2048 follows.
    for (int i = 0; i < 4; ++i)
        enc.appendSubpacket(zdata, data.constData() + 512 * i, 512, i == 3 ? Zm::ZCRCE : Zm::ZCRCQ, true);
    quint8 eof[4];
    ZmodemEncoder::putPosition(2048, eof);
    enc.appendBinHeader(zdata, Zm::ZEOF, eof, true);
    QByteArray sent;
    int zrinits = 0;
    // ZRINIT (B01) is answered with the ZFILE the first time and with ZFIN after that; ZRPOS (B09)
    // with the whole data stream; ZFIN (B08) with "OO".
    connect(&eng, &CZModem::signal_tx_message, &eng, [&](QByteArray &m) {
        sent += m;
        QByteArray answer;
        if (m.startsWith("**\x18"
                         "B01"))
            answer = ++zrinits == 1 ? zfile : enc.hexHeader(Zm::ZFIN, quint32(0));
        else if (m.startsWith("**\x18"
                              "B09"))
            answer = zdata;
        else if (m.startsWith("**\x18"
                              "B08"))
            answer = "OO";
        if (!answer.isEmpty())
            QTimer::singleShot(0, &eng, [&eng, answer]() mutable { eng.slot_rx_message(answer); });
    });
    // A lone CR injected at the start; the engine's first ZRINIT triggers the script.
    QTimer::singleShot(0, &eng, [&eng] {
        QByteArray b("\r");
        eng.slot_rx_message(b);
    });
    QCOMPARE(eng.receiveFiles(false, true, false, 2000, ackEvery, m_dst), int(CZModem::ResultComplete));
    // ZCRCQ answers only: the last subpacket ends with ZCRCE, which is not acknowledged
    QCOMPARE(sent.count("**\x18"
                        "B03"),
             ackEvery == 0 ? 3 : acks - 1);
    QCOMPARE(readFile(m_dst + "/q.bin"), data);
}

void TstCZModem::ymodemBlockLayout_data()
{
    QTest::addColumn<bool>("streaming");
    QTest::addColumn<QByteArray>("start");
    // "C" asks for CRC-16, NAK (0x15) for a one-byte checksum, and "G" for streaming.
    QTest::newRow("acknowledged") << false << QByteArray("C");
    QTest::newRow("checksum receiver") << false << QByteArray("\x15");
    QTest::newRow("streaming G") << true << QByteArray("G");
}

void TstCZModem::ymodemBlockLayout()
{
    QFETCH(bool, streaming);
    QFETCH(QByteArray, start);
    // a scripted receiver: 'C' to start, ACK for every block, 'C' after the first EOT's ACK
    const QByteArray data = content("random").left(1000);
    const QString path = makeFile("y.bin", data);
    CZModem eng;
    eng.setLogDirectory(QString());
    QStringList lines;
    connect(&eng, &CZModem::signal_log_text, &eng, [&lines](QString &l) { lines << l; });
    auto dumpLog = qScopeGuard([&lines] {
        if (QTest::currentTestFailed())
            qWarning("engine log:\n%s", qPrintable(lines.join('\n')));
    });
    // Blocks are told apart from control bytes by size: any transmission over 100 bytes counts as
    // a block.
    QList<QByteArray> blocks;
    int eots = 0;
    connect(&eng, &CZModem::signal_tx_message, &eng, [&](QByteArray &m) {
        QByteArray answer;
        if (m.size() > 100) {
            blocks << m;
            // a streaming receiver acknowledges nothing but the closing empty block 0
            if (!streaming || blocks.size() == 1 + 1 + 1)
                answer = blocks.size() == 1 ? QByteArray("\x06") + start : QByteArray("\x06");
        } else if (m == "\x04") {
            // The first EOT is NAKed and the second is answered with ACK and C. In the
            // acknowledged rows this gives exactly two EOTs.
            answer = ++eots == 1 ? QByteArray("\x15")
                                 : QByteArray("\x06"
                                              "C"); // NAK the first EOT
        }
        if (!answer.isEmpty())
            QTimer::singleShot(0, &eng, [&eng, answer]() mutable { eng.slot_rx_message(answer); });
    });
    // The start byte is injected once the send loop runs, as a receiver's opening request.
    QTimer::singleShot(0, &eng, [&eng, start]() mutable { eng.slot_rx_message(start); });
    QCOMPARE(eng.sendFile(path, false, 0, true, 1000, 128, false), int(CZModem::ResultComplete));
    // 1000 bytes is more than 896, so one 1024-byte STX block carries all the data. That makes
    // three blocks with block 0 and the closing empty block.
    if (streaming) {
        // 1024-byte blocks while more than 896 bytes remain, sent without waiting for ACKs
        QCOMPARE(blocks.size(), 1 + 1 + 1);
        // STX, number and complement, 1024 data bytes and a two-byte CRC.
        QCOMPARE(blocks[1].size(), 3 + 1024 + 2);
        QCOMPARE(quint8(blocks[1][0]), quint8(Zm::STX));
        QCOMPARE(blocks[1].mid(3, 1000), data);
        return;
    }
    // Each data block is numbered i with complement 255 - i, and has two check bytes for "C" and
    // one for NAK.
    QCOMPARE(blocks.size(), 1 + 8 + 1); // block 0, eight data blocks, the empty block 0
    QVERIFY(blocks[0].startsWith(QByteArray("\x01\x00\xff", 3) + "y.bin" + '\0' + "1000 "));
    const int check = start == "C" ? 2 : 1; // CRC-16, or the checksum a NAK receiver asks for
    for (int i = 1; i <= 8; ++i) {
        QCOMPARE(blocks[i].size(), 3 + 128 + check);
        QCOMPARE(quint8(blocks[i][1]), quint8(i));
        QCOMPARE(quint8(blocks[i][2]), quint8(255 - i));
    }
    // The last block holds bytes 896..999 and is padded with 24 bytes of 0x1a up to 128.
    QCOMPARE(blocks[8].mid(3, 104), data.mid(896));
    QCOMPARE(blocks[8].mid(3 + 104, 24), QByteArray(24, '\x1a'));
    // The closing block 0 is number 0, complement 0xFF, and 128 zero bytes.
    QCOMPARE(blocks[9].mid(1, 130), QByteArray("\x00\xff", 2) + QByteArray(128, '\0'));
    QCOMPARE(blocks[0].size(), 3 + 128 + check);
    QCOMPARE(eots, 2);
}

// The engine's opening header is answered with ZRINIT, and the file offer with ZRPOS 0.
void TstCZModem::zrinitInDataIsNotSuccess()
{
    // a scripted receiver that answers the first ZCRCQ with ZRINIT: the file is not sent
    const QString path = makeFile("z.bin", content("random"));
    CZModem eng;
    eng.setLogDirectory(QString());
    ZmodemEncoder enc;
    QByteArray sent;
    bool dataSeen = false;
    connect(&eng, &CZModem::signal_tx_message, &eng, [&](QByteArray &m) {
        sent += m;
        QByteArray answer;
        if (m.startsWith("**\x18"
                         "B00")) {
            // Capability flags: 32-bit CRC, full duplex, overlapped I/O.
            const quint8 h[4] = {0, 0, 0, Zm::CANFC32 | Zm::CANFDX | Zm::CANOVIO};
            answer = enc.hexHeader(Zm::ZRINIT, h);
        } else if (m.startsWith("*\x18"
                                "C\x04")) {
            // the file offered again after the ZRINIT is skipped
            answer = dataSeen ? enc.hexHeader(Zm::ZSKIP, quint32(0)) : enc.hexHeader(Zm::ZRPOS, quint32(0));
        } else if (m.contains("\x18j") && !dataSeen) {
            // "\x18j" in a transmission marks the first ZCRCQ-ended subpacket. From then on, a
            // repeated file offer gets ZSKIP.
            dataSeen = true;
            const quint8 h[4] = {0, 0, 0, Zm::CANFC32 | Zm::CANFDX | Zm::CANOVIO};
            answer = enc.hexHeader(Zm::ZRINIT, h);
        }
        if (!answer.isEmpty())
            QTimer::singleShot(0, &eng, [&eng, answer]() mutable { eng.slot_rx_message(answer); });
    });
    // Window 1024 and 512-byte subpackets. A ZRINIT in the middle of the data must end in -1 and a
    // cancel, not in success.
    QCOMPARE(eng.sendFile(path, false, 1024, false, 1000, 512, false), -1);
    QVERIFY(dataSeen);
    QVERIFY(sent.endsWith(ZmodemEncoder::cancelSequence()));
}

namespace {
// Builds one 128-byte YMODEM block: SOH, number, complement, data, and a CRC-16 sent high byte
// first.
QByteArray yblock(int number, const QByteArray &payload, bool garble = false)
{
    // The payload is padded with zeros, or cut, to exactly 128 bytes.
    QByteArray d = payload.leftJustified(128, '\0', true);
    QByteArray b;
    b.append(char(Zm::SOH));
    b.append(char(number));
    // A garbled block carries 0 instead of 255 - number, so the number check fails while the CRC
    // stays correct.
    b.append(char(garble ? 0 : 255 - number));
    b += d;
    quint16 crc = 0;
    // Initial value 0, polynomial 0x1021, most significant bit first.
    for (char c : d) { // CRC-16/XMODEM, bit by bit, independent of the engine's table
        crc ^= quint16(quint8(c)) << 8;
        for (int k = 0; k < 8; ++k)
            crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
    }
    b.append(char(crc >> 8));
    b.append(char(crc));
    return b;
}
} // namespace

// The script works step by step: the i-th transmission must equal expect[i], and only then is
// answer[i] fed back. An empty answer means the engine goes on unprompted.
void TstCZModem::ymodemReceiveScripted_data()
{
    // each step: what the engine must send next, and the sender's answer to it
    QTest::addColumn<QList<QByteArray>>("expect");
    QTest::addColumn<QList<QByteArray>>("answer");
    QTest::addColumn<int>("result");
    const QByteArray data = content("random").left(200);
    // Block 0 announces g.bin with size 200.
    const QByteArray b0 = yblock(0, QByteArray("g.bin") + '\0' + "200 0 100644");
    const QByteArray ack("\x06"), nak("\x15"), c("C");
    // The expected trace: C gets block 0, ACK, C gets a garbled block 1, C again gets the good
    // one, ACK gets a garbled block 2, NAK gets the good one, ACK gets EOT followed by CR, and the
    // final ACK ends the script.
    QTest::newRow("garbled blocks, EOT CR") << QList<QByteArray>{c, ack, c, c, ack, nak, ack, ack}
                                            << QList<QByteArray>{b0,
                                                                 "",
                                                                 yblock(1, data.left(128), true),
                                                                 yblock(1, data.left(128)),
                                                                 yblock(2, data.mid(128), true),
                                                                 yblock(2, data.mid(128)),
                                                                 "\x04\r",
                                                                 ""}
                                            << int(CZModem::ResultComplete);
    // Two CAN bytes in place of the first data block must make the receive return -1.
    QTest::newRow("sender cancels") << QList<QByteArray>{c, ack, c} << QList<QByteArray>{b0, "", "\x18\x18"}
                                    << -1;
}

void TstCZModem::ymodemReceiveScripted()
{
    QFETCH(QList<QByteArray>, expect);
    QFETCH(QList<QByteArray>, answer);
    QFETCH(int, result);
    CZModem eng;
    eng.setLogDirectory(QString());
    QList<QByteArray> sent;
    connect(&eng, &CZModem::signal_tx_message, &eng, [&](QByteArray &m) {
        // A transmission that differs from the script, or one past its end, gets no answer, so the
        // engine stalls and the checks below fail.
        const int i = sent.size();
        sent << m;
        // answer holds the script's replies. The lambda captures it by reference from QFETCH.
        if (i < answer.size() && m == expect[i] && !answer[i].isEmpty()) {
            QByteArray a = answer[i];
            QTimer::singleShot(0, &eng, [&eng, a]() mutable { eng.slot_rx_message(a); });
        }
    });
    QCOMPARE(eng.receiveFiles(false, true, true, 3000, 0, m_dst), result);
    // Only the first expect.size() transmissions are compared; later ones are ignored.
    QCOMPARE(sent.mid(0, expect.size()), expect);
    if (result == CZModem::ResultComplete)
        QCOMPARE(readFile(m_dst + "/g.bin"), content("random").left(200));
}

// ---------------------------------------------------------------- interruptions

void TstCZModem::interruptedTransfers_data()
{
    // the point is the first transfer-log line or sent chunk that contains the marker
    QTest::addColumn<QString>("peer");
    // Matched against each engine log line and each transmitted chunk.
    QTest::addColumn<QByteArray>("marker");
    QTest::addColumn<QString>("action");
    // Each point names a protocol stage and the peer program that drives it.
    struct Point
    {
        const char *name;
        const char *peer;
        QByteArray marker;
    };
    // 14 points crossed with 3 actions give 42 rows.
    const Point points[] = {
        {"zmodem receive, before the first header", "sz", "File receive started"},
        {"zmodem receive, mid-data", "sz", "rzdata: send ACK to CRCQ"},
        {"zmodem receive, at ZEOF", "sz", "rzfile: ZEOF received"},
        {"zmodem receive, at ZFIN", "sz", "tryz: ZFIN received"},
        {"zmodem send, before the first header", "rz", "File send started"},
        {"zmodem send, mid-data", "rz", "zsdat32: sent: 1024 ZCRCG"},
        {"zmodem send, at ZEOF", "rz",
         QByteArray("*\x18"
                    "C\x0b",
                    4)},
        {"zmodem send, at ZFIN", "rz",
         "**\x18"
         "B08"},
        {"ymodem receive, block 0", "sb", "block number: 0"},
        {"ymodem receive, mid-data", "sb", "block number: 5"},
        {"ymodem receive, at EOT", "sb", "wcgetsec: EOT received"},
        {"ymodem send, block 0", "rb", "wctxpn: sending"},
        {"ymodem send, mid-data", "rb", "wctx: put sector OK"},
        {"ymodem send, at EOT", "rb", "wctx: sending EOT"},
    };
    // "cancel" calls cancel, "close" calls abort, and "link lost" drops the carrier.
    for (const Point &p : points)
        for (const char *action : {"cancel", "close", "link lost"})
            QTest::addRow("%s: %s", p.name, action) << p.peer << p.marker << action;
}

void TstCZModem::interruptedTransfers()
{
    QFETCH(QString, peer);
    QFETCH(QByteArray, marker);
    QFETCH(QString, action);
    // rz and rb receive, so the engine sends; sb and rb speak YMODEM.
    const bool send = peer == "rz" || peer == "rb";
    const bool ymodem = peer == "sb" || peer == "rb";
    const QString path = makeFile("i.bin", content("random"));
    // A sending engine runs rz or rb in m_dst. A receiving engine runs sz or sb in the temporary
    // directory, with the file given by absolute path.
    Link link(send ? m_dst : m_tmp->path(), m_tmp->filePath("peer.log"));
    CZModem &eng = link.eng;
    bool acted = false;
    // Fires once only, on the first match, even though the marker can show up again in later lines
    // or chunks.
    auto act = [&] {
        if (acted)
            return;
        acted = true;
        if (action == "cancel")
            eng.cancel();
        else if (action == "close")
            eng.abort();
        else
            eng.setCarrier(false);
    };
    // Log lines are matched as Latin-1 bytes against the marker.
    connect(&eng, &CZModem::signal_log_text, &eng, [&](QString &l) {
        if (l.toLatin1().contains(marker))
            act();
    });
    QByteArray sent;
    // Matches transmitted chunks, for the points whose marker is a header byte sequence.
    connect(&eng, &CZModem::signal_tx_message, &eng, [&](QByteArray &m) {
        sent += m;
        if (m.contains(marker))
            act();
    });
    // Exactly one end signal must arrive for the direction under test, whichever action ended it.
    QSignalSpy ends(&eng, send ? &CZModem::signal_end_file_send : &CZModem::signal_end_file_receive);
    // a window makes sz ask for acknowledgements, which the receiver logs mid-data
    const QStringList args = send           ? QStringList{"-y"}
                             : peer == "sz" ? QStringList{"-w", "4096", path}
                                            : QStringList{path};
    // Receive from sz passes a 4096-byte window.
    QVERIFY(link.start(peer, args, false));
    QElapsedTimer t;
    t.start();
    // Both directions use a 5 s timeout, so the 4 s limit below shows that the interruption, not
    // the timeout, ended the transfer.
    const int r = send ? eng.sendFile(path, false, 0, ymodem, 5000, 1024, false)
                       : eng.receiveFiles(false, true, ymodem, 5000, 0, m_dst);
    QVERIFY(acted);
    // Carrier loss gives ResultCarrierLost; cancel and abort give -1.
    QCOMPARE(r, action == "link lost" ? int(CZModem::ResultCarrierLost) : -1);
    QVERIFY(t.elapsed() < 4000);
    QVERIFY(!eng.isActive());
    QCOMPARE(ends.count(), 1);
    // the peer is told, unless the link is gone
    QCOMPARE(sent.endsWith(ZmodemEncoder::cancelSequence()), action != "link lost");
    // nothing of the transfer is left running: the engine serves the next one at once
    eng.setCarrier(true);
    // With the carrier restored, a send of a missing file must fail at once with -1, not run into
    // a transfer still in progress.
    QCOMPARE(eng.sendFile(m_src + "/missing.bin", false, 0, ymodem, 1000, 0, false), -1);
}

QTEST_GUILESS_MAIN(TstCZModem)
#include "tst_c_z_modem.moc"
