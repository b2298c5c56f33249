#pragma once

#include "disk_space_watch.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <optional>

// Keeps one log from filling its disk: one client flooding commands writes gigabytes a minute, a
// connect/close loop fills the error log. While the shared DiskSpaceWatch of the log's file system
// says the space is low (below 1 GiB, or 5 % of a smaller file system), the log does not write:
// it says so once at critical level with the free space left and the free space at which it
// writes again (rounded up to the MiB), and counts what it does not write; when the space is back
// it says how many it left out. Free files (inodes) below 5 % of the file system's stop it the
// same way, with a line of their own. The free space is looked at per step of bytes or per
// second, never per line. A look that cannot be made stops the log as well, with a line that says
// why. The stop and resume lines are marked while they are raised (sayingStopOrResume()): the
// error log writes them even while it is stopped itself.
// Not thread-safe itself: each log uses its own from one thread (or under a lock).
class LogDiskGuard
{
public:
    using Space = DiskSpaceWatch::Space;
    using Query = DiskSpaceWatch::Query;
    static constexpr qint64 FloorCap = DiskSpaceWatch::FloorCap;
    static constexpr int FloorPercent = DiskSpaceWatch::FloorPercent;
    static constexpr qint64 ResumeMarginCap = DiskSpaceWatch::ResumeMarginCap;
    static constexpr int CheckIntervalMs = DiskSpaceWatch::CheckIntervalMs;
    static constexpr qint64 CheckBytes = DiskSpaceWatch::CheckBytesCap;

    enum class Log
    {
        Message,
        Error,
        Structured, // the control center's structured logs, one guard for all their files
        Radio       // the gateway's radio frame logs, one guard for the pair; counts frames
    };

    struct Settings : DiskSpaceWatch::Settings
    {
        // A watch shared with other logs; none: one of its own made from the settings above.
        std::shared_ptr<DiskSpaceWatch> shared;
    };
    using Notice = QPair<QtMsgType, QString>;

    // Watched by the shared watch of the folder's file system, and later of the file system of the
    // open file given to writable(), wherever that is.
    explicit LogDiskGuard(const QString &folder, Log log = Log::Message);
    LogDiskGuard(const QString &folder, const Settings &settings, Log log = Log::Message);

    static std::optional<Space> fileSystemSpace(const QString &folder)
    {
        return DiskSpaceWatch::fileSystemSpace(folder);
    }
    qint64 floorFor(qint64 total) const { return watch->floorFor(total); }

    // Whether lines (`coming` bytes next) may be written now; looks at the free space first when a
    // look is due, on the file system of `fd` (the log's open file; below 0: none, the folder's).
    // A guard watched through its folder then takes the shared watch of that file system.
    // `nowMs` is DiskSpaceWatch::monotonicMs(), the one clock of every log sharing the watch.
    // `comingFiles` new files come with the bytes (each counted with what it takes, newFileBytes).
    bool writable(qint64 nowMs, qint64 coming = 0, int fd = -1, qint64 comingFiles = 0);
    // Whether writable() would look at the disk now: what the log has buffered is pushed to the
    // file first, so that the look sees it.
    bool lookDue(qint64 nowMs, qint64 coming = 0) const { return watch->lookDue(nowMs, coming); }
    void wrote(qint64 bytes, qint64 files = 0) { watch->wrote(bytes, files); }
    // What a new file with a header of `headerBytes` takes: its header and a block of the file
    // system at least.
    qint64 newFileBytes(qint64 headerBytes) const { return headerBytes + blockSize; }
    // Bytes that may be written before writable() has to be asked again.
    qint64 room() const { return watch->room(); }
    void lineLost() { ++lost; }
    bool isStopped() const { return stopped; }
    quint64 linesLost() const { return lost; }

    // With deferred notices the stop and resume lines are kept for the caller instead of being
    // raised here (the error log's own handler cannot raise them inside itself).
    void setDeferNotices(bool on) { deferNotices = on; }
    QList<Notice> takeNotices();
    // At the log's end: stopped still, it says how many it left out, a line marked as its stop and
    // resume lines are, so that it is the log's last word in the error log, stopped or not.
    void sayStillStopped();

    // Whether the calling thread is raising a log's stop or resume line now.
    static bool sayingStopOrResume();

private:
    void say(QtMsgType type, const QString &text);
    QString what() const;
    QString items() const;

    QString folder;
    Log log;
    std::shared_ptr<DiskSpaceWatch> watch;
    quint64 device = ~quint64(0); // of the watch taken through the folder or the file
    bool followsFile = false;     // the watch is the file system's shared one, not the caller's
    bool stopped = false;
    std::optional<quint64> endSaidAt; // the count said at an end during this stop
    quint64 lost = 0;
    bool deferNotices = false;
    QList<Notice> notices;
    qint64 blockSize = 4096; // of the last look
};
