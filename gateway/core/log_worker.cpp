#include "log_worker.h"

#include "log_file_access.h"

#include <QDebug>
#include <QFile>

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
    if (lastFile_ && !pending_.isEmpty())
        appendLines(*lastFile_, lastPath_, pending_);
    pending_.resize(0);
}

void LogWorker::appendLines(QFile &file, const QString &path, const QByteArray &lines)
{
    // A file made again after a deletion, or cut back to nothing, starts with the header.
    const QByteArray bytes = file.size() == 0 ? header_ + lines : lines;
    qint64 start = -1;
    qint64 written = 0;
    if (LogFileAccess::appendAll(file.handle(), bytes, &start, &written)) {
        failures_.succeeded(path);
        return;
    }
    const QString why = qt_error_string(errno);
    const qint64 kept = written > 0 ? bytes.lastIndexOf('\n', int(written) - 1) + 1 : 0;
    LogFileAccess::takeBack(file.handle(), start + kept);
    failures_.failed(path, why, quint64(bytes.mid(int(kept)).count('\n')));
}

void LogWorker::closeDeleted()
{
    QString carriedPath;
    QByteArray carried;
    for (auto it = files_.begin(); it != files_.end();) {
        QFile *file = it->get();
        if (!LogFileAccess::goneFromItsPath(*file, it.key())) {
            ++it;
            continue;
        }
        if (file == lastFile_) {
            carriedPath = lastPath_;
            carried = pending_;
            pending_.resize(0);
            lastFile_ = nullptr;
            lastPath_.clear();
        }
        // What the file holds is gone with it; closing gives its space back.
        file->close();
        it = files_.erase(it);
    }
    if (carried.isEmpty())
        return;
    if (fileFor(carriedPath, header_))
        pending_ = carried;
}

int LogWorker::handleFor(const QString &path) const
{
    if (const std::shared_ptr<QFile> file = files_.value(path))
        return file->handle();
    if (lastFile_)
        return lastFile_->handle();
    return files_.isEmpty() ? -1 : files_.constBegin().value()->handle();
}

void LogWorker::reportFailure(const QString &path, const QString &why)
{
    if (reportedFailures_.contains(path))
        return;
    reportedFailures_.insert(path);
    if (poolMode_)
        qCritical().noquote()
            << QStringLiteral("Telbus Messages log file creation failed: %1 (%2)").arg(path, why);
    else
        qCritical().noquote() << "TelbusLog: Couldn't open log file." << path << why;
}

QFile *LogWorker::fileFor(const QString &path, const QByteArray &header)
{
    // Nearly every line goes to the file of the line before: no lookup for it.
    if (lastFile_ && path == lastPath_)
        return lastFile_;
    writePending(); // what waits belongs to the file of the lines before
    std::shared_ptr<QFile> file = files_.value(path);
    if (!file) {
        file = std::make_shared<QFile>();
        // A missing folder is made again, whether or not a file of this log was open in it: a
        // clean-up script may remove it before the first line. A link or a pipe at the path is
        // left alone; the next line tries again.
        const QString why = LogFileAccess::openForAppend(*file, path);
        if (!why.isEmpty()) {
            reportFailure(path, why);
            return nullptr;
        }
        reportedFailures_.remove(path);
        files_.insert(path, file);
        header_ = header; // written with the first lines of an empty file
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
