#include "c_z_modem.h"
#include "scripted_peer.h"
#include "zmodem_decoder.h"
#include "zmodem_encoder.h"
#include "zmodem_protocol.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

// The sending roles stream long files without holding the event loop: a stream goes out in bounded
// bursts, so sockets drain and a Cancel click lands mid-stream.
class TstTransferSenders : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void streamYieldsToTheEventLoop_data();
    void streamYieldsToTheEventLoop();
    void fileCrcYieldsToTheEventLoop();
    void toRz_data();
    void toRz();
    void zsinitNeverAcknowledged();
    void takenOverReceiverQuiet();
    void takenOverOfferSkipped();

private:
    QString makeFile(int size);

    QTemporaryDir *m_tmp = nullptr;
    QByteArray m_data;
};

void TstTransferSenders::init()
{
    m_tmp = new QTemporaryDir;
    QVERIFY(m_tmp->isValid());
    QDir::setCurrent(m_tmp->path());
}

void TstTransferSenders::cleanup()
{
    QDir::setCurrent(QDir::tempPath());
    delete m_tmp;
    m_tmp = nullptr;
}

QString TstTransferSenders::makeFile(int size)
{
    m_data.resize(size);
    QRandomGenerator rng(size);
    for (int i = 0; i < size; ++i)
        m_data[i] = char(rng.generate());
    const QString path = m_tmp->filePath("s.bin");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(m_data) != size)
        return QString();
    return path;
}

void TstTransferSenders::streamYieldsToTheEventLoop_data()
{
    QTest::addColumn<bool>("ymodem");
    QTest::newRow("zmodem, window larger than the file") << false;
    QTest::newRow("ymodem streaming G") << true;
}

void TstTransferSenders::streamYieldsToTheEventLoop()
{
    QFETCH(bool, ymodem);
    // a scripted receiver that lets everything through and never acknowledges
    const QString path = makeFile(4 << 20);
    QVERIFY(!path.isEmpty());
    CZModem eng;
    eng.setLogDirectory(QString());
    ZmodemEncoder enc;
    qint64 sent = 0;
    qint64 postedAt = -1;
    qint64 ranAt = -1;
    QByteArray tail;
    connect(&eng, &CZModem::signal_tx_message, &eng, [&](QByteArray &m) {
        sent += m.size();
        tail = (tail + m).right(64);
        QByteArray answer;
        if (m.startsWith("**\x18"
                         "B00")) {
            answer = receiverInit(enc);
        } else if (m.startsWith("*\x18"
                                "A\x04")) {
            answer = enc.hexHeader(Zm::ZRPOS, quint32(0));
        } else if (postedAt < 0 && m.size() > 1000 && (!ymodem || quint8(m[1]) == 1)) {
            // the first data: a Cancel click queued now must land long before the file went out
            postedAt = sent;
            QTimer::singleShot(0, &eng, [&] {
                ranAt = sent;
                eng.cancel();
            });
        }
        answerLater(eng, answer);
    });
    if (ymodem)
        answerLater(eng, "G");
    QCOMPARE(eng.sendFile(path, false, 8 << 20, ymodem, 5000, 8192, false), -1);
    QVERIFY(postedAt > 0);
    QVERIFY(ranAt >= postedAt);
    QVERIFY2(ranAt - postedAt < 100 * 1024, qPrintable(QString::number(ranAt - postedAt)));
    QVERIFY(tail.endsWith(ZmodemEncoder::cancelSequence()));
}

void TstTransferSenders::fileCrcYieldsToTheEventLoop()
{
    // a scripted receiver asks for the CRC of a long file, then skips it
    const QString path = makeFile(3 << 20);
    QVERIFY(!path.isEmpty());
    quint32 expected = 0xFFFFFFFFu; // CRC-32, bit by bit, independent of the engine's table
    for (char c : qAsConst(m_data)) {
        expected ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            expected = (expected & 1) ? (expected >> 1) ^ 0xEDB88320u : expected >> 1;
    }
    expected = ~expected;
    CZModem eng;
    eng.setLogDirectory(QString());
    ZmodemEncoder enc;
    ZmodemDecoder dec;
    qint64 crc = -1;
    bool crcSentAtOnce = true;
    QByteArray tail;
    connect(&eng, &CZModem::signal_tx_message, &eng, [&](QByteArray &m) {
        tail = (tail + m).right(64);
        QByteArray answer;
        int used = 0;
        const bool header = dec.push(m.constData(), m.size(), used) == ZmodemDecoder::Header;
        if (header && dec.frameType() == Zm::ZRQINIT) {
            answer = receiverInit(enc);
        } else if (header && dec.frameType() == Zm::ZFILE && crc < 0) {
            dec.huntHeader();
            QTimer::singleShot(0, &eng, [&] {
                QByteArray request = enc.hexHeader(Zm::ZCRC, quint32(0));
                eng.slot_rx_message(request);
                // a long file's CRC is not computed in one go
                crcSentAtOnce = crc >= 0;
            });
        } else if (header && dec.frameType() == Zm::ZCRC) {
            crc = dec.position();
            answer = enc.hexHeader(Zm::ZSKIP, quint32(0));
        }
        answerLater(eng, answer);
    });
    QCOMPARE(eng.sendFile(path, false, 0, false, 5000, 1024, false), -1);
    QCOMPARE(quint32(crc), expected);
    QVERIFY(!crcSentAtOnce);
    QVERIFY(tail.endsWith(ZmodemEncoder::cancelSequence()));
}

