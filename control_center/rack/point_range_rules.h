#pragma once

#include <qcustomplot.h>

// How a new point moves a plot's axes: the first point of a graph centres a 10 s window on it;
// later points, with autoscale on, move the x window on by half its width when they pass it and
// widen the y range by a fifth beyond a value that leaves it.
class PointRangeRules
{
public:
    struct Ranges
    {
        QCPRange x;
        QCPRange y;
    };

    static Ranges apply(Ranges r, double x, double y, bool firstPoint, bool autoscale);
};
