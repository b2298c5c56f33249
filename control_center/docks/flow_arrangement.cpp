#include "flow_arrangement.h"

#include <algorithm>

// Places the given sizes in order inside the rect minus its margins, starting a new line when an
// item would cross the right edge. Each line is as tall as its tallest item, and vGap separates
// the lines.
int FlowArrangement::arrange(const QRect &rect, const QMargins &margins, int hGap, int vGap,
                             const QVector<QSize> &sizes, QVector<QRect> *places)
{
    const QRect area = rect.marginsRemoved(margins);
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    if (places)
        places->clear();
    for (const QSize &size : sizes) {
        int nextX = x + size.width() + hGap;
        // The lineHeight > 0 test keeps the first item of a line on that line even when it is
        // wider than the area, so no empty line is opened.
        if (nextX - hGap > area.right() && lineHeight > 0) {
            x = area.x();
            y = y + lineHeight + vGap;
            nextX = x + size.width() + hGap;
            lineHeight = 0;
        }
        if (places)
            places->append(QRect(QPoint(x, y), size));
        x = nextX;
        lineHeight = std::max(lineHeight, size.height());
    }
    return y + lineHeight - rect.y() + margins.bottom();
}
