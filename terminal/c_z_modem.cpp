/*
 * Runs one ZMODEM or YMODEM transfer at a time over a shared TransferCore. The constructor's four
 * callbacks turn the core's output, log lines, progress and file starts into this class's signals.
 * receiveFiles and sendFile each reset the core and open the transfer with beginTransfer, which
 * sets m_active, opens the log and emits the start signal. They then run the chosen role until it
 * returns, replace its result by endStopped's when a stop was requested, and close with
 * endTransfer. slot_rx_message, cancel, abort and logLine reach the core only while m_active is
 * set.
 */
#include "c_z_modem.h"

#include "received_file.h"
#include "sent_file.h"
#include "ymodem_receiver.h"
#include "ymodem_sender.h"
#include "zmodem_protocol.h"
#include "zmodem_receiver.h"
#include "zmodem_sender.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>

CZModem::CZModem(QObject *parent)
    : QObject(parent),
      m_core({[this](QByteArray &m) { emit signal_tx_message(m); },
              [this](QString &l) { emit signal_log_text(l); },
              [this](qint64 done, qint64 total) { emit signal_progress(done, total); },
              [this](const QString &name, qint64 size) { emit signal_file_started(name, size); }})
{
    // A running transfer is ended through abort() when the application quits; with no application
    // instance nothing is connected.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &CZModem::abort);
}

CZModem::~CZModem()
{
    // Only reports the problem: nothing here stops the transfer.
    if (m_active)
        qCritical("CZModem: destroyed during a transfer; call abort() and deleteLater() instead");
}

void CZModem::beginTransfer(bool sending, const QString &firstLine)
{
    m_active = true;
    m_core.sending = sending;
    // A non-empty text is the reason the log could not be made. It is told after the first line,
    // once the start signal has gone out.
    const QString logRefused = m_core.openLog(m_logDir);
    m_core.startProgress();
    if (sending)
        emit signal_start_file_send();
    else
        emit signal_start_file_receive();
    m_core.log(firstLine);
    // the transfer goes on with its lines in the pane only
    if (!logRefused.isEmpty()) {
        const QString text = QStringLiteral("Transfer log not made: %1").arg(logRefused);
        qCritical().noquote() << text;
        m_core.log(text);
    }
}

void CZModem::endTransfer(const QString &lastLine)
{
    m_active = false;
    // m_active is cleared first, then a received file left open by the role is closed before the
    // end signal.
    if (m_core.rec.file.isOpen())
        m_core.rec.file.close();
    // sending is read before it is cleared, because it chooses which end signal goes out.
    const bool sending = m_core.sending;
    m_core.sending = false;
    m_core.clearInput();
    if (sending)
        emit signal_end_file_send();
    else
        emit signal_end_file_receive();
    m_core.log(lastLine);
    // Closed after the last line so that line still lands in the log.
    m_core.closeLog();
}

int CZModem::progressPercent() const
{
    const qint64 size = m_core.rec.size;
    // An unknown (-1) or empty size gives 0. For example, 512 of 2048 bytes gives 25, and the
    // bound keeps the result within 0..100.
    if (size <= 0)
        return 0;
    const qint64 done = m_core.sending ? m_core.rec.bytesSent : m_core.rec.bytesReceived;
    return int(qBound<qint64>(0, done * 100 / size, 100));
}

int CZModem::slot_rx_message(QByteArray &message)
{
    // The array is the telnet client's own receive buffer, which it trims by our result: the size is
    // taken before anything runs, and the role reads the bytes from the event loop, so bytes that
    // arrive while a step waits for its emission are kept for the next offer, never trimmed unread.
    const int taken = message.size();
    // Bytes offered while idle are still reported as taken, so the telnet client drops them from
    // its buffer.
    if (m_active && taken > 0)
        m_core.receiveLater(message);
    return taken;
}

void CZModem::holdEmission(quint64 ticket)
{
    m_core.holdOutput(ticket);
}

void CZModem::logLine(const QString &text)
{
    if (m_active)
        m_core.log(text);
}

void CZModem::emissionsLeft(quint64 ticket)
{
    m_core.outputLeft(ticket);
}

