// The CAN transport's framing: CRC, segmentation and reassembly, and what it refuses to receive.

#include "can_transport_fixture.h"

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
};

void TestCanTransport::crcCheckValue()
{
    // 0x31C3 is the published check value of CRC-16 with polynomial 0x1021, initial value 0 and no
    // reflection (the XMODEM variant); an empty input leaves the initial 0.
    QCOMPARE(can_transport_crc16("123456789", 9), quint16(0x31C3));
    QCOMPARE(can_transport_crc16("", 0), quint16(0));
    // The table-driven CRC against the bitwise definition, across the block boundaries.
    QByteArray data;
    // An irregular but fixed pattern; every prefix from 0 to 300 bytes is compared, so no input
    // length escapes the check.
    for (int i = 0; i < 300; ++i)
        data.append(char((i * 167 + 13) ^ (i >> 2)));
    for (int len = 0; len <= data.size(); ++len) {
        // Reference done bit by bit: each byte is XORed into the high half, then shifted out MSB
        // first eight times, XORing 0x1021 whenever a set top bit leaves.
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
    // 0 and 6 fit one frame (dlc = dlen + 2); from 7 on the message is segmented. 14 gives a
    // 16-byte stream that fills two continuations exactly, 15 needs a third holding one byte, and
    // 65533 is the largest length sent.
    const int lengths[] = {0, 6, 7, 8, 14, 15, 100, 65533};
    for (int dlen : lengths) {
        // 0x064 is 3 << 5 | 4, and continuations add 0x400; destination 40 needs the extended id,
        // where 0xC028 is 3 << 14 | 40 and continuations add 0x10000000.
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

    // The stream is the data plus the 2-byte CRC, 8 bytes per continuation; for dlen 100 it is 102
    // bytes, giving 1 + 109 / 8 = 14 frames with a last dlc of 101 % 8 + 1 = 6.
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
        // The start frame holds the 0xFE 0xFF mark, msg_id 0x1234 low byte first, then the stream
        // length (dlen + 2), low byte first.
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
    // A send that completed at once holds nothing back, so the whole budget is free again.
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
    // Every frame sent goes straight into reception, so send returns with the message already
    // reassembled and delivered, which lets the loop check delivered right after each send.
    fx.conn->loopback = [&fx](can_message f) { can_transport_on_frame(&fx.t, f); };
    int failures = 0;
    QByteArray pattern(TRANSPORT_MAX_DLEN, Qt::Uninitialized);
    for (int i = 0; i < pattern.size(); ++i)
        pattern[i] = char((i * 131 + 17) >> 3);
    QVector<int> lengths;
    // Every length below 4096, then steps of stride; the maximum is appended so that the largest
    // message is always tried, whatever the stride skips.
    for (int dlen = 0; dlen < TRANSPORT_MAX_DLEN; dlen += (dlen < 4096 ? 1 : stride))
        lengths << dlen;
    lengths << TRANSPORT_MAX_DLEN;
    telbus_message msg;
    msg.src = 3;
    msg.dst = 40;
    for (int dlen : qAsConst(lengths)) {
        msg.msg_id = quint16(dlen);
        // fromRawData shares pattern's buffer without copying; pattern outlives every use of msg.
        msg.data = QByteArray::fromRawData(pattern.constData(), dlen);
        msg.dlen = quint16(dlen);
        fx.delivered.clear();
        if (can_transport_send(&fx.t, msg) != dlen || fx.delivered.size() != 1 ||
            fx.delivered.front() != msg) {
            // Only the first four failures are printed; failures still counts them all.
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
    // With msg_id 0xFFFE even a short message goes as start plus one continuation, so that its
    // first bytes are never taken for a start mark; dlen 6 gives an 8-byte stream that fills that
    // one continuation.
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
    // Each row gives the frames fed in order, the errors expected in the order reported, and the
    // messages expected to be delivered.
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
    // The start announces a stream of 1 byte, too short even for the CRC, and this is reported as
    // WRONG_CRC.
    QTest::newRow("start announcing fewer than 2 bytes")
        << QVector<can_message>{rawFrame(0x064, false, QByteArray("\xFE\xFF\x01\x00\x01\x00", 6))}
        << QList<int>{int(E::WRONG_CRC)} << QList<telbus_message>();
    QTest::newRow("continuation without start")
        << QVector<can_message>{rawFrame(0x464, false, QByteArray(8, 'x'))}
        << QList<int>{int(E::DATA_WITHOUT_START)} << QList<telbus_message>();

    const telbus_message m20 = makeMessage(0x0102, 3, 40, 20);
    QVector<can_message> corrupted = framesOf(m20);
    // Frame 2 is the second continuation; one flipped bit makes the CRC check fail, so nothing is
    // delivered.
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
    // The first message's start and one continuation, then all of the second from the same source
    // and destination: the restart reports BUFFER_OVERWRITE and only the second is delivered.
    QVector<can_message> overwrite = framesOf(first).mid(0, 2);
    overwrite += framesOf(second);
    QTest::newRow("restart overwrites")
        << overwrite << QList<int>{int(E::BUFFER_OVERWRITE)} << QList<telbus_message>{second};

    // Five sources mid-message, a sixth is refused, then the five complete.
    QVector<can_message> six;
    // Each message is 40 bytes, a 42-byte stream in six continuations, so the refused sixth source
    // yields NO_FREE_BUFFER and then six DATA_WITHOUT_START.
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
    // The sixth source's continuations arrive while all five slots are still busy, so its errors
    // come before any of the five completes.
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
    // Errors are compared as an ordered list, so their order matters as well as their count.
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
    // Each frame fed while offline gives one OFFLINE error, including the start of a message that
    // would otherwise be complete.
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

    // At 999 the slot is still kept, with no error; at 1500 below it has been given up.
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
    // All five starts come first, so five slots are wanted while source 7 still holds one; with no
    // expire call at 1500, the timeout is reported once while these frames are fed.
    for (const auto &p : parts)
        fx.feed(p.mid(0, 1));
    for (const auto &p : parts)
        fx.feed(p.mid(1));
    QCOMPARE(fx.errors, QList<int>{int(E::REASSEMBLY_TIMEOUT)});
    QCOMPARE(fx.delivered, sent);

    // The rest of the expired message is data without a start.
    fx.errors.clear();
    // Source 7's second continuation now finds no slot to join.
    fx.feed(stuckFrames.mid(2, 1));
    QCOMPARE(fx.errors, QList<int>{int(E::DATA_WITHOUT_START)});
    QCOMPARE(fx.t.budget, TRANSPORT_BUDGET);
}

QTEST_GUILESS_MAIN(TestCanTransport)
#include "tst_can_transport.moc"
