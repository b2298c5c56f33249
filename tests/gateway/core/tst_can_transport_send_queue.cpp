// The CAN transport's send queue: refusals, messages kept whole, failures and drops, the budget,
// re-entrant calls and the connectors that sit under it.

#include "can_transport_fixture.h"

class TestCanTransportSendQueue : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerConnectorTypes(); }
    void sendRefusals_data();
    void sendRefusals();
    void refusedMessagesSummarised();
    void refusedFrameFailsSend();
    void asyncQueueKeepsMessagesWhole();
    void asyncFailureReported();
    void queueDroppedWithOneReport_data();
    void queueDroppedWithOneReport();
    void budgetExhaustedWhileQueued();
    void backlogOnlyForRoom_data();
    void backlogOnlyForRoom();
    void sessionGetsFreedRoomFirst_data();
    void sessionGetsFreedRoomFirst();
    void sessionAndClientsBothKeepSending_data();
    void sessionAndClientsBothKeepSending();
    void sessionNotHeldOnceClientsWentQuiet_data();
    void sessionNotHeldOnceClientsWentQuiet();
    void roomNotKeptForASessionGone();
    void sessionMessagesKeepTheirOrder();
    void reentrantSendDoesNotInterleave();
    void reentrantDelivery();
    void deinitInsideDelivery();
    void secondConnectorReleasesFirstOnce();
    void deinitInsideSendFrame();
    void connectorPathsThroughTransport();
    void radioDeliveryCarriesHeader();
};

void TestCanTransportSendQueue::sendRefusals_data()
{
    QTest::addColumn<int>("dlen");
    QTest::addColumn<int>("src");
    QTest::addColumn<int>("dst");
    QTest::addColumn<bool>("consistent");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("dlen 65533 accepted") << 65533 << 3 << 4 << true << qint64(65533);
    QTest::newRow("dlen 65534") << 65534 << 3 << 4 << true << qint64(-1);
    QTest::newRow("dlen 65535") << 65535 << 3 << 4 << true << qint64(-1);
    QTest::newRow("src 0x3FFF accepted") << 8 << 0x3FFF << 4 << true << qint64(8);
    QTest::newRow("src 0x4000") << 8 << 0x4000 << 4 << true << qint64(-1);
    QTest::newRow("dst 0x4000") << 8 << 3 << 0x4000 << true << qint64(-1);
    QTest::newRow("dst 0xFFFF") << 0 << 3 << 0xFFFF << true << qint64(-1);
    QTest::newRow("data shorter than dlen") << 8 << 3 << 4 << false << qint64(-1);
}

void TestCanTransportSendQueue::sendRefusals()
{
    QFETCH(int, dlen);
    QFETCH(int, src);
    QFETCH(int, dst);
    QFETCH(bool, consistent);
    QFETCH(qint64, expected);
    Fixture fx;
    telbus_message msg = makeMessage(0x55, quint16(src), quint16(dst), dlen);
    if (!consistent)
        msg.data.chop(1);
    if (expected < 0)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("CAN transport: message refused"));
    QCOMPARE(can_transport_send(&fx.t, msg), expected);
    QCOMPARE(fx.conn->frames.empty(), expected < 0);
    std::vector<can_message> built;
    QCOMPARE(can_transport_build_frames(msg, built), expected >= 0);
    QCOMPARE(fx.t.budget, TRANSPORT_BUDGET);
    QVERIFY(fx.errors.isEmpty());
}

void TestCanTransportSendQueue::refusedFrameFailsSend()
{
    Fixture fx;
    fx.conn->refuseAt = 2;
    QCOMPARE(can_transport_send(&fx.t, makeMessage(1, 3, 4, 40)), qint64(-1));
    QCOMPARE(int(fx.conn->frames.size()), 3); // the rest was not sent
    QVERIFY(fx.errors.isEmpty());             // the caller got the failure
    fx.conn->refuseAt = -1;
    fx.conn->frames.clear();
    QCOMPARE(can_transport_send(&fx.t, makeMessage(2, 3, 4, 40)), qint64(40));
    QCOMPARE(fx.t.budget, TRANSPORT_BUDGET);

    // A connector that writes nothing does not count as sending.
    Fixture none;
    none.conn->result = AbstractConnector::FrameNotSent;
    QCOMPARE(can_transport_send(&none.t, makeMessage(1, 3, 4, 0)), qint64(-1));

    // No connector at all.
    can_transport bare;
    can_transport_init(&bare);
    QCOMPARE(can_transport_send(&bare, makeMessage(1, 3, 4, 0)), qint64(-1));
}

