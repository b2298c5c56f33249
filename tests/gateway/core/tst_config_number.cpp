/*
 * Table-driven tests for the configuration number parsers. parseConfigNumber is tested under the
 * Decimal, CNumber and Hex syntaxes, parseConfigSignedDecimal for signed text, and
 * parseConfigNumberMax for an upper limit and the critical message it logs. Each _data function
 * builds rows of input text with the expected status and value, and its test function fetches one
 * row per run and compares the results. Every failing row expects a value of 0.
 */
#include "config_number.h"

#include <QtTest>

using namespace zgw;

// These declarations let the enum types be used as QTest data columns and in QFETCH.
Q_DECLARE_METATYPE(ConfigNumberSyntax)
Q_DECLARE_METATYPE(ConfigNumber::Status)

class tst_ConfigNumber : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void signedDecimal_data();
    void signedDecimal();
    void rangeCheck_data();
    void rangeCheck();
    void refusedValueShownEscaped();
};

void tst_ConfigNumber::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<ConfigNumberSyntax>("syntax");
    QTest::addColumn<ConfigNumber::Status>("status");
    QTest::addColumn<quint64>("value");

    // Short aliases keep each row on one line.
    const auto D = ConfigNumberSyntax::Decimal;
    const auto C = ConfigNumberSyntax::CNumber;
    const auto H = ConfigNumberSyntax::Hex;
    const auto Ok = ConfigNumber::Ok;
    const auto Bad = ConfigNumber::Invalid;
    const auto Big = ConfigNumber::OutOfRange;

    QTest::newRow("dec 2323") << "2323" << D << Ok << quint64(2323);
    // Decimal ignores a leading zero, whereas CNumber reads "010" as octal 8 (see "c octal").
    QTest::newRow("dec leading zero stays decimal") << "010" << D << Ok << quint64(10);
    // Blanks around the number are accepted, but a blank inside it makes the text Invalid ("dec
    // inner blank").
    QTest::newRow("dec blanks around") << " 500\n" << D << Ok << quint64(500);
    QTest::newRow("dec hex text") << "0x913" << D << Bad << quint64(0);
    QTest::newRow("dec letters") << "abc" << D << Bad << quint64(0);
    QTest::newRow("dec empty") << "" << D << Bad << quint64(0);
    QTest::newRow("dec negative") << "-1" << D << Bad << quint64(0);
    QTest::newRow("dec trailing junk") << "12a" << D << Bad << quint64(0);
    QTest::newRow("dec inner blank") << "1 2" << D << Bad << quint64(0);
    // These two rows test the boundary: 2^64−1 parses, while 2^64 is reported as OutOfRange rather
    // than Invalid.
    QTest::newRow("dec max u64") << "18446744073709551615" << D << Ok << Q_UINT64_C(18446744073709551615);
    QTest::newRow("dec above u64") << "18446744073709551616" << D << Big << quint64(0);

    // CNumber picks the base from the prefix. 0x913 is hex: 9·256 + 1·16 + 3 = 2323. A leading 0
    // means octal, and anything else is decimal.
    QTest::newRow("c hex") << "0x913" << C << Ok << quint64(2323);
    QTest::newRow("c hex upper prefix") << "0XFF" << C << Ok << quint64(255);
    QTest::newRow("c octal") << "010" << C << Ok << quint64(8);
    QTest::newRow("c zero") << "0" << C << Ok << quint64(0);
    QTest::newRow("c decimal") << "2323" << C << Ok << quint64(2323);
    // 8 is not an octal digit, so "08" is Invalid under CNumber.
    QTest::newRow("c bad octal digit") << "08" << C << Bad << quint64(0);
    QTest::newRow("c prefix only") << "0x" << C << Bad << quint64(0);
    QTest::newRow("c letters") << "abc" << C << Bad << quint64(0);
    // A 1 followed by sixteen hex zeros is 2^64, one more than quint64 can hold.
    QTest::newRow("c hex above u64") << "0x10000000000000000" << C << Big << quint64(0);

    // Hex takes an optional 0x prefix and reads bare digits as hex, so "10" gives 16.
    QTest::newRow("hex with prefix") << "0x2" << H << Ok << quint64(2);
    QTest::newRow("hex without prefix") << "FF" << H << Ok << quint64(255);
    QTest::newRow("hex lower") << "ff" << H << Ok << quint64(255);
    QTest::newRow("hex digits look decimal") << "10" << H << Ok << quint64(16);
    QTest::newRow("hex junk") << "0xZZ" << H << Bad << quint64(0);
    QTest::newRow("hex prefix only") << "0x" << H << Bad << quint64(0);
    QTest::newRow("hex empty") << "" << H << Bad << quint64(0);
}

