/*
 * Runs real transfers between CZModem and an lrzsz peer through the ZModemPeerTest fixture and its
 * Link helper, then checks the text the engine logs. Each data row names the peer program and its
 * arguments, the direction, the protocol, the window and block size, an optional log line that
 * triggers a cancel, the expected result, and fragments that must or must not appear. Every
 * signal_log_text line is collected. When one contains the trigger text, cancel() is called once,
 * as an operator's click would.
 */
#include "zmodem_peer_link.h"

// The transfer log of real transfers against lrzsz, checked for the lines that operators and support
// read in it: every subpacket, block and flush, the end code of each subpacket and why, and what a
// cancel writes on each side.
class TstTransferLogTexts : public ZModemPeerTest
{
    Q_OBJECT
private slots:
    void linesOfTransfers_data();
    void linesOfTransfers();
};

void TstTransferLogTexts::linesOfTransfers_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("sending");
    QTest::addColumn<bool>("ymodem");
    QTest::addColumn<int>("window");
    QTest::addColumn<int>("block");
    QTest::addColumn<QString>("cancelAfter"); // a line after which the operator clicks Cancel
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("absent");

    // ok is a short alias for CZModem::ResultComplete, used by the rows that run to the end.
    const int ok = CZModem::ResultComplete;
    // A 1024 window with 512-byte subpackets logs a ZCRCQ at total 1024, after two subpackets. The
    // closing ZCRCE is logged at 307217, the size of the test file.
    QTest::newRow("zmodem send, window")
        << "rz" << QStringList{"-y"} << true << false << 1024 << 512 << QString() << ok
        << QStringList{"bzsendfile header: blen = ",
                       "xsendline_flush: ",
                       "zsendfdata: send ZCRCQ/Window, total 1024",
                       "zsendfdata: send ZCRCE/eof seen, total 307217",
                       " sent: 512 ZCRCQ",
                       " sent: 512 ZCRCG"}
        << QStringList{"sendzsinit"};
    // A window of 0 sends 1024-byte subpackets that end with ZCRCG.
    QTest::newRow("zmodem send, no window")
        << "rz" << QStringList{"-y"} << true << false << 0 << 1024 << QString() << ok
        << QStringList{"wctxpn: sending: f.bin", "zsendfdata: send ZCRCE/eof seen, total 307217",
                       "zsdata: sent: 1024 ZCRCG"}
        << QStringList{"sendzsinit"};
    // A YMODEM start answered by rz switches to ZMODEM, and a ZSINIT carrying the Attn goes out
    // before the file offer.
    QTest::newRow("ymodem start meets rz")
        << "rz" << QStringList{"-y"} << true << true << 0 << 1024 << QString() << ok
        << QStringList{"ymodem: the receiver speaks ZMODEM", "sendzsinit send attn: n = 3",
                       "bzsendfile header: blen = "}
        << QStringList();
    // With sz -w 4096 the engine logs a ZCRCQ every 4096 bytes and acknowledges each one.
    QTest::newRow("zmodem receive, window")
        << "sz" << QStringList{"-w", "4096", "-L", "1024"} << false << false << 0 << 0 << QString() << ok
        << QStringList{"rzdata: CRCQ received: total bytes 4096 ", "rzdata: send ACK to CRCQ ",
                       "rzdata: CRCE received: total bytes: 307217"}
        << QStringList();
    QTest::newRow("zmodem receive, streaming")
        << "sz" << QStringList{"-L", "1024"} << false << false << 0 << 0 << QString() << ok
        << QStringList{"rzdata: CRCG received: total bytes: 1024",
                       "rzdata: CRCE received: total bytes: 307217"}
        << QStringList();
    // 133 bytes is one 128-byte block plus SOH, the block number, its complement and a two-byte
    // CRC.
    QTest::newRow("ymodem send") << "rb" << QStringList{"-y"} << true << true << 0 << 128 << QString() << ok
                                 << QStringList{"xsendline_flush: 133 bytes", "wctx: file length = 307217",
                                                "wctx: put sector OK", "wctx: sending EOT",
                                                "wctx: got ACK on EOT"}
                                 << QStringList();
    // sb -k sends 1k blocks, which begin with STX rather than SOH.
    QTest::newRow("ymodem receive, 1k blocks")
        << "sb" << QStringList{"-k"} << false << true << 0 << 0 << QString() << ok
        << QStringList{"wcgetsec: STX received", "wcrx: SOH received: block number: 1, CRC ok"}
        << QStringList();
    // In the cancel rows the absent list holds the other protocol's prefix, so the cancel text
    // must come from the path that was actually running.
    QTest::newRow("zmodem send cancelled")
        << "rz" << QStringList{"-y"} << true << false << 4096 << 512
        << QString("zsendfdata: send ZCRCQ/Window") << int(CZModem::ResultError)
        << QStringList{"zsendfdata: cancelled by sender"} << QStringList{"wctx:"};
    QTest::newRow("ymodem send cancelled")
        << "rb" << QStringList{"-y"} << true << true << 0 << 128 << QString("wctx: put sector OK")
        << int(CZModem::ResultError) << QStringList{"wctx: cancelled by sender"}
        << QStringList{"zsendfdata:"};
    // "rzdata: CRC" matches the first received subpacket end of any kind.
    QTest::newRow("zmodem receive cancelled")
        << "sz" << QStringList{"-w", "4096"} << false << false << 0 << 0 << QString("rzdata: CRC")
        << int(CZModem::ResultError) << QStringList{"rzdata: CANCEL requested by receiver: send ATTN"}
        << QStringList();
    QTest::newRow("ymodem receive cancelled")
        << "sb" << QStringList() << false << true << 0 << 0 << QString("wcrx: SOH received: block number: 2")
        << int(CZModem::ResultError) << QStringList{"wcgetsec: sending CAN: stop"} << QStringList();
}

