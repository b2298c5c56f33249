/*
 * Checks how TelbusFieldRecord turns text into typed QVariant values and back for each field type
 * and bit width, and how it handles type names, limit copies, its text dump, copying and reset.
 * Each *_data slot declares QTest columns and fills rows, and the slot of the same name fetches
 * them by name, so column names and types must agree in both. textToValue is static and takes the
 * type, width and an out flag. valueToText reads FldType, FldLen, radix and FldValue from an
 * instance, so the tests set those fields before calling it. roundTrip chains the two conversions.
 */
#include "telbus_field_record.h"
#include "telbus_limit_record.h"

#include <QtTest>

#include <limits>

using F = TelbusFieldRecord;

class TestTelbusFieldRecord : public QObject
{
    Q_OBJECT
private slots:
    void textToValue_data();
    void textToValue();
    void valueToText_data();
    void valueToText();
    void roundTrip_data();
    void roundTrip();
    void str2type();
    void textAndCopies();
};

// Each row gives a field type, its bit width and the input text, then the QVariant expected back
// and whether it is accepted. The value is checked on rejected rows too, so a failing parse must
// still return exactly that value.
void TestTelbusFieldRecord::textToValue_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<uint>("bits");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("ok");

    QTest::newRow("int8 0x7F") << int(F::INT) << 8u << "0x7F" << QVariant(127) << true;
    QTest::newRow("int8 -128 is the minimum") << int(F::INT) << 8u << "-128" << QVariant(-128) << true;
    // The signed 8-bit range is -128 to 127. A number outside it still comes back as parsed, here
    // -129, and only the flag reports the failure.
    QTest::newRow("int8 -129") << int(F::INT) << 8u << "-129" << QVariant(-129) << false;
    QTest::newRow("int8 128") << int(F::INT) << 8u << "128" << QVariant(128) << false;
    // A leading zero reads the text as octal, so 010 gives 8, just as 0x reads hex in the first
    // row.
    QTest::newRow("int8 octal") << int(F::INT) << 8u << "010" << QVariant(8) << true;
    QTest::newRow("int8 letters") << int(F::INT) << 8u << "abc" << QVariant(0) << false;
    QTest::newRow("int empty") << int(F::INT) << 8u << "" << QVariant(0) << false;
    QTest::newRow("int32 min") << int(F::INT) << 32u << "-2147483648" << QVariant(INT_MIN) << true;
    // From 33 bits on the value is a qlonglong. A signed 33-bit field holds -2^32 to 2^32-1, so
    // -4294967296 is its minimum and 4294967296 is one past its maximum.
    QTest::newRow("int33 min") << int(F::INT) << 33u << "-4294967296" << QVariant(qlonglong(-4294967296LL))
                               << true;
    QTest::newRow("int33 above") << int(F::INT) << 33u << "4294967296" << QVariant(qlonglong(4294967296LL))
                                 << false;
    QTest::newRow("int64 min") << int(F::INT) << 64u << "-9223372036854775808"
                               << QVariant(qlonglong(std::numeric_limits<qint64>::min())) << true;
    QTest::newRow("int64 max hex") << int(F::INT) << 64u << "0x7FFFFFFFFFFFFFFF"
                                   << QVariant(qlonglong(std::numeric_limits<qint64>::max())) << true;
    // Unsigned ranges run from 0 to 2^bits-1: 255 for 8 bits, 1 for one bit, 0x7FFFFFFFFFFFFFFF
    // for 63 bits. That is why the rows near this one fail just above those limits.
    QTest::newRow("uint8 256") << int(F::UINT) << 8u << "256" << QVariant(256u) << false;
    QTest::newRow("uint32 max") << int(F::UINT) << 32u << "0xFFFFFFFF" << QVariant(0xFFFFFFFFu) << true;
    QTest::newRow("uint1 2") << int(F::UINT) << 1u << "2" << QVariant(2u) << false;
    QTest::newRow("uint63 above") << int(F::UINT) << 63u << "0x8000000000000000"
                                  << QVariant(qulonglong(0x8000000000000000ULL)) << false;
    QTest::newRow("uint64 max") << int(F::UINT) << 64u << "0xFFFFFFFFFFFFFFFF"
                                << QVariant(qulonglong(std::numeric_limits<quint64>::max())) << true;
    // A comma is accepted as the decimal point. A FLOAT field yields a float rather than a double,
    // which the type compare in textToValue catches.
    QTest::newRow("float comma") << int(F::FLOAT) << 32u << "1,5" << QVariant(1.5f) << true;
    QTest::newRow("double") << int(F::DOUBLE) << 64u << "-2.25" << QVariant(-2.25) << true;
    QTest::newRow("double junk") << int(F::DOUBLE) << 64u << "x" << QVariant(0.0) << false;
    QTest::newRow("string") << int(F::STRING) << 0u << QString::fromUtf8("h\xC3\xA9llo")
                            << QVariant(QString::fromUtf8("h\xC3\xA9llo")) << true;
    // DATA reads the text as hex byte pairs. An optional 0x or 0X prefix is dropped and adds no
    // byte, and a bare prefix gives an empty array that is still accepted.
    QTest::newRow("data") << int(F::DATA) << 16u << "1234" << QVariant(QByteArray("\x12\x34", 2)) << true;
    QTest::newRow("data with 0x adds no byte")
        << int(F::DATA) << 16u << "0x1234" << QVariant(QByteArray("\x12\x34", 2)) << true;
    QTest::newRow("data 0X") << int(F::DATA) << 16u << "0X0a0B" << QVariant(QByteArray("\x0a\x0b", 2))
                             << true;
    QTest::newRow("data empty") << int(F::DATA) << 0u << "0x" << QVariant(QByteArray()) << true;
    // BIT takes a number and is true for any nonzero value; text that is not a number is rejected.
    QTest::newRow("bit 2") << int(F::BIT) << 1u << "2" << QVariant(true) << true;
    QTest::newRow("bit 0") << int(F::BIT) << 1u << "0" << QVariant(false) << true;
    QTest::newRow("bit junk") << int(F::BIT) << 1u << "yes" << QVariant(false) << false;
    // TIME_T follows the width: 32 bits give an int, 64 bits a qlonglong that holds times past the
    // 32-bit limit.
    QTest::newRow("time_t 32") << int(F::TIME_T) << 32u << "1700000000" << QVariant(1700000000) << true;
    QTest::newRow("time_t 64 after 2038")
        << int(F::TIME_T) << 64u << "4102444800" << QVariant(qlonglong(4102444800LL)) << true;
    QTest::newRow("file") << int(F::FILE) << 0u << "fw/app.bin" << QVariant(QStringLiteral("fw/app.bin"))
                          << true;
    // A type number the record does not know yields an invalid QVariant yet still reports success.
    QTest::newRow("unknown type") << 42 << 8u << "1" << QVariant() << true;
}

