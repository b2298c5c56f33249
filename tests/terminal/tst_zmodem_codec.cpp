/*
 * Checks the ZMODEM and YMODEM codecs without a peer: CRC check values, escaping and hex header
 * bytes against fixed vectors, encoder-to-decoder round trips, rejection of damaged frames, the
 * data and garbage limits, and the adaptive block length choice. decodeAll pushes one byte at a
 * time and copies the decoder's frame type, position, data and end code at each event, because the
 * next byte could change what those accessors return. Random input with a fixed seed checks that
 * neither parser's buffer grows past its bound.
 */
#include "adaptive_block_length.h"
#include "ymodem_block_parser.h"
#include "zmodem_crc.h"
#include "zmodem_decoder.h"
#include "zmodem_encoder.h"
#include "zmodem_protocol.h"

#include <QRandomGenerator>
#include <QtTest>

// Encoding vectors, and the decoders fed byte by byte with every event checked, so a frame split at
// any offset of a read is covered.
class TstZmodemCodec : public QObject
{
    Q_OBJECT
private slots:
    void adaptiveBlockLength_data();
    void adaptiveBlockLength();
    void checkValues();
    void escapeRules_data();
    void escapeRules();
    void hexZrinitVector();
    void roundTrip_data();
    void roundTrip();
    void decoderRejects_data();
    void decoderRejects();
    void attnLimitAndGarbage();
    void ymodemBlocks_data();
    void ymodemBlocks();
    void randomInputStaysBounded();
};

namespace {
// One decoder event with the decoder's state copied at that moment; attnLimitAndGarbage leaves pos
// and end at 0.
struct Ev
{
    ZmodemDecoder::Event type;
    int frame;
    quint32 pos;
    QByteArray data;
    int end;
};

QList<Ev> decodeAll(ZmodemDecoder &d, const QByteArray &bytes)
{
    QList<Ev> out;
    for (char c : bytes) {
        // Only non-None results are kept, so list indexes count events, not bytes.
        const auto e = d.push(quint8(c));
        if (e != ZmodemDecoder::None)
            out.append({e, d.frameType(), d.position(), d.data(), d.endCode()});
    }
    return out;
}
} // namespace

void TstZmodemCodec::checkValues()
{
    // The usual check string "123456789" against its known CRC-16 and CRC-32 results.
    QCOMPARE(ZmodemCrc::crc16("123456789", 9), quint16(0x31C3));
    QCOMPARE(ZmodemCrc::crc32("123456789", 9), 0xCBF43926u);
    // the eight-byte steps agree with a bit-by-bit CRC-16 at every length and start value
    QByteArray data(8192 + 7, '\0');
    // A fixed pattern rather than random bytes, so a failure repeats; the extra 7 bytes let the
    // 8199 case end in a tail shorter than eight.
    for (int i = 0; i < data.size(); ++i)
        data[i] = char((i * 131 + 17) ^ (i >> 5));
    // Lengths just below, at and above multiples of eight exercise both the eight-byte steps and
    // the leftover tail, and length 0 requires the start value back unchanged.
    for (int len : {0, 1, 2, 7, 8, 9, 15, 16, 17, 100, 8192, 8199}) {
        for (quint16 start : {quint16(0), quint16(0xB00F)}) {
            // Reference CRC: MSB first, polynomial 0x1021, no reflection and no final XOR, seeded
            // with start.
            quint16 bitwise = start;
            for (int i = 0; i < len; ++i) {
                bitwise ^= quint16(quint8(data[i])) << 8;
                for (int k = 0; k < 8; ++k)
                    bitwise = (bitwise & 0x8000) ? quint16((bitwise << 1) ^ 0x1021) : quint16(bitwise << 1);
            }
            QCOMPARE(ZmodemCrc::crc16(data.constData(), len, start), bitwise);
        }
    }
}

