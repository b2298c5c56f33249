#pragma once

#include "ymodem_block_parser.h"
#include "zmodem_decoder.h"
#include "zmodem_encoder.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QTimer>

#include "disk_space_watch.h"
#include "log_write_failures.h"

#include <functional>
#include <memory>

class QEventLoop;
class TransferStep;

// What one transfer shares between its roles: the input queue, the stop flags, the one wait of a
// transfer that drives a role with received bytes and time-outs, the output of headers and
// subpackets, the transfer log and the file record. The roles (ZMODEM and YMODEM receivers and
// senders) are state machines over it; the engine wires it to its signals.
class TransferCore
{
public:
    static constexpr int kError = -1;
    static constexpr int kTimeout = -2;
    static constexpr int kCarrierLost = -3;
    // the run ended because the transfer was stopped (cancel, abort, carrier lost, quit)
    static constexpr int kStopped = -4;
    // a poll found no complete byte, header or subpacket yet: wait for the next onInput()
    static constexpr int kMore = -5;

    struct Hooks
    {
        std::function<void(QByteArray &)> tx;
        std::function<void(QString &)> line;
        std::function<void(qint64, qint64)> progress;
        std::function<void(const QString &, qint64)> fileStarted;
    };

    // the file being moved
    struct FileRecord
    {
        QString name;
        qint64 size = 0;
        qint64 bytesReceived = 0;
        qint64 bytesSent = 0;
        qint64 startOffset = 0;
        qint64 lastAck = 0;
        qint64 mtime = 0;
        int mode = 0;
        QFile file;
    };

    explicit TransferCore(Hooks hooks);
    ~TransferCore();
    Q_DISABLE_COPY(TransferCore)

    void reset(int rxTimeoutMs);
    // Returns an empty text when the log is open, else why it could not be made.
    QString openLog(const QString &logDir);
    // A log whose writes still fail says how many lines it did not take.
    void closeLog();
    // The free space the transfer log keeps, as the traffic dump keeps it (a test's query in place
    // of the file system).
    void setLogSpace(const DiskSpaceWatch::Settings &settings);
    QString logFilePath() const { return m_logFilePath; }

    // stop requests; the running transfer ends at once
    void requestCancel();
    void requestAbort();
    void setCarrier(bool up);
    bool cancelRequested() const { return m_cancel; }
    // true (and the transfer stopped) when cancel or abort was asked for
    bool stopRequested();
    // 0 while the transfer runs, else kError or kCarrierLost
    int stopResult() const { return m_stopped; }
    // Ends a stopped transfer: "Carrier Lost", or the cancel text and the cancel sequence.
    int endStopped(const QString &cancelText);

    // input: receive() hands the bytes to the running role at once, receiveLater() from the event
    // loop (bytes offered from a buffer that the caller trims by what was taken)
    void receive(const QByteArray &bytes);
    void receiveLater(const QByteArray &bytes);
    bool inputPending() const { return m_inPos < m_in.size(); }
    quint8 peek(int ahead = 0) const { return quint8(m_in.at(m_inPos + ahead)); }
    int pendingCount() const { return m_in.size() - m_inPos; }
    void skip() { ++m_inPos; }
    void clearInput();
    void unread(quint8 c);

    // Event-driven roles. runSteps() is the one wait of a transfer: it starts the role, feeds it input
    // and time-outs, and returns the role's finish() result, or kStopped when the transfer was
    // cancelled, aborted, lost its carrier or the application quit (stopResult() tells which), also when
    // the stop came while the role was finishing.
    int runSteps(TransferStep &role);
    void finish(int result);
    bool finished() const { return m_finished; }
    void armTimer(int ms);
    void disarmTimer()
    {
        ++m_timerArms;
        m_timer.stop();
    }
    // onInput() once more from the event loop, e.g. to go on after letting output drain
    void resumeSoon();
    int pollByte(); // 0..255 or kMore
    // frame type, or kMore / kError / ZCAN
    int pollHeader();
    // end code (0x100|c), or kMore / kError / ZCAN; subpacketTimedOut() ends a wait for one
    int pollSubpacket(int limit);
    void subpacketTimedOut();