void CZModem::cancel()
{
    if (m_active)
        m_core.requestCancel();
}

void CZModem::abort()
{
    if (m_active)
        m_core.requestAbort();
}

void CZModem::setCarrier(bool up)
{
    m_core.setCarrier(up);
}

void CZModem::sendBreak()
{
    m_core.abortSession();
}

int CZModem::receiveFiles(bool resume, bool overwrite, bool ymodem, int rxTimeoutMs, int ackEvery,
                          const QString &downloadDir)
{
    if (m_active)
        return ResultError;
    // The core is reset with this transfer's receive timeout before the log opens and the start
    // signal goes out.
    m_core.reset(rxTimeoutMs);
    beginTransfer(false, resume   ? QStringLiteral("File receive started: resume mode")
                         : ymodem ? QStringLiteral("File receive started: ymodem mode")
                                  : QStringLiteral("File receive started"));
    int result = receive(ymodem, qMax(0, ackEvery), downloadDir, resume, overwrite);
    // When a cancel or abort stopped the transfer, the role's own result is replaced by what
    // endStopped returns, with a closing line worded for the protocol used.
    if (m_core.stopResult())
        result =
            m_core.endStopped(ymodem ? QStringLiteral("wcgetsec: sending CAN: stop")
                                     : QStringLiteral("rzdata: CANCEL requested by receiver: send ATTN"));
    endTransfer(QStringLiteral("File receive ends"));
    return result;
}

int CZModem::receive(bool ymodem, int ackEvery, const QString &downloadDir, bool resume, bool overwrite)
{
    QString folder = downloadDir.trimmed();
    folder.replace(QLatin1Char('\\'), QLatin1Char('/')); // a stored ".\downloads" works here too
    // An empty or blank setting falls back to "downloads" under the current directory.
    if (folder.isEmpty())
        folder = QStringLiteral("downloads");
    const QString abs = QDir::current().absoluteFilePath(folder);
    ReceivedFile file(m_core);
    file.setOptions(resume, overwrite);
    // An unusable folder ends the transfer before any role starts: the peer is sent a cancel and
    // -1 is returned.
    if (!file.setFolder(abs)) {
        m_core.logf("cannot use the download folder %s", qUtf8Printable(abs));
        m_core.sendCancel();
        return ResultError;
    }
    if (ymodem)
        return YmodemReceiver(m_core, file).run();
    return ZmodemReceiver(m_core, file, ackEvery).run();
}

int CZModem::sendFile(const QString &path, bool resume, int window, bool ymodem, int rxTimeoutMs,
                      int blockLength, bool crlf)
{
    Q_UNUSED(crlf)
    if (m_active)
        return ResultError;
    m_core.reset(rxTimeoutMs);
    // For example, 0 or a negative length gives 0, leaving the block size to the role; 10 gives
    // 32; anything above Zm::kMaxSubpacket is cut to it.
    const int fixedBlock = blockLength <= 0 ? 0 : qBound(32, blockLength, Zm::kMaxSubpacket);
    // Resume is only announced for ZMODEM; the YMODEM start line ignores it.
    beginTransfer(true, (resume && !ymodem) ? QStringLiteral("File send started: resume mode")
                        : ymodem            ? QStringLiteral("File send started: ymodem mode")
                                            : QStringLiteral("File send started"));
    SentFile file(m_core);
    // The ZMODEM sender is built even for a YMODEM send, because YmodemSender is handed it.
    ZmodemSender zmodem(m_core, file, qMax(0, window), fixedBlock);
    int result = ymodem ? YmodemSender(m_core, file, zmodem, fixedBlock).run(path) : zmodem.run(path);
    if (m_core.stopResult())
        // a YMODEM start that met a ZMODEM receiver sends its data the ZMODEM way
        result = m_core.endStopped(ymodem && !zmodem.tookOver()
                                       ? QStringLiteral("wctx: cancelled by sender")
                                       : QStringLiteral("zsendfdata: cancelled by sender"));
    // One last progress report is forced before the end signal.
    m_core.progress(true);
    endTransfer(QStringLiteral("File send ends"));
    return result;
}
