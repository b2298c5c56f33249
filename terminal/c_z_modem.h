#pragma once

#include "transfer_core.h"

#include <QByteArray>
#include <QObject>
#include <QString>

// The terminal's ZMODEM / YMODEM transfer engine. receiveFiles and sendFile return when the transfer
// is over: each runs one event loop for the whole transfer, so the socket, the window and its Cancel
// button stay live. The roles (ZMODEM and YMODEM receivers and senders) are state machines driven by
// received bytes and time-outs over one shared core. Received bytes
// come in through slot_rx_message; every byte sent leaves through signal_tx_message. A transfer ends on
// cancel(), on a lost carrier, when the application quits and when the owner calls abort() before it goes
// away.
class CZModem : public QObject
{
    Q_OBJECT
public:
    enum Result
    {
        ResultError = -1,
        ResultTimeout = -2,
        ResultCarrierLost = -3,
        ResultComplete = 15
    };

    explicit CZModem(QObject *parent = nullptr);
    ~CZModem() override;

    // One receive transfer into downloadDir. ZCOMPL (15) when the sender ended the batch, -1 on error
    // or cancel, -2 when the handshake timed out, -3 when the connection was lost.
    int receiveFiles(bool resume, bool overwrite, bool ymodem, int rxTimeoutMs, int ackEvery,
                     const QString &downloadDir);
    // One send transfer of one file. ZCOMPL (15) after a complete batch, -1 on failure or cancel,
    // -3 when the connection was lost. crlf is accepted for the caller's convenience and ignored.
    int sendFile(const QString &path, bool resume, int window, bool ymodem, int rxTimeoutMs, int blockLength,
                 bool crlf);

    bool isActive() const { return m_active; }
    bool isReceiving() const { return m_active && !m_core.sending; }
    bool isSending() const { return m_active && m_core.sending; }
    int progressPercent() const;
    qint64 bytesReceived() const { return m_core.rec.bytesReceived; }
    qint64 bytesSent() const { return m_core.rec.bytesSent; }
    qint64 fileSize() const { return m_core.rec.size; }
    qint64 startOffset() const { return m_core.rec.startOffset; }
    QString currentFileName() const { return m_core.rec.name; }
    // Folder of the transfer logs; relative paths are taken from the current directory at the start of
    // each transfer. Default "logs"; an empty text turns the log file off.
    void setLogDirectory(const QString &dir) { m_logDir = dir; }
    // The free space the transfer log keeps: the traffic dump's floor.
    void setLogSpace(const DiskSpaceWatch::Settings &settings) { m_core.setLogSpace(settings); }
    QString lastLogFile() const { return m_core.logFilePath(); }
    // Called by a receiver of signal_tx_message that sends the bytes later (the telnet client's paced
    // write), from within the signal: the step that emitted does not go on, and starts no wait, until
    // emissionsLeft() reports this ticket. Without it the emission counts as gone at once.
    void holdEmission(quint64 ticket);
    // A line of the owner's in the running transfer's log (and its pane); nothing outside a transfer.
    void logLine(const QString &text);

public slots:
    // Always reports the whole array as consumed; bytes offered while idle are dropped.
    int slot_rx_message(QByteArray &message);
    void cancel();
    // Emissions held up to this ticket have left (or were dropped).
    void emissionsLeft(quint64 ticket);
    // Attn and the cancel sequence on demand, without ending anything.
    void sendBreak();
    // The bridge connection went up or down; a transfer waiting for bytes ends with "Carrier Lost".
    void setCarrier(bool up);
    // The owner goes away or the application quits: the transfer ends at once.
    void abort();

signals:
    void signal_tx_message(QByteArray &message);
    void signal_log_text(QString &text);
    void signal_start_file_receive();
    void signal_end_file_receive();
    void signal_start_file_send();
    void signal_end_file_send();
    // A file of the batch begins (name as stored or sent, size or -1 when unknown).
    void signal_file_started(const QString &name, qint64 size);
    // At most every 100 ms while data moves, and at the end of each file.
    void signal_progress(qint64 done, qint64 total);

private:
    void beginTransfer(bool sending, const QString &firstLine);
    void endTransfer(const QString &lastLine);
    int receive(bool ymodem, int ackEvery, const QString &downloadDir, bool resume, bool overwrite);

    TransferCore m_core;
    bool m_active = false;
    QString m_logDir = QStringLiteral("logs");
};