void TestCanTransportSendQueue::asyncQueueKeepsMessagesWhole()
{
    Fixture fx;
    fx.conn->result = AbstractConnector::FramePending;
    const telbus_message a = makeMessage(0xA, 3, 4, 20, 1);
    const telbus_message b = makeMessage(0xB, 3, 4, 20, 2);
    QCOMPARE(can_transport_send(&fx.t, a), qint64(20)); // accepted
    QCOMPARE(can_transport_send(&fx.t, b), qint64(20));
    QCOMPARE(int(fx.conn->frames.size()), 1); // one frame in flight, nothing else
    int guard = 0;
    while (!fx.t.tx_queue.empty() && ++guard < 100)
        fx.conn->ack(true);
    QCOMPARE(int(fx.conn->frames.size()), 8); // 4 + 4, in order
    std::vector<can_message> expected;
    can_transport_build_frames(a, expected);
    std::vector<can_message> tail;
    can_transport_build_frames(b, tail);
    expected.insert(expected.end(), tail.begin(), tail.end());
    for (size_t i = 0; i < expected.size(); ++i)
        QVERIFY(memcmp(&fx.conn->frames[i], &expected[i], sizeof(can_message)) == 0);
    fx.feed(fx.conn->frames);
    QCOMPARE(fx.delivered, (QList<telbus_message>{a, b}));
    QCOMPARE(fx.t.budget, TRANSPORT_BUDGET);
    fx.conn->ack(true); // a stray acknowledgement changes nothing
    QVERIFY(fx.errors.isEmpty());

    // A connector that completes the frame inside sendFrame itself.
    Fixture early;
    early.conn->result = AbstractConnector::FramePending;
    early.conn->onSend = [&early](const can_message &) { early.conn->ack(true); };
    QCOMPARE(can_transport_send(&early.t, a), qint64(20));
    QCOMPARE(int(early.conn->frames.size()), 4);
    QVERIFY(early.t.tx_queue.empty());
}

void TestCanTransportSendQueue::asyncFailureReported()
{
    Fixture fx;
    fx.conn->result = AbstractConnector::FramePending;
    const telbus_message a = makeMessage(0xA, 3, 4, 20, 1);
    const telbus_message b = makeMessage(0xB, 3, 4, 20, 2);
    can_transport_send(&fx.t, a);
    can_transport_send(&fx.t, b);
    fx.conn->ack(true);
    fx.conn->ack(false); // the second frame of a fails (e.g. no acknowledgement in time)
    QCOMPARE(fx.errors, QList<int>{int(can_transport_error::CANT_HW_ERROR)});
    QCOMPARE(int(fx.conn->frames.size()), 3); // b starts right after the failure
    while (!fx.t.tx_queue.empty())
        fx.conn->ack(true);
    fx.feed(fx.conn->frames);
    QCOMPARE(fx.delivered, QList<telbus_message>{b}); // a: start overwritten, never delivered
    QCOMPARE(fx.t.budget, TRANSPORT_BUDGET);

    QCOMPARE(fx.dropped, QList<int>());
}

// Messages taken into the queue were answered as sent. When the link goes down under them, or
// its connector is released (a rebuild), they go with one report that counts them, whichever way
// the transport hears of it; no frame is sent after, and a completion that still comes is stale.
void TestCanTransportSendQueue::queueDroppedWithOneReport_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("the connector says its link went down") << "link down";
    QTest::newRow("a frame fails once the link is down") << "failed frame";
    QTest::newRow("the connector is released (a rebuild)") << "release";
    QTest::newRow("another connector is attached") << "attach";
}

void TestCanTransportSendQueue::queueDroppedWithOneReport()
{
    QFETCH(QString, how);
    Fixture fx;
    fx.conn->result = AbstractConnector::FramePending;
    const telbus_message a = makeMessage(0xA, 3, 4, 20, 1); // 4 frames
    for (int i = 0; i < 100; ++i)
        QCOMPARE(can_transport_send(&fx.t, a), qint64(20));
    for (int i = 0; i < 5; ++i) // the first message, and a frame of the second
        fx.conn->ack(true);
    QCOMPARE(int(fx.conn->frames.size()), 6);

    QPointer<CaptureConnector> conn = fx.conn;
    if (how == "link down") {
        fx.conn->linkDown(); // its state still reads HW_READY
        fx.conn->ack(false); // late: given up already
    } else if (how == "failed frame") {
        fx.conn->hwState = AbstractConnector::HW_ERROR;
        fx.conn->ack(false);
    } else if (how == "release") {
        QVERIFY(can_transport_release(&fx.t, fx.conn));
    } else {
        set_transport_connector(&fx.t, new CaptureConnector);
    }
    QCOMPARE(fx.dropped, QList<int>{99});
    QCOMPARE(fx.errors, QList<int>());
    QVERIFY(fx.t.tx_queue.empty());
    QCOMPARE(fx.t.budget, TRANSPORT_BUDGET);
    if (conn)
        QCOMPARE(int(conn->frames.size()), 6);

    // A message sent while the link is closing is refused at once, not counted as dropped.
    if (how == "link down") {
        fx.conn->result = AbstractConnector::FrameFailed;
        QCOMPARE(can_transport_send(&fx.t, a), qint64(-1));
        QVERIFY(!can_transport_send_backlogged(&fx.t));
        QCOMPARE(fx.dropped, QList<int>{99});
        QCOMPARE(fx.errors, QList<int>());
    }

    if (how != "link down")
        return;
    // The link goes down under a send: that one learns it from its result, the messages queued
    // behind it are counted.
    Fixture under;
    under.conn->result = AbstractConnector::FramePending;
    bool once = false;
    under.conn->onSend = [&](const can_message &) {
        if (std::exchange(once, true))
            return;
        for (int i = 0; i < 3; ++i)
            QCOMPARE(can_transport_send(&under.t, a), qint64(20));
        under.conn->linkDown();
    };
    QCOMPARE(can_transport_send(&under.t, a), qint64(-1));
    QCOMPARE(under.dropped, QList<int>{3});
    QCOMPARE(under.errors, QList<int>());
}

