// The USB serial adapter connector against a simulated SLCAN adapter on a socat pty pair.

#include "can_transport.h"
#include "connector_factory.h"
#include "line_capture.h"
#include "note_lines.h"
#include "operator_prompt.h"
#include "slcan_adapter_simulator.h"
#include "slcan_line_parser.h"
#include "telbus_config_data.h"
#include "usbtin_connector.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace zgw;

namespace {

class FakePrompt : public OperatorPrompt
{
public:
    int answer = 0;
    int asked = 0;
    int notices = 0;
    int withdrawn = 0;
    QStringList items;
    int chooseDevice(const QString &, const QStringList &list) override
    {
        ++asked;
        items = list;
        return answer;
    }
    void noticeNoAdapter(const QString &) override { ++notices; }
    void withdrawNoAdapter() override { ++withdrawn; }
};

telbus_message makeMessage(quint16 id, quint16 src, quint16 dst, int dlen, int seed = 0)
{
    telbus_message m;
    m.msg_id = id;
    m.src = src;
    m.dst = dst;
    QByteArray data(dlen, Qt::Uninitialized);
    for (int i = 0; i < dlen; ++i)
        data[i] = char((i * 13 + seed) & 0xFF);
    m.setData(data);
    return m;
}

// Stamps each frame where the connector writes it, so the pace is read off the connector's own
// decisions and not off when the simulator's reports arrive.
class StampingConnector : public USBtinConnector
{
public:
    using USBtinConnector::USBtinConnector;
    QList<qint64> sentAt;
    int sendFrame(const can_message &frame) override
    {
        const int result = USBtinConnector::sendFrame(frame);
        if (result == FramePending)
            sentAt << clock.elapsed();
        return result;
    }

private:
    QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
};

} // namespace

class tst_USBtinConnector : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void findSerialPort_data();
    void findSerialPort();
    void findSerialPortEscapesDescriptions();
    void openSequence();
    void firmwareVersionEscaped();
    void hardwareKindLinesSummarised_data();
    void hardwareKindLinesSummarised();
    void rebuiltConnectorsCountInOneNote_data();
    void rebuiltConnectorsCountInOneNote();
    void framesOneAtATime();
    void extendedAcknowledgementsDoNotWait();
    void receivedLinesBecomeMessages();
    void notReadyFails();
    void closingDropsQueueOnce_data();
    void closingDropsQueueOnce();
    void missingAcknowledgementsOnlyPace();
    void silentAdapterIsReopened();
    void unknownHardwareVersionIsNoAnswer();
    void vanishingAdapterSetsErrorAndComesBack();
    void missingAdapterToldThroughThePrompt();

private:
    bool attach();

    QTemporaryDir m_dir;
    std::unique_ptr<AdapterSimulator> m_sim;
    std::unique_ptr<can_transport> m_transport;
    QPointer<StampingConnector> m_connector;
    QList<telbus_message> m_delivered;
    QList<int> m_errors;
};

void tst_USBtinConnector::initTestCase()
{
    if (QStandardPaths::findExecutable("socat").isEmpty() ||
        QStandardPaths::findExecutable("python3").isEmpty())
        QSKIP("socat and python3 are needed for the simulated adapter");
    QVERIFY(m_dir.isValid());
    qRegisterMetaType<AbstractConnector::HWState>();
}

void tst_USBtinConnector::init()
{
    m_delivered.clear();
    m_errors.clear();
    m_transport.reset(new can_transport);
    m_transport->on_message = [this](const telbus_message &m, const std::optional<AX25Header> &) {
        m_delivered << m;
    };
    m_transport->on_error = [this](can_transport_error e) { m_errors << int(e); };
    const QByteArray test = QTest::currentTestFunction();
    if (test.startsWith("findSerialPort") || test.startsWith("missingAdapter"))
        return;
    m_sim.reset(new AdapterSimulator(m_dir.path()));
    QVERIFY(m_sim->start());
    QVERIFY(attach());
}

bool tst_USBtinConnector::attach()
{
    auto *c = new StampingConnector(m_sim->gatewayPort(), true);
    c->guiEnabled = false;
    m_connector = c;
    set_transport_connector(m_transport.get(), c);
    return c->hwState == AbstractConnector::HW_READY;
}

void tst_USBtinConnector::cleanup()
{
    m_transport.reset();
    QTRY_VERIFY(!m_connector);
    m_sim.reset();
}

