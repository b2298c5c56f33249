#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QQueue>
#include <QSet>
#include <QString>
#include <QWaitCondition>

#include <atomic>
#include <memory>
#include <thread>

class QFile;

// Appends text to log files. Each file is opened once (for appending, so an existing file is
// never emptied) and kept open until close(); a new or empty file first gets the given header.
// Threaded, one writer thread takes the lines in the order they were handed over, so lines are
// never reordered; otherwise append() writes at once on the caller's thread. A file that cannot
// be opened is reported once per path; its lines are lost until a later open succeeds.
class LogWorker
{
public:
    explicit LogWorker(bool threaded);
    ~LogWorker();

    LogWorker(const LogWorker &) = delete;
    LogWorker &operator=(const LogWorker &) = delete;

    void append(const QString &path, const QByteArray &header, const QByteArray &text);
    // Not threaded: room for a line of at most maxLen bytes at the end of the file's buffer (the
    // file opened, with its header, when new), or null when the file cannot be opened (the line
    // is lost). commitLine gives the length actually written there.
    char *reserveLine(const QString &path, const QByteArray &header, int maxLen);
    void commitLine(int len);
    // Flushes and closes one file, in order with the lines before it.
    void closeFile(const QString &path);
    // Pushes what is buffered to the files (threaded: waits until the queue is written).
    void flush();
    // Writes what is queued, flushes and closes every file. Further appends reopen files.
    void close();

    bool isThreaded() const { return threaded_; }
    // Lines dropped because their file could not be opened.
    quint64 lostLines() const;

private:
    struct Item
    {
        QString path;
        QByteArray header;
        QByteArray text;
        bool closeOnly = false;
    };

    void writeItem(const Item &item);
    void writeLine(const QString &path, const QByteArray &header, const QByteArray &text);
    // The open file for a path (opened now when needed), or null after reporting the failure.
    QFile *fileFor(const QString &path, const QByteArray &header);
    void writePending();
    void flushFiles();
    void closeFiles();
    void run();

    const bool threaded_;
    std::thread thread_;
    mutable QMutex mutex_;
    QWaitCondition wake_;
    QWaitCondition idle_;
    QQueue<Item> queue_;
    bool stop_ = false;
    bool busy_ = false;
    bool flushRequested_ = false;
    bool closeRequested_ = false;

    // Touched only by the writing thread (the caller's, or the writer thread).
    QHash<QString, std::shared_ptr<QFile>> files_;
    QSet<QString> reportedFailures_;
    QFile *lastFile_ = nullptr; // the file of the last line, owned by files_
    QString lastPath_;
    QByteArray pending_; // lines for lastFile_ not yet handed to it
    int reservedAt_ = 0;
    std::atomic<quint64> lost_{0};
};
