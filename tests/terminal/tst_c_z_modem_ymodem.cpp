/*
 * Runs the CZModem engine's YMODEM side against the external sb and rb programs through a Link,
 * and against scripted peers built inside a signal_tx_message handler that queues a reply with
 * answerLater. Tests with real peers compare the written files byte for byte. Scripted tests check
 * the exact bytes the engine emits: block sizes and numbering, the checksum size, and how many
 * start requests or ZRQINITs it sends before it ends. Each test builds its own engine, and tests
 * that need the log lines attach an EngineLog to it.
 */
#include "zmodem_peer_link.h"
#include "zmodem_protocol.h"

#include <algorithm>

// The engine in YMODEM: against sb and rb, and against scripted peers.
class TstCZModemYmodem : public ZModemPeerTest
{
    Q_OBJECT
private slots:
    void ymodemReceiveFromSb_data();
    void ymodemReceiveFromSb();
    void ymodemSendToRb_data();
    void ymodemSendToRb();
    void ymodemBlockLayout_data();
    void ymodemBlockLayout();
    void ymodemReceiveScripted_data();
    void ymodemReceiveScripted();
    void silentSenderFails();
    void ymodemStartWaitsForTheReceiver_data();
    void ymodemStartWaitsForTheReceiver();
};

void TstCZModemYmodem::ymodemReceiveFromSb_data()
{
    QTest::addColumn<QStringList>("kinds");
    QTest::addColumn<bool>("telnet");
    // The batch ends with an empty file, so a zero-length transfer has to finish inside a batch
    // and still let the batch close.
    QTest::newRow("batch") << QStringList{"one", "all256", "random", "empty"} << false;
    QTest::newRow("telnet bridge") << QStringList{"ff", "all256"} << true;
}

void TstCZModemYmodem::ymodemReceiveFromSb()
{
    QFETCH(QStringList, kinds);
    QFETCH(bool, telnet);
    QStringList files;
    for (const QString &k : kinds)
        files << makeFile(k + ".bin", content(k));
    // The peer is given the temporary directory, while receiveFiles writes into m_dst, so the
    // files read back below are the ones the engine wrote.
    Link link(m_tmp->path(), m_tmp->filePath("peer.log"));
    QVERIFY(link.start("sb", files, telnet));
    // The timer covers the whole batch, so a receiver that sat waiting for the sender to speak
    // first would run past the 20 s bound checked after the transfer.
    QElapsedTimer t;
    t.start();
    const int r = link.eng.receiveFiles(false, true, true, 3000, 0, m_dst);
    QCOMPARE(r, int(CZModem::ResultComplete));
    QVERIFY(link.finish());
    QVERIFY2(t.elapsed() < 20000, "the receiver must ask at once, not wait for the sender");
    for (const QString &k : kinds)
        QVERIFY2(readFile(m_dst + "/" + k + ".bin") == content(k), qPrintable(k));
}

void TstCZModemYmodem::ymodemSendToRb_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("block");
    QTest::addColumn<bool>("telnet");
    QTest::addColumn<bool>("late"); // rb starts after the sender's ZRQINITs, which it reads first
    QTest::newRow("empty") << "empty" << 128 << false << false;
    QTest::newRow("one") << "one" << 128 << false << false;
    QTest::newRow("all256") << "all256" << 128 << false << false;
    QTest::newRow("random 1k blocks") << "random" << 1024 << false << false;
    QTest::newRow("telnet ff") << "ff" << 1024 << true << false;
    // rb is started through a shell after a 1 s sleep, so the sender's opening ZRQINITs are
    // already queued when it reads.
    QTest::newRow("rb starts late") << "all256" << 128 << false << true;
}

