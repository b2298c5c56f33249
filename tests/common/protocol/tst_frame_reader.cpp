/*
 * Tests FrameReader, which cuts a byte stream into frames. append() adds bytes, next() hands out
 * one whole frame at a time, and the counters for buffered, dropped, read and rejected show where
 * each byte went. Streams are built with the frame builders, one per side, since the gateway's
 * reader and the control center's reader take different frame types. The tests split these streams
 * at every offset and in chunks, put bad bytes before good frames, flood the reader with random
 * data and damage streams at random. Each time they check that good frames come out whole and that
 * bytes handed out, dropped and held add up to all that came in.
 */
#include "frame_builders.h"
#include "frame_reader.h"
#include "telbus_test_message.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Only the port is set, which is enough to make msg2app frames carry the 17-byte AX.25 block.
AX25Header radioHeader()
{
    AX25Header h;
    h.port = 1;
    return h;
}

// A frame as it should come out of the reader: type and payload.
using Cut = QPair<quint16, QByteArray>;

// What the reader must hand out for a built frame: the type word from bytes 2 and 3,
// little-endian, and the payload between the 10-byte header and the 2-byte end mark.
Cut cutOf(const QByteArray &frame)
{
    return {quint16(quint8(frame[2]) | quint8(frame[3]) << 8), frame.mid(10, frame.size() - 12)};
}

// Calls next() until it refuses, so every frame complete in the buffer is collected.
QVector<Cut> drain(FrameReader *reader)
{
    QVector<Cut> out;
    Frame f;
    while (reader->next(&f))
        out.append({f.type, f.payload});
    return out;
}

// Feeds the stream in chunks of the given size (0: all at once) and collects every frame.
QVector<Cut> feed(FrameReader reader, const QByteArray &stream, int chunk, FrameReader *after = nullptr)
{
    QVector<Cut> out;
    // With chunk 0 the whole stream goes in one append; qMax keeps the step positive.
    const int step = chunk > 0 ? chunk : qMax(1, stream.size());
    for (int i = 0; i < stream.size(); i += step) {
        // The last slice may be shorter than step, since mid() stops at the stream's end.
        reader.append(stream.mid(i, step));
        out += drain(&reader);
    }
    // The reader is a copy, so its final counters reach the caller only through after.
    if (after)
        *after = reader;
    return out;
}

// A few frames of the gateway's kinds, with data that holds start marks of its own.
QVector<QByteArray> gatewayFrames()
{
    // The third frame carries a whole header and end mark as data, and the last carries 300 bytes
    // of 0x5E and an AX.25 block. These frames come out whole only if the reader passes over their
    // data by the announced length.
    return {
        buildAppInfoFrame(),
        buildMsg2SatFrame(telbusMessage(0x0102, 1, 5, {}), 7),
        buildMsg2SatFrame(telbusMessage(0x0203, 2, 40, hex("5E BA 00 10 00 00 18 00 00 00 11 BA")), 8),
        buildMsg2AppFrame(telbusMessage(0x0304, 3, 4, hex("01 02 03 04")), 9, 0, 0, 0, std::nullopt, 12345),
        buildMsg2AppFrame(telbusMessage(0x0405, 5, 6, QByteArray(300, '\x5E')), 10, 1, 0, 0, radioHeader(),
                          12346),
    };
}

QVector<QByteArray> controlCenterFrames()
{
    // Server frames for the control center's reader, one of them again with a start mark in its
    // data.
    return {
        buildSrvInfoFrame(1000),
        buildSrvStateFrame(2, 0),
        buildMsg2AppFrame(telbusMessage(0x0102, 1, 5, {}), 1, 1, 1, 7, std::nullopt, 1001),
        buildMsg2AppFrame(telbusMessage(0x0203, 9, 3, hex("5E BA 01 20")), 2, 1, 0, 0, radioHeader(), 1002),
        buildSrvStateFrame(0, 0xDEAD),
    };
}

QByteArray joined(const QVector<QByteArray> &frames)
{
    QByteArray s;
    for (const QByteArray &f : frames)
        s += f;
    return s;
}

QVector<Cut> cutsOf(const QVector<QByteArray> &frames)
{
    QVector<Cut> c;
    for (const QByteArray &f : frames)
        c.append(cutOf(f));
    return c;
}

