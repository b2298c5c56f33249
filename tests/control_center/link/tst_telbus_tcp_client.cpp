#include "fake_gateway.h"
#include "tcp_state.h"
#include "telbus_tcp_client.h"

#include <QSignalSpy>
#include <QTcpSocket>
#include <QtTest>

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <optional>

namespace {

// Counts diagnostics, keeping Qt's default output.
QStringList g_messages;
QtMessageHandler g_previous = nullptr;
void countingHandler(QtMsgType type, const QMessageLogContext &ctx, const QString &text)
{
    g_messages << text;
    if (g_previous)
        g_previous(type, ctx, text);
}

telbus_message command(quint16 id, const QByteArray &data)
{
    telbus_message m;
    m.msg_id = id;
    m.src = 0x10;
    m.dst = 0x22;
    m.setData(data);
    return m;
}

AX25Header ax25WithSource(const QByteArray &sixBytes)
{
    AX25Header h;
    for (int i = 0; i < 6; ++i)
        h.src_call[size_t(i)] = quint8(sixBytes.at(i));
    return h;
}

QByteArray shifted(const QByteArray &call)
{
    QByteArray out;
    for (int i = 0; i < 6; ++i)
        out.append(char(i < call.size() ? quint8(call.at(i)) << 1 : 0x40));
    return out;
}

} // namespace

class TestTelbusTcpClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void identification_data();
    void identification();
    void commandLeavesTaggedAndEchoIsMatched();
    void refusedWhileNotIdentified();
    void refusedWhenRestricted();
    void refusedWhenDataAndLengthDiffer();
    void mergedAndSplitFrames();
    void readInTurns_data();
    void readInTurns();
    void identificationSaidWhenItChanges_data();
    void identificationSaidWhenItChanges();
    void garbageBetweenFramesIsSkipped();
    void messageRecords_data();
    void messageRecords();
    void callsign_data();
    void callsign();
    void lostConnection();
    void resetShownBeforeItsBacklog();
    void unconfirmedCommandsFailWhenStopped();
    void reconnectStartsClean();
    void largeFramesGoOutWhole();
    void writeQueueIsBounded();
    void repeatedErrorsReportedOnce();
    void simulatedTelemetry();

private:
    std::unique_ptr<FakeGateway> m_gw;
    std::unique_ptr<TelbusTCPclient> m_link;
    void connectAndIdentify();
};

void TestTelbusTcpClient::initTestCase()
{
    g_previous = qInstallMessageHandler(countingHandler);
}

void TestTelbusTcpClient::init()
{
    g_messages.clear();
    m_gw = std::make_unique<FakeGateway>();
    QVERIFY(m_gw->listen());
    m_link = std::make_unique<TelbusTCPclient>(QStringLiteral("127.0.0.1"), m_gw->port(), false);
}

void TestTelbusTcpClient::cleanup()
{
    m_link.reset();
    m_gw.reset();
}

