/*
 * Builds the lines typed into the device's shell to start the remote sender or receiver. File
 * names go through quoteFileName, which puts "./" before a leading '-' and then single-quotes the
 * result.
 */
#include "remote_command_lines.h"

QString RemoteCommandLines::quote(const QString &word)
{
    QString q = word;
    // Each ' closes the quote, adds an escaped quote and reopens it, so it's becomes 'it'\''s'.
    q.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

QString RemoteCommandLines::quoteFileName(const QString &name)
{
    return quote(name.startsWith(QLatin1Char('-')) ? QLatin1String("./") + name : name);
}

QStringList RemoteCommandLines::receiveCommand(const QString &remoteName, bool ymodem, const Window &window)
{
    if (remoteName.isEmpty())
        return {};
    const QString name = quoteFileName(remoteName);
    if (ymodem)
        return {QStringLiteral("sb %1").arg(name)};
    // With the default Window this gives "sz -w 1024 -L 512 -l 512 'name'".
    if (window.allowed && window.size > 0)
        return {QString(), QStringLiteral("sz -w %1 -L %2 -l %3 %4")
                               .arg(window.size)
                               .arg(window.subpacket)
                               .arg(window.ackEvery)
                               .arg(name)};
    return {QString(), QStringLiteral("sz %1").arg(name)};
}

QString RemoteCommandLines::sendCommand(bool ymodem, bool overwrite, bool resume)
{
    QString line = ymodem ? QStringLiteral("rb -q") : QStringLiteral("rz -q");
    if (overwrite)
        line += QLatin1String(" -y");
    // Resume is asked of the ZMODEM receiver only.
    if (!ymodem && resume)
        line += QLatin1String(" -r");
    return line;
}
