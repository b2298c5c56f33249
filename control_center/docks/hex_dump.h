#pragma once

#include <QByteArray>
#include <QString>

class TelbusTableRecord;

// The hex view's text: 16 bytes a row, three spaces after the 8th byte; a non-zero format adds a
// column header line and an ASCII column.
class HexDump
{
public:
    static QString text(const QByteArray &bytes, int format);
    // "Message 0x%X from 0x%X to 0x%X, len = %d" of the record's message header.
    static QString title(const TelbusTableRecord &record);

private:
    static QString asciiPart(const QByteArray &bytes, int rowStart);
};
