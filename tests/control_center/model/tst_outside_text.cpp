/*
 * Tests OutsideText's two escapers and its rich-text wrapper. escaped turns control characters, C1
 * codes, line and paragraph separators and bidirectional controls into backslash escapes. It
 * leaves backslashes and text beyond Latin-1 untouched, so escaping twice gives the same result.
 * escapedKeepingLines differs only in keeping LF, CR LF and tab literal. asRichText must give
 * markup that QTextDocument shows as exactly the input, with no image tag, and cut at 2,000
 * characters followed by an ellipsis.
 */
#include "outside_text.h"

#include <QTextDocument>
#include <QtTest>

// Outside text quoted in a diagnostic stays on its line; in rich text it reads as itself.
class TstOutsideText : public QObject
{
    Q_OBJECT

private slots:
    void escaped_data();
    void escaped();
    void asRichText_data();
    void asRichText();
};

// Each row gives the input, its escaped form and its form keeping lines. The last two columns
// differ only where a line feed, CR LF pair or tab occurs.
void TstOutsideText::escaped_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("escaped");
    QTest::addColumn<QString>("keepingLines");
    QTest::newRow("plain") << "Power <b> & \"q\""
                           << "Power <b> & \"q\""
                           << "Power <b> & \"q\"";
    QTest::newRow("line feed") << "a\nb"
                               << "a\\nb"
                               << "a\nb";
    QTest::newRow("CR LF") << "a\r\nb"
                           << "a\\r\\nb"
                           << "a\r\nb";
    // A CR not followed by LF is escaped in both forms; only the CR LF pair counts as a line
    // break.
    QTest::newRow("lone CR") << "a\rb\r"
                             << "a\\rb\\r"
                             << "a\\rb\\r";
    QTest::newRow("tab") << "a\tb"
                         << "a\\tb"
                         << "a\tb";
    // ESC, NUL and DEL become \x escapes with two lowercase hex digits.
    QTest::newRow("ESC, NUL, DEL") << QString("\x1b[31m") + QChar(0) + "\x7f"
                                   << "\\x1b[31m\\x00\\x7f"
                                   << "\\x1b[31m\\x00\\x7f";
    QTest::newRow("C1") << QString::fromUtf8("a\xc2\x9b"
                                             "b\xc2\x85")
                        << "a\\x9bb\\x85"
                        << "a\\x9bb\\x85";
    QTest::newRow("line separators") << QString::fromUtf8("a\xe2\x80\xa8"
                                                          "b\xe2\x80\xa9")
                                     << "a\\u2028b\\u2029"
                                     << "a\\u2028b\\u2029";
    // A right-to-left override in a reason phrase would reverse the rest of its log line.
    QTest::newRow("bidirectional overrides and embeddings")
        << QString::fromUtf8("a\u202ab\u202bc\u202cd\u202de\u202ef")
        << "a\\u202ab\\u202bc\\u202cd\\u202de\\u202ef"
        << "a\\u202ab\\u202bc\\u202cd\\u202de\\u202ef";
    QTest::newRow("bidirectional isolates")
        << QString::fromUtf8("a\u2066b\u2067c\u2068d\u2069e") << "a\\u2066b\\u2067c\\u2068d\\u2069e"
        << "a\\u2066b\\u2067c\\u2068d\\u2069e";
    // Escaping twice changes nothing: a backslash is never escaped.
    QTest::newRow("backslash") << "C:\\x1b\\n"
                               << "C:\\x1b\\n"
                               << "C:\\x1b\\n";
    // Letters and symbols beyond Latin-1 pass through unchanged in both forms.
    QTest::newRow("beyond Latin-1 kept") << QString::fromUtf8("Мощность ✓") << QString::fromUtf8("Мощность ✓")
                                         << QString::fromUtf8("Мощность ✓");
}

void TstOutsideText::escaped()
{
    QFETCH(QString, text);
    QFETCH(QString, escaped);
    QFETCH(QString, keepingLines);
    QCOMPARE(OutsideText::escaped(text), escaped);
    QCOMPARE(OutsideText::escapedKeepingLines(text), keepingLines);
    // Escaping an already escaped string must return it unchanged. The backslash row depends on
    // this.
    QCOMPARE(OutsideText::escaped(escaped), escaped);
}

void TstOutsideText::asRichText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    // In these rows the rendered plain text must equal the input, so any markup in it has to show
    // as literal characters.
    const auto same = [](const char *name, const QString &text) { QTest::newRow(name) << text << text; };
    same("image", "<img src=\"/tmp/x.png\">Computer and power");
    same("bold and entity", "<b>x</b> & y &amp;");
    same("table", "<font size=100 color=red>FORGED</font><table width=3000 border=1>");
    same("lines and spaces", "Packet: 1 <i>M</i> 5\n   Field:  x\n");
    const QString word = QStringLiteral("Voltage <b> ");
    // The word is 12 characters long. It is repeated past MaxTipCharacters and then cut to exactly
    // 2,000 characters, which must come through whole with no ellipsis.
    const QString atMost = word.repeated(OutsideText::MaxTipCharacters / word.size() + 1).left(2000);
    same("2,000 characters whole", atMost);
    // A description of 100 KB would make a tip taller than any screen.
    const QString huge = word.repeated(100 * 1024 / word.size());
    QTest::newRow("100 KB cut") << huge << huge.left(2000) + QChar(0x2026);
    // A character outside the BMP across the cut is left out whole, not halved.
    const QString pair = QString::fromUtf8("\xf0\x9f\x9b\xb0");
    // The 4-byte UTF-8 sequence becomes a surrogate pair at indexes 1,999 and 2,000, so a cut at
    // 2,000 would split it. The expected output drops both halves and ends in the ellipsis.
    const QString across = QString(1999, QLatin1Char('x')) + pair + QStringLiteral("tail");
    QTest::newRow("surrogate pair at the cut") << across << QString(1999, QLatin1Char('x')) + QChar(0x2026);
}

void TstOutsideText::asRichText()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    const QString rich = OutsideText::asRichText(text);
    // Qt's heuristic must see the result as rich text. Its rendered text must still equal the
    // expected string, so every < and & in the input has to arrive escaped.
    QVERIFY(Qt::mightBeRichText(rich));
    QTextDocument doc;
    doc.setHtml(rich);
    QCOMPARE(doc.toPlainText(), shown);
    // No literal image tag may remain in the markup, whatever the input held.
    QVERIFY(!rich.contains(QLatin1String("<img")));
}

QTEST_MAIN(TstOutsideText)
#include "tst_outside_text.moc"
