// The connectors that read a source a peer can keep full (UDP datagrams on loopback, frames on a
// virtual CAN bus of its own, a packet-radio engine's TCP stream) read it in turns: a timer due
// while a burst is being handled fires before the burst ends, and still every item arrives once
// and in order.

#include "agw_header.h"
#include "agwpe.h"
#include "ax25_frame.h"
#include "can_transport.h"
#include "kiss.h"
#include "qsocketcan_connector.h"
#include "telbus_payload.h"
#include "telbus_test_message.h"
#include "udp_packet_sender.h"
#include "virtual_can_peer.h"

#include <QCanBus>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>
#include <QtEndian>
#include <QtTest>

#include <functional>
#include <memory>

using namespace zgw;

namespace {

// A source filled by the test and a reader under test; `arrived` gets each item's number as the
// reader hands it on.
class Source
{
public:
    virtual ~Source() = default;
    // True when the reader is ready for items.
    virtual bool open() = 0;
    // Puts items 0 .. count-1 into the source before the event loop runs again.
    virtual bool fill(int count) = 0;
    std::function<void(int)> arrived;
};

class UdpSource : public Source
{
public:
    bool open() override
    {
        QUdpSocket probe;
        if (!probe.bind(QHostAddress(QHostAddress::LocalHost), 0))
            return false;
        m_port = probe.localPort();
        probe.close();
        QObject::connect(&m_sender, &UDP_PacketSender::PacketArrived, [this](const QByteArray &d) {
            arrived(d.size() == 4 ? int(qFromLittleEndian<quint32>(d.constData())) : -1);
        });
        if (!m_sender.bindAndJoin(QStringLiteral("127.0.0.1"), m_port))
            return false;
        // Room for the whole burst in the kernel.
        m_sender.receiveSocket()->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 1 << 20);
        return true;
    }
    bool fill(int count) override
    {
        for (int i = 0; i < count; ++i) {
            char d[4];
            qToLittleEndian<quint32>(quint32(i), d);
            if (m_peer.writeDatagram(d, 4, QHostAddress::LocalHost, m_port) != 4)
                return false;
        }
        return true;
    }

private:
    UDP_PacketSender m_sender;
    QUdpSocket m_peer;
    quint16 m_port = 0;
};

class CanSource : public Source
{
public:
    static constexpr quint16 Receiver = 3;
    static constexpr quint16 Probe = 8;

    ~CanSource() override
    {
        m_transport.reset(); // closes the connector and deletes it later
        QTRY_VERIFY(!m_connector);
    }
    bool open() override
    {
        if (m_bus.isEmpty() || !m_peer.open(m_bus))
            return false;
        m_transport = std::make_unique<can_transport>();
        m_transport->on_message = [this](const telbus_message &m, const std::optional<AX25Header> &) {
            if (m.dst == Receiver)
                arrived(m.msg_id);
            else if (m.dst == Probe)
                m_probeHeard = m.msg_id;
        };
        auto *c = new QSocketCAN_connector(QStringLiteral("virtualcan"), m_bus);
        c->guiEnabled = false;
        m_connector = c;
        set_transport_connector(m_transport.get(), c);
        if (!QTest::qWaitFor([c] { return c->hwState == AbstractConnector::HW_READY; }, 5000))
            return false;
        return waitUntilOnBus([this](quint16 n) { return m_peer.send(message(n, Probe)); },
                              [this] { return m_probeHeard; });
    }
    // The virtual bus reports each frame on its own; a SocketCAN device reports all it read at
    // once. So the frames are let in quietly and then reported in one signal.
    bool fill(int count) override
    {
        QCanBusDevice *device = m_connector ? m_connector->device() : nullptr;
        if (!device)
            return false;
        {
            const QSignalBlocker quiet(device);
            for (int i = 0; i < count; ++i)
                if (!m_peer.send(message(quint16(i), Receiver)))
                    return false;
            if (!QTest::qWaitFor([device, count] { return device->framesAvailable() >= count; }, 5000))
                return false;
        }
        emit device->framesReceived();
        return true;
    }

private:
    // One frame each.
    static telbus_message message(quint16 id, quint16 dst)
    {
        telbus_message m;
        m.msg_id = id;
        m.src = 40;
        m.dst = dst;
        m.setData(QByteArray(2, char(id)));
        return m;
    }

    VirtualCanPeer m_peer;
    QString m_bus = ownVirtualBus();
    std::unique_ptr<can_transport> m_transport;
    QPointer<QSocketCAN_connector> m_connector;
    quint16 m_probeHeard = 0;
};

