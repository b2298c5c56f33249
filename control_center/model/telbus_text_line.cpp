/*
 * Converts telbus messages to and from a single text line, and escapes free-text notes so they fit
 * on that line. formatTelbusMessage writes the header keys and the hex data. parseTelbusMessage
 * reads them back, together with the optional direction, time and notes parts, and unescapeNotes
 * undoes escapeNotes on the notes tail. A line made by formatTelbusMessage always carries all four
 * header keys, so those keys alone give parseTelbusMessage enough items.
 */
#include "telbus_text_line.h"

#include <cmath>

QString formatTelbusMessage(const telbus_message &msg, const QByteArray *data)
{
    // toUpper runs before the data is appended, so the header reads "SRC=0X1F" while the data hex
    // stays lower case, as in "..., DLEN=0X2, data:0a0b".
    QString line = QStringLiteral("src=0x%1, dst=0x%2, msgId=0x%3, dlen=0x%4")
                       .arg(msg.src, 0, 16)
                       .arg(msg.dst, 0, 16)
                       .arg(msg.msg_id, 0, 16)
                       .arg(msg.dlen, 0, 16)
                       .toUpper();
    if (msg.dlen != 0 && data)
        line += QStringLiteral(", data:") + QString::fromLatin1(data->toHex());
    return line;
}

namespace {

// The value of "key" up to the next ',' (or the end); null when the key is absent.
QString partValue(const QString &head, const QString &key, Qt::CaseSensitivity cs = Qt::CaseInsensitive)
{
    // Only the first occurrence counts, and it is found case-insensitively by default, so "SRC="
    // and "src=" both match.
    const int at = head.indexOf(key, 0, cs);
    if (at < 0)
        return QString();
    const int start = at + key.size();
    const int comma = head.indexOf(QLatin1Char(','), start);
    const QString v = head.mid(start, comma < 0 ? -1 : comma - start).trimmed();
    // A key that is present but has no value comes back as an empty, non-null string. The caller
    // then treats it as present, and the failed conversion refuses the line instead of reading the
    // key as absent.
    return v.isNull() ? QStringLiteral("") : v;
}

bool isHexDigits(const QString &s)
{
    for (const QChar c : s) {
        const ushort u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')))
            return false;
    }
    // An empty string passes here; the caller checks the length before calling.
    return true;
}

} // namespace

bool parseTelbusMessage(QString *notes, double *time, int *dir, telbus_message *msg, const QString &line,
                        QByteArray *data)
{
    if (data)
        data->clear();
    if (time)
        *time = 0;
    if (!msg)
        return false;
    *msg = telbus_message();

    QString text = line;
    // Trailing line ends are stripped so they do not end up in the notes or in the last value.
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    const int notesAt = text.indexOf(QLatin1String("notes:"));
    const QString head = notesAt < 0 ? text : text.left(notesAt);

    // Any four of the seven items make a line (source, destination, message id, length, direction,
    // time, notes); an absent header key leaves its field 0. A part that is present but does not
    // convert refuses the whole line, and so do a value above 16 bits and data of the wrong length:
    // read as 0 or cut, they would send "DST=two" to address 0, or "time:soon" at once.
    int items = 0;
    quint16 header[4] = {0, 0, 0, 0};
    const char *keys[4] = {"src=", "dst=", "msgid=", "dlen="};
    for (int i = 0; i < 4; ++i) {
        const QString v = partValue(head, QLatin1String(keys[i]));
        if (v.isNull())
            continue;
        bool ok = false;
        // Base 0 lets the value carry its own base: a leading 0x means hex, a leading 0 means
        // octal, and anything else is decimal.
        const uint n = v.toUInt(&ok, 0);
        if (!ok || n > 0xFFFF)
            return false;
        header[i] = quint16(n);
        ++items;
    }

    QByteArray bytes;
    // Data is read only when the length is above zero. header[3] itself is not copied into msg;
    // msg gets the bytes through setData.
    if (header[3] != 0) {
        const QString hex = partValue(head, QStringLiteral("data:"));
        // Each byte takes two hex digits, so DLEN=0X2 needs exactly four digits, such as "0a0b".
        if (hex.size() != 2 * int(header[3]) || !isHexDigits(hex))
            return false;
        bytes = QByteArray::fromHex(hex.toLatin1());
    }

    int dirRead = -1;
    if (head.contains(QLatin1String("dir:"))) {
        bool ok = false;
        dirRead = partValue(head, QStringLiteral("dir:")).toInt(&ok, 10);
        if (!ok || dirRead < 0 || dirRead > 2)
            return false;
        ++items;
    }
    double timeRead = 0;
    const bool hasTime = head.contains(QLatin1String("time:"));
    if (hasTime) {
        bool ok = false;
        timeRead = partValue(head, QStringLiteral("time:")).toDouble(&ok);
        if (!ok || !std::isfinite(timeRead)) // "inf" and "nan" read as numbers
            return false;
        ++items;
    }
    // Notes count as an item only when a time part is present too. For example, "SRC=1, DST=2,
    // MSGID=3" has three items and fails, while adding "time:1.5" makes four.
    const bool hasNotes = hasTime && notesAt >= 0;
    if (hasNotes)
        ++items;
    if (items < 4)
        return false;

    msg->src = header[0];
    msg->dst = header[1];
    msg->msg_id = header[2];
    msg->setData(bytes);
    if (data)
        *data = bytes;
    if (dir && dirRead >= 0)
        *dir = dirRead;
    if (time)
        *time = timeRead;
    // The six characters of "notes:" are skipped, and the rest of the line, untrimmed, is the
    // notes text.
    if (notes && hasNotes)
        *notes = unescapeNotes(text.mid(notesAt + 6));
    return true;
}

QString escapeNotes(const QString &notes)
{
    QString out;
    out.reserve(notes.size());
    for (const QChar c : notes) {
        // Backslashes are doubled so the escaping can be undone exactly: a backslash followed by
        // the letter n becomes two backslashes and an n, which unescapeNotes turns back into a
        // backslash and an n rather than a line feed.
        if (c == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else if (c == QLatin1Char('\r'))
            out += QLatin1String("\\r");
        else
            out += c;
    }
    return out;
}

QString unescapeNotes(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A backslash before any other character, or at the very end of the text, is kept as it
        // is.
        if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            const QChar next = text.at(i + 1);
            if (next == QLatin1Char('\\') || next == QLatin1Char('n') || next == QLatin1Char('r')) {
                out += next == QLatin1Char('n')   ? QLatin1Char('\n')
                       : next == QLatin1Char('r') ? QLatin1Char('\r')
                                                  : QLatin1Char('\\');
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}
