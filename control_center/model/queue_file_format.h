#pragma once

#include <QByteArray>
#include <QList>
#include <QSharedPointer>
#include <QString>

class TelbusTableRecord;
class TreeModel;

// The two forms in which queues and schedules leave a table: the queue text form (one record text
// line per row with its time and notes; files and the clipboard) and the binary queue image (the
// schedule upload). Plain functions of records and text, so they are tested without widgets.
class QueueFileFormat
{
public:
    using RecordPtr = QSharedPointer<TelbusTableRecord>;

    // One row: message text line, ", time:", ", notes:" (kept on one line), CR LF.
    static QString textLine(const TelbusTableRecord &record);

    // Reads lines up to the first empty one. Stops at the first line that is no record text line,
    // or whose message the map does not describe or whose length is wrong: false, that line in
    // *badLine and the records read before it in *records.
    static bool parseText(const QString &text, TreeModel *tree, QList<RecordPtr> *records, QString *badLine);

    enum ImageResult
    {
        ImageOk,
        TooManyRows,
        TimeOutOfRange,
        BadRecord
    };
    // Appends the binary image (u16 row count, then per row i32 send time, u16 message id, source,
    // destination, length and the data bytes, all little-endian) to *out. Appends nothing on a
    // failure; *badRow names the row. The time-setting row carries the current send time in the
    // image only; the record is left as it was.
    static ImageResult binaryImage(const QList<RecordPtr> &records, QByteArray *out, int *badRow);

    // Message id 1 to address 15 whose data start with u16 99 and a zero u32.
    static bool isTimeSettingRow(quint16 msgId, quint16 dst, const QByteArray &data);
};
