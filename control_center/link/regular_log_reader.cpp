/*
 * Reads the regular message log line by line. readLine pulls one bounded line from the device,
 * parseLine splits it at ';' into a LogImportMessage, and read checks the first line against
 * RegularLogFormat's header before readLines hands each parsed line to the sink. A line that does
 * not parse is skipped, and reading goes on. The SATNOGS reader and the structured-log converter
 * also use readLine, and they rely on its complete flag.
 */
#include "regular_log_reader.h"

#include "regular_log_format.h"

#include <QDateTime>
#include <QIODevice>
#include <QList>

#include <algorithm>

namespace {

// Reads exactly n decimal digits. Any other character makes the result -1, and the caller then
// rejects it.
int digits(const char *p, int n)
{
    int v = 0;
    for (int i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return -1;
        v = v * 10 + (p[i] - '0');
    }
    return v;
}

// "yy_MM_dd hh:mm:ss.zzz" read as 20yy, UTC.
bool parseTime(const QByteArray &text, qint64 *ms)
{
    const QByteArray t = text.trimmed();
    // The layout is fixed at 21 characters. Two-digit fields start at offsets 0, 3, 6, 9, 12 and
    // 15, a three-digit millisecond field starts at 18, and each separator sits at a fixed offset.
    if (t.size() != 21 || t[2] != '_' || t[5] != '_' || t[8] != ' ' || t[11] != ':' || t[14] != ':' ||
        t[17] != '.')
        return false;
    const char *p = t.constData();
    const int y = digits(p, 2), mo = digits(p + 3, 2), d = digits(p + 6, 2);
    const int h = digits(p + 9, 2), mi = digits(p + 12, 2), s = digits(p + 15, 2), z = digits(p + 18, 3);
    const QDate date(2000 + y, mo, d);
    const QTime time(h, mi, s, z);
    // y is checked on its own because digits' -1 would give year 1999, which is a valid date. A -1
    // month, day or time field already makes date or time invalid.
    if (y < 0 || !date.isValid() || !time.isValid())
        return false;
    *ms = QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch();
    return true;
}

quint16 hex16(const QByteArray &text)
{
    bool ok = false;
    const uint v = text.trimmed().toUInt(&ok, 16);
    // A column that is not hexadecimal, or is above 0xFFFF, reads as 0 instead of failing the
    // line.
    return ok && v <= 0xFFFF ? quint16(v) : quint16(0);
}

QByteArray normalized(QByteArray line)
{
    // CR and LF are removed wherever they occur and the text is upper-cased, so the header
    // comparison ignores letter case and line ends.
    line.replace('\r', QByteArray()).replace('\n', QByteArray());
    return line.toUpper();
}

} // namespace

bool RegularLogReader::headerMatches(const QByteArray &firstLine)
{
    return normalized(firstLine) == normalized(RegularLogFormat::header().toUtf8());
}

bool RegularLogReader::isStampNumber(const QString &stamp)
{
    for (const QChar c : stamp)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

bool RegularLogReader::parseLine(const QByteArray &line, LogImportMessage *out, QString *statusField)
{
    const QList<QByteArray> f = line.split(';');
    // Columns 0 to 7 are required. The data column 8 is optional.
    if (f.size() < 8)
        return false;
    qint64 ms = 0;
    if (!parseTime(f[0], &ms))
        return false;
    LogImportMessage m;
    const QString stamp = QString::fromUtf8(f[1]);
    // A stamp that is not all digits is kept as the callsign. A numeric stamp is dropped, and
    // stamp_id is set to 0 below.
    if (!isStampNumber(stamp))
        m.callsign = stamp;
    // The comparison is exact and case-sensitive on the untrimmed column: "I" gives 0, "O" gives
    // 1, and anything else gives 2.
    m.header.dir = f[2] == "I" ? 0 : f[2] == "O" ? 1 : 2;
    m.header.time_ms = quint64(ms);
    m.header.stamp_id = 0;
    m.header.tag = 0;
    m.header.src = hex16(f[3]);
    m.header.dst = hex16(f[4]);
    m.header.msg_id = hex16(f[5]);
    bool ok = false;
    const uint len = f[6].trimmed().toUInt(&ok, 10);
    m.header.dlen = ok && len <= 0xFFFF ? quint16(len) : quint16(0);
    // Status is 1 whenever the upper-cased column contains "OK", so both "OK" and "RXOK" count.
    // "ERR", "RXERR" and the saved words such as "TX_SENDING" give 0.
    m.header.status = f[7].toUpper().contains("OK") ? 1 : 0;
    // The status text is built only when a caller asks for it or the line is outgoing, because
    // savedStatus is kept only for outgoing lines.
    if (statusField || m.header.dir == 1) {
        const QString status = QString::fromUtf8(f[7]).trimmed();
        if (m.header.dir == 1)
            m.savedStatus = RegularLogFormat::savedStatus(status);
        if (statusField)
            *statusField = status;
    }
    m.msg.msg_id = m.header.msg_id;
    m.msg.src = m.header.src;
    m.msg.dst = m.header.dst;
    if (f.size() > 8) {
        QByteArray hex = f[8];
        hex.replace('\r', QByteArray()).replace('\n', QByteArray());
        // fromHex skips characters that are not hexadecimal digits.
        m.msg.setData(QByteArray::fromHex(hex));
    }
    *out = m;
    return true;
}

QByteArray RegularLogReader::readLine(QIODevice &device, bool *complete)
{
    // Read in pieces: asking for the whole bound at once would allocate (and map) it per line.
    constexpr qint64 Piece = 4096;
    QByteArray line;
    bool ended = false;
    for (;;) {
        // No request asks for more than the room left under MaxLineLength.
        const QByteArray piece = device.readLine(std::min(Piece, MaxLineLength - line.size()));
        line += piece;
        ended = line.endsWith('\n');
        // The loop stops when the line has ended, when a piece comes back short (no more of the
        // line is available for now), or when the bound is nearly reached.
        if (ended || piece.size() < Piece - 1 || line.size() >= MaxLineLength - 1)
            break;
    }
    // For a 300000-byte line, pieces add up to about 262143 bytes. The rest is then read and
    // thrown away up to its line feed, and an empty line with complete true is returned, which
    // parseLine rejects.
    if (!ended && line.size() >= MaxLineLength - 1) {
        // Too long for any line of ours: drop it up to its end.
        while (!device.atEnd()) {
            const QByteArray rest = device.readLine(Piece);
            if (rest.endsWith('\n')) {
                ended = true;
                break;
            }
            if (rest.isEmpty())
                break;
        }
        line.clear();
    }
    if (complete)
        *complete = ended;
    return line;
}

bool RegularLogReader::read(QIODevice &device, const LogImportSink &sink)
{
    // The device is left just after the first line, whether or not it matched.
    if (!headerMatches(readLine(device)))
        return false;
    readLines(device, sink);
    return true;
}

int RegularLogReader::readLines(QIODevice &device, const LogImportSink &sink)
{
    int count = 0;
    // Only lines that parse are counted. Skipped lines still advance the device.
    while (!device.atEnd()) {
        LogImportMessage m;
        if (!parseLine(readLine(device), &m))
            continue;
        ++count;
        if (sink)
            sink(m);
    }
    return count;
}
