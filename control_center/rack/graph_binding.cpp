/*
 * Keeps two multi-maps in step: bind adds one entry to each, unbind removes one from each, and
 * targets goes from the message map to the key map to list the graphs a record feeds.
 */
#include "graph_binding.h"

#include <QSet>

void GraphBinding::bind(QCPGraph *graph, const GraphKey &key)
{
    mKeyToGraph.insert(key, graph);
    mMsgToKey.insert(key.msgId, key);
}

bool GraphBinding::unbind(QCPGraph *graph)
{
    for (auto it = mKeyToGraph.begin(); it != mKeyToGraph.end(); ++it) {
        if (it.value() != graph)
            continue;
        const GraphKey key = it.key();
        mKeyToGraph.erase(it);
        // One message entry per bound graph: drop the one of this binding.
        for (auto m = mMsgToKey.find(key.msgId); m != mMsgToKey.end() && m.key() == key.msgId; ++m) {
            if (m.value() == key) {
                mMsgToKey.erase(m);
                break;
            }
        }
        return true;
    }
    return false;
}

bool GraphBinding::keyOf(QCPGraph *graph, GraphKey *key) const
{
    for (auto it = mKeyToGraph.cbegin(); it != mKeyToGraph.cend(); ++it) {
        if (it.value() == graph) {
            *key = it.key();
            return true;
        }
    }
    return false;
}

QList<GraphBinding::Target> GraphBinding::targets(quint32 device, quint32 msgId) const
{
    QList<Target> out;
    // Two graphs bound to one key leave two message entries with that key; without this set both
    // would be listed twice. Example: graphs A and B on key K give two K entries; the first visit
    // lists A and B, the second is skipped.
    QSet<GraphKey> seen;
    for (auto m = mMsgToKey.find(msgId); m != mMsgToKey.cend() && m.key() == msgId; ++m) {
        const GraphKey key = m.value();
        if (key.devAddress != device || seen.contains(key))
            continue;
        seen.insert(key);
        for (auto g = mKeyToGraph.find(key); g != mKeyToGraph.cend() && g.key() == key; ++g)
            out.append({g.value(), key.fieldId});
    }
    return out;
}