// Only a message refused for want of room is worth keeping and sending again: it fits once the
// queue has gone out. One refused for what it is would be refused again, however often it is
// tried: the last refusal decides, also while the queue is busy.
void TestCanTransportSendQueue::backlogOnlyForRoom_data()
{
    QTest::addColumn<int>("src");
    QTest::addColumn<int>("dst");
    QTest::addColumn<int>("dlen");
    QTest::addColumn<bool>("consistent");
    QTest::addColumn<bool>("backlogged");
    QTest::newRow("no room") << 3 << 4 << TRANSPORT_MAX_DLEN << true << true;
    QTest::newRow("source above 0x3FFF (a bridge's CC_Address)") << 0x4000 << 2 << 8 << true << false;
    QTest::newRow("destination above 0x3FFF") << 3 << 0xFFFF << 8 << true << false;
    QTest::newRow("data shorter than dlen") << 3 << 4 << 8 << false << false;
}

void TestCanTransportSendQueue::backlogOnlyForRoom()
{
    QFETCH(int, src);
    QFETCH(int, dst);
    QFETCH(int, dlen);
    QFETCH(bool, consistent);
    QFETCH(bool, backlogged);
    Fixture fx;
    fx.conn->result = AbstractConnector::FramePending;
    const telbus_message big = makeMessage(1, 3, 4, TRANSPORT_MAX_DLEN);
    while (can_transport_send(&fx.t, big) > 0)
        ;
    QVERIFY(can_transport_send_backlogged(&fx.t));

    telbus_message msg = makeMessage(2, quint16(src), quint16(dst), dlen);
    if (!consistent)
        msg.data.chop(1);
    if (!backlogged)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("CAN transport: message refused"));
    QCOMPARE(can_transport_send(&fx.t, msg), qint64(-1));
    QVERIFY(!fx.t.tx_queue.empty());
    QCOMPARE(can_transport_send_backlogged(&fx.t), backlogged);
}

namespace {
constexpr quint16 kClientSrc = 3;
constexpr quint16 kSessionSrc = 5;

// A send share filled by clients' messages to the byte, with the bus holding the head's frame.
void fillWithClients(Fixture &fx, int clientDlen)
{
    fx.conn->result = AbstractConnector::FramePending;
    while (can_transport_send(&fx.t, makeMessage(0x30, kClientSrc, 4, clientDlen)) > 0)
        ;
    while (can_transport_send(&fx.t, makeMessage(0x30, kClientSrc, 4, 0)) >= 0)
        ;
}

// The sources of the messages whose first frame went to the bus, in order (from `from` on).
QList<int> busOrder(const Fixture &fx, size_t from = 0)
{
    QList<int> order;
    for (size_t i = from; i < fx.conn->frames.size(); ++i) {
        const can_message &f = fx.conn->frames[i];
        if (f.id & 0x400)
            continue; // a continuation
        order << int((f.id >> 5) & 0x1F);
    }
    return order;
}

// Completes frames until the head message has left.
void headLeaves(Fixture &fx)
{
    if (fx.t.tx_queue.empty())
        return;
    const quint64 head = fx.t.tx_queue.front().seq;
    while (!fx.t.tx_queue.empty() && fx.t.tx_queue.front().seq == head)
        can_transport_frame_done(&fx.t, true);
}

// Completes frames until `count` messages have left, all in one completion: after the head's
// frame, every frame completes as it is sent (a paced bus catching up on what it saved), so the
// places free one after another with nobody asking in between.
void leaveTogether(Fixture &fx, int count)
{
    if (int(fx.t.tx_queue.size()) <= count)
        return;
    while (fx.t.tx_queue.front().next + 1 < fx.t.tx_queue.front().frames.size())
        can_transport_frame_done(&fx.t, true); // up to the head's last frame
    const quint64 stop = fx.t.tx_queue[size_t(count)].seq;
    fx.conn->onSend = [&fx, stop](const can_message &) {
        if (fx.t.tx_queue.front().seq != stop)
            fx.conn->ack(true);
    };
    can_transport_frame_done(&fx.t, true);
    fx.conn->onSend = nullptr;
}
} // namespace

