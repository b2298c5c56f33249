#include "log_line_writer.h"

#include "log_worker.h"
#include "telbus_log.h"

#include <chrono>
#include <cstring>

namespace zgw {

namespace {
// One record of a batch: a line's fields and data, or a path (as UTF-16) for Path and Close.
struct RecordHead
{
    qint32 kind;
    qint32 size; // bytes after the head
    TelbusLog::LineFields fields;
};

// A prefetch that asks for the line to write it (PREFETCHW), not only to read it: a line read by
// another core must be taken back from it before a write. A no-op where the processor lacks it.
inline void prefetchForWrite(const char *p)
{
#if defined(__GNUC__) && defined(__x86_64__)
    asm volatile("prefetchw %0" : : "m"(*p));
#else
    __builtin_prefetch(p, 1);
#endif
}

// The writer tells its bytes to the disk's accounting at least this often, so that another log on
// the same file system (the error log) sees them soon.
constexpr qint64 ReportEvery = 64 * 1024;

// The clock of the disk's accounting, shared with the error log.
qint64 monotonicMs()
{
    return DiskSpaceWatch::monotonicMs();
}

template <typename T> void appendRaw(QByteArray &out, const T &value)
{
    out.append(reinterpret_cast<const char *>(&value), int(sizeof value));
}
} // namespace

LogLineWriter::LogLineWriter(const QByteArray &header_, const QString &folder_, bool poolMode_,
                             const QString &reportedFailure_)
    : header(header_), poolMode(poolMode_), reportedFailure(reportedFailure_), folder(folder_)
{
    batch.reserve(BatchLimit + 1024);
    thread = std::thread([this] { run(); });
}

LogLineWriter::~LogLineWriter()
{
    close();
    {
        std::lock_guard<std::mutex> lock(mutex);
        stop = true;
    }
    wake.notify_one();
    thread.join();
}

void LogLineWriter::putPath(Kind kind, const QString &path)
{
    RecordHead head{};
    head.kind = kind;
    head.size = path.size() * int(sizeof(QChar));
    appendRaw(batch, head);
    batch.append(reinterpret_cast<const char *>(path.constData()), head.size);
}

void LogLineWriter::line(const QString &path, const telbus_message &msg, quint64 stampId, bool dirToSat,
                         uint status, qint64 utcMSecs)
{
    if (path != batchPath) {
        putPath(Path, path);
        batchPath = path;
    }
    RecordHead head{};
    head.kind = Line;
    head.size = msg.data.size();
    head.fields =
        TelbusLog::LineFields{utcMSecs, stampId, status, msg.src, msg.dst, msg.msg_id, msg.dlen, dirToSat};
    appendRaw(batch, head);
    batch.append(msg.data);
    if (batch.size() >= BatchLimit) {
        handOver();
        return;
    }
    // A new batch's memory was last read by the writer, on another core. Its lines are asked for
    // ahead of use: otherwise the serving thread's next atomic operation waits until they come.
    const int ahead = qMin(batch.size() + PrefetchAhead, batch.capacity());
    for (prefetchedTo = qMax(prefetchedTo, batch.size()); prefetchedTo < ahead; prefetchedTo += 64)
        prefetchForWrite(batch.constData() + prefetchedTo);
}

void LogLineWriter::closeFile(const QString &path)
{
    putPath(Close, path);
    if (path == batchPath)
        batchPath.clear();
}

void LogLineWriter::handOver()
{
    if (batch.isEmpty())
        return;
    std::unique_lock<std::mutex> lock(mutex);
    // Never more than MaxBehind waiting: the serving thread waits for the writer instead.
    settled.wait(lock, [this] { return queued <= MaxBehind; });
    queued += batch.size();
    queue.append(batch);
    lock.unlock();
    wake.notify_one();
    batch = QByteArray();
    batch.reserve(BatchLimit + 1024);
    prefetchedTo = 0;
}

void LogLineWriter::flush()
{
    handOver();
    {
        std::lock_guard<std::mutex> lock(mutex);
        flushWanted = true;
    }
    wake.notify_one();
}

void LogLineWriter::close(bool end)
{
    handOver();
    std::unique_lock<std::mutex> lock(mutex);
    closeWanted = true;
    endWanted = endWanted || end;
    wake.notify_one();
    settled.wait(lock, [this] { return !closeWanted && queue.isEmpty(); });
    // A line after a close opens its file again.
    batchPath.clear();
}

void LogLineWriter::setDiskGuard(const LogDiskGuard::Settings &settings)
{
    std::lock_guard<std::mutex> lock(mutex);
    newGuard = settings;
}

void LogLineWriter::write(const QByteArray &records)
{
    // The serving thread writes to this object for every message: per line, only locals are read.
    LogWorker *const out = files.get();
    // A look at the disk when one is due, asked before the first line and whenever the next line
    // would not fit the bytes left before a look (a batch can outgrow that step on a small disk);
    // what is buffered is pushed to the files first, so that the look sees it.
    bool writable = false;
    qint64 room = 0;
    qint64 written = 0;
    qint64 made = 0; // files
    // Bytes are counted once they are in the files: a look that another log of the file system
    // makes would not see them in this thread's buffers, and they would count nowhere.
    const auto report = [&] {
        if (written > 0)
            out->flush();
        guard->wrote(written, made);
        written = 0;
        made = 0;
    };
    const QByteArray lineHeader = header;
    QString path = writerPath;
    const char *p = records.constData();
    const char *const end = p + records.size();
    while (p < end) {
        RecordHead head;
        memcpy(&head, p, sizeof head);
        p += sizeof head;
        if (head.kind == Line) {
            const int maxLength = TelbusLog::maxLineLength(head.size);
            // A file is made here, and only while the disk allows: it takes its header, a block
            // and a file of the file system (a new callsign per frame makes a file per frame).
            const bool newFile = !out->isOpen(path);
            const qint64 fileBytes = newFile ? guard->newFileBytes(lineHeader.size()) : 0;
            if (newFile || written + maxLength > room) {
                report();
                const qint64 now = monotonicMs();
                if (guard->lookDue(now, maxLength + fileBytes))
                    out->flush();
                writable = guard->writable(now, maxLength + fileBytes, out->handleFor(path), newFile ? 1 : 0);
                room = qMax<qint64>(qMin(guard->room(), ReportEvery), maxLength);
            }
            if (!writable) {
                guard->lineLost();
            } else if (char *at = out->reserveLine(path, lineHeader, maxLength)) {
                const int length = TelbusLog::formatLineInto(at, head.fields, p, head.size);
                out->commitLine(length);
                written += length + fileBytes;
                made += newFile ? 1 : 0;
            }
        } else {
            const QString named(reinterpret_cast<const QChar *>(p), head.size / int(sizeof(QChar)));
            if (head.kind == Path)
                path = named;
            else
                out->closeFile(named);
        }
        p += head.size;
    }
    writerPath = path;
    report();
}

void LogLineWriter::run()
{
    std::unique_lock<std::mutex> lock(mutex);
    // Made here, so the file state that every line changes lives in this thread's own memory, not
    // beside what the serving thread changes per message.
    files = std::make_unique<LogWorker>();
    files->setPoolMode(poolMode);
    if (!reportedFailure.isEmpty())
        files->markReported(reportedFailure);
    guard = std::make_unique<LogDiskGuard>(folder);
    qint64 lastFileCheck = monotonicMs();
    for (;;) {
        // Woken at least once a second: the files and the disk are looked at with no line coming.
        wake.wait_for(lock, std::chrono::milliseconds(LogDiskGuard::CheckIntervalMs),
                      [this] { return !queue.isEmpty() || flushWanted || closeWanted || stop; });
        if (newGuard) {
            guard = std::make_unique<LogDiskGuard>(folder, std::move(*newGuard));
            newGuard.reset();
        }
        const QList<QByteArray> work = std::move(queue);
        queue.clear();
        const bool doFlush = flushWanted;
        const bool doClose = closeWanted;
        const bool doEnd = endWanted;
        const bool doStop = stop;
        endWanted = false;
        flushWanted = false;
        lock.unlock();
        qint64 done = 0;
        for (const QByteArray &records : work) {
            write(records);
            done += records.size();
        }
        if (doClose || doStop)
            files->close();
        // The log's last word when the disk stops it still: how many lines it left out.
        if (doEnd || doStop) {
            guard->sayStillStopped();
            files->sayStillFailing();
        } else if (doFlush)
            files->flush();
        const qint64 now = monotonicMs();
        // A file deleted while open would hold its space until the gateway ends, and take every
        // line written meanwhile with it; checked also while the disk stops the lines.
        if (now - lastFileCheck >= LogDiskGuard::CheckIntervalMs) {
            lastFileCheck = now;
            files->closeDeleted();
        }
        // With no lines coming, the disk is still looked at each second, so a resume is said.
        if (work.isEmpty())
            guard->writable(now, 0, files->handleFor(writerPath));
        lock.lock();
        queued -= done;
        if (doClose && queue.isEmpty())
            closeWanted = false;
        settled.notify_all();
        if (doStop && queue.isEmpty())
            return;
    }
}

} // namespace zgw
