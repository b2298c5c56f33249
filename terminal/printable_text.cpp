#include "printable_text.h"

namespace {
bool needsEscape(uint u)
{
    // U+FDD0 and U+FDD1 mark text frames: a text cursor starts a new block at them
    return !QChar::isPrint(u) || u == QChar::LineSeparator || u == QChar::ParagraphSeparator || u == 0xFDD0 ||
           u == 0xFDD1;
}
} // namespace

QString PrintableText::escape(const QString &text)
{
    QString out;
    int from = 0; // start of the text not yet copied to out
    for (int i = 0; i < text.size(); ++i) {
        uint u = text.at(i).unicode();
        int width = 1;
        if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            u = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            width = 2;
        }
        if (needsEscape(u)) {
            out.append(text.constData() + from, i - from);
            if (u == '\r')
                out += QLatin1String("\\r");
            else if (u == '\n')
                out += QLatin1String("\\n");
            else if (u < 0x100)
                out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
            else
                out += QStringLiteral("\\x{%1}").arg(u, 4, 16, QLatin1Char('0'));
            from = i + width;
        }
        i += width - 1;
    }
    if (from == 0)
        return text;
    out.append(text.constData() + from, text.size() - from);
    return out;
}