void TestTelbusTcpClient::connectAndIdentify()
{
    m_link->start();
    QTRY_COMPARE_WITH_TIMEOUT(m_link->connState(), TelbusTCPclient::ConnOk, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(m_gw->hasClient(), 2000);
}

#define CONNECT_AND_IDENTIFY()                                                                               \
    do {                                                                                                     \
        connectAndIdentify();                                                                                \
        if (QTest::currentTestFailed())                                                                      \
            return;                                                                                          \
    } while (0)

void TestTelbusTcpClient::identification_data()
{
    QTest::addColumn<quint32>("version");
    QTest::addColumn<quint32>("hwState");
    QTest::addColumn<int>("conn");
    QTest::addColumn<int>("hw");
    QTest::newRow("ready") << 101u << 2u << int(TelbusTCPclient::ConnOk) << int(TelbusTCPclient::HwConnOk);
    QTest::newRow("not init") << 101u << 1u << int(TelbusTCPclient::ConnOk)
                              << int(TelbusTCPclient::HwConnPending);
    QTest::newRow("hw error") << 101u << 0u << int(TelbusTCPclient::ConnOk)
                              << int(TelbusTCPclient::HwConnError);
    QTest::newRow("hw state unknown value")
        << 101u << 7u << int(TelbusTCPclient::ConnOk) << int(TelbusTCPclient::HwConnUnknown);
    QTest::newRow("old server") << 100u << 2u << int(TelbusTCPclient::ConnRestrict)
                                << int(TelbusTCPclient::HwConnOk);
}

void TestTelbusTcpClient::identification()
{
    QFETCH(quint32, version);
    QFETCH(quint32, hwState);
    QFETCH(int, conn);
    QFETCH(int, hw);
    m_gw->version = version;
    m_gw->hwState = hwState;
    QSignalSpy connSpy(m_link.get(), &TelbusTCPclient::connChanged);
    QSignalSpy hwSpy(m_link.get(), &TelbusTCPclient::hw_connStateChanged);

    m_link->start();
    QTRY_COMPARE_WITH_TIMEOUT(hwSpy.count(), 1, 5000);
    QCOMPARE(connSpy.count(), 1);
    QCOMPARE(int(connSpy.at(0).at(0).value<TelbusTCPclient::ConnState>()), conn);
    QCOMPARE(int(hwSpy.at(0).at(0).value<TelbusTCPclient::HwConnState>()), hw);
    QCOMPARE(m_link->hwStateRaw(), hwState);
    QCOMPARE(m_link->serverName(), QStringLiteral("Telbus dedicated server"));

    // The client identified itself first, as an ordinary control center.
    QCOMPARE(m_gw->frames.size(), 1);
    const auto info = m_gw->frames.first().appInfo();
    QVERIFY(info);
    QCOMPARE(info->version, PROTOCOL_VERSION);
    QCOMPARE(info->nameText(), QStringLiteral("Telbus control center"));
    QCOMPARE(info->sat_sim, quint8(0));
}

void TestTelbusTcpClient::commandLeavesTaggedAndEchoIsMatched()
{
    m_gw->autoEcho = true;
    CONNECT_AND_IDENTIFY();
    QSignalSpy rx(m_link.get(), &TelbusTCPclient::signal_telbus_RX_message);
    QSignalSpy failed(m_link.get(), &TelbusTCPclient::sendFailed);

    QVERIFY(m_link->sendTelbusToServer(command(0x1234, QByteArray("\x01\x02\x03", 3)), 42));
    QVERIFY(m_link->sendTelbusToServer(command(0x0001, QByteArray()), 43));
    QTRY_COMPARE_WITH_TIMEOUT(rx.count(), 2, 5000);

    const QList<Frame> sent = m_gw->framesOfType(TYPE_MSG2SAT);
    QCOMPARE(sent.size(), 2);
    const auto first = sent.at(0).msg2Sat();
    QVERIFY(first);
    QCOMPARE(first->tag, 42u);
    QCOMPARE(first->message, command(0x1234, QByteArray("\x01\x02\x03", 3)));
    // A command without data is a 24-byte frame.
    QCOMPARE(sent.at(1).payload.size() + FRAME_OVERHEAD, 24);
    QCOMPARE(sent.at(1).msg2Sat()->tag, 43u);

    const auto echo = rx.at(0).at(2).value<tgs_telbus_to_app_t>();
    QCOMPARE(echo.tag, 42u);
    QCOMPARE(echo.dir, 1u);
    QCOMPARE(echo.status, 1u);
    const auto msg = rx.at(0).at(0).value<telbus_message>();
    QCOMPARE(msg.msg_id, quint16(0x1234));
    QCOMPARE(rx.at(0).at(1).toByteArray(), QByteArray("\x01\x02\x03", 3));
    QVERIFY(rx.at(0).at(3).toString().isEmpty());
    QCOMPARE(m_link->awaitingEcho(), 0);
    QCOMPARE(failed.count(), 0);
}

void TestTelbusTcpClient::refusedWhileNotIdentified()
{
    QSignalSpy failed(m_link.get(), &TelbusTCPclient::sendFailed);
    // Not started.
    QVERIFY(!m_link->sendTelbusToServer(command(1, "a"), 1));
    // Connected but the gateway has not answered yet: nothing may leave before the identification.
    m_gw->autoIdentify = false;
    m_link->start();
    QTRY_COMPARE_WITH_TIMEOUT(m_gw->frames.size(), 1, 5000);
    QVERIFY(!m_link->sendTelbusToServer(command(1, "a"), 2));
    QVERIFY(!m_link->sendToServer(buildMsg2SatFrame(command(1, "a"), 3)));
    QTest::qWait(50);
    QCOMPARE(m_gw->frames.size(), 1);
    QCOMPARE(m_gw->frames.first().type, TYPE_APPINFO);

    // Identified: it goes. Stopped: refused again; started again and identified: it goes.
    m_gw->send(FakeGateway::srvInfo(101));
    QTRY_COMPARE_WITH_TIMEOUT(m_link->connState(), TelbusTCPclient::ConnOk, 5000);
    QVERIFY(m_link->sendTelbusToServer(command(1, "a"), 4));
    QTRY_COMPARE_WITH_TIMEOUT(m_gw->framesOfType(TYPE_MSG2SAT).size(), 1, 5000);
    m_link->stop();
    QCOMPARE(m_link->connState(), TelbusTCPclient::ConnNone);
    QVERIFY(!m_link->sendTelbusToServer(command(1, "a"), 5));
    m_gw->autoIdentify = true;
    m_gw->frames.clear();
    CONNECT_AND_IDENTIFY();
    QVERIFY(m_link->sendTelbusToServer(command(1, "b"), 6));
    QTRY_COMPARE_WITH_TIMEOUT(m_gw->framesOfType(TYPE_MSG2SAT).size(), 1, 5000);
    QCOMPARE(m_gw->framesOfType(TYPE_MSG2SAT).first().msg2Sat()->tag, 6u);
    QCOMPARE(m_gw->frames.first().type, TYPE_APPINFO);
    // Refused sends were refused, not queued: only the unconfirmed tag 4 was failed by stop().
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).toUInt(), 4u);
}

