/*
 * Tests SlcanLineParser, which turns a byte stream of CR-ended text lines into frames, acks,
 * version replies, oks and bells, and which also encodes a frame into one such line. Each parsed
 * item is reduced to one short string by describe, so table rows compare plain string lists. The
 * stream test checks that how the input is split across feed calls never changes the items or the
 * count of dropped lines. boundedBuffer checks the line-length cap and recovery after an overlong
 * line, encode checks exact output lines, and roundTrip feeds the encoder's output back to the
 * parser.
 */
#include "slcan_line_parser.h"

#include <QtTest>

using namespace zgw;

namespace {

// One readable word per item, so a table row states the whole expected result.
QString describe(const SlcanLineParser::Item &item)
{
    using I = SlcanLineParser::Item;
    // A frame reads as "S" or "X" for standard or extended, "R" added for remote, then the id in
    // lower-case hex, the dlc in decimal and, for data frames, the data in hex; id 0x123 with dlc
    // 2 and bytes AA BB gives "S:123:2:aabb", and an extended remote frame with dlc 4 gives
    // "XR:123:4".
    switch (item.kind) {
    case I::Frame: {
        const can_message &f = item.frame;
        QString s = QStringLiteral("%1%2:%3:%4")
                        .arg(f.ext ? QStringLiteral("X") : QStringLiteral("S"))
                        .arg(f.rtr ? QStringLiteral("R") : QString())
                        .arg(f.id, 0, 16)
                        .arg(f.dlc);
        // Remote frames get no data part even with a non-zero dlc; toHex writes lower case, which
        // is why table rows spell data as "aabb".
        if (f.dlc && !f.rtr)
            s += QLatin1Char(':') +
                 QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(f.data), f.dlc).toHex());
        return s;
    }
    case I::Ack:
        return QStringLiteral("z");
    case I::AckExtended:
        return QStringLiteral("Z");
    case I::HardwareVersion:
        return QStringLiteral("V=") + QString::fromLatin1(item.text);
    case I::FirmwareVersion:
        return QStringLiteral("v=") + QString::fromLatin1(item.text);
    case I::Ok:
        return QStringLiteral("ok");
    case I::Bell:
        return QStringLiteral("bell");
    }
    // Reached only if kind holds a value the switch does not list, so such an item fails the
    // comparison visibly.
    return QStringLiteral("?");
}

QStringList describeAll(const QVector<SlcanLineParser::Item> &items)
{
    QStringList out;
    for (const auto &i : items)
        out << describe(i);
    return out;
}

} // namespace

class tst_SlcanLineParser : public QObject
{
    Q_OBJECT

private slots:
    void stream_data();
    void stream();
    void boundedBuffer();
    void encode_data();
    void encode();
    void roundTrip();
};

