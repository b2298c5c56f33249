/*
 * Checks escapeOutsideText against a table of inputs, each with its expected result for the
 * default mode, Bare and InQuotes. It then sweeps every basic-plane character through both modes.
 * Each result must read back exactly through the local unescaped helper, hold no character that
 * breaksALine flags, and, inside quotes, hold no unescaped quote.
 */
#include "outside_text.h"

#include <QtTest>

#include <optional>

using namespace zgw;

namespace {
// Reads an escaped text back; empty optional where it is not one escapeOutsideText can give.
std::optional<QString> unescaped(const QString &text)
{
    // Copies characters until a backslash, then decodes one escape: n, r and t become control
    // characters, a backslash or quote stands for itself, and x or u takes two or four hex digits.
    // Any other letter is rejected.
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\\')) {
            out += c;
            continue;
        }
        // A backslash at the very end has nothing to escape, so the text is rejected.
        if (++i >= text.size())
            return std::nullopt;
        const QChar e = text.at(i);
        int digits = 0;
        if (e == QLatin1Char('n'))
            out += QLatin1Char('\n');
        else if (e == QLatin1Char('r'))
            out += QLatin1Char('\r');
        else if (e == QLatin1Char('t'))
            out += QLatin1Char('\t');
        else if (e == QLatin1Char('\\') || e == QLatin1Char('"'))
            out += e;
        else if (e == QLatin1Char('x'))
            digits = 2;
        else if (e == QLatin1Char('u'))
            digits = 4;
        else
            return std::nullopt;
        if (digits > 0) {
            bool ok = false;
            // For "\x1B" the index i sits on x at 1, so mid(2, 2) is "1B", which gives U+001B.
            const ushort u = text.mid(i + 1, digits).toUShort(&ok, 16);
            // The digits must all lie inside the text. For "\x4" the size is 3 and 1 + 2 >= 3, so
            // a short tail is rejected even when its digits parse.
            if (!ok || i + digits >= text.size())
                return std::nullopt;
            out += QChar(u);
            // Skips the digits just read, so the loop resumes after the escape.
            i += digits;
        }
    }
    return out;
}

// What may never stand bare in an escaped text: what breaks a line, or reorders the rest of it.
bool breaksALine(QChar c)
{
    // Covers C0 below 0x20, DEL and C1 from 0x7F to 0x9F, the line and paragraph separators, the
    // embeddings and overrides U+202A to U+202E, and the isolates U+2066 to U+2069.
    const ushort u = c.unicode();
    return u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029 ||
           (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}
} // namespace

