/*
 * Checks that the frame builders and the record types write the exact bytes of each frame and
 * record, and read them back. Record sizes and field order are fixed first. Whole frames are then
 * compared with hand-written bytes, and built frames are fed through the gateway's or the control
 * center's FrameReader to see that the views give every field back. As the expected bytes show, a
 * frame is a start mark, a 16-bit type word, two reserved bytes and a 32-bit little-endian total
 * length, then the payload and a 2-byte end mark, so 12 bytes wrap every payload. Fixed times are
 * passed wherever bytes are compared; only currentTimeIsUsed lets the builders read the clock.
 */
#include "frame_builders.h"
#include "frame_reader.h"
#include "telbus_test_message.h"

#include <QDateTime>
#include <QtTest>

namespace {

// Passed wherever a builder takes a time, so the time bytes are fixed; in the expected bytes it
// appears little-endian as 78 56 34 12 8C 01 00 00.
constexpr quint64 FixedTime = 0x0000018C12345678ULL;

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Pads text with zero bytes up to size, the way a fixed-width name field holds a shorter name.
QByteArray padded(const char *text, int size)
{
    QByteArray b(text);
    b.append(size - b.size(), '\0');
    return b;
}

// Distinct port and callsign bytes, so the bytes written for the block and the header read back
// can both be checked field by field.
AX25Header radioHeader()
{
    AX25Header h;
    h.port = 2;
    h.dst_call = {{0x82, 0x84, 0x86, 0x40, 0x40, 0x40}};
    h.src_call = {{0x9C, 0x9E, 0xA0, 0x40, 0x40, 0x40}};
    return h;
}

// The 17 bytes radioHeader() must take in a frame: the port, the 6-byte destination call, one
// byte, the 6-byte source call, then three more bytes. This is why each frame with the block is 17
// bytes longer than the same frame without it.
QByteArray radioHeaderBytes()
{
    return hex("02 828486404040 60 9C9EA0404040 61 00 F0");
}

// Takes the reader by value, so each call starts from a fresh copy. It returns the frame only if
// the bytes made exactly one frame, with nothing left buffered or dropped; otherwise it returns a
// frame of type 0 with an empty payload and end mark 0.
Frame readOne(FrameReader reader, const QByteArray &bytes)
{
    reader.append(bytes);
    Frame f;
    const bool got = reader.next(&f);
    if (!got)
        return Frame{0, {}, 0};
    Frame extra;
    if (reader.next(&extra) || reader.bufferedBytes() != 0 || reader.droppedBytes() != 0)
        return Frame{0, {}, 0};
    return f;
}

} // namespace

class tst_FrameBuilders : public QObject
{
    Q_OBJECT

private slots:
    void recordSizes();
    void recordsRoundTrip();
    void golden_data();
    void golden();
    void missingDataIsZeroFilled();
    void absentMessageGivesEmptyArray();
    void nameIsCutOnCharacterBoundary();
    void currentTimeIsUsed();
    void readBack();
    void readerOfOtherSideIgnoresFrame_data();
    void readerOfOtherSideIgnoresFrame();
};

void tst_FrameBuilders::recordSizes()
{
    // tgs_frame_hdr_t is the 10-byte header; with the 2-byte end mark every other record grows by
    // 12 in a frame, e.g. 24 + 12 = 36 for srvstate and 64 + 12 = 76 for srvinfo, as in golden.
    QCOMPARE(tgs_frame_hdr_t().toBytes().size(), 10);
    QCOMPARE(tgs_app_to_telbus_t().toBytes().size(), 12);
    QCOMPARE(tgs_app_info_t().toBytes().size(), 44);
    QCOMPARE(tgs_telbus_to_app_t().toBytes().size(), 40);
    QCOMPARE(tgs_srv_state_t().toBytes().size(), 24);
    QCOMPARE(tgs_srv_info_t().toBytes().size(), 64);
    // The gateway tags the sender's copy of a record in place, at this offset.
    tgs_telbus_to_app_t head;
    head.tag = 0xA1B2C3D4u;
    QCOMPARE(qFromLittleEndian<quint32>(head.toBytes().constData() + tgs_telbus_to_app_t::TagOffset),
             head.tag);
    // By the layout in recordsRoundTrip the tag is byte 24 of the record, so in a whole frame
    // Msg2AppTagOffset must point to where the builder put it after the 10-byte header.
    const QByteArray frame = buildMsg2AppFrame(telbus_message(), 1, 1, 1, head.tag, std::nullopt, 1);
    QCOMPARE(qFromLittleEndian<quint32>(frame.constData() + Msg2AppTagOffset), head.tag);
}

