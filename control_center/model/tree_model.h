#pragma once

#include <QAbstractItemModel>
#include <QItemSelection>
#include <QMap>
#include <QStringList>

class TelbusDataModel;
class TreeItem;
class QXmlStreamWriter;

// The satellite map as a one-column checkable tree: satellites, systems, modules, devices and one
// leaf per packet description of each device's model. Also the lookup of a packet leaf by device
// address and message id.
class TreeModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    TreeModel(TelbusDataModel *dataModel, const QStringList &mapFiles, QObject *parent = nullptr);
    ~TreeModel() override;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    TreeItem *findPacketItem(uint address, uint msgId) const;
    int deviceAddressByModel(const QString &model) const;
    void appendTopLevelItem(TreeItem *item);
    TreeItem *lastModuleItem() const { return lastModule; }
    TreeItem *rootItem() const { return root; }
    TreeItem *itemFromIndex(const QModelIndex &index) const;
    TelbusDataModel *dataModel() const { return descriptions; }
    int writeMapFile(const QString &path, bool allDevices);

    bool filterUnknown = false;

public slots:
    void slotNewCmdPacketEdit(QModelIndex index);
    void slotNewCmdPacketEditFromSel(QItemSelection sel, QItemSelection desel);

signals:
    void signalNewCmdPacketTreeItemEdit(TreeItem *packetDef);

private:
    void loadMapFiles(const QStringList &mapFiles);
    void readMapFile(const QString &path);
    void addPacketItems(TreeItem *deviceItem);
    void writeItem(QXmlStreamWriter &xml, const TreeItem *item, int level, bool allDevices) const;

    TelbusDataModel *descriptions = nullptr;
    TreeItem *root = nullptr;
    TreeItem *lastModule = nullptr;
    QMap<uint, TreeItem *> devicesByAddress;
    // Nodes of a satellite that a read error left unattached: their devices stay findable by
    // address, so they live as long as the model.
    QList<TreeItem *> detached;
};