// A session (a telnet bridge) keeps a message the full queue refused. When room frees, it hears of
// it while the bus's completion is still on the stack, before a client asking in the same turn;
// clients meanwhile take only what leaves its room free; and its message is the next after the
// head, not behind the queue. A segment larger than what one message frees waits for a few.
void TestCanTransportSendQueue::sessionGetsFreedRoomFirst_data()
{
    QTest::addColumn<int>("sessionDlen");
    QTest::addColumn<int>("clientDlen");
    QTest::newRow("a typed line, smaller than a client's message") << 12 << 200;
    QTest::newRow("a segment larger than what one message frees") << 1000 << 200;
    QTest::newRow("the largest segment") << TRANSPORT_MAX_DLEN << 4000;
}

void TestCanTransportSendQueue::sessionGetsFreedRoomFirst()
{
    QFETCH(int, sessionDlen);
    QFETCH(int, clientDlen);
    Fixture fx;
    fillWithClients(fx, clientDlen);
    const telbus_message line = makeMessage(0xFFF1, kSessionSrc, 4, sessionDlen);
    int offers = 0;
    qint64 taken = 0;
    fx.t.on_send_room = [&] {
        ++offers;
        taken = can_transport_send(&fx.t, line, can_transport_sender::Session);
    };
    QCOMPARE(can_transport_send(&fx.t, line, can_transport_sender::Session), qint64(-1));
    QVERIFY(can_transport_send_backlogged(&fx.t));

    const quint32 need = quint32(sessionDlen) + TRANSPORT_NODE_OVERHEAD;
    const int mostToLeave = int(need / (quint32(clientDlen) + TRANSPORT_NODE_OVERHEAD)) + 2;
    int left = 0;
    int clientsTaken = 0;
    while (offers == 0 && left < mostToLeave) {
        headLeaves(fx);
        ++left;
        // A client's message arrives in the same turn as the room.
        if (can_transport_send(&fx.t, makeMessage(0x30, kClientSrc, 4, clientDlen)) > 0)
            ++clientsTaken;
    }
    QCOMPARE(offers, 1);
    QCOMPARE(taken, qint64(sessionDlen));
    QCOMPARE(clientsTaken, 0);
    QVERIFY2(left <= mostToLeave, qPrintable(QString::number(left)));
    QCOMPARE(int(fx.t.tx_queue.size()) > 1, true);
    QVERIFY(fx.t.tx_queue[1].session);
    // On the bus: the head's remaining frames, then the session's message.
    const size_t from = fx.conn->frames.size();
    headLeaves(fx);
    headLeaves(fx);
    QCOMPARE(busOrder(fx, from).value(0), int(kSessionSrc));
}

// A bridge and clients that all keep sending into a full queue: each place that frees goes to
// one of them, the bridge's at most every other one, so both get places; whichever asks first in
// a turn, neither waits longer than one message of the other. Clients that stop asking hold
// the bridge back no longer: it is taken at every turn, while the clients' messages already
// waiting keep every other place. Where several places free in one turn, the bridge and the
// clients each ask as often, and the places still alternate.
void TestCanTransportSendQueue::sessionAndClientsBothKeepSending_data()
{
    QTest::addColumn<bool>("sessionAsksFirst");
    QTest::addColumn<int>("clientTurns");
    QTest::addColumn<int>("placesPerTurn");
    QTest::newRow("clients ask first in each turn") << false << 400 << 1;
    QTest::newRow("the session's retry comes first in each turn") << true << 400 << 1;
    QTest::newRow("clients stop asking after 200 turns") << true << 200 << 1;
    QTest::newRow("four places free in one turn, the session's retry first") << true << 400 << 4;
    QTest::newRow("four places free in one turn, clients ask first") << false << 400 << 4;
    QTest::newRow("four places free in one turn, clients stop asking after 200 turns") << true << 200 << 4;
}