void tst_FrameBuilders::recordsRoundTrip()
{
    // Distinct values in every field, so a swapped or misplaced field shows.
    tgs_telbus_to_app_t a;
    a.dir = 0x01020304;
    a.status = 0x05060708;
    a.time_ms = 0x1112131415161718ULL;
    a.stamp_id = 0x2122232425262728ULL;
    a.tag = 0x31323334;
    a.msg_id = 0x4142;
    a.src = 0x5152;
    a.dst = 0x6162;
    a.dlen = 0x7172;
    a.reserved = 0x81828384;
    const QByteArray ab = a.toBytes();
    // Each field is written little-endian in declaration order with no gaps: dir at 0, status at
    // 4, time_ms at 8, stamp_id at 16, tag at 24, then the four 16-bit fields and reserved, 40
    // bytes in all.
    QCOMPARE(ab.toHex(' '), QByteArray("04 03 02 01 08 07 06 05 18 17 16 15 14 13 12 11 28 27 26 25 24 23 22 "
                                       "21 34 33 32 31 42 41 52 51 62 61 72 71 84 83 82 81"));
    tgs_telbus_to_app_t a2;
    QVERIFY(tgs_telbus_to_app_t::fromBytes(ab.constData(), ab.size(), &a2));
    QCOMPARE(a2.toBytes(), ab);
    // fromBytes must refuse a buffer one byte short of the 40-byte record.
    QVERIFY(!tgs_telbus_to_app_t::fromBytes(ab.constData(), ab.size() - 1, &a2));

    tgs_app_info_t i;
    i.version = 0x10065;
    i.setName(QStringLiteral("sim"));
    i.sat_sim = 1;
    i.extra = 0xA1A2A3A4;
    const QByteArray ib = i.toBytes();
    tgs_app_info_t i2;
    QVERIFY(tgs_app_info_t::fromBytes(ib.constData(), ib.size(), &i2));
    QCOMPARE(i2.version, 0x10065u);
    QCOMPARE(i2.nameText(), QStringLiteral("sim"));
    QCOMPARE(int(i2.sat_sim), 1);
    QCOMPARE(i2.extra, 0xA1A2A3A4u);
    // extra is the last field, at byte 40 of the 44-byte record, after version, the 32-byte name,
    // sat_sim and three further bytes.
    QCOMPARE(ib.mid(40).toHex(), QByteArray("a4a3a2a1"));

    tgs_app_to_telbus_t m;
    m.tag = 0x01020304;
    m.msg_id = 0x0506;
    m.src = 0x0708;
    m.dst = 0x090A;
    m.dlen = 0x0B0C;
    // Twelve bytes: tag, then msg_id, src, dst and dlen, each little-endian.
    QCOMPARE(m.toBytes().toHex(), QByteArray("04030201060508070a090c0b"));
    tgs_app_to_telbus_t m2;
    QVERIFY(tgs_app_to_telbus_t::fromBytes(m.toBytes().constData(), 12, &m2));
    QCOMPARE(m2.toBytes(), m.toBytes());

    tgs_srv_state_t s;
    s.hw_state = 2;
    s.hw_info = 0x11223344;
    tgs_srv_state_t s2;
    QVERIFY(tgs_srv_state_t::fromBytes(s.toBytes().constData(), 24, &s2));
    QCOMPARE(s2.hw_state, 2u);
    QCOMPARE(s2.hw_info, 0x11223344u);

    tgs_srv_info_t v;
    v.time_ms = FixedTime;
    v.setName(QStringLiteral("x"));
    tgs_srv_info_t v2;
    QVERIFY(tgs_srv_info_t::fromBytes(v.toBytes().constData(), 64, &v2));
    QCOMPARE(v2.toBytes(), v.toBytes());
    QCOMPARE(v2.time_ms, FixedTime);
}

