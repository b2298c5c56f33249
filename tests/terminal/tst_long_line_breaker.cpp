/*
 * Checks LongLineBreaker::apply with a block bound of 5. Given a text and the number of characters
 * already in the pane's last block, apply inserts a newline wherever the block would grow past 5
 * characters. The count restarts after \n, \r, U+2029, U+FDD0 and U+FDD1, but not after U+2028. A
 * surrogate pair is never split between two blocks.
 */
#include "long_line_breaker.h"

#include <QtTest>

class TstLongLineBreaker : public QObject
{
    Q_OBJECT
private slots:
    void breaks_data();
    void breaks();
};

void TstLongLineBreaker::breaks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("column"); // characters already in the pane's last block
    QTest::addColumn<QString>("shown");
    const QString pair = QString::fromUtf8("\xf0\x9f\x98\x80"); // one character, two UTF-16 units
    QTest::newRow("short") << "abc" << 0 << "abc";
    QTest::newRow("exactly the bound") << "abcd" << 1 << "abcd";
    // 3 characters plus "ab" reach 5, so the break goes before 'c', and "cdef" fits in the new
    // block.
    QTest::newRow("counted across chunks") << "abcdef" << 3 << "ab\ncdef";
    QTest::newRow("block already full") << "ab" << 5 << "\nab";
    QTest::newRow("long text, many blocks") << "abcdefghijklm" << 0 << "abcde\nfghij\nklm";
    // "ab" fills the block, then "c" starts a new one. After the \n, "defg" is 4 characters, and
    // after the \r, "hijkl" is exactly 5, so neither needs a break.
    QTest::newRow("line ends restart the count") << "abc\ndefg\rhijkl" << 3 << "ab\nc\ndefg\rhijkl";
    QTest::newRow("paragraph separator restarts")
        << QString("abc") + QChar(0x2029) + "defgh" << 3 << QString("ab\nc") + QChar(0x2029) + "defgh";
    QTest::newRow("frame marks restart")
        << QString("ab") + QChar(0xFDD0) + "cdefg" + QChar(0xFDD1) + "hijkl" << 4
        << QString("a\nb") + QChar(0xFDD0) + "cdefg" + QChar(0xFDD1) + "hijkl";
    // The separator counts as a character: "ab" + U+2028 + "cd" makes 5, so 'e' starts a new
    // block.
    QTest::newRow("line separator does not")
        << QString("ab") + QChar(0x2028) + "cde" << 0 << QString("ab") + QChar(0x2028) + "cd\ne";
    // The pair would take places 5 and 6, so it moves whole to the next block.
    QTest::newRow("pair kept whole") << ("abcd" + pair + "e") << 0 << ("abcd\n" + pair + "e");
    QTest::newRow("pair at the end fits") << ("abc" + pair) << 0 << ("abc" + pair);
    // The block is already full, so the break comes first, and the pair then fits whole in the new
    // block.
    QTest::newRow("pair after a full block") << (pair + "x") << 5 << ("\n" + pair + "x");
}

void TstLongLineBreaker::breaks()
{
    QFETCH(QString, text);
    QFETCH(int, column);
    QFETCH(QString, shown);
    QCOMPARE(LongLineBreaker::apply(text, column, 5), shown);
}

QTEST_GUILESS_MAIN(TstLongLineBreaker)
#include "tst_long_line_breaker.moc"
