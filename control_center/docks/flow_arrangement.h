#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>
#include <QVector>

// The flow of the packet field layout: items left to right in their order, a new line when the
// next one would pass the right edge. Plain maths, so a test needs no widgets.
class FlowArrangement
{
public:
    // Places items of the given sizes in rect less the margins, with the given gaps; fills places
    // (when not null) and returns the height used, bottom margin included.
    static int arrange(const QRect &rect, const QMargins &margins, int hGap, int vGap,
                       const QVector<QSize> &sizes, QVector<QRect> *places = nullptr);
};