void TestCanTransportSendQueue::sessionAndClientsBothKeepSending()
{
    QFETCH(bool, sessionAsksFirst);
    QFETCH(int, clientTurns);
    QFETCH(int, placesPerTurn);
    Fixture fx;
    fillWithClients(fx, 200);
    int sessionSent = 0;
    // The places the turns gave, in the order the queue took them (a session's send offered the room
    // from inside a client's comes after it): S the session's, C a client's.
    QMap<quint64, QChar> places;
    const auto taken = [&] {
        QString order;
        for (const QChar who : qAsConst(places))
            order += who;
        return order;
    };
    const auto sessionAsks = [&] {
        const quint64 place = fx.t.tx_seq + 1;
        if (can_transport_send(&fx.t, makeMessage(0xFFF1, kSessionSrc, 4, 100, sessionSent),
                               can_transport_sender::Session) > 0) {
            ++sessionSent;
            places.insert(place, QLatin1Char('S'));
        }
    };
    fx.t.on_send_room = sessionAsks;
    int turn = 0;
    const auto clientAsks = [&] {
        const quint64 place = fx.t.tx_seq + 1;
        if (turn < clientTurns && can_transport_send(&fx.t, makeMessage(0x30, kClientSrc, 4, 200)) > 0)
            places.insert(place, QLatin1Char('C'));
    };
    const size_t from = fx.conn->frames.size();
    size_t clientsStopped = 0;
    int sessionSentBeforeStop = 0;
    QString takenWhileClientsAsk;
    for (; turn < 400; ++turn) {
        if (turn == clientTurns) {
            clientsStopped = fx.conn->frames.size();
            sessionSentBeforeStop = sessionSent;
            takenWhileClientsAsk = taken();
        }
        if (placesPerTurn == 1)
            headLeaves(fx);
        else
            leaveTogether(fx, placesPerTurn);
        for (int ask = 0; ask < placesPerTurn; ++ask) {
            if (sessionAsksFirst) {
                sessionAsks();
                clientAsks();
            } else {
                clientAsks();
                sessionAsks();
            }
        }
    }
    if (clientsStopped == 0)
        takenWhileClientsAsk = taken();
    // Who got the places: the bridge at most every other one while clients ask, and the clients
    // no more, whatever the bus order makes of it.
    QVERIFY2(!takenWhileClientsAsk.contains(QLatin1String("SS")),
             qPrintable(QStringLiteral("two places in a row to the session at place %1: %2")
                            .arg(takenWhileClientsAsk.indexOf(QLatin1String("SS")))
                            .arg(takenWhileClientsAsk.left(60))));
    const int sessionPlaces = int(takenWhileClientsAsk.count(QLatin1Char('S')));
    const int clientPlaces = int(takenWhileClientsAsk.count(QLatin1Char('C')));
    QVERIFY2(qAbs(sessionPlaces - clientPlaces) <= 1,
             qPrintable(QStringLiteral("%1 places to the session, %2 to clients: %3")
                            .arg(sessionPlaces)
                            .arg(clientPlaces)
                            .arg(takenWhileClientsAsk.left(60))));
    if (clientsStopped > 0) {
        const int placesAfter = (400 - clientTurns) * placesPerTurn;
        QVERIFY2(
            sessionSent - sessionSentBeforeStop >= placesAfter - 2 * placesPerTurn,
            qPrintable(QStringLiteral("%1 of %2").arg(sessionSent - sessionSentBeforeStop).arg(placesAfter)));
        fx.conn->frames.resize(clientsStopped);
    }
    // What the queue held before the turns has left by now; from the first session message on,
    // the places alternate.
    QList<int> order = busOrder(fx, from);
    const int first = order.indexOf(int(kSessionSrc));
    QVERIFY(first >= 0);
    order = order.mid(first);
    const int sessions = int(order.count(int(kSessionSrc)));
    const int clients = int(order.count(int(kClientSrc)));
    QVERIFY2(sessions >= 50 && clients >= 50, qPrintable(QStringLiteral("%1 %2").arg(sessions).arg(clients)));
    QVERIFY2(qAbs(sessions - clients) <= 1, qPrintable(QStringLiteral("%1 %2").arg(sessions).arg(clients)));
    for (int i = 1; i < order.size(); ++i)
        QVERIFY2(order[i] != order[i - 1], qPrintable(QStringLiteral("place %1 of %2").arg(i).arg(order.size())));
}

// Clients refused and then quiet, the queue drained with nobody asking (an idle operator), the
// last place taken the bridge's: when the bridge sends again, its message goes on the bus as soon as
// the bus is free, without waiting for its retry; with nothing left to leave, no place will free
// for the clients, so it is taken at once.
void TestCanTransportSendQueue::sessionNotHeldOnceClientsWentQuiet_data()
{
    QTest::addColumn<int>("leftInQueue");
    QTest::newRow("the queue drained while nobody asked") << 0;
    QTest::newRow("the queue drained but for the message on its way") << 1;
}

