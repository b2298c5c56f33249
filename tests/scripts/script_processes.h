#pragma once

// What the run script's tests ask of files and of the processes the script starts.

#include "gateway_process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace script_processes {

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

inline bool alive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    return !line.mid(line.lastIndexOf(')') + 2).startsWith('Z');
}

inline bool somethingAt(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// A script that stalled or failed a check takes what it started with it.
inline void endScriptGroup(ChildProcess &script)
{
    if (!script.running())
        return;
    const pid_t group = pid_t(script.process.processId());
    ::kill(-group, SIGTERM);
    if (!script.process.waitForFinished(5000))
        ::kill(-group, SIGKILL);
    script.process.waitForFinished(2000);
}

// No process of the script's group is left (the script itself reaped).
inline bool groupEnded(pid_t group)
{
    return ::kill(-group, 0) == -1 && errno == ESRCH;
}

} // namespace script_processes
