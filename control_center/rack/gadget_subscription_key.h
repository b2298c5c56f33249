/*
 * Identifies a subscribed packet by device address and message id; the strict order, address first
 * and then message id, lets it key the registry's QMultiMap.
 */
#pragma once

#include <QtGlobal>

// A packet a gadget listens to: device address and message id.
struct GadgetSubscriptionKey
{
    quint32 address = 0;
    quint32 msgId = 0;

    friend bool operator==(const GadgetSubscriptionKey &a, const GadgetSubscriptionKey &b)
    {
        return a.address == b.address && a.msgId == b.msgId;
    }
    friend bool operator!=(const GadgetSubscriptionKey &a, const GadgetSubscriptionKey &b)
    {
        return !(a == b);
    }
    friend bool operator<(const GadgetSubscriptionKey &a, const GadgetSubscriptionKey &b)
    {
        return a.address != b.address ? a.address < b.address : a.msgId < b.msgId;
    }
};
