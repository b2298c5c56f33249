// The connection tool bar against the real zelmont_server, started in a temporary working
// directory with a configuration written here (headless, test connector, loopback).

#include "gateway_process.h"
#include "telbus_table_record.h"
#include "telbus_tcp_client.h"
#include "tgd_tcp_client.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// The test connector, loopback telemetry from simulators allowed, any number of clients.
class Gateway : public GatewayProcess
{
public:
    bool start(quint16 wantedPort)
    {
        return GatewayProcess::start({{"TcpPort", QString::number(wantedPort)},
                                      {"Interface", "TEST"},
                                      {"RestrictFakeSatTelemetry", "0"},
                                      {"MaxTCPClients", "0"}});
    }
};

} // namespace

class TestLinkEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void commandsTelemetryAndRestart();
};

void TestLinkEndToEnd::initTestCase()
{
    if (!QFile::exists(GatewayProcess::serverBinary()))
        QSKIP("zelmont_server is not built in this tree");
}

void TestLinkEndToEnd::commandsTelemetryAndRestart()
{
    auto gw = std::make_unique<Gateway>();
    QVERIFY(gw->start(0));
    const quint16 port = gw->port;

    TgdTcpClient cc(QStringLiteral("127.0.0.1"), port);
    QSignalSpy rx(&cc, &TgdTcpClient::telbus_RX_message);
    cc.startClient();
    QTRY_COMPARE_WITH_TIMEOUT(cc.shownState(), TelbusTCPclient::ConnOk, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(cc.shownHwState(), TelbusTCPclient::HwConnOk, 5000);

    // A command from the History's send road leaves tagged with its record id; the gateway's
    // echo carries that tag back with the outcome.
    auto rec = QSharedPointer<TelbusTableRecord>::create();
    rec->recordId = 42;
    rec->msg.msg_id = 0x0102;
    rec->msg.src = 0x01;
    rec->msg.dst = 0x22;
    rec->setData(QByteArray::fromHex("a1b2c3"));
    cc.can_send_from_que(rec);
    QCOMPARE(rec->status, int(TelbusTableRecord::WAITTX));
    QTRY_COMPARE_WITH_TIMEOUT(rx.count(), 1, 5000);
    auto echo = rx.at(0).at(2).value<tgs_telbus_to_app_t>();
    QCOMPARE(echo.tag, 42u);
    QCOMPARE(echo.dir, 1u);
    QCOMPARE(echo.status, 1u);
    QCOMPARE(echo.msg_id, quint16(0x0102));
    QCOMPARE(rx.at(0).at(1).toByteArray(), QByteArray::fromHex("a1b2c3"));
    QCOMPARE(cc.link()->awaitingEcho(), 0);

    // Telemetry injected by a simulator client reaches the control center with its header.
    TelbusTCPclient sim(QStringLiteral("127.0.0.1"), port, true);
    sim.start();
    QTRY_COMPARE_WITH_TIMEOUT(sim.connState(), TelbusTCPclient::ConnOk, 5000);
    telbus_message tm;
    tm.msg_id = 0x0A0B;
    tm.src = 0x22;
    tm.dst = 0x01;
    tm.setData(QByteArray("telemetry"));
    rx.clear();
    QVERIFY(sim.sendTelbusToServerFake(tm, 0, 1, 0, 0));
    QTRY_COMPARE_WITH_TIMEOUT(rx.count(), 1, 5000);
    const auto msg = rx.at(0).at(0).value<telbus_message>();
    const auto head = rx.at(0).at(2).value<tgs_telbus_to_app_t>();
    QCOMPARE(msg.msg_id, quint16(0x0A0B));
    QCOMPARE(msg.src, quint16(0x22));
    QCOMPARE(rx.at(0).at(1).toByteArray(), QByteArray("telemetry"));
    QCOMPARE(head.dir, 0u);
    QCOMPARE(head.tag, 0u);
    QVERIFY(head.stamp_id > 0);
    QVERIFY(rx.at(0).at(3).toString().isEmpty());

    // The gateway restarts on the same port: the tool bar is back within about a second.
    sim.stop();
    gw.reset();
    QTRY_COMPARE_WITH_TIMEOUT(cc.shownState(), TelbusTCPclient::ConnError, 5000);
    auto again = std::make_unique<Gateway>();
    QVERIFY(again->start(port));
    QElapsedTimer t;
    t.start();
    QTRY_COMPARE_WITH_TIMEOUT(cc.shownState(), TelbusTCPclient::ConnOk, 5000);
    QVERIFY2(t.elapsed() < 2500, qPrintable(QString::number(t.elapsed())));

    // And commands go out again.
    rec->recordId = 43;
    rx.clear();
    cc.can_send_from_que(rec);
    QTRY_COMPARE_WITH_TIMEOUT(rx.count(), 1, 5000);
    QCOMPARE(rx.at(0).at(2).value<tgs_telbus_to_app_t>().tag, 43u);
}

QTEST_MAIN(TestLinkEndToEnd)
#include "tst_link_end_to_end.moc"