void TstTransferLogTexts::linesOfTransfers()
{
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    QFETCH(bool, sending);
    QFETCH(bool, ymodem);
    QFETCH(int, window);
    QFETCH(int, block);
    QFETCH(QString, cancelAfter);
    QFETCH(int, result);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, absent);

    const QByteArray data = content("random");
    const QString path = makeFile("f.bin", data);
    // The peer gets m_dst when it receives and m_src when it sends. Either way, the completed copy
    // is read from m_dst below.
    Link link(sending ? m_dst : m_src, m_tmp->filePath("peer.log"));
    QStringList lines;
    bool cancelled = false;
    // cancelled keeps cancel() to a single call, because later lines may contain the trigger text
    // again.
    connect(&link.eng, &CZModem::signal_log_text, &link.eng, [&](QString &l) {
        lines << l;
        if (!cancelAfter.isEmpty() && !cancelled && l.contains(cancelAfter)) {
            cancelled = true;
            link.eng.cancel();
        }
    });
    // rz and rb take no file name; sz and sb are told to send f.bin.
    const QStringList peerArgs = sending ? args : args + QStringList{"f.bin"};
    QVERIFY(link.start(program, peerArgs, false));
    const int r = sending ? link.eng.sendFile(path, false, window, ymodem, 5000, block, false)
                          : link.eng.receiveFiles(false, true, ymodem, 5000, 4096, m_dst);
    QCOMPARE(r, result);
    // Only a completed transfer has a peer to wait for and a whole file to compare.
    if (result == CZModem::ResultComplete) {
        QVERIFY(link.finish());
        QVERIFY(readFile(m_dst + "/f.bin") == data);
    }
    // Each fragment may occur anywhere in the log, not only at the start of a line.
    const QString all = lines.join('\n');
    for (const QString &e : qAsConst(expected))
        QVERIFY2(all.contains(e), qPrintable("missing: " + e));
    for (const QString &a : qAsConst(absent))
        QVERIFY2(!all.contains(a), qPrintable("unexpected: " + a));
}

QTEST_GUILESS_MAIN(TstTransferLogTexts)
#include "tst_transfer_log_texts.moc"
