// Text line and log line of TelbusTableRecord.

#include "telbus_table_record.h"
#include "telbus_text_line.h"
#include "tree_model.h"

#include <QStringList>

#include <cmath>

QString TelbusTableRecord::messageText() const
{
    return formatTelbusMessage(msg, &data);
}

QString TelbusTableRecord::timePartText() const
{
    if (isAbsTime) {
        if (!(absTime > 0))
            return QStringLiteral("0");
        // Whole seconds, also beyond what a 64-bit integer holds.
        if (absTime < 18446744073709551616.0)
            return QString::number(quint64(absTime));
        return std::isfinite(absTime) ? QString::number(std::trunc(absTime), 'f', 0) : QStringLiteral("0");
    }
    return QString::number(delay, 'g', 6);
}

QString TelbusTableRecord::textLine() const
{
    return messageText() + QStringLiteral(", time:") + timePartText() + QStringLiteral(", notes:") +
           escapeNotes(notes);
}

bool TelbusTableRecord::parseTextLine(QString &lineNotes, double *time, const QString &line, TreeModel *tree,
                                      bool quiet)
{
    int dir = DIR_UNDEFINED;
    double t = 0;
    telbus_message m;
    QString readNotes = lineNotes;
    if (!parseTelbusMessage(&readNotes, &t, &dir, &m, line, nullptr))
        return false;
    setMessage(m);
    direction = dir;
    if (time)
        *time = t;

    decodeMessage(tree, quiet);
    // Only a record that matched its description is taken, quiet or not: an unknown message id
    // or a wrong length would otherwise become a "Ready" command.
    if (status != RXOK && status != WAITSEND)
        return false;

    if (t > 0) {
        // The line between a delay and an absolute time is 1971-01-01 00:00 local time. Zone offsets
        // stay within 14 hours, so only a time within a day of it needs the (slow) local-time lookup.
        constexpr double year1971Utc = 31536000.0;
        bool absolute = t > year1971Utc;
        if (qAbs(t - year1971Utc) <= 86400.0) {
            const qint64 threshold =
                QDateTime(QDate(1971, 1, 1), QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch();
            absolute = t * 1000.0 >= double(threshold);
        }
        if (absolute) {
            absTime = t;
            isAbsTime = true;
        } else {
            delay = t;
            isAbsTime = false;
        }
    }
    created = QDateTime::currentDateTimeUtc();
    notes = readNotes;
    lineNotes = readNotes;
    return true;
}

bool TelbusTableRecord::parseTextLine(double *time, const QString &line, TreeModel *tree)
{
    QString n;
    return parseTextLine(n, time, line, tree, false);
}

bool TelbusTableRecord::parseTextLine(const QString &line, TreeModel *tree)
{
    QString n;
    return parseTextLine(n, nullptr, line, tree, false);
}

QString TelbusTableRecord::toLogLine() const
{
    const QString dir = direction == DIR_IN    ? QStringLiteral("I")
                        : direction == DIR_OUT ? QStringLiteral("O")
                                               : QStringLiteral("U");
    QString mark;
    if (direction == DIR_OUT && status != SENTOK)
        mark = QStringLiteral("ERR");
    else if (direction == DIR_IN && status != RXOK)
        mark = QStringLiteral("RXERR");
    const QString bytes =
        msg.dlen != 0 && data.size() == int(msg.dlen) ? QString::fromLatin1(data.toHex()) : QString();
    const QStringList parts = {
        created.toUTC().toString(QStringLiteral("yy_MM_dd hh:mm:ss.zzz")),
        QString::number(packetHeader.stampId ? packetHeader.stampId : (packetDef ? packetDef->stampId : 0)),
        dir,
        QString::number(msg.src, 16).toUpper(),
        QString::number(msg.dst, 16).toUpper(),
        QStringLiteral("%1").arg(QString::number(msg.msg_id, 16).toUpper(), 4),
        QString::number(msg.dlen),
        mark,
        bytes};
    return parts.join(QLatin1Char(';')) + QLatin1Char('\n');
}
