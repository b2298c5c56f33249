#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

namespace zgw {

// Keeps the message log from filling its disk: one client flooding commands writes gigabytes a
// minute. When the free space of the log's file system falls below a floor (1 GiB, or 5 % of the
// file system when that is smaller), the log stops writing, says so once at critical level with
// the free space left, and counts the lines it does not write; it resumes when the free space is
// back above the floor plus ResumeMargin, with one line giving that count. Every line is written
// while there is space. The free space is looked at when CheckIntervalMs have passed or CheckBytes
// were written since the last look, never per line. Used by the log's writer thread only; the
// query runs there too.
class LogDiskGuard
{
public:
    struct Space
    {
        qint64 available; // for an unprivileged writer
        qint64 total;
    };
    // The space of the file system that holds a folder; none when it cannot be told.
    using Query = std::function<std::optional<Space>(const QString &folder)>;

    static constexpr qint64 FloorCap = qint64(1) << 30;
    static constexpr int FloorPercent = 5;
    static constexpr qint64 ResumeMargin = qint64(256) << 20;
    static constexpr int CheckIntervalMs = 1000;
    static constexpr qint64 CheckBytes = qint64(32) << 20;

    struct Settings
    {
        Query query;       // none: the file system's own figures
        qint64 floor = -1; // below 0: 1 GiB, or 5 % of the file system when that is smaller
        int checkIntervalMs = CheckIntervalMs;
        qint64 checkBytes = CheckBytes;
    };

    explicit LogDiskGuard(const QString &folder);
    LogDiskGuard(const QString &folder, Settings settings);

    static std::optional<Space> fileSystemSpace(const QString &folder);
    // The floor for a file system of this size.
    qint64 floorFor(qint64 total) const;

    // Whether lines may be written now; looks at the free space first when a look is due.
    // `nowMs` is a monotonic time.
    bool writable(qint64 nowMs);
    void wrote(qint64 bytes) { sinceLook += bytes; }
    void lineLost() { ++lost; }
    bool isStopped() const { return stopped; }
    quint64 linesLost() const { return lost; }

private:
    void look(qint64 nowMs);

    QString folder;
    Settings settings;
    qint64 lastLookMs = 0;
    bool looked = false;
    qint64 sinceLook = 0;
    bool stopped = false;
    quint64 lost = 0;
};

} // namespace zgw
