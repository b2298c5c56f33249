#pragma once

#include "ax25_header.h"
#include "log_disk_guard.h"
#include "repeated_diagnostic.h"
#include "telbus_message.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <optional>

namespace zgw {

class LogLineWriter;
class OperatorPrompt;

// The gateway's message log: one CSV line per message that passes the gateway, in either
// direction. Lines of messages without an AX.25 block go to one file per run; radio messages go
// to one file per source callsign, kept open, so commands and radio replies that alternate never
// start a file per message. At most MaxCallsignFiles are open at once: the least recently used is
// closed, and its callsign gets a new file when it comes back (a closed file is never reopened).
// A callsign's file is made by the writer with its first line, only while the disk allows it:
// at the floor its lines are counted as not written and no file is made.
// The lines are formatted and written by a writer thread: the GUI thread only copies each
// message's fields into a batch handed over when full or with the flush each second
// (LogLineWriter), in the order they were logged. With numLogThreads above 0 one file takes the
// whole run, whatever the callsigns; it is created at construction. In both modes a file deleted
// while the gateway runs (its folder too) is closed within a second, which gives its space back,
// and made again at its path, with its folder and header, for its next line: lines written into a
// deleted file would be lost, and a file without its header is no log "Open log" takes. A folder
// removed before any file was open in it is made again as well. A link or a named pipe at a file's
// path is never opened (LogWorker).
// GUI thread only (the writer thread is internal).
class TelbusLog : public QObject
{
    Q_OBJECT

public:
    static constexpr int MaxCallsignFiles = 64;

    // With numLogThreads above 0 the file is created here, on the calling thread, with its header;
    // when that fails the failure is reported once and, through `prompt` (not owned; none: no
    // box), told to the operator. Later lines keep trying to create it.
    TelbusLog(const QString &folder, bool enabled, quint32 numLogThreads, QObject *parent = nullptr,
              OperatorPrompt *prompt = nullptr);
    ~TelbusLog() override;

    static QByteArray writeHeader();
    static QByteArray formatLine(const telbus_message &msg, quint64 stampId, bool dirToSat, uint status,
                                 const QDateTime &utcTime);
    // The same line, for a time in milliseconds since the epoch (UTC); the date part is made once
    // per second.
    static QByteArray formatLine(const telbus_message &msg, quint64 stampId, bool dirToSat, uint status,
                                 qint64 utcMSecs);
    // The same line written to `out`, which holds at least maxLineLength(msg.data.size()) bytes;
    // its length.
    static int formatLineInto(char *out, const telbus_message &msg, quint64 stampId, bool dirToSat,
                              uint status, qint64 utcMSecs);
    static int maxLineLength(int dataLen) { return MaxLineHead + 2 * dataLen + 1; }
    // What a line says besides its data.
    struct LineFields
    {
        qint64 utcMSecs;
        quint64 stampId;
        uint status;
        quint16 src, dst, msgId, dlen;
        bool dirToSat;
    };
    static int formatLineInto(char *out, const LineFields &fields, const char *data, int dataLen);
    static constexpr int MaxLineHead = 80;
    // The source callsign of a radio block, as text.
    static QString decodeCallsign(const AX25Header &hdr);
    // Keeps letters, digits and '-', upper-cased: a callsign from the air never shapes a path.
    static QString safeCallsign(const QString &callsign);

    bool isEnabled() const { return enabled; }
    // The rule that keeps the log off a full disk (the free-space query, the floor), in place of
    // the default one; for the lines after it.
    void setDiskGuard(const LogDiskGuard::Settings &settings);
    // The file of messages without a callsign (named at construction).
    QString mainFilePath() const { return logFilePath; }

public slots:
    void slotAppendTelbusToLog(const telbus_message &ucm, qulonglong stampId, bool dirToSat, uint status,
                               const std::optional<AX25Header> &hdr);
    void on_flush_timer();
    // Writes what is pending and closes the files; called on quit.
    void close();
    // close() at the program's end: a log stopped at its floor still says how many lines it left
    // out.
    void end();

private:
    QString pathForCallsign(const QString &callsign);

    quint32 numLogThreads = 0;
    bool enabled = true;
    QString baseName;
    QString logFilePath;
    QTimer flushTimer;
    QHash<QString, QString> callsignPaths;
    QStringList callsignOrder; // least recently used first
    QString namedAt;           // the time in the names given last
    QSet<QString> namedNow;    // the callsign files named at that time
    RepeatedDiagnostic callsignNote{QtInfoMsg, this};
    void closeFile(const QString &path);
    static void touch(const QString &path);

    std::unique_ptr<LogLineWriter> lineWriter;
    bool mainTouched = false;
};

} // namespace zgw