// Header of a frame with the given type word and length, nothing after it.
QByteArray header(quint32 typeWord, quint32 length)
{
    // The start mark, then the type word and the length as little-endian 32-bit values, so a row
    // can announce any length with nothing behind it.
    QByteArray h = hex("5E BA");
    char b[8];
    qToLittleEndian<quint32>(typeWord, b);
    qToLittleEndian<quint32>(length, b + 4);
    h.append(b, 8);
    return h;
}

} // namespace

class tst_FrameReader : public QObject
{
    Q_OBJECT

private slots:
    void splitAtEveryOffset_data();
    void splitAtEveryOffset();
    void severalFramesInOneRead();
    void partialHeaderIsKept();
    void badInput_data();
    void badInput();
    void cutOffFrameDelaysButLosesNothing();
    void junkIsNotBuffered();
    void waitingIsBoundedByTheFrame();
    void mutatedStreams();
    void viewsRefuseInconsistentFrames();
};

void tst_FrameReader::splitAtEveryOffset_data()
{
    QTest::addColumn<bool>("gateway");
    QTest::addColumn<QByteArray>("stream");
    QTest::newRow("gateway") << true << joined(gatewayFrames());
    QTest::newRow("control center") << false << joined(controlCenterFrames());
}

void tst_FrameReader::splitAtEveryOffset()
{
    QFETCH(bool, gateway);
    QFETCH(QByteArray, stream);
    const FrameReader fresh = gateway ? FrameReader::forGateway() : FrameReader::forControlCenter();
    const QVector<Cut> expected = cutsOf(gateway ? gatewayFrames() : controlCenterFrames());

    // Two reads, cut at every offset.
    for (int at = 0; at <= stream.size(); ++at) {
        // Offsets 0 and stream.size() leave one of the two appends empty.
        FrameReader r = fresh;
        r.append(stream.left(at));
        QVector<Cut> got = drain(&r);
        r.append(stream.mid(at));
        got += drain(&r);
        QVERIFY2(got == expected, qPrintable(QStringLiteral("split at %1").arg(at)));
        // From a clean stream no byte may be dropped and nothing may be left over.
        QCOMPARE(r.droppedBytes(), 0u);
        QCOMPARE(r.bufferedBytes(), 0);
    }
    // One byte per read, and a few odd chunk sizes.
    for (int chunk : {1, 2, 3, 7, 9, 10, 11, 64, 1000}) {
        FrameReader r = fresh;
        // feed works on its own copy of fresh; r receives that copy's final state so its counters
        // can be checked.
        QCOMPARE(feed(fresh, stream, chunk, &r), expected);
        QCOMPARE(r.framesRead(), quint64(expected.size()));
        QCOMPARE(r.droppedBytes(), 0u);
    }
}

void tst_FrameReader::severalFramesInOneRead()
{
    const QVector<QByteArray> frames = gatewayFrames();
    FrameReader r = FrameReader::forGateway();
    r.append(joined(frames) + joined(frames));
    Frame f;
    for (int round = 0; round < 2; ++round) {
        for (const QByteArray &want : frames) {
            QVERIFY(r.next(&f));
            QCOMPARE(Cut(f.type, f.payload), cutOf(want));
            QVERIFY(f.hasEndMark());
        }
    }
    QVERIFY(!r.next(&f));
    QCOMPARE(r.bufferedBytes(), 0);
}

void tst_FrameReader::partialHeaderIsKept()
{
    // A frame cut inside its first 10 bytes is completed by the next read.
    const QByteArray frame = buildSrvStateFrame(2, 0);
    // Every cut inside the 10-byte header: the reader must keep exactly the bytes it got, not drop
    // them as junk.
    for (int at = 1; at < 10; ++at) {
        FrameReader r = FrameReader::forControlCenter();
        Frame f;
        r.append(frame.left(at));
        QVERIFY(!r.next(&f));
        QCOMPARE(r.bufferedBytes(), at);
        r.append(frame.mid(at));
        QVERIFY(r.next(&f));
        QVERIFY(f.srvState());
    }
}

