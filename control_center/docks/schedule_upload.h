#pragma once

#include <QByteArray>
#include <QSharedPointer>
#include <QString>

#include "table_validation.h"

class TelbusTableModel;
class TelbusTableRecord;

// What the command schedule dock checks and builds, as plain functions: the validation with the
// binary schedule image, the upload message, the save names and the parameters it takes.
class ScheduleUpload
{
public:
    using RecordPtr = QSharedPointer<TelbusTableRecord>;

    static constexpr quint16 UploadMessageId = 0xF030;
    static constexpr quint16 DefaultSourceAddress = 1;
    static constexpr quint32 DefaultBoardAddress = 5;
    // The upload is one message: its length field is 16 bits wide.
    static constexpr int MaxImageBytes = 0xFFFF;

    // The table's validation; its image length is also refused beyond one message.
    static TableValidation validate(TelbusTableModel *model);

    // The upload message: a plain message 0xF030 named "Schedule" from the first row's center
    // address (1 without a map leaf) to the board address, carrying the image. Nothing of the
    // first row's packet (description, leaf, field values, times, notes) comes with it.
    static RecordPtr uploadRecord(const TelbusTableRecord &firstRow, const QByteArray &image,
                                  quint32 boardAddress);

    // The name a chosen save name is written under: ".sch" appended unless it ends in ".sch" or
    // ".bin" (any letter case).
    static QString saveName(const QString &chosen);
    // Written as the binary image (a name not ending in ".sch"); else as text lines.
    static bool savesBinary(const QString &name);

    // "BoardAddress": an unsigned number with C prefixes that fits a 16-bit address. False (and
    // *address untouched) for anything else.
    static bool parseBoardAddress(const QString &text, quint32 *address);
    // "SchedulerTimeShiftSec": a signed number of seconds with C prefixes; false otherwise.
    static bool parseTimeShift(const QString &text, int *seconds);
};