void TstZmodemCodec::escapeRules_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("escCtl");
    QTest::addColumn<QByteArray>("wire"); // the escaped data, before ZDLE and the end code
    // Each escaped byte becomes 0x18 followed by the byte with bit 6 flipped, e.g. 0x11 gives 18
    // 51 and 0x91 gives 18 d1; 0xFF and 0x7F stay raw.
    QTest::newRow("0xFF and 0x7F raw") << QByteArray::fromHex("ff7f") << false << QByteArray::fromHex("ff7f");
    QTest::newRow("ZDLE") << QByteArray::fromHex("18") << false << QByteArray::fromHex("1858");
    QTest::newRow("XON XOFF both parities")
        << QByteArray::fromHex("11139193") << false << QByteArray::fromHex("1851185318d118d3");
    // CR is escaped only right after '@'; the next row's CR after 'A' goes out raw.
    QTest::newRow("CR after @") << QByteArray("@\r") << false << QByteArray::fromHex("40184d");
    QTest::newRow("CR elsewhere") << QByteArray("A\r") << false << QByteArray("A\r");
    QTest::newRow("DLE") << QByteArray::fromHex("10") << false << QByteArray::fromHex("1850");
    QTest::newRow("other control raw") << QByteArray::fromHex("0103") << false << QByteArray::fromHex("0103");
    // With escape control on, each control byte here is escaped, including a CR with no '@' before
    // it.
    QTest::newRow("escape control") << QByteArray::fromHex("01030d") << true
                                    << QByteArray::fromHex("18411843184d");
}

void TstZmodemCodec::escapeRules()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, escCtl);
    QFETCH(QByteArray, wire);
    ZmodemEncoder enc;
    enc.setEscapeControl(escCtl);
    QByteArray out;
    // CRC-16 is chosen, but only the escaped data and the end marker are compared, not the CRC
    // bytes.
    enc.appendSubpacket(out, data.constData(), data.size(), Zm::ZCRCG, false);
    QCOMPARE(out.left(wire.size()).toHex(), wire.toHex());
    // Right after the data come ZDLE and 'i', the form ZCRCG takes on the wire.
    QCOMPARE(quint8(out.at(wire.size())), Zm::ZDLE);
    QCOMPARE(out.at(wire.size() + 1), 'i');
}

void TstZmodemCodec::hexZrinitVector()
{
    ZmodemEncoder enc;
    // The four header bytes go out in the order given, so 0x27 is the last data pair before the
    // CRC digits.
    const quint8 hdr[4] = {0, 0, 0, 0x27};
    const QByteArray h = enc.hexHeader(Zm::ZRINIT, hdr);
    // The 21 bytes: "**", ZDLE, 'B', two type digits, eight data digits, four CRC digits, CR, 0x8A
    // and XON.
    QCOMPARE(h, QByteArray("**\x18"
                           "B0100000027fed4\r\x8a\x11"));
    QCOMPARE(h.size(), 21);
    // ZFIN and ZACK end without XON; ZACK with bit 7 (the answer to ZCRCW) keeps it
    QVERIFY(!enc.hexHeader(Zm::ZFIN, quint32(0)).endsWith('\x11'));
    QVERIFY(!enc.hexHeader(Zm::ZACK, quint32(5)).endsWith('\x11'));
    const QByteArray ack80 = enc.hexHeader(Zm::ZACK | 0x80, quint32(5));
    QVERIFY(ack80.endsWith('\x11'));
    // Bit 7 does not reach the type digits: they read "03", the same as for plain ZACK.
    QCOMPARE(ack80.mid(4, 2), QByteArray("03"));
}

void TstZmodemCodec::roundTrip_data()
{
    QTest::addColumn<bool>("crc32");
    QTest::addColumn<bool>("escCtl");
    QTest::newRow("crc16") << false << false;
    QTest::newRow("crc32") << true << false;
    QTest::newRow("crc32 escctl") << true << true;
    QTest::newRow("crc16 escctl") << false << true;
}

