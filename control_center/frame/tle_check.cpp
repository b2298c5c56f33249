/*
 * Checks two-line element sets. checksum sums the first 68 characters of a line; problem checks a
 * pair of lines; replyProblem splits a server reply into its name line and element lines and
 * passes them to problem. The first failed check returns its message, and an empty string means
 * every check passed.
 */
#include "tle_check.h"

#include <QObject>
#include <QStringList>

// Each digit adds its value, '-' adds 1 and any other character adds 0. Index 68, which holds the
// checksum itself, is left out. For example, "1 25544U" sums 1+2+5+5+4+4 = 21, giving 1.
int TleCheck::checksum(const QString &line)
{
    int sum = 0;
    for (int i = 0; i < qMin(68, line.size()); ++i) {
        const QChar c = line[i];
        if (c.isDigit())
            sum += c.digitValue();
        else if (c == QLatin1Char('-'))
            sum += 1;
    }
    return sum % 10;
}

QString TleCheck::problem(const QString &line1, const QString &line2)
{
    const QString lines[2] = {line1, line2};
    for (int n = 0; n < 2; ++n) {
        const QString &l = lines[n];
        // The checks run in order: the line number first, then the length, then the checksum, and
        // only the first failure is reported.
        if (!l.startsWith(QString::number(n + 1) + QLatin1Char(' ')))
            return QObject::tr("line %1 does not start with its number").arg(n + 1);
        if (l.size() != 69)
            return QObject::tr("line %1 is not 69 characters long").arg(n + 1);
        if (!l[68].isDigit() || l[68].digitValue() != checksum(l))
            return QObject::tr("line %1 fails its checksum").arg(n + 1);
    }
    // Columns 3 to 7 of both lines must carry the same catalog number.
    if (line1.mid(2, 5) != line2.mid(2, 5))
        return QObject::tr("the two lines name different satellites");
    return QString();
}

QString TleCheck::replyProblem(QByteArray reply, const QString &satName, int nameLength, QString *line1,
                               QString *line2)
{
    if (reply.indexOf('\0') >= 0)
        reply.truncate(reply.indexOf('\0'));
    // Empty parts are skipped, so a trailing CR LF or a blank line does not count as a line; a
    // lone LF does not split anything.
    const QStringList lines = QString::fromLatin1(reply).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    if (lines.size() != 3)
        return QStringLiteral("the reply is not three lines");
    // left() returns the whole string when it is shorter than nameLength. *line1 and *line2 are
    // written only when every check passes.
    if (lines[0].trimmed().left(nameLength) != satName.left(nameLength))
        return QStringLiteral("the reply names another satellite");
    const QString why = problem(lines[1], lines[2]);
    if (!why.isEmpty())
        return why;
    *line1 = lines[1];
    *line2 = lines[2];
    return QString();
}
