#include "can_transport.h"
#include "line_capture.h"
#include "repeated_diagnostic.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <utility>

using namespace zgw;

Q_DECLARE_METATYPE(QVector<can_message>)

namespace {

// A CAN connector that records the frames it is asked to send.
class CaptureConnector : public AbstractConnector
{
    Q_OBJECT
public:
    std::vector<can_message> frames;
    int result = FrameSent; // what sendFrame answers
    int refuseAt = -1;      // frame index answered with FrameFailed
    int initCount = 0;
    int closeCount = 0;
    std::function<void(const can_message &)> onSend; // runs inside sendFrame
    std::function<void(can_message)> loopback;       // synchronous echo, for the sweep

    void HW_init() override
    {
        ++initCount;
        setState(HW_READY);
    }
    void HW_close() override
    {
        ++closeCount;
        hwState = HW_NOTINIT;
    }
    qint64 sendMessage(const telbus_message &msg) override { return sendThroughTransport(msg); }
    int sendFrame(const can_message &frame) override
    {
        if (int(frames.size()) == refuseAt) {
            frames.push_back(frame);
            return FrameFailed;
        }
        if (loopback) {
            loopback(frame);
            return FrameSent;
        }
        frames.push_back(frame);
        if (onSend)
            onSend(frame);
        return result;
    }
    void ack(bool ok) { completeCanFrame(ok); }
    void receive(const can_message &f) { receiveCanFrame(f); }
    void linkDown() { reportLinkDown(); }
};

telbus_message makeMessage(quint16 id, quint16 src, quint16 dst, int dlen, int seed = 0)
{
    telbus_message m;
    m.msg_id = id;
    m.src = src;
    m.dst = dst;
    QByteArray d(dlen, Qt::Uninitialized);
    for (int i = 0; i < dlen; ++i)
        d[i] = char((i * 31 + seed * 7 + 5) & 0xFF);
    m.data = d;
    m.dlen = quint16(dlen);
    return m;
}

QVector<can_message> framesOf(const telbus_message &m)
{
    std::vector<can_message> v;
    can_transport_build_frames(m, v);
    return QVector<can_message>(v.begin(), v.end());
}

can_message rawFrame(quint32 id, bool ext, const QByteArray &bytes, int dlc = -1)
{
    can_message f;
    f.id = id;
    f.ext = ext ? 4 : 0;
    f.dlc = quint8(dlc < 0 ? bytes.size() : dlc);
    for (int i = 0; i < bytes.size() && i < 8; ++i)
        f.data[i] = quint8(bytes[i]);
    return f;
}

// A transport with a capturing connector attached and its hooks recorded.
struct Fixture
{
    can_transport t;
    CaptureConnector *conn = new CaptureConnector;
    QList<telbus_message> delivered;
    QList<int> errors;
    QList<int> dropped; // on_send_dropped
    qint64 now = 0;

    Fixture()
    {
        t.on_message = [this](const telbus_message &m, const std::optional<AX25Header> &) { delivered << m; };
        t.on_error = [this](can_transport_error e) { errors << int(e); };
        t.on_send_dropped = [this](int n) { dropped << n; };
        t.clock = [this] { return now; };
        set_transport_connector(&t, conn);
    }
    ~Fixture()
    {
        can_transport_deinit(&t);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void feed(const QVector<can_message> &frames)
    {
        for (const auto &f : frames)
            can_transport_on_frame(&t, f);
    }
    void feed(const std::vector<can_message> &frames)
    {
        for (const auto &f : frames)
            can_transport_on_frame(&t, f);
    }
};

} // namespace

class TestCanTransport : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerConnectorTypes(); }
    void crcCheckValue();
    void roundTrip_data();
    void roundTrip();
    void everyLengthRoundTrips();
    void startMarkIdNeverSingleFrame();
    void receiveErrors_data();
    void receiveErrors();
    void offlineAfterDeinit();
    void silentSenderSlotExpires();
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
    void reentrantSendDoesNotInterleave();
    void reentrantDelivery();
    void deinitInsideDelivery();
    void secondConnectorReleasesFirstOnce();
    void deinitInsideSendFrame();
    void connectorPathsThroughTransport();
    void radioDeliveryCarriesHeader();
};

