#pragma once

#include <QString>

class OperatorDialogs;
class QCPGraph;

// What a rack plot calls back into: the rack that holds it (the rack implements this, tests may
// give their own).
class PlotHost
{
public:
    virtual ~PlotHost() = default;
    // Drops a graph's binding before the plot deletes the graph.
    virtual void unbindGraph(QCPGraph *graph) = 0;
    virtual void showStatus(const QString &text) = 0;
    virtual QString rackName() const = 0;
    // Never null.
    virtual OperatorDialogs *dialogs() const = 0;
};
