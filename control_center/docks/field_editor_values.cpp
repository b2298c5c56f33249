/*
 * Converts between the counts stored in TIME_T fields and QDateTime, and works out the bytes a
 * FILE field sends. The field's width sets the unit: up to 32 bits holds seconds, wider holds
 * microseconds. countBits and largestCount give the largest positive signed count, which caps
 * valueOfTime and sets latestTime, the editor's upper bound, held at 9999-12-31 at most. fileValue
 * reads only paths the operator picked, up to MaxFileBytes.
 */
#include "field_editor_values.h"

#include "operator_file_choices.h"
#include "telbus_field_record.h"

#include <QFile>

#include <limits>

namespace {

// Bits of the field's signed count; an unset length counts as the common 32.
int countBits(const TelbusFieldRecord &field)
{
    // Widths above 64 are treated as 64, so the shift in largestCount stays inside qint64.
    if (field.FldLen == 0)
        return 32;
    return int(std::min<quint32>(field.FldLen, 64));
}

qint64 largestCount(int bits)
{
    // For example, 32 bits gives (1 << 31) - 1 = 2147483647. At 64 bits the maximum is returned
    // directly, because shifting 1 by 63 would overflow.
    return bits >= 64 ? std::numeric_limits<qint64>::max() : (qint64(1) << (bits - 1)) - 1;
}

QDateTime editorEnd()
{
    return QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC);
}

} // namespace

bool FieldEditorValues::isSetWhenSending(const QVariant &value)
{
    // The count is compared through quint32, so only its low 32 bits must equal the marker. An
    // invalid variant is never the marker.
    return value.isValid() && quint32(value.toLongLong()) == SetWhenSendingMarker;
}

bool FieldEditorValues::holdsMicroseconds(const TelbusFieldRecord &field)
{
    return field.FldLen > 32;
}

QString FieldEditorValues::timeDisplayFormat(const TelbusFieldRecord &field)
{
    return holdsMicroseconds(field) ? QStringLiteral("dd.MM.yyyy hh:mm:ss.zzz UTC")
                                    : QStringLiteral("dd.MM.yyyy hh:mm:ss UTC");
}

QDateTime FieldEditorValues::timeOfValue(const TelbusFieldRecord &field, const QVariant &value)
{
    const qint64 count = value.toLongLong();
    if (holdsMicroseconds(field))
        return QDateTime::fromMSecsSinceEpoch(count / 1000, Qt::UTC);
    return QDateTime::fromSecsSinceEpoch(count, Qt::UTC);
}

QVariant FieldEditorValues::valueOfTime(const TelbusFieldRecord &field, const QDateTime &time)
{
    if (holdsMicroseconds(field))
        return qlonglong(time.toMSecsSinceEpoch() * 1000);
    // Seconds are capped at the field's largest count. In a 32-bit field any later time yields
    // 2147483647, and in a 16-bit field the cap is 32767.
    const qint64 secs = std::min(time.toSecsSinceEpoch(), largestCount(countBits(field)));
    return int(secs);
}

QDateTime FieldEditorValues::earliestTime()
{
    return QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
}

QDateTime FieldEditorValues::latestTime(const TelbusFieldRecord &field)
{
    const qint64 count = largestCount(countBits(field));
    // A microsecond count divides by 1000 to give ms. A second count multiplies by 1000 unless
    // that would overflow, so 32 bits gives 2147483647000 ms.
    const qint64 ms = holdsMicroseconds(field)                            ? count / 1000
                      : count > std::numeric_limits<qint64>::max() / 1000 ? std::numeric_limits<qint64>::max()
                                                                          : count * 1000;
    const QDateTime end = editorEnd();
    // Any bound later than the editor's end is cut to that end, as happens for 64-bit microsecond
    // fields.
    return ms >= end.toMSecsSinceEpoch() ? end : QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

std::optional<QVariant> FieldEditorValues::fileValue(const TelbusFieldRecord &field, const QVariant &current,
                                                     const QString &chosenPath,
                                                     const OperatorFileChoices *choices, QString *error)
{
    QString path;
    // A freshly chosen path counts only when choices lists it; otherwise the field's current value
    // decides.
    if (!chosenPath.isEmpty() && choices && choices->contains(chosenPath)) {
        path = chosenPath;
    } else if (current.userType() == QMetaType::QString) {
        path = current.toString();
        // An empty path gives empty bytes with no error.
        if (path.isEmpty())
            return QVariant(QByteArray());
        if (!choices || !choices->contains(path)) {
            *error = tr("field %1: choose the file to send with \"File...\"").arg(field.FldName);
            return std::nullopt;
        }
    } else {
        // Bytes of a decoded message are sent as they are; nothing is read from disk.
        return QVariant(current.toByteArray());
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = tr("Can't open file %1").arg(path);
        return std::nullopt;
    }
    // Reading one byte past the limit detects an oversized file without reading all of it. A
    // 70000-byte file reads 65536 bytes and is refused, and the error reports the file's full
    // size.
    const QByteArray bytes = file.read(MaxFileBytes + 1);
    if (bytes.size() > MaxFileBytes) {
        *error =
            tr("File %1 is too large for one message (%2 bytes, at most 65535)").arg(path).arg(file.size());
        return std::nullopt;
    }
    return QVariant(bytes);
}
