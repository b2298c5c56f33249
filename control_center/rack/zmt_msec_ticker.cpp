#include "zmt_msec_ticker.h"

#include <QDateTime>
#include <cmath>

namespace {
const int kTickCount = 6;
}

ZmtMsecTicker::ZmtMsecTicker(const QString &format, Qt::TimeSpec spec) : mFormat(format), mSpec(spec)
{
    setTickCount(kTickCount);
}

QString ZmtMsecTicker::labelFor(double tick, const QLocale &locale) const
{
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(qint64(tick), Qt::UTC).toTimeSpec(mSpec);
    return locale.toString(t, mFormat);
}

double ZmtMsecTicker::stepFor(const QCPRange &range) const
{
    const double raw = range.size() / (kTickCount + 1e-10);
    if (!(raw > 0) || !std::isfinite(raw))
        return 1.0;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double mantissa = raw / magnitude;
    // Below 5: down to a half; from 5: down to an even digit.
    const double step = mantissa < 5 ? int(mantissa * 2) / 2.0 : int(mantissa / 2.0) * 2.0;
    return step * magnitude;
}

double ZmtMsecTicker::getTickStep(const QCPRange &range)
{
    return stepFor(range);
}

QString ZmtMsecTicker::getTickLabel(double tick, const QLocale &locale, QChar, int)
{
    return labelFor(tick, locale);
}
