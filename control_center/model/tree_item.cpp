/*
 * A tree node that owns its children and keeps its own copy of a packet description when it is
 * given one. Its check state can be pushed down to the whole subtree.
 */
#include "tree_item.h"

#include "telbus_packet_record.h"

TreeItem::TreeItem(TreeItem *parent) : QObject(), parentNode(parent) {}

TreeItem::TreeItem(const QList<QVariant> &data, const TelbusPacketRecord *packetDef, TreeItem *parent)
    : QObject(), itemData(data), parentNode(parent)
{
    if (packetDef)
        packet.reset(new TelbusPacketRecord(*packetDef));
}

TreeItem::~TreeItem()
{
    qDeleteAll(children);
}

TreeItem *TreeItem::child(int row) const
{
    return row >= 0 && row < children.size() ? children.at(row) : nullptr;
}

int TreeItem::row() const
{
    // The node's position among its parent's children. It is 0 when there is no parent, and -1
    // when the parent does not list this node.
    return parentNode ? parentNode->children.indexOf(const_cast<TreeItem *>(this)) : 0;
}

void TreeItem::setCheckStateRecursive(int state)
{
    checkStateValue = state;
    for (TreeItem *c : qAsConst(children))
        c->setCheckStateRecursive(state);
}

void TreeItem::appendChild(TreeItem *child)
{
    if (child)
        children.append(child);
}
