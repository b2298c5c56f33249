#pragma once

#include <QItemSelection>
#include <QSortFilterProxyModel>

class TreeModel;
class TreeItem;

// The command tree's filter: a node stays when its label matches the filter pattern, or when one
// of its children stays; "Hide telemetry" (hideReceived) drops the leaves of received packets.
class TreeProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit TreeProxyModel(QObject *parent = nullptr);
    ~TreeProxyModel() override;

    void setSourceModel(QAbstractItemModel *model) override;
    bool acceptsItem(const TreeItem *item) const;
    TreeModel *treeModel() const { return tree; }

    bool hideReceived = false;

public slots:
    void slotNewCmdPacketEditFromIndex(QModelIndex index);
    void slotNewCmdPacketEditFromSel(QItemSelection sel, QItemSelection desel);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    bool patternIsEmpty() const;
    bool labelMatches(const QString &label) const;
    static bool isReceivedLeaf(const TreeItem *item);

    TreeModel *tree = nullptr;
};
