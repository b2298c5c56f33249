#pragma once

// For the tests of the gateway's message handler and its error log: the handler around each test,
// and what the logs wrote, read back.

#include "line_limiter.h"
#include "server_message_handler.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The bytes of the files in a folder.
inline qint64 folderBytes(const QString &folder)
{
    qint64 used = 0;
    for (const QFileInfo &f : QDir(folder).entryInfoList(QDir::Files))
        used += f.size();
    return used;
}

// Each test runs with the handler installed and quiet on standard error.
inline void installQuietHandler()
{
    zgw::ServerMessageHandler::install();
    zgw::ServerMessageHandler::setStderrEnabled(false);
}

// Counts still held go at a test's end, so that no test finds a place already spent.
inline void uninstallHandler()
{
    LineLimiter::writeAll();
    zgw::ServerMessageHandler::uninstall();
}
