#include "disk_space_watch.h"

#include <QByteArray>
#include <QFile>

#include <map>

#include <sys/stat.h>
#include <sys/statvfs.h>

namespace {
QByteArray pathOf(const QString &folder)
{
    return QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder);
}
} // namespace

DiskSpaceWatch::DiskSpaceWatch(const QString &folder_, Settings settings_)
    : folder(folder_), settings([&settings_] {
          if (!settings_.query)
              settings_.query = &DiskSpaceWatch::fileSystemSpace;
          return std::move(settings_);
      }())
{
    if (settings.checkBytes >= 0)
        step = settings.checkBytes;
}

std::shared_ptr<DiskSpaceWatch> DiskSpaceWatch::forFolder(const QString &folder)
{
    static std::mutex registryMutex;
    static std::map<quint64, std::weak_ptr<DiskSpaceWatch>> registry;
    struct stat st;
    if (::stat(pathOf(folder).constData(), &st) != 0)
        return std::make_shared<DiskSpaceWatch>(folder, Settings());
    std::lock_guard<std::mutex> lock(registryMutex);
    std::weak_ptr<DiskSpaceWatch> &slot = registry[quint64(st.st_dev)];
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
    return Space{qint64(fs.f_bavail) * qint64(fs.f_frsize), qint64(fs.f_blocks) * qint64(fs.f_frsize)};
}

qint64 DiskSpaceWatch::floorFor(qint64 total) const
{
    if (settings.floor >= 0)
        return settings.floor;
    return qMin(FloorCap, total * FloorPercent / 100);
}

qint64 DiskSpaceWatch::stepFor(qint64 floor) const
{
    if (settings.checkBytes >= 0)
        return settings.checkBytes;
    return qBound(CheckBytesMin, floor / 10, CheckBytesCap);
}

DiskSpaceWatch::Reading DiskSpaceWatch::check(qint64 nowMs, qint64 coming)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (lookDueLocked(nowMs, coming))
        look(nowMs);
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

void DiskSpaceWatch::wrote(qint64 bytes)
{
    std::lock_guard<std::mutex> lock(mutex);
    sinceLook += bytes;
}

qint64 DiskSpaceWatch::room() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return step - sinceLook;
}

void DiskSpaceWatch::look(qint64 nowMs)
{
    looked = true;
    lastLookMs = nowMs;
    sinceLook = 0;
    const std::optional<Space> space = settings.query(folder);
    if (!space)
        return; // nothing known: as before
    const qint64 floor = floorFor(space->total);
    step = stepFor(floor);
    reading.available = space->available;
    reading.floor = floor;
    reading.resumeAt = floor + resumeMarginFor(floor);
    if (!reading.low && space->available < floor)
        reading.low = true;
    else if (reading.low && space->available > reading.resumeAt)
        reading.low = false;
}
