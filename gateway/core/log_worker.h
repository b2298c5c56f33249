#pragma once

#include "log_write_failures.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include <memory>

class QFile;

namespace zgw {

// The message log's open files, used by one thread (the log's writer thread). Each file is opened
// once (for appending, so an existing file is never emptied) and kept open until close(); a new or
// empty file first gets the given header. Lines are gathered per file and written in pieces, in
// the order they came. A missing folder is made again at every open. Only a regular file is
// opened: a link or a named pipe at the path is never followed nor waited on (anyone who may write
// into the log folder could otherwise have lines appended to another file, or block the writer).
// A file that cannot be opened is reported once per path, with why; its lines are lost until a
// later line opens it. A file deleted (or moved away) while open is closed by
// closeDeleted(), which frees its space at once, and made again at its path, with its folder and
// header, for its next line. Earlier the direct mode never reopened a file and the pool mode made
// a deleted one again without its header: but lines written into a deleted file are lost, and a
// file without its header is no log the control center opens. Lines go to the file whole: what a
// full disk or a file-size limit took of the last one is cut back; a file that takes no lines is
// said once, and how many it did not take when it takes lines again or the log ends.
class LogWorker
{
public:
    LogWorker() = default;
    ~LogWorker();

    LogWorker(const LogWorker &) = delete;
    LogWorker &operator=(const LogWorker &) = delete;

    // Room for a line of at most maxLen bytes at the end of the file's buffer (the file opened,
    // with its header, when new), or null when the file cannot be opened (the line is lost).
    // commitLine gives the length actually written there.
    char *reserveLine(const QString &path, const QByteArray &header, int maxLen);
    void commitLine(int len);
    // Whether a file is open for `path` (a line there makes none).
    bool isOpen(const QString &path) const
    {
        return (lastFile_ && path == lastPath_) || files_.contains(path);
    }
    // Flushes and closes one file, in order with the lines before it.
    void closeFile(const QString &path);
    // At the log's end: each file still taking no lines says how many it did not take.
    void sayStillFailing() { failures_.sayStillFailing(); }
    // Pushes what is buffered to the files.
    void flush();
    // Writes what is buffered, flushes and closes every file. Further lines reopen files.
    void close();
    // Closes every open file that is no longer at its path; lines still buffered for one go to
    // the file made again there. Meant for about once a second, also while no line is written.
    void closeDeleted();
    // The descriptor of the file open for `path`, else of any open file, else -1: where the
    // free space is looked at.
    int handleFor(const QString &path) const;

    // The log's pool mode (NumLogThreads above 0): a file that cannot be opened is reported as
    // "Telbus Messages log file creation failed: <path> (<why>)".
    void setPoolMode(bool on) { poolMode_ = on; }
    // A failure of this path reported already (by the log at start-up): not reported again.
    void markReported(const QString &path) { reportedFailures_.insert(path); }

private:
    // The open file for a path (opened now when needed), or null after reporting the failure.
    QFile *fileFor(const QString &path, const QByteArray &header);
    void writePending();
    // Whole lines past the file's buffer: what a full disk or a file-size limit took of the last
    // is cut back, so the file ends with a whole line; the header first when the file is empty.
    void appendLines(QFile &file, const QString &path, const QByteArray &lines);
    void reportFailure(const QString &path, const QString &why);

    QHash<QString, std::shared_ptr<QFile>> files_;
    QSet<QString> reportedFailures_;
    QByteArray header_;         // of the files opened
    QFile *lastFile_ = nullptr; // the file of the last line, owned by files_
    QString lastPath_;
    QByteArray pending_; // lines for lastFile_ not yet handed to it
    int reservedAt_ = 0;
    bool poolMode_ = false;
    LogWriteFailures failures_{QStringLiteral("TelbusLog")};
};

} // namespace zgw
