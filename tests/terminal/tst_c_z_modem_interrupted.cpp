/*
 * Drives the CZModem engine through transfers that end early and checks that each ends within a
 * few seconds with the expected result, emits its end signal once, sends the cancel sequence while
 * the link is still up, and leaves the engine ready for another call. cancelCarrierAndNesting
 * times a bare engine with single-shot timers, including calls made from inside a running receive.
 * interruptedTransfers pairs every marker point with three actions against a real peer program.
 * The action fires from the log or transmit handler the first time the marker appears.
 */
#include "zmodem_encoder.h"
#include "zmodem_peer_link.h"

// Transfers ended by cancel, by closing the window or by a lost link, at every point of each protocol.
class TstCZModemInterrupted : public ZModemPeerTest
{
    Q_OBJECT
private slots:
    void cancelCarrierAndNesting();
    void interruptedTransfers_data();
    void interruptedTransfers();
};

void TstCZModemInterrupted::cancelCarrierAndNesting()
{
    CZModem eng;
    QByteArray sent;
    connect(&eng, &CZModem::signal_tx_message, &eng, [&sent](QByteArray &m) { sent += m; });
    // cancel acts within a read tick, not after the receive timeout
    QTimer::singleShot(200, &eng, [&eng] {
        QByteArray b("x");
        eng.slot_rx_message(b);
    });
    int nested = 0;
    // This runs inside the outer receiveFiles' event loop, 100 ms before the cancel. Only the sum
    // of both results is checked, and it must be -2.
    QTimer::singleShot(300, &eng, [&] {
        nested = eng.receiveFiles(false, false, false, 1000, 0, m_dst);
        nested += eng.sendFile(m_src, false, 0, false, 1000, 0, false);
    });
    QTimer::singleShot(400, &eng, &CZModem::cancel);
    QElapsedTimer t;
    t.start();
    QCOMPARE(eng.receiveFiles(false, false, false, 30000, 0, m_dst), -1);
    QVERIFY(t.elapsed() < 3000);
    QCOMPARE(nested, -2);
    QVERIFY(sent.endsWith(ZmodemEncoder::cancelSequence()));

    // a lost connection ends a send
    QTimer::singleShot(200, &eng, [&eng] { eng.setCarrier(false); });
    t.restart();
    const QString path = makeFile("c.bin", "abc");
    // The carrier drops at 200 ms while the engine sends a three-byte file, and sendFile returns
    // ResultCarrierLost rather than -1.
    QCOMPARE(eng.sendFile(path, false, 0, false, 30000, 0, false), int(CZModem::ResultCarrierLost));
    QVERIFY(t.elapsed() < 3000);
    // The carrier is restored so that the next part meets the abort rather than a lost link.
    eng.setCarrier(true);

    // the owner goes away
    QTimer::singleShot(200, &eng, &CZModem::abort);
    t.restart();
    // abort, like cancel, makes receiveFiles return -1, and the engine is no longer active
    // afterwards.
    QCOMPARE(eng.receiveFiles(false, false, true, 30000, 0, m_dst), -1);
    QVERIFY(t.elapsed() < 3000);
    QVERIFY(!eng.isActive());
}

void TstCZModemInterrupted::interruptedTransfers_data()
{
    // the point is the first transfer-log line or sent chunk that contains the marker
    QTest::addColumn<QString>("peer");
    QTest::addColumn<QByteArray>("marker");
    QTest::addColumn<QString>("action");
    struct Point
    {
        const char *name;
        const char *peer;
        QByteArray marker;
    };
    const Point points[] = {
        {"zmodem receive, before the first header", "sz", "File receive started"},
        {"zmodem receive, mid-data", "sz", "rzdata: send ACK to CRCQ"},
        {"zmodem receive, at ZEOF", "sz", "rzfile: ZEOF received"},
        {"zmodem receive, at ZFIN", "sz", "tryz: ZFIN received"},
        {"zmodem send, before the first header", "rz", "File send started"},
        {"zmodem send, mid-data", "rz", "zsdata: sent: 1024 ZCRCG"},
        {"zmodem send, at ZEOF", "rz",
         QByteArray("*\x18"
                    "A\x0b",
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
    // 14 points times 3 actions give 42 rows.
    for (const Point &p : points)
        for (const char *action : {"cancel", "close", "link lost"})
            QTest::addRow("%s: %s", p.name, action) << p.peer << p.marker << action;
}

void TstCZModemInterrupted::interruptedTransfers()
{
    QFETCH(QString, peer);
    QFETCH(QByteArray, marker);
    QFETCH(QString, action);
    // rz and rb receive, so the engine sends. sb and rb speak YMODEM, so the engine is told to use
    // it.
    const bool send = peer == "rz" || peer == "rb";
    const bool ymodem = peer == "sb" || peer == "rb";
    const QString path = makeFile("i.bin", content("random"));
    Link link(send ? m_dst : m_tmp->path(), m_tmp->filePath("peer.log"));
    CZModem &eng = link.eng;
    bool acted = false;
    // The acted flag lets only the first match act, because a marker such as a sector or subpacket
    // line can appear many times.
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
    // Some markers are log text and others are bytes the engine transmits, so both signals are
    // watched.
    connect(&eng, &CZModem::signal_log_text, &eng, [&](QString &l) {
        if (l.toLatin1().contains(marker))
            act();
    });
    QByteArray sent;
    connect(&eng, &CZModem::signal_tx_message, &eng, [&](QByteArray &m) {
        sent += m;
        if (m.contains(marker))
            act();
    });
    // Only the end signal of the tested direction is counted, and it must fire exactly once.
    QSignalSpy ends(&eng, send ? &CZModem::signal_end_file_send : &CZModem::signal_end_file_receive);
    // a window makes sz ask for acknowledgements, which the receiver logs mid-data
    const QStringList args = send           ? QStringList{"-y"}
                             : peer == "sz" ? QStringList{"-w", "4096", path}
                                            : QStringList{path};
    QVERIFY(link.start(peer, args, false));
    QElapsedTimer t;
    t.start();
    const int r = send ? eng.sendFile(path, false, 0, ymodem, 5000, 1024, false)
                       : eng.receiveFiles(false, true, ymodem, 5000, 0, m_dst);
    QVERIFY(acted);
    // A lost link gives ResultCarrierLost, while cancel and close both give -1.
    QCOMPARE(r, action == "link lost" ? int(CZModem::ResultCarrierLost) : -1);
    // The 4000 ms bound lies below the 5000 ms timeout, so the action, not a timeout, ended the
    // transfer.
    QVERIFY(t.elapsed() < 4000);
    QVERIFY(!eng.isActive());
    QCOMPARE(ends.count(), 1);
    // the peer is told, unless the link is gone
    QCOMPARE(sent.endsWith(ZmodemEncoder::cancelSequence()), action != "link lost");
    // nothing of the transfer is left running: the engine serves the next one at once
    eng.setCarrier(true);
    QCOMPARE(eng.sendFile(m_src + "/missing.bin", false, 0, ymodem, 1000, 0, false), -1);
}

QTEST_GUILESS_MAIN(TstCZModemInterrupted)
#include "tst_c_z_modem_interrupted.moc"