void tst_FrameReader::badInput_data()
{
    QTest::addColumn<bool>("gateway");
    QTest::addColumn<QByteArray>("bad");

    const QByteArray sat = buildMsg2SatFrame(telbusMessage(0x0102, 1, 5, hex("01 02 03")), 7);
    const QByteArray app =
        buildMsg2AppFrame(telbusMessage(0x0102, 1, 5, hex("01 02 03 04")), 1, 1, 0, 0, std::nullopt, 1);

    QTest::newRow("junk") << true << QByteArray("hello, world");
    QTest::newRow("junk full of start marks") << true << hex("5E 5E BA 5E BA 00 5E BA 5E BA 01 5E");
    // A length of 0 or 11 is below the 12 bytes every frame needs, and 0xFFFFFFFF is far above any
    // frame.
    QTest::newRow("length 0") << true << header(TYPE_MSG2SAT, 0);
    QTest::newRow("length 11") << true << header(TYPE_MSG2SAT, 11);
    QTest::newRow("length 0xFFFFFFFF") << true << header(TYPE_MSG2SAT, 0xFFFFFFFF);
    QTest::newRow("appinfo length 0") << true << header(TYPE_APPINFO, 0);
    QTest::newRow("appinfo length 0xFFFFFFFF") << true << header(TYPE_APPINFO, 0xFFFFFFFF);
    QTest::newRow("msg2app length 11") << false << header(TYPE_MSG2APP, 11);
    QTest::newRow("srvinfo length 0xFFFFFFFF") << false << header(TYPE_SRVINFO, 0xFFFFFFFF);
    QTest::newRow("srvstate length 0") << false << header(TYPE_SRVSTATE, 0);
    // One byte over the largest frame a reader takes.
    QTest::newRow("above the largest frame")
        << false << header(TYPE_MSG2APP, FrameReader::MaxFrameLength + 1);

    // Bytes 4 and 5 are the upper half of the 32-bit type word; any bit set there makes the frame
    // bad.
    QByteArray reserved = sat;
    reserved[4] = 1;
    QTest::newRow("non-zero reserved word") << true << reserved;
    reserved = sat;
    reserved[5] = char(0x80);
    QTest::newRow("non-zero reserved high byte") << true << reserved;

    // Byte 20 is dlen's low byte in a msg2sat frame: 10 header bytes, then tag, msg_id, src and
    // dst.
    QByteArray wrong = sat;
    wrong[20] = 4; // dlen 4 in a frame that holds 3
    QTest::newRow("msg2sat dlen beyond its length") << true << wrong;
    wrong = sat;
    wrong[20] = 2;
    QTest::newRow("msg2sat dlen short of its length") << true << wrong;
    wrong = sat;
    wrong[20] = char(0xFF);
    wrong[21] = char(0xFF);
    QTest::newRow("msg2sat dlen 65535 in a short frame") << true << wrong;
    wrong = app;
    // Byte 44 is dlen's low byte in a msg2app frame: 10 header bytes and 34 bytes of the record
    // come before it.
    wrong[44] = 5;
    QTest::newRow("msg2app dlen beyond its length") << false << wrong;
    wrong = app;
    wrong[6] = char(wrong[6] + 1); // 57 = 52 + dlen + 1: neither with nor without the AX.25 block
    // One zero byte is appended so the stream holds all 57 bytes the raised length announces.
    QTest::newRow("msg2app length between the two forms") << false << wrong + QByteArray(1, '\0');

    QByteArray appInfo = buildAppInfoFrame();
    // Length 55 with 55 bytes given: one byte short of the 56 an appinfo frame takes.
    appInfo[6] = 55;
    QTest::newRow("appinfo one byte short") << true << appInfo.left(55);
    appInfo = buildAppInfoFrame();
    // Byte 54 is the first end-mark byte of the 56-byte frame.
    appInfo[54] = 0;
    QTest::newRow("appinfo without end mark") << true << appInfo;
    wrong = sat;
    // The last byte of the frame is changed here, and the first end-mark byte in the msg2app row,
    // so neither frame ends with its end mark.
    wrong[wrong.size() - 1] = 0;
    QTest::newRow("msg2sat without end mark") << true << wrong;
    wrong = app;
    wrong[wrong.size() - 2] = 0x12;
    QTest::newRow("msg2app without end mark") << false << wrong;

    // A type word neither reader takes, with a 4-byte payload.
    QTest::newRow("unknown type") << true << buildFrame(QByteArray(4, '\0'), 0x3000);
    QTest::newRow("server frame at the gateway") << true << buildSrvInfoFrame(1);
    QTest::newRow("client frame at the control center") << false << sat;
}

