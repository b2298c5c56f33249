/*
 * Checks the KISS framing helpers. kissEncodeFrame wraps a payload between two FEND bytes and
 * escapes FEND and FESC inside it. KissDecoder takes a byte stream in arbitrary pieces through
 * feed, keeps an unfinished frame buffered and returns the complete data frames. Table rows fix
 * the exact bytes in each direction. The later tests check that splitting a stream at any point
 * changes nothing, that a frame of exactly kiss::MaxFrame bytes survives, and that one byte over
 * is dropped and counted.
 */
#include "kiss_decoder.h"

#include <QtTest>

using namespace zgw;

class tst_KissDecoder : public QObject
{
    Q_OBJECT

private slots:
    void escape_data();
    void escape();
    void decode_data();
    void decode();
    void splitAtEveryOffset();
    void byteByByte();
    void largeFrameRoundTrip();
    void oversizedFrameDropped();
};

// Builds expected bytes from hex text so each row reads as the wire shows it; "C0C0" gives the two
// bytes 0xC0 0xC0.
static QByteArray hex(const char *h)
{
    return QByteArray::fromHex(h);
}

void tst_KissDecoder::escape_data()
{
    QTest::addColumn<QByteArray>("in");
    QTest::addColumn<QByteArray>("frame");
    QTest::newRow("plain") << hex("0001027F") << hex("C00001027FC0");
    QTest::newRow("FEND and FESC") << hex("00C0DB") << hex("C000DBDCDBDDC0");
    QTest::newRow("first byte escaped too") << hex("C0") << hex("C0DBDCC0");
    // DC and DD are special only after DB, so on their own they pass through unescaped.
    QTest::newRow("TFEND TFESC alone stay") << hex("00DCDD") << hex("C000DCDDC0");
    // An empty payload still gets the opening and the closing FEND.
    QTest::newRow("empty") << QByteArray() << hex("C0C0");
}

void tst_KissDecoder::escape()
{
    QFETCH(QByteArray, in);
    QFETCH(QByteArray, frame);
    QCOMPARE(kissEncodeFrame(in).toHex(), frame.toHex());
}

void tst_KissDecoder::decode_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QList<QByteArray>>("frames");
    using L = QList<QByteArray>;
    QTest::newRow("one frame") << hex("C0000102C0") << L{hex("000102")};
    QTest::newRow("escapes undone") << hex("C000DBDCDBDDC0") << L{hex("00C0DB")};
    QTest::newRow("two frames in one read") << hex("C00001C0C00002C0") << L{hex("0001"), hex("0002")};
    QTest::newRow("shared FEND") << hex("C00001C00002C0") << L{hex("0001"), hex("0002")};
    QTest::newRow("empty frames dropped") << hex("C0C0C0C0") << L{};
    // Only commands whose low nibble is 0 are data. The 0x01 and 0x02 frames vanish, 0x00 stays,
    // and a 0x10 frame (port 1) is kept with its command byte.
    QTest::newRow("non-data command dropped") << hex("C00105C0C00203C0C00009C0") << L{hex("0009")};
    QTest::newRow("data frame of TNC port 1") << hex("C010AAC0") << L{hex("10AA")};
    // DB followed by a byte other than DC or DD loses the DB and keeps the byte: 00 DB 41 gives 00
    // 41.
    QTest::newRow("malformed escape keeps the byte") << hex("C000DB41C0") << L{hex("0041")};
    // A FEND right after FESC still closes the frame and the pending DB is discarded, so the first
    // frame is 00 41.
    QTest::newRow("FEND after FESC ends the frame") << hex("C00041DBC00042C0") << L{hex("0041"), hex("0042")};
    QTest::newRow("unfinished frame waits") << hex("C0000102") << L{};
    // Bytes seen before any FEND count as a frame of their own once the first FEND arrives.
    QTest::newRow("bytes before the first FEND") << hex("0007C0") << L{hex("0007")};
}

void tst_KissDecoder::decode()
{
    QFETCH(QByteArray, stream);
    QFETCH(QList<QByteArray>, frames);
    KissDecoder d;
    QCOMPARE(d.feed(stream).toList(), frames);
}

// One stream of three frames cut into two reads at every offset gives the same frames.
void tst_KissDecoder::splitAtEveryOffset()
{
    // The payloads hold FEND, FESC and a run of 40 FESC bytes that encodes to 80, so many cut
    // points fall between a DB and its DC or DD.
    const QList<QByteArray> frames{hex("00C0DBC0DB01"), hex("00DBDC"),
                                   QByteArray(40, char(0xDB)).prepend('\0')};
    QByteArray stream;
    for (const QByteArray &f : frames)
        stream += kissEncodeFrame(f);
    stream.prepend(hex("C0C0")); // empty frames in front
    // cut runs from 0 to the full size, so one of the two feeds may be empty; after both, nothing
    // may remain buffered.
    for (int cut = 0; cut <= stream.size(); ++cut) {
        KissDecoder d;
        QVector<QByteArray> got = d.feed(QByteArray(stream.constData(), cut));
        got += d.feed(QByteArray(stream.constData() + cut, stream.size() - cut));
        QCOMPARE(got.toList(), frames);
        QCOMPARE(d.bufferedBytes(), 0);
    }
}

void tst_KissDecoder::byteByByte()
{
    const QByteArray frame = hex("00DBDBC0C0DB");
    const QByteArray stream = kissEncodeFrame(frame) + kissEncodeFrame(frame);
    KissDecoder d;
    QVector<QByteArray> got;
    for (char c : stream)
        got += d.feed(QByteArray(1, c));
    QCOMPARE(got.size(), 2);
    QCOMPARE(got.at(0), frame);
    QCOMPARE(got.at(1), frame);
}

void tst_KissDecoder::largeFrameRoundTrip()
{
    QByteArray frame(1, '\0');
    // One command byte plus 65559 payload bytes makes 65560, which must equal kiss::MaxFrame. Two
    // of every three bytes need escaping, which lifts the encoded size past 100000.
    for (int i = 0; i < 65559; ++i)
        frame.append(char(i % 3 == 0 ? 0xC0 : (i % 3 == 1 ? 0xDB : i)));
    QCOMPARE(frame.size(), kiss::MaxFrame);
    const QByteArray encoded = kissEncodeFrame(frame);
    QVERIFY(encoded.size() > 100000);
    QCOMPARE(encoded.count(char(0xC0)), 2); // only the two FENDs
    KissDecoder d;
    const QVector<QByteArray> got = d.feed(encoded);
    QCOMPARE(got.size(), 1);
    QCOMPARE(got.at(0), frame);
}

void tst_KissDecoder::oversizedFrameDropped()
{
    KissDecoder d;
    QByteArray big(1, '\0');
    // One byte more than kiss::MaxFrame, split over two reads so the limit is crossed inside the
    // second feed.
    big.append(QByteArray(kiss::MaxFrame, 'x'));
    QVector<QByteArray> got = d.feed(QByteArray(1, char(0xC0)) + big.left(40000));
    got += d.feed(big.mid(40000));
    QVERIFY(d.bufferedBytes() <= kiss::MaxFrame);
    // The first C0 ends the oversized frame, which is discarded and counted. The next C0 closes an
    // empty frame that is dropped, so only 00 AA comes out.
    got += d.feed(hex("C0C000AAC0"));
    QCOMPARE(got.toList(), QList<QByteArray>{hex("00AA")});
    QCOMPARE(d.oversizedFrames(), 1);
}

QTEST_APPLESS_MAIN(tst_KissDecoder)
#include "tst_kiss_decoder.moc"
