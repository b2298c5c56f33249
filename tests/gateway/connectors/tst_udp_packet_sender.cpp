#include "netns_sandbox.h"
#include "udp_packet_sender.h"

#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QUdpSocket>
#include <QtTest>

using namespace zgw;

class tst_UdpPacketSender : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sendsAndReceivesThroughTheGroup();
    void repliesToTheSendingPort();
    void bindFailures_data();
    void bindFailures();

private:
    NetnsSandbox m_netns;
    const QHostAddress m_group{QStringLiteral("239.255.77.1")};
    const quint16 m_port = 47001;
};

void tst_UdpPacketSender::initTestCase()
{
    QString why;
    if (!m_netns.enter(&why))
        QSKIP(qPrintable("UDP multicast is only tested inside a private network namespace: " + why));
}

void tst_UdpPacketSender::sendsAndReceivesThroughTheGroup()
{
    QUdpSocket peer;
    QVERIFY(
        peer.bind(QHostAddress::AnyIPv4, m_port, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint));
    QVERIFY(peer.joinMulticastGroup(m_group));

    UDP_PacketSender sender;
    QSignalSpy arrived(&sender, &UDP_PacketSender::PacketArrived);
    QVERIFY2(sender.bindAndJoin(m_group.toString(), m_port), qPrintable(sender.errorString()));

    const QByteArray payload = QByteArray::fromHex("0100020003000500") + "hello";
    QCOMPARE(sender.send(payload), qint64(payload.size()));
    QTRY_VERIFY_WITH_TIMEOUT(peer.hasPendingDatagrams(), 3000);
    const QNetworkDatagram got = peer.receiveDatagram();
    QCOMPARE(got.data(), payload);
    QCOMPARE(got.destinationAddress(), m_group);
    QTest::qWait(200);
    QVERIFY(!peer.hasPendingDatagrams()); // exactly one datagram
    QCOMPARE(arrived.size(), 0);          // our own datagram is not received back

    // The peer's two datagrams, pending together, arrive in order.
    peer.writeDatagram("one", m_group, m_port);
    peer.writeDatagram("two", m_group, m_port);
    QTRY_COMPARE_WITH_TIMEOUT(arrived.size(), 2, 3000);
    QCOMPARE(arrived.at(0).at(0).toByteArray(), QByteArray("one"));
    QCOMPARE(arrived.at(1).at(0).toByteArray(), QByteArray("two"));
}

void tst_UdpPacketSender::repliesToTheSendingPort()
{
    QUdpSocket peer;
    QVERIFY(
        peer.bind(QHostAddress::AnyIPv4, m_port, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint));
    QVERIFY(peer.joinMulticastGroup(m_group));
    UDP_PacketSender sender;
    QSignalSpy arrived(&sender, &UDP_PacketSender::PacketArrived);
    QVERIFY(sender.bindAndJoin(m_group.toString(), m_port));
    QVERIFY(sender.send("ping") == 4);
    QTRY_VERIFY_WITH_TIMEOUT(peer.hasPendingDatagrams(), 3000);
    const QNetworkDatagram ping = peer.receiveDatagram();
    QCOMPARE(ping.senderPort(), int(sender.sendingPort()));
    peer.writeDatagram(ping.makeReply("pong"));
    QTRY_COMPARE_WITH_TIMEOUT(arrived.size(), 1, 3000);
    QCOMPARE(arrived.at(0).at(0).toByteArray(), QByteArray("pong"));

    sender.close();
    QCOMPARE(sender.send("late"), qint64(-1));
}

void tst_UdpPacketSender::bindFailures_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("occupyPort");
    QTest::newRow("port in use") << m_group.toString() << true;
    QTest::newRow("host is no address") << "not-an-address" << false;
    QTest::newRow("IPv6 host") << "ff02::1" << false;
}

void tst_UdpPacketSender::bindFailures()
{
    QFETCH(QString, host);
    QFETCH(bool, occupyPort);
    QUdpSocket blocker;
    if (occupyPort)
        QVERIFY(blocker.bind(QHostAddress::AnyIPv4, m_port + 1, QUdpSocket::DontShareAddress));
    UDP_PacketSender sender;
    QVERIFY(!sender.bindAndJoin(host, m_port + 1));
    QVERIFY(!sender.errorString().isEmpty());
    QVERIFY(!sender.isBound());
    QCOMPARE(sender.send("x"), qint64(-1));
}

QTEST_GUILESS_MAIN(tst_UdpPacketSender)
#include "tst_udp_packet_sender.moc"