void tst_USBtinConnector::findSerialPort_data()
{
    QTest::addColumn<QStringList>("ports"); // "name|description"
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("strictly");
    QTest::addColumn<int>("promptAnswer"); // -1: no prompt
    QTest::addColumn<QString>("found");
    QTest::addColumn<int>("asked");

    const QStringList two{"ttyS0|", "ttyACM1|MELKAN CAN", "ttyACM2|stmicroelectronics virtual com port"};
    QTest::newRow("path searches its last part")
        << QStringList{"ttyS0|", "ttyACM7|x"} << "/nowhere/ttyACM7" << true << -1 << "ttyACM7" << 0;
    QTest::newRow("name in any case")
        << QStringList{"ttyACM7|x"} << "TTYacm7" << false << -1 << "ttyACM7" << 0;
    QTest::newRow("strict: description is not enough") << two << "ttyZZ9" << true << -1 << "" << 0;
    QTest::newRow("by description") << QStringList{"ttyS0|", "ttyACM1|MELKAN CAN"} << "ttyZZ9" << false << -1
                                    << "ttyACM1" << 0;
    QTest::newRow("several, headless: the first") << two << "" << false << -1 << "ttyACM1" << 0;
    QTest::newRow("several, the prompt chooses") << two << "" << false << 1 << "ttyACM2" << 1;
    QTest::newRow("no adapter") << QStringList{"ttyS0|"} << "ttyZZ9" << false << -1 << "" << 0;
    QTest::newRow("no ports") << QStringList{} << "ttyZZ9" << false << -1 << "" << 0;
    // Not listed (as a pseudo-terminal is not) but present: opened as configured.
    QTest::newRow("unlisted existing path") << two << "@existing" << true << -1 << "@existing" << 0;
}

void tst_USBtinConnector::findSerialPort()
{
    QFETCH(QStringList, ports);
    QFETCH(QString, name);
    QFETCH(bool, strictly);
    QFETCH(int, promptAnswer);
    QFETCH(QString, found);
    QFETCH(int, asked);

    const QString existing = m_dir.path() + "/ttyFAKE";
    {
        QFile f(existing);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    name.replace("@existing", existing);
    found.replace("@existing", existing);

    QList<USBtinConnector::PortEntry> list;
    for (const QString &p : ports)
        list.append({p.section('|', 0, 0), p.section('|', 1), QString()});
    FakePrompt prompt;
    prompt.answer = promptAnswer;
    const auto r =
        USBtinConnector::findSerialPort(name, strictly, list, promptAnswer < 0 ? nullptr : &prompt);
    QCOMPARE(r.port, found);
    QCOMPARE(prompt.asked, asked);
    if (found.isEmpty())
        QCOMPARE(r.severity, QtCriticalMsg);
}

// A device's description is its own text: escaped in the notes and in the operator's list, so
// each note stays one line.
void tst_USBtinConnector::findSerialPortEscapesDescriptions()
{
    const QList<USBtinConnector::PortEntry> list{{"ttyACM1", "MELKAN\n09:59:59: FORGED\\", QString()},
                                                 {"ttyACM2", "MELKAN", QString()}};
    const QString shown = QStringLiteral("MELKAN\\n09:59:59: FORGED\\\\");
    const auto r = USBtinConnector::findSerialPort("ttyZZ9", false, list, nullptr);
    QCOMPARE(r.port, QString("ttyACM1"));
    QCOMPARE(r.diagnostic.split('\n'),
             (QStringList{"Device description: " + shown + ", Port: ttyACM1",
                          "Device description: MELKAN, Port: ttyACM2",
                          "Several CAN adapters found; taking the first: ttyACM1, " + shown}));
    FakePrompt prompt;
    USBtinConnector::findSerialPort("ttyZZ9", false, list, &prompt);
    QCOMPARE(prompt.items, (QStringList{"ttyACM1, " + shown, "ttyACM2, MELKAN"}));
}

void tst_USBtinConnector::openSequence()
{
    QCOMPARE(m_connector->hwState, AbstractConnector::HW_READY);
    QTRY_COMPARE(m_sim->received().mid(0, 4), (QStringList{"V", "v", "S8", "O"}));
    QTRY_COMPARE(m_connector->toolFirmwareVersion(), QString("1234"));
    QCOMPARE(m_connector->hwDevice(), USBtinConnector::HW_DevMLKsniffer);
    QCOMPARE(m_connector->portName(), m_sim->gatewayPort());
}

// The firmware version is the adapter's own bytes: a line feed in it ("v12", LF, "4", CR) is
// escaped, so the info line stays one line and no entry can be forged. An adapter that repeats
// the line unasked gets a few lines, then one with the count of the others (written when the
// connector goes), not a line for each.
void tst_USBtinConnector::firmwareVersionEscaped()
{
    QTRY_COMPARE(m_connector->toolFirmwareVersion(), QString("1234"));
    static QStringList *s_infos = nullptr;
    QStringList infos;
    s_infos = &infos;
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
            if (text.startsWith("Tool firmware version: "))
                *s_infos << text;
        });
    m_sim->command("inject 7631320a340d");
    QTRY_COMPARE(m_connector->toolFirmwareVersion(), QString("12\n4"));
    const QString port = m_connector->portName();
    QCOMPARE(infos, QStringList{"Tool firmware version: 12\\n4, Port: " + port});

    m_sim->command("inject " + QByteArray::fromHex("76313233340d").repeated(200).toHex() + "76393939390d");
    QTRY_COMPARE(m_connector->toolFirmwareVersion(), QString("9999"));
    m_transport.reset(); // the connector goes, with what it counted
    QTRY_VERIFY(!m_connector);
    qInstallMessageHandler(previous);
    // The answer at the start and the escaped one took two of the window's free lines.
    const int free = RepeatedDiagnostic::DefaultFreeLines - 2;
    QCOMPARE(infos.size(), 1 + free + 1);
    for (int i = 1; i <= free; ++i)
        QCOMPARE(infos.at(i), "Tool firmware version: 1234, Port: " + port);
    QCOMPARE(infos.last(),
             QString("Tool firmware version: 9999, Port: %1 \u2026 and %2 more in the last minute")
                 .arg(port)
                 .arg(201 - free - 1));
}

