/*
 * Tracks the free bytes and free files (inodes) of one file system so that log writers can stop
 * before it fills. Each check() looks at the disk through statvfs/fstatvfs or an injected query
 * only when a look is due, and between looks it estimates free space as the last look's figure
 * less what callers reported through wrote(). Low states latch in lowBySpace and lowByFiles until
 * a later look finds room above the resume point. forDevice keeps at most one live watch per
 * device in a static registry, and one mutex guards each watch's counters and reading.
 */
#include "disk_space_watch.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <map>

#include <sys/stat.h>
#include <sys/statvfs.h>

namespace {
QByteArray pathOf(const QString &folder)
{
    // An empty folder is taken as the current directory, so stat and statvfs never get an empty
    // path.
    return QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder);
}

DiskSpaceWatch::Space spaceFrom(const struct statvfs &fs)
{
    // Unprivileged free blocks times fragment size, widened to qint64 before multiplying: 1000
    // blocks of 4096 give 4,096,000 bytes.
    return {qint64(fs.f_bavail) * qint64(fs.f_frsize), qint64(fs.f_blocks) * qint64(fs.f_frsize),
            qint64(fs.f_favail), qint64(fs.f_files), qint64(fs.f_frsize)};
}
} // namespace

DiskSpaceWatch::DiskSpaceWatch(const QString &folder_, Settings settings_)
    : folder(folder_), settings(std::move(settings_))
{
    // A fixed checkBytes sets the step before any look; otherwise the step stays at CheckBytesCap
    // until look() derives it from the floor.
    if (settings.checkBytes >= 0)
        step = settings.checkBytes;
}

std::shared_ptr<DiskSpaceWatch> DiskSpaceWatch::forFolder(const QString &folder, quint64 *device)
{
    struct stat st;
    // A folder that cannot be stat'ed gets a watch of its own, outside the registry.
    if (::stat(pathOf(folder).constData(), &st) != 0)
        return std::make_shared<DiskSpaceWatch>(folder, Settings());
    if (device)
        *device = quint64(st.st_dev);
    return forDevice(quint64(st.st_dev), folder);
}

std::shared_ptr<DiskSpaceWatch> DiskSpaceWatch::forDevice(quint64 device, const QString &folder)
{
    static std::mutex registryMutex;
    static std::map<quint64, std::weak_ptr<DiskSpaceWatch>> registry;
    std::lock_guard<std::mutex> lock(registryMutex);
    // Weak pointers let a watch die with its last user; an expired slot is filled with a new watch
    // made for the asking folder.
    std::weak_ptr<DiskSpaceWatch> &slot = registry[device];
    std::shared_ptr<DiskSpaceWatch> watch = slot.lock();
    if (!watch) {
        watch = std::make_shared<DiskSpaceWatch>(folder, Settings());
        slot = watch;
    }
    return watch;
}

std::optional<DiskSpaceWatch::Space> DiskSpaceWatch::fileSystemSpace(const QString &folder)
{
    // statvfs, not QStorageInfo: that one reads the whole mount table on every look.
    struct statvfs fs;
    if (::statvfs(pathOf(folder).constData(), &fs) != 0)
        return std::nullopt;
    return spaceFrom(fs);
}

std::optional<DiskSpaceWatch::Space> DiskSpaceWatch::spaceOf(const QString &folder, int fd)
{
    struct statvfs fs;
    if (fd >= 0) {
        if (::fstatvfs(fd, &fs) != 0)
            return std::nullopt;
        return spaceFrom(fs);
    }
    QString path =
        QDir::cleanPath(QFileInfo(folder.isEmpty() ? QStringLiteral(".") : folder).absoluteFilePath());
    // Climbs towards the root while the path is missing, so /a/b/c falls back to /a/b, then /a; it
    // stops on any other error, or where path() returns the same path at the root.
    for (;;) {
        if (::statvfs(QFile::encodeName(path).constData(), &fs) == 0)
            return spaceFrom(fs);
        const int error = errno;
        const QString up = QFileInfo(path).path();
        if ((error != ENOENT && error != ENOTDIR) || up == path) {
            // Restored because the QFileInfo call after statvfs may change errno.
            errno = error;
            return std::nullopt;
        }
        path = up;
    }
}

qint64 DiskSpaceWatch::monotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

qint64 DiskSpaceWatch::floorFor(qint64 total) const
{
    if (settings.floor >= 0)
        return settings.floor;
    // Total 10 GiB gives 512 MiB; 100 GiB gives 5 GiB, capped to 1 GiB.
    return qMin(FloorCap, total * FloorPercent / 100);
}