void TestCanTransportSendQueue::sessionNotHeldOnceClientsWentQuiet()
{
    QFETCH(int, leftInQueue);
    Fixture fx;
    fillWithClients(fx, 200);
    // The bridge takes the place that frees and a client is refused after it; then nobody asks.
    headLeaves(fx);
    QCOMPARE(
        can_transport_send(&fx.t, makeMessage(0xFFF1, kSessionSrc, 4, 100), can_transport_sender::Session),
        qint64(100));
    QCOMPARE(can_transport_send(&fx.t, makeMessage(0x30, kClientSrc, 4, 200)), qint64(-1));
    while (int(fx.t.tx_queue.size()) > leftInQueue)
        headLeaves(fx);

    const telbus_message line = makeMessage(0xFFF1, kSessionSrc, 4, 12, 1);
    int offers = 0;
    fx.t.on_send_room = [&] {
        ++offers;
        can_transport_send(&fx.t, line, can_transport_sender::Session);
    };
    const size_t from = fx.conn->frames.size();
    const qint64 first = can_transport_send(&fx.t, line, can_transport_sender::Session);
    while (!fx.t.tx_queue.empty()) // the bridge does not retry meanwhile
        headLeaves(fx);
    QVERIFY2(busOrder(fx, from) == QList<int>{int(kSessionSrc)},
             qPrintable(QStringLiteral("the line sent: %1, offered %2 times; %3 messages on the bus after")
                            .arg(first)
                            .arg(offers)
                            .arg(busOrder(fx, from).size())));
}

// A bridge's messages pass the clients' waiting ones but keep their own order (a file transfer
// through a bridge must arrive as sent), and the clients' keep theirs: each goes behind the last
// session message waiting and one client message after it.
void TestCanTransportSendQueue::sessionMessagesKeepTheirOrder()
{
    Fixture fx;
    fx.conn->result = AbstractConnector::FramePending;
    const auto client = [&](quint16 id) { QVERIFY(can_transport_send(&fx.t, makeMessage(id, kClientSrc, 4, 4)) > 0); };
    const auto session = [&](quint16 id) {
        QVERIFY(can_transport_send(&fx.t, makeMessage(id, kSessionSrc, 4, 4), can_transport_sender::Session) > 0);
    };
    client(0x200); // on its way
    session(0x101);
    session(0x102);
    client(0x201);
    session(0x103);
    client(0x202);
    client(0x203);
    session(0x104);
    session(0x105);
    while (!fx.t.tx_queue.empty())
        can_transport_frame_done(&fx.t, true);
    QList<int> ids;
    for (const can_message &f : fx.conn->frames)
        ids << qFromLittleEndian<quint16>(f.data);
    QCOMPARE(ids, (QList<int>{0x200, 0x101, 0x102, 0x201, 0x103, 0x202, 0x104, 0x203, 0x105}));
}

// A bridge refused for room that is gone when its room is offered (its client left, or it was
// closed): the room is not kept for it, and the clients fill the queue again.
void TestCanTransportSendQueue::roomNotKeptForASessionGone()
{
    Fixture fx;
    fillWithClients(fx, 200);
    int offers = 0;
    fx.t.on_send_room = [&] { ++offers; };
    QCOMPARE(can_transport_send(&fx.t, makeMessage(0xFFF1, kSessionSrc, 4, 1000), can_transport_sender::Session),
             qint64(-1));
    for (int turn = 0; turn < 20; ++turn) {
        headLeaves(fx);
        while (can_transport_send(&fx.t, makeMessage(0x30, kClientSrc, 4, 200)) > 0)
            ;
    }
    QCOMPARE(offers, 1);
    QVERIFY2(TRANSPORT_SEND_BUDGET - fx.t.tx_cost < 200 + TRANSPORT_NODE_OVERHEAD,
             qPrintable(QString::number(TRANSPORT_SEND_BUDGET - fx.t.tx_cost)));
}

