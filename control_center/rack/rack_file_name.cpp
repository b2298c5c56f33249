#include "rack_file_name.h"

#include <QDir>
#include <QFileInfo>

QString RackFileName::safeBaseName(const QString &rackName)
{
    QString out;
    out.reserve(rackName.size());
    for (const QChar c : rackName) {
        const bool ok = (c.unicode() < 128 && c.isLetterOrNumber()) || c == QLatin1Char('-') ||
                        c == QLatin1Char('_') || c == QLatin1Char('.');
        out.append(ok ? c : QLatin1Char('_'));
    }
    bool onlyDots = true;
    for (const QChar c : out)
        onlyDots = onlyDots && c == QLatin1Char('.');
    return onlyDots ? QStringLiteral("rack") : out;
}

QString RackFileName::pathInFolder(const QString &folder, const QString &rackName)
{
    const QString dir = folder.isEmpty() ? QStringLiteral(".") : folder;
    return QDir(dir).filePath(safeBaseName(rackName) + QStringLiteral(".zir"));
}

QString RackFileName::normalise(const QString &answer)
{
    if (answer.isEmpty() ||
        QFileInfo(answer).fileName().compare(QLatin1String(".zir"), Qt::CaseInsensitive) == 0)
        return QString();
    if (answer.endsWith(QLatin1String(".zir"), Qt::CaseInsensitive))
        return answer;
    return answer + QStringLiteral(".zir");
}
