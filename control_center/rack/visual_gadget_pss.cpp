#include "visual_gadget_pss.h"

#include "file_fault.h"
#include "gadget_graphics_item.h"
#include "gadget_graphics_scene.h"
#include "gadget_script.h"
#include "outside_text.h"
#include "resource_paths.h"
#include "telbus_field_record.h"
#include "telbus_packet_record.h"
#include "telbus_table_record.h"

#include <QGraphicsPixmapItem>
#include <QPixmap>
#include <QRegularExpression>

VisualGadgetPss::VisualGadgetPss(QSharedPointer<TreeModel> treeModel, const QString &className,
                                 TreeItem *parentItem)
    : VisualGadget(std::move(treeModel), parentItem)
{
    m_className = className;
    m_script.reset(new GadgetScript);
    const QString background = backgroundPath(className);
    if (background.isEmpty()) {
        FileFault::warning(tr("Gadget class \"%1\" is not a plain name: no background picture")
                               .arg(OutsideText::escaped(className)));
        return;
    }
    auto *picture = m_scene->addPixmap(QPixmap(background));
    picture->setZValue(-1);
}

QString VisualGadgetPss::backgroundPath(const QString &className)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]+$"));
    if (!plain.match(className).hasMatch())
        return QString();
    return QStringLiteral("%1gadgets/%2_bkgr.png").arg(ResourcePaths::root() + QLatin1Char('/'), className);
}

void VisualGadgetPss::updateInputItems(const QSharedPointer<TelbusTableRecord> &rec,
                                       const GadgetSubscriptionKey &key, int fieldId, int inputIndex)
{
    VisualGadget::updateInputItems(rec, key, fieldId, inputIndex);
    // The items' tool tip tells which packet field they show and its latest value.
    QString &prefix = m_tipPrefixes[inputIndex];
    if (prefix.isEmpty()) {
        const TelbusFieldRecord *field = rec && rec->packetDef ? rec->packetDef->field(fieldId) : nullptr;
        if (!field)
            return;
        prefix = rec->packetDef->toText() + field->toText();
    }
    // Model and packet names come from the description file: the tip shows them as text, its
    // lines as lines. A tip has room for so much text only: the value, which is what the tip is
    // for, stays whole and the packet's text before it is cut.
    const QString value = tr("   Value: %1\n").arg(m_inputHistories.at(inputIndex)->last().value.toString());
    // Room for the "…" of a cut and the line end after it.
    const int room = OutsideText::MaxTipCharacters - value.size() - 2;
    const QString head = prefix.size() > room ? OutsideText::cut(prefix, room) + QLatin1Char('\n') : prefix;
    const QString tip = OutsideText::asRichText(head + value);
    for (GadgetGraphicsItem *item : m_inputItems.at(inputIndex))
        if (item)
            item->setToolTip(tip);
}
