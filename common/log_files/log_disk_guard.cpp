/*
 * Decides for one log whether lines may be written, by asking a DiskSpaceWatch that may be shared
 * with other logs, and turns each change between writing and stopped into one critical stop line
 * or one warning resume line. writable() is the only place that flips the stopped state, and it
 * resets the count of lines left out. Callers add to that count through lineLost().
 * sayStillStopped() reports the count at the end. say() either keeps each line for takeNotices()
 * or raises it through Qt's message handlers, with a per-thread mark set while it does.
 */
#include "log_disk_guard.h"

#include "line_limiter.h"

#include <QDebug>

#include <sys/stat.h>

namespace {
// Per thread, so a mark set while one thread raises its stop line never makes another thread's
// handler take its ordinary lines for one.
thread_local bool t_sayingStopOrResume = false;
} // namespace

bool LogDiskGuard::sayingStopOrResume()
{
    return t_sayingStopOrResume;
}

// Only this constructor sets followsFile, so writable() may swap the folder's watch for the open
// file's file system. A watch from settings is never replaced.
LogDiskGuard::LogDiskGuard(const QString &folder_, Log log_)
    : folder(folder_), log(log_), watch(DiskSpaceWatch::forFolder(folder_, &device)), followsFile(true)
{
}

LogDiskGuard::LogDiskGuard(const QString &folder_, const Settings &settings, Log log_)
    : folder(folder_), log(log_),
      watch(settings.shared ? settings.shared : std::make_shared<DiskSpaceWatch>(folder_, settings))
{
}

bool LogDiskGuard::writable(qint64 nowMs, qint64 coming, int fd, qint64 comingFiles)
{
    // The file may be on another file system than the folder had at start (the folder replaced
    // by a link, or made again on another mount): its bytes count there, with the logs there.
    struct stat st;
    // fstat runs only when a look is due, so a move to another device is noticed at the same
    // step-or-second pace as the space, never per line.
    if (followsFile && fd >= 0 && watch->lookDue(nowMs, coming) && ::fstat(fd, &st) == 0 &&
        quint64(st.st_dev) != device) {
        device = quint64(st.st_dev);
        watch = DiskSpaceWatch::forDevice(device, folder);
    }
    const DiskSpaceWatch::Reading r = watch->check(nowMs, coming, fd, comingFiles);
    // An unknown reading keeps the last block size (4096 before any), which newFileBytes() uses.
    if (!r.unknown)
        blockSize = r.blockSize;
    // No change means nothing to say: still low returns false, and the caller counts the line
    // through lineLost().
    if (r.low == stopped)
        return !stopped;
    const QString what = this->what();
    const QString items = this->items();
    stopped = r.low;
    // Reset at each change, so a new stop's end count is said even when it equals the last stop's.
    endSaidAt.reset();
    // lost starts from zero at each stop, so the resume line counts only this stop.
    if (stopped && r.unknown) {
        lost = 0;
        const QString why = r.error ? qt_error_string(r.error) : QStringLiteral("no figures");
        say(QtCriticalMsg, QStringLiteral("%1 stopped: the free space on the file system of \"%2\" cannot be "
                                          "told (%3); %4 are counted, not written, until it can")
                               .arg(what, folder, why, items));
    } else if (stopped && r.lowOnFiles) {
        lost = 0;
        say(QtCriticalMsg,
            QStringLiteral("%1 stopped: %2 files free on the file system of \"%3\", under the "
                           "floor of %4 files; %5 are counted, not written, until %6 files are free")
                .arg(what)
                .arg(r.filesAvailable)
                .arg(folder)
                .arg(r.filesFloor)
                .arg(items)
                .arg(r.filesResumeAt));
    } else if (stopped) {
        lost = 0;
        say(QtCriticalMsg,
            QStringLiteral("%1 stopped: %2 MiB free on the file system of \"%3\", under the "
                           "floor of %4 MiB; %5 are counted, not written, until %6 MiB are free")
                .arg(what, DiskSpaceWatch::mebibytesDown(r.available), folder,
                     DiskSpaceWatch::mebibytesUp(r.floor), items, DiskSpaceWatch::mebibytesUp(r.resumeAt)));
    } else {
        say(QtWarningMsg, QStringLiteral("%1 resumed: %2 %3 were not written while the disk was nearly full")
                              .arg(what)
                              .arg(lost)
                              .arg(items));
        lost = 0;
    }
    return !stopped;
}

QString LogDiskGuard::what() const
{
    return log == Log::Message ? QStringLiteral("Message log")
           : log == Log::Error ? QStringLiteral("Error log")
           : log == Log::Radio ? QStringLiteral("Radio frame logs")
                               : QStringLiteral("Structured logs");
}

QString LogDiskGuard::items() const
{
    return log == Log::Error   ? QStringLiteral("entries")
           : log == Log::Radio ? QStringLiteral("frames")
                               : QStringLiteral("lines");
}

void LogDiskGuard::sayStillStopped()
{
    // Said again at a later end (a close before more lines) only when more were left out since.
    if (!stopped || endSaidAt == lost)
        return;
    endSaidAt = lost;
    say(QtWarningMsg,
        QStringLiteral("%1 still stopped at the end: %2 %3 were not written while the disk was nearly full")
            .arg(what())
            .arg(lost)
            .arg(items()));
}

QList<LogDiskGuard::Notice> LogDiskGuard::takeNotices()
{
    QList<Notice> taken;
    taken.swap(notices);
    return taken;
}

void LogDiskGuard::say(QtMsgType type, const QString &text)
{
    if (deferNotices) {
        notices.append({type, text});
        return;
    }
    // Set around the raise so the handler, running on this thread inside qCritical or qWarning,
    // can see the line through sayingStopOrResume().
    t_sayingStopOrResume = true;
    // A stop or resume is said once a stop: never held back by the handler's limit.
    LineLimiter::Unlimited onceAStop;
    if (type == QtCriticalMsg)
        qCritical().noquote() << text;
    else
        qWarning().noquote() << text;
    t_sayingStopOrResume = false;
}
