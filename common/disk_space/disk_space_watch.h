#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// The free space of one file system, shared by every log a program writes there (the gateway's
// message log and error log often share one): each log adds the bytes it writes, and the space is
// looked at again once a second or once Step bytes were written since the last look, whichever
// comes first. Step is a tenth of the floor, at least 1 MiB and at most 32 MiB. Between two looks
// the space counts as low as soon as the last look's free space, less what was written since and
// what comes now, would go below the floor, so the logs never take it below the floor; it is low
// from then until a look above the floor plus the resume margin (256 MiB, or the floor itself
// when that is smaller, so that every file system can resume). Free files (inodes) are kept the
// same way: 5 % of the file system's files, resumed at twice that; a file system that reports no
// file count has no such limit.
// A log that has a file open gives it with each check, and the look asks about that file's file
// system: a deleted or replaced folder does not change where the bytes go. A look that cannot be
// made counts as low, until one can be made again.
// Thread-safe: the message log's writer thread and any thread raising a diagnostic use it.
class DiskSpaceWatch
{
public:
    struct Space
    {
        qint64 available; // for an unprivileged writer
        qint64 total;
        qint64 filesAvailable = 0; // free files (inodes) for an unprivileged writer
        qint64 files = 0;          // 0: no limit of files
        qint64 blockSize = 4096;   // what the smallest file takes
    };
    // The space of the file system that holds a folder; none when it cannot be told.
    using Query = std::function<std::optional<Space>(const QString &folder)>;
    // The space of the file system of an open file (a descriptor), or of the folder when `fd` is
    // below 0; none when it cannot be told.
    using FileQuery = std::function<std::optional<Space>(const QString &folder, int fd)>;

    static constexpr qint64 FloorCap = qint64(1) << 30;
    static constexpr int FloorPercent = 5;
    static constexpr qint64 ResumeMarginCap = qint64(256) << 20;
    static constexpr int CheckIntervalMs = 1000;
    static constexpr qint64 CheckBytesCap = qint64(32) << 20;
    static constexpr qint64 CheckBytesMin = qint64(1) << 20;

    struct Settings
    {
        Query query;         // asked in place of the file system, whatever file is open
        FileQuery fileQuery; // asked in place of the file system (spaceOf); before `query`
        qint64 floor = -1;   // below 0: 1 GiB, or 5 % of the file system when that is smaller
        int checkIntervalMs = CheckIntervalMs;
        qint64 checkBytes = -1; // below 0: a tenth of the floor, within 1 MiB and 32 MiB
    };

    struct Reading
    {
        bool low = false;
        qint64 available = 0;
        qint64 floor = 0;
        qint64 resumeAt = 0;     // the free space above which a low file system is writable again
        bool unknown = false;    // the last look could not be made (low for that alone)
        int error = 0;           // errno of that look, when it gave one
        bool lowOnFiles = false; // low for free files, not for bytes
        qint64 filesAvailable = 0;
        qint64 filesFloor = 0;
        qint64 filesResumeAt = 0;
        qint64 blockSize = 4096;
    };

    DiskSpaceWatch(const QString &folder, Settings settings);

    // The one watch of the file system that holds `folder` (told by its device, given in `device`
    // when asked), shared by all who ask for it while any of them keeps it; a watch of its own
    // when the folder cannot be looked at (`device` then unchanged).
    static std::shared_ptr<DiskSpaceWatch> forFolder(const QString &folder, quint64 *device = nullptr);
    // The one watch of a device's file system, as forFolder gives it; made for `folder` when none
    // is kept.
    static std::shared_ptr<DiskSpaceWatch> forDevice(quint64 device, const QString &folder);
    static std::optional<Space> fileSystemSpace(const QString &folder);
    // The space where a log writes: the file system of its open file `fd`, or, when it has none
    // (fd below 0), of the folder, or of the nearest folder above it that exists (where the
    // folder would be made again). Sets errno when it gives none.
    static std::optional<Space> spaceOf(const QString &folder, int fd);
    // The monotonic time in milliseconds that every user of a shared watch gives to check().
    static qint64 monotonicMs();
    // Whole MiB for the texts that report a low disk: the space left rounded down, the floor and
    // the resume point rounded up, so the text never promises more room than there is.
    static QString mebibytesDown(qint64 bytes) { return QString::number(bytes >> 20); }
    static QString mebibytesUp(qint64 bytes)
    {
        return QString::number((bytes + (qint64(1) << 20) - 1) >> 20);
    }

    qint64 floorFor(qint64 total) const;
    static qint64 resumeMarginFor(qint64 floor) { return qMin(ResumeMarginCap, floor); }
    static qint64 filesFloorFor(qint64 files) { return files * FloorPercent / 100; }
    qint64 stepFor(qint64 floor) const;

    // The state, after a look at the disk when one is due: a second after the last, or when
    // `coming` more bytes would take those written since the last look past the step. `nowMs` is
    // monotonicMs() (or a test's own clock). `fd` is the open file of the log that asks, below 0
    // when it has none: the look is then made on the folder. `comingFiles` new files come with
    // the bytes.
    Reading check(qint64 nowMs, qint64 coming = 0, int fd = -1, qint64 comingFiles = 0);
    // Whether check() would look at the disk now.
    bool lookDue(qint64 nowMs, qint64 coming = 0) const;
    // Bytes written, and files made, since the last check.
    void wrote(qint64 bytes, qint64 files = 0);
    // Bytes that may still be written before a look is due or the floor is reached.
    qint64 room() const;

private:
    void look(qint64 nowMs, int fd);
    bool lookDueLocked(qint64 nowMs, qint64 coming) const;

    const QString folder;
    const Settings settings;
    mutable std::mutex mutex;
    Reading reading;
    bool lowBySpace = false;  // below the floor, not yet above floor and margin at a look
    bool lowByFiles = false;  // the same for free files
    qint64 lookAvailable = 0; // the free space the last look told
    qint64 lookFilesAvailable = 0;
    qint64 filesSinceLook = 0;
    qint64 step = CheckBytesCap; // until the first look tells the floor
    qint64 lastLookMs = 0;
    bool looked = false;
    qint64 sinceLook = 0;
};