void tst_FrameBuilders::golden_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("expected");

    // Length 0x18 = 24: the 10 header bytes, the 12-byte record with tag 7, the message's id,
    // source and destination and a dlen of 0, then the end mark.
    QTest::newRow("msg2sat, no data, tag 7")
        << buildMsg2SatFrame(telbusMessage(0x0102, 1, 5, {}), 7)
        << hex("5E BA 00 10 00 00 18 00 00 00  07 00 00 00  02 01  01 00  05 00  00 00  11 BA");

    // The largest tag and a 0x3FFF source show that no field is cut or masked; the 3 data bytes
    // follow the record, and the length becomes 24 + 3 = 27 (0x1B).
    QTest::newRow("msg2sat, 3 data bytes")
        << buildMsg2SatFrame(telbusMessage(0x0A0B, 0x3FFF, 0x0001, hex("AA BB CC")), 0xFFFFFFFF)
        << hex("5E BA 00 10 00 00 1B 00 00 00  FF FF FF FF  0B 0A  FF 3F  01 00  03 00  AA BB CC  11 BA");

    // The 40-byte record buildMsg2AppFrame writes for `four`: dir 1, status 1, FixedTime, stamp
    // 0x1122334455667788, tag 7, the message's id, source and destination, dlen 4 and a zero
    // reserved word.
    const QByteArray msg2AppHead = hex("01 00 00 00  01 00 00 00  78 56 34 12 8C 01 00 00"
                                       "  88 77 66 55 44 33 22 11  07 00 00 00"
                                       "  02 01  01 00  05 00  04 00  00 00 00 00");
    const telbus_message four = telbusMessage(0x0102, 1, 5, hex("DE AD BE EF"));

    // Length 0x38 = 56: 10 header bytes, the 40-byte record, 4 data bytes and the end mark.
    QTest::newRow("msg2app, dlen 4, 56 bytes")
        << buildMsg2AppFrame(four, 0x1122334455667788ULL, 1, 1, 7, std::nullopt, FixedTime)
        << hex("5E BA 00 20 00 00 38 00 00 00") + msg2AppHead + hex("DE AD BE EF  11 BA");

    // The AX.25 block goes after the data and before the end mark, adding its 17 bytes: 56 + 17 =
    // 73 (0x49).
    QTest::newRow("msg2app, dlen 4 with AX.25 block, 73 bytes")
        << buildMsg2AppFrame(four, 0x1122334455667788ULL, 1, 1, 7, radioHeader(), FixedTime)
        << hex("5E BA 00 20 00 00 49 00 00 00") + msg2AppHead + hex("DE AD BE EF") + radioHeaderBytes() +
               hex("11 BA");

    // 10 + 64 + 2 = 76 (0x4C). FixedTime sits after the version, srv_flags 1 and eight zero bytes,
    // and is followed by the 32-byte name and eight more zero bytes.
    QTest::newRow("srvinfo, 76 bytes")
        << buildSrvInfoFrame(FixedTime)
        << hex("5E BA 01 20 00 00 4C 00 00 00  65 00 00 00  01 00 00 00  00 00 00 00 00 00 00 00"
               "  78 56 34 12 8C 01 00 00") +
               padded("Telbus dedicated server", 32) + hex("00 00 00 00 00 00 00 00  11 BA");

    // The two arguments land as the 32-bit hw_state and hw_info words among zero fields: a 24-byte
    // record, 36 bytes with the header and end mark.
    QTest::newRow("srvstate, 36 bytes")
        << buildSrvStateFrame(2, 0x1234)
        << hex("5E BA 02 20 00 00 24 00 00 00  00 00 00 00  02 00 00 00  00 00 00 00  34 12 00 00"
               "  00 00 00 00 00 00 00 00  11 BA");

    QTest::newRow("appinfo, 56 bytes")
        << buildAppInfoFrame()
        << hex("5E BA 01 10 00 00 38 00 00 00  65 00 00 00") + padded("Telbus control center", 32) +
               hex("00  00 00 00  00 00 00 00  11 BA");

    // The one byte that changes for a simulator is sat_sim, right after the name.
    QTest::newRow("appinfo of a simulator")
        << buildAppInfoFrame(true)
        << hex("5E BA 01 10 00 00 38 00 00 00  65 00 00 00") + padded("Telbus control center", 32) +
               hex("01  00 00 00  00 00 00 00  11 BA");

    // With no payload the frame is only the 12 bytes of header and end mark, and the type word is
    // written as given.
    QTest::newRow("buildFrame, empty payload")
        << buildFrame({}, 0x1234) << hex("5E BA 34 12 00 00 0C 00 00 00 11 BA");

    // The given head bytes come first, then the message data, then the AX.25 block: 2 + 4 + 17 +
    // 12 = 35 (0x23).
    QTest::newRow("buildMessageFrame, head and AX.25 block")
        << buildMessageFrame(&four, hex("C1 C2"), 0x0777, radioHeader())
        << hex("5E BA 77 07 00 00 23 00 00 00  C1 C2  DE AD BE EF") + radioHeaderBytes() + hex("11 BA");
}