class TstGatewayOutsideText : public QObject
{
    Q_OBJECT

private slots:
    void escapes_data()
    {
        // Columns: the raw text, the expected output for the default mode and Bare, and the
        // expected output for InQuotes.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("bare");
        QTest::addColumn<QString>("inQuotes");
        QTest::newRow("plain") << "CC one-2 (ver 101)"
                               << "CC one-2 (ver 101)"
                               << "CC one-2 (ver 101)";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
        QTest::newRow("line ends and tab") << "a\nb\r\nc\td"
                                           << "a\\nb\\r\\nc\\td"
                                           << "a\\nb\\r\\nc\\td";
        // The newlines are escaped, so an injected timestamp cannot begin a line of its own. The
        // quote stays bare unless the text sits in quotes.
        QTest::newRow("forged entry") << "x\"\n\n09:59:59: FORGED ENTRY"
                                      << "x\"\\n\\n09:59:59: FORGED ENTRY"
                                      << "x\\\"\\n\\n09:59:59: FORGED ENTRY";
        // Characters below 0x100 with no letter escape become \x with two uppercase hex digits.
        QTest::newRow("NUL and other C0") << QString(QChar(0)) + "\x01\x1b[2J\x1f"
                                          << "\\x00\\x01\\x1B[2J\\x1F"
                                          << "\\x00\\x01\\x1B[2J\\x1F";
        QTest::newRow("DEL") << "a\x7f"
                             << "a\\x7F"
                             << "a\\x7F";
        QTest::newRow("C1") << QString::fromUtf8("\u0080\u0085\u009b\u009f") << "\\x80\\x85\\x9B\\x9F"
                            << "\\x80\\x85\\x9B\\x9F";
        QTest::newRow("line and paragraph separators")
            << QString::fromUtf8("a\u2028b\u2029") << "a\\u2028b\\u2029"
            << "a\\u2028b\\u2029";
        // A right-to-left override in a client's name would show the rest of the line reversed.
        QTest::newRow("bidirectional embeddings and overrides")
            << QString::fromUtf8("CC\u202Eeno\u202A\u202B\u202C\u202D")
            << "CC\\u202Eeno\\u202A\\u202B\\u202C\\u202D"
            << "CC\\u202Eeno\\u202A\\u202B\\u202C\\u202D";
        QTest::newRow("bidirectional isolates")
            << QString::fromUtf8("\u2066a\u2067b\u2068c\u2069") << "\\u2066a\\u2067b\\u2068c\\u2069"
            << "\\u2066a\\u2067b\\u2068c\\u2069";
        // Each of these sits just outside an escaped range, which pins the range ends to
        // U+202A–U+202E and U+2066–U+2069.
        QTest::newRow("beside the bidirectional controls kept")
            << QString::fromUtf8("\u2027\u202F\u2065\u206A") << QString::fromUtf8("\u2027\u202F\u2065\u206A")
            << QString::fromUtf8("\u2027\u202F\u2065\u206A");
        // A typed backslash and n stays apart from an escaped line end.
        QTest::newRow("backslash") << "C:\\new\\\n"
                                   << "C:\\\\new\\\\\\n"
                                   << "C:\\\\new\\\\\\n";
        // Quotes are the only case where the two modes differ.
        QTest::newRow("quotes") << "say \"hi\""
                                << "say \"hi\""
                                << "say \\\"hi\\\"";
        QTest::newRow("printable beyond ASCII kept")
            << QString::fromUtf8("\u00a0\u00e9\u0416 <br> \U0001F6F0")
            << QString::fromUtf8("\u00a0\u00e9\u0416 <br> \U0001F6F0")
            << QString::fromUtf8("\u00a0\u00e9\u0416 <br> \U0001F6F0");
    }
    void escapes()
    {
        QFETCH(QString, text);
        QFETCH(QString, bare);
        QFETCH(QString, inQuotes);
        // The single-argument call must match Bare, which pins the default mode.
        QCOMPARE(escapeOutsideText(text), bare);
        QCOMPARE(escapeOutsideText(text, OutsideTextQuoting::Bare), bare);
        QCOMPARE(escapeOutsideText(text, OutsideTextQuoting::InQuotes), inQuotes);
    }

    // Every character of the basic plane, alone and between others: the result never holds one that
    // breaks a line, inside quotes never a bare quote, and it reads back as the text it was, so no
    // two texts look alike once escaped.
    void everyCharacterReadsBack()
    {
        // Lone surrogates are skipped, so QChar(u) always forms a whole character.
        for (uint u = 0; u <= 0xFFFF; ++u) {
            if (QChar::isSurrogate(u))
                continue;
            // The trailing literal backslash and n check that an escaped backslash never merges
            // with the next letter into a line-end escape.
            const QString text = QStringLiteral("a") + QChar(u) + QStringLiteral("\\n");
            for (OutsideTextQuoting q : {OutsideTextQuoting::Bare, OutsideTextQuoting::InQuotes}) {
                const QString escaped = escapeOutsideText(text, q);
                const auto back = unescaped(escaped);
                QVERIFY2(back && *back == text,
                         qPrintable(QStringLiteral("U+%1").arg(u, 4, 16, QLatin1Char('0'))));
                for (int i = 0; i < escaped.size(); ++i) {
                    QVERIFY(!breaksALine(escaped.at(i)));
                    // Inside quotes, every quote character in the output must follow a backslash.
                    if (q == OutsideTextQuoting::InQuotes && escaped.at(i) == QLatin1Char('"'))
                        QVERIFY(i > 0 && escaped.at(i - 1) == QLatin1Char('\\'));
                }
            }
        }
    }
};

// No application object is created, since the tests need no event loop.
QTEST_APPLESS_MAIN(TstGatewayOutsideText)
#include "tst_gateway_outside_text.moc"
