/*
 * Filters the satellite tree by the proxy's pattern and the hideReceived flag, deciding each row
 * by walking the TreeItem under it. acceptsItem keeps a node with children only when some
 * descendant leaf is kept, so a matching system or module label does not keep that node on its
 * own. The edit slots map proxy indexes back to the source and emit the tree model's signal for
 * packet leaves.
 */
#include "tree_proxy_model.h"

#include "telbus_packet_record.h"
#include "tree_item.h"
#include "tree_model.h"

#include <QRegExp>
#include <QRegularExpression>

TreeProxyModel::TreeProxyModel(QObject *parent) : QSortFilterProxyModel(parent) {}

TreeProxyModel::~TreeProxyModel() = default;

void TreeProxyModel::setSourceModel(QAbstractItemModel *model)
{
    QSortFilterProxyModel::setSourceModel(model);
    // tree stays null when the source is not a TreeModel, and filtering then falls back to the
    // base class.
    tree = qobject_cast<TreeModel *>(model);
}

// Either of the proxy's two pattern interfaces may have been used to set the filter.
bool TreeProxyModel::patternIsEmpty() const
{
    return filterRegularExpression().pattern().isEmpty() && filterRegExp().pattern().isEmpty();
}

bool TreeProxyModel::labelMatches(const QString &label) const
{
    const QRegularExpression re = filterRegularExpression();
    // A regular-expression pattern takes precedence; the QRegExp pattern is used only when the
    // regular-expression pattern is empty.
    if (!re.pattern().isEmpty())
        return re.match(label).hasMatch();
    const QRegExp rx = filterRegExp();
    if (!rx.pattern().isEmpty())
        return rx.indexIn(label) >= 0;
    return true;
}

// A packet the satellite sends: by the description's type, not by a "~" that a packet name may hold.
bool TreeProxyModel::isReceivedLeaf(const TreeItem *item)
{
    if (item->packet)
        return item->packet->PacType == TelbusPacketRecord::DATAIN;
    // Nodes without a packet description are judged by whether their label contains a "~".
    return item->data(0).toString().contains(QLatin1Char('~'));
}

bool TreeProxyModel::acceptsItem(const TreeItem *item) const
{
    if (!item)
        return false;
    if (item->childCount() > 0) {
        for (const TreeItem *c : item->children)
            if (acceptsItem(c))
                return true;
        return false;
    }
    if (hideReceived && isReceivedLeaf(item))
        return false;
    return labelMatches(item->data(0).toString());
}

bool TreeProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    // With no pattern and no hiding, every row stays and the tree walk is skipped.
    if (patternIsEmpty() && !hideReceived)
        return true;
    if (!tree)
        return QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent);
    return acceptsItem(tree->itemFromIndex(tree->index(sourceRow, 0, sourceParent)));
}

void TreeProxyModel::slotNewCmdPacketEditFromIndex(QModelIndex index)
{
    if (!tree || !index.isValid())
        return;
    TreeItem *item = tree->itemFromIndex(mapToSource(index));
    if (item && item->isPacketLeaf())
        emit tree->signalNewCmdPacketTreeItemEdit(item);
}

void TreeProxyModel::slotNewCmdPacketEditFromSel(QItemSelection sel, QItemSelection)
{
    if (!tree || sel.indexes().isEmpty())
        return;
    const QModelIndex index = sel.indexes().first();
    if (!index.isValid())
        return;
    TreeItem *item = tree->itemFromIndex(mapToSource(index));
    // Unlike the index slot, the selection slot passes a leaf on only when its device address is
    // not 0.
    if (item && item->isPacketLeaf() && item->device.DevAddress != 0)
        emit tree->signalNewCmdPacketTreeItemEdit(item);
}
