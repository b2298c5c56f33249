/*
 * Builds a record in three steps: a zero-filled record addressed from the center to the device is
 * decoded against the tree to find its leaf and description, the given values overwrite fields,
 * and the record is encoded. Each failing step sets an error naming command and device and returns
 * null.
 */
#include "firmware_record_builder.h"

#include "outside_text.h"
#include "telbus_packet_record.h"
#include "telbus_table_record.h"
#include "tree_model.h"

#include <QCoreApplication>

QSharedPointer<TelbusTableRecord> FirmwareRecordBuilder::build(quint16 msgId, int lengthBefore,
                                                               bool useDescriptionLength,
                                                               const QMap<int, QVariant> &values,
                                                               QString *error) const
{
    auto rec = QSharedPointer<TelbusTableRecord>::create();
    rec->msg.msg_id = msgId;
    rec->msg.src = quint16(m_device.CenterAddr);
    rec->msg.dst = quint16(m_device.DevAddress);
    // A negative lengthBefore gives empty data.
    rec->setData(QByteArray(qMax(0, lengthBefore), '\0'));
    rec->direction = TelbusTableRecord::DIR_OUT;
    rec->decodeMessage(m_tree, true);
    if (!rec->treeLeaf || !rec->packetDef) {
        *error = tr("Command %1 for device %2 doesn't exist")
                     .arg(msgId)
                     .arg(OutsideText::escaped(m_device.DevName));
        return {};
    }
    // Set again after decoding so the record leaves as outgoing.
    rec->direction = TelbusTableRecord::DIR_OUT;
    if (useDescriptionLength) {
        rec->setData(QByteArray(int(rec->packetDef->DataLen), '\0'));
        rec->packetHeader.DataLen = rec->packetDef->DataLen;
    }
    // Keys go in ascending order; the first id the record lacks aborts the build.
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (!rec->fieldValues.contains(it.key())) {
            *error = tr("Field %1 not found in command %2 for device %3")
                         .arg(it.key())
                         .arg(msgId)
                         .arg(OutsideText::escaped(m_device.DevName));
            return {};
        }
        rec->fieldValues[it.key()] = it.value();
    }
    if (!rec->encodeFields(&m_warnedFileFields)) {
        *error = tr("Can't encode command %1 for device %2")
                     .arg(msgId)
                     .arg(OutsideText::escaped(m_device.DevName));
        return {};
    }
    // Only a fully encoded record is marked waiting to send.
    rec->status = TelbusTableRecord::WAITSEND;
    return rec;
}
