#include "hex_dump.h"

#include "telbus_table_record.h"

// Formats bytes as fixed-width hex dump rows, with an optional header line and ASCII column, and
// builds a one-line title from a record's message header. text pads the last row with blank cells
// up to 16 so the ASCII column stays aligned. asciiPart prints only the bytes the row really has.
QString HexDump::text(const QByteArray &bytes, int format)
{
    const int n = bytes.size();
    QString out;
    // Reserves roughly one 72-character row for every 16 bytes, plus room for the header.
    out.reserve(64 + (n / 16 + 1) * 72);
    if (format != 0)
        out += QStringLiteral("00|01|02|03|04|05|06|07| |08|09|0A|0B|0C|0D|0E|0F   01234567 89ABCDEF\n");
    // The count is rounded up to whole rows: 20 bytes give end = 32, so 12 blank cells fill the
    // second row. Empty input gives no rows, only the header when format is non-zero.
    const int end = (n + 15) / 16 * 16;
    for (int j = 0; j < end; ++j) {
        if (j < n)
            out += QStringLiteral("%1").arg(uchar(bytes.at(j)), 2, 16, QLatin1Char('0'));
        else
            out += QLatin1String("  ");
        if (j % 16 == 15) {
            if (format != 0)
                out += QLatin1String("   ") + asciiPart(bytes, j - 15);
            out += QLatin1Char('\n');
        } else if (j % 8 == 7) {
            out += QLatin1String("   ");
        } else {
            out += QLatin1Char(' ');
        }
    }
    return out;
}

QString HexDump::asciiPart(const QByteArray &bytes, int rowStart)
{
    QString out;
    const int rowEnd = qMin(rowStart + 16, bytes.size());
    for (int i = rowStart; i < rowEnd; ++i) {
        // Going through signed char makes bytes 0x80 to 0xFF negative, so they print as '.' along
        // with control codes below 32. 0x7F is shown as itself.
        const signed char c = static_cast<signed char>(bytes.at(i));
        out += c > 31 ? QChar::fromLatin1(char(c)) : QLatin1Char('.');
        const int inRow = i - rowStart + 1;
        if (inRow == 8 || inRow == 16)
            out += QLatin1Char(' ');
    }
    return out;
}

QString HexDump::title(const TelbusTableRecord &record)
{
    return QString::asprintf("Message 0x%X from 0x%X to 0x%X, len = %d", uint(record.msg.msg_id),
                             uint(record.msg.src), uint(record.msg.dst), int(record.msg.dlen));
}