void tst_SlcanLineParser::stream_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<int>("dropped");
    QTest::addColumn<int>("pending"); // bytes of an unfinished line left at the end

    QTest::newRow("frame then ack") << QByteArray("t1232AABB\rz\r") << QStringList{"S:123:2:aabb", "z"} << 0
                                    << 0;
    QTest::newRow("extended frame, Z ack") << QByteArray("T1000C02880001020304050607\rZ\r")
                                           << QStringList{"X:1000c028:8:0001020304050607", "Z"} << 0 << 0;
    QTest::newRow("remote frames") << QByteArray("r1230\rR000001234\r") << QStringList{"SR:123:0", "XR:123:4"}
                                   << 0 << 0;
    QTest::newRow("versions and oks")
        << QByteArray("V0200\rv1234\r\r\r") << QStringList{"V=0200", "v=1234", "ok", "ok"} << 0 << 0;
    QTest::newRow("bell before a line")
        << QByteArray("\x07t0011FF\r") << QStringList{"bell", "S:1:1:ff"} << 0 << 0;
    QTest::newRow("zero length frame") << QByteArray("t7FF0\r") << QStringList{"S:7ff:0"} << 0 << 0;
    QTest::newRow("lower case hex") << QByteArray("t1a21ab\r") << QStringList{"S:1a2:1:ab"} << 0 << 0;
    // Lines that do not match their kind are dropped without taking the next line with them.
    QTest::newRow("too short, no hang") << QByteArray("t12\rz\r") << QStringList{"z"} << 1 << 0;
    // The "8" declares eight data bytes but none follow, so that line counts as one drop and the
    // next line still parses.
    QTest::newRow("missing data digits")
        << QByteArray("t1238\rt1231AA\r") << QStringList{"S:123:1:aa"} << 1 << 0;
    // Extra digits beyond the dlc are not cut off; the whole line is dropped.
    QTest::newRow("surplus data digits") << QByteArray("t1231AABB\r") << QStringList{} << 1 << 0;
    QTest::newRow("dlc above 8") << QByteArray("t1239001122334455667788\r") << QStringList{} << 1 << 0;
    // One line has a bad digit in the id and the other in the data, so both count as drops.
    QTest::newRow("not hex") << QByteArray("t12G1AA\rt1231AG\r") << QStringList{} << 2 << 0;
    // 0x800 is one above 0x7FF, the largest 11-bit id.
    QTest::newRow("standard id above 7FF") << QByteArray("t8001AA\r") << QStringList{} << 1 << 0;
    // 0x20000000 is one above 0x1FFFFFFF, the largest 29-bit id.
    QTest::newRow("extended id above 29 bits") << QByteArray("T200000000\r") << QStringList{} << 1 << 0;
    // An ack line must be exactly "z", so "zz" is one drop.
    QTest::newRow("ack with trailing text") << QByteArray("zz\rz\r") << QStringList{"z"} << 1 << 0;
    QTest::newRow("short version") << QByteArray("V02\rV0100\r") << QStringList{"V=0100"} << 1 << 0;
    // The literal is split because a hex escape would otherwise take the following "abc" as more
    // hex digits; the noise and "abc" form a single dropped line.
    QTest::newRow("noise") << QByteArray("\x01\xff"
                                         "abc\rz\r")
                           << QStringList{"z"} << 1 << 0;
    // "t1232AA" has no CR, so its seven bytes stay pending and give neither an item nor a drop.
    QTest::newRow("unfinished line kept") << QByteArray("z\rt1232AA") << QStringList{"z"} << 0 << 7;
    // The bell is reported as it arrives, the partial "t12" before it counts as one drop, and "z"
    // then parses as its own line.
    QTest::newRow("bell inside a line") << QByteArray("t12\x07z\r") << QStringList{"bell", "z"} << 1 << 0;
}

// The same stream fed whole, cut once at every offset, and byte by byte gives the same result.
void tst_SlcanLineParser::stream()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, items);
    QFETCH(int, dropped);
    QFETCH(int, pending);

    {
        // Whole stream in one call, using the overload that returns the items.
        SlcanLineParser p;
        QCOMPARE(describeAll(p.feed(bytes)), items);
        QCOMPARE(int(p.droppedLines()), dropped);
        QCOMPARE(p.pendingBytes(), pending);
    }
    // cut runs from 0 to size inclusive, so an empty first part and an empty second part are both
    // tried; the out overload appends, so out holds the items of both calls.
    for (int cut = 0; cut <= bytes.size(); ++cut) {
        SlcanLineParser p;
        QVector<SlcanLineParser::Item> out;
        p.feed(bytes.left(cut), out);
        p.feed(bytes.mid(cut), out);
        QVERIFY2(describeAll(out) == items, qPrintable(QStringLiteral("cut at %1").arg(cut)));
        QCOMPARE(int(p.droppedLines()), dropped);
    }
    {
        // One byte per call, the finest split; only the items are compared here.
        SlcanLineParser p;
        QVector<SlcanLineParser::Item> out;
        for (char c : bytes)
            p.feed(QByteArray(1, c), out);
        QCOMPARE(describeAll(out), items);
    }
}

void tst_SlcanLineParser::boundedBuffer()
{
    SlcanLineParser p;
    // A long run without CR never grows the buffer beyond one line, and the stream recovers at CR.
    const QByteArray junk(100000, 'A');
    QVERIFY(p.feed(junk).isEmpty());
    QVERIFY(p.pendingBytes() <= SlcanLineParser::MaxLineLength);
    // The "t0010" right after the junk belongs to the same overlong line, so everything up to the
    // first CR is one drop and only "z" comes out.
    QCOMPARE(describeAll(p.feed("t0010\rz\r")), QStringList{"z"}); // the t line was part of the junk
    QCOMPARE(int(p.droppedLines()), 1);
    QCOMPARE(describeAll(p.feed("t0010\r")), QStringList{"S:1:0"});

    // A valid line of the greatest length still fits.
    SlcanLineParser q;
    const QByteArray longest("T1FFFFFFF81122334455667788\r");
    // The longest valid line is 'T', 8 id digits, 1 dlc digit and 16 data digits, 26 bytes without
    // its CR.
    QCOMPARE(longest.size() - 1, int(SlcanLineParser::MaxLineLength));
    QCOMPARE(describeAll(q.feed(longest)), QStringList{"X:1fffffff:8:1122334455667788"});
    // One byte more is too long.
    QVERIFY(q.feed("T1FFFFFFF8112233445566778899\r").isEmpty());
    QCOMPARE(int(q.droppedLines()), 1);

    // Clears whatever p still holds; the second reset must discard the buffered "t12", leaving
    // zero pending bytes.
    p.reset();
    p.feed("t12");
    p.reset();
    QCOMPARE(p.pendingBytes(), 0);
}