void TestTelbusTcpClient::refusedWhenRestricted()
{
    m_gw->version = 100;
    m_link->start();
    QTRY_COMPARE_WITH_TIMEOUT(m_link->connState(), TelbusTCPclient::ConnRestrict, 5000);
    g_messages.clear();
    QVERIFY(!m_link->sendTelbusToServer(command(1, "a"), 1));
    QCOMPARE(m_link->queuedFrames(), 0);
    QVERIFY(g_messages.join('\n').contains(QStringLiteral("connection restricted, server update required")));
    QTest::qWait(50);
    QCOMPARE(m_gw->framesOfType(TYPE_MSG2SAT).size(), 0);
}

void TestTelbusTcpClient::refusedWhenDataAndLengthDiffer()
{
    CONNECT_AND_IDENTIFY();
    telbus_message m = command(1, QByteArray("ab"));
    m.dlen = 5; // claims more than it holds
    QVERIFY(!m_link->sendTelbusToServer(m, 7));
    m.dlen = 1;
    QVERIFY(!m_link->sendTelbusToServer(m, 8));
    QVERIFY(!m_link->sendToServer(QByteArray()));
    QCOMPARE(m_link->queuedFrames(), 0);
    QTest::qWait(50);
    QCOMPARE(m_gw->framesOfType(TYPE_MSG2SAT).size(), 0);
}

void TestTelbusTcpClient::mergedAndSplitFrames()
{
    CONNECT_AND_IDENTIFY();
    QSignalSpy rx(m_link.get(), &TelbusTCPclient::signal_telbus_RX_message);
    QSignalSpy hw(m_link.get(), &TelbusTCPclient::hw_connStateChanged);

    // Two frames in one write are both handled.
    m_gw->send(buildMsg2AppFrame(command(0x11, "one"), 1, 1, 0, 0) + buildSrvStateFrame(0, 5));
    QTRY_COMPARE_WITH_TIMEOUT(hw.count(), 1, 5000);
    QCOMPARE(rx.count(), 1);
    QCOMPARE(m_link->hwConnState(), TelbusTCPclient::HwConnError);
    QCOMPARE(m_link->hwInfo(), 5u);

    // A frame in three parts, the first ending inside the header, is handled at its last byte.
    const QByteArray frame = buildMsg2AppFrame(command(0x22, QByteArray(100, 'x')), 2, 1, 0, 0);
    m_gw->send(frame.left(6));
    QTest::qWait(30);
    m_gw->send(frame.mid(6, 50));
    QTest::qWait(30);
    QCOMPARE(rx.count(), 1);
    m_gw->send(frame.mid(56));
    QTRY_COMPARE_WITH_TIMEOUT(rx.count(), 2, 5000);
    QCOMPARE(rx.at(1).at(1).toByteArray(), QByteArray(100, 'x'));
    QCOMPARE(rx.at(1).at(2).value<tgs_telbus_to_app_t>().stamp_id, 2ull);
}

void TestTelbusTcpClient::readInTurns_data()
{
    QTest::addColumn<bool>("atOnce");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("closed");
    // Commands handed to the link just before the gateway's FIN arrives (the first crosses it and
    // draws the gateway's reset, the others wait behind it), and sent while the link drains.
    QTest::addColumn<int>("crossing");
    QTest::addColumn<int>("duringDrain");
    QTest::newRow("frames arriving at once") << true << 20000 << false << 0 << 0;
    QTest::newRow("frames arriving one by one") << false << 300 << false << 0 << 0;
    // The gateway stops (a FIN) while the link is behind: the frames it sent before are still in
    // the socket's buffer and the reader when Qt reports the close.
    QTest::newRow("400 frames, then a normal close") << true << 400 << true << 0 << 0;
    QTest::newRow("2,000 frames, then a normal close") << true << 2000 << true << 0 << 0;
    QTest::newRow("20,000 frames, then a normal close") << true << 20000 << true << 0 << 0;
    QTest::newRow("20,000 frames, a normal close, one write crossing it") << true << 20000 << true << 1 << 0;
    QTest::newRow("20,000 frames, a normal close, one write in the drain") << true << 20000 << true << 0 << 1;
    QTest::newRow("20,000 frames, a normal close, several writes") << true << 20000 << true << 3 << 3;
}

