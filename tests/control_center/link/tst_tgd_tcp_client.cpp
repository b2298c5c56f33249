/*
 * Exercises TgdTcpClient against a FakeGateway listening on a loopback port. It covers the tool
 * bar display, connecting, disconnecting and retrying, parameter changes, and how records go out
 * and come back. Display tests drive slotChangeStatus and slotChangeHwStatus directly, with no
 * socket. Link tests call startClient and wait with QTRY macros until shownState reaches ConnOk
 * before they send or receive. The gateway's connections counter and framesOfType list are what
 * the tests observe: a count that stays put across a qWait proves that no reconnect happened. Each
 * client is local to its test, so every test starts from ConnNone with nothing connected.
 */
#include "fake_gateway.h"
#include "free_loopback_port.h"
#include "telbus_table_record.h"
#include "telbus_tcp_client.h"
#include "tgd_tcp_client.h"
#include "tool_bar.h"

#include <QAction>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Builds a message with the given id and payload, source 1 and destination 2. sendRecord sends it,
// and receivedRecordsPassOn wraps it in frames that the gateway pushes to the client.
telbus_message command(quint16 id, const QByteArray &data)
{
    telbus_message m;
    m.msg_id = id;
    m.src = 1;
    m.dst = 2;
    m.setData(data);
    return m;
}

} // namespace

// Each private slot is one Qt Test function, and each _data slot feeds table rows to the function
// of the same name without the suffix.
class TestTgdTcpClient : public QObject
{
    Q_OBJECT

private slots:
    void toolBar();
    void connectionDisplay_data();
    void connectionDisplay();
    void hardwareDisplay_data();
    void hardwareDisplay();
    void connectsWhenGatewayComesUpLate();
    void disconnectStopsRetries();
    void parameters();
    void portChangeWhileConnectedReconnects();
    void sendRecord();
    void recordsFromHistory();
    void receivedRecordsPassOn();
};

// Checks construction alone. Address and port are kept as given, the tool bar and both actions
// exist with their texts, and the shown states start at ConnNone and HwConnUnknown.
void TestTgdTcpClient::toolBar()
{
    TgdTcpClient c(QStringLiteral("127.0.0.1"), 2323);
    QCOMPARE(c.address(), QStringLiteral("127.0.0.1"));
    QCOMPARE(c.port(), quint16(2323));
    QVERIFY(c.toolBar());
    QCOMPARE(c.toolBar()->objectName(), QStringLiteral("Telbus server connection tool bar"));
    QCOMPARE(c.toolBar()->iconSize(), QSize(24, 24));
    QCOMPARE(c.serverAction()->text(), QStringLiteral("TGD server"));
    QCOMPARE(c.satelliteAction()->text(), QStringLiteral("Satellite connection"));
    QCOMPARE(c.shownState(), TelbusTCPclient::ConnNone);
    QCOMPARE(c.shownHwState(), TelbusTCPclient::HwConnUnknown);
    QCOMPARE(c.connectButton()->text(), QStringLiteral("Connect"));
    // Start-up gives no parent and the control center never identifies as a simulator.
    QVERIFY(!c.link()->isSatSim());
    // The heap child is owned by `parent`, so it is deleted with it when the function returns.
    QObject parent;
    auto *child = new TgdTcpClient(QStringLiteral("127.0.0.1"), 2323, &parent);
    QVERIFY(!child->link()->isSatSim());
    // Nothing connects before startClient().
    QVERIFY(!c.link()->isSocketOpen());
}

// Maps each connection state to the expected button text, server tooltip and tick. ConnPending and
// ConnRestrict both offer "Disconnect" yet leave the action unticked, and only ConnOk ticks it.
void TestTgdTcpClient::connectionDisplay_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("tip");
    QTest::addColumn<bool>("checked");
    QTest::newRow("none") << int(TelbusTCPclient::ConnNone) << "Connect"
                          << "Server connection status: No connection" << false;
    QTest::newRow("pending") << int(TelbusTCPclient::ConnPending) << "Disconnect"
                             << "Server connection status: Pending..." << false;
    QTest::newRow("ok") << int(TelbusTCPclient::ConnOk) << "Disconnect"
                        << "Server connection status: Connected" << true;
    QTest::newRow("error") << int(TelbusTCPclient::ConnError) << "Connect"
                           << "Server connection status: Error!" << false;
    QTest::newRow("restricted") << int(TelbusTCPclient::ConnRestrict) << "Disconnect"
                                << "Server connection status: Restricted, server update required" << false;
}

