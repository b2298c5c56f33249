#pragma once

#include "log_disk_guard.h"
#include "telbus_message.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace zgw {

class LogWorker;

// The message log's writer thread. The serving thread only copies what a line needs (its fields
// and data) into a batch; the batch goes to the writer when it is full or with a flush, so a
// message costs no lock and no wake-up. The writer formats the lines
// and writes them through a LogWorker of its own, in the order they were logged. When the writer
// is more than MaxBehind bytes behind, the hand-off waits for it: no line is ever dropped, and
// memory stays bounded. The writer also keeps the log off a full disk (LogDiskGuard, looked at
// per batch and per step of bytes when due): lines it does not write are counted, not queued.
//
// The two threads keep out of each other's cache lines: the writer reads this object's fields
// once per batch, not per line, and keeps its file state in memory of its own; the object is
// aligned to a cache line so that no neighbour allocation shares one with it.
class alignas(64) LogLineWriter
{
public:
    static constexpr int BatchLimit = 64 * 1024;
    static constexpr qint64 MaxBehind = 4 * 1024 * 1024;
    static constexpr int PrefetchAhead = 512;

    // `folder` is where the files go: its file system's free space is watched. poolMode and
    // reportedFailure go to the writer's LogWorker (setPoolMode, markReported).
    LogLineWriter(const QByteArray &header, const QString &folder, bool poolMode = false,
                  const QString &reportedFailure = QString());
    ~LogLineWriter();

    LogLineWriter(const LogLineWriter &) = delete;
    LogLineWriter &operator=(const LogLineWriter &) = delete;

    void line(const QString &path, const telbus_message &msg, quint64 stampId, bool dirToSat, uint status,
              qint64 utcMSecs);
    // Flushes and closes one file, in order with the lines before it.
    void closeFile(const QString &path);
    // Gives the batch to the writer (waiting while it is too far behind).
    void handOver();
    // Hands over and has the writer push everything to the files once it has written it.
    void flush();
    // Hands over and waits until everything is written and every file closed; at the log's `end`
    // a stop at the floor that holds still is said with its count.
    void close(bool end = false);
    // The disk-space rule from the next batch on (the writer thread runs the query).
    void setDiskGuard(const LogDiskGuard::Settings &settings);

private:
    enum Kind : qint32
    {
        Line,
        Path,
        Close
    };
    void putPath(Kind kind, const QString &path);
    void run();
    void write(const QByteArray &records);

    const QByteArray header;
    const bool poolMode;
    const QString reportedFailure;
    const QString folder;
    QByteArray batch;     // serving thread only
    QString batchPath;    // the path the batch's lines go to now
    int prefetchedTo = 0; // the batch's lines below this are asked for already

    std::mutex mutex;
    std::condition_variable wake;    // the writer: work has come
    std::condition_variable settled; // the serving thread: room again, or a close done
    QList<QByteArray> queue;
    qint64 queued = 0;
    bool flushWanted = false;
    bool closeWanted = false;
    bool endWanted = false;
    bool stop = false;
    std::optional<LogDiskGuard::Settings> newGuard;

    // Writer thread only.
    std::unique_ptr<LogWorker> files;
    std::unique_ptr<LogDiskGuard> guard;
    QString writerPath;
    std::thread thread;
};

} // namespace zgw
