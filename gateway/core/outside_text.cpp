#include "outside_text.h"

namespace zgw {

namespace {
// The line and paragraph separators, and the bidirectional embeddings, overrides and isolates: a
// right-to-left override in a name would show the rest of its line reversed.
bool isUnicodeEscaped(ushort u)
{
    return u == 0x2028 || u == 0x2029 || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

bool needsEscape(ushort u)
{
    return u < 0x20 || (u >= 0x7F && u <= 0x9F) || isUnicodeEscaped(u) || u == '\\' || u == '"';
}

void appendHex(QString &out, ushort u, int digits)
{
    static const char hex[] = "0123456789ABCDEF";
    // Writes digits from the highest nibble down: u 0x1B with 2 digits takes shift 4, then 0,
    // giving "1B".
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += QLatin1Char(hex[(u >> shift) & 0xF]);
}
} // namespace

QString escapeOutsideText(const QString &text, OutsideTextQuoting quoting)
{
    // Most text needs nothing: no copy then.
    int i = 0;
    for (; i < text.size(); ++i) {
        const ushort u = text.at(i).unicode();
        // A double quote stops the scan only inside quotes, so text whose only special character
        // is a bare quote comes back as it is.
        if (needsEscape(u) && (u != '"' || quoting == OutsideTextQuoting::InQuotes))
            break;
    }
    if (i == text.size())
        return text;
    QString out = text.left(i);
    out.reserve(text.size() + 16);
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const ushort u = c.unicode();
        switch (u) {
        case '\n':
            out += QLatin1String("\\n");
            continue;
        case '\r':
            out += QLatin1String("\\r");
            continue;
        case '\t':
            out += QLatin1String("\\t");
            continue;
        case '\\':
            out += QLatin1String("\\\\");
            continue;
        case '"':
            out += quoting == OutsideTextQuoting::InQuotes ? QLatin1String("\\\"") : QLatin1String("\"");
            continue;
        default:
            break;
        }
        if (isUnicodeEscaped(u)) {
            out += QLatin1String("\\u");
            appendHex(out, u, 4);
        } else if (needsEscape(u)) {
            out += QLatin1String("\\x");
            appendHex(out, u, 2);
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace zgw
