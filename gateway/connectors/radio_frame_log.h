#pragma once

#include "log_disk_guard.h"
#include "log_write_failures.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>

#include <memory>
#include <optional>

namespace zgw {

// The two logs of received radio frames: "<name>.satnogs.csv" (one "time|HEX" line per frame, the
// form the control center imports) and "<name>.kss" (a KISS time record and the KISS-framed frame).
// The name is "logs/" and the UTC time of opening, with a suffix ("-1", ...) when a name is taken.
// One pair per run, shared by every radio connector, so connectors that are rebuilt do not start
// new files. The pair keeps the message log's floor of free space (LogDiskGuard): below it no frame
// is written, and the count of those left out is said once the space is back, or when the pair
// closes still stopped. A frame goes into both files whole or into neither, also when the disk
// takes only part of it; a file that takes none is said once, with why, and the frames not written
// are counted until one is written again or the pair closes.
class RadioFrameLog
{
public:
    RadioFrameLog() = default;
    ~RadioFrameLog();
    RadioFrameLog(const RadioFrameLog &) = delete;
    RadioFrameLog &operator=(const RadioFrameLog &) = delete;

    // The run's pair.
    static RadioFrameLog &shared();

    // Creates the folder when missing and makes the pair named after utc as new files, both under
    // the first suffix free for both when a name is taken. Does nothing when the pair is open
    // already. Returns whether it is open. A failure is reported once until an open succeeds.
    bool open(const QString &folder = QStringLiteral("logs"),
              const QDateTime &utc = QDateTime::currentDateTimeUtc());
    bool isOpen() const { return m_open; }
    // Stopped at the floor, or failing, still: says how many frames it left out.
    void close();

    QString satnogsPath() const { return m_satnogsPath; }
    QString kssPath() const { return m_kssPath; }

    // frame: the received frame without its port byte. Returns whether it was written.
    bool write(const QDateTime &utc, const QByteArray &frame);
    // The floor's figures in place of the file system's; for the pair opened next.
    void setDiskGuard(const LogDiskGuard::Settings &settings) { m_guardSettings = settings; }

    static QByteArray satnogsLine(const QDateTime &utc, const QByteArray &frame);
    static QByteArray kssRecords(const QDateTime &utc, const QByteArray &frame);

private:
    // Opened by descriptor, without names of their own: their paths are kept beside them.
    QFile m_satnogs;
    QFile m_kss;
    QString m_satnogsPath;
    QString m_kssPath;
    std::optional<LogDiskGuard::Settings> m_guardSettings;
    std::unique_ptr<LogDiskGuard> m_guard;
    bool m_open = false;
    LogWriteFailures m_failures{QStringLiteral("Radio frame logs"), QStringLiteral("frames")};
    bool m_openFailed = false; // opening failed; reported once, connectors retry every second
};

} // namespace zgw