void TestTelbusFieldRecord::textToValue()
{
    QFETCH(int, type);
    QFETCH(uint, bits);
    QFETCH(QString, text);
    QFETCH(QVariant, value);
    QFETCH(bool, ok);
    // The flag starts as the opposite of the expected result, so the compare passes only if
    // textToValue actually wrote it.
    bool accepted = !ok;
    const QVariant v = F::textToValue(text, type, bits, &accepted);
    QCOMPARE(accepted, ok);
    // Types are compared first because QVariant equality can convert between numeric types, which
    // would let an int pass for a qlonglong or a float for a double.
    QCOMPARE(v.userType(), value.userType());
    QCOMPARE(v, value);
}

void TestTelbusFieldRecord::valueToText_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<uint>("bits");
    QTest::addColumn<int>("radix");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");

    // Negative ints in hex are a sign followed by the magnitude, not a two's complement pattern:
    // -5 becomes -0x5. The minimum of each width prints its full magnitude, 0x80000000 for 32
    // bits.
    QTest::newRow("int16 hex negative") << int(F::INT) << 16u << int(F::RadixHex) << QVariant(-5) << "-0x5";
    QTest::newRow("int32 hex minimum")
        << int(F::INT) << 32u << int(F::RadixHex) << QVariant(INT_MIN) << "-0x80000000";
    QTest::newRow("int64 hex minimum")
        << int(F::INT) << 64u << int(F::RadixHex) << QVariant(qlonglong(std::numeric_limits<qint64>::min()))
        << "-0x8000000000000000";
    QTest::newRow("int dec") << int(F::INT) << 16u << int(F::RadixDec) << QVariant(-300) << "-300";
    QTest::newRow("uint8 hex") << int(F::UINT) << 8u << int(F::RadixHex) << QVariant(255u) << "0xff";
    QTest::newRow("uint64 hex") << int(F::UINT) << 64u << int(F::RadixHex)
                                << QVariant(qulonglong(0xFFFFFFFFFFFFFFFFULL)) << "0xffffffffffffffff";
    // Doubles ignore the radix, which is 0 in these rows, and print six significant digits, so
    // 1234567 becomes 1.23457e+06.
    QTest::newRow("double g6") << int(F::DOUBLE) << 64u << 0 << QVariant(1234567.0) << "1.23457e+06";
    QTest::newRow("data bytes") << int(F::DATA) << 16u << 0 << QVariant(QByteArray("\x12\x34", 2))
                                << "0x1234";
    // A string given to a DATA field is written as its bytes: A and B are 0x41 and 0x42.
    QTest::newRow("data text") << int(F::DATA) << 16u << 0 << QVariant(QStringLiteral("AB")) << "0x4142";
    QTest::newRow("bit") << int(F::BIT) << 1u << 0 << QVariant(true) << "1";
    // A STRING field given raw bytes keeps only the text before the first zero byte.
    QTest::newRow("decoded string stops at zero")
        << int(F::STRING) << 32u << 0 << QVariant(QByteArray("ab\0\0", 4)) << "ab";
    // An invalid value falls back to the record's FldValue text, which the test slot sets to DEF.
    QTest::newRow("empty value gives default text") << int(F::INT) << 8u << 0 << QVariant() << "DEF";
    QTest::newRow("unknown type") << 42 << 8u << 0 << QVariant(1) << "";
}

