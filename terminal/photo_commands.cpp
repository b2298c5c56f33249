/*
 * Builds shell command lines for the camera photos on the device from a settings record and a
 * space-separated list of names. Each name is checked against a plain character set before use,
 * and every path and option goes through RemoteCommandLines::quote. Only a listing pattern reaches
 * the shell unquoted, and only after its own stricter check. A photo and its thumbnail share name
 * and extension and differ only in directory.
 */
#include "photo_commands.h"

#include "remote_command_lines.h"

namespace {
constexpr int kNameMax = 255; // bytes of one file name on the device's file system

// Only ASCII letters, digits, '-', '_' and '.' pass; any other character, space and '/' included,
// fails.
bool plainChar(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' ||
           u == '_' || u == '.';
}

QString q(const QString &word)
{
    return RemoteCommandLines::quote(word);
}
} // namespace

QStringList PhotoCommands::names(const QString &listText)
{
    // Runs of spaces give no empty names: "a  b" yields a and b.
    return listText.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

bool PhotoCommands::nameAllowed(const QString &name)
{
    if (name.isEmpty() || name.contains(QLatin1String("..")))
        return false;
    for (QChar c : name)
        if (!plainChar(c))
            return false;
    return true;
}

QString PhotoCommands::refusal(const QStringList &names)
{
    QStringList bad;
    for (const QString &n : names)
        if (!nameAllowed(n))
            bad << n;
    if (bad.isEmpty())
        return QString();
    return QStringLiteral(
               "Photo names may hold only letters, digits, '-', '_' and '.' (no \"..\"); refused: %1")
        .arg(bad.join(QLatin1Char(' ')));
}

QString PhotoCommands::photoPath(const Settings &s, const QString &name)
{
    return QStringLiteral("%1/%2.%3").arg(s.photoDir, name, s.ext);
}

QString PhotoCommands::thumbPath(const Settings &s, const QString &name)
{
    return QStringLiteral("%1/%2.%3").arg(s.thumbDir, name, s.ext);
}

QString PhotoCommands::listLine(const Settings &s, const QString &listText, QString *error)
{
    const QString line = QStringLiteral("ls -l ") + q(s.photoDir);
    // Without a wildcard the text is ignored, and the whole photo directory is listed.
    if (!listText.contains(QLatin1Char('*')) && !listText.contains(QLatin1Char('?')))
        return line;
    // the wildcards must reach the shell unquoted: allow nothing else that the shell reads
    const QString pattern = listText.trimmed();
    // Example: "img*.jpg" passes and gives ls -l on the quoted directory followed by /img*.jpg,
    // while "a b*" fails on the space.
    bool ok = !pattern.isEmpty() && !pattern.contains(QLatin1String(".."));
    for (QChar c : pattern)
        ok = ok && (plainChar(c) || c == QLatin1Char('*') || c == QLatin1Char('?'));
    if (!ok) {
        if (error)
            *error =
                QStringLiteral("A listing pattern is one name of letters, digits, '-', '_', '.', '*' and '?' "
                               "(no \"..\"); refused: %1")
                    .arg(pattern);
        return QString();
    }
    return line + QLatin1Char('/') + pattern;
}

QString PhotoCommands::encodeLine(const Settings &s, const QStringList &names)
{
    if (names.isEmpty())
        return QString();
    const QString &n = names.first();
    return QStringLiteral("convert %1 -resize %2 -quality %3 %4")
        .arg(q(photoPath(s, n)), q(s.resolution), q(s.quality), q(thumbPath(s, n)));
}

QString PhotoCommands::archiveName(const QStringList &names)
{
    if (names.isEmpty())
        return QString();
    const QString suffix = QStringLiteral(".tar.gz");
    QString name = names.join(QLatin1Char('-')) + suffix;
    // Example: 100 names of 10 characters join to well over 255 bytes, so the name becomes
    // first-last-100.tar.gz; a single long name is kept as it is.
    if (name.toUtf8().size() > kNameMax && names.size() > 1)
        name = QStringLiteral("%1-%2-%3").arg(names.first(), names.last()).arg(names.size()) + suffix;
    return name;
}

QString PhotoCommands::tarLine(const Settings &s, const QStringList &names)
{
    if (names.isEmpty())
        return QString();
    QString line = QStringLiteral("tar -zcvf ") + q(archiveName(names)) + QLatin1Char(' ');
    for (const QString &n : names)
        line += q(thumbPath(s, n)) + QLatin1Char(' ');
    return line;
}

QStringList PhotoCommands::removeLines(const Settings &s, const QStringList &names)
{
    QStringList lines;
    for (const QString &n : names) {
        lines << QStringLiteral("rm -v ") + q(photoPath(s, n));
        lines << QStringLiteral("rm -v ") + q(thumbPath(s, n));
    }
    return lines;
}

QString PhotoCommands::removeQuestion(const Settings &s, const QStringList &names)
{
    QString text = QStringLiteral("Remove photo files?\n");
    // The question lists both paths of each name, so the operator sees exactly what the rm lines
    // will delete.
    for (const QString &n : names)
        text += QLatin1Char('\n') + photoPath(s, n) + QLatin1Char('\n') + thumbPath(s, n);
    return text;
}