// Whatever comes first, the good frames behind it come out whole, in one read or byte by byte,
// and the bad bytes are counted as dropped.
void tst_FrameReader::badInput()
{
    QFETCH(bool, gateway);
    QFETCH(QByteArray, bad);
    const FrameReader fresh = gateway ? FrameReader::forGateway() : FrameReader::forControlCenter();
    const QVector<QByteArray> good = gateway ? gatewayFrames() : controlCenterFrames();
    const QByteArray stream = bad + joined(good);

    // With 0 the stream goes in one append; reads of 1, 5 and 13 bytes cut across the bad bytes
    // and the frames.
    for (int chunk : {0, 1, 5, 13}) {
        FrameReader r = fresh;
        const QVector<Cut> got = feed(fresh, stream, chunk, &r);
        QCOMPARE(got, cutsOf(good));
        // Exactly the bad bytes are dropped, and none of the good frames behind them.
        QCOMPARE(r.droppedBytes(), quint64(bad.size()));
        QCOMPARE(r.bufferedBytes(), 0);
    }
}

void tst_FrameReader::cutOffFrameDelaysButLosesNothing()
{
    // The start of a long frame whose rest never comes, then good frames: the reader has to wait
    // for the announced length, then sees no end mark there and finds the good frames again.
    const QByteArray cut =
        buildMsg2AppFrame(telbusMessage(1, 2, 3, QByteArray(200, 'x')), 1, 1, 0, 0, std::nullopt, 1).left(60);
    QVector<QByteArray> good;
    for (int i = 0; i < 10; ++i)
        good.append(buildSrvStateFrame(2, quint32(i)));
    FrameReader r = FrameReader::forControlCenter();
    // The cut frame announces 10 + 40 + 200 + 2 = 252 bytes, so after its 60 bytes the reader
    // takes 192 bytes of the 36-byte good frames before it can look for the end mark. It then
    // drops only the 60 cut bytes and still hands out all ten good frames.
    QCOMPARE(feed(r, cut + joined(good), 0, &r), cutsOf(good));
    QCOMPARE(r.droppedBytes(), quint64(cut.size()));
    // Only the cut frame counts as rejected.
    QCOMPARE(r.rejectedFrames(), 1u);
}

void tst_FrameReader::junkIsNotBuffered()
{
    // A fixed seed gives the same junk in each run.
    QRandomGenerator rng(42);
    FrameReader r = FrameReader::forGateway();
    quint64 total = 0;
    for (int i = 0; i < 256; ++i) {
        QByteArray chunk(4096, '\0');
        for (char &c : chunk)
            c = char(rng.bounded(256));
        r.append(chunk);
        total += quint64(chunk.size());
        QVERIFY(drain(&r).isEmpty());
        // Junk never piles up: after each chunk fewer than FRAME_HEADER_SIZE bytes, at most a
        // partial header, stay held.
        QVERIFY(r.bufferedBytes() < FRAME_HEADER_SIZE);
    }
    const QByteArray frame = buildMsg2SatFrame(telbusMessage(1, 2, 3, "abc"), 4);
    r.append(frame);
    QCOMPARE(drain(&r), QVector<Cut>{cutOf(frame)});
    // The frame was handed out, so every junk byte is either dropped or still held.
    QCOMPARE(r.droppedBytes() + quint64(r.bufferedBytes()), total);
}

void tst_FrameReader::waitingIsBoundedByTheFrame()
{
    // While the largest frame arrives, the reader holds exactly what has come of it.
    const QByteArray big =
        buildMsg2AppFrame(telbusMessage(1, 2, 3, QByteArray(0xFFFF, '\x11')), 1, 1, 0, 0, radioHeader(), 1);
    FrameReader r = FrameReader::forControlCenter();
    // With 1000-byte slices the loop ends after 65000 of the 65604 bytes, all of them held; the
    // last append then gives the remaining 604 bytes from 65604 / 1000 * 1000 = 65000.
    for (int i = 0; i + 1000 < big.size(); i += 1000) {
        r.append(big.mid(i, 1000));
        QVERIFY(drain(&r).isEmpty());
        QCOMPARE(r.bufferedBytes(), i + 1000);
    }
    r.append(big.mid(big.size() / 1000 * 1000));
    QCOMPARE(drain(&r).size(), 1);
    // Whatever stays held after the frame is out still fits within one largest frame.
    QVERIFY(quint32(r.bufferedBytes()) <= FrameReader::MaxFrameLength);
}

