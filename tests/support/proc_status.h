#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstring>

// One field of a process's /proc status in KiB ("VmRSS:", "VmHWM:"); pid 0 is this process. -1 when
// it cannot be read.
inline qint64 procStatusKb(const char *field, qint64 pid = 0)
{
    QFile f(pid > 0 ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(std::strlen(field))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}
