/*
 * Converts plot counts between typed text and double: parseCount() reads only unsigned whole
 * numbers, and countText() writes whole counts with every digit.
 */
#include "rack_number_text.h"

#include <QLocale>
#include <cmath>

std::optional<double> RackNumberText::parseCount(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+')))
        return std::nullopt;
    bool ok = false;
    const qulonglong v = t.toULongLong(&ok, 0);
    if (!ok)
        return std::nullopt;
    return double(v);
}

QString RackNumberText::countText(double count)
{
    if (!std::isfinite(count) || count <= 0)
        return QStringLiteral("0");
    // A fractional count such as 3.5 keeps its fraction, written in shortest form.
    if (count == std::floor(count))
        return QString::number(count, 'f', 0);
    return QString::number(count, 'g', QLocale::FloatingPointShortest);
}
