/*
 * Tests the UDP multicast packet sender inside a private network namespace, with a plain
 * QUdpSocket as the peer on the same group and port. Each test binds its own sender; then it
 * checks what the peer sees and what reaches the sender's PacketArrived signal. The last test also
 * installs a message handler to check how received datagrams are logged. If the namespace cannot
 * be entered, initTestCase skips every test.
 */
#include "netns_sandbox.h"
#include "udp_packet_sender.h"

#include <QNetworkDatagram>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QUdpSocket>
#include <QtTest>

using namespace zgw;

namespace {
// Filled only while captureLine is the installed Qt message handler; the one test that installs it
// clears the list first.
QStringList g_lines;
void captureLine(QtMsgType, const QMessageLogContext &, const QString &text)
{
    g_lines << text;
}
} // namespace

class tst_UdpPacketSender : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sendsAndReceivesThroughTheGroup();
    void repliesToTheSendingPort();
    void bindFailures_data();
    void bindFailures();
    void datagramLinesAreSummarised();

private:
    NetnsSandbox m_netns;
    const QHostAddress m_group{QStringLiteral("239.255.77.1")};
    // Other tests use m_port + 1 and m_port + 2, so a socket one test leaves bound does not
    // collide with another test's port.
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
    // Gives a duplicate or looped-back copy time to arrive, so the next check can show that
    // exactly one datagram went out.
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
    // makeReply addresses the reply to the sender's outgoing port, so the arriving pong shows that
    // the sender also receives on the port it sends from.
    QCOMPARE(ping.senderPort(), int(sender.sendingPort()));
    peer.writeDatagram(ping.makeReply("pong"));
    QTRY_COMPARE_WITH_TIMEOUT(arrived.size(), 1, 3000);
    QCOMPARE(arrived.at(0).at(0).toByteArray(), QByteArray("pong"));

    sender.close();
    // After close, send reports failure with -1 instead of writing.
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

// Every datagram is noted, whatever it holds: the first few lines as they come, the rest counted
// in one summary that names the last. A peer's line end, quote or backslash stays inside the
// line, escaped, within the quotes of the text.
void tst_UdpPacketSender::datagramLinesAreSummarised()
{
    g_lines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureLine);
    // Puts the previous handler back on every exit, including a failed QCOMPARE that returns
    // early.
    const auto restore = qScopeGuard([previous] { qInstallMessageHandler(previous); });
    UDP_PacketSender sender(nullptr, 2000);
    QSignalSpy arrived(&sender, &UDP_PacketSender::PacketArrived);
    QVERIFY(sender.bindAndJoin(m_group.toString(), m_port + 2));
    QUdpSocket peer;
    QList<QByteArray> datagrams = {"09:59:59: one\n\n09:59:59: FORGED \"x\" \\n\x1b\x85"};
    for (int i = 0; i < 98; ++i)
        datagrams << "same";
    const char last[] = "last\0after the zero"; // up to the zero
    // sizeof counts the terminating zero, so minus one keeps the embedded zero and the text after
    // it; the log shows only "last".
    datagrams << QByteArray(last, sizeof(last) - 1);
    for (const QByteArray &d : datagrams)
        QCOMPARE(peer.writeDatagram(d, m_group, m_port + 2), qint64(d.size()));
    // 1 + 98 + 1 = 100 datagrams, and every one must reach the signal before the log is checked.
    QTRY_COMPARE_WITH_TIMEOUT(arrived.size(), datagrams.size(), 5000);
    const QString same = QStringLiteral("Received IPv4 datagram: \"same\"");
    QCOMPARE(g_lines, (QStringList{QStringLiteral("Received IPv4 datagram: \"09:59:59: one\\n\\n09:59:59: "
                                                  "FORGED \\\"x\\\" \\\\n\\x1B\\x85\""),
                                   same, same, same, same}));
    // The summary comes later, so it gets a longer wait. Five lines were logged as they came, and
    // the summary names the last datagram, so it counts the other 100 - 5 - 1 = 94.
    QTRY_COMPARE_WITH_TIMEOUT(g_lines.size(), 6, 10000);
    QCOMPARE(g_lines.last(),
             QStringLiteral("Received IPv4 datagram: \"last\" \u2026 and 94 more in the last minute"));
}

QTEST_GUILESS_MAIN(tst_UdpPacketSender)
#include "tst_udp_packet_sender.moc"