// A packet-radio engine on loopback that writes the whole burst at once, as a faulty TNC (or
// anything that reaches its port first) can: the frames reach the gateway's socket together.
class RadioSource : public Source
{
public:
    explicit RadioSource(bool agw) : m_agw(agw) {}
    ~RadioSource() override { delete m_interface; }
    bool open() override
    {
        if (!m_server.listen(QHostAddress::LocalHost, 0))
            return false;
        if (m_agw)
            m_interface = new AGWPE("GND", "SAT", 0, 1);
        else
            m_interface = new KISS("GND", "SAT", 0, 1);
        QObject::connect(m_interface, &AX25_interface::PacketArrived, [this](const QByteArray &frame) {
            QVector<telbus_message> messages;
            arrived(ax25_split_frame(frame, nullptr, &messages) && messages.size() == 1
                        ? messages.at(0).msg_id
                        : -1);
        });
        if (!m_interface->connectToEngine(QStringLiteral("127.0.0.1"), m_server.serverPort()))
            return false;
        if (!QTest::qWaitFor([this] { return m_server.hasPendingConnections(); }, 5000))
            return false;
        m_peer = m_server.nextPendingConnection();
        return QTest::qWaitFor([this] { return m_interface->isReady(); }, 5000);
    }
    bool fill(int count) override
    {
        QByteArray burst;
        for (int i = 0; i < count; ++i) {
            // Small frames: a burst of a few turns fits the socket's read buffer at once.
            const QByteArray frame = m_interface->currentHeader().toBytes() +
                                     encodeTelbusMessage(telbusMessage(quint16(i), 5, 1, QByteArray()));
            burst += m_agw ? AgwHeader::rawFrame("SAT", 1, "GND", 0, frame) : kissEncodeFrame(frame);
        }
        // What the kernel does not take now goes as the event loop runs.
        const bool written = m_peer->write(burst) == burst.size();
        m_peer->flush();
        return written;
    }
    // Bytes read from the kernel and not yet decoded.
    qint64 waitingInGateway() const { return m_interface->socket()->bytesAvailable(); }

private:
    bool m_agw;
    QTcpServer m_server;
    QTcpSocket *m_peer = nullptr;
    AX25_interface *m_interface = nullptr;
};

} // namespace

class tst_ReadTurns : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void burstReadInTurns_data();
    void burstReadInTurns();
    void radioFloodWaitsInTheKernel_data();
    void radioFloodWaitsInTheKernel();
};

void tst_ReadTurns::initTestCase()
{
    qRegisterMetaType<AbstractConnector::HWState>();
}

void tst_ReadTurns::burstReadInTurns_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("count");
    QTest::newRow("UDP") << "UDP" << 4 * UDP_PacketSender::DatagramsPerTurn;
    QTest::newRow("CAN") << "CAN" << 4 * QSocketCAN_connector::FramesPerTurn;
    QTest::newRow("KISS") << "KISS" << 4 * AX25_interface::FramesPerTurn;
    QTest::newRow("AGWPE") << "AGWPE" << 4 * AX25_interface::FramesPerTurn;
}

void tst_ReadTurns::burstReadInTurns()
{
    QFETCH(QString, kind);
    QFETCH(int, count);
    if (kind == "CAN" && !QCanBus::instance()->plugins().contains(QStringLiteral("virtualcan")))
        QSKIP("Qt's virtualcan plugin is not installed");
    std::unique_ptr<Source> source;
    if (kind == "UDP")
        source = std::make_unique<UdpSource>();
    else if (kind == "KISS" || kind == "AGWPE")
        source = std::make_unique<RadioSource>(kind == "AGWPE");
    else
        source = std::make_unique<CanSource>();

    QList<int> got;
    int gotWhenTimerFired = -1;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setInterval(0);
    connect(&timer, &QTimer::timeout, [&] { gotWhenTimerFired = got.size(); });
    source->arrived = [&](int n) {
        got << n;
        // Due at once, from inside the burst: it fires when the reader lets the event loop run.
        if (got.size() == 1)
            timer.start();
    };
    QVERIFY(source->open());
    got.clear();
    QVERIFY(source->fill(count));
    QTRY_VERIFY_WITH_TIMEOUT(got.size() >= count && gotWhenTimerFired >= 0, 10000);
    QCOMPARE(got.size(), count);
    QVERIFY2(gotWhenTimerFired < count,
             qPrintable(QStringLiteral("the timer fired after %1 of %2").arg(gotWhenTimerFired).arg(count)));
    for (int i = 0; i < count; ++i)
        QCOMPARE(got.at(i), i);
}

void tst_ReadTurns::radioFloodWaitsInTheKernel_data()
{
    QTest::addColumn<bool>("agw");
    QTest::newRow("KISS") << false;
    QTest::newRow("AGWPE") << true;
}

// An engine that sends faster than the gateway hands its frames on is held back by TCP: what the
// gateway has read and not yet decoded never grows past its read buffer.
void tst_ReadTurns::radioFloodWaitsInTheKernel()
{
    QFETCH(bool, agw);
    RadioSource source(agw);
    const int count = 40000;
    int got = 0;
    qint64 most = 0;
    source.arrived = [&](int n) {
        if (n == got % 65536)
            ++got;
        most = qMax(most, source.waitingInGateway());
    };
    QVERIFY(source.open());
    QVERIFY(source.fill(count));
    QTRY_COMPARE_WITH_TIMEOUT(got, count, 20000);
    QVERIFY2(most <= AX25_interface::ReadBufferPieces * AX25_interface::ReadPiece,
             qPrintable(QString::number(most)));
}

QTEST_GUILESS_MAIN(tst_ReadTurns)
#include "tst_read_turns.moc"
