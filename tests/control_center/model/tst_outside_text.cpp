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
    QTest::newRow("lone CR") << "a\rb\r"
                             << "a\\rb\\r"
                             << "a\\rb\\r";
    QTest::newRow("tab") << "a\tb"
                         << "a\\tb"
                         << "a\tb";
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
    // Escaping twice changes nothing: a backslash is never escaped.
    QTest::newRow("backslash") << "C:\\x1b\\n"
                               << "C:\\x1b\\n"
                               << "C:\\x1b\\n";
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
    QCOMPARE(OutsideText::escaped(escaped), escaped);
}

void TstOutsideText::asRichText_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("image") << "<img src=\"/tmp/x.png\">Computer and power";
    QTest::newRow("bold and entity") << "<b>x</b> & y &amp;";
    QTest::newRow("table") << "<font size=100 color=red>FORGED</font><table width=3000 border=1>";
    QTest::newRow("lines and spaces") << "Packet: 1 <i>M</i> 5\n   Field:  x\n";
}

void TstOutsideText::asRichText()
{
    QFETCH(QString, text);
    const QString rich = OutsideText::asRichText(text);
    QVERIFY(Qt::mightBeRichText(rich));
    QTextDocument doc;
    doc.setHtml(rich);
    QCOMPARE(doc.toPlainText(), text);
    QVERIFY(!rich.contains(QLatin1String("<img")));
}

QTEST_MAIN(TstOutsideText)
#include "tst_outside_text.moc"