// The adapter's kind is told when it changes and at every opening, each time through one note: an
// adapter that alternates its answer to V, or a link opened again and again, gets a few lines and
// then one with the count of the others (written when the connector goes), whichever of the two
// lines it makes.
void tst_USBtinConnector::hardwareKindLinesSummarised_data()
{
    QTest::addColumn<bool>("alternating");
    QTest::addColumn<int>("told");
    QTest::addColumn<QString>("last");
    const QString high = "High-speed CAN sniffer found";
    QTest::newRow("the adapter alternates V0100 and V0200") << true << 200 << high;
    QTest::newRow("the link opened again") << false << 20 << high;
}

void tst_USBtinConnector::hardwareKindLinesSummarised()
{
    QFETCH(bool, alternating);
    QFETCH(int, told);
    QFETCH(QString, last);
    static QStringList *s_kinds = nullptr;
    static QStringList *s_wrongLevel = nullptr;
    QStringList kinds;
    QStringList wrongLevel; // each line keeps its level: info for high speed, a warning for low
    s_kinds = &kinds;
    s_wrongLevel = &wrongLevel;
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
            if (!text.contains("CAN sniffer found"))
                return;
            *s_kinds << text;
            if (type != (text.startsWith("High-speed") ? QtInfoMsg : QtWarningMsg))
                *s_wrongLevel << text;
        });
    // The answer to the opening's V, at the first free line of the note's window.
    QTRY_COMPARE(kinds, QStringList{"High-speed CAN sniffer found"});
    if (alternating) {
        // The firmware line after them says when all were read.
        m_sim->command("inject " + (QByteArray("V0100\rV0200\r").repeated(told / 2) + "v9999\r").toHex());
        QTRY_COMPARE_WITH_TIMEOUT(m_connector->toolFirmwareVersion(), QString("9999"), 10000);
    } else {
        for (int i = 0; i < told; ++i) {
            m_connector->HW_close();
            m_connector->HW_init();
            QCOMPARE(m_connector->hwState, AbstractConnector::HW_READY);
        }
    }
    m_transport.reset(); // the connector goes, with what it counted
    QTRY_VERIFY(!m_connector);
    qInstallMessageHandler(previous);
    const int free = RepeatedDiagnostic::DefaultFreeLines;
    QCOMPARE(kinds.size(), free + 1);
    QCOMPARE(wrongLevel, QStringList());
    QCOMPARE(kinds.last(),
             QString("%1 \u2026 and %2 more in the last minute").arg(last).arg(1 + told - free - 1));
}

