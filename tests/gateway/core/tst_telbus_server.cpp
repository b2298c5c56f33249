// The routing core in-process, with connectors from a test factory and, where it matters, the
// status window (offscreen).

#include "abstract_connector_factory.h"
#include "can_transport.h"
#include "gateway_test_client.h"
#include "gateway_version.h"
#include "null_reader.h"
#include "repeated_diagnostic.h"
#include "telbus_config_data.h"
#include "telbus_log.h"
#include "telbus_server.h"
#include "telbus_server_widget.h"
#include "telbus_tcp_server.h"
#include "telbus_telnet.h"
#include "telnet_test_client.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <functional>
#include <memory>
#include <utility>

using namespace zgw;

namespace {
// A connector whose state and send result the test sets.
class FakeConnector : public AbstractConnector
{
    Q_OBJECT
public:
    HWState stateOnInit = HW_READY;
    qint64 sendResult = -2; // -2: dlen
    int inits = 0;
    int closes = 0;
    QList<telbus_message> sent;
    std::function<void()> duringSend;

    void HW_init() override
    {
        ++inits;
        setState(stateOnInit);
    }
    void HW_close() override
    {
        ++closes;
        setState(HW_NOTINIT);
    }
    qint64 sendMessage(const telbus_message &msg) override
    {
        sent.append(msg);
        txBytesCounter += msg.dlen;
        if (duringSend)
            duringSend();
        return sendResult == -2 ? msg.dlen : sendResult;
    }
    void receive(const telbus_message &msg) { deliverMessage(msg); }
};

// A CAN connector that sends through the transport: a frame waits with it until the test says it
// went, so messages queue behind it. Like the real ones it gives up that frame when it closes.
class QueueingConnector : public AbstractConnector
{
    Q_OBJECT
public:
    bool framePending = false;

    void HW_init() override { setState(HW_READY); }
    void HW_close() override
    {
        setState(HW_NOTINIT);
        if (std::exchange(framePending, false))
            completeCanFrame(false);
    }
    qint64 sendMessage(const telbus_message &msg) override { return sendThroughTransport(msg); }
    int sendFrame(const can_message &) override
    {
        if (hwState != HW_READY || framePending)
            return FrameFailed;
        framePending = true;
        return FramePending;
    }
    // The bus took the frame waiting with the connector.
    void frameWent()
    {
        if (std::exchange(framePending, false))
            completeCanFrame(true);
    }
};

// Builds what `next` says: a NullReader until the test hands out real connectors.
class TestFactory : public AbstractConnectorFactory
{
public:
    std::function<AbstractConnector *()> next = [] { return new NullReader; };
    QString diagnostic = QStringLiteral("Incorrect HW interface selected!");
    int builds = 0;
    QList<QPointer<AbstractConnector>> built;
    bool attach = false; // to the transport, as the CAN connectors are

    Result createConnector(const TelbusConfigData &, bool guiEnabled, can_transport *transport) override
    {
        ++builds;
        Result r;
        r.connector = next();
        r.connector->guiEnabled = guiEnabled;
        if (attach) {
            set_transport_connector(transport, r.connector);
        } else {
            r.connector->setTransport(transport);
            r.connector->HW_init();
        }
        r.severity = QtCriticalMsg;
        r.diagnostic =
            qobject_cast<NullReader *>(r.connector) ? diagnostic : QStringLiteral("Fake hw-interface");
        built.append(r.connector);
        return r;
    }
};

QStringList g_messages;
QtMessageHandler g_previous = nullptr;
void capture(QtMsgType type, const QMessageLogContext &ctx, const QString &text)
{
    g_messages << text;
    if (g_previous && type != QtInfoMsg && type != QtDebugMsg)
        g_previous(type, ctx, text);
}
} // namespace

class TstTelbusServer : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir tmp;
    std::unique_ptr<TelbusConfigData> config;
    can_transport transport;
    TestFactory factory;

    std::unique_ptr<TelbusServer> makeServer(TelbusServerWidget *window = nullptr)
    {
        auto s = std::make_unique<TelbusServer>(&factory, config.get(), 0, window, &transport);
        s->setRetryInterval(50);
        return s;
    }