void tst_SlcanLineParser::encode_data()
{
    QTest::addColumn<quint32>("id");
    QTest::addColumn<int>("rtr");
    QTest::addColumn<int>("ext");
    QTest::addColumn<int>("dlc");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("line");

    QTest::newRow("standard data") << 0x123u << 0 << 0 << 2 << QByteArray("\x11\x22")
                                   << QByteArray("t12321122\r");
    // Extended ids are padded to 8 hex digits, standard ones to 3, and the encoder writes
    // upper-case hex.
    QTest::newRow("extended remote") << 0x123u << 1 << 1 << 0 << QByteArray() << QByteArray("R000001230\r");
    // A remote frame still carries its dlc but no data digits.
    QTest::newRow("standard remote") << 0x7FFu << 1 << 0 << 3 << QByteArray() << QByteArray("r7FF3\r");
    // The transport marks extended frames with 4: any non-zero value is extended.
    QTest::newRow("ext 4") << 0xC028u << 0 << 4 << 6 << QByteArray::fromHex("feff34120a00")
                           << QByteArray("T0000C0286FEFF34120A00\r");
    QTest::newRow("continuation") << 0x1000C028u << 0 << 4 << 1 << QByteArray("\xab")
                                  << QByteArray("T1000C0281AB\r");
    // A dlc above 8 is written as 8, with all eight data bytes.
    QTest::newRow("dlc 12 goes as 8")
        << 0x1u << 0 << 0 << 12 << QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08")
        << QByteArray("t00180102030405060708\r");
    // 0x923 masked to 11 bits is 0x123.
    QTest::newRow("id masked to 11 bits") << 0x923u << 0 << 0 << 0 << QByteArray() << QByteArray("t1230\r");
}

void tst_SlcanLineParser::encode()
{
    QFETCH(quint32, id);
    QFETCH(int, rtr);
    QFETCH(int, ext);
    QFETCH(int, dlc);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, line);

    can_message f;
    f.id = id;
    f.rtr = quint8(rtr);
    f.ext = quint8(ext);
    f.dlc = quint8(dlc);
    // Copies at most eight bytes into f.data; rows with empty data copy nothing.
    memcpy(f.data, data.constData(), size_t(qMin(data.size(), 8)));
    QCOMPARE(SlcanLineParser::encodeFrame(f), line);
}

// Every frame the encoder writes reads back the same.
void tst_SlcanLineParser::roundTrip()
{
    // One parser serves all 18 frames, so each encoded line must leave nothing pending or the next
    // frame would be corrupted.
    SlcanLineParser p;
    for (int ext = 0; ext < 2; ++ext) {
        for (int dlc = 0; dlc <= 8; ++dlc) {
            can_message f;
            f.ext = quint8(ext);
            // Ids shift with dlc so each frame differs, and they stay in range: 0x700 to 0x708
            // standard, 0x1ABCDEF0 to 0x1ABCDEF8 extended.
            f.id = ext ? 0x1ABCDEF0u + quint32(dlc) : 0x700u + quint32(dlc);
            f.dlc = quint8(dlc);
            for (int i = 0; i < dlc; ++i)
                f.data[i] = quint8(0xF0 + i);
            const auto items = p.feed(SlcanLineParser::encodeFrame(f));
            QCOMPARE(items.size(), 1);
            const can_message &g = items[0].frame;
            QCOMPARE(g.id, f.id);
            QCOMPARE(g.dlc, f.dlc);
            // Only whether ext is set is compared, since the parser may store a different non-zero
            // value.
            QCOMPARE(g.ext != 0, f.ext != 0);
            // All eight bytes are compared, so bytes beyond the dlc must match as well.
            QCOMPARE(memcmp(g.data, f.data, 8), 0);
        }
    }
}

QTEST_APPLESS_MAIN(tst_SlcanLineParser)
#include "tst_slcan_line_parser.moc"