// While a link fails the routing core rebuilds its connector every second: the connectors the
// factory builds count in the same notes, so twenty built within a minute, each making its line,
// write the note's few lines and one with the count of the others (written when the notes go), not
// a line or more each.
void tst_USBtinConnector::rebuiltConnectorsCountInOneNote_data()
{
    QTest::addColumn<QString>("line"); // each connector's, as it starts
    QTest::addColumn<bool>("noAck");   // the adapter acknowledges nothing: one frame each
    const QString port = m_dir.path() + "/ttyGW";
    QTest::newRow("the adapter's kind") << "High-speed CAN sniffer found" << false;
    QTest::newRow("its firmware version") << "Tool firmware version: 1234, Port: " + port << false;
    QTest::newRow("a frame not acknowledged") << "No acknowledgement from the CAN adapter on " + port << true;
}

void tst_USBtinConnector::rebuiltConnectorsCountInOneNote()
{
    QFETCH(QString, line);
    QFETCH(bool, noAck);
    // The fixture's connector has said its own lines.
    QTRY_COMPARE(m_connector->toolFirmwareVersion(), QString("1234"));
    if (noAck)
        m_sim->command("noack 1");
    auto factory = std::make_unique<ConnectorFactory>();
    TelbusConfigData config(TelbusConfigData::builtInPath());
    config.setParam("Interface", "UsbTin", QString());
    config.setParam("USBtinPortName", m_sim->gatewayPort(), QString());
    config.setParam("USBtinPortNameStrictly", "1", QString());
    const int builds = 20;
    const LineCapture capture(noAck ? QtWarningMsg : QtInfoMsg, line);
    QPointer<USBtinConnector> c;
    for (int b = 0; b < builds; ++b) {
        // Built and attached as the routing core's retry does, releasing the one before.
        c = qobject_cast<USBtinConnector *>(
            factory->createConnector(config, false, m_transport.get()).connector);
        QVERIFY(c);
        QCOMPARE(c->hwState, AbstractConnector::HW_READY);
        QTRY_COMPARE(c->toolFirmwareVersion(), QString("1234"));
        if (noAck) {
            c->setAckTimeout(20);
            QCOMPARE(c->sendMessage(makeMessage(quint16(0x30 + b), 3, 40, 2)), qint64(2));
            QTRY_COMPARE(c->ackTimeouts(), quint64(1));
        }
    }
    m_transport.reset(); // the last connector goes
    QTRY_VERIFY(!c);
    factory.reset(); // and the notes, with what they counted
    const QStringList lines = capture.lines;
    QCOMPARE(lines.size(), RepeatedDiagnostic::DefaultFreeLines + 1);
    QVERIFY2(lines.last().endsWith(noteSummaryEnd(builds)), qPrintable(lines.last()));
}

// A 14-byte message from 3 to 40: a start frame and two continuation frames, each sent only
// after the previous one was acknowledged (the simulator acknowledges 30 ms late and reports a
// frame that arrives while one is unacknowledged).
void tst_USBtinConnector::framesOneAtATime()
{
    m_sim->command("ackdelay 30");
    const telbus_message msg = makeMessage(0x1234, 3, 40, 14);
    QCOMPARE(m_connector->sendMessage(msg), qint64(14));
    // A second message right behind it: its frames must not mix with the first one's.
    const telbus_message second = makeMessage(0x0042, 3, 40, 3);
    QCOMPARE(m_connector->sendMessage(second), qint64(3));
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->frames().size(), 4, 5000);
    const QStringList f = m_sim->frames();
    QCOMPARE(f[0], QString("T0000C0286FEFF34121000"));
    const quint16 crc = can_transport_crc16(msg.data.constData(), msg.dlen);
    const QByteArray stream = msg.data + QByteArray(1, char(crc & 0xFF)) + QByteArray(1, char(crc >> 8));
    QCOMPARE(f[1], QString("T1000C0288" + stream.left(8).toHex().toUpper()));
    QCOMPARE(f[2], QString("T1000C0288" + stream.mid(8).toHex().toUpper()));
    QCOMPARE(f[3], QString("T0000C02854200" + second.data.toHex().toUpper()));
    QCOMPARE(m_sim->overlaps(), 0);
    QTRY_VERIFY(m_transport->tx_queue.empty());
    QCOMPARE(m_connector->ackTimeouts(), quint64(0));
    QVERIFY(m_errors.isEmpty());
}