void TstCZModemYmodem::ymodemSendToRb()
{
    QFETCH(QString, kind);
    QFETCH(int, block);
    QFETCH(bool, telnet);
    QFETCH(bool, late);
    // a name too long for a 128-byte block 0 goes in a 1024-byte one
    const QString name = kind == "one" ? QString(150, 'n') + ".bin" : kind + ".bin";
    const QString path = makeFile(name, content(kind));
    Link link(m_dst, m_tmp->filePath("peer.log"));
    // exec replaces the shell with rb, so the Link then talks to rb itself and not to a shell
    // wrapped around it.
    if (late)
        QVERIFY(link.start("sh", {"-c", "sleep 1; exec rb -y"}, telnet));
    else
        QVERIFY(link.start("rb", {"-y"}, telnet));
    int zrqinits = 0;
    connect(&link.eng, &CZModem::signal_tx_message, this, [&zrqinits](QByteArray &m) {
        zrqinits += m.startsWith("**\x18"
                                 "B00");
    });
    // The fourth argument is true in every YMODEM send in these files and false in the ZMODEM
    // ones.
    const int r = link.eng.sendFile(path, false, 0, true, 5000, block, false);
    // Only the late row checks the ZRQINIT count; the other rows leave it unchecked.
    if (late)
        QCOMPARE(zrqinits, 3);
    QCOMPARE(r, int(CZModem::ResultComplete));
    QVERIFY(link.finish());
    QCOMPARE(readFile(m_dst + "/" + name), content(kind));
}

void TstCZModemYmodem::ymodemBlockLayout_data()
{
    QTest::addColumn<bool>("streaming");
    QTest::addColumn<QByteArray>("start");
    // The start byte selects the check: 'C' asks for CRC-16, NAK for the one-byte checksum, and
    // 'G' for streaming.
    QTest::newRow("acknowledged") << false << QByteArray("C");
    QTest::newRow("checksum receiver") << false << QByteArray("\x15");
    QTest::newRow("streaming G") << true << QByteArray("G");
}

void TstCZModemYmodem::ymodemBlockLayout()
{
    QFETCH(bool, streaming);
    QFETCH(QByteArray, start);
    // a scripted receiver: 'C' to start, ACK for every block, 'C' after the first EOT's ACK
    const QByteArray data = content("random").left(1000);
    const QString path = makeFile("y.bin", data);
    CZModem eng;
    eng.setLogDirectory(QString());
    EngineLog log(eng);
    QList<QByteArray> blocks;
    int eots = 0;
    connect(&eng, &CZModem::signal_tx_message, &eng, [&](QByteArray &m) {
        QByteArray answer;
        // Blocks are told apart by size: even a 128-byte block with a checksum is 3 + 128 + 1
        // bytes, while an EOT is a single byte. After block 0 the reply is ACK followed by the
        // start byte again, as the receiver asks anew for the data.
        if (m.size() > 100) {
            blocks << m;
            // a streaming receiver acknowledges nothing but the closing empty block 0
            if (!streaming || blocks.size() == 1 + 1 + 1)
                answer = blocks.size() == 1 ? QByteArray("\x06") + start : QByteArray("\x06");
        } else if (m == "\x04") {
            // The first EOT gets a NAK and the second gets ACK plus 'C', which asks for the next
            // block 0, so the sender has to repeat its EOT and eots ends at 2.
            answer = ++eots == 1 ? QByteArray("\x15")
                                 : QByteArray("\x06"
                                              "C"); // NAK the first EOT
        }
        answerLater(eng, answer);
    });
    // The start byte is queued before sendFile runs, so it is the first thing the engine reads.
    answerLater(eng, start);
    QCOMPARE(eng.sendFile(path, false, 0, true, 1000, 128, false), int(CZModem::ResultComplete));
    if (streaming) {
        // 1024-byte blocks while more than 896 bytes remain, sent without waiting for ACKs
        QCOMPARE(blocks.size(), 1 + 1 + 1);
        // Worked example: 1000 bytes is more than 896, so a single STX block carries all of them,
        // 3 header bytes + 1024 data bytes + 2 CRC bytes.
        QCOMPARE(blocks[1].size(), 3 + 1024 + 2);
        QCOMPARE(quint8(blocks[1][0]), quint8(Zm::STX));
        QCOMPARE(blocks[1].mid(3, 1000), data);
        return;
    }
    // 1000 bytes in 128-byte blocks needs ceil(1000 / 128) = 8 blocks, and the last one holds 1000
    // - 7 * 128 = 104 bytes.
    QCOMPARE(blocks.size(), 1 + 8 + 1); // block 0, eight data blocks, the empty block 0
    // Block 0 starts with SOH, number 0 and its complement 0xff, then the name, a NUL, and the
    // size in decimal followed by a space.
    QVERIFY(blocks[0].startsWith(QByteArray("\x01\x00\xff", 3) + "y.bin" + '\0' + "1000 "));
    const int check = start == "C" ? 2 : 1; // CRC-16, or the checksum a NAK receiver asks for
    for (int i = 1; i <= 8; ++i) {
        QCOMPARE(blocks[i].size(), 3 + 128 + check);
        QCOMPARE(quint8(blocks[i][1]), quint8(i));
        QCOMPARE(quint8(blocks[i][2]), quint8(255 - i));
    }
    // Block 8 holds the last 104 data bytes, and the remaining 128 - 104 = 24 bytes are padded
    // with 0x1a.
    QCOMPARE(blocks[8].mid(3, 104), data.mid(896));
    QCOMPARE(blocks[8].mid(3 + 104, 24), QByteArray(24, '\x1a'));
    // The closing block 0 has number 0, complement 0xff and 128 NUL bytes, which marks the end of
    // the batch.
    QCOMPARE(blocks[9].mid(1, 130), QByteArray("\x00\xff", 2) + QByteArray(128, '\0'));
    QCOMPARE(blocks[0].size(), 3 + 128 + check);
    QCOMPARE(eots, 2);
}

