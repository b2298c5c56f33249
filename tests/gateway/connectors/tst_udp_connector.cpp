/*
 * Tests UDP_Connector against a multicast group inside a private network namespace, with a peer
 * socket joined to the same group to see what the connector sends and to send it datagrams. The
 * transport's on_message callback collects decoded messages in m_delivered, which init clears
 * along with any datagrams the peer still holds. Cases cover the bytes of a sent message,
 * splitting received datagrams into messages, ignoring the connector's own datagrams, bind and
 * address failures, closing and reopening on a new port, and how connectors built by
 * ConnectorFactory share one note for received-datagram log lines.
 */
#include "can_transport.h"
#include "connector_factory.h"
#include "line_capture.h"
#include "netns_sandbox.h"
#include "note_lines.h"
#include "telbus_config_data.h"
#include "telbus_payload.h"
#include "udp_connector.h"
#include "udp_packet_sender.h"

#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QUdpSocket>
#include <QtTest>

using namespace zgw;

class tst_UdpConnector : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void sendsOneDatagramPerMessage();
    void splitsReceivedDatagrams_data();
    void splitsReceivedDatagrams();
    void ownDatagramsAreNotTelemetry();
    void failedBindIsAnError();
    void closeAndReopen();
    void datagramsOfRebuiltConnectorsInOneNote();

private:
    // src and dst are fixed at 0x21 and 0x22 so only the id and data vary between messages.
    static telbus_message message(quint16 id, const QByteArray &data)
    {
        telbus_message m;
        m.msg_id = id;
        m.src = 0x21;
        m.dst = 0x22;
        m.setData(data);
        return m;
    }

    NetnsSandbox m_netns;
    QUdpSocket *m_peer = nullptr;
    can_transport m_transport;
    QList<telbus_message> m_delivered;
    const QString m_group = QStringLiteral("239.255.34.34");
    const quint16 m_port = 3434;
};

void tst_UdpConnector::initTestCase()
{
    QString why;
    // A skip here skips every test in the class.
    if (!m_netns.enter(&why))
        QSKIP(qPrintable("UDP multicast is only tested inside a private network namespace: " + why));
    qRegisterMetaType<AbstractConnector::HWState>();
    m_transport.on_message = [this](const telbus_message &m, const std::optional<AX25Header> &hdr) {
        // Messages arriving over UDP must never carry an AX.25 header.
        QVERIFY(!hdr.has_value());
        m_delivered.append(m);
    };
    m_peer = new QUdpSocket(this);
    // Shared, reuse-hinted binding lets the connectors bind the same port as the peer.
    QVERIFY(
        m_peer->bind(QHostAddress::AnyIPv4, m_port, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint));
    QVERIFY(m_peer->joinMulticastGroup(QHostAddress(m_group)));
}

void tst_UdpConnector::init()
{
    m_delivered.clear();
    // Drains leftovers from earlier tests so pending-datagram checks see only this test's traffic.
    while (m_peer->hasPendingDatagrams())
        m_peer->receiveDatagram();
}

void tst_UdpConnector::sendsOneDatagramPerMessage()
{
    UDP_Connector c(m_group, m_port);
    QCOMPARE(c.connectorName, QString("UDP"));
    QCOMPARE(c.hwState, AbstractConnector::HW_NOTINIT);
    c.HW_init();
    QCOMPARE(c.hwState, AbstractConnector::HW_READY);
    // The return value is the payload length, 5, not the datagram size.
    QCOMPARE(c.sendMessage(message(0x0105, "12345")), qint64(5));
    QTRY_VERIFY_WITH_TIMEOUT(m_peer->hasPendingDatagrams(), 3000);
    const QNetworkDatagram d = m_peer->receiveDatagram();
    // The message's values appear as little-endian 16-bit fields: id 0x0105 as 05 01, 0x21, 0x22
    // and length 5, then the five payload bytes.
    QCOMPARE(d.data().toHex(), QByteArray("050121002200050031323334 35").replace(' ', ""));
    // The short wait confirms one message gives exactly one datagram.
    QTest::qWait(100);
    QVERIFY(!m_peer->hasPendingDatagrams());
}

void tst_UdpConnector::splitsReceivedDatagrams_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<int>("messages");
    // Per the sent layout, m0 is just the 8-byte header; m3.left(10) keeps only two of its three
    // data bytes, and m0.left(7) is shorter than a header, so neither yields a message.
    const QByteArray m0 = encodeTelbusMessage(message(1, QByteArray()));
    const QByteArray m3 = encodeTelbusMessage(message(2, "abc"));
    QTest::newRow("dlen 0 and 3") << m0 + m3 << 2;
    QTest::newRow("truncated tail") << m0 + m3.left(10) << 1;
    QTest::newRow("7 bytes") << m0.left(7) << 0;
}

void tst_UdpConnector::splitsReceivedDatagrams()
{
    QFETCH(QByteArray, datagram);
    QFETCH(int, messages);
    UDP_Connector c(m_group, m_port);
    c.setTransport(&m_transport);
    c.HW_init();
    QCOMPARE(c.hwState, AbstractConnector::HW_READY);
    m_peer->writeDatagram(datagram, QHostAddress(m_group), m_port);
    // The wait ends once the connector has counted the whole datagram's bytes, whether or not they
    // decoded into messages.
    QTRY_COMPARE_WITH_TIMEOUT(c.rxPendingBytes, quint32(datagram.size()), 3000);
    QCOMPARE(m_delivered.size(), messages);
    if (messages == 2) {
        QCOMPARE(m_delivered.at(0), message(1, QByteArray()));
        QCOMPARE(m_delivered.at(1), message(2, "abc"));
    }
}

