/*
 * Writes and reads the queue text form and builds the binary upload image. Text is parsed line by
 * line into new records. The image is built in a local buffer and appended to the caller's array
 * only after every row has passed its checks.
 */
#include "queue_file_format.h"

#include "telbus_table_record.h"

#include <QtEndian>

#include <cmath>
#include <limits>

namespace {

void appendU16(QByteArray *out, quint16 v)
{
    // Both helpers append their value as little-endian bytes.
    char b[2];
    qToLittleEndian<quint16>(v, b);
    out->append(b, 2);
}

void appendI32(QByteArray *out, qint32 v)
{
    char b[4];
    qToLittleEndian<qint32>(v, b);
    out->append(b, 4);
}

} // namespace

QString QueueFileFormat::textLine(const TelbusTableRecord &record)
{
    // Rows end in CR LF; parseText accepts that as well as a bare LF.
    return record.textLine() + QStringLiteral("\r\n");
}

bool QueueFileFormat::parseText(const QString &text, TreeModel *tree, QList<RecordPtr> *records,
                                QString *badLine)
{
    // Empty text splits into one empty line, giving true with no records.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // The first blank or whitespace-only line ends the read; lines after it are ignored.
        if (line.trimmed().isEmpty())
            break;
        auto record = RecordPtr::create();
        QString notes;
        double time = 0;
        // Not quiet: a message that the map does not describe, or of the wrong length, is refused.
        if (!record->parseTextLine(notes, &time, line, tree, false)) {
            if (badLine)
                *badLine = line;
            return false;
        }
        // A parsed row is marked on time; its time is not checked here.
        record->timeOk = true;
        if (records)
            records->append(record);
    }
    return true;
}

bool QueueFileFormat::isTimeSettingRow(quint16 msgId, quint16 dst, const QByteArray &data)
{
    // At least 6 bytes are needed for the u16 at byte 0 and the u32 at byte 2.
    if (msgId != 1 || dst != 15 || data.size() < 6)
        return false;
    const auto *p = reinterpret_cast<const uchar *>(data.constData());
    return qFromLittleEndian<quint16>(p) == 99 && qFromLittleEndian<quint32>(p + 2) == 0;
}

QueueFileFormat::ImageResult QueueFileFormat::binaryImage(const QList<RecordPtr> &records, QByteArray *out,
                                                          int *badRow)
{
    // An empty list appends nothing, not even a row count.
    if (records.isEmpty())
        return ImageOk;
    // The count is written as u16, so more rows cannot be stored; *badRow then holds 0xFFFF.
    if (records.size() > 0xFFFF) {
        if (badRow)
            *badRow = 0xFFFF;
        return TooManyRows;
    }
    QByteArray image;
    appendU16(&image, quint16(records.size()));
    for (int row = 0; row < records.size(); ++row) {
        const RecordPtr &r = records.at(row);
        // A null record, or data longer than its u16 length field can state, is refused.
        if (!r || r->data.size() > 0xFFFF) {
            if (badRow)
                *badRow = row;
            return BadRecord;
        }
        // Truncated toward zero: 1234.9 gives 1234 and -1.5 gives -1. NaN, infinities and values
        // outside qint32 are refused.
        const double t = std::trunc(r->sendTime);
        if (!std::isfinite(t) || t < std::numeric_limits<qint32>::min() ||
            t > std::numeric_limits<qint32>::max()) {
            if (badRow)
                *badRow = row;
            return TimeOutOfRange;
        }
        const qint32 sendTime = qint32(t);
        // Patching a local copy leaves the record's data unchanged.
        QByteArray data = r->data;
        if (isTimeSettingRow(r->msg.msg_id, r->msg.dst, data)) {
            // Patched in this image only, so every upload carries the time of that upload.
            qToLittleEndian<qint32>(sendTime, data.data() + 2);
        }
        appendI32(&image, sendTime);
        appendU16(&image, r->msg.msg_id);
        appendU16(&image, r->msg.src);
        appendU16(&image, r->msg.dst);
        appendU16(&image, quint16(data.size()));
        image.append(data);
    }
    // Reached only when every row passed, so a failure appends nothing.
    if (out)
        out->append(image);
    return ImageOk;
}
