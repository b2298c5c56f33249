#pragma once

#include "ymodem_block_parser.h"
#include "zmodem_decoder.h"
#include "zmodem_encoder.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QString>

class QEventLoop;

// The terminal's ZMODEM / YMODEM transfer engine. A transfer runs synchronously inside the caller's
// slot and waits for bytes in short local event loops, so the socket, the window and its Cancel button
// stay live. Received bytes come in through slot_rx_message; every byte sent leaves through
// signal_tx_message. A transfer ends on cancel(), on a lost carrier, when the application quits and
// when the owner calls abort() before it goes away.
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
    bool isReceiving() const { return m_active && !m_sending; }
    bool isSending() const { return m_active && m_sending; }
    int progressPercent() const;
    qint64 bytesReceived() const { return m_bytesReceived; }
    qint64 bytesSent() const { return m_bytesSent; }
    qint64 fileSize() const { return m_fileSize; }
    qint64 startOffset() const { return m_startOffset; }
    QString currentFileName() const { return m_fileName; }
    // Folder of the transfer logs; relative paths are taken from the current directory at the start of
    // each transfer. Default "logs"; an empty text turns the log file off.
    void setLogDirectory(const QString &dir) { m_logDir = dir; }
    QString lastLogFile() const { return m_logFilePath; }

public slots:
    // Always reports the whole array as consumed; bytes offered while idle are dropped.
    int slot_rx_message(QByteArray &message);
    void cancel();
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
    struct Abort
    {
        int result;
    };
    enum Wake
    {
        WakeNone,
        WakeTimer,
        WakeData,
        WakeFlag
    };

    void resetSession(int rxTimeoutMs);
    void beginTransfer(bool sending, const QString &firstLine);
    void endTransfer(const QString &lastLine);
    void log(const QString &text);
    void logf(const char *fmt, ...) Q_ATTRIBUTE_FORMAT_PRINTF(2, 3);
    void progress(bool force = false);

    // input
    bool waitInput(int ms);
    int readByte(int ms); // 0..255 or TIMEOUT (-2)
    void unread(quint8 c);
    // feeds queued bytes to the ZMODEM decoder up to its next event; 0, or TIMEOUT
    int pushInput(int ms, ZmodemDecoder::Event &e);
    void checkFlags();
    bool inputPending() const { return m_inPos < m_in.size(); }
    void compactInput();
    // output
    void sendRaw(const QByteArray &bytes);
    void sendHex(int type, quint32 pos);
    void sendHex(int type, const quint8 hdr[4]);
    void sendBin(int type, quint32 pos);
    void sendBin(int type, const quint8 hdr[4]);
    void sendSubpacket(const char *data, int len, quint8 endCode);
    void sendCancel();
    void sendAttention();
    void abortSession();
    void wakeForFlag();
    int endAborted(const Abort &a, const QString &cancelText);

    // ZMODEM frames in
    int getHeader(int ms);               // frame type, or TIMEOUT / ERROR / ZCAN; position in m_rxPos
    int getSubpacket(int ms, int limit); // end code (0x100|c), or TIMEOUT / ERROR / ZCAN

    // receiver
    int zmodemReceive();
    int tryz(bool first);
    int rzfile();
    int ackbibi();
    bool writeData(const char *data, int len);
    bool closeOutput();
    // file header: 0 open, ZSKIP refused (file), ERROR refused (name, transfer ends)
    int procheader(const QByteArray &block);
    int compareFileCrc(QFile &f, qint64 n);
    bool validateName(const QString &sent, QString &rel, QString &why);

    // sender
    int zmodemSend(const QString &path);
    int awaitReceiverInit();
    int zsendfile(const QByteArray &info);
    int zsendfdata();
    int getinsync(bool anyAck);
    void finishSession();
    int nextBlockLength();
    bool openInput(const QString &path, QString &why);
    QByteArray fileInfoBlock(bool ymodem, int &blockSize);

    // YMODEM
    int ymodemReceive();
    int ygetBlock(int firstWaitMs);
    int ywcrx();
    int ymodemSend(const QString &path);
    int ygetnak();
    int yputsec(int number, const char *data, int len);
    void yappendBlock(QByteArray &out, int number, const char *data, int len);

    // session
    bool m_active = false;
    bool m_sending = false;
    bool m_cancel = false;
    bool m_abort = false;
    bool m_carrierLost = false;
    QEventLoop *m_loop = nullptr;
    Wake m_wake = WakeNone;
    QElapsedTimer m_progressClock;
    QElapsedTimer m_pumpClock;
    QByteArray m_fileInfo;
    QString m_sendPath;
    int m_mode = 0;

    QByteArray m_in;
    int m_inPos = 0;

    ZmodemEncoder m_enc;
    ZmodemDecoder m_dec;
    YmodemBlockParser m_ypar;
    QByteArray m_out;
    QByteArray m_attn;
    quint32 m_rxPos = 0;
    quint8 m_rxHdr[4] = {0, 0, 0, 0};
    char m_rxKind = 0;

    int m_rxTimeout = 10000;
    bool m_zmodemSeen = false;
    bool m_ymodem = false;
    bool m_resume = false;
    bool m_overwrite = false;
    bool m_crc32 = false; // our frames use CRC-32
    int m_tryzHdrType = 1;
    int m_tryzTimeouts = 0;
    int m_ackEvery = 0;

    // file record
    QString m_fileName;
    qint64 m_fileSize = 0;
    qint64 m_bytesReceived = 0;
    qint64 m_bytesSent = 0;
    qint64 m_startOffset = 0;
    qint64 m_lastAck = 0;
    qint64 m_mtime = 0;
    bool m_textMode = false;
    bool m_textEnded = false;
    bool m_writeFailed = false;
    QFile m_file;
    QDir m_downloadRoot;
    QString m_downloadCanonical;

    // sender
    int m_window = 0;
    int m_fixedBlock = 0;
    int m_blockLen = 128;
    int m_maxBlock = 1024;
    int m_rxBufLen = 0;
    bool m_canFdx = true;
    quint32 m_lastSync = 0;
    qint64 m_lastAckPos = 0;
    int m_errorCount = 0;
    int m_blkCalls = 0;
    int m_blkLastErrors = 0;
    bool m_eofSeen = false;
    bool m_yStreaming = false;
    QByteArray m_txBuf;

    // log
    QString m_logDir = QStringLiteral("logs");
    QFile m_logFile;
    QString m_logFilePath;
    qint64 m_stampSecond = -1;
    QString m_stampPrefix;
};