qint64 DiskSpaceWatch::stepFor(qint64 floor) const
{
    if (settings.checkBytes >= 0)
        return settings.checkBytes;
    // Floor 512 MiB gives 51.2 MiB, capped to 32 MiB; floor 5 MiB gives 0.5 MiB, raised to 1 MiB.
    return qBound(CheckBytesMin, floor / 10, CheckBytesCap);
}

DiskSpaceWatch::Reading DiskSpaceWatch::check(qint64 nowMs, qint64 coming, int fd, qint64 comingFiles)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (lookDueLocked(nowMs, coming))
        look(nowMs, fd);
    if (reading.unknown)
        return reading;
    // What was written since the look and what comes now would take the space below the floor:
    // low now, not a step later; only a look lets it resume. What is written whatever the disk
    // (a stop line) can take the count past what the last look found free: the figures told never
    // go below nothing.
    const qint64 available = lookAvailable - sinceLook;
    reading.available = qMax<qint64>(0, available);
    // Latches: with 600 MiB looked, 80 written, 30 coming and a 512 MiB floor, 490 is below the
    // floor, and only look() clears it.
    if (!lowBySpace && available - coming < reading.floor)
        lowBySpace = true;
    const qint64 filesAvailable = lookFilesAvailable - filesSinceLook;
    reading.filesAvailable = qMax<qint64>(0, filesAvailable);
    // A filesFloor of 0 means the file system reports no file count, so no file limit applies.
    if (reading.filesFloor > 0 && !lowByFiles && filesAvailable - comingFiles < reading.filesFloor)
        lowByFiles = true;
    reading.lowOnFiles = lowByFiles && !lowBySpace;
    reading.low = lowBySpace || lowByFiles;
    return reading;
}

bool DiskSpaceWatch::lookDue(qint64 nowMs, qint64 coming) const
{
    std::lock_guard<std::mutex> lock(mutex);
    return lookDueLocked(nowMs, coming);
}

bool DiskSpaceWatch::lookDueLocked(qint64 nowMs, qint64 coming) const
{
    // Bytes written since the last look: at most the step, unless one line alone is larger.
    return !looked || nowMs - lastLookMs >= settings.checkIntervalMs ||
           (sinceLook > 0 && sinceLook + coming > step) || sinceLook >= step;
}

void DiskSpaceWatch::wrote(qint64 bytes, qint64 files)
{
    std::lock_guard<std::mutex> lock(mutex);
    sinceLook += bytes;
    filesSinceLook += files;
}

qint64 DiskSpaceWatch::room() const
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!looked || reading.unknown)
        return step - sinceLook;
    // Step 32 MiB, 520 MiB looked, floor 512 MiB, 3 MiB written: min(32, 8) − 3 gives 5 MiB.
    return qMax<qint64>(0, qMin(step, lookAvailable - reading.floor) - sinceLook);
}

void DiskSpaceWatch::look(qint64 nowMs, int fd)
{
    // Reset before the query, so a failed look also waits a full interval or step before the next
    // one.
    looked = true;
    lastLookMs = nowMs;
    sinceLook = 0;
    filesSinceLook = 0;
    // Cleared so that a query giving none without setting errno reports error 0.
    errno = 0;
    std::optional<Space> space;
    if (settings.fileQuery)
        space = settings.fileQuery(folder, fd);
    else if (settings.query)
        space = settings.query(folder);
    else
        space = spaceOf(folder, fd);
    if (!space) {
        // Writing on where nothing can be told is how a disk fills unseen.
        reading.unknown = true;
        reading.error = errno;
        reading.low = true;
        return;
    }
    const qint64 floor = floorFor(space->total);
    step = stepFor(floor);
    reading.unknown = false;
    reading.error = 0;
    lookAvailable = space->available;
    reading.available = space->available;
    reading.floor = floor;
    // Floor 512 MiB resumes above 768 MiB; floor 100 MiB resumes above 200 MiB.
    reading.resumeAt = floor + resumeMarginFor(floor);
    reading.blockSize = space->blockSize > 0 ? space->blockSize : 4096;
    if (lowBySpace && space->available > reading.resumeAt)
        lowBySpace = false;
    // No file count: no limit of files.
    lookFilesAvailable = space->filesAvailable;
    reading.filesFloor = space->files > 0 ? filesFloorFor(space->files) : 0;
    // 1,000,000 files give a floor of 50,000 and resume above 100,000.
    reading.filesResumeAt = 2 * reading.filesFloor;
    if (lowByFiles && (reading.filesFloor == 0 || space->filesAvailable > reading.filesResumeAt))
        lowByFiles = false;
}