void tst_ConfigNumber::parse()
{
    QFETCH(QString, text);
    QFETCH(ConfigNumberSyntax, syntax);
    QFETCH(ConfigNumber::Status, status);
    QFETCH(quint64, value);

    const ConfigNumber n = parseConfigNumber(text, syntax);
    QCOMPARE(n.status, status);
    QCOMPARE(n.value, value);
    // ok() must agree with status for every row.
    QCOMPARE(n.ok(), status == ConfigNumber::Ok);
}

void tst_ConfigNumber::signedDecimal_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<ConfigNumber::Status>("status");
    QTest::addColumn<qint64>("value");

    QTest::newRow("one") << "1" << ConfigNumber::Ok << qint64(1);
    QTest::newRow("minus one") << "-1" << ConfigNumber::Ok << qint64(-1);
    QTest::newRow("plus") << "+7" << ConfigNumber::Ok << qint64(7);
    QTest::newRow("sign only") << "-" << ConfigNumber::Invalid << qint64(0);
    QTest::newRow("text") << "yes" << ConfigNumber::Invalid << qint64(0);
    // The minimum is accepted even though its magnitude is one above the maximum. The same digits
    // without the sign are OutOfRange.
    QTest::newRow("min") << "-9223372036854775808" << ConfigNumber::Ok << std::numeric_limits<qint64>::min();
    QTest::newRow("above max") << "9223372036854775808" << ConfigNumber::OutOfRange << qint64(0);
}

void tst_ConfigNumber::signedDecimal()
{
    QFETCH(QString, text);
    QFETCH(ConfigNumber::Status, status);
    QFETCH(qint64, value);

    const ConfigSignedNumber n = parseConfigSignedDecimal(text);
    QCOMPARE(n.status, status);
    QCOMPARE(n.value, value);
}

void tst_ConfigNumber::rangeCheck_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<ConfigNumberSyntax>("syntax");
    QTest::addColumn<ConfigNumber::Status>("status");
    QTest::addColumn<quint64>("value");

    // The limit is inclusive: 0xFFFF itself is Ok.
    QTest::newRow("port in range") << "2323" << ConfigNumberSyntax::CNumber << ConfigNumber::Ok
                                   << quint64(2323);
    QTest::newRow("port at limit") << "0xFFFF" << ConfigNumberSyntax::CNumber << ConfigNumber::Ok
                                   << quint64(65535);
    // Cutting to 16 bits would give 4464, a port nobody configured.
    QTest::newRow("port above limit")
        << "70000" << ConfigNumberSyntax::CNumber << ConfigNumber::OutOfRange << quint64(0);
    // The range check applies under Decimal syntax too, not only CNumber.
    QTest::newRow("port above limit decimal")
        << "65536" << ConfigNumberSyntax::Decimal << ConfigNumber::OutOfRange << quint64(0);
    // Unparsable text stays Invalid, and no range message is expected for it.
    QTest::newRow("invalid is no range error")
        << "abc" << ConfigNumberSyntax::CNumber << ConfigNumber::Invalid << quint64(0);
}

void tst_ConfigNumber::rangeCheck()
{
    QFETCH(QString, text);
    QFETCH(ConfigNumberSyntax, syntax);
    QFETCH(ConfigNumber::Status, status);
    QFETCH(quint64, value);

    // Only OutOfRange rows expect the critical message, with the text inserted. QTest fails the
    // row if the expected message is not logged.
    if (status == ConfigNumber::OutOfRange)
        QTest::ignoreMessage(
            QtCriticalMsg,
            qPrintable(QStringLiteral("Parameter TcpPort value \"%1\" is out of range (0..65535), ignored")
                           .arg(text)));
    // 0xFFFF is the upper limit for the TcpPort parameter.
    const ConfigNumber n = parseConfigNumberMax(QStringLiteral("TcpPort"), text, syntax, 0xFFFF);
    QCOMPARE(n.status, status);
    QCOMPARE(n.value, value);
}

// The refused value is the file's text: shown escaped within its quotes, on the line of its message.
void tst_ConfigNumber::refusedValueShownEscaped()
{
    // The doubled backslashes match a message that shows a literal backslash-n and backslash-t in
    // place of the raw newline and tab.
    QTest::ignoreMessage(QtCriticalMsg,
                         "Parameter TcpPort value \"\\n70000\\t\" is out of range (0..65535), ignored");
    const ConfigNumber n =
        parseConfigNumberMax(QStringLiteral("TcpPort"), "\n70000\t", ConfigNumberSyntax::CNumber, 0xFFFF);
    // The newline and tab around 70000 are trimmed before parsing, so the result is OutOfRange
    // rather than Invalid.
    QCOMPARE(n.status, ConfigNumber::OutOfRange);
}

QTEST_APPLESS_MAIN(tst_ConfigNumber)
#include "tst_config_number.moc"
