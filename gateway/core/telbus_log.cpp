#include "telbus_log.h"

#include "ax25_callsign.h"
#include "log_worker.h"

#include <QDebug>
#include <QDir>
#include <QFile>

namespace {
const char kHeader[] =
    "Date and Time[ms]; Stamp; Direction[In, Out, Undefined]; Source; Destination; Message "
    "Id; Length; Status for Tx; Data;\n";

QString fileTime(const QDateTime &utc)
{
    return utc.toString(QStringLiteral("yy_MM_ddThh-mm-ss-zzz"));
}
} // namespace

TelbusLog::TelbusLog(const QString &folder, bool enabled_, quint32 numLogThreads_, QObject *parent)
    : QObject(parent), numLogThreads(numLogThreads_), enabled(enabled_)
{
    // An empty folder means the working directory, never the filesystem root.
    baseName = folder.isEmpty() ? QStringLiteral("HistoryLogServer")
                                : QDir(folder).filePath(QStringLiteral("HistoryLogServer"));
    logFilePath = baseName + fileTime(QDateTime::currentDateTimeUtc()) + QStringLiteral(".csv");
    if (enabled) {
        worker = std::make_unique<LogWorker>(numLogThreads > 0);
        connect(&flushTimer, &QTimer::timeout, this, &TelbusLog::on_flush_timer);
        flushTimer.start(1000);
    }
}

TelbusLog::~TelbusLog()
{
    close();
}

QByteArray TelbusLog::writeHeader()
{
    return QByteArray(kHeader);
}

QByteArray TelbusLog::formatLine(const telbus_message &msg, quint64 stampId, bool dirToSat, uint status,
                                 const QDateTime &utcTime)
{
    QByteArray line;
    line.reserve(64 + 2 * msg.data.size());
    line += utcTime.toString(QStringLiteral("yy_MM_dd hh:mm:ss.zzz")).toLatin1();
    line += ';';
    line += QByteArray::number(stampId);
    line += ';';
    line += dirToSat ? "O" : "I";
    line += ';';
    line += QByteArray::number(msg.src, 16).toUpper();
    line += ';';
    line += QByteArray::number(msg.dst, 16).toUpper();
    line += ';';
    line += QByteArray::number(msg.msg_id, 16).toUpper().rightJustified(4, ' ');
    line += ';';
    line += QByteArray::number(msg.dlen);
    line += ';';
    if (dirToSat)
        line += status == 1 ? "OK" : "ERR";
    line += ';';
    line += msg.data.toHex();
    line += '\n';
    return line;
}

QString TelbusLog::decodeCallsign(const AX25Header &hdr)
{
    return ax25_decode_callsign(hdr.src_call);
}

QString TelbusLog::safeCallsign(const QString &callsign)
{
    QString out;
    for (QChar c : callsign) {
        const ushort u = c.unicode();
        if ((u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-')
            out += c;
        else if (u >= 'a' && u <= 'z')
            out += c.toUpper();
    }
    return out;
}

QString TelbusLog::pathForCallsign(const QString &callsign)
{
    if (callsign.isEmpty())
        return logFilePath;
    auto it = callsignPaths.constFind(callsign);
    if (it != callsignPaths.constEnd()) {
        callsignOrder.removeOne(callsign);
        callsignOrder.append(callsign);
        return it.value();
    }
    if (callsignOrder.size() >= MaxCallsignFiles) {
        const QString oldest = callsignOrder.takeFirst();
        worker->closeFile(callsignPaths.take(oldest));
    }
    // Named after the time of opening; a suffix when a file of that name exists (a callsign back
    // within the same millisecond), so a closed file is never reopened.
    const QString stem =
        baseName + QLatin1Char('_') + callsign + QLatin1Char('_') + fileTime(QDateTime::currentDateTimeUtc());
    QString path = stem + QStringLiteral(".csv");
    for (int n = 2; QFile::exists(path); ++n)
        path = stem + QLatin1Char('_') + QString::number(n) + QStringLiteral(".csv");
    callsignPaths.insert(callsign, path);
    callsignOrder.append(callsign);
    callsignNote.report("Callsign changed: " + callsign);
    return path;
}

void TelbusLog::slotAppendTelbusToLog(const telbus_message &ucm, qulonglong stampId, bool dirToSat,
                                      uint status, const std::optional<AX25Header> &hdr)
{
    if (!enabled || !worker)
        return;
    const QByteArray line = formatLine(ucm, stampId, dirToSat, status, QDateTime::currentDateTimeUtc());
    QString callsign;
    // The threaded writer keeps one file for the whole run.
    if (hdr && numLogThreads == 0)
        callsign = safeCallsign(decodeCallsign(*hdr));
    worker->append(pathForCallsign(callsign), writeHeader(), line);
}

void TelbusLog::on_flush_timer()
{
    if (worker && !worker->isThreaded())
        worker->flush();
}

void TelbusLog::close()
{
    flushTimer.stop();
    if (worker)
        worker->close();
}
