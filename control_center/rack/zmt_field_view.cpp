#include "zmt_field_view.h"

#include "telbus_field_record.h"
#include "telbus_packet_record.h"
#include "telbus_table_record.h"
#include "tree_item.h"

ZmtFieldView::ZmtFieldView(TreeItem *leaf, uint fieldId, QWidget *parent)
    : QLineEdit(parent), mLeaf(leaf), mFieldId(fieldId)
{
    setupField();
}

void ZmtFieldView::setupField()
{
    if (mLeaf && mLeaf->packet)
        mField = mLeaf->packet->field(int(mFieldId));
    if (mField) {
        setObjectName(mField->FldName);
        setText(mField->FldName);
    }
    setReadOnly(true);
}

QString ZmtFieldView::caption() const
{
    if (!mLeaf || !mLeaf->packet)
        return QString();
    return QStringLiteral("%1 %2-%3")
        .arg(mLeaf->device.DevName, mLeaf->packet->PacName, mField ? mField->FldName : QString());
}

QString ZmtFieldView::valueText(const QVariant &value) const
{
    if (!mField)
        return QString();
    switch (mField->FldType) {
    case TelbusFieldRecord::STRING:
        return value.toString();
    case TelbusFieldRecord::BIT:
        return value.toBool() ? tr("Set") : tr("Unset");
    default:
        // The value itself, never a rounded text of it.
        return mField->valueToText(value);
    }
}

bool ZmtFieldView::concerns(const TelbusTableRecord &rec) const
{
    // Decoded records carry the ground station as their source: the leaf names the device.
    if (!rec.treeLeaf || !rec.packetDef || !mLeaf || !mLeaf->packet)
        return false;
    return rec.treeLeaf->device.DevAddress == mLeaf->device.DevAddress &&
           rec.packetHeader.PacId == mLeaf->packet->PacId;
}

void ZmtFieldView::slotNewData(QSharedPointer<TelbusTableRecord> rec_ptr)
{
    // Records of packets the map does not know are common traffic, not errors.
    if (!rec_ptr || !concerns(*rec_ptr) || !mField)
        return;
    const auto it = rec_ptr->fieldValues.constFind(int(mFieldId));
    if (it == rec_ptr->fieldValues.constEnd() || !it->isValid())
        return;
    setText(valueText(*it));
}
