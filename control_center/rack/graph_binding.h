#pragma once

#include "graph_key.h"

#include <QList>
#include <QMultiMap>

class QCPGraph;

// The rack's routing of received records to graphs: key to graphs, message id to keys. Two graphs (in one
// plot or in two) may share a key.
class GraphBinding
{
public:
    struct Target
    {
        QCPGraph *graph;
        quint32 fieldId;
    };

    void bind(QCPGraph *graph, const GraphKey &key);
    // False when the graph was not bound.
    bool unbind(QCPGraph *graph);

    // The number of bound graphs of the whole rack.
    int graphCount() const { return mKeyToGraph.size(); }
    // The key of a graph: that of its first key-map entry in key order.
    bool keyOf(QCPGraph *graph, GraphKey *key) const;
    // Every graph a record of that device and message feeds, each once per binding.
    QList<Target> targets(quint32 device, quint32 msgId) const;
    int keyEntries() const { return mKeyToGraph.size(); }
    int messageEntries() const { return mMsgToKey.size(); }

private:
    QMultiMap<GraphKey, QCPGraph *> mKeyToGraph;
    QMultiMap<quint32, GraphKey> mMsgToKey;
};