void TstZmodemCodec::roundTrip()
{
    QFETCH(bool, crc32);
    QFETCH(bool, escCtl);
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    // After all 256 byte values, the tail adds cases that depend on context: CR after '@', a run
    // of five ZDLE bytes and a pair of 0xFF.
    all += "@\r@\r\x18\x18\x18\x18\x18\xff\xff";
    ZmodemEncoder enc;
    enc.setEscapeControl(escCtl);
    // Leading noise the decoder must skip while it hunts for the first header.
    QByteArray wire = "garbage\r\n";
    wire += enc.hexHeader(Zm::ZRPOS, 0x12345678u);
    quint8 hdr[4];
    // putPosition fills hdr with 4096, which both the ZDATA and the ZEOF header carry.
    ZmodemEncoder::putPosition(4096, hdr);
    enc.appendBinHeader(wire, Zm::ZDATA, hdr, crc32);
    enc.appendSubpacket(wire, all.constData(), all.size(), Zm::ZCRCG, crc32);
    enc.appendSubpacket(wire, all.constData(), 10, Zm::ZCRCQ, crc32);
    // An empty ZCRCE subpacket must still come out as one event, with empty data.
    enc.appendSubpacket(wire, nullptr, 0, Zm::ZCRCE, crc32);
    enc.appendBinHeader(wire, Zm::ZEOF, hdr, crc32);
    // ZDLE 'l' and 'm' are 0x7F and 0xFF
    QByteArray alt;
    enc.appendBinHeader(alt, Zm::ZDATA, hdr, false);
    QByteArray sub = QByteArray("\x18l\x18m", 4);
    // The CRC-16 covers the two data bytes and the end code 'k', which the decoder reports as
    // ZCRCW.
    const quint16 crc = ZmodemCrc::crc16("\x7f\xff\x6b", 3);
    sub += QByteArray("\x18k", 2) + char(crc >> 8) + char(crc & 0xFF);
    if (!escCtl) // the hand-made CRC bytes are not escaped
        wire += alt + sub;

    ZmodemDecoder dec;
    dec.setEscapeControl(escCtl);
    const QList<Ev> ev = decodeAll(dec, wire);
    // Six events from the encoder's stream (ZRPOS, ZDATA, three subpackets, ZEOF), plus the
    // hand-made ZDATA header and its subpacket when escape control is off.
    QCOMPARE(ev.size(), escCtl ? 6 : 8);
    QCOMPARE(ev[0].type, ZmodemDecoder::Header);
    QCOMPARE(ev[0].frame, int(Zm::ZRPOS));
    QCOMPARE(ev[0].pos, 0x12345678u);
    QCOMPARE(ev[1].frame, int(Zm::ZDATA));
    QCOMPARE(ev[1].pos, 4096u);
    QCOMPARE(ev[2].type, ZmodemDecoder::Subpacket);
    // The whole 267-byte payload must come back byte for byte, whatever the escaping.
    QCOMPARE(ev[2].data, all);
    QCOMPARE(ev[2].end, int(Zm::ZCRCG));
    QCOMPARE(ev[3].data, all.left(10));
    QCOMPARE(ev[4].data, QByteArray());
    QCOMPARE(ev[4].end, int(Zm::ZCRCE));
    QCOMPARE(ev[5].frame, int(Zm::ZEOF));
    if (escCtl)
        return;
    QCOMPARE(ev[6].frame, int(Zm::ZDATA));
    QCOMPARE(ev[7].data, QByteArray("\x7f\xff", 2));
    QCOMPARE(ev[7].end, int(Zm::ZCRCW));
}

void TstZmodemCodec::decoderRejects_data()
{
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<int>("event");
    ZmodemEncoder enc;
    // This hex ZRINIT header is the base that each of the next rows damages in one way.
    QByteArray hex = enc.hexHeader(Zm::ZRINIT, quint32(0x27000000));
    QByteArray upper = hex;
    // This row and the next both expect BadHeader; here the damage brings in an upper-case digit.
    upper.replace("27", "2F"); // an upper-case digit
    QTest::newRow("upper-case hex digit") << upper << int(ZmodemDecoder::BadHeader);
    QByteArray badCrc = hex;
    // Swaps one digit between '0' and '1', so the text stays lower-case hex and only the CRC check
    // can catch it.
    badCrc[12] = badCrc[12] == '0' ? '1' : '0';
    QTest::newRow("hex CRC") << badCrc << int(ZmodemDecoder::BadHeader);
    // Five consecutive 0x18 bytes must be reported as a cancel.
    QTest::newRow("five CAN") << QByteArray(5, '\x18') << int(ZmodemDecoder::Cancel);
    QByteArray bin;
    quint8 h[4] = {1, 2, 3, 4};
    enc.appendBinHeader(bin, Zm::ZDATA, h, true);
    enc.appendSubpacket(bin, "hello", 5, Zm::ZCRCW, true);
    QByteArray flipped = bin;
    // Flips the low bit of the fourth byte from the end of the CRC-32 subpacket, which must end in
    // BadSubpacket.
    flipped[flipped.size() - 4] = char(flipped[flipped.size() - 4] ^ 0x01);
    QTest::newRow("subpacket CRC-32") << flipped << int(ZmodemDecoder::BadSubpacket);
    // Drops the last 12 bytes and appends ZDLE followed by 0x05, an escape the decoder must
    // refuse.
    QByteArray badEsc = bin.left(bin.size() - 12) + QByteArray("\x18\x05", 2);
    QTest::newRow("bad escape") << badEsc << int(ZmodemDecoder::BadSubpacket);
}

void TstZmodemCodec::decoderRejects()
{
    QFETCH(QByteArray, wire);
    QFETCH(int, event);
    ZmodemDecoder dec;
    const QList<Ev> ev = decodeAll(dec, wire);
    // Each row must produce an event; the last one is the rejection, after which the decoder must
    // be hunting for a header again.
    QVERIFY(!ev.isEmpty());
    QCOMPARE(int(ev.last().type), event);
    QVERIFY(dec.hunting());
}

