/*
 * Checks the AGW frame layer on its own: AgwHeader's 36-byte layout in both directions, rawFrame
 * building an outgoing 'K' frame, and AgwFrameParser rebuilding frames from a byte stream fed in
 * arbitrary pieces. The parser is driven only through feed(), which returns the frames completed
 * so far and keeps any partial tail, whose size bufferedBytes() reports. An announced data length
 * above MaxDataLen puts the parser into a failed state that only reset() clears.
 */
#include "agw_frame_parser.h"

#include <QtTest>

using namespace zgw;

class tst_AgwFrameParser : public QObject
{
    Q_OBJECT

private slots:
    void headers();
    void rawFrame_data();
    void rawFrame();
    void splitAtEveryOffset();
    void otherKindsAndKInOneSegment();
    void oversizedDataLen();
};

// Builds one complete frame with fixed callsigns and a dataLen taken from data, so the parser can
// find where the data block ends; empty data gives a bare 36-byte header.
static QByteArray frameOf(char kind, const QByteArray &data, quint8 port = 0)
{
    AgwHeader h;
    h.port = port;
    h.dataKind = quint8(kind);
    h.callFrom = "AB1CD-1";
    h.callTo = "Q7XKZ-0";
    h.dataLen = quint32(data.size());
    return h.toBytes() + data;
}

void tst_AgwFrameParser::headers()
{
    // The request is a full 36-byte header whose only non-zero byte is the kind, at offset 4.
    QCOMPARE(AgwHeader::rawFramesRequest().toHex(),
             (QByteArray::fromHex("000000006B") + QByteArray(31, '\0')).toHex());

    AgwHeader h;
    h.port = 2;
    h.dataKind = 'K';
    h.pid = 0xF0;
    // Exactly ten characters fill the callsign field with no terminating zero, and fromBytes must
    // still read them back whole.
    h.callFrom = "ABCDEFGHIJ";
    h.callTo = "X";
    h.dataLen = 0x01020304;
    h.user = 0xA0B0C0D0;
    const QByteArray b = h.toBytes();
    QCOMPARE(b.size(), 36);
    // Lengths are little-endian: dataLen 0x01020304 is stored at offset 28 as 04 03 02 01, and
    // user at offset 32 likewise.
    QCOMPARE(b.mid(28, 4).toHex(), QByteArray("04030201"));
    QCOMPARE(b.mid(32, 4).toHex(), QByteArray("d0c0b0a0"));
    const AgwHeader r = AgwHeader::fromBytes(b.constData());
    QCOMPARE(r.port, quint8(2));
    QCOMPARE(r.dataKind, quint8('K'));
    QCOMPARE(r.pid, quint8(0xF0));
    QCOMPARE(r.callFrom, QByteArray("ABCDEFGHIJ"));
    QCOMPARE(r.callTo, QByteArray("X"));
    QCOMPARE(r.dataLen, quint32(0x01020304));
    QCOMPARE(r.user, quint32(0xA0B0C0D0));
}

void tst_AgwFrameParser::rawFrame_data()
{
    QTest::addColumn<QByteArray>("ground");
    QTest::addColumn<int>("ssid");
    QTest::addColumn<QByteArray>("callFrom");
    QTest::newRow("AB1CD-2") << QByteArray("AB1CD") << 2 << QByteArray("AB1CD-2\0\0\0", 10);
    QTest::newRow("default") << QByteArray("Q7XKZ") << 0 << QByteArray("Q7XKZ-0\0\0\0", 10);
    // Ground plus "-12" would need twelve bytes; the field keeps the first ten, so the SSID digits
    // are lost and no zero padding remains.
    QTest::newRow("cut at ten") << QByteArray("ABCDEFGHI") << 12 << QByteArray("ABCDEFGHI-", 10);
}