void tst_FrameBuilders::golden()
{
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, expected);
    // Comparing hex text instead of raw bytes prints both frames readably when a row fails.
    QCOMPARE(frame.toHex(' '), expected.toHex(' '));
}

void tst_FrameBuilders::missingDataIsZeroFilled()
{
    // A message whose data holds fewer bytes than dlen: the frame still carries dlen bytes,
    // padded with zeros, and nothing past the data is read (ASan watches this).
    telbus_message none;
    none.msg_id = 0x0102;
    none.src = 1;
    none.dst = 5;
    none.dlen = 3;
    const QByteArray f = buildMsg2SatFrame(none, 7);
    // 27 = 12 overhead + the 12-byte record + the 3 dlen bytes, all zero since the message has no
    // data.
    QCOMPARE(f.size(), 27);
    QCOMPARE(
        f.toHex(' '),
        hex("5E BA 00 10 00 00 1B 00 00 00 07 00 00 00 02 01 01 00 05 00 03 00 00 00 00 11 BA").toHex(' '));

    telbus_message shortData = none;
    shortData.dlen = 4;
    shortData.data = hex("AB CD");
    const QByteArray g = buildMsg2AppFrame(shortData, 1, 1, 0, 0, std::nullopt, FixedTime);
    // 56 = 12 + 40 + 4. The data starts at byte 50 (10 header + 40 record), and the two bytes
    // missing from the data come out as zeros.
    QCOMPARE(g.size(), 56);
    QCOMPARE(g.mid(50, 4), hex("AB CD 00 00"));

    // A message whose data holds more than dlen: the frame follows dlen, so it stays consistent.
    telbus_message longData = none;
    longData.dlen = 1;
    longData.data = hex("01 02 03");
    const QByteArray h = buildMsg2SatFrame(longData, 0);
    // 25 = 12 + 12 + 1: only the first data byte, at 22, goes in, so the length field and dlen
    // agree.
    QCOMPARE(h.size(), 25);
    QCOMPARE(h.mid(22, 1), hex("01"));
}

