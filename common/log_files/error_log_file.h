#pragma once

#include "log_disk_guard.h"
#include "log_file_access.h"
#include "log_write_failures.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

// A program's error log file: kept off a full disk by its LogDiskGuard, and let go of and made
// again at its path when it is deleted (never through a link or onto a pipe put there, never
// emptied). An entry goes in whole or not at all: what a full disk or a file-size limit took of it
// is cut back. A failed write is said once, with why, and the entries not written are counted
// until one is written again or the log ends ("Error log: Can't write log file: ..."). The guard's
// stop and resume lines and these failure lines are kept for the owner, since they are messages
// themselves and the owner is the message handler. Not thread-safe: the handler uses it under its
// own lock.
class ErrorLogFile
{
public:
    enum class Entry
    {
        Written,
        Counted, // left out while the disk is low, counted for the resume line
        NoFile,  // none open now: the owner may keep it for the file to come
        Failed   // the file took none of it: counted, the failure said once
    };
    struct Check
    {
        bool remade = false; // open again at its path: the owner writes its start
        QString failure;     // why it could not be made again; said once until it can
    };

    // What a program says when its error log cannot be made, before why.
    static constexpr const char *CannotCreate = "Cannot create error log file.";

    ErrorLogFile();
    ~ErrorLogFile() { close(); }

    // Opens the file at `path` for appending, making its folder: never emptied, never through a
    // link or onto a pipe. False, with why, when it cannot: what stands in the folder's way, or the
    // path and what keeps the file from being opened.
    bool open(const QString &path, QString *why = nullptr);
    // A run's new file: at `path`, or under the next suffix free there (what stands at a name taken
    // is left as it is). path() is then the name taken.
    LogFileAccess::NewFiles create(const QString &path);
    void close();
    bool isOpen() const { return file.isOpen(); }
    // Open, or closed for being deleted and to be made again.
    bool isActive() const { return file.isOpen() || gone; }
    bool isEmpty() const { return file.size() == 0; }
    const QString &path() const { return filePath; }

    // Settings for the guard (tests inject the free space); none: the file system's own rule.
    void setGuardSettings(const std::optional<LogDiskGuard::Settings> &settings);

    // Looks at the disk when a look is due and a file is open, so that a stop or resume is told
    // before the entry that finds the disk changed (a gone file is looked at by checkFile).
    void lookAtDisk(qint64 coming = 0);
    // Writes an entry unless the disk is low; `always` writes it whatever the disk (the guard's
    // own stop line, the last entry before the gap, and a fatal entry). A line about the log
    // itself (`counted` false: its stop, resume or failure) is not counted when it is not written,
    // and ends no failure when it is.
    Entry write(const QByteArray &bytes, bool always = false, bool counted = true);
    // About once a second: a file deleted or replaced at its path is closed, which gives its space
    // back, and opened again there when the disk allows.
    Check checkFile();
    QList<LogDiskGuard::Notice> takeNotices();
    // At the end: stopped still, or failing still, the count of entries left out becomes a notice
    // to take.
    void sayCountsAtTheEnd()
    {
        if (guard)
            guard->sayStillStopped();
        failures.sayStillFailing();
    }

private:
    void makeGuard();
    int handle() const { return file.isOpen() ? file.handle() : -1; }

    QFile file; // opened from a descriptor after a deletion: filePath is where it is
    QString filePath;
    bool gone = false;
    bool failureSaid = false;
    std::unique_ptr<LogDiskGuard> guard;
    std::optional<LogDiskGuard::Settings> guardSettings;
    LogWriteFailures failures{QStringLiteral("Error log"), QStringLiteral("entries")};
    QList<LogDiskGuard::Notice> failureNotices;
};