void TstZmodemCodec::attnLimitAndGarbage()
{
    ZmodemEncoder enc;
    QByteArray wire;
    quint8 h[4] = {0, 0, 0, 0};
    enc.appendBinHeader(wire, Zm::ZSINIT, h, false);
    const QByteArray attn(33, 'a');
    enc.appendSubpacket(wire, attn.constData(), attn.size(), Zm::ZCRCW, false);
    ZmodemDecoder dec;
    QList<Ev> ev;
    for (char c : wire) {
        const auto e = dec.push(quint8(c));
        if (e == ZmodemDecoder::Header)
            dec.setDataLimit(32);
        if (e != ZmodemDecoder::None)
            ev.append({e, dec.frameType(), 0, dec.data(), 0});
    }
    QCOMPARE(ev.size(), 2);
    QCOMPARE(ev[1].type, ZmodemDecoder::BadSubpacket);
    // A rejected subpacket keeps no more than the limit in data().
    QVERIFY(ev[1].data.size() <= 32);

    ZmodemDecoder g;
    // With a limit of 100, 1000 bytes of 'x' must yield exactly 9 Garbage events, so the event
    // repeats during one long run of noise.
    g.setGarbageLimit(100);
    int garbage = 0;
    for (int i = 0; i < 1000; ++i)
        garbage += g.push('x') == ZmodemDecoder::Garbage;
    QCOMPARE(garbage, 9);
}

void TstZmodemCodec::ymodemBlocks_data()
{
    QTest::addColumn<bool>("crc16");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("corrupt"); // offset to damage, -1 none
    QTest::addColumn<int>("event");
    QTest::newRow("128 crc") << true << 128 << -1 << int(YmodemBlockParser::Block);
    QTest::newRow("1024 crc") << true << 1024 << -1 << int(YmodemBlockParser::Block);
    QTest::newRow("128 checksum") << false << 128 << -1 << int(YmodemBlockParser::Block);
    QTest::newRow("garbled complement") << true << 128 << 2 << int(YmodemBlockParser::BadBlock);
    QTest::newRow("crc error") << true << 1024 << 500 << int(YmodemBlockParser::BadBlock);
    QTest::newRow("checksum error") << false << 128 << 130 << int(YmodemBlockParser::BadBlock);
}

void TstZmodemCodec::ymodemBlocks()
{
    QFETCH(bool, crc16);
    QFETCH(int, size);
    QFETCH(int, corrupt);
    QFETCH(int, event);
    QByteArray data(size, '\0');
    // i * 7 wraps through many byte values, so the sum and the CRC see varied data.
    for (int i = 0; i < size; ++i)
        data[i] = char(i * 7);
    QByteArray block;
    block.append(char(size == 1024 ? Zm::STX : Zm::SOH));
    // Block number 5 and its complement 250, since 5 + 250 = 255.
    block.append(char(5));
    block.append(char(250));
    block += data;
    // CRC-16 is sent high byte first; the checksum variant sends the byte-wise sum modulo 256.
    if (crc16) {
        const quint16 c = ZmodemCrc::crc16(data.constData(), size);
        block.append(char(c >> 8));
        block.append(char(c));
    } else {
        quint8 s = 0;
        for (char ch : data)
            s = quint8(s + quint8(ch));
        block.append(char(s));
    }
    // Offset 2 is the complement byte, 500 lies in the 1024-byte data, and 130 is the last data
    // byte of a 128-byte block.
    if (corrupt >= 0)
        block[corrupt] = char(block[corrupt] ^ 0x10);
    // After the block come EOT, CAN and 'z', which must be reported as Eot, Can and Other in that
    // order.
    block += QByteArray("\x04\x18z", 3);
    YmodemBlockParser p;
    p.setCrc16(crc16);
    QList<int> events;
    for (char c : block) {
        const auto e = p.push(quint8(c));
        // LongBlockStart is left out, so the expected list is the same for 128-byte and 1024-byte
        // blocks.
        if (e != YmodemBlockParser::None && e != YmodemBlockParser::LongBlockStart)
            events.append(e);
    }
    QCOMPARE(events,
             QList<int>({event, YmodemBlockParser::Eot, YmodemBlockParser::Can, YmodemBlockParser::Other}));
    if (event == YmodemBlockParser::Block) {
        QCOMPARE(p.blockNumber(), 5);
        QCOMPARE(p.data(), data);
    }
}