// 'Z' acknowledges an extended frame: 127 frames go out in far less than 127 x 500 ms.
void tst_USBtinConnector::extendedAcknowledgementsDoNotWait()
{
    QElapsedTimer t;
    t.start();
    const telbus_message msg = makeMessage(0x0303, 3, 40, 1000, 3);
    QCOMPARE(m_connector->sendMessage(msg), qint64(1000));
    const int frames = 1 + (1000 + 2 + 7) / 8;
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->frames().size(), frames, 20000);
    QTRY_VERIFY(m_transport->tx_queue.empty());
    QVERIFY2(t.elapsed() < 20000, qPrintable(QString::number(t.elapsed())));
    QCOMPARE(m_connector->ackTimeouts(), quint64(0));

    // What went out reassembles into the same message.
    can_transport peer;
    peer.online = true;
    peer.budget = TRANSPORT_BUDGET;
    QList<telbus_message> got;
    peer.on_message = [&](const telbus_message &m, const std::optional<AX25Header> &) { got << m; };
    SlcanLineParser parser;
    for (const QString &line : m_sim->frames())
        for (const auto &item : parser.feed(line.toLatin1() + "\r"))
            can_transport_on_frame(&peer, item.frame);
    QCOMPARE(got.size(), 1);
    QCOMPARE(got.first(), msg);
}

void tst_USBtinConnector::receivedLinesBecomeMessages()
{
    QSignalSpy frames(m_connector.data(), &AbstractConnector::can_message_ready);
    const telbus_message msg = makeMessage(0x0101, 40, 3, 20, 7);
    std::vector<can_message> cf;
    QVERIFY(can_transport_build_frames(msg, cf));
    QByteArray stream("\x07"); // an error bell first: dropped
    for (const can_message &f : cf) {
        stream += SlcanLineParser::encodeFrame(f);
        if (stream.size() < 40)
            stream += "t12\r"; // a malformed line after the first frame: dropped alone
    }
    m_sim->inject(stream);
    QTRY_COMPARE(m_delivered.size(), 1);
    QCOMPARE(m_delivered.first(), msg);
    QCOMPARE(frames.size(), int(cf.size()));
    QCOMPARE(m_connector->rxCANCount(), quint64(cf.size()));
    QCOMPARE(m_connector->droppedLines(), quint64(1));

    // A standard single frame, cut over two writes.
    const telbus_message small = makeMessage(0x0202, 4, 3, 2, 1);
    QVERIFY(can_transport_build_frames(small, cf));
    const QByteArray line = SlcanLineParser::encodeFrame(cf.front());
    m_sim->inject(line.left(5));
    QTest::qWait(50);
    m_sim->inject(line.mid(5));
    QTRY_COMPARE(m_delivered.size(), 2);
    QCOMPARE(m_delivered.last(), small);
    QVERIFY(m_errors.isEmpty());
}

void tst_USBtinConnector::notReadyFails()
{
    m_connector->HW_close();
    QCOMPARE(m_connector->hwState, AbstractConnector::HW_NOTINIT);
    QCOMPARE(m_connector->sendMessage(makeMessage(1, 3, 4, 4)), qint64(-1));
    can_message f;
    QCOMPARE(m_connector->sendFrame(f), int(AbstractConnector::FrameFailed));
    QTest::qWait(100);
    QVERIFY(m_sim->frames().isEmpty());
}

// Messages taken into the queue were echoed as sent. A close while they wait (the operator's
// Reconnect, a reopen, a stop, which closes the link and then releases it, an adapter that goes
// away) drops them all with one report and fails none of them alone; the port is closed once, so
// no "not open" error follows.
void tst_USBtinConnector::closingDropsQueueOnce_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Reconnect") << "close";
    QTest::newRow("reopen") << "reopen";
    QTest::newRow("stop: closed, then released") << "stop";
    QTest::newRow("the adapter vanishes, then the retry releases it") << "vanish";
}

