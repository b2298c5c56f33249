#include "zmodem_encoder.h"
#include "zmodem_peer_link.h"
#include "zmodem_protocol.h"

// The engine sending ZMODEM: to rz, to scripted receivers, and files it must refuse.
class TstCZModemSend : public ZModemPeerTest
{
    Q_OBJECT
private slots:
    void sendToRz_data();
    void sendToRz();
    void resumeByRz();
    void directStartOffersAgainOnTimeOuts();
    void tooLargeFileRefused();
    void transferLogsAreUnique();
    void zrinitInDataIsNotSuccess();
};

void TstCZModemSend::sendToRz_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("block");
    QTest::addColumn<int>("window");
    QTest::addColumn<QStringList>("kinds");
    QTest::addColumn<bool>("telnet");
    // every row is a direct start: its frames go with CRC-16 whatever the receiver allows
    const QStringList all{"empty", "one", "all256", "ff", "random"};
    QTest::newRow("128 no window") << QStringList() << 128 << 0 << all << false;
    QTest::newRow("1024 window 1024")
        << QStringList() << 1024 << 1024 << QStringList{"all256", "random"} << false;
    QTest::newRow("8192") << QStringList() << 8192 << 0 << QStringList{"random", "big"} << false;
    QTest::newRow("adaptive") << QStringList() << 0 << 0 << QStringList{"one", "random"} << false;
    QTest::newRow("adaptive window") << QStringList() << 0 << 4096 << QStringList{"random"} << false;
    // the receiver asks for control characters to be escaped: it drops any that come bare
    QTest::newRow("rz -e") << QStringList{"-e"} << 1024 << 0 << QStringList{"all256", "random"} << false;
    QTest::newRow("rz errors") << QStringList{"--errors", "4000"} << 1024 << 0 << QStringList{"random"}
                               << false;
    QTest::newRow("rz errors window")
        << QStringList{"--errors", "4000"} << 512 << 2048 << QStringList{"random"} << false;
    QTest::newRow("telnet bridge") << QStringList() << 1024 << 0 << all << true;
}

void TstCZModemSend::sendToRz()
{
    QFETCH(QStringList, args);
    QFETCH(int, block);
    QFETCH(int, window);
    QFETCH(QStringList, kinds);
    QFETCH(bool, telnet);
    for (const QString &k : kinds) {
        const QString name = k + (k == "one" ? " with blanks.bin" : ".bin");
        const QString path = makeFile(name, content(k));
        Link link(m_dst, m_tmp->filePath("peer.log"));
        QList<QByteArray> emitted;
        connect(&link.eng, &CZModem::signal_tx_message, this, [&emitted](QByteArray &m) { emitted << m; });
        QVERIFY(link.start("rz", QStringList{"-y"} + args, telnet));
        const int r = link.eng.sendFile(path, false, window, false, 5000, block, false);
        QCOMPARE(r, int(CZModem::ResultComplete));
        QVERIFY(link.finish());
        QVERIFY2(readFile(m_dst + "/" + name) == content(k), qPrintable(name));
        QCOMPARE(link.eng.bytesSent(), qint64(content(k).size()));
        // each binary header is an emission of its own: all of them CRC-16 ('A'), none CRC-32 ('C')
        int crc16 = 0;
        for (const QByteArray &m : qAsConst(emitted)) {
            QVERIFY2(!m.startsWith("*\x18"
                                   "C"),
                     qPrintable(name));
            crc16 += m.startsWith("*\x18"
                                  "A");
        }
        QVERIFY(crc16 >= 3); // ZFILE, ZDATA, ZEOF
        QVERIFY(link.engineLog.lines.filter("zsdat32:").isEmpty());
        if (!args.contains("-e"))
            continue;
        // binary frames carry no bare control byte but ZDLE (an XON may follow a ZCRCW subpacket)
        for (const QByteArray &m : qAsConst(emitted)) {
            if (m.startsWith("**"))
                continue; // hex headers
            for (int i = 0; i < m.size(); ++i) {
                const quint8 b = quint8(m[i]);
                const bool bare = (b & 0x60) == 0 && b != Zm::ZDLE && !(b == Zm::XON && i == m.size() - 1);
                QVERIFY2(!bare, qPrintable(QStringLiteral("byte %1 at %2").arg(b, 2, 16).arg(i)));
            }
        }
    }
}

