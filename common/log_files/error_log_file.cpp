#include "error_log_file.h"

#include <QFileInfo>

ErrorLogFile::ErrorLogFile()
{
    // Raised here, they would be messages inside the handler, written again to the file that fails.
    failures.setSay([this](QtMsgType type, const QString &text) { failureNotices.append({type, text}); });
}

bool ErrorLogFile::open(const QString &path, QString *why)
{
    close();
    // What stands in the folder's way names itself; the file's own trouble (no permission, a
    // read-only file system, a pipe at its name) is said with the file's path.
    QString failure = LogFileAccess::makeFolder(QFileInfo(path).path());
    if (failure.isEmpty()) {
        failure = LogFileAccess::openForAppend(file, path, false);
        if (!failure.isEmpty())
            failure = path + QStringLiteral(": ") + failure;
    }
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
    if (file.isOpen())
        file.close();
    // A file let go of while failing: its count is said where the owner says the next notices.
    failures.sayStillFailing();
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

ErrorLogFile::Entry ErrorLogFile::write(const QByteArray &bytes, bool always, bool counted)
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
    // Whole or not at all: a cut entry would end the log, and the rest of it could start the next.
    const QString why = LogFileAccess::appendWhole(file, bytes);
    if (!why.isEmpty()) {
        // A line about the log itself is no entry: its failing write says nothing more (at the end,
        // the count of what the file did not take would otherwise start a failure of its own).
        if (counted)
            failures.failed(filePath, why);
        return Entry::Failed;
    }
    guard->wrote(bytes.size());
    // Only an entry tells that the file takes them again: a short line about the log may fit where
    // the entry that failed did not.
    if (counted)
        failures.succeeded(filePath);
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
    QList<LogDiskGuard::Notice> taken = guard ? guard->takeNotices() : QList<LogDiskGuard::Notice>();
    taken += failureNotices;
    failureNotices.clear();
    return taken;
}
