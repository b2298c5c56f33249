#pragma once

#include "graph_key.h"

#include <QList>
#include <QMultiMap>

class QCPGraph;
class ZmtCustomPlot;

// The rack's routing of received records to graphs: graph to plot, key to graphs, message id
// to keys. Two graphs (in one plot or in two) may share a key.
class GraphBinding
{
public:
    struct Target
    {
        QCPGraph *graph;
        quint32 fieldId;
    };

    void bind(QCPGraph *graph, ZmtCustomPlot *plot, const GraphKey &key);
    // False when the graph was not bound.
    bool unbind(QCPGraph *graph);
    void clear();

    // The number of bound graphs of the whole rack.
    int graphCount() const { return mGraphToPlot.size(); }
    ZmtCustomPlot *plotOf(QCPGraph *graph) const { return mGraphToPlot.value(graph, nullptr); }
    // The key of a graph: that of its first key-map entry in key order.
    bool keyOf(QCPGraph *graph, GraphKey *key) const;
    // Every graph a record of that device and message feeds, each once per binding.
    QList<Target> targets(quint32 device, quint32 msgId) const;
    int keyEntries() const { return mKeyToGraph.size(); }
    int messageEntries() const { return mMsgToKey.size(); }

private:
    QMultiMap<QCPGraph *, ZmtCustomPlot *> mGraphToPlot;
    QMultiMap<GraphKey, QCPGraph *> mKeyToGraph;
    QMultiMap<quint32, GraphKey> mMsgToKey;
};
