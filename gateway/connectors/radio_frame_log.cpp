#include "radio_frame_log.h"

#include "kiss_decoder.h"
#include "log_file_access.h"

#include <QDebug>
#include <QDir>

#include <cerrno>

namespace zgw {

RadioFrameLog::~RadioFrameLog()
{
    close();
}

RadioFrameLog &RadioFrameLog::shared()
{
    static RadioFrameLog log;
    return log;
}

bool RadioFrameLog::open(const QString &folder, const QDateTime &utc)
{
    if (m_open)
        return true;
    QDir dir(folder);
    if (!dir.mkpath(QStringLiteral("."))) {
        if (!m_openFailed)
            qCritical().noquote() << "Cannot create the radio frame log folder" << folder;
        m_openFailed = true;
        return false;
    }
    // New files, both under one suffix when a name is taken: never appended to an older pair, nor
    // through a link or onto a pipe put at a name that follows from the time.
    const QString base = dir.filePath(utc.toUTC().toString(QStringLiteral("yyyy-MM-ddThh-mm-ss")));
    const LogFileAccess::NewFiles made = LogFileAccess::createNew(
        {&m_satnogs, &m_kss}, base, {QStringLiteral(".satnogs.csv"), QStringLiteral(".kss")});
    if (!made.ok()) {
        if (!m_openFailed)
            qCritical().noquote() << "Cannot open the radio frame logs" << made.failure;
        m_openFailed = true;
        return false;
    }
    m_guard = m_guardSettings
                  ? std::make_unique<LogDiskGuard>(folder, *m_guardSettings, LogDiskGuard::Log::Radio)
                  : std::make_unique<LogDiskGuard>(folder, LogDiskGuard::Log::Radio);
    m_satnogsPath = made.paths.at(0);
    m_kssPath = made.paths.at(1);
    if (!made.notFirst.isEmpty())
        qWarning().noquote() << QStringLiteral("Radio frame logs written to %1 and %2: %3")
                                    .arg(m_satnogsPath, m_kssPath, made.notFirst);
    m_open = true;
    m_openFailed = false;
    return true;
}

void RadioFrameLog::close()
{
    if (m_open) {
        m_guard->sayStillStopped();
        m_failures.sayStillFailing();
    }
    m_satnogs.close();
    m_kss.close();
    m_open = false;
}

QByteArray RadioFrameLog::satnogsLine(const QDateTime &utc, const QByteArray &frame)
{
    return utc.toUTC().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toLatin1() + '|' +
           frame.toHex().toUpper() + '\n';
}

QByteArray RadioFrameLog::kssRecords(const QDateTime &utc, const QByteArray &frame)
{
    const QByteArray time = utc.toUTC().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz UTC")).toUtf8();
    QByteArray out;
    out.append(char(kiss::FEND));
    out.append(char(0x09));
    out.append(kissEscape(time));
    out.append(char(kiss::FEND));
    out.append(char(kiss::FEND));
    out.append(char(kiss::DataFrame));
    out.append(kissEscape(frame));
    out.append(char(kiss::FEND));
    return out;
}

bool RadioFrameLog::write(const QDateTime &utc, const QByteArray &frame)
{
    if (!m_open)
        return false;
    const QByteArray line = satnogsLine(utc, frame);
    const QByteArray records = kssRecords(utc, frame);
    const qint64 coming = line.size() + records.size();
    // A radio peer sends frames at will: the floor keeps the disk for every other writer on it.
    if (!m_guard->writable(DiskSpaceWatch::monotonicMs(), coming, m_satnogs.handle())) {
        m_guard->lineLost();
        return false;
    }
    // Written past the files' buffers, so that a frame the disk takes only part of is cut back
    // from both files: the text log ends with a whole line, the KISS log with a whole record.
    qint64 satnogsStart = -1;
    qint64 kssStart = -1;
    QString failedPath;
    if (!LogFileAccess::appendAll(m_satnogs.handle(), line, &satnogsStart))
        failedPath = m_satnogsPath;
    else if (!LogFileAccess::appendAll(m_kss.handle(), records, &kssStart))
        failedPath = m_kssPath;
    if (!failedPath.isEmpty()) {
        const QString why = qt_error_string(errno);
        LogFileAccess::takeBack(m_satnogs.handle(), satnogsStart);
        LogFileAccess::takeBack(m_kss.handle(), kssStart);
        m_failures.failed(failedPath, why);
        return false;
    }
    m_guard->wrote(coming);
    m_failures.succeeded(m_satnogsPath);
    m_failures.succeeded(m_kssPath);
    return true;
}

} // namespace zgw