void tst_USBtinConnector::closingDropsQueueOnce()
{
    QFETCH(QString, how);
    m_sim->command("noack 1"); // the first frame stays with the adapter, the rest wait
    QTest::qWait(50);
    QList<int> dropped;
    m_transport->on_send_dropped = [&dropped](int n) { dropped << n; };
    for (int i = 0; i < 5; ++i)
        QCOMPARE(m_connector->sendMessage(makeMessage(quint16(0x10 + i), 3, 40, 14)), qint64(14));
    QTRY_COMPARE(m_sim->frames().size(), 1);
    QCOMPARE(int(m_transport->tx_queue.size()), 5);

    static QStringList *s_lines = nullptr;
    QStringList lines;
    s_lines = &lines;
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &text) { *s_lines << text; });
    if (how == "vanish") {
        m_sim->vanish();
        QTRY_COMPARE_WITH_TIMEOUT(m_connector->hwState, AbstractConnector::HW_ERROR, 5000);
        QTest::qWait(50); // the dead port is closed from the event loop
    } else {
        m_connector->HW_close();
    }
    if (how == "reopen")
        m_connector->HW_init();
    QVERIFY(m_transport->tx_queue.empty());
    if (how == "stop" || how == "vanish") {
        m_transport.reset();
        QTRY_VERIFY(!m_connector);
    } else {
        QTest::qWait(100); // what the port reports comes through the event loop
        QCOMPARE(m_connector->hwState,
                 how == "reopen" ? AbstractConnector::HW_READY : AbstractConnector::HW_NOTINIT);
        m_transport->on_send_dropped = nullptr;
    }
    qInstallMessageHandler(previous);
    QCOMPARE(dropped, QList<int>{5});
    QCOMPARE(m_errors, QList<int>());
    QCOMPARE(lines.filter("USBtinConnector: HW_close").size(), 1);
    QCOMPARE(lines.filter("device is open").join('|'), QString());
    if (how == "vanish")
        return;
    // Nothing of the dropped messages was written after the adapter's channel was closed.
    QTRY_VERIFY(m_sim->received().contains("C"));
    QCOMPARE(m_sim->frames().size(), 1);
}

// An adapter that never acknowledges: each frame waits its 500 ms, then the next one goes out,
// so a 3-frame command writes all three lines about 500 ms apart and nothing is reported failed.
// The warning about it is summarised, not one line per frame.
void tst_USBtinConnector::missingAcknowledgementsOnlyPace()
{
    m_sim->command("noack 1");
    QTest::qWait(50);
    m_sim->clear();
    int warnings = 0;
    static int *s_warnings = nullptr;
    s_warnings = &warnings;
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
            if (type == QtWarningMsg && text.startsWith("No acknowledgement from the CAN adapter"))
                ++*s_warnings;
        });
    const telbus_message msg = makeMessage(5, 3, 40, 14);
    m_connector->sentAt.clear();
    QCOMPARE(m_connector->sendMessage(msg), qint64(14));
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->frames().size(), 3, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(m_transport->tx_queue.empty(), 3000);
    // Three more unacknowledged messages: still every frame written, the warning summarised.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(m_connector->sendMessage(makeMessage(quint16(6 + i), 3, 40, 2)), qint64(2));
    QTRY_VERIFY_WITH_TIMEOUT(m_transport->tx_queue.empty(), 5000);
    qInstallMessageHandler(previous);

    QTRY_COMPARE(m_sim->frames().size(), 6);
    const QList<qint64> at = m_connector->sentAt;
    QCOMPARE(at.size(), 6);
    for (int i = 1; i < at.size(); ++i) {
        const qint64 gap = at[i] - at[i - 1];
        // The wait is a coarse timer's, which may fire up to 5 % early; the upper bound is a net.
        QVERIFY2(gap >= USBtinConnector::AckTimeoutMs * 95 / 100 &&
                     gap < USBtinConnector::AckTimeoutMs + 1500,
                 qPrintable(QString("frame %1 written %2 ms after the one before").arg(i).arg(gap)));
    }
    // The frames are those of the messages, in order: the start frame, two continuations, then
    // the three single frames.
    const QStringList f = m_sim->frames();
    QVERIFY(f[0].startsWith("T0000C028"));
    QVERIFY(f[1].startsWith("T1000C028") && f[2].startsWith("T1000C028"));
    QVERIFY(m_errors.isEmpty());
    QCOMPARE(m_connector->ackTimeouts(), quint64(6));
    QCOMPARE(warnings, RepeatedDiagnostic::DefaultFreeLines);

    // An adapter that acknowledges again: no more waiting.
    m_sim->command("noack 0");
    QTest::qWait(50);
    QElapsedTimer t;
    t.start();
    QCOMPARE(m_connector->sendMessage(makeMessage(9, 3, 40, 14)), qint64(14));
    QTRY_COMPARE(m_sim->frames().size(), 9);
    QTRY_VERIFY(m_transport->tx_queue.empty());
    QCOMPARE(m_connector->ackTimeouts(), quint64(6));
}

