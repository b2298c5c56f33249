/*
 * Unit tests for the AX.25 framing helpers and the telbus message codec. They cover callsign
 * encoding, the 17-byte header built from two callsigns and two SSIDs, splitting a received frame
 * into that header and the messages after it, and encoding a message to bytes and back. The split
 * tests build frames with ax25_build_header and with hand-written or encodeTelbusMessage messages.
 * The header and message layouts checked here are therefore the same ones the split relies on.
 */
#include "ax25_frame.h"
#include "telbus_payload.h"

#include <QtTest>

using namespace zgw;

class tst_Ax25Frame : public QObject
{
    Q_OBJECT

private slots:
    void encodeCallsign_data();
    void encodeCallsign();
    void header_data();
    void header();
    void split_data();
    void split();
    void splitAtEveryLength();
    void payloadRoundTrip();
};

static QByteArray hex(const char *h)
{
    return QByteArray::fromHex(h);
}

// ax25_encode_callsign returns six raw bytes; wrapping them in a QByteArray lets QCOMPARE print
// both sides as bytes.
static QByteArray callBytes(const std::array<quint8, 6> &a)
{
    return QByteArray(reinterpret_cast<const char *>(a.data()), 6);
}

void tst_Ax25Frame::encodeCallsign_data()
{
    QTest::addColumn<QByteArray>("callsign");
    QTest::addColumn<QByteArray>("encoded");
    // Each character is shifted left one bit, the AX.25 address form, so a short callsign is
    // padded with spaces that become 0x40, anything past six characters is dropped, and the empty
    // row is six pad bytes.
    QTest::newRow("five letters") << QByteArray("AB1CD") << hex("828462868840");
    QTest::newRow("four letters, two spaces") << QByteArray("AB1C") << hex("828462864040");
    QTest::newRow("six letters") << QByteArray("AB1CDE") << hex("82846286888A");
    QTest::newRow("seven letters lose the seventh") << QByteArray("AB1CDEF") << hex("82846286888A");
    QTest::newRow("empty") << QByteArray() << hex("404040404040");
}

void tst_Ax25Frame::encodeCallsign()
{
    QFETCH(QByteArray, callsign);
    QFETCH(QByteArray, encoded);
    QCOMPARE(callBytes(ax25_encode_callsign(callsign)), encoded);
}

void tst_Ax25Frame::header_data()
{
    QTest::addColumn<QByteArray>("ground");
    QTest::addColumn<QByteArray>("board");
    QTest::addColumn<int>("groundSsid");
    QTest::addColumn<int>("boardSsid");
    QTest::addColumn<QByteArray>("bytes");
    // Layout: one leading byte, the board callsign and its SSID byte, the ground callsign and its
    // SSID byte, then two fixed bytes, 17 in all. The SSID byte is 0x60 | ssid << 1, plus the low
    // bit on the ground address, which comes last: board 1 gives 0x62 and ground 0 gives 0x61.
    QTest::newRow("default callsigns, ground 0 board 1")
        << QByteArray("Q7XKZ") << QByteArray("Q7XKZ") << 0 << 1 << hex("00A26EB096B44062A26EB096B4406100F0");
    QTest::newRow("run-time SSIDs 5 and 3") << QByteArray("AB1CD") << QByteArray("AB1CD") << 5 << 3
                                            << hex("008284628688406682846286884"
                                                   "06B00F0");
    QTest::newRow("SSID 15 is the largest") << QByteArray("AB1CD") << QByteArray("AB1CD") << 15 << 15
                                            << hex("008284628688407E828462868840"
                                                   "7F00F0");
    // Only the low four SSID bits are used: ground 0x13 gives 0x61 | (0x3 << 1) = 0x67, and board
    // 0xFF gives 0x7E, the same as SSID 15.
    QTest::newRow("SSID above 15 keeps the reserved bits")
        << QByteArray("AB1CD") << QByteArray("AB1CD") << 0x13 << 0xFF
        << hex("008284628688407E8284628688406700F0");
}

void tst_Ax25Frame::header()
{
    QFETCH(QByteArray, ground);
    QFETCH(QByteArray, board);
    QFETCH(int, groundSsid);
    QFETCH(int, boardSsid);
    QFETCH(QByteArray, bytes);
    const AX25Header hdr = ax25_build_header(ground, board, quint8(groundSsid), quint8(boardSsid));
    QCOMPARE(hdr.toBytes().toHex(), bytes.toHex());
    // Decoding strips the padding and yields at most six characters, hence left(6) on the expected
    // name.
    QCOMPARE(ax25_decode_callsign(hdr.src_call), QString::fromLatin1(ground.left(6)));
    QCOMPARE(ax25_decode_callsign(hdr.dst_call), QString::fromLatin1(board.left(6)));
}

