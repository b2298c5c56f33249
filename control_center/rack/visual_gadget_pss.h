#pragma once

#include "visual_gadget.h"

// The gadget kind of "visual_pss_" classes: a background picture named after the class and a
// script engine of its own.
class VisualGadgetPss : public VisualGadget
{
    Q_OBJECT
public:
    VisualGadgetPss(QSharedPointer<TreeModel> treeModel, const QString &className, TreeItem *parentItem);

    // "resources/gadgets/<class>_bkgr.png", or empty for a class name that could name a file
    // outside that folder.
    static QString backgroundPath(const QString &className);

protected:
    void updateInputItems(const QSharedPointer<TelbusTableRecord> &rec, const GadgetSubscriptionKey &key,
                          int fieldId, int inputIndex) override;

private:
    QMap<int, QString> m_tipPrefixes; // by input index: the packet and field the input shows
};
