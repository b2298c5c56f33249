#pragma once

#include "gadget_subscription_key.h"

#include <QMap>
#include <QMultiMap>
#include <QObject>
#include <QSharedPointer>

class AbstractGadget;
class TelbusTableRecord;
class TreeItem;
class TreeModel;

// The control center's gadget registry: loads every description file of "resources/gadgets/"
// at start-up, lists the gadgets under a "Gadgets" node of the satellite map, finds them by
// class name for the racks, and routes each received record to the gadgets of its packet.
class GadgetsMaster : public QObject
{
    Q_OBJECT
public:
    // `reserved` is kept and not used.
    explicit GadgetsMaster(QSharedPointer<TreeModel> treeModel, QSharedPointer<QObject> reserved = {});
    ~GadgetsMaster() override;

    QSharedPointer<AbstractGadget> createGadget(const QString &className);
    void fromXMLFile(const QString &fileName);
    void loadGadgets();
    void registerGadget(QSharedPointer<AbstractGadget> gadget);
    QSharedPointer<AbstractGadget> findGadget(const QString &name) const;

    TreeItem *gadgetsNode() const { return m_gadgetsNode; }
    QList<QSharedPointer<AbstractGadget>> gadgetsOf(const GadgetSubscriptionKey &key) const
    {
        return m_subscriptions.values(key);
    }

public slots:
    void slotNewData(QSharedPointer<TelbusTableRecord> rec_ptr);

signals:
    void signalNewRecordReady(QSharedPointer<TelbusTableRecord> &sendRecord);

private:
    QMultiMap<GadgetSubscriptionKey, QSharedPointer<AbstractGadget>> m_subscriptions;
    QMap<QString, QSharedPointer<AbstractGadget>> m_gadgetsByName;
    QSharedPointer<TreeModel> m_treeModel;
    QSharedPointer<QObject> m_reserved;
    TreeItem *m_gadgetsNode = nullptr;
};
