#pragma once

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
// the order they came. A file that cannot be opened is reported once per path; its lines are lost
// until a later open succeeds.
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
    // Flushes and closes one file, in order with the lines before it.
    void closeFile(const QString &path);
    // Pushes what is buffered to the files.
    void flush();
    // Writes what is buffered, flushes and closes every file. Further lines reopen files.
    void close();

    // The log's pool mode (NumLogThreads above 0): a file that cannot be opened is reported as
    // "Telbus Messages log file creation failed: <path>", and a file deleted while open is
    // created again, without a header, before the next lines go to it.
    void setPoolMode(bool on) { poolMode_ = on; }
    // A failure of this path reported already (by the log at start-up): not reported again.
    void markReported(const QString &path) { reportedFailures_.insert(path); }

private:
    // The open file for a path (opened now when needed), or null after reporting the failure.
    QFile *fileFor(const QString &path, const QByteArray &header);
    void writePending();
    void reportFailure(const QString &path, const QFile &file);
    // Pool mode: the last file again when it was deleted; false when it cannot be created.
    bool recreateIfDeleted();

    QHash<QString, std::shared_ptr<QFile>> files_;
    QSet<QString> reportedFailures_;
    QFile *lastFile_ = nullptr; // the file of the last line, owned by files_
    QString lastPath_;
    QByteArray pending_; // lines for lastFile_ not yet handed to it
    int reservedAt_ = 0;
    bool poolMode_ = false;
};

} // namespace zgw