// At most FramesPerTurn frames before the event loop runs again, and the rest at the next turns
// without new bytes to announce them; the socket holds no more than its bound. Frames stay whole
// and in order, also those split over writes. A normal close after them: every frame is handled
// first, the echoes among them confirm their commands, and the close shows (and the tool bar's
// retry starts) only after the last. Writes of the control center at the close cost none of them:
// a command that crosses the FIN (and draws the gateway's reset) or waits behind it fails, one sent
// after it is refused.
void TestTelbusTcpClient::readInTurns()
{
    QFETCH(bool, atOnce);
    QFETCH(int, count);
    QFETCH(bool, closed);
    QFETCH(int, crossing);
    QFETCH(int, duringDrain);
    CONNECT_AND_IDENTIFY();
    auto *socket = m_link->findChild<QTcpSocket *>();
    QVERIFY(socket);
    // Every seventh record with the AX.25 block. At once: small records (20,000 are 1.7 MB, so the
    // socket's buffer alone holds several turns). One by one: records of up to 599 data bytes.
    const int sizes = atOnce ? 64 : 600;
    const auto dataOf = [sizes](int i) { return QByteArray(i % sizes, char('a' + i % 26)); };
    // Before a close: commands sent now, echoed among the records, the last echo the last frame.
    QList<int> echoed;
    if (closed) {
        for (int i = count / 8; i < count; i += count / 8)
            echoed << i;
        echoed << count - 1;
        for (const int i : qAsConst(echoed))
            QVERIFY(m_link->sendTelbusToServer(command(quint16(i), dataOf(i)), uint(100000 + i)));
        QTRY_COMPARE_WITH_TIMEOUT(m_gw->framesOfType(TYPE_MSG2SAT).size(), echoed.size(), 5000);
    }
    QList<QByteArray> frames;
    for (int i = 0; i < count; ++i) {
        std::optional<AX25Header> ax25;
        if (i % 7 == 0)
            ax25 = ax25WithSource(shifted("RS0S"));
        const bool echo = echoed.contains(i);
        frames << buildMsg2AppFrame(command(quint16(i), dataOf(i)), quint64(i + 1), 1, echo ? 1 : 0,
                                    echo ? uint(100000 + i) : 0, ax25);
    }

    int handled = 0;
    int run = 0;     // frames handled since the event loop last ran
    int longest = 0; // the longest such run
    bool probing = false;
    qint64 mostBuffered = 0;
    QList<quint64> stamps;
    QList<int> echoes;
    bool whole = true;
    // The gateway closes from here once it has sent everything, so its FIN leaves at once.
    const bool writes = crossing + duringDrain > 0;
    int closedAt = -1; // frames handled then
    QList<int> statesAtSends;
    QList<bool> acceptedInDrain;
    bool resetDrawn = false;
    const auto closeWithWrites = [&] {
        if (closedAt < 0) {
            if (!m_gw->sentAll())
                return;
            closedAt = handled;
            // Handed over while the link sees the connection open; they leave at the next turn of
            // the event loop, after the FIN.
            for (int k = 0; k < crossing; ++k)
                m_link->sendTelbusToServer(command(0x77, "late"), uint(200000 + k));
            m_gw->dropClient();
            return;
        }
        const int state = tcpState(socket);
        resetDrawn = resetDrawn || state == TCP_CLOSE;
        if (acceptedInDrain.size() < duringDrain && (handled - closedAt) % 100 == 50) {
            statesAtSends << state;
            acceptedInDrain << m_link->sendTelbusToServer(command(0x78, "drain"),
                                                          uint(300000 + acceptedInDrain.size()));
        }
    };
    connect(m_link.get(), &TelbusTCPclient::signal_telbus_RX_message, this,
            [&](telbus_message m, QByteArray data, tgs_telbus_to_app_t h, QString) {
                stamps << h.stamp_id;
                const int i = int(h.stamp_id) - 1;
                whole = whole && m.msg_id == quint16(i) && data == dataOf(i);
                if (h.dir == 1)
                    echoes << i;
                ++handled;
                longest = std::max(longest, ++run);
                mostBuffered = std::max(mostBuffered, socket->bytesAvailable());
                if (!probing) {
                    probing = true;
                    QMetaObject::invokeMethod(
                        this,
                        [&] {
                            probing = false;
                            run = 0;
                        },
                        Qt::QueuedConnection);
                }
                if (writes)
                    closeWithWrites();
            });

    // The tool bar's retry, at the earliest moments it could come: when the socket reports the
    // close, and when the link shows it (where the tool bar retries).
    int shownAfter = -1;
    QSignalSpy failed(m_link.get(), &TelbusTCPclient::sendFailed);
    connect(socket, &QTcpSocket::disconnected, m_link.get(), &TelbusTCPclient::start);
    connect(m_link.get(), &TelbusTCPclient::connChanged, this, [&](TelbusTCPclient::ConnState s) {
        if (s != TelbusTCPclient::ConnError)
            return;
        if (shownAfter < 0)
            shownAfter = handled;
        m_link->start();
    });

    if (atOnce) {
        m_gw->send(frames.join());
        if (closed && !writes)
            m_gw->dropClient();
        QTRY_COMPARE_WITH_TIMEOUT(handled, count, 30000);
        // Turns of the full size were taken.
        QCOMPARE(longest, std::min(count, int(TelbusTCPclient::FramesPerTurn)));
    } else {
        for (int i = 0; i < count; ++i) {
            const QByteArray &f = frames.at(i);
            if (i % 3 == 0) {
                // Split inside the header, inside the record, or before its last byte.
                const int cut = QList<int>{3, 20, f.size() - 1}.at(i % 9 / 3);
                m_gw->send(f.left(cut));
                QCoreApplication::processEvents();
                m_gw->send(f.mid(cut));
            } else {
                m_gw->send(f);
            }
            // Each is handled as it comes, without a later frame to push it through.
            QTRY_COMPARE_WITH_TIMEOUT(handled, i + 1, 5000);
        }
    }
    QVERIFY2(longest <= TelbusTCPclient::FramesPerTurn,
             qPrintable(QStringLiteral("%1 frames handled in one turn").arg(longest)));
    QVERIFY2(mostBuffered <= TelbusTCPclient::ReadBufferSize,
             qPrintable(QStringLiteral("%1 bytes waited in the socket").arg(mostBuffered)));
    QVERIFY(whole);
    QCOMPARE(stamps.size(), count);
    for (int i = 0; i < count; ++i)
        QCOMPARE(stamps.at(i), quint64(i + 1));
    if (writes) {
        // The writes came while frames were left for more than one turn, and did what they were for.
        QVERIFY2(closedAt >= 0 && count - closedAt > TelbusTCPclient::FramesPerTurn,
                 qPrintable(QStringLiteral("the gateway closed after %1 frames were handled").arg(closedAt)));
        QCOMPARE(resetDrawn, crossing > 0);
        QCOMPARE(acceptedInDrain, QVector<bool>(duringDrain, false).toList());
        for (const int state : qAsConst(statesAtSends))
            QVERIFY2(state == TCP_CLOSE_WAIT || state == TCP_CLOSE, qPrintable(QString::number(state)));
    }
    if (closed) {
        QTRY_COMPARE_WITH_TIMEOUT(m_gw->connections, 2, 10000);
        QCOMPARE(shownAfter, count);
        QCOMPARE(echoes, echoed);
        // The commands handed over at the close fail with the session, with its line.
        QList<uint> failedTags;
        for (const QList<QVariant> &f : qAsConst(failed))
            failedTags << f.at(0).toUInt();
        QList<uint> unsent;
        for (int k = 0; k < crossing; ++k)
            unsent << uint(200000 + k);
        QCOMPARE(failedTags, unsent);
        QCOMPARE(g_messages.filter(QStringLiteral("not confirmed by the server")).size(),
                 crossing > 0 ? 1 : 0);
        QCOMPARE(g_messages.filter(QStringLiteral("not connected to the server")).size(), duringDrain);
        QCOMPARE(g_messages.filter(QStringLiteral("TCP error: remote host is closed")).size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(m_link->connState(), TelbusTCPclient::ConnOk, 5000);
    }
    QCOMPARE(m_link->connState(), TelbusTCPclient::ConnOk);
}

void TestTelbusTcpClient::identificationSaidWhenItChanges_data()
{
    QTest::addColumn<quint32>("version");
    QTest::addColumn<QString>("line");
    QTest::newRow("connected") << 101u << "Connected to server";
    QTest::newRow("restricted") << 100u << "is restricted: server update required";
}

// A peer that sends the server's identification again and again: a line when it says something
// new, and a peer that keeps changing it is held to the repeated-line rule.
void TestTelbusTcpClient::identificationSaidWhenItChanges()
{
    QFETCH(quint32, version);
    QFETCH(QString, line);
    m_gw->version = version;
    m_link->start();
    QTRY_VERIFY_WITH_TIMEOUT(m_gw->hasClient() && g_messages.filter(line).size() == 1, 5000);
    QSignalSpy conn(m_link.get(), &TelbusTCPclient::connChanged);
    const auto said = [&line] { return g_messages.filter(line); };

    // The same identification 2,000 times: nothing new to say.
    QByteArray same;
    for (int i = 0; i < 2000; ++i)
        same += FakeGateway::srvInfo(version);
    m_gw->send(same);
    QTRY_COMPARE_WITH_TIMEOUT(conn.count(), 2000, 10000);
    QCOMPARE(said().size(), 1);

    // A new session says it again.
    m_link->stop();
    m_link->start();
    QTRY_COMPARE_WITH_TIMEOUT(said().size(), 2, 5000);
    conn.clear();
    m_gw->send(same);
    QTRY_COMPARE_WITH_TIMEOUT(conn.count(), 2000, 10000);
    QCOMPARE(said().size(), 2);

    // Another name, then another version: each said once.
    m_gw->send(FakeGateway::srvInfo(version, QStringLiteral("Spare server")));
    m_gw->send(FakeGateway::srvInfo(version + 1000, QStringLiteral("Spare server")));
    QTRY_COMPARE_WITH_TIMEOUT(conn.count(), 2002, 5000);
    QStringList lines = g_messages.filter(QStringLiteral("server"));
    QCOMPARE(lines.filter(QStringLiteral("Spare server")).size(), 2);

    // Names that change with every frame: the repeated-line rule's few lines, the rest counted.
    QByteArray changing;
    for (int i = 0; i < 2000; ++i)
        changing += FakeGateway::srvInfo(version, QStringLiteral("server %1").arg(i));
    m_gw->send(changing);
    QTRY_COMPARE_WITH_TIMEOUT(conn.count(), 4002, 10000);
    // The window's free lines, those above included.
    QVERIFY2(said().size() <= RepeatedDiagnostic::DefaultFreeLines,
             qPrintable(QStringLiteral("%1 lines for some 4,000 identifications").arg(said().size())));
    QVERIFY(!said().filter(QStringLiteral("server server")).isEmpty());
}

void TestTelbusTcpClient::garbageBetweenFramesIsSkipped()
{
    CONNECT_AND_IDENTIFY();
    QSignalSpy rx(m_link.get(), &TelbusTCPclient::signal_telbus_RX_message);
    QByteArray wrongLength = buildMsg2AppFrame(command(0x33, "abc"), 3, 1, 0, 0);
    wrongLength[6] = char(wrongLength.at(6) + 1); // its length no longer fits its dlen
    m_gw->send(QByteArray("\x5e\xba\x00", 3) + wrongLength + QByteArray("noise") +
               buildMsg2AppFrame(command(0x44, "ok"), 4, 1, 0, 0));
    QTRY_COMPARE_WITH_TIMEOUT(rx.count(), 1, 5000);
    QTest::qWait(30);
    QCOMPARE(rx.count(), 1);
    QCOMPARE(rx.at(0).at(0).value<telbus_message>().msg_id, quint16(0x44));
}

void TestTelbusTcpClient::messageRecords_data()
{
    QTest::addColumn<bool>("withAx25");
    QTest::newRow("52 + dlen") << false;
    QTest::newRow("69 + dlen") << true;
}

void TestTelbusTcpClient::messageRecords()
{
    QFETCH(bool, withAx25);
    CONNECT_AND_IDENTIFY();
    QStringList order;
    connect(m_link.get(), &TelbusTCPclient::signal_callsign_received, this,
            [&order](const QString &c) { order << QStringLiteral("callsign ") + c; });
    connect(m_link.get(), &TelbusTCPclient::signal_telbus_RX_message, this,
            [&order](telbus_message m, QByteArray data, tgs_telbus_to_app_t h, QString c) {
                order << QStringLiteral("message %1 %2 %3 %4 [%5]")
                             .arg(m.msg_id)
                             .arg(QString::fromLatin1(data))
                             .arg(h.dir)
                             .arg(int(m.isConsistent()))
                             .arg(c);
            });
    std::optional<AX25Header> ax25;
    if (withAx25)
        ax25 = ax25WithSource(shifted("RS0S"));
    m_gw->send(buildMsg2AppFrame(command(7, "telemetry"), 9, 1, 0, 0, ax25));
    QTRY_VERIFY_WITH_TIMEOUT(!order.isEmpty() && order.last().startsWith("message"), 5000);
    if (withAx25)
        QCOMPARE(order, (QStringList{"callsign RS0S", "message 7 telemetry 0 1 [RS0S]"}));
    else
        QCOMPARE(order, (QStringList{"message 7 telemetry 0 1 []"}));
}

void TestTelbusTcpClient::callsign_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QString>("callsign");
    QTest::newRow("padded") << shifted("AB1CD") << "AB1CD";
    QTest::newRow("six") << shifted("ABCDEF") << "ABCDEF";
    QTest::newRow("nul ends") << (shifted("AB").left(2) + QByteArray(4, '\0')) << "AB";
    QTest::newRow("unsafe characters dropped") << shifted("A;\nB-1") << "AB-1";
    QTest::newRow("empty") << shifted("") << "";
}

