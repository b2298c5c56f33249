#pragma once

#include <QString>

class QFile;

// How a program's logs open and watch their files. A log folder is writable by more people than
// the program's own files are: a link or a named pipe put at a log's path must not make the
// program empty or append to another file, nor block it.
class LogFileAccess
{
public:
    // Opens `path` for appending (created when missing, never truncated) without following a link
    // at it and without waiting on a pipe; only a regular file is taken. When `makeFolder` is set,
    // a missing folder is made again and the open tried once more. Returns an empty text when
    // `file` is open (it then has no file name of its own: keep `path` beside it), else why not.
    static QString openForAppend(QFile &file, const QString &path, bool makeFolder = true);
    // Whether the open `file` is gone from `path`: deleted, or another file (or none) there now.
    static bool goneFromItsPath(const QFile &file, const QString &path);
};