    // output
    // Every emission goes out through the tx hook. A hook that sends later (the paced write) calls
    // holdOutput() with a ticket and outputLeft() once writes up to a ticket have left: a role's step
    // that emitted then waits for its emission to leave, with the event loop turning and its own
    // time-out suspended, so every wait of the role starts after what it sent. A hook that sends at
    // once (a pipe, a test) lets the step go on at once.
    void sendRaw(const QByteArray &bytes);
    void holdOutput(quint64 ticket) { m_heldTicket = ticket; }
    void outputLeft(quint64 ticket);
    // an assembled binary header, subpacket or YMODEM block, with its transfer-log line
    void flush(const QByteArray &assembled);
    void sendHex(int type, quint32 pos);
    void sendHex(int type, const quint8 hdr[4]);
    void sendBin(int type, quint32 pos);
    void sendBin(int type, const quint8 hdr[4]);
    void sendSubpacket(const char *data, int len, quint8 endCode);
    void sendCancel();
    void sendAttention();
    void abortSession();
    QByteArray attentionBytes() const;

    // log and progress
    void log(const QString &text);
    void logf(const char *fmt, ...) Q_ATTRIBUTE_FORMAT_PRINTF(2, 3);
    void startProgress() { m_progressClock.start(); }
    void progress(bool force = false);
    // a file of the batch begins: its name and size as the record holds them
    void fileStarted() { m_hooks.fileStarted(rec.name, rec.size); }

    ZmodemEncoder enc;
    ZmodemDecoder dec;
    YmodemBlockParser ypar;
    FileRecord rec;
    QByteArray attn;
    quint32 rxPos = 0;
    quint8 rxHdr[4] = {0, 0, 0, 0};
    char rxKind = 0;
    int rxTimeout = 10000;
    bool zmodemSeen = false;
    bool crc32 = false; // our frames use CRC-32
    bool sending = false;

private:
    enum Call
    {
        CallStart = 1,
        CallInput = 2,
        CallTimeout = 4
    };
    void stop(int result);
    void wake(bool data);
    int headerEvent(ZmodemDecoder::Event e);
    int subpacketEvent(ZmodemDecoder::Event e);
    void dispatch(int call);
    void callRole(int call);
    bool endIfStopped();
    void appendInput(const QByteArray &bytes);
    void waitOutputLeft(quint64 ticket);
    QString remakeLogIfGone();
    // Whether the line may go into the log file; says the stop and the resume.
    bool logWritable(qint64 coming);
    void writeLogLine(const QString &stamp, const QString &line);
    void sayDropped();

    Hooks m_hooks;
    bool m_cancel = false;
    bool m_abort = false;
    bool m_carrierLost = false;
    int m_stopped = 0;
    TransferStep *m_role = nullptr;
    QEventLoop *m_runLoop = nullptr;
    QTimer m_timer;
    QTimer m_kick;
    int m_queued = 0;
    bool m_dispatching = false;
    bool m_finished = false;
    int m_runResult = 0;
    int m_stepDepth = 0;      // calls into the role on the stack
    quint64 m_timerArms = 0;  // armTimer/disarmTimer calls, to tell whether a call re-armed
    quint64 m_heldTicket = 0; // set by holdOutput() during the tx hook
    quint64 m_leftTicket = 0; // writes up to this ticket have left
    bool m_outputWaiting = false;
    QByteArray m_in;
    int m_inPos = 0;
    qint64 m_inTotal = 0;        // bytes ever queued: with pendingCount() it tells whether a role took any
    qint64 m_droppedInStall = 0; // input dropped since the queue was last found full, not yet said
    QByteArray m_out;
    QElapsedTimer m_progressClock;
    QFile m_logFile;
    QString m_logFilePath;
    QString m_logDir;
    DiskSpaceWatch::Settings m_logSpace;
    std::unique_ptr<DiskSpaceWatch> m_logWatch;
    bool m_logStopped = false;
    quint64 m_linesNotLogged = 0; // left out at the floor, not yet told in a log
    LogWriteFailures m_logFailures{QStringLiteral("Transfer log")};
    qint64 m_stampSecond = -1;
    QString m_stampPrefix;
};