namespace {
// Builds a 128-byte SOH block with a CRC-16 for the scripted senders. The block number goes in as
// a char, so only its low 8 bits are kept.
QByteArray yblock(int number, const QByteArray &payload, bool garble = false)
{
    // With truncate set to true, a longer payload is cut to 128 bytes; a shorter one is padded
    // with NULs.
    QByteArray d = payload.leftJustified(128, '\0', true);
    QByteArray b;
    b.append(char(Zm::SOH));
    b.append(char(number));
    // A garbled block has 0 as its complement, so it no longer matches the number. For number 255
    // the two agree, since 255 - 255 = 0, and garbling that block would have no effect.
    b.append(char(garble ? 0 : 255 - number));
    b += d;
    quint16 crc = 0;
    for (char c : d) { // CRC-16/XMODEM, bit by bit, independent of the engine's table
        crc ^= quint16(quint8(c)) << 8;
        for (int k = 0; k < 8; ++k)
            crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
    }
    // The CRC is sent high byte first.
    b.append(char(crc >> 8));
    b.append(char(crc));
    return b;
}
} // namespace

// expect[i] is the engine's i-th emission, and answer[i] is the sender's reply to it; an empty
// answer is a step where the sender writes nothing.
void TstCZModemYmodem::ymodemReceiveScripted_data()
{
    // each step: what the engine must send next, and the sender's answer to it
    QTest::addColumn<QList<QByteArray>>("expect");
    QTest::addColumn<QList<QByteArray>>("answer");
    QTest::addColumn<int>("result");
    const QByteArray data = content("random").left(200);
    const QByteArray b0 = yblock(0, QByteArray("g.bin") + '\0' + "200 0 100644");
    const QByteArray ack("\x06"), nak("\x15"), c("C");
    // A garbled block 1 is met with 'C' again, since no good data block has arrived yet
    // (expect[3]). A garbled block 2 is met with NAK (expect[5]). The EOT arrives with a trailing
    // CR.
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
    // the sender ends after the file: the 'C' after the EOT's ACK meets silence, which ends the batch
    QTest::newRow("EOT then silence")
        << QList<QByteArray>{c, ack, c, ack, ack, ack, c}
        << QList<QByteArray>{b0, "", yblock(1, data.left(128)), yblock(2, data.mid(128)), "\x04", "", ""}
        << int(CZModem::ResultComplete);
    // Two cancel bytes in place of block 1 make the receive return -1, and the engine sends
    // nothing more after its 'C'.
    QTest::newRow("sender cancels") << QList<QByteArray>{c, ack, c} << QList<QByteArray>{b0, "", "\x18\x18"}
                                    << -1;
}

void TstCZModemYmodem::ymodemReceiveScripted()
{
    QFETCH(QList<QByteArray>, expect);
    QFETCH(QList<QByteArray>, answer);
    QFETCH(int, result);
    CZModem eng;
    eng.setLogDirectory(QString());
    QList<QByteArray> sent;
    connect(&eng, &CZModem::signal_tx_message, &eng, [&](QByteArray &m) {
        const int i = sent.size();
        sent << m;
        // The handler replies only when the emission matches its scripted step. After any
        // divergence the engine gets no reply, and the list comparison after receiveFiles shows
        // where the two parted.
        if (i < answer.size() && m == expect[i])
            answerLater(eng, answer[i]);
    });
    QCOMPARE(eng.receiveFiles(false, true, true, 3000, 0, m_dst), result);
    QCOMPARE(sent.mid(0, expect.size()), expect);
    QCOMPARE(sent.size(), expect.size()); // nothing after the end
    // Block 2 carries 72 data bytes and 56 NULs of padding; the length 200 in block 0 cuts the
    // file back to exactly 200 bytes.
    if (result == CZModem::ResultComplete)
        QCOMPARE(readFile(m_dst + "/g.bin"), content("random").left(200));
}

