#include "zmt_graph.h"

#include <cmath>

ZmtGraph::ZmtGraph(QCPAxis *keyAxis, QCPAxis *valueAxis) : QCPGraph(keyAxis, valueAxis) {}

void ZmtGraph::setMaxDataSize(double size)
{
    mMaxDataSize = (std::isfinite(size) && size > 0) ? size : 0;
}

void ZmtGraph::trimToCap()
{
    if (mMaxDataSize <= 0)
        return;
    const int size = data()->size();
    if (size <= mMaxDataSize)
        return;
    // The cap is above 0, so n stays below size.
    const int n = int(std::floor(size - mMaxDataSize));
    if (n <= 0)
        return;
    // Data are sorted by key: drop everything below the n-th key, then as many points of that
    // key as are still needed. Both drop front points, which costs nothing.
    const double k = (data()->constBegin() + n)->key;
    data()->removeBefore(k);
    for (int left = data()->size() - (size - n); left > 0; --left)
        data()->remove(k);
    noteRemoved(n);
}

void ZmtGraph::noteRemoved(int n)
{
    // Removed front points stay allocated until a squeeze; the library squeezes only when they
    // outnumber the kept ones by half again, so a full graph would keep growing for a while.
    mRemovedSinceSqueeze += n;
    if (mRemovedSinceSqueeze > qMax(1000, data()->size() / 4)) {
        data()->squeeze(true, false);
        mRemovedSinceSqueeze = 0;
    }
}

void ZmtGraph::addData(double key, double value)
{
    trimToCap();
    QCPGraph::addData(key, value);
}

void ZmtGraph::addData(const QVector<double> &keys, const QVector<double> &values)
{
    if (mMaxDataSize > 0 && data()->size() > mMaxDataSize && !keys.isEmpty()) {
        const int size = data()->size();
        data()->removeBefore(keys.last() - mMaxDataSize);
        noteRemoved(size - data()->size());
    }
    const int n = qMin(keys.size(), values.size());
    QVector<QCPGraphData> points;
    points.reserve(n);
    for (int i = 0; i < n; ++i)
        points.append(QCPGraphData(keys.at(i), values.at(i)));
    data()->add(points, false);
}
