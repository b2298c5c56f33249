#pragma once

// Reading back what the gateway's logs wrote, for the error log's tests.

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
