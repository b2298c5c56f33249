/*
 * Turns each line of the frame log into messages. The UTC time before '|' becomes every message's
 * time. The hex after it is the frame, with a zero byte put back in front for the port byte so
 * that offsets count from the full frame. Messages follow the AX.25 header back to back. read
 * numbers the messages from 1 across the whole file through one shared stamp counter.
 */
#include "satnogs_log_reader.h"

#include "ax25_header.h"
#include "regular_log_reader.h"

#include <QDateTime>
#include <QIODevice>
#include <QtEndian>

bool SatnogsLogReader::parseLine(const QByteArray &line, quint64 *stamp, const LogImportSink &sink)
{
    const int bar = line.indexOf('|');
    if (bar < 0)
        return false;
    // The stamp is UTC: read as local time it would not exist in a spring-forward hour.
    const QString text = QString::fromLatin1(line.left(bar).trimmed());
    // The stamp must be exactly "yyyy-MM-dd hh:mm:ss": 19 characters with a space at index 10.
    if (text.size() != 19 || text.at(10) != QLatin1Char(' '))
        return false;
    const QDate date = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
    const QTime clock = QTime::fromString(text.mid(11), QStringLiteral("hh:mm:ss"));
    if (!date.isValid() || !clock.isValid())
        return false;
    const qint64 ms = QDateTime(date, clock, Qt::UTC).toMSecsSinceEpoch();
    // The port byte is not logged; fromHex skips the line end and anything else not hexadecimal.
    const QByteArray bytes = QByteArray(1, '\0') + QByteArray::fromHex(line.mid(bar + 1));
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData());
    int pos = AX25Header::Size;
    // The loop stops when less than a full message header remains. A line with a valid time but no
    // whole message still counts as read.
    while (bytes.size() - pos >= telbus_message::HeaderSize) {
        LogImportMessage m;
        // Header fields are msg_id, src, dst and dlen, each two bytes little-endian, at offsets 0,
        // 2, 4 and 6.
        m.header.msg_id = qFromLittleEndian<quint16>(p + pos);
        m.header.src = qFromLittleEndian<quint16>(p + pos + 2);
        m.header.dst = qFromLittleEndian<quint16>(p + pos + 4);
        m.header.dlen = qFromLittleEndian<quint16>(p + pos + 6);
        pos += telbus_message::HeaderSize;
        // A length beyond the bytes left ends the line, and this message takes no stamp.
        if (m.header.dlen > bytes.size() - pos)
            break;
        m.header.dir = 0;
        m.header.status = 0;
        m.header.time_ms = quint64(ms);
        // The stamp grows only for messages handed on, so numbering stays dense across lines.
        m.header.stamp_id = (*stamp)++;
        m.msg.msg_id = m.header.msg_id;
        m.msg.src = m.header.src;
        m.msg.dst = m.header.dst;
        m.msg.setData(bytes.mid(pos, m.header.dlen));
        pos += m.header.dlen;
        if (sink)
            sink(m);
    }
    return true;
}

int SatnogsLogReader::read(QIODevice &device, const LogImportSink &sink)
{
    quint64 stamp = 1;
    int lines = 0;
    while (!device.atEnd()) {
        const QByteArray line = RegularLogReader::readLine(device);
        if (parseLine(line, &stamp, sink))
            ++lines;
    }
    return lines;
}