void TestTelbusFieldRecord::valueToText()
{
    QFETCH(int, type);
    QFETCH(uint, bits);
    QFETCH(int, radix);
    QFETCH(QVariant, value);
    QFETCH(QString, text);
    F f;
    f.FldType = type;
    f.FldLen = bits;
    f.radix = radix;
    f.FldValue = QStringLiteral("DEF");
    QCOMPARE(f.valueToText(value), text);
}

void TestTelbusFieldRecord::roundTrip_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<uint>("bits");
    QTest::addColumn<int>("radix");
    QTest::addColumn<QVariant>("value");

    const int hex = F::RadixHex, dec = F::RadixDec;
    QTest::newRow("int8 min dec") << int(F::INT) << 8u << dec << QVariant(-128);
    QTest::newRow("int8 min hex") << int(F::INT) << 8u << hex << QVariant(-128);
    QTest::newRow("int32 min hex") << int(F::INT) << 32u << hex << QVariant(INT_MIN);
    QTest::newRow("int64 min hex") << int(F::INT) << 64u << hex
                                   << QVariant(qlonglong(std::numeric_limits<qint64>::min()));
    QTest::newRow("int64 max dec") << int(F::INT) << 64u << dec
                                   << QVariant(qlonglong(std::numeric_limits<qint64>::max()));
    QTest::newRow("uint32 max hex") << int(F::UINT) << 32u << hex << QVariant(0xFFFFFFFFu);
    QTest::newRow("uint64 max dec") << int(F::UINT) << 64u << dec
                                    << QVariant(qulonglong(std::numeric_limits<quint64>::max()));
    QTest::newRow("float") << int(F::FLOAT) << 32u << dec << QVariant(-1.5f);
    QTest::newRow("double") << int(F::DOUBLE) << 64u << dec << QVariant(12345.5);
    QTest::newRow("string") << int(F::STRING) << 0u << dec << QVariant(QString::fromUtf8("Zelmont \xC3\xBC"));
    // The bytes 0x00 and 0xff check that the hex text keeps leading zeros and the top bit.
    QTest::newRow("data") << int(F::DATA) << 24u << dec << QVariant(QByteArray("\x00\xff\x10", 3));
    QTest::newRow("data empty") << int(F::DATA) << 0u << dec << QVariant(QByteArray());
    QTest::newRow("bit true") << int(F::BIT) << 1u << dec << QVariant(true);
    QTest::newRow("bit false") << int(F::BIT) << 1u << dec << QVariant(false);
    QTest::newRow("time_t 32") << int(F::TIME_T) << 32u << dec << QVariant(1700000000);
    QTest::newRow("time_t 64") << int(F::TIME_T) << 64u << dec << QVariant(qlonglong(4102444800LL));
    QTest::newRow("file") << int(F::FILE) << 0u << dec << QVariant(QStringLiteral("fw/app.bin"));
}

