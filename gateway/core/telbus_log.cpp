#include "telbus_log.h"

#include "ax25_callsign.h"
#include "log_file_access.h"
#include "log_line_writer.h"
#include "operator_prompt.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QLocale>

#include <cstring>
#include <limits>

namespace zgw {

namespace {
const char kHeader[] =
    "Date and Time[ms]; Stamp; Direction[In, Out, Undefined]; Source; Destination; Message "
    "Id; Length; Status for Tx; Data;\n";

QString fileTime(const QDateTime &utc)
{
    return utc.toString(QStringLiteral("yy_MM_ddThh-mm-ss-zzz"));
}
} // namespace

TelbusLog::TelbusLog(const QString &folder, bool enabled_, quint32 numLogThreads_, QObject *parent,
                     OperatorPrompt *prompt)
    : QObject(parent), numLogThreads(numLogThreads_), enabled(enabled_)
{
    // An empty folder means the working directory, never the filesystem root.
    baseName = folder.isEmpty() ? QStringLiteral("HistoryLogServer")
                                : QDir(folder).filePath(QStringLiteral("HistoryLogServer"));
    logFilePath = baseName + fileTime(QDateTime::currentDateTimeUtc()) + QStringLiteral(".csv");
    if (enabled) {
        QString reportedFailure;
        if (numLogThreads > 0) {
            // The one file of the run exists, with its header, from the start: a new file, under
            // the next suffix when its name is taken (a link or a pipe put there is left alone).
            QFile f;
            const LogFileAccess::NewFiles made = LogFileAccess::createNew(f, logFilePath);
            if (made.ok())
                logFilePath = made.paths.first();
            // The header whole or not at all: a file cut back to nothing gets it with its first line.
            const QString headerFailure =
                made.ok() ? LogFileAccess::appendWhole(f, writeHeader()) : QString();
            if (made.ok() && headerFailure.isEmpty()) {
                mainTouched = true;
                if (!made.notFirst.isEmpty())
                    qWarning().noquote() << QStringLiteral("Telbus Messages log written to %1: %2")
                                                .arg(logFilePath, made.notFirst);
            } else {
                // The name and why ("<path>: <reason>"), whether the file or its header failed.
                const QString why =
                    made.ok() ? logFilePath + QStringLiteral(": ") + headerFailure : made.failure;
                qCritical().noquote()
                    << QStringLiteral("Telbus Messages log file creation failed: %1").arg(why);
                reportedFailure = logFilePath;
                if (prompt)
                    prompt->launchError(tr("Cannot create telbus log file."));
            }
        }
        // Both modes write through the writer thread; numLogThreads above 0 keeps one file for the run.
        lineWriter =
            std::make_unique<LogLineWriter>(writeHeader(), folder.isEmpty() ? QStringLiteral(".") : folder,
                                            numLogThreads > 0, reportedFailure);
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
    // Built once; every caller shares it.
    static const QByteArray header(kHeader);
    return header;
}

namespace {
// "yy_MM_dd hh:mm:ss" of one UTC second, kept while the second lasts: the date is formatted once
// a second, not per line.
struct SecondText
{
    qint64 second = std::numeric_limits<qint64>::min();
    char text[17];
};

void fillSecond(SecondText &c, qint64 second)
{
    // The C locale: QDateTime::toString would take the system's digits.
    const QByteArray t = QLocale::c()
                             .toString(QDateTime::fromMSecsSinceEpoch(second * 1000, Qt::UTC),
                                       QStringLiteral("yy_MM_dd hh:mm:ss"))
                             .toLatin1();
    // Always 17 bytes for a clock's year; the fixed width is kept whatever comes.
    const int n = qMin(t.size(), int(sizeof c.text));
    memcpy(c.text, t.constData(), size_t(n));
    memset(c.text + n, ' ', sizeof c.text - size_t(n));
    c.second = second;
}

char *putDecimal(char *p, quint64 v)
{
    char tmp[20];
    int n = 0;
    do {
        tmp[n++] = char('0' + v % 10);
        v /= 10;
    } while (v);
    while (n)
        *p++ = tmp[--n];
    return p;
}

const char kUpperHex[] = "0123456789ABCDEF";

// The two lower-case hex digits of every byte value, side by side.
struct HexPairs
{
    char text[512];
    HexPairs()
    {
        const char digits[] = "0123456789abcdef";
        for (int b = 0; b < 256; ++b) {
            text[2 * b] = digits[b >> 4];
            text[2 * b + 1] = digits[b & 0xF];
        }
    }
};
const HexPairs kHexPairs;

char *putUpperHex(char *p, quint16 v, int width)
{
    char tmp[4];
    int n = 0;
    do {
        tmp[n++] = kUpperHex[v & 0xF];
        v >>= 4;
    } while (v);
    for (int pad = width - n; pad > 0; --pad)
        *p++ = ' ';
    while (n)
        *p++ = tmp[--n];
    return p;
}
} // namespace

QByteArray TelbusLog::formatLine(const telbus_message &msg, quint64 stampId, bool dirToSat, uint status,
                                 const QDateTime &utcTime)
{
    return formatLine(msg, stampId, dirToSat, status, utcTime.toMSecsSinceEpoch());
}

int TelbusLog::formatLineInto(char *out, const telbus_message &msg, quint64 stampId, bool dirToSat,
                              uint status, qint64 utcMSecs)
{
    return formatLineInto(
        out, LineFields{utcMSecs, stampId, status, msg.src, msg.dst, msg.msg_id, msg.dlen, dirToSat},
        msg.data.constData(), msg.data.size());
}

int TelbusLog::formatLineInto(char *out, const LineFields &f, const char *data, int dataLen)
{
    const qint64 utcMSecs = f.utcMSecs;
    static thread_local SecondText cache;
    qint64 second = utcMSecs / 1000;
    int ms = int(utcMSecs % 1000);
    if (ms < 0) {
        ms += 1000;
        --second;
    }
    if (second != cache.second)
        fillSecond(cache, second);

    // Everything before the data: at most 17 + 4 + 21 + 2 + 3 * 5 + 6 + 4 bytes.
    char *const begin = out;
    char *p = out;
    memcpy(p, cache.text, sizeof cache.text);
    p += sizeof cache.text;
    *p++ = '.';
    *p++ = char('0' + ms / 100);
    *p++ = char('0' + ms / 10 % 10);
    *p++ = char('0' + ms % 10);
    *p++ = ';';
    p = putDecimal(p, f.stampId);
    *p++ = ';';
    *p++ = f.dirToSat ? 'O' : 'I';
    *p++ = ';';
    p = putUpperHex(p, f.src, 0);
    *p++ = ';';
    p = putUpperHex(p, f.dst, 0);
    *p++ = ';';
    p = putUpperHex(p, f.msgId, 4);
    *p++ = ';';
    p = putDecimal(p, f.dlen);
    *p++ = ';';
    if (f.dirToSat) {
        const char *s = f.status == 1 ? "OK" : "ERR";
        while (*s)
            *p++ = *s++;
    }
    *p++ = ';';

    out = p;
    const auto *in = reinterpret_cast<const uchar *>(data);
    for (int i = 0; i < dataLen; ++i, out += 2)
        memcpy(out, kHexPairs.text + 2 * in[i], 2);
    *out++ = '\n';
    return int(out - begin);
}

QByteArray TelbusLog::formatLine(const telbus_message &msg, quint64 stampId, bool dirToSat, uint status,
                                 qint64 utcMSecs)
{
    QByteArray line(maxLineLength(msg.data.size()), Qt::Uninitialized);
    line.resize(formatLineInto(line.data(), msg, stampId, dirToSat, status, utcMSecs));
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
        closeFile(callsignPaths.take(oldest));
    }
    // Named after the time of opening; a suffix when a file of that name exists or was named
    // already (a callsign back within the same millisecond), so a closed file is never reopened.
    // The writer makes the file with its first line, and only while the disk allows: a frame per
    // new callsign would otherwise make a file per frame at the floor.
    const QString time = fileTime(QDateTime::currentDateTimeUtc());
    if (time != namedAt) {
        namedAt = time;
        namedNow.clear();
    }
    const QString stem = baseName + QLatin1Char('_') + callsign + QLatin1Char('_') + time;
    QString path = stem + QStringLiteral(".csv");
    for (int n = 2; namedNow.contains(path) || QFile::exists(path); ++n)
        path = stem + QLatin1Char('_') + QString::number(n) + QStringLiteral(".csv");
    namedNow.insert(path);
    callsignPaths.insert(callsign, path);
    callsignOrder.append(callsign);
    callsignNote.report("Callsign changed: " + callsign);
    return path;
}

void TelbusLog::slotAppendTelbusToLog(const telbus_message &ucm, qulonglong stampId, bool dirToSat,
                                      uint status, const std::optional<AX25Header> &hdr)
{
    // The writer exists exactly when the log is enabled.
    if (!lineWriter)
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // With numLogThreads above 0 one file takes the whole run, whatever the callsigns.
    // A message without a callsign goes to the main file.
    if (hdr && numLogThreads == 0) {
        const QString callsign = safeCallsign(decodeCallsign(*hdr));
        if (!callsign.isEmpty()) {
            lineWriter->line(pathForCallsign(callsign), ucm, stampId, dirToSat, status, now);
            return;
        }
    }
    // No copy of the path here: its reference count is an atomic, and a message would pay for it.
    if (!mainTouched) {
        touch(logFilePath);
        mainTouched = true;
    }
    lineWriter->line(logFilePath, ucm, stampId, dirToSat, status, now);
    // The batch goes to the writer when full (64 KiB) and with every flush (each second): the
    // writer never wakes per message or per pass of the event loop.
}

void TelbusLog::setDiskGuard(const LogDiskGuard::Settings &settings)
{
    if (lineWriter)
        lineWriter->setDiskGuard(settings);
}

void TelbusLog::closeFile(const QString &path)
{
    if (lineWriter)
        lineWriter->closeFile(path);
}

void TelbusLog::touch(const QString &path)
{
    // The file is there from the first line on, as when the lines were written here. Like the
    // writer's opens, never through a link nor onto a pipe, which would block this thread.
    QFile f;
    LogFileAccess::openForAppend(f, path, false);
}

void TelbusLog::on_flush_timer()
{
    if (lineWriter)
        lineWriter->flush();
}

void TelbusLog::close()
{
    flushTimer.stop();
    if (lineWriter)
        lineWriter->close();
}

void TelbusLog::end()
{
    flushTimer.stop();
    if (lineWriter)
        lineWriter->close(true);
}

} // namespace zgw