void TestTelbusTcpClient::callsign()
{
    QFETCH(QByteArray, raw);
    QFETCH(QString, callsign);
    QCOMPARE(TelbusTCPclient::decodeCallsign(ax25WithSource(raw)), callsign);
}

void TestTelbusTcpClient::lostConnection()
{
    CONNECT_AND_IDENTIFY();
    // Commands queued after the gateway stopped reading, and not echoed, fail when it goes away.
    QVERIFY(m_link->sendTelbusToServer(command(1, "a"), 11));
    QVERIFY(m_link->sendTelbusToServer(command(2, "b"), 12));
    QTRY_COMPARE_WITH_TIMEOUT(m_gw->framesOfType(TYPE_MSG2SAT).size(), 2, 5000);

    QList<QString> order;
    connect(m_link.get(), &TelbusTCPclient::connChanged, this,
            [&order](TelbusTCPclient::ConnState s) { order << QStringLiteral("conn %1").arg(int(s)); });
    connect(m_link.get(), &TelbusTCPclient::hw_connStateChanged, this,
            [&order](TelbusTCPclient::HwConnState s) { order << QStringLiteral("hw %1").arg(int(s)); });
    QSignalSpy failed(m_link.get(), &TelbusTCPclient::sendFailed);
    QSignalSpy gone(m_link.get(), &TelbusTCPclient::clientDisconnected);

    m_gw->dropClient();
    QTRY_COMPARE_WITH_TIMEOUT(m_link->connState(), TelbusTCPclient::ConnError, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(gone.count(), 1, 5000);
    QCOMPARE(order.mid(0, 2), (QList<QString>{"conn 3", "hw 100"}));
    QCOMPARE(failed.count(), 2);
    QSet<uint> tags{failed.at(0).at(0).toUInt(), failed.at(1).at(0).toUInt()};
    QCOMPARE(tags, (QSet<uint>{11, 12}));
    QVERIFY(!m_link->sendTelbusToServer(command(3, "c"), 13));
}

// The gateway resets a connection whose frames this side has not read yet (it dropped it): the
// error shows at once, not after those frames.
void TestTelbusTcpClient::resetShownBeforeItsBacklog()
{
    CONNECT_AND_IDENTIFY();
    QSignalSpy rx(m_link.get(), &TelbusTCPclient::signal_telbus_RX_message);
    QByteArray backlog;
    for (int i = 0; i < 2000; ++i)
        backlog += buildMsg2AppFrame(command(0x41, QByteArray(100, 'b')), quint64(i + 1), 1, 0, 0);
    // Written and reset before this side's event loop runs again.
    m_gw->send(backlog);
    m_gw->resetClient();
    QTRY_COMPARE_WITH_TIMEOUT(m_link->connState(), TelbusTCPclient::ConnError, 5000);
    QVERIFY2(rx.count() == 0,
             qPrintable(QStringLiteral("%1 frames of the ended session handled first").arg(rx.count())));
    QCOMPARE(g_messages.filter(QStringLiteral("TCP error: remote host is closed")).size(), 1);
    QCOMPARE(m_link->hwConnState(), TelbusTCPclient::HwConnUnknown);
}

void TestTelbusTcpClient::unconfirmedCommandsFailWhenStopped()
{
    CONNECT_AND_IDENTIFY();
    QSignalSpy failed(m_link.get(), &TelbusTCPclient::sendFailed);
    QVERIFY(m_link->sendTelbusToServer(command(1, "a"), 21));
    m_link->stop();
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).toUInt(), 21u);
    QCOMPARE(m_link->connState(), TelbusTCPclient::ConnNone);
    QCOMPARE(m_link->hwConnState(), TelbusTCPclient::HwConnUnknown);
    QCOMPARE(m_link->queuedFrames(), 0);
}

