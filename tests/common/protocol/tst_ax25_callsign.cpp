// The one AX.25 callsign decoder, shared by the gateway and the control center.

#include "ax25_callsign.h"

#include <QtTest>

namespace {
// Turns the hex text of each row into the raw bytes the decoder is given.
QByteArray hex(const char *h)
{
    return QByteArray::fromHex(h);
}
} // namespace

class TstAx25Callsign : public QObject
{
    Q_OBJECT

private slots:
    void decodeCallsign_data();
    void decodeCallsign();
};

// Each row pairs the bytes given to the decoder with the callsign it must return. The rows cover a
// stop at a shifted space or a zero byte, the six-byte limit, characters that are dropped or kept,
// and input shorter than six bytes or empty.
void TstAx25Callsign::decodeCallsign_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("callsign");
    QTest::newRow("stops at shifted space") << hex("828462868840") << "AB1CD";
    QTest::newRow("six characters") << hex("82846286888A") << "AB1CDE";
    QTest::newRow("stops at zero") << hex("828400868840") << "AB";
    // The seventh byte would add a character if it were read, so the result shows that only six
    // are taken.
    QTest::newRow("only six bytes read") << hex("8284628688408A") << "AB1CD";
    // '/' (0x2F << 1 = 0x5E), '.' and a control character never reach a file name.
    QTest::newRow("path characters dropped") << hex("5E5C825C5C84") << "AB";
    QTest::newRow("control character dropped") << hex("1482843A8688") << "ABCD";
    QTest::newRow("hyphen kept") << hex("82845A868840") << "AB-CD";
    QTest::newRow("short input") << hex("8284") << "AB";
    QTest::newRow("empty") << QByteArray() << "";
}

void TstAx25Callsign::decodeCallsign()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, callsign);
    // The array's size goes in as the length, so the empty row checks that a length of zero gives
    // an empty callsign.
    QCOMPARE(ax25_decode_callsign(reinterpret_cast<const quint8 *>(bytes.constData()), bytes.size()),
             callsign);
}

QTEST_GUILESS_MAIN(TstAx25Callsign)
#include "tst_ax25_callsign.moc"