void tst_FrameReader::mutatedStreams()
{
    // Random damage to a good stream: whatever comes out must be a sound frame of an accepted
    // type, the buffer stays bounded, and every byte is either handed out, dropped or still held.
    QRandomGenerator rng(7);
    const QByteArray clean = joined(gatewayFrames()) + joined(controlCenterFrames());
    for (int round = 0; round < 300; ++round) {
        QByteArray s = clean;
        // One to eight bytes are overwritten, at random places and with random values.
        const int hits = 1 + int(rng.bounded(8));
        for (int h = 0; h < hits; ++h)
            s[int(rng.bounded(s.size()))] = char(rng.bounded(256));
        // Odd rounds use the gateway's reader and even rounds the control center's, so each stream
        // also holds frames of the other side that the reader must drop.
        FrameReader r = (round % 2) ? FrameReader::forGateway() : FrameReader::forControlCenter();
        quint64 handed = 0;
        int pos = 0;
        while (pos < s.size()) {
            // Reads of 1 to 200 bytes; the last mid() may give fewer.
            const int n = 1 + int(rng.bounded(200));
            r.append(s.mid(pos, n));
            pos += n;
            Frame f;
            while (r.next(&f)) {
                QVERIFY(r.acceptedTypes().contains(f.type));
                QVERIFY(f.hasEndMark());
                const bool sound = f.msg2Sat() || f.msg2App() || f.appInfo() || f.srvInfo() || f.srvState();
                QVERIFY(sound);
                // A handed-out frame took its payload plus FRAME_OVERHEAD bytes of the stream.
                handed += quint64(f.payload.size() + FRAME_OVERHEAD);
            }
            QVERIFY(quint32(r.bufferedBytes()) <= FrameReader::MaxFrameLength);
        }
        // Every byte of the damaged stream is accounted for exactly once.
        QCOMPARE(handed + r.droppedBytes() + quint64(r.bufferedBytes()), quint64(s.size()));
    }
}

void tst_FrameReader::viewsRefuseInconsistentFrames()
{
    const QByteArray sat = buildMsg2SatFrame(telbusMessage(1, 2, 3, "abc"), 4);
    // Built by hand from the payload between the 10-byte header and the end mark, so each view is
    // tried on exactly these bytes.
    Frame f{TYPE_MSG2SAT, sat.mid(10, sat.size() - 12), FRAME_END_MARK};
    QVERIFY(f.msg2Sat());
    QVERIFY(!f.msg2App());
    QVERIFY(!f.appInfo());
    // One byte fewer leaves the record's dlen of 3 with only 2 data bytes behind it.
    f.payload.chop(1);
    QVERIFY(!f.msg2Sat());
    // Five bytes cannot even hold the 12-byte record.
    f.payload = f.payload.left(5);
    QVERIFY(!f.msg2Sat());

    const QByteArray app = buildMsg2AppFrame(telbusMessage(1, 2, 3, "abcd"), 1, 1, 0, 0, std::nullopt, 1);
    Frame g{TYPE_MSG2APP, app.mid(10, app.size() - 12), FRAME_END_MARK};
    // 44 bytes: the 40-byte record and 4 data bytes.
    QVERIFY(g.msg2App());
    // 60 bytes fits neither 44 nor 44 + 17 with the AX.25 block.
    g.payload.append(16, '\0');
    QVERIFY(!g.msg2App());
    g.payload.append(1, '\0');
    // 61 = 44 + 17, read as the form with the AX.25 block.
    QVERIFY(g.msg2App() && g.msg2App()->ax25);

    // The gateway takes an identification only with its end mark.
    const QByteArray info = buildAppInfoFrame();
    // The 44-byte appinfo record, taken from behind the 10-byte header.
    Frame a{TYPE_APPINFO, info.mid(10, 44), FRAME_END_MARK};
    QVERIFY(a.appInfo());
    a.endMark = 0xBA12;
    QVERIFY(!a.appInfo());
    // A default frame has no payload for any view to read.
    QVERIFY(!Frame{}.srvInfo());
    QVERIFY(!Frame{}.srvState());
}

QTEST_APPLESS_MAIN(tst_FrameReader)
#include "tst_frame_reader.moc"