void TestTelbusTcpClient::reconnectStartsClean()
{
    CONNECT_AND_IDENTIFY();
    // The connection ends in the middle of a frame...
    const QByteArray frame = buildMsg2AppFrame(command(5, QByteArray(40, 'z')), 5, 1, 0, 0);
    m_gw->send(frame.left(30));
    QTest::qWait(30);
    m_gw->dropClient();
    QTRY_COMPARE_WITH_TIMEOUT(m_link->connState(), TelbusTCPclient::ConnError, 5000);

    // ...and the next connection's identification is read as it is, not as the rest of that frame.
    QSignalSpy rx(m_link.get(), &TelbusTCPclient::signal_telbus_RX_message);
    m_gw->frames.clear();
    m_link->start();
    QTRY_COMPARE_WITH_TIMEOUT(m_link->connState(), TelbusTCPclient::ConnOk, 5000);
    QCOMPARE(m_gw->connections, 2);
    QCOMPARE(m_gw->frames.first().type, TYPE_APPINFO);
    QCOMPARE(rx.count(), 0);
}

void TestTelbusTcpClient::largeFramesGoOutWhole()
{
    CONNECT_AND_IDENTIFY();
    QList<telbus_message> sent;
    for (int i = 0; i < 6; ++i) {
        QByteArray data(0xFFFF, char('a' + i));
        data[0] = char(i);
        sent << command(quint16(0x100 + i), data);
        QVERIFY(m_link->sendTelbusToServer(sent.last(), uint(100 + i)));
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_gw->framesOfType(TYPE_MSG2SAT).size(), 6, 10000);
    const QList<Frame> frames = m_gw->framesOfType(TYPE_MSG2SAT);
    for (int i = 0; i < 6; ++i) {
        const auto f = frames.at(i).msg2Sat();
        QVERIFY(f);
        QCOMPARE(f->tag, uint(100 + i));
        QVERIFY(f->message == sent.at(i));
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_link->queuedFrames(), 0, 5000);
    QVERIFY(!g_messages.join('\n').contains(QStringLiteral("failed to write")));
}