void tst_UdpConnector::ownDatagramsAreNotTelemetry()
{
    UDP_Connector c(m_group, m_port);
    c.setTransport(&m_transport);
    c.HW_init();
    // The peer receives the connector's own datagram, so it is back on the group, yet only the
    // reply with id 10 may be delivered.
    QCOMPARE(c.sendMessage(message(9, "cmd")), qint64(3));
    QTRY_VERIFY_WITH_TIMEOUT(m_peer->hasPendingDatagrams(), 3000);
    m_peer->writeDatagram(encodeTelbusMessage(message(10, "reply")), QHostAddress(m_group), m_port);
    QTRY_COMPARE_WITH_TIMEOUT(m_delivered.size(), 1, 3000);
    // Gives a late delivery of the own datagram time to show up before the count is checked again.
    QTest::qWait(200);
    QCOMPARE(m_delivered.size(), 1);
    QCOMPARE(m_delivered.at(0).msg_id, quint16(10));
}

void tst_UdpConnector::failedBindIsAnError()
{
    QUdpSocket blocker;
    // Binding without sharing holds the port, so the connector's bind fails.
    QVERIFY(blocker.bind(QHostAddress::AnyIPv4, m_port + 1, QUdpSocket::DontShareAddress));
    UDP_Connector c(m_group, m_port + 1);
    // Both log lines are expected by pattern so they are matched rather than printed as test
    // output.
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression("IPv4 failed"));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("UDP link: binding port"));
    c.HW_init();
    QCOMPARE(c.hwState, AbstractConnector::HW_ERROR);
    // A connector in error sends nothing and returns -1.
    QCOMPARE(c.sendMessage(message(1, "x")), qint64(-1));

    UDP_Connector bad("no.such.group", m_port);
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("is not an IPv4 address"));
    bad.HW_init();
    QCOMPARE(bad.hwState, AbstractConnector::HW_ERROR);
}

void tst_UdpConnector::closeAndReopen()
{
    UDP_Connector c(m_group, m_port);
    c.setTransport(&m_transport);
    c.HW_init();
    c.HW_close();
    QCOMPARE(c.hwState, AbstractConnector::HW_NOTINIT);
    QCOMPARE(c.sendMessage(message(1, "x")), qint64(-1));
    c.port = m_port + 2; // a run-time change applies at the next HW_init
    c.HW_init();
    QCOMPARE(c.hwState, AbstractConnector::HW_READY);
    // sender() exposes the packet sender, whose port shows the change took effect.
    QCOMPARE(c.sender()->port(), quint16(m_port + 2));
    QCOMPARE(c.sendMessage(message(1, "x")), qint64(1));
}

// While the link fails the routing core rebuilds the connector every second: the connectors the
// factory builds note the datagrams they receive in one note, so ten built within a minute, each
// receiving three datagrams, write the note's few lines and one with the count of the others
// (written when the note goes), not three lines each.
void tst_UdpConnector::datagramsOfRebuiltConnectorsInOneNote()
{
    auto factory = std::make_unique<ConnectorFactory>();
    TelbusConfigData config(TelbusConfigData::builtInPath());
    config.setParam("Interface", "UDP", QString());
    config.setParam("UdpHostName", m_group, QString());
    config.setParam("UdpPortName", QString::number(m_port), QString());
    const int builds = 10, datagramsEach = 3;
    // Captures info lines with this prefix, which the note writes for received datagrams.
    const LineCapture capture(QtInfoMsg, QStringLiteral("Received IPv4 datagram: "));
    for (int b = 0; b < builds; ++b) {
        std::unique_ptr<AbstractConnector> made(
            factory->createConnector(config, false, &m_transport).connector);
        auto *c = qobject_cast<UDP_Connector *>(made.get());
        QVERIFY(c);
        QCOMPARE(c->hwState, AbstractConnector::HW_READY);
        // The spy counts arrivals directly, independent of how many log lines the note lets
        // through.
        QSignalSpy arrived(c->sender(), &UDP_PacketSender::PacketArrived);
        for (int i = 0; i < datagramsEach; ++i)
            m_peer->writeDatagram(encodeTelbusMessage(message(quint16(b), "t")), QHostAddress(m_group),
                                  m_port);
        QTRY_COMPARE_WITH_TIMEOUT(arrived.size(), datagramsEach, 3000);
        // Closing before the next build frees the connector so the next one can bind the same
        // port.
        made->HW_close();
    }
    factory.reset(); // the note goes, with what it counted
    const QStringList lines = capture.lines;
    // DefaultFreeLines lines plus one summary line; that summary must end with the count of all 30
    // datagrams, 10 builds times 3.
    QCOMPARE(lines.size(), RepeatedDiagnostic::DefaultFreeLines + 1);
    QVERIFY2(lines.last().endsWith(noteSummaryEnd(builds * datagramsEach)), qPrintable(lines.last()));
}

QTEST_GUILESS_MAIN(tst_UdpConnector)
#include "tst_udp_connector.moc"
