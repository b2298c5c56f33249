#pragma once

#include "device_info.h"

#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QVariant>
#include <QXmlStreamAttributes>

class TelbusPacketRecord;

// One node of the satellite map: satellite, system, module, device or packet leaf.
class TreeItem : public QObject
{
    Q_OBJECT
public:
    explicit TreeItem(TreeItem *parent = nullptr);
    TreeItem(const QList<QVariant> &itemData, const TelbusPacketRecord *packet, TreeItem *parent);
    ~TreeItem() override;

    TreeItem *child(int row) const;
    int childCount() const { return children.size(); }
    int columnCount() const { return 1; }
    QVariant data(int column) const { return itemData.value(column); }
    TreeItem *parentItem() const { return parentNode; }
    int row() const;
    int checkState() const { return checkStateValue; }
    void setCheckState(int state) { checkStateValue = state; }
    void setCheckStateRecursive(int state);
    void setItemData(const QList<QVariant> &data) { itemData = data; }
    void appendChild(TreeItem *child);
    void setParentItem(TreeItem *parent) { parentNode = parent; }
    bool isPacketLeaf() const { return !packet.isNull(); }

    QSharedPointer<TelbusPacketRecord> packet;
    DeviceInfo device;
    QList<QVariant> itemData;
    QXmlStreamAttributes attributes;
    QList<TreeItem *> children;

    // Set on nodes read from an Orbitak element: only these are written back as satellites, under
    // their own name (the label is translated).
    bool isSatellite = false;
    QString satelliteName;

private:
    TreeItem *parentNode = nullptr;
    int checkStateValue = 2;
};
