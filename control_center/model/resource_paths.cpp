/*
 * Turns any name into a file name made only of ASCII letters, digits, '-', '_' and '.'. Each other
 * UTF-16 unit becomes '_'. visibleFileName also turns leading dots into underscores.
 */
#include "resource_paths.h"

QString ResourcePaths::safeFileName(const QString &name)
{
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        const ushort u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                        u == '-' || u == '_' || u == '.';
        out += ok ? c : QLatin1Char('_');
    }
    // An empty result or one made only of dots ("." or "..") becomes "_"; "a/b" becomes "a_b".
    bool onlyDots = true;
    for (const QChar c : out)
        onlyDots = onlyDots && c == QLatin1Char('.');
    if (out.isEmpty() || onlyDots)
        return QStringLiteral("_");
    return out;
}

QString ResourcePaths::visibleFileName(const QString &name)
{
    QString out = safeFileName(name);
    // Every leading dot is replaced: ".cfg" gives "_cfg" and "..x" gives "__x".
    for (int i = 0; i < out.size() && out[i] == QLatin1Char('.'); ++i)
        out[i] = QLatin1Char('_');
    return out;
}