void TestTgdTcpClient::connectionDisplay()
{
    QFETCH(int, state);
    QFETCH(QString, button);
    QFETCH(QString, tip);
    QFETCH(bool, checked);
    TgdTcpClient c(QStringLiteral("127.0.0.1"), 1);
    // Going through ConnOk first makes every other row a real change away from a ticked
    // "Disconnect" display. A state that left the widgets untouched then fails its row instead of
    // passing on the initial values.
    c.slotChangeStatus(TelbusTCPclient::ConnOk);
    c.slotChangeStatus(TelbusTCPclient::ConnState(state));
    QCOMPARE(int(c.shownState()), state);
    QCOMPARE(c.connectButton()->text(), button);
    QCOMPARE(c.serverAction()->toolTip(), tip);
    QCOMPARE(c.serverAction()->isChecked(), checked);
}

// Only HwConnUnknown disables the satellite action; the three known states keep it enabled, each
// with its own tooltip.
void TestTgdTcpClient::hardwareDisplay_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("tip");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("pending") << int(TelbusTCPclient::HwConnPending)
                             << "Satellite connection status: Pending..." << true;
    QTest::newRow("ok") << int(TelbusTCPclient::HwConnOk) << "Satellite connection status: Connected" << true;
    QTest::newRow("error") << int(TelbusTCPclient::HwConnError) << "Satellite connection status: Error!"
                           << true;
    QTest::newRow("unknown") << int(TelbusTCPclient::HwConnUnknown) << "Satellite connection status: Unknown"
                             << false;
}

void TestTgdTcpClient::hardwareDisplay()
{
    QFETCH(int, state);
    QFETCH(QString, tip);
    QFETCH(bool, enabled);
    TgdTcpClient c(QStringLiteral("127.0.0.1"), 1);
    // As in connectionDisplay, starting from HwConnOk makes each row a real change, so untouched
    // widgets cannot match by accident.
    c.slotChangeHwStatus(TelbusTCPclient::HwConnOk);
    c.slotChangeHwStatus(TelbusTCPclient::HwConnState(state));
    QCOMPARE(c.satelliteAction()->toolTip(), tip);
    QCOMPARE(c.satelliteAction()->isEnabled(), enabled);
    // Values outside the table change nothing.
    c.slotChangeHwStatus(TelbusTCPclient::HwConnState(55));
    QCOMPARE(c.satelliteAction()->toolTip(), tip);
}

// freeLoopbackPort gives a port nothing listens on yet, so the first attempt fails and the client
// must reach ConnError by itself within 5 s.
void TestTgdTcpClient::connectsWhenGatewayComesUpLate()
{
    const quint16 port = freeLoopbackPort();
    TgdTcpClient c(QStringLiteral("127.0.0.1"), port);
    c.startClient();
    QTRY_COMPARE_WITH_TIMEOUT(c.shownState(), TelbusTCPclient::ConnError, 5000);
    // After a failed connect the button offers "Connect" again, and the satellite state shows
    // Unknown, which disables its action.
    QCOMPARE(c.connectButton()->text(), QStringLiteral("Connect"));
    QVERIFY(!c.satelliteAction()->isEnabled());
    QCOMPARE(c.satelliteAction()->toolTip(), QStringLiteral("Satellite connection status: Unknown"));

    // It tries again every second, measured by its retry timer rather than the wall clock.
    QVERIFY(c.isRetrying());
    QCOMPARE(c.retryIntervalMs(), 1000);
    // The gateway starts only now, on the same port. The 10 s timeout leaves room for several of
    // the one-second retries.
    FakeGateway gw;
    QVERIFY(gw.listen(port));
    QTRY_COMPARE_WITH_TIMEOUT(c.shownState(), TelbusTCPclient::ConnOk, 10000);
    QCOMPARE(c.shownHwState(), TelbusTCPclient::HwConnOk);
    QCOMPARE(c.connectButton()->text(), QStringLiteral("Disconnect"));
    QVERIFY(c.serverAction()->isChecked());
    // Exactly one accepted connection shows that the failed attempts never reached a listener and
    // that retrying stopped once one succeeded.
    QCOMPARE(gw.connections, 1);
}