void tst_FrameBuilders::absentMessageGivesEmptyArray()
{
    // With no message nothing is built, whatever head bytes, type or AX.25 block come with it.
    QVERIFY(buildMessageFrame(nullptr, QByteArray(12, 'x'), TYPE_MSG2SAT).isEmpty());
    QVERIFY(buildMessageFrame(nullptr, {}, TYPE_MSG2APP, radioHeader()).isEmpty());
}

void tst_FrameBuilders::nameIsCutOnCharacterBoundary()
{
    tgs_app_info_t info;
    info.setName(QString(40, QLatin1Char('a')));
    // A 40-character name is cut to the field's 32 bytes.
    QCOMPARE(info.nameText(), QString(32, QLatin1Char('a')));

    // 31 ASCII bytes and a two-byte character would need 33 bytes: the character is left out.
    info.setName(QString(31, QLatin1Char('b')) + QChar(0x00E9));
    QCOMPARE(info.nameText(), QString(31, QLatin1Char('b')));
    QCOMPARE(info.name[31], '\0');

    // A shorter name replaces a longer one completely.
    info.setName(QStringLiteral("ab"));
    QCOMPARE(info.nameText(), QStringLiteral("ab"));
    // The bytes after "ab" are zero, so nothing of the earlier 32-byte name is left in the record.
    QCOMPARE(info.toBytes().mid(4, 32), padded("ab", 32));
}

void tst_FrameBuilders::currentTimeIsUsed()
{
    // With no time passed the builders read the clock, so each stamp must fall between the two
    // readings taken around the calls; each record is read from behind the 10-byte header.
    const quint64 before = quint64(QDateTime::currentMSecsSinceEpoch());
    const QByteArray app = buildMsg2AppFrame(telbusMessage(1, 2, 3, {}), 0, 0, 0, 0);
    const QByteArray srv = buildSrvInfoFrame();
    const quint64 after = quint64(QDateTime::currentMSecsSinceEpoch());

    tgs_telbus_to_app_t head;
    QVERIFY(tgs_telbus_to_app_t::fromBytes(app.constData() + 10, app.size() - 10, &head));
    QVERIFY(head.time_ms >= before && head.time_ms <= after);
    tgs_srv_info_t info;
    QVERIFY(tgs_srv_info_t::fromBytes(srv.constData() + 10, srv.size() - 10, &info));
    QVERIFY(info.time_ms >= before && info.time_ms <= after);
}

