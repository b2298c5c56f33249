/*
 * Computes a plot's x and y ranges after one new point and returns them as an adjusted copy; the
 * caller keeps its own ranges and stores the result.
 */
#include "point_range_rules.h"

PointRangeRules::Ranges PointRangeRules::apply(Ranges r, double x, double y, bool firstPoint, bool autoscale)
{
    if (firstPoint) {
        r.x = QCPRange(double(qint64(x - 5000)), double(qint64(x + 5000)));
        return r;
    }
    if (!autoscale)
        return r;
    if (x > r.x.upper) {
        const qint64 lo = qint64(r.x.lower);
        const qint64 up = qint64(r.x.upper);
        // With a window of 0..10000, a point past 10000 gives a half of 5000 and a new window of
        // 5000..15000.
        const qint64 half = (up - lo) / 2;
        r.x = QCPRange(double(lo + half), double(up + half));
    }
    const double d = (r.y.upper - r.y.lower) / 5;
    if (y > r.y.upper)
        r.y = QCPRange(r.y.lower, y + d);
    else if (y < r.y.lower)
        r.y = QCPRange(y - d, r.y.upper);
    return r;
}
