#pragma once

#include <QString>
#include <QtGlobal>

// The settings of one rack plot, passed by value; the plot keeps its own copy, which the rack
// file stores.
struct CustomPlotSettings
{
    QString title;
    bool legend = true;
    QString xName;
    qint64 xMin = 0; // milliseconds since the epoch, UTC
    qint64 xMax = 0;
    QString yName;
    qint64 yMin = 0;
    qint64 yMax = 100;
    double maxPoints = 0;  // the cap of every graph of the plot; 0 = no cap
    double maxVisible = 0; // stored and saved only
};
