/*
 * Breaks text bound for the terminal pane into blocks of at most bound characters, carrying the
 * column count across calls and resetting it at every block end; a surrogate pair counts as two
 * and is never split.
 */
#include "long_line_breaker.h"

bool LongLineBreaker::endsBlock(QChar c)
{
    // what QTextCursor::insertText takes as the end of a block
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::ParagraphSeparator ||
           c.unicode() == 0xFDD0 || c.unicode() == 0xFDD1;
}

QString LongLineBreaker::apply(const QString &text, int column, int bound)
{
    bound = qMax(2, bound);
    QString out;
    int from = 0; // start of the text not yet copied to out
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (endsBlock(c)) {
            column = 0;
            continue;
        }
        const int width =
            (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ? 2 : 1;
        // Example: with bound 4096 and column 4095, a pair would reach 4097, so a newline goes in
        // before the pair.
        if (column + width > bound) {
            if (out.isEmpty())
                out.reserve(text.size() + text.size() / bound + 1);
            out.append(text.constData() + from, i - from).append(QLatin1Char('\n'));
            from = i;
            column = 0;
        }
        column += width;
        i += width - 1;
    }
    if (out.isEmpty())
        return text;
    out.append(text.constData() + from, text.size() - from);
    return out;
}
