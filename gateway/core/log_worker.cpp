#include "log_worker.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

namespace zgw {

LogWorker::~LogWorker()
{
    close();
}

void LogWorker::closeFile(const QString &path)
{
    if (lastFile_ && lastPath_ == path) {
        writePending();
        lastFile_ = nullptr;
        lastPath_.clear();
    }
    if (std::shared_ptr<QFile> file = files_.take(path)) {
        file->flush();
        file->close();
    }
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
    if (lastFile_ && !pending_.isEmpty() && (!poolMode_ || recreateIfDeleted()))
        lastFile_->write(pending_);
    pending_.resize(0);
}

bool LogWorker::recreateIfDeleted()
{
    if (QFileInfo::exists(lastPath_))
        return true;
    // The lines already written went with the deleted file; the next ones start a new one.
    std::shared_ptr<QFile> file = files_.take(lastPath_);
    file->close();
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append)) {
        reportFailure(lastPath_, *file);
        lastFile_ = nullptr;
        lastPath_.clear();
        return false;
    }
    reportedFailures_.remove(lastPath_);
    files_.insert(lastPath_, file);
    return true;
}

void LogWorker::reportFailure(const QString &path, const QFile &file)
{
    if (reportedFailures_.contains(path))
        return;
    reportedFailures_.insert(path);
    if (poolMode_)
        qCritical().noquote() << QStringLiteral("Telbus Messages log file creation failed: %1").arg(path);
    else
        qCritical().noquote() << "TelbusLog: Couldn't open log file." << path << file.errorString();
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
            reportFailure(path, *file);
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

void LogWorker::flush()
{
    writePending();
    for (const auto &f : qAsConst(files_))
        f->flush();
}

void LogWorker::close()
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

} // namespace zgw
