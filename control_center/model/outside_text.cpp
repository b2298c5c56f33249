#include "outside_text.h"

namespace {

bool isControl(QChar c)
{
    const ushort u = c.unicode();
    // The bidirectional embeddings, overrides and isolates as well: a right-to-left override
    // would show the rest of the line reversed.
    return u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029 ||
           (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

QString escapeControls(const QString &text, bool keepLines)
{
    int i = 0;
    while (i < text.size() && !isControl(text.at(i)))
        ++i;
    if (i == text.size())
        return text;
    QString out = text.left(i);
    out.reserve(text.size() + 16);
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!isControl(c)) {
            out += c;
            continue;
        }
        const ushort u = c.unicode();
        if (keepLines && (u == '\n' || u == '\t')) {
            out += c;
        } else if (keepLines && u == '\r' && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) {
            out += QLatin1String("\r\n");
            ++i;
        } else if (u == '\n') {
            out += QLatin1String("\\n");
        } else if (u == '\r') {
            out += QLatin1String("\\r");
        } else if (u == '\t') {
            out += QLatin1String("\\t");
        } else if (u < 0x100) {
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        } else {
            out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
        }
    }
    return out;
}

} // namespace

QString OutsideText::escaped(const QString &text)
{
    return escapeControls(text, false);
}

QString OutsideText::escapedKeepingLines(const QString &text)
{
    return escapeControls(text, true);
}

QString OutsideText::cut(const QString &text, int most)
{
    if (text.size() <= most)
        return text;
    int end = qMax(0, most);
    if (end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end) + QChar(0x2026);
}

QString OutsideText::asRichText(const QString &text)
{
    // A tip taller than the screen shows neither its end nor anything below it.
    const QString shown = cut(text, MaxTipCharacters);
    // "pre-wrap" keeps runs of spaces and the text's own line breaks, and still lets Qt wrap the
    // tip at its usual width ("pre" made a long description one line wider than the screen).
    QString body = shown.toHtmlEscaped();
    body.replace(QLatin1String("\r\n"), QLatin1String("<br>"));
    body.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    return QStringLiteral("<p style=\"white-space:pre-wrap\">%1</p>").arg(body);
}
