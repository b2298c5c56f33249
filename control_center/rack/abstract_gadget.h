/*
 * Declares the base of scripted rack gadgets. A gadget is built from an XML description and
 * subscribes to fields of received Telbus packets. Records arrive through newRecord together with
 * the subscription key they matched. Inputs and outputs each keep a list of shared GadgetHistory
 * objects, and the same index also selects that input's or output's graphics items. Subclasses
 * provide afterParse, recomputeOutputs and updateInputItems, and may override createGraphicsItem
 * to build what appears in the scene.
 */
#pragma once

#include "gadget_field_desc.h"
#include "gadget_sample.h"
#include "gadget_subscription_key.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QSharedPointer>
#include <QVariant>

class GadgetGraphicsItem;
class GadgetGraphicsScene;
class QGraphicsSceneMouseEvent;
class QWidget;
class QXmlStreamReader;
class TelbusFieldRecord;
class TelbusPacketRecord;
class TelbusTableRecord;
class TreeItem;
class TreeModel;

// A scripted instrument: reads its description, listens to fields of received packets, keeps
// their recent values and feeds them to its items. The look and the computation of outputs
// belong to the subclasses.
class AbstractGadget : public QObject
{
    Q_OBJECT
public:
    // Used when a description gives no HistoryLen, and the bound of what one may ask for.
    static constexpr int kDefaultHistoryLength = 100;
    static constexpr int kMaxHistoryLength = 100000;

    // The gadget keeps the shared tree model and the parent item; its own tree item, which
    // treeItem() returns, is a separate member that starts null.
    AbstractGadget(QSharedPointer<TreeModel> treeModel, TreeItem *parentItem);
    ~AbstractGadget() override;

    virtual void readGadgetDescription(QXmlStreamReader *xml);
    // The keys come back in ascending order, as QMap keeps them, with one entry per key no matter
    // how many fields that key maps.
    virtual QList<GadgetSubscriptionKey> subscriptions() const { return m_subscriptions.keys(); }
    // Takes a received record together with the subscription key it matched, so one gadget can
    // tell apart the records of its different subscriptions.
    virtual void newRecord(const QSharedPointer<TelbusTableRecord> &rec, const GadgetSubscriptionKey &key);
    virtual TreeItem *treeItem() const { return m_treeItem; }

    QString name() const { return m_name; }
    QString description() const { return m_description; }
    QString className() const { return m_className; }
    int historyLength() const { return m_historyLength; }
    GadgetGraphicsScene *scene() const { return m_scene; }
    QWidget *hostWidget() const { return m_hostWidget; }
    void setHostWidget(QWidget *host) { m_hostWidget = host; }
    // Dereferences m_packet, so it may only be called once a packet description has been set.
    const TelbusPacketRecord &packetDescription() const { return *m_packet; }
    int inputCount() const { return m_inputHistories.size(); }
    int outputCount() const { return m_outputHistories.size(); }
    // The index must lie in 0 .. inputCount() - 1 (outputCount() - 1 for outputs); QList::at does
    // not check this in release builds.
    const GadgetHistory &inputHistory(int index) const { return *m_inputHistories.at(index); }
    const GadgetHistory &outputHistory(int index) const { return *m_outputHistories.at(index); }
    // Returns -1 when no output carries that name.
    int outputIndex(const QString &name) const { return m_outputsByName.value(name, -1); }
    // An index with no item list gives an empty list instead of failing, unlike the history
    // accessors.
    QList<GadgetGraphicsItem *> outputItems(int index) const { return m_outputItems.value(index); }
    QList<GadgetGraphicsItem *> inputItems(int index) const { return m_inputItems.value(index); }

public slots:
    virtual void slotMouseMove(QGraphicsSceneMouseEvent *) {}
    virtual void slotMousePress(QGraphicsSceneMouseEvent *) {}

signals:
    void signalProccesedMessageToSend(QSharedPointer<TelbusTableRecord> &sendRecord);

protected:
    // Every concrete gadget must supply these three hooks.
    virtual void afterParse() = 0;
    virtual void recomputeOutputs(const GadgetSubscriptionKey &key) = 0;
    virtual void updateInputItems(const QSharedPointer<TelbusTableRecord> &rec,
                                  const GadgetSubscriptionKey &key, int fieldId, int inputIndex) = 0;
    virtual void emitProcessedRecord();
    virtual void readInDescription(QXmlStreamReader *xml);
    virtual void readOutDescription(QXmlStreamReader *xml);
    // By default any element is answered with 0; a subclass overrides this to read elements of its
    // own.
    virtual int readUnknownElement(QXmlStreamReader *) { return 0; }
    virtual void addInputItem(const GadgetSubscriptionKey &key, int fieldId, const GadgetFieldDesc &desc);
    virtual void addOutputItem(const GadgetFieldDesc &desc);
    // The base creates no item and returns null; only a subclass that overrides this puts drawn
    // items into the scene.
    virtual GadgetGraphicsItem *createGraphicsItem(const GadgetFieldDesc &) { return nullptr; }

    // The newest value of the input an alias names; NaN when there is no such input or no value.
    double aliasValue(const QString &alias, qint64 *time) const;
    static void trimHistory(GadgetHistory &history, int length);

    QString m_description;
    QString m_name;
    QString m_className;
    GadgetGraphicsScene *m_scene = nullptr;
    GadgetGraphicsItem *m_selectedItem = nullptr;
    QWidget *m_hostWidget = nullptr;
    int m_historyLength = kDefaultHistoryLength;
    QSharedPointer<TelbusPacketRecord> m_packet;
    QSharedPointer<TreeModel> m_treeModel;
    TreeItem *m_parentItem = nullptr;
    TreeItem *m_treeItem = nullptr;
    QList<QSharedPointer<GadgetHistory>> m_inputHistories;
    QList<QSharedPointer<GadgetHistory>> m_outputHistories;
    QList<QList<GadgetGraphicsItem *>> m_inputItems;
    QList<QList<GadgetGraphicsItem *>> m_outputItems;
    // One entry per subscription key, each holding an int-to-int map; the outer keys are exactly
    // what subscriptions() returns.
    QMap<GadgetSubscriptionKey, QMap<int, int>> m_subscriptions;
    QMap<int, QVariant> m_outputValues;
    QMap<QString, int> m_inputsByFieldName;
    // Each alias names its own input: the input index, not a field id that other packets share.
    QMap<QString, int> m_inputsByAlias;
    QMap<QString, int> m_outputsByName;

private:
    void readInputElement(QXmlStreamReader *xml, GadgetFieldDesc &desc, quint32 *address, quint32 *msgId);
    bool readLookElement(QXmlStreamReader *xml, GadgetFieldDesc &desc, bool allowGraph);
    void finishInput(const GadgetFieldDesc &desc, quint32 address, quint32 msgId);
    // Owned by the gadget; QScopedPointer deletes it together with the gadget.
    QScopedPointer<TelbusFieldRecord> m_outputField;
};