// Six unanswered hardware checks: HW_ERROR and a re-open (the open sequence again); answers
// coming back keep it ready. The checks run fast here.
void tst_USBtinConnector::silentAdapterIsReopened()
{
    QSignalSpy states(m_connector.data(), &AbstractConnector::stateChanges);
    m_connector->setCheckIntervals(40, 40);
    QTRY_VERIFY(m_sim->received().count("V") >= 3); // checks answered
    QVERIFY(m_connector->checkMisses() <= 1);       // answered: one check at most outstanding
    m_sim->command("silent 1");
    m_sim->clear();
    QTRY_VERIFY_WITH_TIMEOUT(states.contains({QVariant::fromValue(AbstractConnector::HW_ERROR)}), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(m_sim->received().contains("O"), 2000); // re-opened: V, v, S8, O again
    QCOMPARE(m_connector->hwState, AbstractConnector::HW_READY);
    m_sim->command("silent 0");
    QTRY_VERIFY_WITH_TIMEOUT(m_connector->checkMisses() <= 1, 2000);
    states.clear();
    QTest::qWait(600);
    QVERIFY(!states.contains({QVariant::fromValue(AbstractConnector::HW_ERROR)}));
}

// A hardware version the connector does not know ("0300") is no answer: the checks go unanswered
// and the adapter is opened again; "0100" is the low-speed converter.
void tst_USBtinConnector::unknownHardwareVersionIsNoAnswer()
{
    QSignalSpy states(m_connector.data(), &AbstractConnector::stateChanges);
    m_sim->command("hwversion 0300");
    QTest::qWait(50);
    m_connector->setCheckIntervals(30, 30);
    QTRY_VERIFY_WITH_TIMEOUT(states.contains({QVariant::fromValue(AbstractConnector::HW_ERROR)}), 5000);
    QCOMPARE(m_connector->hwDevice(), USBtinConnector::HW_DevMLKsniffer); // from the first answer

    m_sim->command("hwversion 0100");
    QTRY_COMPARE_WITH_TIMEOUT(m_connector->hwDevice(), USBtinConnector::HW_DevQuellbox, 2000);
    QTRY_VERIFY_WITH_TIMEOUT(m_connector->checkMisses() <= 1, 2000);
    QCOMPARE(m_connector->hwState, AbstractConnector::HW_READY);
}

// The pty goes away: HW_ERROR with the serial error kind; nothing exits. When the simulator is
// back, a new connector (as the routing core's retry builds it) works again.
void tst_USBtinConnector::vanishingAdapterSetsErrorAndComesBack()
{
    m_sim->vanish();
    QTRY_COMPARE_WITH_TIMEOUT(m_connector->hwState, AbstractConnector::HW_ERROR, 5000);
    QVERIFY(m_connector->hwInfo != 0);
    QCOMPARE(m_connector->sendMessage(makeMessage(1, 3, 4, 4)), qint64(-1));
    QTest::qWait(200); // a headless gateway keeps running: nothing asked the application to quit

    // While it is gone, opening again fails honestly.
    m_connector->HW_init();
    QCOMPARE(m_connector->hwState, AbstractConnector::HW_ERROR);

    QVERIFY(m_sim->start());
    QVERIFY(attach());
    QCOMPARE(m_connector->sendMessage(makeMessage(7, 3, 4, 2)), qint64(2));
    QTRY_COMPARE(m_sim->frames().size(), 1);
}

// The notice goes through the prompt that start-up handed over, and only with the window.
void tst_USBtinConnector::missingAdapterToldThroughThePrompt()
{
    FakePrompt prompt;
    USBtinConnector c(m_dir.filePath("no-such-port"), true);
    c.setOperatorPrompt(&prompt);
    c.guiEnabled = false;
    c.HW_init();
    QCOMPARE(prompt.notices, 0);
    c.guiEnabled = true;
    c.HW_init();
    QCOMPARE(prompt.notices, 1);
    c.HW_close();
}

QTEST_MAIN(tst_USBtinConnector)
#include "tst_usbtin_connector.moc"
