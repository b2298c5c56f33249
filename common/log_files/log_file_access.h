#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class QFile;

// How a program's logs open and watch their files. A log folder is writable by more people than
// the program's own files are: a link or a named pipe put at a log's path must not make the
// program empty or append to another file, nor block it.
class LogFileAccess
{
public:
    // Opens `path` for appending (created when missing, never truncated) without following a link
    // at it and without waiting on a pipe; only a regular file is taken. When `makeFolder` is set,
    // a missing folder is made again and the open tried once more; what stands in the folder's
    // way is said as makeFolder says it. Returns an empty text when
    // `file` is open (it then has no file name of its own: keep `path` beside it), else why not.
    static QString openForAppend(QFile &file, const QString &path, bool makeFolder = true);
    // What createNew made, or why it could not.
    struct NewFiles
    {
        QStringList paths; // one per ending, under one suffix; empty when none could be made
        QString notFirst;  // why the names without a suffix were not taken; empty when they were
        QString failure;   // why no names could be made
        bool ok() const { return !paths.isEmpty(); }
    };
    // Whether a taken name moves to the next suffix, or fails (a file whose name others look for).
    enum class Suffixes
    {
        NextFree,
        None
    };
    // Makes new files `stem` + each of `endings` (".satnogs.csv" and ".kss" for a pair), opened into
    // `files` for writing, all under one suffix: none, else the first of "-1", "-2", ... (before the
    // ending) free for every name. Only a name taken moves it to the next suffix; whatever stands
    // there (a file, a link, a pipe) is left as it is, never followed, never waited on. The folder
    // must exist. The files have no names of their own: keep the paths beside them.
    static NewFiles createNew(const QList<QFile *> &files, const QString &stem, const QStringList &endings,
                              Suffixes suffixes = Suffixes::NextFree);
    // One file: the suffix goes before the last extension of `path`'s file name (at its end when it
    // has none).
    static NewFiles createNew(QFile &file, const QString &path, Suffixes suffixes = Suffixes::NextFree);
    // Makes the folder `dir` and those above it where missing. Returns an empty text when it stands,
    // else why not, naming the part of the path in the way.
    static QString makeFolder(const QString &dir);
    // Whether the open `file` is gone from `path`: deleted, or another file (or none) there now.
    static bool goneFromItsPath(const QFile &file, const QString &path);

    // Writes all of `bytes` at the end of the file open on `fd`, past any buffer; `start` is the
    // file's size before, so that a write that failed can be taken back, `written` what went out.
    // False, with errno set, when not all went out.
    static bool appendAll(int fd, const QByteArray &bytes, qint64 *start, qint64 *written = nullptr);
    // Cuts the file back to `start`, where a write that failed began.
    static void takeBack(int fd, qint64 start);
    // A log's record, written whole or not at all: a full disk or a file-size limit that takes
    // only part of it is cut back, so the log ends with a whole record. `file` is written past its
    // buffer (keep that empty). Returns an empty text when written, else why not.
    static QString appendWhole(QFile &file, const QByteArray &bytes);
};