void TstTransferSenders::toRz_data()
{
    QTest::addColumn<bool>("ymodem");
    QTest::addColumn<int>("window");
    // bursts that end while the window is still open go on from the event loop, acknowledgements
    // arriving between them
    QTest::newRow("zmodem, big window") << false << (1 << 20);
    // rz answers the YMODEM start with its ZRINIT: the file goes through ZMODEM
    QTest::newRow("ymodem start meets rz") << true << 0;
}

void TstTransferSenders::toRz()
{
    QFETCH(bool, ymodem);
    QFETCH(int, window);
    if (QStandardPaths::findExecutable("rz").isEmpty())
        QSKIP("lrzsz is not installed");
    const QString path = makeFile((3 << 20) + 123);
    const QString dst = m_tmp->filePath("dst");
    QVERIFY(QDir().mkpath(dst));
    CZModem eng;
    eng.setLogDirectory(QString());
    QStringList lines;
    int crc32Subpackets = 0;
    connect(&eng, &CZModem::signal_log_text, &eng, [&](QString &l) {
        crc32Subpackets += l.contains("zsdat32: sent:");
        if (!l.contains("zsdat"))
            lines << l;
    });
    QProcess rz;
    rz.setWorkingDirectory(dst);
    rz.setStandardErrorFile(QProcess::nullDevice());
    connect(&eng, &CZModem::signal_tx_message, &rz, [&rz](QByteArray &m) { rz.write(m); });
    connect(&rz, &QProcess::readyReadStandardOutput, &eng, [&] {
        QByteArray b = rz.readAllStandardOutput();
        eng.slot_rx_message(b);
    });
    rz.start("rz", {"-y"});
    QVERIFY(rz.waitForStarted(5000));
    QCOMPARE(eng.sendFile(path, false, window, ymodem, 5000, 8192, false), int(CZModem::ResultComplete));
    rz.closeWriteChannel();
    QVERIFY(rz.waitForFinished(15000));
    QCOMPARE(rz.exitCode(), 0);
    QFile got(dst + "/s.bin");
    QVERIFY(got.open(QIODevice::ReadOnly));
    QVERIFY(got.readAll() == m_data);
    QCOMPARE(lines.filter("ymodem: the receiver speaks ZMODEM").size(), ymodem ? 1 : 0);
    // only a YMODEM start that met a ZMODEM receiver tells it our Attn, and before the offer
    const int zsinit = lines.indexOf(QRegularExpression(".*sendzsinit send attn: n = 3$"));
    const int zfile = lines.indexOf(QRegularExpression(".*bzsendfile header: blen = .*"));
    QVERIFY(zfile >= 0);
    if (ymodem) {
        QVERIFY(zsinit >= 0);
        QVERIFY(zsinit < zfile);
    } else {
        QCOMPARE(zsinit, -1);
    }
    // CRC-32, which rz allows, only after a YMODEM start; a direct start keeps to CRC-16
    QCOMPARE(crc32Subpackets > 0, ymodem);
    QCOMPARE(lines.filter(QRegularExpression("wctxpn: sending: s.bin$")).size(), 1);
}