void TestCanTransport::crcCheckValue()
{
    QCOMPARE(can_transport_crc16("123456789", 9), quint16(0x31C3));
    QCOMPARE(can_transport_crc16("", 0), quint16(0));
    // The table-driven CRC against the bitwise definition, across the block boundaries.
    QByteArray data;
    for (int i = 0; i < 300; ++i)
        data.append(char((i * 167 + 13) ^ (i >> 2)));
    for (int len = 0; len <= data.size(); ++len) {
        quint16 ref = 0;
        for (int i = 0; i < len; ++i) {
            ref ^= quint16(quint8(data[i]) << 8);
            for (int b = 0; b < 8; ++b)
                ref = (ref & 0x8000) ? quint16((ref << 1) ^ 0x1021) : quint16(ref << 1);
        }
        QCOMPARE(can_transport_crc16(data.constData(), len), ref);
    }
}

void TestCanTransport::roundTrip_data()
{
    QTest::addColumn<int>("dlen");
    QTest::addColumn<int>("src");
    QTest::addColumn<int>("dst");
    QTest::addColumn<quint32>("firstId");
    QTest::addColumn<quint32>("contId");
    QTest::addColumn<bool>("ext");
    const int lengths[] = {0, 6, 7, 8, 14, 15, 100, 65533};
    for (int dlen : lengths) {
        QTest::addRow("dlen %d, 3->4", dlen) << dlen << 3 << 4 << 0x064u << 0x464u << false;
        QTest::addRow("dlen %d, 3->40", dlen) << dlen << 3 << 40 << 0xC028u << 0x1000C028u << true;
    }
}

void TestCanTransport::roundTrip()
{
    QFETCH(int, dlen);
    QFETCH(int, src);
    QFETCH(int, dst);
    QFETCH(quint32, firstId);
    QFETCH(quint32, contId);
    QFETCH(bool, ext);

    Fixture fx;
    const telbus_message msg = makeMessage(0x1234, quint16(src), quint16(dst), dlen);
    QCOMPARE(can_transport_send(&fx.t, msg), qint64(dlen));
    const auto &frames = fx.conn->frames;

    const int expectedCount = dlen <= 6 ? 1 : 1 + (dlen + 2 + 7) / 8;
    const int expectedLast = dlen <= 6 ? dlen + 2 : (dlen + 2 - 1) % 8 + 1;
    QCOMPARE(int(frames.size()), expectedCount);
    QCOMPARE(int(frames.back().dlc), expectedLast);
    QCOMPARE(frames.front().id, firstId);
    for (size_t i = 0; i < frames.size(); ++i) {
        QCOMPARE(frames[i].ext != 0, ext);
        QCOMPARE(frames[i].rtr, quint8(0));
        if (i > 0)
            QCOMPARE(frames[i].id, contId);
    }
    if (dlen > 6) {
        const can_message &s = frames.front();
        QCOMPARE(int(s.dlc), 6);
        QCOMPARE(s.data[0], quint8(0xFE));
        QCOMPARE(s.data[1], quint8(0xFF));
        QCOMPARE(s.data[2], quint8(0x34));
        QCOMPARE(s.data[3], quint8(0x12));
        QCOMPARE(int(s.data[4] | (s.data[5] << 8)), dlen + 2);
        // The stream ends with the CRC, low byte first.
        const quint16 crc = can_transport_crc16(msg.data.constData(), dlen);
        QByteArray stream;
        for (size_t i = 1; i < frames.size(); ++i)
            stream.append(reinterpret_cast<const char *>(frames[i].data), frames[i].dlc);
        QCOMPARE(stream.size(), dlen + 2);
        QCOMPARE(stream.left(dlen), msg.data);
        QCOMPARE(quint8(stream[dlen]), quint8(crc & 0xFF));
        QCOMPARE(quint8(stream[dlen + 1]), quint8(crc >> 8));
    }
    QCOMPARE(fx.t.budget, TRANSPORT_BUDGET);

    fx.feed(frames);
    QCOMPARE(fx.errors, QList<int>());
    QCOMPARE(fx.delivered.size(), 1);
    QVERIFY(fx.delivered.front() == msg);
    QVERIFY(fx.delivered.front().isConsistent());
    QCOMPARE(fx.t.budget, TRANSPORT_BUDGET);
}