void TestTelbusFieldRecord::roundTrip()
{
    QFETCH(int, type);
    QFETCH(uint, bits);
    QFETCH(int, radix);
    QFETCH(QVariant, value);
    F f;
    f.FldType = type;
    f.FldLen = bits;
    f.radix = radix;
    bool ok = false;
    // The formatted text goes straight to the static parser, so every format valueToText writes,
    // in either radix, must be one textToValue reads back to an equal value.
    const QVariant back = F::textToValue(f.valueToText(value), type, bits, &ok);
    QVERIFY(ok);
    QCOMPARE(back, value);
}

void TestTelbusFieldRecord::str2type()
{
    F f;
    f.FldType = F::UINT;
    // A rejected name logs this warning and leaves FldType as it was. ignoreMessage must come
    // before the call, and the text, function signature included, must match exactly or the test
    // fails.
    QTest::ignoreMessage(QtWarningMsg,
                         "bool TelbusFieldRecord::str2type(const QString&) Unknown string with type: Int");
    QVERIFY(!f.str2type(QStringLiteral("Int")));
    QCOMPARE(f.FldType, int(F::UINT));
    QVERIFY(f.str2type(QStringLiteral("time_t")));
    QCOMPARE(f.FldType, int(F::TIME_T));
    QCOMPARE(f.typeDisplayName(), QStringLiteral("time_t"));
    // The static overload takes a type number and names an unknown one (Unknown).
    QCOMPARE(F::typeDisplayName(F::DATA), QStringLiteral("Hex data"));
    QCOMPARE(F::typeDisplayName(99), QStringLiteral("(Unknown)"));
}

void TestTelbusFieldRecord::textAndCopies()
{
    F f;
    f.FldType = F::UINT;
    f.FldName = QStringLiteral("Volt");
    f.FldOffset = 16;
    TelbusLimitRecord lim;
    // Each added limit gets the next key counting from 1, so adding the same source twice gives
    // two entries, keyed 1 and 2.
    f.addLimitCopy(&lim);
    f.addLimitCopy(&lim);
    QCOMPARE(f.limits.keys(), QList<int>({1, 2}));
    // toText writes the field line, with the type display name, name and offset, indented three
    // spaces. It then writes one six-space indented limit line per limit; these are empty because
    // both limits are default.
    QCOMPARE(f.toText(), QStringLiteral("   Field: UInt Volt 16\n      limit: \n      limit: \n"));

    // Taking and deleting a limit through the copy changes only the copy's map; the source must
    // still hold both entries.
    F copy(f);
    delete copy.limits.take(1);
    QCOMPARE(f.limits.size(), 2); // the source keeps its own limits
    // reset sets the type back to DATA but leaves the limits alone.
    f.reset();
    QCOMPARE(f.limits.size(), 2); // reset leaves limits in place
    QCOMPARE(f.FldType, int(F::DATA));
}

QTEST_GUILESS_MAIN(TestTelbusFieldRecord)
#include "tst_telbus_field_record.moc"
