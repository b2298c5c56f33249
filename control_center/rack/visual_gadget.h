#pragma once

#include "abstract_gadget.h"

#include <memory>

class GadgetScript;

// A gadget drawn on a scene of its own: outputs computed by script functions of the inputs,
// selection by click and a lookup plot of the selected output.
class VisualGadget : public AbstractGadget
{
    Q_OBJECT
public:
    VisualGadget(QSharedPointer<TreeModel> treeModel, TreeItem *parentItem);
    ~VisualGadget() override;

    void setFieldValue(const QString &outputName, const QVariant &value, qint64 time);
    GadgetGraphicsItem *findOutputItemAt(int x, int y, int *outputIndex) const;
    GadgetGraphicsItem *selectedItem() const { return m_selectedItem; }
    // Its script engine held too much and was deleted: no record is taken any more.
    bool isSwitchedOff() const { return m_switchedOff; }

    void newRecord(const QSharedPointer<TelbusTableRecord> &rec, const GadgetSubscriptionKey &key) override;

public slots:
    void slotMouseMove(QGraphicsSceneMouseEvent *pe) override;
    void slotMousePress(QGraphicsSceneMouseEvent *pe) override;

protected:
    void afterParse() override {}
    void recomputeOutputs(const GadgetSubscriptionKey &key) override;
    void updateInputItems(const QSharedPointer<TelbusTableRecord> &rec, const GadgetSubscriptionKey &key,
                          int fieldId, int inputIndex) override;
    GadgetGraphicsItem *createGraphicsItem(const GadgetFieldDesc &desc) override;
    void selectOutput(GadgetGraphicsItem *item, int outputIndex);
    // After an evaluation: an engine over its memory bound is deleted and the gadget switched off.
    bool checkScriptMemory();

    // Items hold script values: the scene goes before the engine (see the destructor).
    std::unique_ptr<GadgetScript> m_script;
    bool m_switchedOff = false;
};
