#pragma once

#include <qcustomplot.h>

// A graph with a point cap. Every point a rack plot receives is added through this class: its
// addData overloads hide the library's, so a call through a ZmtGraph pointer is always capped
// (a call through a plain QCPGraph pointer would not be).
class ZmtGraph : public QCPGraph
{
    Q_OBJECT
public:
    ZmtGraph(QCPAxis *keyAxis, QCPAxis *valueAxis);

    // 0, a negative or a non-finite cap means no cap. Nothing is trimmed at once: the cap acts on
    // the next point added.
    void setMaxDataSize(double size);
    double maxDataSize() const { return mMaxDataSize; }

    // Before the point goes in, the lowest keys are removed until at most `cap` points remain,
    // so a graph with a whole-number cap n holds at most n + 1 points (the depth the operator
    // knows from earlier versions). Equal keys are all kept.
    void addData(double key, double value);
    // Here the cap is a key span counted back from the newest key of the call: when the graph
    // holds more points than the cap, every point whose key is below keys.last() - cap goes
    // first; then the pairs go in with no count trimming. Rack plots add single points only.
    void addData(const QVector<double> &keys, const QVector<double> &values);

private:
    void trimToCap();
    void noteRemoved(int n);

    double mMaxDataSize = 0;
    int mRemovedSinceSqueeze = 0;
};