private slots:
    void init()
    {
        QVERIFY(QDir::setCurrent(tmp.path()));
        config = std::make_unique<TelbusConfigData>(TelbusConfigData::builtInPath());
        factory = TestFactory();
        g_messages.clear();
        g_previous = qInstallMessageHandler(capture);
    }
    void cleanup()
    {
        qInstallMessageHandler(g_previous);
        config.reset();
    }

    // Without hardware the retry rebuilds; once a connector works the retry leaves it alone, the
    // old ones are released, and the diagnostic is given once per change, not once per retry.
    void retryReplacesTheNullReaderThenStops()
    {
        auto server = makeServer();
        QTRY_VERIFY_WITH_TIMEOUT(factory.builds >= 5, 2000);
        QCOMPARE(g_messages.filter("Incorrect HW interface selected!").size(), 1);
        factory.next = [] { return new FakeConnector; };
        QTRY_COMPARE_WITH_TIMEOUT(server->currentConnector()->hwState, AbstractConnector::HW_READY, 1500);
        const int builds = factory.builds;
        QTest::qWait(300);
        QCOMPARE(factory.builds, builds);
        QTRY_COMPARE_WITH_TIMEOUT(
            int(std::count_if(factory.built.begin(), factory.built.end(),
                              [](const QPointer<AbstractConnector> &p) { return !p.isNull(); })),
            1, 2000);
        QCOMPARE(g_messages.count("Hardware ready"), 1);
        QCOMPARE(g_messages.count("Fake hw-interface"), 1);
    }

    // A connector still connecting (HW_NOTINIT) is not rebuilt; one in HW_ERROR is.
    void onlyMissingOrFailedLinksAreRebuilt()
    {
        factory.next = [] {
            auto *c = new FakeConnector;
            c->stateOnInit = AbstractConnector::HW_NOTINIT;
            return c;
        };
        auto server = makeServer();
        QTest::qWait(300);
        QCOMPARE(factory.builds, 1);
        server->currentConnector()->setState(AbstractConnector::HW_ERROR);
        QTRY_VERIFY_WITH_TIMEOUT(factory.builds >= 2, 1000);
    }

    // A radio engine that keeps refusing: every retry builds a connector that first says
    // "connecting" and then fails. Clients and the log hear of the error once, not twice a second.
    void failingRetriesAreReportedOnce()
    {
        factory.next = [] {
            auto *c = new FakeConnector;
            c->stateOnInit = AbstractConnector::HW_NOTINIT;
            QTimer::singleShot(10, c, [c] { c->setState(AbstractConnector::HW_ERROR); });
            return c;
        };
        auto server = makeServer();
        QTRY_VERIFY_WITH_TIMEOUT(factory.builds >= 2, 2000);
        QTRY_VERIFY_WITH_TIMEOUT(factory.builds >= 8, 3000);
        QCOMPARE(g_messages.count("Hardware error occured"), 1);
        QVERIFY(g_messages.count("Hardware not init") <= 1); // at most the first attempt
        QCOMPARE(server->currentConnector()->hwState == AbstractConnector::HW_READY, false);

        // Once the engine answers, the change is reported.
        factory.next = [] { return new FakeConnector; };
        QTRY_COMPARE_WITH_TIMEOUT(g_messages.count("Hardware ready"), 1, 2000);
    }

    // Commands: sent only while HW_READY, status 1 exactly when all dlen bytes were taken, and the
    // log line carries the stamp of the echo.
    void commandsAndStamps_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<qint64>("result");
        QTest::addColumn<int>("sends");
        QTest::addColumn<uint>("status");
        QTest::newRow("ready, taken") << int(AbstractConnector::HW_READY) << qint64(-2) << 1 << 1u;
        QTest::newRow("ready, failed") << int(AbstractConnector::HW_READY) << qint64(-1) << 1 << 0u;
        QTest::newRow("ready, short") << int(AbstractConnector::HW_READY) << qint64(2) << 1 << 0u;
        QTest::newRow("not init") << int(AbstractConnector::HW_NOTINIT) << qint64(-2) << 0 << 0u;
    }
    void commandsAndStamps()
    {
        QFETCH(int, state);
        QFETCH(qint64, result);
        QFETCH(int, sends);
        QFETCH(uint, status);
        factory.next = [state, result] {
            auto *c = new FakeConnector;
            c->stateOnInit = AbstractConnector::HWState(state);
            c->sendResult = result;
            return c;
        };
        auto server = makeServer();
        QVERIFY(server->start());
        QSignalSpy logged(server.get(), &TelbusServer::signalLogData);
        TestClient c;
        QVERIFY(c.connectTo(server->tcpServer()->serverPort()) && c.identify());
        c.frames.clear();
        c.send(buildMsg2SatFrame(testMessage(0x10, "abcd"), 7));
        QVERIFY(c.waitFrames(1));
        auto *fake = qobject_cast<FakeConnector *>(server->currentConnector());
        QCOMPARE(fake->sent.size(), sends);
        const Msg2AppFrame echo = c.records().at(0);
        QCOMPARE(echo.header.status, status);
        QCOMPARE(echo.header.tag, 7u);
        QCOMPARE(logged.size(), 1);
        QCOMPARE(logged.at(0).at(1).toULongLong(), echo.header.stamp_id);
        QCOMPARE(logged.at(0).at(2).toBool(), true);
        QCOMPARE(logged.at(0).at(3).toUInt(), status);
        QCOMPARE(server->txMessages(), 1u);
    }

    // The message log on a disk below its floor (set above the real free space): serving goes on,
    // every command reaches the hardware and comes back, and the log writes no line but says once
    // how little space is left.
    void servingGoesOnWhileTheLogIsOffTheDisk()
    {
        factory.next = [] { return new FakeConnector; };
        auto server = makeServer();
        QVERIFY(server->start());
        QVERIFY(QDir().mkpath("logs"));
        const std::optional<LogDiskGuard::Space> space = LogDiskGuard::fileSystemSpace("logs");
        QVERIFY(space);
        TelbusLog log("logs", true, 0);
        LogDiskGuard::Settings settings;
        settings.floor = space->available + (qint64(1) << 40);
        log.setDiskGuard(settings);
        connect(server.get(), &TelbusServer::signalLogData, &log, &TelbusLog::slotAppendTelbusToLog);
        TestClient c;
        QVERIFY(c.connectTo(server->tcpServer()->serverPort()) && c.identify());
        c.frames.clear();
        const int count = 200;
        for (int i = 0; i < count; ++i)
            c.send(buildMsg2SatFrame(testMessage(0x10, QByteArray::number(i)), quint32(i + 1)));
        QVERIFY(c.waitFrames(count));
        for (const Msg2AppFrame &echo : c.records())
            QCOMPARE(echo.header.status, 1u);
        QCOMPARE(qobject_cast<FakeConnector *>(server->currentConnector())->sent.size(), count);
        log.close();
        QFile file(log.mainFilePath());
        QVERIFY(!file.exists() || file.size() == 0);
        const QStringList stopped = g_messages.filter("Message log stopped: ");
        QCOMPARE(stopped.size(), 1);
        // The free space is that of the moment; the floor is the one set (rounded up to the MiB).
        QVERIFY2(
            stopped.at(0).contains(QStringLiteral(" MiB free on the file system of \"logs\", under the floor "
                                                  "of %1 MiB")
                                       .arg((settings.floor + (qint64(1) << 20) - 1) >> 20)),
            qPrintable(stopped.at(0)));
    }

    // Hardware messages: every client, status from the state, one stamp shared with the log;
    // telnet ids are handed on for the bridges.
    void hardwareMessages()
    {
        factory.next = [] { return new FakeConnector; };
        auto server = makeServer();
        QVERIFY(server->start());
        QSignalSpy logged(server.get(), &TelbusServer::signalLogData);
        QSignalSpy telnet(server.get(), &TelbusServer::signalTelnetData);
        TestClient a, b;
        QVERIFY(a.connectTo(server->tcpServer()->serverPort()) && a.identify());
        QVERIFY(b.connectTo(server->tcpServer()->serverPort()) && b.identify());
        auto *fake = qobject_cast<FakeConnector *>(server->currentConnector());
        fake->receive(testMessage(0xFFF1, "ls\r", 0x15, 1));
        fake->receive(testMessage(0xFFF2, "x", 0x15, 1));
        QVERIFY(a.waitFrames(4) && b.waitFrames(4));
        QCOMPARE(telnet.size(), 1);
        QCOMPARE(logged.size(), 2);
        const QList<Msg2AppFrame> r = a.records();
        QCOMPARE(r.at(0).header.dir, 0u);
        QCOMPARE(r.at(0).header.status, 1u);
        QCOMPARE(r.at(0).header.stamp_id, logged.at(0).at(1).toULongLong());
        QCOMPARE(r.at(1).header.stamp_id, logged.at(1).at(1).toULongLong());
        QVERIFY(r.at(1).header.stamp_id > r.at(0).header.stamp_id);
        QCOMPARE(server->rxMessages(), 2u);
    }

    // Transport errors by name; a node that repeats one at the rate of its frames gets a few
    // lines of each code and then a count of the rest, written at the latest when the server goes.
    void transportErrorNames_data()
    {
        QTest::addColumn<QList<int>>("codes"); // reported in turn, `times` rounds
        QTest::addColumn<int>("times");
        QTest::addColumn<QStringList>("lines");
        const QString crc = "Telbus error occured 3: WRONG_CRC";
        const QString noStart = "Telbus error occured 5: DATA_WITHOUT_START";
        QTest::newRow("crc") << QList<int>{3} << 1 << QStringList{crc};
        QTest::newRow("unnamed") << QList<int>{8} << 1 << QStringList{"Telbus error occured 8: "};
        QTest::newRow("continuations without a start")
            << QList<int>{5} << 20000
            << (QStringList() << noStart << noStart << noStart << noStart << noStart
                              << noStart + " \u2026 and 19,994 more in the last minute");
        QStringList both;
        for (int i = 0; i < 5; ++i)
            both << noStart << crc;
        both << noStart + " \u2026 and 994 more in the last minute"
             << crc + " \u2026 and 994 more in the last minute";
        QTest::newRow("two codes, counted apart") << QList<int>{5, 3} << 1000 << both;
    }
    void transportErrorNames()
    {
        QFETCH(QList<int>, codes);
        QFETCH(int, times);
        QFETCH(QStringList, lines);
        auto server = makeServer();
        for (int i = 0; i < times; ++i)
            for (int code : codes)
                transport.on_error(can_transport_error(code));
        server.reset();
        const QStringList written = g_messages.filter("Telbus error occured");
        QCOMPARE(written, lines);
    }

    // Messages taken into the transport's queue were echoed as sent. When the operator closes or
    // rebuilds the link under them, one line says how many were dropped, and how many in all since
    // the gateway started: a link that flaps has its lines summarised, and the summary keeps only
    // the last line, which still gives the total.
    void closingLinkReportsDroppedQueue_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("closes");
        QTest::newRow("Interface changed (a rebuild)") << "rebuild" << 1;
        QTest::newRow("another parameter (closed and opened)") << "reopen" << 1;
        QTest::newRow("Reconnect while ready") << "reconnect" << 1;
        QTest::newRow("a link that flaps: eight closes in a minute") << "reopen" << 8;
    }
    void closingLinkReportsDroppedQueue()
    {
        QFETCH(QString, how);
        QFETCH(int, closes);
        factory.attach = true;
        factory.next = [] { return new QueueingConnector; };
        auto server = makeServer();
        QVERIFY(server->start());
        TestClient c;
        QVERIFY(c.connectTo(server->tcpServer()->serverPort()) && c.identify());
        for (int n = 0; n < closes; ++n) {
            c.frames.clear();
            for (int i = 0; i < 10; ++i)
                c.send(buildMsg2SatFrame(testMessage(quint16(0x10 + i), "abcdefghij"), quint32(i + 1)));
            QVERIFY(c.waitFrames(10));
            for (const auto &r : c.records())
                QCOMPARE(r.header.status, 1u); // echoed as sent
            QCOMPARE(int(transport.tx_queue.size()), 10);

            if (how == "rebuild")
                server->slotParamChanged("Interface", "other");
            else if (how == "reopen")
                server->slotParamChanged("TELNET_DEBUG", "1");
            else
                server->slotReconnectClicked();
            QVERIFY(transport.tx_queue.empty());
        }
        server.reset(); // writes what the note still counts

        const QString line = "Telbus error occured 17: CANT_HW_ERROR: the link closed; 10 messages echoed as "
                             "sent were dropped before they left (%1 in all since the gateway started)";
        QStringList expected;
        const int free = RepeatedDiagnostic::DefaultFreeLines;
        for (int n = 1; n <= qMin(closes, free); ++n)
            expected << line.arg(n * 10);
        if (closes > free)
            expected << line.arg(closes * 10) +
                            QString(" \u2026 and %1 more in the last minute").arg(closes - free - 1);
        QCOMPARE(g_messages.filter("Telbus error occured"), expected);
    }

    // A bridge whose CC_Address the transport cannot carry (above 0x3FFF), while the link's queue is
    // busy: its message is refused for what it is, so the bridge drops it with its line at once
    // rather than keeping it as a backlog and sending it again every 20 ms.
    void malformedBridgeMessageIsNoBacklog()
    {
        factory.attach = true;
        factory.next = [] { return new QueueingConnector; };
        auto server = makeServer();
        QVERIFY(server->start());
        QCOMPARE(can_transport_send(&transport, testMessage(0x10, "abcdefghij")), qint64(10));
        QCOMPARE(can_transport_send(&transport, testMessage(0x11, "abcdefghij")), qint64(10));
        QVERIFY(!transport.tx_queue.empty());
        TelbusTelnet *bridge = server->addTelnetDevice(freeDeviceAddress(0x1300), 0x4000,
                                                       TelbusTelnet::MessageId, true, false, 0, 0, false);
        QVERIFY(bridge);
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, bridge->port());
        QVERIFY(client.waitForConnected(5000));
        QTRY_VERIFY_WITH_TIMEOUT(bridge->hasClient(), 5000);
        client.write("ls\n");
        QTRY_COMPARE_WITH_TIMEOUT(g_messages.filter("TelbusTelnet: message wasn't send").size(), 1, 5000);
        QCOMPARE(g_messages.filter("the link takes no message").size(), 0);
        QCOMPARE(bridge->bytesWaitingForDevice(), qint64(0));
        QCOMPARE(int(transport.tx_queue.size()), 2);
    }

    // A bridge's line refused by a queue that clients keep full: when the bus takes the head
    // message, the line is sent from the completion itself (not at the bridge's next retry), before
    // a client's command of the same turn, and it is the next message on the bus.
    void bridgeTakesFreedRoomFirst()
    {
        factory.attach = true;
        factory.next = [] { return new QueueingConnector; };
        auto server = makeServer();
        QVERIFY(server->start());
        auto *conn = qobject_cast<QueueingConnector *>(server->currentConnector());
        QVERIFY(conn);
        while (can_transport_send(&transport, testMessage(0x30, QByteArray(200, 'c'))) > 0)
            ;
        while (can_transport_send(&transport, testMessage(0x30, QByteArray())) >= 0)
            ;
        TelbusTelnet *bridge = server->addTelnetDevice(freeDeviceAddress(0x1300), 1, TelbusTelnet::MessageId,
                                                       true, false, 0, 0, false);
        QVERIFY(bridge);
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, bridge->port());
        QVERIFY(client.waitForConnected(5000));
        QTRY_VERIFY_WITH_TIMEOUT(bridge->hasClient(), 5000);
        client.write("echo hi\n");
        QTRY_VERIFY_WITH_TIMEOUT(bridge->isWaitingForLink(), 5000);

        // One turn, no event loop: the bus takes the head, and a client's command arrives.
        const quint64 head = transport.tx_queue.front().seq;
        while (transport.tx_queue.front().seq == head)
            conn->frameWent();
        server->slotRxMsg2Sat(testMessage(0x31, QByteArray(200, 'c')), 1);
        QVERIFY(!bridge->isWaitingForLink());
        QCOMPARE(bridge->bytesWaitingForDevice(), qint64(0));
        QVERIFY(transport.tx_queue.size() > 1);
        const std::vector<can_message> &lineFrames = transport.tx_queue[1].frames;
        QCOMPARE(qFromLittleEndian<quint16>(lineFrames.front().data + 2), TelbusTelnet::MessageId);
    }

    // An operator's change of Interface while a send is running waits for the send to end; the
    // connector is never deleted under its own send, and the new one is wired like the first.
    void rebuildNeverDuringASend()
    {
        factory.next = [] { return new FakeConnector; };
        auto server = makeServer();
        QVERIFY(server->start());
        QPointer<FakeConnector> first = qobject_cast<FakeConnector *>(server->currentConnector());
        bool aliveDuringSend = false;
        first->duringSend = [&] {
            server->slotParamChanged("Interface", "other");
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            aliveDuringSend = !first.isNull() && server->currentConnector() == first;
        };
        TestClient c;
        QVERIFY(c.connectTo(server->tcpServer()->serverPort()) && c.identify());
        c.frames.clear();
        c.send(buildMsg2SatFrame(testMessage(0x10, "abcd"), 1));
        QVERIFY(c.waitFrames(1));
        QVERIFY(aliveDuringSend);
        QCOMPARE(c.records().at(0).header.status, 1u);
        QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), 2000);
        QVERIFY(server->currentConnector() != nullptr);
        QCOMPARE(config->getParam("Interface"), QString("other"));
        // The new connector's messages still reach the clients.
        c.frames.clear();
        qobject_cast<FakeConnector *>(server->currentConnector())->receive(testMessage(0x22, "z"));
        QVERIFY(c.waitFrames(1));
    }

    void parameterChanges()
    {
        factory.next = [] { return new FakeConnector; };
        auto server = makeServer();
        QVERIFY(server->start());
        auto *fake = qobject_cast<FakeConnector *>(server->currentConnector());
        const quint16 before = server->tcpServer()->serverPort();
        server->slotParamChanged("TcpPort", "abc");
        QCOMPARE(config->getParam("TcpPort"), QString("abc"));
        QCOMPARE(server->tcpServer()->serverPort(), before);
        QCOMPARE(fake->closes, 0);
        // Any other key reopens the connector once.
        server->slotParamChanged("TELNET_DEBUG", "1");
        QCOMPARE(fake->closes, 1);
        QCOMPARE(fake->inits, 2);
        QCOMPARE(fake->hwState, AbstractConnector::HW_READY);
        // Restrict: a number out of range is refused, not cut to 0.
        server->slotParamChanged("RestrictFakeSatTelemetry", "1");
        QVERIFY(server->tcpServer()->isRestrictingFakeSatTelemetry());
        server->slotParamChanged("RestrictFakeSatTelemetry", "256");
        QVERIFY(server->tcpServer()->isRestrictingFakeSatTelemetry());
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 freePort = probe.serverPort();
        probe.close();
        server->slotParamChanged("TcpPort", QString::number(freePort));
        QCOMPARE(server->tcpServer()->serverPort(), freePort);
        // Its start lines as they stand, not quoted.
        for (quint16 port : {before, freePort})
            QVERIFY2(
                g_messages.contains(
                    QStringLiteral("Telbus server ver.%1 started at port %2").arg(kGatewayVersion).arg(port)),
                qPrintable(g_messages.join('|')));
    }

    // The window: client table, counters, state texts, and the connect button.
    void statusWindow()
    {
        factory.next = [] { return new FakeConnector; };
        TelbusServerWidget window;
        auto server = makeServer(&window);
        QVERIFY(server->start());
        auto *label = window.findChild<QLabel *>("label_HW_status");
        auto *button = window.findChild<QPushButton *>("pushButton_connect");
        QCOMPARE(label->text(), QString("Ready"));
        QCOMPARE(button->text(), QString("Disconnect"));

        TestClient c;
        QVERIFY(c.connectTo(server->tcpServer()->serverPort()) && c.identify());
        auto *table = window.findChild<QTableWidget *>("tableWidget");
        QCOMPARE(table->rowCount(), 1);
        QCOMPARE(table->item(0, 1)->text(), QString("127.0.0.1 : %1").arg(server->tcpServer()->serverPort()));
        QCOMPARE(table->item(0, 0)->text(), QString("Telbus control app (ver: 101)"));

        c.send(buildMsg2SatFrame(testMessage(0x10, "abcd"), 1));
        QVERIFY(c.waitFrames(3));
        qobject_cast<FakeConnector *>(server->currentConnector())->receive(testMessage(0x11, "xy"));
        QVERIFY(c.waitFrames(4));
        QCOMPARE(window.findChild<QLabel *>("label_Tx_Telbus")->text(), QString("1"));
        QCOMPARE(window.findChild<QLabel *>("label_Tx_bytes")->text(), QString("4"));
        QCOMPARE(window.findChild<QLabel *>("label_Rx_Telbus")->text(), QString("1"));

        // Disconnect: the link closes and stays closed; the client hears the new state.
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(label->text(), QString("Not init"));
        QCOMPARE(button->text(), QString("Connect"));
        QVERIFY(c.waitFrames(5));
        QCOMPARE(c.frames.last().srvState()->hw_state, 1u);
        QTest::qWait(200);
        QCOMPARE(label->text(), QString("Not init"));
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(label->text(), QString("Ready"));

        c.socket.disconnectFromHost();
        QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), 0, 3000);
    }
};

QTEST_MAIN(TstTelbusServer)
#include "tst_telbus_server.moc"