void TestTelbusTcpClient::writeQueueIsBounded()
{
    CONNECT_AND_IDENTIFY();
    // Without the event loop no write completes: one frame is in the socket, the rest wait.
    int accepted = 0;
    for (int i = 1; i <= TelbusTCPclient::MaxQueuedFrames + 10; ++i) {
        if (m_link->sendTelbusToServer(command(1, "q"), uint(i)))
            ++accepted;
    }
    QCOMPARE(accepted, TelbusTCPclient::MaxQueuedFrames);
    QVERIFY(g_messages.join('\n').contains(QStringLiteral("too much data waiting")));
    // Every accepted one arrives, in order.
    QTRY_COMPARE_WITH_TIMEOUT(m_gw->framesOfType(TYPE_MSG2SAT).size(), TelbusTCPclient::MaxQueuedFrames,
                              10000);
    QCOMPARE(m_gw->framesOfType(TYPE_MSG2SAT).last().msg2Sat()->tag, uint(TelbusTCPclient::MaxQueuedFrames));
    QTRY_COMPARE_WITH_TIMEOUT(m_link->queuedFrames(), 0, 5000);
}

void TestTelbusTcpClient::repeatedErrorsReportedOnce()
{
    m_gw->refuse = true;
    QSignalSpy conn(m_link.get(), &TelbusTCPclient::connChanged);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        m_link->start();
        QTRY_COMPARE_WITH_TIMEOUT(conn.count(), attempt, 5000);
        QCOMPARE(m_link->connState(), TelbusTCPclient::ConnError);
        QTRY_VERIFY_WITH_TIMEOUT(!m_link->isSocketOpen(), 5000);
    }
    QCOMPARE(m_gw->connections, 3);
    QCOMPARE(g_messages.filter(QStringLiteral("TCP error: remote host is closed")).size(), 1);

    // After a successful session the same error is news again.
    m_gw->refuse = false;
    CONNECT_AND_IDENTIFY();
    m_gw->dropClient();
    QTRY_COMPARE_WITH_TIMEOUT(m_link->connState(), TelbusTCPclient::ConnError, 5000);
    QCOMPARE(g_messages.filter(QStringLiteral("TCP error: remote host is closed")).size(), 2);
}

void TestTelbusTcpClient::simulatedTelemetry()
{
    TelbusTCPclient sim(QStringLiteral("127.0.0.1"), m_gw->port(), true);
    sim.start();
    QTRY_COMPARE_WITH_TIMEOUT(sim.connState(), TelbusTCPclient::ConnOk, 5000);
    QCOMPARE(m_gw->frames.first().appInfo()->sat_sim, quint8(1));
    QVERIFY(sim.sendTelbusToServerFake(command(0x55, "tm"), 77, 1, 0, 0));
    QTRY_COMPARE_WITH_TIMEOUT(m_gw->framesOfType(TYPE_MSG2APP).size(), 1, 5000);
    const auto f = m_gw->framesOfType(TYPE_MSG2APP).first().msg2App();
    QVERIFY(f);
    QCOMPARE(f->header.stamp_id, 77ull);
    QCOMPARE(f->message.data, QByteArray("tm"));
}

QTEST_MAIN(TestTelbusTcpClient)
#include "tst_telbus_tcp_client.moc"
