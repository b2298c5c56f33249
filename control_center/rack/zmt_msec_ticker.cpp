/*
 * Turns millisecond keys into date-time tick labels and picks tick steps by plain decimal
 * rounding. labelFor reads each tick as UTC milliseconds and shows it in the chosen time spec,
 * stepFor sizes the step from the axis range, and labelWidth measures the widest text the format
 * can produce so the axis can reserve room.
 */
#include "zmt_msec_ticker.h"

#include <QDateTime>
#include <QFontMetrics>
#include <cmath>

namespace {
const int kTickCount = 6;
}

ZmtMsecTicker::ZmtMsecTicker(const QString &format, Qt::TimeSpec spec)
    : ZmtAxisTicker(kTickCount), mFormat(format), mSpec(spec)
{
}

QString ZmtMsecTicker::labelFor(double tick, const QLocale &locale) const
{
    // The double is cut to whole milliseconds before conversion, so a fractional tick shows the
    // millisecond below it.
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(qint64(tick), Qt::UTC).toTimeSpec(mSpec);
    return locale.toString(t, mFormat);
}

int ZmtMsecTicker::labelWidth(const QFontMetrics &metrics) const
{
    // Digits of the widest kind in every field of the format.
    const QDateTime widest(QDate(2028, 8, 28), QTime(20, 48, 58, 888), Qt::UTC);
    int label = 0;
    for (const QString &line : QLocale::c().toString(widest, mFormat).split(QLatin1Char('\n')))
        label = qMax(label, metrics.horizontalAdvance(line));
    return label;
}

double ZmtMsecTicker::stepFor(const QCPRange &range) const
{
    const double raw = range.size() / (tickCount() + 1e-10);
    // An empty, negative or infinite range falls back to a step of 1.
    if (!(raw > 0) || !std::isfinite(raw))
        return 1.0;
    // Worked example: a 1000 ms range over 6 ticks gives raw ≈ 166.7, magnitude 100 and mantissa
    // 1.67, so the step is int(3.33) / 2 = 1.5, which gives 150 ms; raw 700 gives mantissa 7 and
    // int(3.5) * 2 = 6, which gives 600.
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double mantissa = raw / magnitude;
    // Below 5: down to a half; from 5: down to an even digit.
    const double step = mantissa < 5 ? int(mantissa * 2) / 2.0 : int(mantissa / 2.0) * 2.0;
    return step * magnitude;
}

QString ZmtMsecTicker::getTickLabel(double tick, const QLocale &locale, QChar, int)
{
    return labelFor(tick, locale);
}