void TestCanTransport::everyLengthRoundTrips()
{
    // Every length through segmentation and reassembly, frames looped straight back in (about
    // 2 GB of data). Unoptimised and sanitizer builds take every length up to 4096 and a stride
    // above it; the optimised build runs the full sweep.
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__)
    const int stride = 1;
#else
    const int stride = 97;
#endif
    Fixture fx;
    fx.conn->loopback = [&fx](can_message f) { can_transport_on_frame(&fx.t, f); };
    int failures = 0;
    QByteArray pattern(TRANSPORT_MAX_DLEN, Qt::Uninitialized);
    for (int i = 0; i < pattern.size(); ++i)
        pattern[i] = char((i * 131 + 17) >> 3);
    QVector<int> lengths;
    for (int dlen = 0; dlen < TRANSPORT_MAX_DLEN; dlen += (dlen < 4096 ? 1 : stride))
        lengths << dlen;
    lengths << TRANSPORT_MAX_DLEN;
    telbus_message msg;
    msg.src = 3;
    msg.dst = 40;
    for (int dlen : qAsConst(lengths)) {
        msg.msg_id = quint16(dlen);
        msg.data = QByteArray::fromRawData(pattern.constData(), dlen);
        msg.dlen = quint16(dlen);
        fx.delivered.clear();
        if (can_transport_send(&fx.t, msg) != dlen || fx.delivered.size() != 1 ||
            fx.delivered.front() != msg) {
            if (++failures < 5)
                qWarning() << "round trip failed for dlen" << dlen;
        }
    }
    QCOMPARE(failures, 0);
    QCOMPARE(fx.errors, QList<int>());
    QCOMPARE(fx.t.budget, TRANSPORT_BUDGET);
}

void TestCanTransport::startMarkIdNeverSingleFrame()
{
    for (int dlen : {0, 4, 6}) {
        Fixture fx;
        const telbus_message msg = makeMessage(0xFFFE, 3, 4, dlen);
        QCOMPARE(can_transport_send(&fx.t, msg), qint64(dlen));
        QCOMPARE(int(fx.conn->frames.size()), 2); // start + one continuation
        QCOMPARE(int(fx.conn->frames.front().dlc), 6);
        fx.feed(fx.conn->frames);
        QCOMPARE(fx.errors, QList<int>());
        QCOMPARE(fx.delivered.size(), 1);
        QVERIFY(fx.delivered.front() == msg);
    }
}

