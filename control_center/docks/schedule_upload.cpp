/*
 * Checks and builds the schedule upload without widgets. Validation adds the one-message size
 * limit to the table's own validation, and uploadRecord wraps the image into a single outgoing
 * message. The remaining functions map chosen file names and parameter texts.
 */
#include "schedule_upload.h"

#include "telbus_table_model.h"
#include "telbus_table_record.h"
#include "tree_item.h"

#include <QCoreApplication>
#include <QDebug>

#include <limits>

TableValidation ScheduleUpload::validate(TelbusTableModel *model)
{
    TableValidation v = TableValidation::of(model);
    if (v.length > MaxImageBytes) {
        qCritical().noquote() << QCoreApplication::translate(
                                     "CommandSchedule", "The schedule image of %1 bytes does not fit one "
                                                        "message (at most %2)")
                                     .arg(v.length)
                                     .arg(MaxImageBytes);
        // An oversized image is marked by a non-positive length, -5, and then loses its image like
        // any other refused table.
        v.length = -5;
    }
    if (v.length <= 0)
        v.image.clear();
    return v;
}

ScheduleUpload::RecordPtr ScheduleUpload::uploadRecord(const TelbusTableRecord &firstRow,
                                                       const QByteArray &image, quint32 boardAddress)
{
    auto rec = RecordPtr::create();
    // The source address is the leaf device's center address cut to 16 bits.
    const quint16 src =
        firstRow.treeLeaf ? quint16(firstRow.treeLeaf->device.CenterAddr) : DefaultSourceAddress;
    rec->direction = TelbusTableRecord::DIR_OUT;
    rec->status = TelbusTableRecord::WAITSEND;
    rec->userName = TelbusTableRecord::operatorName();
    rec->srcAddress = src;
    rec->dstAddress = int(boardAddress);
    rec->msg.msg_id = UploadMessageId;
    rec->msg.src = src;
    rec->msg.dst = quint16(boardAddress);
    // The data is cut to 65535 bytes, and DataLen follows the data as it was set.
    rec->setData(image.left(MaxImageBytes));
    rec->packetHeader.PacId = UploadMessageId;
    rec->packetHeader.PacName = QCoreApplication::translate("TelbusTableModel", "Schedule");
    rec->packetHeader.DataLen = quint32(rec->data.size());
    return rec;
}

QString ScheduleUpload::saveName(const QString &chosen)
{
    // Only the last four characters are compared: "plan" becomes "plan.sch", while "plan.BIN"
    // stays as it is.
    const QString tail = chosen.right(4);
    if (tail.compare(QLatin1String(".sch"), Qt::CaseInsensitive) == 0 ||
        tail.compare(QLatin1String(".bin"), Qt::CaseInsensitive) == 0)
        return chosen;
    return chosen + QStringLiteral(".sch");
}

bool ScheduleUpload::savesBinary(const QString &name)
{
    return !name.endsWith(QLatin1String(".sch"), Qt::CaseInsensitive);
}

bool ScheduleUpload::parseBoardAddress(const QString &text, quint32 *address)
{
    bool ok = false;
    // Base 0 takes C prefixes: "0x10" gives 16 and "010" gives 8, while 0x10000 is refused as
    // wider than 16 bits.
    const uint value = text.trimmed().toUInt(&ok, 0);
    if (!ok || value > 0xFFFF)
        return false;
    if (address)
        *address = value;
    return true;
}

bool ScheduleUpload::parseTimeShift(const QString &text, int *seconds)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 0);
    if (!ok)
        return false;
    if (seconds)
        *seconds = value;
    return true;
}
