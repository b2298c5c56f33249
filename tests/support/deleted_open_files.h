#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QtGlobal>

#include <sys/stat.h>
#include <unistd.h>

// Files under a folder that this process still holds open after they were deleted, and their
// bytes: space the file system cannot give back until they are closed.
struct DeletedOpenFiles
{
    int count = 0;
    qint64 bytes = 0;

    static DeletedOpenFiles under(const QString &folder)
    {
        const QString prefix = QDir::cleanPath(QFileInfo(folder).absoluteFilePath()) + QLatin1Char('/');
        const QByteArray deleted(" (deleted)");
        DeletedOpenFiles held;
        const QDir fds(QStringLiteral("/proc/self/fd"));
        for (const QString &fd : fds.entryList(QDir::Files | QDir::System)) {
            const QByteArray link = QFile::encodeName(fds.filePath(fd));
            char target[4096];
            const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
            if (n <= 0)
                continue;
            const QByteArray named(target, int(n));
            if (!named.endsWith(deleted) || !QFile::decodeName(named).startsWith(prefix))
                continue;
            struct stat st;
            if (::stat(link.constData(), &st) != 0)
                continue;
            ++held.count;
            held.bytes += qint64(st.st_size);
        }
        return held;
    }

    // How many descriptors of this process are open on the file that stands at path now.
    static int openOn(const QString &path)
    {
        struct stat named;
        if (::stat(QFile::encodeName(path).constData(), &named) != 0)
            return 0;
        int count = 0;
        const QDir fds(QStringLiteral("/proc/self/fd"));
        for (const QString &fd : fds.entryList(QDir::Files | QDir::System)) {
            struct stat st;
            if (::stat(QFile::encodeName(fds.filePath(fd)).constData(), &st) == 0 &&
                st.st_dev == named.st_dev && st.st_ino == named.st_ino)
                ++count;
        }
        return count;
    }
};