// A send queue that the bus does not drain fills its share of the budget and is refused there;
// reception keeps its room: five sources' largest messages at once, and telemetry between them.
void TestCanTransportSendQueue::budgetExhaustedWhileQueued()
{
    Fixture fx;
    fx.conn->result = AbstractConnector::FramePending;
    const telbus_message big = makeMessage(1, 3, 4, TRANSPORT_MAX_DLEN);
    const int fits = int(TRANSPORT_SEND_BUDGET / (TRANSPORT_MAX_DLEN + TRANSPORT_NODE_OVERHEAD));
    for (int i = 0; i < fits; ++i)
        QCOMPARE(can_transport_send(&fx.t, big), qint64(TRANSPORT_MAX_DLEN));
    QCOMPARE(can_transport_send(&fx.t, big), qint64(-1));
    const telbus_message small = makeMessage(1, 3, 4, 8);
    while (can_transport_send(&fx.t, small) > 0) // the share's last bytes, to the byte
        ;
    QVERIFY(fx.t.tx_cost > TRANSPORT_SEND_BUDGET - (small.dlen + TRANSPORT_NODE_OVERHEAD));
    // Refused for want of room: a sender (the telnet bridge) keeps the message and tries again.
    QVERIFY(can_transport_send_backlogged(&fx.t));

    QList<telbus_message> sent;
    std::vector<QVector<can_message>> streams;
    for (quint16 src = 10; src < 10 + TRANSPORT_SLOTS; ++src) {
        sent << makeMessage(0x100 + src, src, 3, TRANSPORT_MAX_DLEN, src);
        streams.push_back(framesOf(sent.last()));
    }
    for (int i = 0; i < streams.front().size(); ++i) {
        for (const QVector<can_message> &frames : streams)
            can_transport_on_frame(&fx.t, frames[i]);
        if (i % 1000 == 0) {
            const telbus_message telemetry = makeMessage(0x200, 20, 3, 6, i);
            fx.feed(framesOf(telemetry));
            sent.insert(sent.size() - TRANSPORT_SLOTS, telemetry);
        }
    }
    QCOMPARE(fx.errors, QList<int>());
    QCOMPARE(fx.delivered, sent);

    // Once what waited has gone out, nothing is held back any more.
    for (int n = 0; n < 1000000 && !fx.t.tx_queue.empty(); ++n)
        can_transport_frame_done(&fx.t, true);
    QVERIFY(fx.t.tx_queue.empty());
    QVERIFY(!can_transport_send_backlogged(&fx.t));

    can_transport_deinit(&fx.t);
    QCOMPARE(fx.t.budget, TRANSPORT_BUDGET);
}

// A client can send malformed messages as fast as it likes: five lines, then one summary with the
// exact count. Such a refusal is no backlog: trying the message again would not help.
void TestCanTransportSendQueue::refusedMessagesSummarised()
{
    QStringList lines;
    {
        Fixture fx;
        LineCapture capture(QtWarningMsg, QStringLiteral("CAN transport: message refused"));
        for (int i = 0; i < 1000; ++i)
            QCOMPARE(can_transport_send(&fx.t, makeMessage(0x55, 3, 0x4000, 8)), qint64(-1));
        QVERIFY(!can_transport_send_backlogged(&fx.t));
        fx.t.refused_note.reset(); // writes what it still counts
        lines = LineCapture::lines;
    }
    QCOMPARE(lines.size(), 6);
    QVERIFY2(lines.last().contains(QStringLiteral("dst 0x4000, dlen 8) \u2026 and 994 more")),
             qPrintable(lines.last()));
}

void TestCanTransportSendQueue::reentrantSendDoesNotInterleave()
{
    Fixture fx;
    const telbus_message a = makeMessage(0xA, 3, 4, 30, 1);
    const telbus_message b = makeMessage(0xB, 3, 4, 30, 2);
    bool once = false;
    qint64 nested = 0;
    fx.conn->onSend = [&](const can_message &) {
        if (!once) {
            once = true; // e.g. a client command arriving while the first frame is written
            nested = can_transport_send(&fx.t, b);
        }
    };
    QCOMPARE(can_transport_send(&fx.t, a), qint64(30));
    QCOMPARE(nested, qint64(30));
    std::vector<can_message> expected, tail;
    can_transport_build_frames(a, expected);
    can_transport_build_frames(b, tail);
    expected.insert(expected.end(), tail.begin(), tail.end());
    QCOMPARE(fx.conn->frames.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        QVERIFY(memcmp(&fx.conn->frames[i], &expected[i], sizeof(can_message)) == 0);
    fx.feed(fx.conn->frames);
    QCOMPARE(fx.delivered, (QList<telbus_message>{a, b}));
    QVERIFY(fx.errors.isEmpty());
}

void TestCanTransportSendQueue::reentrantDelivery()
{
    Fixture fx;
    const telbus_message a = makeMessage(1, 3, 4, 2);
    const telbus_message b = makeMessage(2, 5, 4, 20);
    int calls = 0;
    fx.t.on_message = [&](const telbus_message &m, const std::optional<AX25Header> &) {
        fx.delivered << m;
        if (++calls == 1)
            fx.feed(framesOf(b)); // another message completes inside this delivery
    };
    fx.feed(framesOf(a));
    QCOMPARE(fx.delivered, (QList<telbus_message>{a, b}));
    QVERIFY(fx.t.rx_queue.empty());
    QCOMPARE(fx.t.budget, TRANSPORT_BUDGET);
}

void TestCanTransportSendQueue::deinitInsideDelivery()
{
    Fixture fx;
    QPointer<CaptureConnector> conn = fx.conn;
    fx.t.on_message = [&](const telbus_message &m, const std::optional<AX25Header> &) {
        fx.delivered << m;
        can_transport_deinit(&fx.t); // the routing core rebuilding its connector
    };
    const telbus_message a = makeMessage(1, 3, 4, 20);
    QVector<can_message> frames = framesOf(a);
    frames += framesOf(makeMessage(2, 3, 4, 1)); // refused: offline by then
    fx.feed(frames);
    QCOMPARE(fx.delivered, QList<telbus_message>{a});
    QCOMPARE(fx.errors, QList<int>{int(can_transport_error::OFFLINE)});
    QVERIFY(conn); // released with deleteLater, not under its own call
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!conn);
}

