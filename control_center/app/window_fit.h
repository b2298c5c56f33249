#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

// Where a top-level window goes so that it lies on the screen's available area: its client
// geometry from the one it has, the window manager's frame around it, that area and the window's
// own minimum.
class WindowFit
{
public:
    // The client geometry: no larger than the room the frame leaves (but not below `minimum`), then
    // moved by as little as it takes to bring the frame within `available`; where the window is
    // still larger, its frame's top left corner (the title bar) stays on the screen. A window that
    // already lies within keeps its geometry.
    static QRect place(const QRect &client, const QMargins &frame, const QRect &available,
                       const QSize &minimum);
};