void TstZmodemCodec::randomInputStaysBounded()
{
    // A fixed seed makes any failing sequence repeat.
    QRandomGenerator rng(1234);
    ZmodemDecoder dec;
    YmodemBlockParser yp;
    // bias towards the special bytes so the parsers get deep into their states
    const quint8 special[] = {'*', 0x18, 'A', 'B', 'C', 'h', 'i', 'j', 'k', 0x01, 0x02, 0x04, '0', 'a'};
    for (int i = 0; i < 300000; ++i) {
        const quint32 r = rng.generate();
        // When bit 8 or bit 9 is set (three cases in four), the byte comes from special; otherwise
        // it is the random low byte.
        const quint8 c = (r & 0x300) ? special[(r >> 12) % sizeof special] : quint8(r);
        const auto e = dec.push(c);
        // About half of the headers are followed by a forced return to hunting, which mixes
        // resynchronisation into the stream.
        if (e == ZmodemDecoder::Header && (r & 0x10000))
            dec.huntHeader();
        // Both bounds are checked after every byte, not only at events.
        QVERIFY(dec.data().size() <= Zm::kMaxSubpacket);
        yp.push(c);
        QVERIFY(yp.data().size() <= 1024);
    }
}

void TstZmodemCodec::adaptiveBlockLength_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QList<int>>("errors"); // the error count at each call
    QTest::addColumn<QList<int>>("lengths");
    QTest::addColumn<QString>("line"); // a line the choice must log
    using L = QList<int>;
    // In every row the first five calls return the start length.
    QTest::newRow("clean line doubles after five calls")
        << 128 << qint64(100000) << L{0, 0, 0, 0, 0, 0, 0, 0, 0}
        << L{128, 128, 128, 128, 128, 256, 512, 1024, 1024} << "calc_blklen: returned 256 as best";
    QTest::newRow("clean line at the largest length") << 1024 << qint64(100000) << L{0, 0, 0, 0, 0, 0, 0}
                                                      << L{1024, 1024, 1024, 1024, 1024, 1024, 1024} << "";
    // halved only when bit 1 of the count is set
    QTest::newRow("errors 2, 3, 4, 5")
        << 1024 << qint64(100000) << L{0, 0, 0, 0, 0, 2, 3, 4, 5}
        << L{1024, 1024, 1024, 1024, 1024, 512, 256, 256, 256} << "calc_blklen: reduced to 256 due to error";
    QTest::newRow("one error, then the bytes per error decide")
        << 1024 << qint64(100000) << L{0, 0, 0, 0, 0, 0, 1, 1}
        << L{1024, 1024, 1024, 1024, 1024, 1024, 1024, 256}
        << "calc_blklen: blklen 256, ok 391, failed 14 -> 111154";
    QTest::newRow("bytes per error grow, the length follows")
        << 1024 << qint64(100000) << L{0, 0, 0, 0, 0, 0, 1, 1, 1}
        << L{1024, 1024, 1024, 1024, 1024, 1024, 1024, 256, 512} << "calc_blklen: old 7294, new 7568, d 274";
    QTest::newRow("bytes per error unchanged keep the length")
        << 128 << qint64(100000) << L{0, 0, 0, 0, 0, 100, 100, 100} << L{128, 128, 128, 128, 128, 128, 64, 64}
        << "calc_blklen: returned old value 64 due to low bpe diff";
    // a pipe's nominal size: the costs pass 2^31
    QTest::newRow("pipe size in 64 bits")
        << 128 << qint64(2000000000) << L{0, 0, 0, 0, 0, 1, 1} << L{128, 128, 128, 128, 128, 128, 128}
        << "calc_blklen: blklen 32, ok 62500001, failed 3567351 -> 3374714588";
}

void TstZmodemCodec::adaptiveBlockLength()
{
    QFETCH(int, start);
    QFETCH(qint64, total);
    QFETCH(QList<int>, errors);
    QFETCH(QList<int>, lengths);
    QFETCH(QString, line);
    AdaptiveBlockLength a;
    a.start(total, start);
    QStringList log;
    QList<int> got;
    // One call to next() per listed count; each returned length is compared in order.
    for (int e : qAsConst(errors))
        got << a.next(e, log);
    QCOMPARE(got, lengths);
    // An empty line means the choice must log nothing at all.
    if (line.isEmpty())
        QVERIFY2(log.isEmpty(), qPrintable(log.join('\n')));
    else
        QVERIFY2(log.contains(line), qPrintable(log.join('\n')));
}

QTEST_GUILESS_MAIN(TstZmodemCodec)
#include "tst_zmodem_codec.moc"
