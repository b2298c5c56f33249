// The real gateway on the UDP message link, inside a private network namespace: a client's
// command leaves as one datagram to the group, a datagram of two messages reaches the clients as
// two, the gateway's own datagrams never come back as telemetry, and telemetry does not bury the
// error log.

#include "gateway_process.h"
#include "gateway_test_client.h"
#include "netns_sandbox.h"
#include "telbus_payload.h"

#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QtTest>

using namespace zgw;

class tst_UdpGateway : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void commandsAndTelemetry();
    void portInUseIsNotReady();
    void datagramLinesSummarisedAtQuit();

private:
    NetnsSandbox m_netns;
    const QHostAddress m_group{QStringLiteral("239.255.34.34")};
};

void tst_UdpGateway::initTestCase()
{
    QString why;
    if (!m_netns.enter(&why))
        QSKIP(qPrintable("UDP multicast is only tested inside a private network namespace: " + why));
}

void tst_UdpGateway::commandsAndTelemetry()
{
    const quint16 port = 3434;
    QUdpSocket peer;
    QVERIFY(peer.bind(QHostAddress::AnyIPv4, port, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint));
    QVERIFY(peer.joinMulticastGroup(m_group));

    GatewayProcess g;
    QVERIFY2(g.start({{"Interface", "udp"}, {"UdpHostName", m_group.toString()}, {"UdpPortName", "3434"}}),
             g.output.constData());
    TestClient a, b;
    QVERIFY(a.connectTo(g.port) && a.identify());
    QVERIFY(b.connectTo(g.port) && b.identify());
    QVERIFY2(waitHwState(a, 2), g.output.constData());
    a.frames.clear();
    b.frames.clear();

    const telbus_message cmd = testMessage(0x0102, "12345", 0x21, 0x05);
    a.send(buildMsg2SatFrame(cmd, 7));
    QVERIFY(a.waitFrames(1));
    QCOMPARE(a.records().value(0).header.status, 1u);
    QTRY_VERIFY_WITH_TIMEOUT(peer.hasPendingDatagrams(), 3000);
    QCOMPARE(peer.receiveDatagram().data(), encodeTelbusMessage(cmd));
    QVERIFY(b.waitFrames(1));
    // Only the echo: the command's own datagram is not telemetry.
    QVERIFY(a.quietFor(300));
    QCOMPARE(a.records().size(), 1);
    QVERIFY(!peer.hasPendingDatagrams());

    const telbus_message t1 = testMessage(0x0201, QByteArray(), 0x05, 0x21);
    const telbus_message t2 = testMessage(0x0202, "abc", 0x05, 0x21);
    peer.writeDatagram(encodeTelbusMessage(t1) + encodeTelbusMessage(t2), m_group, port);
    for (TestClient *c : {&a, &b}) {
        QVERIFY(c->waitFrames(c->frames.size() + 2));
        const QList<Msg2AppFrame> r = c->records();
        QCOMPARE(r.size(), 3);
        QCOMPARE(r.at(1).message, t1);
        QCOMPARE(r.at(2).message, t2);
        QCOMPARE(r.at(1).header.dir, 0u);
        QVERIFY(!r.at(1).ax25);
    }
}

void tst_UdpGateway::portInUseIsNotReady()
{
    QUdpSocket blocker;
    QVERIFY(blocker.bind(QHostAddress::AnyIPv4, 3435, QUdpSocket::DontShareAddress));
    GatewayProcess g;
    QVERIFY(g.start({{"Interface", "UDP"}, {"UdpHostName", m_group.toString()}, {"UdpPortName", "3435"}}));
    TestClient a;
    QVERIFY(a.connectTo(g.port) && a.identify());
    QVERIFY(!waitHwState(a, 2, 1500));
    a.frames.clear();
    a.send(buildMsg2SatFrame(testMessage(1, "x"), 3));
    QVERIFY(a.waitFrames(1));
    QCOMPARE(a.records().value(0).header.status, 0u); // not sent
}

// Telemetry writes a few lines and a count into the error log, not a line per datagram; a count
// not yet written when the gateway is told to stop is in the file when it has ended.
void tst_UdpGateway::datagramLinesSummarisedAtQuit()
{
    const quint16 port = 3436;
    GatewayProcess g;
    QVERIFY2(g.start({{"Interface", "UDP"}, {"UdpHostName", m_group.toString()}, {"UdpPortName", "3436"}}),
             g.output.constData());
    TestClient a;
    QVERIFY(a.connectTo(g.port) && a.identify());
    QVERIFY2(waitHwState(a, 2), g.output.constData());
    a.frames.clear();
    QUdpSocket peer;
    // In bursts the gateway takes whole, so that none is lost on the way.
    const int bursts = 6, perBurst = 50;
    for (int b = 0; b < bursts; ++b) {
        for (int i = 0; i < perBurst; ++i) {
            const int n = b * perBurst + i;
            const QByteArray d =
                encodeTelbusMessage(testMessage(0x0201, QByteArray(64, 't'), quint16(0x41 + n % 26), 0x21));
            QCOMPARE(peer.writeDatagram(d, m_group, port), qint64(d.size()));
        }
        QVERIFY2(a.waitFrames((b + 1) * perBurst), qPrintable(QString::number(a.frames.size())));
    }
    QCOMPARE(g.stop(), 0);
    QByteArray errorLog;
    QVERIFY2(g.readErrorLog(&errorLog), "not one error log");
    const QString text = QString::fromUtf8(errorLog);
    // The bytes up to the first zero: the message id and the source address.
    static const QRegularExpression line(QStringLiteral(R"(^\d\d:\d\d:\d\d: Received IPv4 datagram: .*$)"),
                                         QRegularExpression::MultilineOption);
    QStringList lines;
    for (auto it = line.globalMatch(text); it.hasNext();)
        lines << it.next().captured(0).mid(10);
    const QString last = QStringLiteral("Received IPv4 datagram: \"\\x01\\x02%1\"")
                             .arg(QChar(0x41 + (bursts * perBurst - 1) % 26));
    QCOMPARE(
        lines,
        (QStringList{
            "Received IPv4 datagram: \"\\x01\\x02A\"", "Received IPv4 datagram: \"\\x01\\x02B\"",
            "Received IPv4 datagram: \"\\x01\\x02C\"", "Received IPv4 datagram: \"\\x01\\x02D\"",
            "Received IPv4 datagram: \"\\x01\\x02E\"",
            last + QStringLiteral(" \u2026 and %1 more in the last minute").arg(bursts * perBurst - 6)}));
    // Written on the way out, before the file closed.
    QVERIFY2(text.indexOf("Termination signal received") < text.indexOf(last + " \u2026"), qPrintable(text));
}

QTEST_GUILESS_MAIN(tst_UdpGateway)
#include "tst_udp_gateway.moc"