// A sender that never answers: every 'C' meets silence, and the receive fails.
void TstCZModemYmodem::silentSenderFails()
{
    CZModem eng;
    eng.setLogDirectory(QString());
    QList<QByteArray> sent;
    connect(&eng, &CZModem::signal_tx_message, &eng, [&](QByteArray &m) { sent << m; });
    // With a 200 ms timeout and no reply ever, the engine gives up with ResultTimeout after ten
    // 'C' requests and creates no file.
    QCOMPARE(eng.receiveFiles(false, true, true, 200, 0, m_dst), int(CZModem::ResultTimeout));
    QCOMPARE(sent.count(QByteArray("C")), 10);
    QVERIFY(QDir(m_dst).entryList(QDir::Files).isEmpty());
}

// With no garbage, the cancel at 1500 ms ends the wait after three ZRQINITs. With 198 garbage
// bytes, the engine gives up on its own, and both log lines for the missing pathname appear.
void TstCZModemYmodem::ymodemStartWaitsForTheReceiver_data()
{
    QTest::addColumn<int>("garbage");     // bytes that come at once, before any start byte
    QTest::addColumn<int>("cancelAfter"); // ms, 0: none
    QTest::addColumn<int>("zrqinits");
    QTest::addColumn<bool>("gaveUp"); // "Timeout on pathname"
    // reads of 100 ms; from the second quiet one on a ZRQINIT, three at most
    QTest::newRow("quiet receiver") << 0 << 1500 << 3 << false;
    // bytes count as reads: the 199th read is the first quiet one, the 200th ends the wait
    QTest::newRow("garbage, then quiet") << 198 << 0 << 1 << true;
}

void TstCZModemYmodem::ymodemStartWaitsForTheReceiver()
{
    QFETCH(int, garbage);
    QFETCH(int, cancelAfter);
    QFETCH(int, zrqinits);
    QFETCH(bool, gaveUp);
    const QString path = makeFile("w.bin", content("one"));
    CZModem eng;
    eng.setLogDirectory(QString());
    EngineLog log(eng);
    QElapsedTimer t;
    QList<QByteArray> emitted;
    qint64 firstAt = -1;
    connect(&eng, &CZModem::signal_tx_message, &eng, [&](QByteArray &m) {
        if (emitted.isEmpty())
            firstAt = t.elapsed();
        emitted << m;
    });
    // For the quiet row the queued answer is empty, so the engine reads nothing before its first
    // request.
    answerLater(eng, QByteArray(garbage, 'x'));
    if (cancelAfter)
        QTimer::singleShot(cancelAfter, &eng, &CZModem::cancel);
    t.start();
    // Both rows end in -1, either through the cancel timer or because the engine gives up, and
    // both well within the 4 s bound checked next.
    QCOMPARE(eng.sendFile(path, false, 0, true, 5000, 128, false), -1);
    QVERIFY2(t.elapsed() < 4000, qPrintable(QString::number(t.elapsed())));
    const auto isZrqinit = [](const QByteArray &m) {
        return m.startsWith("**\x18"
                            "B00");
    };
    QCOMPARE(int(std::count_if(emitted.cbegin(), emitted.cend(), isZrqinit)), zrqinits);
    QVERIFY(emitted.first().startsWith("**\x18"
                                       "B00"));
    // The second quiet 100 ms read comes at about 200 ms; the bound of 180 ms leaves room for
    // timer slack while still ruling out a ZRQINIT after the first read.
    if (!garbage) // not after the first quiet read
        QVERIFY2(firstAt >= 180, qPrintable(QString::number(firstAt)));
    QCOMPARE(log.lines.filter("Timeout on pathname").size(), gaveUp ? 1 : 0);
    QCOMPARE(log.lines.filter("wctxpn: getnak failed ").size(), gaveUp ? 1 : 0);
    // Both ways of ending send the cancel sequence as the last emission.
    QCOMPARE(emitted.last(), ZmodemEncoder::cancelSequence());
}

QTEST_GUILESS_MAIN(TstCZModemYmodem)
#include "tst_c_z_modem_ymodem.moc"
