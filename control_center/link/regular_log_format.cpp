/*
 * Writes the control center's regular log: a header row, then one ';'-separated line per message
 * holding the UTC time, stamp, direction letter, source, destination, message id, length, status
 * word and hex data. rawLine builds a line from a received frame's header and sentLine builds one
 * for a command at hand-out; both go through line. A table of saved-status words lets an outgoing
 * row whose status is neither sent nor refused be written by name, and lets savedStatus read that
 * name back to its status.
 */
#include "regular_log_format.h"

#include "telbus_table_record.h"

#include <QStringList>

#include <limits>

QString RegularLogFormat::header()
{
    // Lists the columns in the order line writes them. Like each line, the header ends with ';'
    // before the data column.
    return QStringLiteral("Date and time[ms]; Stamp; Direction[In, Out, Undefined]; Source; Destination; "
                          "Message Id; Length; Status for Tx; Data;");
}

QString RegularLogFormat::timeText(const QDateTime &utc)
{
    // Converts to UTC first, so a local time passed in is still written as UTC, with a two-digit
    // year and millisecond precision.
    return utc.toUTC().toString(QStringLiteral("yy_MM_dd hh:mm:ss.zzz"));
}

QString RegularLogFormat::directionLetter(int direction)
{
    switch (direction) {
    case TelbusTableRecord::DIR_IN:
        return QStringLiteral("I");
    case TelbusTableRecord::DIR_OUT:
        return QStringLiteral("O");
    default:
        return QStringLiteral("U");
    }
}

int RegularLogFormat::directionOfHeader(quint32 headerDir)
{
    // Header value 0 means in and 1 means out; any other value is undefined.
    return headerDir == 0   ? TelbusTableRecord::DIR_IN
           : headerDir == 1 ? TelbusTableRecord::DIR_OUT
                            : TelbusTableRecord::DIR_UNDEFINED;
}

// Only sent or refused outgoing messages and received incoming ones get a word. CREATEERR on an
// incoming message is also written as RXERR. Every other case gives an empty status.
QString RegularLogFormat::statusWord(int direction, int status)
{
    if (direction == TelbusTableRecord::DIR_OUT) {
        if (status == TelbusTableRecord::SENTOK)
            return QStringLiteral("OK");
        if (status == TelbusTableRecord::SENTERR)
            return QStringLiteral("ERR");
    } else if (direction == TelbusTableRecord::DIR_IN) {
        if (status == TelbusTableRecord::RXOK)
            return QStringLiteral("RXOK");
        if (status == TelbusTableRecord::RXERR || status == TelbusTableRecord::CREATEERR)
            return QStringLiteral("RXERR");
    }
    return QString();
}

namespace {

// The words of the outgoing records that are neither sent nor refused: each names its status as
// the History shows it, so a person reading the file sees it too.
struct SavedWord
{
    int status;
    const char *word;
};
constexpr SavedWord SavedWords[] = {
    {TelbusTableRecord::CREATED, "TX_NEW"},    {TelbusTableRecord::WAITSEND, "TX_READY"},
    {TelbusTableRecord::WAITTX, "TX_SENDING"}, {TelbusTableRecord::RXOK, "TX_RECEIVED"},
    {TelbusTableRecord::RXERR, "TX_ERROR_RX"}, {TelbusTableRecord::CREATEERR, "TX_ERROR_CREATE"},
    {TelbusTableRecord::MAPERR, "TX_UNKNOWN"},
};

} // namespace

QString RegularLogFormat::savedStatusWord(int direction, int status)
{
    // Incoming messages and outgoing ones that were sent or refused use the plain words. Other
    // outgoing statuses are looked up in the table, and a status missing from it is written as
    // TX_UNKNOWN, which savedStatus reads back as MAPERR.
    if (direction != TelbusTableRecord::DIR_OUT || status == TelbusTableRecord::SENTOK ||
        status == TelbusTableRecord::SENTERR)
        return statusWord(direction, status);
    for (const SavedWord &w : SavedWords)
        if (w.status == status)
            return QLatin1String(w.word);
    return QLatin1String("TX_UNKNOWN");
}

int RegularLogFormat::savedStatus(const QString &word)
{
    // The match ignores case. Any word not in the table, including OK and ERR, gives -1.
    for (const SavedWord &w : SavedWords)
        if (word.compare(QLatin1String(w.word), Qt::CaseInsensitive) == 0)
            return w.status;
    return -1;
}

QString RegularLogFormat::columnText(const QString &text)
{
    QString out = text;
    // Replaces ';', control characters and line or paragraph separators with '_', so a stamp
    // cannot split a column or a line. The text keeps its length.
    for (QChar &c : out)
        if (c == QLatin1Char(';') || c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = QLatin1Char('_');
    return out;
}

QString RegularLogFormat::line(const QDateTime &utc, const QString &stamp, int direction,
                               const telbus_message &msg, const QByteArray &data, const QString &status)
{
    // Data is written only when dlen is nonzero and matches the bytes given. Otherwise the Length
    // column still shows dlen but the Data column stays empty.
    const bool withData = msg.dlen != 0 && data.size() == int(msg.dlen);
    QString out = timeText(utc);
    // Reserves room for two hex digits per byte plus the fixed columns.
    out.reserve(64 + data.size() * 2);
    out += QLatin1Char(';');
    out += columnText(stamp);
    out += QLatin1Char(';');
    out += directionLetter(direction);
    out += QLatin1Char(';');
    out += QString::number(msg.src, 16).toUpper();
    out += QLatin1Char(';');
    out += QString::number(msg.dst, 16).toUpper();
    out += QLatin1Char(';');
    // Pads the hex id on the left with spaces to width 4, so id 0x1A becomes "  1A".
    out += QStringLiteral("%1").arg(QString::number(msg.msg_id, 16).toUpper(), 4);
    out += QLatin1Char(';');
    out += QString::number(msg.dlen);
    out += QLatin1Char(';');
    out += status;
    out += QLatin1Char(';');
    if (withData)
        out += QString::fromLatin1(data.toHex());
    return out;
}

QString RegularLogFormat::rawLine(const telbus_message &msg, const QByteArray &data,
                                  const tgs_telbus_to_app_t &header, const QString &callsign,
                                  const QDateTime &now)
{
    QDateTime time = now;
    // Uses the frame's own time when it is nonzero and fits a qint64. Otherwise the line is
    // stamped with now.
    if (header.time_ms != 0 && header.time_ms <= quint64(std::numeric_limits<qint64>::max()))
        time = QDateTime::fromMSecsSinceEpoch(qint64(header.time_ms), Qt::UTC);
    QString status;
    // An outgoing frame is "OK" only when its status is 1 and "ERR" for any other value. Other
    // directions get no status word.
    if (header.dir == 1)
        status = header.status == 1 ? QStringLiteral("OK") : QStringLiteral("ERR");
    return line(time, callsign, directionOfHeader(header.dir), msg, data, status);
}

QString RegularLogFormat::sentLine(const TelbusTableRecord &record, const QDateTime &now)
{
    // Writes an empty stamp and no status word, which makes this the hand-out line that a later
    // outcome line is paired with when the log is read back.
    return line(now, QString(), record.direction, record.msg, record.data, QString());
}