void TestCanTransport::receiveErrors_data()
{
    using E = can_transport_error;
    QTest::addColumn<QVector<can_message>>("frames");
    QTest::addColumn<QList<int>>("errors");
    QTest::addColumn<QList<telbus_message>>("delivered");

    const QByteArray two("\x01\x02", 2);
    QTest::newRow("dlc above 8") << QVector<can_message>{rawFrame(0x064, false, two, 9)}
                                 << QList<int>{int(E::CAN_MESSAGE_TOO_LONG)} << QList<telbus_message>();
    QTest::newRow("11-bit identifier above 0x7FF")
        << QVector<can_message>{rawFrame(0x800, false, two)} << QList<int>{int(E::CAN_IDENTIFIER_TOO_LONG)}
        << QList<telbus_message>();
    QTest::newRow("29-bit identifier above 0x1FFFFFFF")
        << QVector<can_message>{rawFrame(0x20000000, true, two)}
        << QList<int>{int(E::CAN_CAN_IDENTIFIER_EXT_TOO_LONG)} << QList<telbus_message>();
    QTest::newRow("first frame dlc below 2")
        << QVector<can_message>{rawFrame(0x064, false, QByteArray("\x01", 1))}
        << QList<int>{int(E::CAN_MESSAGE_TOO_SHORT)} << QList<telbus_message>();
    QTest::newRow("single frame with id 0xFFFE")
        << QVector<can_message>{rawFrame(0x064, false, QByteArray("\xFE\xFF\x01\x02", 4))}
        << QList<int>{int(E::HEADER_TOO_SHORT)} << QList<telbus_message>();
    QTest::newRow("start announcing fewer than 2 bytes")
        << QVector<can_message>{rawFrame(0x064, false, QByteArray("\xFE\xFF\x01\x00\x01\x00", 6))}
        << QList<int>{int(E::WRONG_CRC)} << QList<telbus_message>();
    QTest::newRow("continuation without start")
        << QVector<can_message>{rawFrame(0x464, false, QByteArray(8, 'x'))}
        << QList<int>{int(E::DATA_WITHOUT_START)} << QList<telbus_message>();

    const telbus_message m20 = makeMessage(0x0102, 3, 40, 20);
    QVector<can_message> corrupted = framesOf(m20);
    corrupted[2].data[3] ^= 0x10;
    QTest::newRow("corrupted data byte")
        << corrupted << QList<int>{int(E::WRONG_CRC)} << QList<telbus_message>();

    const telbus_message m10 = makeMessage(0x0A0B, 3, 4, 10); // stream 12 bytes: last frame 4
    QVector<can_message> surplus = framesOf(m10);
    surplus.back().data[4] = surplus.back().data[5] = surplus.back().data[6] = 0xAA;
    surplus.back().dlc = 7;
    QTest::newRow("three surplus bytes")
        << surplus << QList<int>{int(E::WARNING_UNEXPECTED_DATA)} << QList<telbus_message>{m10};

    const telbus_message first = makeMessage(0x0001, 3, 4, 30, 1);
    const telbus_message second = makeMessage(0x0002, 3, 4, 17, 2);
    QVector<can_message> overwrite = framesOf(first).mid(0, 2);
    overwrite += framesOf(second);
    QTest::newRow("restart overwrites")
        << overwrite << QList<int>{int(E::BUFFER_OVERWRITE)} << QList<telbus_message>{second};

    // Five sources mid-message, a sixth is refused, then the five complete.
    QVector<can_message> six;
    QList<telbus_message> five;
    QVector<QVector<can_message>> parts;
    for (quint16 src = 1; src <= 6; ++src) {
        const telbus_message m = makeMessage(0x0100 + src, src, 40, 40, src);
        parts << framesOf(m);
        if (src <= 5)
            five << m;
    }
    for (const auto &p : parts)
        six << p.front();
    six += parts[5].mid(1); // the sixth source's continuations
    for (int i = 0; i < 5; ++i)
        six += parts[i].mid(1);
    QList<int> sixErrors{int(E::NO_FREE_BUFFER)};
    for (int i = 1; i < parts[5].size(); ++i)
        sixErrors << int(E::DATA_WITHOUT_START);
    QTest::newRow("sixth source") << six << sixErrors << five;
}

void TestCanTransport::receiveErrors()
{
    QFETCH(QVector<can_message>, frames);
    QFETCH(QList<int>, errors);
    QFETCH(QList<telbus_message>, delivered);

    Fixture fx;
    fx.feed(frames);
    QCOMPARE(fx.errors, errors);
    QCOMPARE(fx.delivered.size(), delivered.size());
    for (int i = 0; i < delivered.size(); ++i)
        QVERIFY(fx.delivered[i] == delivered[i]);
    // Whatever was refused, nothing stays charged once no slot is busy.
    for (const auto &s : fx.t.rx_slots)
        QVERIFY(!s.busy);
    QCOMPARE(fx.t.budget, TRANSPORT_BUDGET);
}

