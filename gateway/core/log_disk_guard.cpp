/*
 * Gates message-log writes on the free space of the log folder's file system. writable() runs
 * look() when one is due; look() queries the space, compares it with the floor from floorFor(),
 * and flips the stopped flag, saying so once on each change and giving the lost-line count on
 * resume.
 */
#include "log_disk_guard.h"

#include <QByteArray>
#include <QDebug>
#include <QFile>

#include <sys/statvfs.h>

namespace zgw {

namespace {
QString mebibytes(qint64 bytes)
{
    // Whole mebibytes, rounded down: 1.5 MiB prints as 1.
    return QString::number(bytes >> 20);
}
} // namespace

LogDiskGuard::LogDiskGuard(const QString &folder_) : LogDiskGuard(folder_, Settings()) {}

LogDiskGuard::LogDiskGuard(const QString &folder_, Settings settings_)
    : folder(folder_), settings(std::move(settings_))
{
    // With no query given, statvfs on the folder supplies the figures.
    if (!settings.query)
        settings.query = &LogDiskGuard::fileSystemSpace;
}

std::optional<LogDiskGuard::Space> LogDiskGuard::fileSystemSpace(const QString &folder)
{
    // statvfs, not QStorageInfo: that one reads the whole mount table on every look.
    struct statvfs fs;
    // An empty folder means the working directory.
    const QByteArray path = QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder);
    if (::statvfs(path.constData(), &fs) != 0)
        return std::nullopt;
    return Space{qint64(fs.f_bavail) * qint64(fs.f_frsize), qint64(fs.f_blocks) * qint64(fs.f_frsize)};
}

qint64 LogDiskGuard::floorFor(qint64 total) const
{
    if (settings.floor >= 0)
        return settings.floor;
    // A 10 GiB file system gets a 512 MiB floor; from 20 GiB up, the floor is capped at 1 GiB.
    return qMin(FloorCap, total * FloorPercent / 100);
}

bool LogDiskGuard::writable(qint64 nowMs)
{
    // The first call always looks, whatever the interval.
    if (!looked || nowMs - lastLookMs >= settings.checkIntervalMs || sinceLook >= settings.checkBytes)
        look(nowMs);
    return !stopped;
}

void LogDiskGuard::look(qint64 nowMs)
{
    looked = true;
    lastLookMs = nowMs;
    sinceLook = 0;
    const std::optional<Space> space = settings.query(folder);
    if (!space)
        return; // nothing known: as before
    const qint64 floor = floorFor(space->total);
    // The gap between the floor and the floor plus ResumeMargin keeps the log from flapping: with
    // a 1 GiB floor it stops below 1024 MiB and resumes only above 1280 MiB.
    if (!stopped && space->available < floor) {
        stopped = true;
        lost = 0;
        qCritical().noquote() << QStringLiteral(
                                     "Message log stopped: %1 MiB free on the file system of \"%2\", "
                                     "under the floor of %3 MiB; lines are counted, not written, until "
                                     "%4 MiB are free")
                                     .arg(mebibytes(space->available), folder, mebibytes(floor),
                                          mebibytes(floor + ResumeMargin));
    } else if (stopped && space->available > floor + ResumeMargin) {
        stopped = false;
        qWarning().noquote()
            << QStringLiteral("Message log resumed: %1 lines were not written while the disk was nearly full")
                   .arg(lost);
        lost = 0;
    }
}

} // namespace zgw
