#pragma once

#include <qcustomplot.h>

// Ticks thinned to the room an axis has. Told the axis length and the room one tick label needs
// along it, the ticker asks for as many ticks as fit there (never more than its usual count), and
// for one tick at most when not even two labels fit side by side, so no two labels ever overlap.
class ZmtAxisTicker : public QCPAxisTicker
{
public:
    explicit ZmtAxisTicker(int usualCount = 5);

    // True when the tick settings changed.
    bool fitTo(double axisLength, double labelRoom);
    int usualCount() const { return mUsualCount; }
    bool singleTick() const { return mSingle; }

    // Both step rules round the exact step (span / tick count) down by less than this factor, so
    // an axis shows fewer than this many times the tick count of intervals.
    static constexpr double kIntervalsPerTick = 1.5;

protected:
    double getTickStep(const QCPRange &range) override;
    // The step for the present tick count: the library's readable steps (1, 2, 2.5 or 5 times a
    // power of ten, the one closest to the exact step).
    virtual double roundedStep(const QCPRange &range) { return QCPAxisTicker::getTickStep(range); }

private:
    int mUsualCount;
    bool mSingle = false;
};