void TestCanTransport::offlineAfterDeinit()
{
    Fixture fx;
    const telbus_message msg = makeMessage(1, 3, 4, 20);
    const QVector<can_message> frames = framesOf(msg);
    fx.feed(frames.mid(0, 2)); // a reassembly in progress is dropped by the deinit
    can_transport_deinit(&fx.t);
    QVERIFY(!fx.t.online);
    fx.feed(frames);
    QCOMPARE(fx.errors, QVector<int>(frames.size(), int(can_transport_error::OFFLINE)).toList());
    QVERIFY(fx.delivered.isEmpty());
    QCOMPARE(can_transport_send(&fx.t, msg), qint64(-1));
    can_transport_deinit(&fx.t); // again: nothing left to do
}

void TestCanTransport::silentSenderSlotExpires()
{
    using E = can_transport_error;
    Fixture fx;
    const telbus_message stuck = makeMessage(7, 7, 40, 50, 7);
    const QVector<can_message> stuckFrames = framesOf(stuck);
    fx.feed(stuckFrames.mid(0, 2)); // source 7 goes silent mid-message
    const auto busy = [&fx] {
        int n = 0;
        for (const auto &s : fx.t.rx_slots)
            n += s.busy ? 1 : 0;
        return n;
    };
    QCOMPARE(busy(), 1);

    fx.now = 999;
    can_transport_expire_slots(&fx.t);
    QCOMPARE(busy(), 1);
    QVERIFY(fx.errors.isEmpty());

    // Five other sources arrive after the timeout: all get slots and complete.
    fx.now = 1500;
    QList<telbus_message> sent;
    QVector<QVector<can_message>> parts;
    for (quint16 src = 1; src <= 5; ++src) {
        sent << makeMessage(src, src, 40, 30, src);
        parts << framesOf(sent.back());
    }
    for (const auto &p : parts)
        fx.feed(p.mid(0, 1));
    for (const auto &p : parts)
        fx.feed(p.mid(1));
    QCOMPARE(fx.errors, QList<int>{int(E::REASSEMBLY_TIMEOUT)});
    QCOMPARE(fx.delivered, sent);

    // The rest of the expired message is data without a start.
    fx.errors.clear();
    fx.feed(stuckFrames.mid(2, 1));
    QCOMPARE(fx.errors, QList<int>{int(E::DATA_WITHOUT_START)});
    QCOMPARE(fx.t.budget, TRANSPORT_BUDGET);
}

void TestCanTransport::sendRefusals_data()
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

void TestCanTransport::sendRefusals()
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

void TestCanTransport::refusedFrameFailsSend()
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

void TestCanTransport::asyncQueueKeepsMessagesWhole()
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

void TestCanTransport::asyncFailureReported()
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
void TestCanTransport::queueDroppedWithOneReport_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("the connector says its link went down") << "link down";
    QTest::newRow("a frame fails once the link is down") << "failed frame";
    QTest::newRow("the connector is released (a rebuild)") << "release";
    QTest::newRow("another connector is attached") << "attach";
}

void TestCanTransport::queueDroppedWithOneReport()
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
void TestCanTransport::backlogOnlyForRoom_data()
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

void TestCanTransport::backlogOnlyForRoom()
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

// A send queue that the bus does not drain fills its share of the budget and is refused there;
// reception keeps its room: five sources' largest messages at once, and telemetry between them.
void TestCanTransport::budgetExhaustedWhileQueued()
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
void TestCanTransport::refusedMessagesSummarised()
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
    QVERIFY2(lines.last().contains(QStringLiteral("dst 0x4000, dlen 8) \u2026 and 994 more")), qPrintable(lines.last()));
}

void TestCanTransport::reentrantSendDoesNotInterleave()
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

void TestCanTransport::reentrantDelivery()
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

void TestCanTransport::deinitInsideDelivery()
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

void TestCanTransport::secondConnectorReleasesFirstOnce()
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

void TestCanTransport::deinitInsideSendFrame()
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

void TestCanTransport::connectorPathsThroughTransport()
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

void TestCanTransport::radioDeliveryCarriesHeader()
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

QTEST_GUILESS_MAIN(TestCanTransport)
#include "tst_can_transport.moc"