void TestCanTransportSendQueue::secondConnectorReleasesFirstOnce()
{
    Fixture fx;
    QPointer<CaptureConnector> first = fx.conn;
    QSignalSpy destroyed(first.data(), &QObject::destroyed);
    QCOMPARE(first->initCount, 1);
    QCOMPARE(first->hwState, AbstractConnector::HW_READY);
    QCOMPARE(first->transport(), &fx.t);

    auto *second = new CaptureConnector;
    set_transport_connector(&fx.t, second);
    QCOMPARE(first->closeCount, 1);
    QCOMPARE(first->transport(), nullptr);
    QCOMPARE(fx.t.connector.data(), second);
    QCOMPARE(second->initCount, 1);
    QCOMPARE(first->sendMessage(makeMessage(1, 3, 4, 0)), qint64(-1)); // detached
    QCOMPARE(second->sendMessage(makeMessage(1, 3, 4, 0)), qint64(0));
    QCOMPARE(can_transport_release(&fx.t, first), false); // a late destructor cannot hurt `second`
    QCOMPARE(fx.t.connector.data(), second);

    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(destroyed.count(), 1);
    QVERIFY(!first);

    // Attaching the same connector again re-opens it without releasing it.
    set_transport_connector(&fx.t, second);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(fx.t.connector.data(), second);
    QCOMPARE(second->closeCount, 1);
    QCOMPARE(second->initCount, 2);
}

void TestCanTransportSendQueue::deinitInsideSendFrame()
{
    Fixture fx;
    QPointer<CaptureConnector> conn = fx.conn;
    fx.conn->onSend = [&](const can_message &) {
        if (fx.conn->frames.size() == 2)
            can_transport_deinit(&fx.t); // goes offline between frames
    };
    QCOMPARE(can_transport_send(&fx.t, makeMessage(1, 3, 4, 40)), qint64(-1));
    QVERIFY(conn);
    QCOMPARE(int(conn->frames.size()), 2);
    QCOMPARE(conn->closeCount, 1);
    QCOMPARE(fx.t.budget, TRANSPORT_BUDGET);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!conn);
}

void TestCanTransportSendQueue::connectorPathsThroughTransport()
{
    Fixture fx;
    QSignalSpy ready(fx.conn, &AbstractConnector::can_message_ready);
    const telbus_message msg = makeMessage(9, 3, 40, 9);
    QCOMPARE(fx.conn->sendMessage(msg), qint64(9));
    for (const auto &f : fx.conn->frames)
        fx.conn->receive(f);
    QCOMPARE(ready.count(), int(fx.conn->frames.size()));
    QCOMPARE(fx.conn->rxCANCount(), quint64(fx.conn->frames.size()));
    QVERIFY(memcmp(&fx.conn->lastFrame, &fx.conn->frames.back(), sizeof(can_message)) == 0);
    QCOMPARE(fx.delivered, QList<telbus_message>{msg});
    can_transport_deinit(&fx.t);
    QCOMPARE(fx.conn->sendMessage(msg), qint64(-1)); // offline: an honest failure
}

void TestCanTransportSendQueue::radioDeliveryCarriesHeader()
{
    can_transport t;
    std::optional<AX25Header> got;
    int calls = 0;
    t.on_message = [&](const telbus_message &, const std::optional<AX25Header> &h) {
        got = h;
        ++calls;
    };
    AX25Header h;
    h.port = 3;
    hook_deliver_radio_message(&t, makeMessage(1, 2, 3, 4), h);
    QCOMPARE(calls, 1);
    QVERIFY(got && *got == h);
    hook_deliver_message(&t, makeMessage(1, 2, 3, 4));
    QCOMPARE(calls, 2);
    QVERIFY(!got);
}

QTEST_GUILESS_MAIN(TestCanTransportSendQueue)
#include "tst_can_transport_send_queue.moc"
