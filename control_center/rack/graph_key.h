/*
 * Identifies a graph's source field; the order device, then message, then field keys
 * GraphBinding's multi-maps, and qHash lets keys go into a QSet.
 */
#pragma once

#include <QHash>
#include <QtGlobal>
#include <tuple>

// Binds a rack graph to one field of one packet of one device.
struct GraphKey
{
    quint32 devAddress = 0;
    quint32 msgId = 0;
    quint32 fieldId = 0;

    bool operator<(const GraphKey &o) const
    {
        return std::tie(devAddress, msgId, fieldId) < std::tie(o.devAddress, o.msgId, o.fieldId);
    }
    bool operator==(const GraphKey &o) const
    {
        return devAddress == o.devAddress && msgId == o.msgId && fieldId == o.fieldId;
    }
    bool operator!=(const GraphKey &o) const { return !(*this == o); }
};

inline uint qHash(const GraphKey &key, uint seed = 0)
{
    // Hashes the three fields through nested pairs, so keys equal under operator== hash alike.
    return qHash(qMakePair(qMakePair(key.devAddress, key.msgId), key.fieldId), seed);
}
