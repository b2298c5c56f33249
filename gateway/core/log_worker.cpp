#include "log_worker.h"

#include <QDebug>
#include <QFile>
#include <QMutexLocker>

LogWorker::LogWorker(bool threaded) : threaded_(threaded)
{
    if (threaded_)
        thread_ = std::thread([this] { run(); });
}

LogWorker::~LogWorker()
{
    if (threaded_) {
        {
            QMutexLocker lock(&mutex_);
            stop_ = true;
            wake_.wakeAll();
        }
        thread_.join();
    } else {
        closeFiles();
    }
}

void LogWorker::append(const QString &path, const QByteArray &header, const QByteArray &text)
{
    if (!threaded_) {
        writeLine(path, header, text);
        return;
    }
    QMutexLocker lock(&mutex_);
    queue_.enqueue({path, header, text});
    wake_.wakeOne();
}

void LogWorker::closeFile(const QString &path)
{
    Item item{path, QByteArray(), QByteArray(), true};
    if (!threaded_) {
        writeItem(item);
        return;
    }
    QMutexLocker lock(&mutex_);
    queue_.enqueue(item);
    wake_.wakeOne();
}

void LogWorker::flush()
{
    if (!threaded_) {
        flushFiles();
        return;
    }
    QMutexLocker lock(&mutex_);
    flushRequested_ = true;
    wake_.wakeOne();
    while (!queue_.isEmpty() || busy_ || flushRequested_)
        idle_.wait(&mutex_);
}

void LogWorker::close()
{
    if (!threaded_) {
        closeFiles();
        return;
    }
    QMutexLocker lock(&mutex_);
    closeRequested_ = true;
    wake_.wakeOne();
    while (!queue_.isEmpty() || busy_ || closeRequested_)
        idle_.wait(&mutex_);
}

quint64 LogWorker::lostLines() const
{
    return lost_.load();
}

void LogWorker::writeItem(const Item &item)
{
    if (item.closeOnly) {
        if (lastFile_ && lastPath_ == item.path) {
            writePending();
            lastFile_ = nullptr;
            lastPath_.clear();
        }
        if (std::shared_ptr<QFile> file = files_.take(item.path)) {
            file->flush();
            file->close();
        }
        return;
    }
    writeLine(item.path, item.header, item.text);
}

void LogWorker::writeLine(const QString &path, const QByteArray &header, const QByteArray &text)
{
    if (QFile *file = fileFor(path, header))
        file->write(text);
}

namespace {
constexpr int PendingLimit = 64 * 1024;
} // namespace

char *LogWorker::reserveLine(const QString &path, const QByteArray &header, int maxLen)
{
    if (!fileFor(path, header))
        return nullptr;
    if (pending_.size() + maxLen > PendingLimit)
        writePending();
    if (pending_.capacity() < PendingLimit + maxLen)
        pending_.reserve(PendingLimit + maxLen);
    reservedAt_ = pending_.size();
    pending_.resize(reservedAt_ + maxLen);
    return pending_.data() + reservedAt_;
}

void LogWorker::commitLine(int len)
{
    pending_.resize(reservedAt_ + len);
}

void LogWorker::writePending()
{
    if (lastFile_ && !pending_.isEmpty())
        lastFile_->write(pending_);
    pending_.resize(0);
}

QFile *LogWorker::fileFor(const QString &path, const QByteArray &header)
{
    // Nearly every line goes to the file of the line before: no lookup for it.
    if (lastFile_ && path == lastPath_)
        return lastFile_;
    writePending(); // what waits belongs to the file of the lines before
    std::shared_ptr<QFile> file = files_.value(path);
    if (!file) {
        file = std::make_shared<QFile>(path);
        if (!file->open(QIODevice::WriteOnly | QIODevice::Append)) {
            if (!reportedFailures_.contains(path)) {
                reportedFailures_.insert(path);
                qCritical().noquote() << "TelbusLog: Couldn't open log file." << path << file->errorString();
            }
            ++lost_;
            return nullptr;
        }
        reportedFailures_.remove(path);
        files_.insert(path, file);
        if (file->size() == 0)
            file->write(header);
    }
    lastFile_ = file.get();
    lastPath_ = path;
    return lastFile_;
}

void LogWorker::flushFiles()
{
    writePending();
    for (const auto &f : qAsConst(files_))
        f->flush();
}

void LogWorker::closeFiles()
{
    writePending();
    for (const auto &f : qAsConst(files_)) {
        f->flush();
        f->close();
    }
    files_.clear();
    lastFile_ = nullptr;
    lastPath_.clear();
}

void LogWorker::run()
{
    QMutexLocker lock(&mutex_);
    for (;;) {
        while (queue_.isEmpty() && !stop_ && !flushRequested_ && !closeRequested_)
            wake_.wait(&mutex_);
        // Take the whole queue at once, so the writer holds the lock only to swap.
        QQueue<Item> batch;
        batch.swap(queue_);
        const bool doClose = closeRequested_ || stop_;
        busy_ = true;
        lock.unlock();
        for (const Item &item : qAsConst(batch))
            writeItem(item);
        // Flush whenever the queue has drained, so lines reach the disk at the writer's pace.
        if (doClose)
            closeFiles();
        else
            flushFiles();
        lock.relock();
        busy_ = false;
        if (doClose)
            closeRequested_ = false;
        flushRequested_ = false;
        if (queue_.isEmpty())
            idle_.wakeAll();
        if (stop_ && queue_.isEmpty())
            return;
    }
}