void tst_FrameBuilders::readBack()
{
    const telbus_message four = telbusMessage(0x0102, 1, 5, hex("DE AD BE EF"));

    // Client frames through the gateway's reader.
    {
        // A gateway reader takes client frames; readOne gives a frame back only when the bytes
        // made exactly one.
        const Frame f = readOne(FrameReader::forGateway(), buildMsg2SatFrame(four, 99));
        const auto m = f.msg2Sat();
        QVERIFY(m);
        QCOMPARE(m->tag, 99u);
        QCOMPARE(m->message, four);
    }
    {
        const Frame f = readOne(FrameReader::forGateway(), buildAppInfoFrame(true));
        const auto info = f.appInfo();
        QVERIFY(info);
        QCOMPARE(info->version, PROTOCOL_VERSION);
        QCOMPARE(info->nameText(), QStringLiteral("Telbus control center"));
        QCOMPARE(int(info->sat_sim), 1);
        QCOMPARE(info->extra, 0u);
    }
    {
        // Simulated telemetry from a client.
        const Frame f =
            readOne(FrameReader::forGateway(), buildMsg2AppFrame(four, 5, 0, 0, 0, std::nullopt, 1));
        const auto m = f.msg2App();
        QVERIFY(m);
        QCOMPARE(m->message, four);
        // A frame built without the block gives no AX.25 header.
        QVERIFY(!m->ax25);
    }

    // Server frames through the control center's reader.
    for (bool radio : {false, true}) {
        // Each server msg2app frame is read with and without the AX.25 block, which the reader has
        // to tell apart from the frame's length alone.
        const std::optional<AX25Header> ax = radio ? std::optional<AX25Header>(radioHeader()) : std::nullopt;
        const Frame f = readOne(FrameReader::forControlCenter(),
                                buildMsg2AppFrame(four, 0x1122334455667788ULL, 1, 1, 7, ax, FixedTime));
        const auto m = f.msg2App();
        QVERIFY(m);
        QCOMPARE(m->message, four);
        QCOMPARE(m->header.dir, 1u);
        QCOMPARE(m->header.status, 1u);
        QCOMPARE(m->header.time_ms, FixedTime);
        QCOMPARE(m->header.stamp_id, 0x1122334455667788ULL);
        QCOMPARE(m->header.tag, 7u);
        QCOMPARE(m->header.dlen, quint16(4));
        QCOMPARE(bool(m->ax25), radio);
        if (radio)
            QCOMPARE(*m->ax25, radioHeader());
    }
    {
        const Frame f = readOne(FrameReader::forControlCenter(), buildSrvInfoFrame(FixedTime));
        const auto info = f.srvInfo();
        QVERIFY(info);
        QCOMPARE(info->version, PROTOCOL_VERSION);
        QCOMPARE(info->srv_flags, 1u);
        QCOMPARE(info->time_ms, FixedTime);
        QCOMPARE(info->nameText(), QStringLiteral("Telbus dedicated server"));
    }
    {
        const Frame f = readOne(FrameReader::forControlCenter(), buildSrvStateFrame(1, 77));
        const auto s = f.srvState();
        QVERIFY(s);
        QCOMPARE(s->hw_state, 1u);
        QCOMPARE(s->hw_info, 77u);
    }
    {
        // The largest message there is, with the AX.25 block: the largest frame there is.
        const telbus_message big = telbusMessage(0xFFFF, 0x3FFF, 0x3FFF, QByteArray(0xFFFF, '\x5E'));
        const QByteArray bytes = buildMsg2AppFrame(big, 1, 1, 0, 0, radioHeader(), FixedTime);
        // 10 + 40 + 65535 + 17 + 2 = 65604 bytes, which must equal MaxFrameLength; the data is all
        // 0x5E, the first byte of the start mark.
        QCOMPARE(quint32(bytes.size()), FrameReader::MaxFrameLength);
        const Frame f = readOne(FrameReader::forControlCenter(), bytes);
        const auto m = f.msg2App();
        QVERIFY(m);
        QCOMPARE(m->message, big);
        QVERIFY(m->ax25);
    }
}

void tst_FrameBuilders::readerOfOtherSideIgnoresFrame_data()
{
    QTest::addColumn<bool>("gateway");
    QTest::addColumn<QByteArray>("frame");
    // Each row is a frame that only the other side's reader takes.
    QTest::newRow("srvinfo at the gateway") << true << buildSrvInfoFrame(FixedTime);
    QTest::newRow("srvstate at the gateway") << true << buildSrvStateFrame(2, 0);
    QTest::newRow("msg2sat at the control center")
        << false << buildMsg2SatFrame(telbusMessage(1, 2, 3, "abc"), 1);
    QTest::newRow("appinfo at the control center") << false << buildAppInfoFrame();
}

void tst_FrameBuilders::readerOfOtherSideIgnoresFrame()
{
    QFETCH(bool, gateway);
    QFETCH(QByteArray, frame);
    FrameReader reader = gateway ? FrameReader::forGateway() : FrameReader::forControlCenter();
    reader.append(frame);
    Frame f;
    // The reader hands out nothing and keeps nothing, and it counts every byte of the frame as
    // dropped.
    QVERIFY(!reader.next(&f));
    QCOMPARE(reader.bufferedBytes(), 0);
    QCOMPARE(reader.droppedBytes(), quint64(frame.size()));
}

QTEST_APPLESS_MAIN(tst_FrameBuilders)
#include "tst_frame_builders.moc"