void TestTgdTcpClient::disconnectStopsRetries()
{
    FakeGateway gw;
    QVERIFY(gw.listen());
    TgdTcpClient c(QStringLiteral("127.0.0.1"), gw.port());
    c.startClient();
    QTRY_COMPARE_WITH_TIMEOUT(c.shownState(), TelbusTCPclient::ConnOk, 5000);

    // A click while connected disconnects synchronously: the state, button text and socket are
    // checked at once, with no wait.
    QTest::mouseClick(c.connectButton(), Qt::LeftButton);
    QCOMPARE(c.shownState(), TelbusTCPclient::ConnNone);
    QCOMPARE(c.connectButton()->text(), QStringLiteral("Connect"));
    QVERIFY(!c.link()->isSocketOpen());
    // 1.5 s spans more than one retry interval, so a count still at 1 proves the operator's
    // disconnect also stopped the retry timer.
    QTest::qWait(1500);
    QCOMPARE(gw.connections, 1);

    // "Connect" connects again.
    QTest::mouseClick(c.connectButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(c.shownState(), TelbusTCPclient::ConnOk, 5000);
    // A second accepted connection confirms that the reconnect went through the gateway again, not
    // through a kept socket.
    QCOMPARE(gw.connections, 2);

    // The "TGD server" action only shows the state: a click neither disconnects nor connects,
    // and its tick keeps meaning "Connected".
    c.serverAction()->trigger();
    QCOMPARE(c.shownState(), TelbusTCPclient::ConnOk);
    QVERIFY(c.link()->isSocketOpen());
    QVERIFY(c.serverAction()->isChecked());
    QTest::mouseClick(c.connectButton(), Qt::LeftButton);
    QCOMPARE(c.shownState(), TelbusTCPclient::ConnNone);
    c.serverAction()->trigger();
    QVERIFY(!c.serverAction()->isChecked());
    // Waiting past a retry interval with the count still at 2 shows that the trigger on a
    // disconnected client did not start a connection either.
    QTest::qWait(1500);
    QCOMPARE(c.shownState(), TelbusTCPclient::ConnNone);
    QCOMPARE(gw.connections, 2);
}

void TestTgdTcpClient::parameters()
{
    FakeGateway gw;
    QVERIFY(gw.listen());
    // The client is never started here, so it stays in the disconnected state in which parameter
    // changes are only stored.
    TgdTcpClient c(QStringLiteral("localhost"), 1);

    // Case matters: "ServerPort" is not the port.
    c.slotParmChanged(QStringLiteral("ServerPort"), QString::number(gw.port()));
    QCOMPARE(c.port(), quint16(1));
    // 70000 is beyond the 16-bit port range and "0x10" is not decimal. Both leave the port at 0,
    // not at its previous value of 1, as the check after "70000" shows.
    c.slotParmChanged(QStringLiteral("serverPort"), QStringLiteral("70000"));
    QCOMPARE(c.port(), quint16(0));
    c.slotParmChanged(QStringLiteral("serverPort"), QStringLiteral("0x10"));
    QCOMPARE(c.port(), quint16(0));

    // While disconnected by the operator the values are only stored...
    c.slotParmChanged(QStringLiteral("serverAddress"), QStringLiteral("127.0.0.1"));
    c.slotParmChanged(QStringLiteral("serverPort"), QString::number(gw.port()));
    QCOMPARE(c.address(), QStringLiteral("127.0.0.1"));
    QCOMPARE(c.port(), gw.port());
    // The new port reaches the underlying link object too, not only the client's own field.
    QCOMPARE(c.link()->port(), gw.port());
    // The short wait gives an unwanted connect attempt time to reach the gateway before the zero
    // count is checked.
    QTest::qWait(100);
    QCOMPARE(gw.connections, 0);
    // ...and the next "Connect" uses them.
    QTest::mouseClick(c.connectButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(c.shownState(), TelbusTCPclient::ConnOk, 5000);
}

// Two gateways listen on different ports. Changing serverPort while connected must make the client
// connect to the second gateway and drop the first, which the last wait sees through hasClient.
void TestTgdTcpClient::portChangeWhileConnectedReconnects()
{
    FakeGateway first;
    FakeGateway second;
    QVERIFY(first.listen());
    QVERIFY(second.listen());
    TgdTcpClient c(QStringLiteral("127.0.0.1"), first.port());
    c.startClient();
    QTRY_COMPARE_WITH_TIMEOUT(c.shownState(), TelbusTCPclient::ConnOk, 5000);
    c.slotParmChanged(QStringLiteral("serverPort"), QString::number(second.port()));
    QTRY_COMPARE_WITH_TIMEOUT(second.connections, 1, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(c.shownState(), TelbusTCPclient::ConnOk, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!first.hasClient(), 5000);
}

void TestTgdTcpClient::sendRecord()
{
    FakeGateway gw;
    QVERIFY(gw.listen());
    TgdTcpClient c(QStringLiteral("127.0.0.1"), gw.port());
    // Not connected: refused at once, so the sender can mark it "Error tx".
    QVERIFY(!c.sendRecord(5, command(0x10, QByteArray())));

    c.startClient();
    QTRY_COMPARE_WITH_TIMEOUT(c.shownState(), TelbusTCPclient::ConnOk, 5000);
    // Once connected the same call is accepted. The tag 5 passed here reappears in the frame's
    // msg2Sat header.
    QVERIFY(c.sendRecord(5, command(0x10, QByteArray())));
    QTRY_COMPARE_WITH_TIMEOUT(gw.framesOfType(TYPE_MSG2SAT).size(), 1, 5000);
    const Frame f = gw.framesOfType(TYPE_MSG2SAT).first();
    // An empty payload gives a 24-byte frame, counted as the payload size plus FRAME_OVERHEAD.
    QCOMPARE(f.payload.size() + FRAME_OVERHEAD, 24);
    QCOMPARE(f.msg2Sat()->tag, 5u);

    // The gateway goes away before it confirmed: the record is reported failed, also as a
    // failed echo that the History marks "Error tx".
    QSignalSpy failed(&c, &TgdTcpClient::sendFailed);
    QSignalSpy rx(&c, &TgdTcpClient::telbus_RX_message);
    gw.dropClient();
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 5000);
    QCOMPARE(failed.at(0).at(0).toUInt(), 5u);
    QCOMPARE(c.shownState(), TelbusTCPclient::ConnError);
    QCOMPARE(rx.count(), 1);
    // The echo is the third argument of telbus_RX_message. Its tag 5 and msg_id 0x10 match the
    // unconfirmed record, with dir 1 and status 0.
    const auto echo = rx.at(0).at(2).value<tgs_telbus_to_app_t>();
    QCOMPARE(echo.tag, 5u);
    QCOMPARE(echo.dir, 1u);
    QCOMPARE(echo.status, 0u);
    QCOMPARE(echo.msg_id, quint16(0x10));
}

void TestTgdTcpClient::recordsFromHistory()
{
    FakeGateway gw;
    QVERIFY(gw.listen());
    TgdTcpClient c(QStringLiteral("127.0.0.1"), gw.port());
    QSignalSpy rx(&c, &TgdTcpClient::telbus_RX_message);

    // Builds a history record preset to SENTOK, so each status check shows that can_send_from_que
    // overwrote it.
    auto record = [](quint32 id, quint16 msgId, const QByteArray &data) {
        auto r = QSharedPointer<TelbusTableRecord>::create();
        r->recordId = id;
        r->msg.msg_id = msgId;
        r->msg.src = 3;
        r->msg.dst = 4;
        r->setData(data);
        r->status = TelbusTableRecord::SENTOK;
        return r;
    };

    // Link down: "Error tx" at once, never "Sending"; the History hears it as a failed echo.
    auto early = record(7, 0x20, "ab");
    c.can_send_from_que(early);
    QCOMPARE(early->status, int(TelbusTableRecord::SENTERR));
    QTRY_COMPARE_WITH_TIMEOUT(rx.count(), 1, 2000);
    QCOMPARE(rx.at(0).at(2).value<tgs_telbus_to_app_t>().tag, 7u);
    QCOMPARE(rx.at(0).at(2).value<tgs_telbus_to_app_t>().status, 0u);
    // A null record must add no echo: the later count of two signals covers only records 7 and 10.
    c.can_send_from_que(QSharedPointer<TelbusTableRecord>());

    c.startClient();
    QTRY_COMPARE_WITH_TIMEOUT(c.shownState(), TelbusTCPclient::ConnOk, 5000);

    // dlen 0: a 24-byte frame tagged with the record id; status "Sending" whatever it was.
    auto empty = record(8, 0x21, QByteArray());
    c.can_send_from_que(empty);
    QCOMPARE(empty->status, int(TelbusTableRecord::WAITTX));
    auto withData = record(9, 0x22, QByteArray("\x01\x02\x03\x04", 4));
    c.can_send_from_que(withData);
    QCOMPARE(withData->status, int(TelbusTableRecord::WAITTX));

    // Data that do not match the length are never sent (no over-read, no zero fill).
    auto broken = record(10, 0x23, "abc");
    // Forcing dlen to 8 while the data holds three bytes makes length and data disagree.
    broken->msg.dlen = 8;
    c.can_send_from_que(broken);
    QCOMPARE(broken->status, int(TelbusTableRecord::SENTERR));

    // The test waits for two frames, then pauses briefly and counts again, so a late third frame
    // from the broken record would be caught.
    QTRY_COMPARE_WITH_TIMEOUT(gw.framesOfType(TYPE_MSG2SAT).size(), 2, 5000);
    QTest::qWait(50);
    const QList<Frame> frames = gw.framesOfType(TYPE_MSG2SAT);
    QCOMPARE(frames.size(), 2);
    QCOMPARE(frames.at(0).payload.size() + FRAME_OVERHEAD, 24);
    QCOMPARE(frames.at(0).msg2Sat()->tag, 8u);
    QCOMPARE(frames.at(1).msg2Sat()->tag, 9u);
    QCOMPARE(frames.at(1).msg2Sat()->message.data, QByteArray("\x01\x02\x03\x04", 4));
    QCOMPARE(frames.at(1).msg2Sat()->message.src, quint16(3));
    // The second echo belongs to record 10, which the length check refused; records 8 and 9 went
    // out without an echo.
    QTRY_COMPARE_WITH_TIMEOUT(rx.count(), 2, 2000);
    QCOMPARE(rx.at(1).at(2).value<tgs_telbus_to_app_t>().tag, 10u);
}

void TestTgdTcpClient::receivedRecordsPassOn()
{
    FakeGateway gw;
    QVERIFY(gw.listen());
    TgdTcpClient c(QStringLiteral("127.0.0.1"), gw.port());
    // One list collects both signal kinds, so the test can check how they interleave.
    QStringList order;
    connect(&c, &TgdTcpClient::signal_callsign_received, this,
            [&order](QString s) { order << "callsign " + s; });
    connect(&c, &TgdTcpClient::telbus_RX_message, this,
            [&order](telbus_message m, QByteArray d, tgs_telbus_to_app_t h, QString cs) {
                order << QStringLiteral("message %1 %2 %3 %4")
                             .arg(m.msg_id)
                             .arg(QString::fromLatin1(d))
                             .arg(h.stamp_id)
                             .arg(cs);
            });
    c.startClient();
    QTRY_COMPARE_WITH_TIMEOUT(c.shownState(), TelbusTCPclient::ConnOk, 5000);
    AX25Header ax;
    const char call[] = "UA1ZZ";
    // AX.25 address fields carry each character shifted left by one bit; only the first five bytes
    // of src_call are filled.
    for (int i = 0; i < 5; ++i)
        ax.src_call[size_t(i)] = quint8(call[i] << 1);
    // Both frames go out in one write, so the client must split them itself. The stamp ids 8 and 9
    // show up in the message entries, and only the second frame carries an AX.25 header.
    gw.send(buildMsg2AppFrame(command(3, "x"), 8, 1, 0, 0) +
            buildMsg2AppFrame(command(4, "y"), 9, 1, 0, 0, ax));
    QTRY_COMPARE_WITH_TIMEOUT(order.size(), 3, 5000);
    // The first message has an empty callsign. The callsign signal comes before the message that
    // carries it, and that message repeats the callsign.
    QCOMPARE(order, (QStringList{"message 3 x 8 ", "callsign UA1ZZ", "message 4 y 9 UA1ZZ"}));
}

// QTEST_MAIN creates the application object the widgets need and runs every test slot. The moc
// include supplies the Q_OBJECT code for a class declared in a .cpp file.
QTEST_MAIN(TestTgdTcpClient)
#include "tst_tgd_tcp_client.moc"
