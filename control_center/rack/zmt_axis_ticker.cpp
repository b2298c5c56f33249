#include "zmt_axis_ticker.h"

#include <cmath>

ZmtAxisTicker::ZmtAxisTicker(int usualCount) : mUsualCount(qMax(1, usualCount))
{
    setTickCount(mUsualCount);
}

bool ZmtAxisTicker::fitTo(double axisLength, double labelRoom)
{
    // Ticks at least labelRoom apart: the shortest interval is longer than
    // axisLength / (kIntervalsPerTick * count).
    const double fit = labelRoom > 0 ? std::floor(axisLength / (kIntervalsPerTick * labelRoom)) : mUsualCount;
    const int count = int(qBound(1.0, fit, double(mUsualCount)));
    const bool single = !(fit >= 1);
    const bool changed = count != tickCount() || single != mSingle;
    setTickCount(count);
    mSingle = single;
    return changed;
}

double ZmtAxisTicker::getTickStep(const QCPRange &range)
{
    if (!mSingle)
        return roundedStep(range);
    // A readable step longer than the whole span: one tick at most.
    const double span = range.size();
    if (!(span > 0) || !std::isfinite(span))
        return 1.0;
    const double magnitude = std::pow(10.0, std::floor(std::log10(span)));
    for (const double mantissa : {1.0, 2.0, 5.0})
        if (mantissa * magnitude > span)
            return mantissa * magnitude;
    return 10 * magnitude;
}
