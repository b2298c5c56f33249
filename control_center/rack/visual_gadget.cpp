/*
 * A gadget that shows its fields as graphics items in a scene of its own and computes its outputs
 * through a script. Incoming records update the input items. recomputeOutputs() evaluates each
 * computable output item with the values of its named inputs, stores the result in that output's
 * history and redraws every item of it. Any script step can exhaust the script's memory;
 * checkScriptMemory() then detaches the items, drops the script and makes the gadget ignore
 * further records. A left press on an output item selects it and shows its history in the output
 * named gadget_lookup_plot, if the gadget has one.
 */
#include "visual_gadget.h"

#include "gadget_graphics_item.h"
#include "gadget_graphics_scene.h"
#include "gadget_script.h"
#include "outside_text.h"

#include <QDebug>
#include <QGraphicsSceneMouseEvent>
#include <QJSValue>

VisualGadget::VisualGadget(QSharedPointer<TreeModel> treeModel, TreeItem *parentItem)
    : AbstractGadget(std::move(treeModel), parentItem)
{
    m_scene = new GadgetGraphicsScene;
}

VisualGadget::~VisualGadget()
{
    // The scene goes first: deleting it deletes its items, so they are gone before the script
    // whose values they hold.
    delete m_scene;
    m_scene = nullptr;
    m_script.reset();
}

GadgetGraphicsItem *VisualGadget::createGraphicsItem(const GadgetFieldDesc &desc)
{
    // No item is made for a field without a visual style; the loops below skip null entries.
    if (desc.visualStyle == GadgetFieldDesc::StyleNone)
        return nullptr;
    auto *item = new GadgetGraphicsItem(desc, m_script.get());
    m_scene->addItem(item);
    // Making an item can use script memory, so the limit is checked straight after.
    checkScriptMemory();
    return item;
}

bool VisualGadget::checkScriptMemory()
{
    // True only on the call that switches the gadget off. Since m_script is reset there, later
    // calls return false.
    if (!m_script || !m_script->exhausted())
        return false;
    qWarning().noquote() << tr("Gadget \"%1\" holds more than %2 MiB of script data and is switched off")
                                .arg(OutsideText::escaped(m_name.isEmpty() ? m_className : m_name))
                                .arg(m_script->memoryLimit() / (1024 * 1024));
    // Items hold values of the engine: they let go first.
    const QList<QGraphicsItem *> items = m_scene->items();
    for (QGraphicsItem *i : items)
        if (auto *item = dynamic_cast<GadgetGraphicsItem *>(i))
            item->dropScript();
    m_script.reset();
    m_switchedOff = true;
    return true;
}

void VisualGadget::newRecord(const QSharedPointer<TelbusTableRecord> &rec, const GadgetSubscriptionKey &key)
{
    if (!m_switchedOff)
        AbstractGadget::newRecord(rec, key);
}

void VisualGadget::updateInputItems(const QSharedPointer<TelbusTableRecord> &, const GadgetSubscriptionKey &,
                                    int, int inputIndex)
{
    // Only the newest sample of the input is shown, and an item is redrawn only when setValue()
    // reports a change.
    const GadgetSample &sample = m_inputHistories.at(inputIndex)->last();
    for (GadgetGraphicsItem *item : m_inputItems.at(inputIndex))
        if (item && item->setValue(sample.value, sample.time))
            item->update();
}

void VisualGadget::recomputeOutputs(const GadgetSubscriptionKey &)
{
    for (auto out = m_outputsByName.cbegin(); out != m_outputsByName.cend(); ++out) {
        for (GadgetGraphicsItem *item : m_outputItems.at(out.value())) {
            if (!item || !item->isComputable())
                continue;
            QJSValueList args;
            qint64 outputTime = 0;
            for (const QString &parameter : item->parameters()) {
                if (!m_inputsByAlias.contains(parameter))
                    continue; // an unknown name adds no argument
                qint64 time = 0;
                // Arguments follow the order of the item's parameters, and the output takes the
                // time of the first known one. For example, parameters (a, x, b) with x unknown
                // give the arguments [a, b] and the time of a; with no known parameter the time
                // stays 0.
                args.append(QJSValue(aliasValue(parameter, &time)));
                if (args.size() == 1)
                    outputTime = time;
            }
            const double value = item->compute(args);
            // Running out of memory ends the whole pass: the script is gone, so this value is
            // dropped and no further output is computed.
            if (checkScriptMemory())
                return;
            setFieldValue(item->fieldName(), value, outputTime);
        }
    }
}

void VisualGadget::setFieldValue(const QString &outputName, const QVariant &value, qint64 time)
{
    // A name that is not an output is ignored.
    const int index = m_outputsByName.value(outputName, -1);
    if (index < 0)
        return;
    GadgetHistory &history = *m_outputHistories.at(index);
    history.append({value, time});
    // The history is cut back to m_historyLength after each append.
    trimHistory(history, m_historyLength);
    for (GadgetGraphicsItem *item : m_outputItems.at(index))
        if (item && item->setValue(value, time))
            item->update();
}

GadgetGraphicsItem *VisualGadget::findOutputItemAt(int x, int y, int *outputIndex) const
{
    // When items overlap, the first match in output order wins.
    for (int i = 0; i < m_outputItems.size(); ++i) {
        for (GadgetGraphicsItem *item : m_outputItems.at(i)) {
            if (item && item->boundingRect().contains(QPointF(x, y))) {
                if (outputIndex)
                    *outputIndex = i;
                return item;
            }
        }
    }
    return nullptr;
}

void VisualGadget::slotMouseMove(QGraphicsSceneMouseEvent *pe)
{
    const QPointF pos = pe->scenePos();
    GadgetGraphicsItem *item = findOutputItemAt(int(pos.x()), int(pos.y()), nullptr);
    // Hovering reacts only on graph-style outputs.
    if (item && item->style() == GadgetFieldDesc::StyleGraph)
        item->hoverAt(int(pos.x()), int(pos.y()));
}

void VisualGadget::slotMousePress(QGraphicsSceneMouseEvent *pe)
{
    const QPointF pos = pe->scenePos();
    int index = -1;
    GadgetGraphicsItem *item = findOutputItemAt(int(pos.x()), int(pos.y()), &index);
    // A press does nothing on a graph item, with any buttons other than the left one alone, or on
    // the item already selected.
    if (!item || item->style() == GadgetFieldDesc::StyleGraph || pe->buttons() != Qt::LeftButton ||
        item == m_selectedItem)
        return;
    selectOutput(item, index);
}

void VisualGadget::selectOutput(GadgetGraphicsItem *item, int outputIndex)
{
    // Clears the mark of the previous selection before marking the new one.
    if (m_selectedItem) {
        m_selectedItem->setSelectedMark(false);
        m_selectedItem->update();
    }
    m_selectedItem = item;
    item->setSelectedMark(true);
    item->update();
    // Without an output of this name, a selection only marks the item.
    const int lookup = m_outputsByName.value(QStringLiteral("gadget_lookup_plot"), -1);
    if (lookup < 0)
        return;
    for (GadgetGraphicsItem *plot : m_outputItems.at(lookup)) {
        if (!plot)
            continue;
        // Each lookup plot shows the selected output's history and takes its look from the
        // selected item.
        plot->setLookupHistory(m_outputHistories.at(outputIndex));
        plot->takeLookFrom(*item);
        plot->update();
    }
}