void tst_Ax25Frame::split_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("hasBlock");
    QTest::addColumn<int>("messages");
    QTest::addColumn<bool>("truncated");

    // Each message is an 8-byte head of four little-endian 16-bit fields (msg_id, src, dst, dlen)
    // followed by dlen data bytes, so m1 carries dlen 4 and m2 dlen 2.
    const QByteArray block = ax25_build_header("Q7XKZ", "Q7XKZ", 1, 0).toBytes();
    const QByteArray m1 = hex("0100020003000400") + hex("AABBCCDD");
    const QByteArray m2 = hex("0500060007000200") + hex("C0DB");
    QTest::newRow("17+8+4+8+2: two messages") << block + m1 + m2 << true << 2 << false;
    // A message missing any byte is not returned and sets the cut flag, whether the tail ends
    // inside its data or, with seven bytes, inside its 8-byte head.
    QTest::newRow("one byte short: first only") << block + m1 + m2.left(m2.size() - 1) << true << 1 << true;
    QTest::newRow("tail of seven bytes") << block + m1 + m2.left(7) << true << 1 << true;
    QTest::newRow("block only") << block << true << 0 << false;
    QTest::newRow("empty frame") << QByteArray() << false << 0 << false;
    // Below 17 bytes there is no header: the call returns false, yields no messages and does not
    // flag truncation.
    QTest::newRow("10 bytes") << block.left(10) << false << 0 << false;
    QTest::newRow("16 bytes") << block.left(16) << false << 0 << false;
    // A zero-length message is complete with just its 8-byte head.
    QTest::newRow("dlen 0 message") << block + hex("0900000000000000") << true << 1 << false;
    // The dlen bytes 00 FF read little-endian as 65280, far past the 100 bytes that follow, so
    // nothing is returned and the frame counts as cut.
    QTest::newRow("dlen beyond the frame")
        << block + hex("01000200030000FF") + QByteArray(100, 'x') << true << 0 << true;
}

void tst_Ax25Frame::split()
{
    QFETCH(QByteArray, frame);
    QFETCH(bool, hasBlock);
    QFETCH(int, messages);
    QFETCH(bool, truncated);

    AX25Header hdr;
    hdr.port = 0x55; // untouched when there is no block
    QVector<telbus_message> out;
    bool cut = false;
    QCOMPARE(ax25_split_frame(frame, &hdr, &out, &cut), hasBlock);
    QCOMPARE(out.size(), messages);
    QCOMPARE(cut, truncated);
    // With a header present, re-encoding the parsed header must reproduce the frame's first 17
    // bytes exactly.
    if (hasBlock)
        QCOMPARE(hdr.toBytes(), frame.left(17));
    else
        QCOMPARE(hdr.port, quint8(0x55));
    for (const telbus_message &m : out)
        QVERIFY(m.isConsistent());
    if (messages == 2) {
        QCOMPARE(out[0].msg_id, quint16(1));
        QCOMPARE(out[0].src, quint16(2));
        QCOMPARE(out[0].dst, quint16(3));
        QCOMPARE(out[0].data, hex("AABBCCDD"));
        QCOMPARE(out[1].msg_id, quint16(5));
        QCOMPARE(out[1].data, hex("C0DB"));
    }
}

// Every prefix of a frame gives exactly the messages that fit, never more, never a read past the end.
void tst_Ax25Frame::splitAtEveryLength()
{
    const QByteArray block = ax25_build_header("AB1CD", "Q7XKZ", 0, 1).toBytes();
    QByteArray frame = block;
    QVector<int> ends;
    // Ends holds the cumulative frame size after each message: 17 + 8 = 25, then 36, 45 and 62.
    for (int dlen : {0, 3, 1, 9}) {
        telbus_message m;
        m.msg_id = quint16(dlen + 100);
        m.setData(QByteArray(dlen, char(0xC0)));
        frame += encodeTelbusMessage(m);
        ends << frame.size();
    }
    for (int len = 0; len <= frame.size(); ++len) {
        // A copy of exactly len bytes, so ASan sees any read beyond it.
        const QByteArray prefix(frame.constData(), len);
        QVector<telbus_message> out;
        // A null header pointer and no truncation flag are accepted; only the message list is
        // checked here.
        ax25_split_frame(prefix, nullptr, &out);
        int expected = 0;
        // A message counts once its last byte lies within the prefix: len 40 covers the ends 25
        // and 36, so two are expected, and every len below 25 expects none.
        for (int e : ends)
            expected += e <= len ? 1 : 0;
        QCOMPARE(out.size(), expected);
    }
}

void tst_Ax25Frame::payloadRoundTrip()
{
    telbus_message m;
    m.msg_id = 0x1234;
    m.src = 0x0102;
    m.dst = 0xFFF1;
    m.setData(hex("0001020304"));
    const QByteArray bytes = encodeTelbusMessage(m);
    // Fields go out low byte first: msg_id 0x1234 as 34 12, src 0x0102 as 02 01, dst 0xFFF1 as f1
    // ff and dlen 5 as 05 00, then the five data bytes.
    QCOMPARE(bytes.toHex(), QByteArray("34120201f1ff0500"
                                       "0001020304"));
    QCOMPARE(splitTelbusMessages(bytes).value(0), m);

    telbus_message bad = m;
    bad.dlen = 9; // data shorter than dlen
    // Encoding refuses a message whose dlen disagrees with its data and returns empty bytes.
    QVERIFY(encodeTelbusMessage(bad).isEmpty());

    telbus_message big;
    // 0xFFFF is the largest length a 16-bit dlen can hold, so this checks the codec at the limit.
    big.setData(QByteArray(0xFFFF, 'z'));
    const QByteArray bigBytes = encodeTelbusMessage(big);
    QCOMPARE(bigBytes.size(), 8 + 0xFFFF);
    QCOMPARE(splitTelbusMessages(bigBytes).value(0), big);
}

QTEST_APPLESS_MAIN(tst_Ax25Frame)
#include "tst_ax25_frame.moc"