// A receiver that does not answer the ZRQINIT gets the offer on each time-out: ten of them, no
// more ZRQINITs, then the cancel sequence.
void TstCZModemSend::directStartOffersAgainOnTimeOuts()
{
    const QString path = makeFile("q.bin", content("one"));
    CZModem eng;
    eng.setLogDirectory(QString());
    EngineLog log(eng);
    QList<QByteArray> emitted;
    connect(&eng, &CZModem::signal_tx_message, &eng, [&emitted](QByteArray &m) { emitted << m; });
    QCOMPARE(eng.sendFile(path, false, 0, false, 100, 1024, false), -1);
    int zrqinits = 0, zfiles = 0;
    for (const QByteArray &m : qAsConst(emitted)) {
        zrqinits += m.startsWith("**\x18"
                                 "B00");
        zfiles += m.startsWith("*\x18"
                               "A\x04");
    }
    QCOMPARE(zrqinits, 1);
    QCOMPARE(zfiles, 10);
    QVERIFY(emitted.first().startsWith("**\x18"
                                       "B00"));
    QCOMPARE(emitted.last(), ZmodemEncoder::cancelSequence());
    QCOMPARE(log.lines.filter("zsenfile: got TIMEOUT").size(), 11);
    QCOMPARE(log.lines.filter("wctxpn: sending: q.bin").size(), 1);
}

void TstCZModemSend::resumeByRz()
{
    const QByteArray data = content("random");
    const QString path = makeFile("r.bin", data);
    QFile part(m_dst + "/r.bin");
    QVERIFY(part.open(QIODevice::WriteOnly));
    part.write(data.left(3000));
    part.close();
    Link link(m_dst, m_tmp->filePath("peer.log"));
    QVERIFY(link.start("rz", {"-r"}, false));
    QCOMPARE(link.eng.sendFile(path, true, 0, false, 5000, 1024, false), int(CZModem::ResultComplete));
    QVERIFY(link.finish());
    QCOMPARE(link.eng.startOffset(), qint64(2048));
    QCOMPARE(readFile(m_dst + "/r.bin"), data);
}

void TstCZModemSend::tooLargeFileRefused()
{
    // wire positions have 32 bits: a sparse file of 4 GiB is refused before anything is offered
    QFile big(m_src + "/huge.bin");
    QVERIFY(big.open(QIODevice::WriteOnly));
    if (!big.resize(qint64(1) << 32))
        QSKIP("no sparse files here");
    big.close();
    CZModem eng;
    QByteArray sent;
    connect(&eng, &CZModem::signal_tx_message, &eng, [&sent](QByteArray &m) { sent += m; });
    QCOMPARE(eng.sendFile(big.fileName(), false, 0, false, 1000, 1024, false), -1);
    QCOMPARE(sent, ZmodemEncoder::cancelSequence());
    QCOMPARE(eng.sendFile(big.fileName(), false, 0, true, 1000, 1024, false), -1);
    QFile::remove(big.fileName());
}

void TstCZModemSend::transferLogsAreUnique()
{
    CZModem eng;
    QStringList logs;
    for (int i = 0; i < 3; ++i) { // three transfers within one second
        QCOMPARE(eng.sendFile(m_src + "/missing.bin", false, 0, false, 1000, 0, false), -1);
        logs << eng.lastLogFile();
    }
    QCOMPARE(QDir("logs").entryList(QDir::Files).size(), 3);
    QFile first(logs.first());
    QVERIFY(first.open(QIODevice::ReadOnly));
    const QByteArray text = first.readAll();
    QVERIFY(text.contains(": File send started\r\n"));
    QVERIFY(text.contains(": File send ends\r\n"));
}

void TstCZModemSend::zrinitInDataIsNotSuccess()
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
            answer = receiverInit(enc);
        } else if (m.startsWith("*\x18"
                                "A\x04")) {
            // the file offered again after the ZRINIT is skipped
            answer = dataSeen ? enc.hexHeader(Zm::ZSKIP, quint32(0)) : enc.hexHeader(Zm::ZRPOS, quint32(0));
        } else if (m.contains("\x18j") && !dataSeen) {
            dataSeen = true;
            answer = receiverInit(enc);
        }
        answerLater(eng, answer);
    });
    QCOMPARE(eng.sendFile(path, false, 1024, false, 1000, 512, false), -1);
    QVERIFY(dataSeen);
    QVERIFY(sent.endsWith(ZmodemEncoder::cancelSequence()));
}

QTEST_GUILESS_MAIN(TstCZModemSend)
#include "tst_c_z_modem_send.moc"