void tst_AgwFrameParser::rawFrame()
{
    QFETCH(QByteArray, ground);
    QFETCH(int, ssid);
    QFETCH(QByteArray, callFrom);
    const QByteArray data(37, 'd'); // 17-byte block + 20-byte payload
    const QByteArray out = AgwHeader::rawFrame(ground, quint8(ssid), "Q7XKZ", 1, data);
    QCOMPARE(out.size(), 36 + 37);
    QCOMPARE(quint8(out.at(4)), quint8('K'));
    QCOMPARE(out.mid(8, 10), callFrom);
    QCOMPARE(out.mid(18, 10), QByteArray("Q7XKZ-1\0\0\0", 10));
    // 0x25 stored little-endian is the 37 data bytes.
    QCOMPARE(out.mid(28, 4).toHex(), QByteArray("25000000"));
    QCOMPARE(out.mid(36), data);
}

// Three frames, one stream, cut into two reads at every offset.
void tst_AgwFrameParser::splitAtEveryOffset()
{
    // The frames are 67, 36 and 39 bytes, 142 in all; cut runs from 0 to 142, so an empty first or
    // last feed is covered, as are cuts inside each header.
    const QByteArray a = QByteArray::fromHex("00") + QByteArray(30, 'a');
    const QByteArray b; // no data block
    const QByteArray c = QByteArray::fromHex("00C0DB");
    const QByteArray stream = frameOf('K', a) + frameOf('R', b) + frameOf('K', c, 1);
    for (int cut = 0; cut <= stream.size(); ++cut) {
        AgwFrameParser p;
        QVector<AgwFrame> got = p.feed(QByteArray(stream.constData(), cut));
        got += p.feed(QByteArray(stream.constData() + cut, stream.size() - cut));
        QCOMPARE(got.size(), 3);
        QCOMPARE(got[0].data, a);
        QCOMPARE(got[1].header.dataKind, quint8('R'));
        QCOMPARE(got[1].data, b);
        QCOMPARE(got[2].data, c);
        QCOMPARE(got[2].header.port, quint8(1));
        // A complete stream leaves no partial tail behind.
        QCOMPARE(p.bufferedBytes(), 0);
        QVERIFY(!p.failed());
    }
}

void tst_AgwFrameParser::otherKindsAndKInOneSegment()
{
    AgwFrameParser p;
    const QVector<AgwFrame> got = p.feed(frameOf('R', QByteArray(8, 'r')) + frameOf('K', "xyz"));
    QCOMPARE(got.size(), 2);
    QCOMPARE(got[0].header.dataKind, quint8('R'));
    QCOMPARE(got[1].header.dataKind, quint8('K'));
    QCOMPARE(got[1].data, QByteArray("xyz"));
}

void tst_AgwFrameParser::oversizedDataLen()
{
    AgwFrameParser p;
    AgwHeader h;
    h.dataKind = 'K';
    // MaxDataLen itself is still accepted, so the limit is inclusive.
    h.dataLen = AgwFrameParser::MaxDataLen;
    QByteArray largest = h.toBytes() + QByteArray(int(h.dataLen), 'x');
    QCOMPARE(p.feed(largest).size(), 1);

    h.dataLen = AgwFrameParser::MaxDataLen + 1;
    // The good frame ahead of the oversized header is still returned, but the bad header and the
    // bytes after it are dropped, leaving the buffer empty.
    QVERIFY(p.feed(frameOf('K', "ok") + h.toBytes() + "more").size() == 1);
    QVERIFY(p.failed());
    QCOMPARE(p.failedDataLen(), AgwFrameParser::MaxDataLen + 1);
    QCOMPARE(p.bufferedBytes(), 0);
    QVERIFY(p.feed(frameOf('K', "late")).isEmpty()); // stays stopped until reset
    p.reset();
    // reset() clears the failed state, so frames parse again.
    QCOMPARE(p.feed(frameOf('K', "again")).value(0).data, QByteArray("again"));
}

QTEST_APPLESS_MAIN(tst_AgwFrameParser)
#include "tst_agw_frame_parser.moc"
