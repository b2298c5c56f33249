#pragma once

#include "log_disk_guard.h"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <optional>
#include <thread>

// A disk of `total` bytes whose free bytes the test sets in `free`, looked at with every entry.
inline LogDiskGuard::Settings diskWithFree(const std::atomic<qint64> &free, qint64 total)
{
    LogDiskGuard::Settings settings;
    settings.query = [&free, total](const QString &) {
        return std::optional<LogDiskGuard::Space>({free.load(), total});
    };
    settings.checkIntervalMs = 0; // a look per entry
    return settings;
}

// Another log's look at its disk, made on a thread of its own as that log's writer makes it; the
// thread raises an entry of its own ("writer entry") after looking.
inline void lookFromWriterThread(LogDiskGuard &other)
{
    std::thread writer([&other] {
        other.writable(DiskSpaceWatch::monotonicMs());
        qWarning("writer entry");
    });
    writer.join();
}
