/*
 * Fits a window's client rectangle into the available area: it is clamped to the room left after
 * the frame, raised to the minimum, then moved by the least amount that keeps the frame inside.
 */
#include "window_fit.h"

#include <QtGlobal>

QRect WindowFit::place(const QRect &client, const QMargins &frame, const QRect &available,
                       const QSize &minimum)
{
    const QSize room = available.size().shrunkBy(frame);
    QRect placed(client.topLeft(), client.size().boundedTo(room).expandedTo(minimum));
    placed = placed.marginsAdded(frame);
    // Available 0 to 1919 and a framed width of 2000: the upper bound is max(0, 1919 - 2000 + 1) =
    // 0, so the frame's left edge goes to 0.
    placed.moveLeft(qBound(available.left(), placed.left(),
                           qMax(available.left(), available.right() - placed.width() + 1)));
    placed.moveTop(qBound(available.top(), placed.top(),
                          qMax(available.top(), available.bottom() - placed.height() + 1)));
    return placed.marginsRemoved(frame);
}
