#include "error_log_file.h"

#include <QFileInfo>

bool ErrorLogFile::open(const QString &path, QString *why)
{
    close();
    const QString failure = LogFileAccess::openForAppend(file, path);
    if (!failure.isEmpty()) {
        if (why)
            *why = failure;
        return false;
    }
    filePath = path;
    makeGuard();
    return true;
}

LogFileAccess::NewFiles ErrorLogFile::create(const QString &path)
{
    close();
    const LogFileAccess::NewFiles made = LogFileAccess::createNew(file, path);
    if (made.ok()) {
        filePath = made.paths.first();
        makeGuard();
    }
    return made;
}

void ErrorLogFile::close()
{
    if (file.isOpen()) {
        file.flush();
        file.close();
    }
    gone = false;
    failureSaid = false;
    guard.reset();
}

void ErrorLogFile::setGuardSettings(const std::optional<LogDiskGuard::Settings> &settings)
{
    guardSettings = settings;
    if (isActive())
        makeGuard();
}

void ErrorLogFile::makeGuard()
{
    const QString folder = QFileInfo(filePath).path();
    guard = guardSettings ? std::make_unique<LogDiskGuard>(folder, *guardSettings, LogDiskGuard::Log::Error)
                          : std::make_unique<LogDiskGuard>(folder, LogDiskGuard::Log::Error);
    // Raised here, they would be messages inside the handler: the owner raises them afterwards.
    guard->setDeferNotices(true);
}

void ErrorLogFile::lookAtDisk(qint64 coming)
{
    if (file.isOpen())
        guard->writable(DiskSpaceWatch::monotonicMs(), coming, handle());
}

ErrorLogFile::Entry ErrorLogFile::write(const QByteArray &bytes, bool always)
{
    if (!file.isOpen()) {
        // Until the file is made again (when the disk allows), what the disk stopped is counted.
        if (gone && !always && guard->isStopped()) {
            guard->lineLost();
            return Entry::Counted;
        }
        return Entry::NoFile;
    }
    if (!always && !guard->writable(DiskSpaceWatch::monotonicMs(), bytes.size(), handle())) {
        guard->lineLost();
        return Entry::Counted;
    }
    file.write(bytes);
    file.flush();
    guard->wrote(bytes.size());
    return Entry::Written;
}

ErrorLogFile::Check ErrorLogFile::checkFile()
{
    Check check;
    if (!guard)
        return check;
    // A deleted file would hold its space until the program ends, and take every entry with it.
    if (file.isOpen() && LogFileAccess::goneFromItsPath(file, filePath)) {
        file.close();
        gone = true;
    }
    // Looked at also with no entry coming, so that a stop or resume is told.
    const bool writable = guard->writable(DiskSpaceWatch::monotonicMs(), 0, handle());
    if (!gone || !writable)
        return check;
    const QString why = LogFileAccess::openForAppend(file, filePath);
    if (why.isEmpty()) {
        gone = false;
        failureSaid = false;
        check.remade = true;
    } else if (!failureSaid) {
        failureSaid = true;
        check.failure = why;
    }
    return check;
}

QList<LogDiskGuard::Notice> ErrorLogFile::takeNotices()
{
    return guard ? guard->takeNotices() : QList<LogDiskGuard::Notice>();
}
