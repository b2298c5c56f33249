#pragma once

// Test helper: the running children of a process, read from /proc, so a test can wait until the
// program a shell started has ended.

#include <QDir>
#include <QFile>
#include <QList>

// The processes whose parent is `pid`; zombies (ended, not yet reaped) are left out.
inline QList<qint64> childProcesses(qint64 pid)
{
    QList<qint64> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &e : entries) {
        bool number = false;
        const qint64 p = e.toLongLong(&number);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(e));
        if (!number || !stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold blanks and brackets
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[0] != "Z" && fields[1].toLongLong() == pid)
            children << p;
    }
    return children;
}
