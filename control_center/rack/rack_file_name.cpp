/*
 * Turns rack names into file names that stay a single name in one folder, checks the names an
 * operator gives, and builds and compares .zir paths. safeBaseName is the single rule: nameProblem
 * accepts a name only when safeBaseName leaves it unchanged, and fileNameBytes and pathInFolder
 * both build on it, so a name that passes is saved under itself.
 */
#include "rack_file_name.h"

#include <QDir>
#include <QFileInfo>

namespace {

bool isForbidden(QChar c)
{
    static const QString forbidden = QStringLiteral("<>:\"/\\|?*");
    return c.unicode() < 0x20 || c.category() == QChar::Other_Control || forbidden.contains(c);
}

// Windows opens the device, not a file, for these names, whatever extension follows.
bool isReservedDeviceName(const QString &name)
{
    // The stem is everything before the first dot, or the whole name when there is none.
    // Upper-casing makes "con" match, and because trailing spaces are dropped, "CON .txt" counts
    // as CON.
    QString stem = name.left(name.indexOf(QLatin1Char('.'))).toUpper();
    while (stem.endsWith(QLatin1Char(' ')))
        stem.chop(1);
    static const QStringList plain{QStringLiteral("CON"),    QStringLiteral("PRN"),
                                   QStringLiteral("AUX"),    QStringLiteral("NUL"),
                                   QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
    if (plain.contains(stem))
        return true;
    return stem.size() == 4 &&
           (stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT"))) &&
           stem.at(3) >= QLatin1Char('1') && stem.at(3) <= QLatin1Char('9');
}

} // namespace

QString RackFileName::safeBaseName(const QString &rackName)
{
    QString out = rackName;
    for (QChar &c : out)
        if (isForbidden(c))
            c = QLatin1Char('_');
    // Each trailing dot or space becomes '_', so "a. " becomes "a__".
    for (int i = out.size() - 1; i >= 0 && (out[i] == QLatin1Char('.') || out[i] == QLatin1Char(' ')); --i)
        out[i] = QLatin1Char('_');
    // This test runs on the input because the loop above has already turned a name of only dots
    // into underscores, so that name is no longer empty. An empty input also passes this test.
    bool onlyDots = true;
    for (const QChar c : rackName)
        onlyDots = onlyDots && c == QLatin1Char('.');
    if (out.isEmpty() || onlyDots)
        return QStringLiteral("rack");
    if (isReservedDeviceName(out))
        out.prepend(QLatin1Char('_'));
    return out;
}

int RackFileName::fileNameBytes(const QString &rackName)
{
    return (safeBaseName(rackName) + QStringLiteral(".zir")).toUtf8().size();
}

RackFileName::Problem RackFileName::nameProblem(const QString &name)
{
    if (name.isEmpty())
        return Problem::Empty;
    // Such a rack could never be saved: every export and every save at exit would fail again.
    // Checked first, as changing a character would not help.
    if (fileNameBytes(name) > MaxFileNameBytes)
        return Problem::TooLong;
    // This check fails when a name has a character that safeBaseName replaces, or is a device name
    // that it prefixes.
    if (safeBaseName(name) != name)
        return Problem::NotAFileName;
    return Problem::None;
}

QString RackFileName::pathInFolder(const QString &folder, const QString &rackName)
{
    const QString dir = folder.isEmpty() ? QStringLiteral(".") : folder;
    return QDir(dir).filePath(safeBaseName(rackName) + QStringLiteral(".zir"));
}

QString RackFileName::normalise(const QString &answer)
{
    // A path whose file name is only ".zir" would save a file with no base name, so it counts as
    // no answer.
    if (answer.isEmpty() ||
        QFileInfo(answer).fileName().compare(QLatin1String(".zir"), Qt::CaseInsensitive) == 0)
        return QString();
    if (answer.endsWith(QLatin1String(".zir"), Qt::CaseInsensitive))
        return answer;
    return answer + QStringLiteral(".zir");
}

bool RackFileName::sameFile(const QString &a, const QString &b)
{
    return QDir::cleanPath(QFileInfo(a).absoluteFilePath())
               .compare(QDir::cleanPath(QFileInfo(b).absoluteFilePath()), Qt::CaseInsensitive) == 0;
}