// A ZMODEM receiver met by a YMODEM start that never acknowledges our ZSINIT: 20 of them, then the
// transfer ends with the cancel sequence.
void TstTransferSenders::zsinitNeverAcknowledged()
{
    const QString path = makeFile(1000);
    CZModem eng;
    eng.setLogDirectory(QString());
    EngineLog log(eng);
    ZmodemEncoder enc;
    ZmodemDecoder dec;
    QByteArray sent;
    int zsinits = 0;
    int zfiles = 0;
    connect(&eng, &CZModem::signal_tx_message, &eng, [&](QByteArray &m) {
        sent += m;
        for (int at = 0; at < m.size();) {
            int used = 0;
            const ZmodemDecoder::Event e = dec.push(m.constData() + at, m.size() - at, used);
            at += used;
            if (e == ZmodemDecoder::Header) {
                zsinits += dec.frameType() == Zm::ZSINIT;
                zfiles += dec.frameType() == Zm::ZFILE;
            }
        }
    });
    answerLater(eng, receiverInit(enc));
    QElapsedTimer t;
    t.start();
    QCOMPARE(eng.sendFile(path, false, 0, true, 5000, 128, false), int(CZModem::ResultError));
    QCOMPARE(zsinits, 20);
    QCOMPARE(zfiles, 0);
    QVERIFY(log.lines.filter(QRegularExpression("wctxpn: getnak failed $")).size() == 1);
    QVERIFY(sent.endsWith(ZmodemEncoder::cancelSequence()));
    // each ZSINIT waits a tenth of a second, not the transfer's rx timeout
    QVERIFY2(t.elapsed() < 10000, qPrintable(QString::number(t.elapsed())));
}

// A YMODEM start meets a ZMODEM receiver ("*") that then goes quiet: its ZRINIT is waited for with
// reads of 100 ms, and the second time-out ends the transfer.
void TstTransferSenders::takenOverReceiverQuiet()
{
    const QString path = makeFile(1000);
    CZModem eng;
    eng.setLogDirectory(QString());
    EngineLog log(eng);
    QList<QByteArray> emitted;
    connect(&eng, &CZModem::signal_tx_message, &eng, [&emitted](QByteArray &m) { emitted << m; });
    answerLater(eng, "*");
    QElapsedTimer t;
    t.start();
    QCOMPARE(eng.sendFile(path, false, 0, true, 5000, 128, false), int(CZModem::ResultError));
    QVERIFY2(t.elapsed() < 3000, qPrintable(QString::number(t.elapsed())));
    QCOMPARE(log.lines.filter("await_receiver_init: TIMEOUT").size(), 1);
    QCOMPARE(log.lines.filter(QRegularExpression("wctxpn: getnak failed $")).size(), 1);
    // one ZRQINIT, after the first quiet attempt; then the cancel sequence
    QCOMPARE(emitted.size(), 2);
    QVERIFY(emitted.first().startsWith("**\x18"
                                       "B00"));
    QCOMPARE(emitted.last(), ZmodemEncoder::cancelSequence());
}

// A ZMODEM receiver met by a YMODEM start skips the offered file: "wcs: skipped", and the transfer
// fails.
void TstTransferSenders::takenOverOfferSkipped()
{
    const QString path = makeFile(1000);
    CZModem eng;
    eng.setLogDirectory(QString());
    EngineLog log(eng);
    ZmodemEncoder enc;
    ZmodemDecoder dec;
    QByteArray sent;
    connect(&eng, &CZModem::signal_tx_message, &eng, [&](QByteArray &m) {
        sent += m;
        for (int at = 0; at < m.size();) {
            int used = 0;
            const ZmodemDecoder::Event e = dec.push(m.constData() + at, m.size() - at, used);
            at += used;
            if (e != ZmodemDecoder::Header)
                continue;
            if (dec.frameType() == Zm::ZSINIT)
                answerLater(eng, enc.hexHeader(Zm::ZACK, quint32(1)));
            else if (dec.frameType() == Zm::ZFILE)
                answerLater(eng, enc.hexHeader(Zm::ZSKIP, quint32(0)));
            if (dec.frameType() == Zm::ZSINIT || dec.frameType() == Zm::ZFILE)
                dec.huntHeader(); // the subpacket that follows is not looked at
        }
    });
    answerLater(eng, receiverInit(enc));
    QCOMPARE(eng.sendFile(path, false, 0, true, 5000, 128, false), int(CZModem::ResultError));
    QCOMPARE(log.lines.filter("zsendfile: receiver skipped").size(), 1);
    QCOMPARE(log.lines.filter("wcs: skipped").size(), 1);
    QCOMPARE(log.lines.filter(QRegularExpression("wctxpn: sending: s.bin$")).size(), 1);
    QVERIFY(sent.endsWith(ZmodemEncoder::cancelSequence()));
}

QTEST_GUILESS_MAIN(TstTransferSenders)
#include "tst_transfer_senders.moc"
