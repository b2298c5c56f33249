#include "c_z_modem.h"

#include <QElapsedTimer>

#include "zmodem_crc.h"
#include "zmodem_protocol.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QEventLoop>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

#include <cstdarg>
#include <cstdio>

using namespace Zm;

namespace {
constexpr int TIMEOUT = -2;
constexpr int ERROR = -1;
constexpr int kEof = 0x1000;                  // internal: the data phase reached the end of the file
constexpr int kMaxInput = 8 << 20;            // bytes kept in the input queue before the excess is dropped
constexpr qint64 kMaxWireSize = 0xFFFFFFFFLL; // positions on the wire have 32 bits
// Without a window the sender still asks for an acknowledgement every kFlowWindow / 2 bytes and never
// runs more than kFlowWindow ahead: a receiver that hit an error drops everything after it, and gives
// up after about 20 garbage runs of 4 KiB.
constexpr int kFlowWindow = 32 * 1024;
// YMODEM block reader results
constexpr int YEOT = -10;
constexpr int YCAN = -11;
constexpr int YBAD = -12;
} // namespace

CZModem::CZModem(QObject *parent) : QObject(parent)
{
    m_txBuf.resize(kMaxSubpacket);
    m_out.reserve(2 * kMaxSubpacket + 64);
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &CZModem::abort);
    resetSession(10000);
}

CZModem::~CZModem()
{
    if (m_active)
        qCritical("CZModem: destroyed during a transfer; call abort() and deleteLater() instead");
}

// ---------------------------------------------------------------- session frame

void CZModem::resetSession(int rxTimeoutMs)
{
    m_rxTimeout = qMax(1, rxTimeoutMs);
    m_cancel = false;
    m_abort = false;
    // the carrier is the link's state, not the transfer's: it is kept
    m_in.clear();
    m_inPos = 0;
    m_enc.reset();
    m_dec = ZmodemDecoder();
    m_ypar = YmodemBlockParser();
    m_out.resize(0);
    m_attn = QByteArray("\x03\xDE", 2);
    m_zmodemSeen = false;
    m_ymodem = false;
    m_resume = false;
    m_overwrite = false;
    m_crc32 = false;
    m_tryzHdrType = ZRINIT;
    m_tryzTimeouts = 0;
    m_ackEvery = 0;
    m_fileName.clear();
    m_fileSize = 0;
    m_bytesReceived = 0;
    m_bytesSent = 0;
    m_startOffset = 0;
    m_lastAck = 0;
    m_mtime = 0;
    m_textMode = false;
    m_textEnded = false;
    m_writeFailed = false;
    m_window = 0;
    m_fixedBlock = 0;
    m_blockLen = 128;
    m_maxBlock = 1024;
    m_rxBufLen = 0;
    m_canFdx = true;
    m_lastSync = 0;
    m_lastAckPos = 0;
    m_errorCount = 0;
    m_blkCalls = 0;
    m_blkLastErrors = 0;
    m_eofSeen = false;
    m_yStreaming = false;
}

void CZModem::beginTransfer(bool sending, const QString &firstLine)
{
    m_active = true;
    m_sending = sending;
    m_logFilePath.clear();
    if (!m_logDir.isEmpty()) {
        QDir dir(QDir::current().absoluteFilePath(QDir::fromNativeSeparators(m_logDir)));
        if (dir.mkpath(QStringLiteral("."))) {
            const QString stem = QStringLiteral("log-") +
                                 QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HH-mm-ss"));
            // never truncate the log of another transfer started in the same second
            for (int i = 0; i < 1000 && !m_logFile.isOpen(); ++i) {
                const QString name =
                    stem + (i ? QStringLiteral("-%1").arg(i) : QString()) + QStringLiteral(".txt");
                m_logFile.setFileName(dir.filePath(name));
                if (m_logFile.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                    m_logFilePath = m_logFile.fileName();
            }
        }
    }
    m_progressClock.start();
    if (sending)
        emit signal_start_file_send();
    else
        emit signal_start_file_receive();
    log(firstLine);
}

void CZModem::endTransfer(const QString &lastLine)
{
    m_active = false;
    if (m_file.isOpen())
        m_file.close();
    const bool sending = m_sending;
    m_sending = false;
    m_in.clear();
    m_inPos = 0;
    if (sending)
        emit signal_end_file_send();
    else
        emit signal_end_file_receive();
    log(lastLine);
    m_logFile.close();
}

void CZModem::log(const QString &text)
{
    // the date text is built once a second: a line per subpacket must stay cheap
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    if (ms / 1000 != m_stampSecond) {
        m_stampSecond = ms / 1000;
        m_stampPrefix = QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd-hh:mm:ss."));
    }
    const int milli = int(ms % 1000);
    const QChar digits[5] = {QLatin1Char(char('0' + milli / 100)), QLatin1Char(char('0' + milli / 10 % 10)),
                             QLatin1Char(char('0' + milli % 10)), QLatin1Char(':'), QLatin1Char(' ')};
    QString line;
    line.reserve(m_stampPrefix.size() + 5 + text.size());
    line.append(m_stampPrefix).append(digits, 5).append(text);
    emit signal_log_text(line);
    if (m_logFile.isOpen()) {
        m_logFile.write(line.toLatin1());
        m_logFile.write("\r\n", 2);
        m_logFile.flush();
    }
}

void CZModem::logf(const char *fmt, ...)
{
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    log(QString::fromUtf8(buf));
}

void CZModem::progress(bool force)
{
    if (!force && m_progressClock.elapsed() < 100)
        return;
    m_progressClock.restart();
    emit signal_progress(m_sending ? m_bytesSent : m_bytesReceived, qMax<qint64>(0, m_fileSize));
}

int CZModem::progressPercent() const
{
    if (m_fileSize <= 0)
        return 0;
    const qint64 done = m_sending ? m_bytesSent : m_bytesReceived;
    return int(qBound<qint64>(0, done * 100 / m_fileSize, 100));
}

// ---------------------------------------------------------------- input

int CZModem::slot_rx_message(QByteArray &message)
{
    const int n = message.size();
    if (m_active && n > 0) {
        if (m_in.size() - m_inPos + n > kMaxInput) {
            qWarning("CZModem: input queue full, %d bytes dropped", n);
        } else {
            compactInput();
            m_in.append(message);
        }
        if (m_loop) {
            m_wake = WakeData;
            m_loop->quit();
        }
    }
    return n;
}

void CZModem::compactInput()
{
    if (m_inPos > 0 && (m_inPos == m_in.size() || m_inPos > 65536)) {
        m_in.remove(0, m_inPos);
        m_inPos = 0;
    }
}

void CZModem::cancel()
{
    if (!m_active)
        return;
    m_cancel = true;
    wakeForFlag();
}

void CZModem::abort()
{
    if (!m_active)
        return;
    m_abort = true;
    wakeForFlag();
}

void CZModem::setCarrier(bool up)
{
    m_carrierLost = !up;
    if (!up)
        wakeForFlag();
}

// A flag changed while a wait may be running: end the wait so the transfer sees it at once.
void CZModem::wakeForFlag()
{
    if (m_loop) {
        m_wake = WakeFlag;
        m_loop->quit();
    }
}

void CZModem::sendBreak()
{
    abortSession();
}

void CZModem::checkFlags()
{
    if (m_abort || m_cancel)
        throw Abort{ERROR};
}

bool CZModem::waitInput(int ms)
{
    if (inputPending())
        return true;
    checkFlags();
    if (m_carrierLost)
        throw Abort{ResultCarrierLost};
    if (ms <= 0)
        return false;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, [this, &loop] {
        m_wake = WakeTimer;
        loop.quit();
    });
    m_wake = WakeNone;
    m_loop = &loop;
    timer.start(ms);
    loop.exec();
    m_loop = nullptr;
    // Nobody of ours ended the loop: the application is quitting (exec then also returns at once).
    if (m_wake == WakeNone)
        m_abort = true;
    checkFlags();
    if (!inputPending() && m_carrierLost)
        throw Abort{ResultCarrierLost};
    return inputPending();
}

int CZModem::readByte(int ms)
{
    if (m_cancel || m_abort)
        checkFlags();
    if (!inputPending() && !waitInput(ms))
        return TIMEOUT;
    return quint8(m_in.at(m_inPos++));
}

int CZModem::pushInput(int ms, ZmodemDecoder::Event &e)
{
    if (m_cancel || m_abort)
        checkFlags();
    if (!inputPending() && !waitInput(ms))
        return TIMEOUT;
    int used = 0;
    e = m_dec.push(m_in.constData() + m_inPos, m_in.size() - m_inPos, used);
    m_inPos += used;
    return 0;
}

void CZModem::unread(quint8 c)
{
    if (m_inPos > 0)
        --m_inPos;
    else
        m_in.prepend(char(c));
}

// ---------------------------------------------------------------- output

void CZModem::sendRaw(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    QByteArray copy = bytes;
    emit signal_tx_message(copy);
    // let sockets and pipes drain and the Cancel button work while a long stream goes out
    if (!m_pumpClock.isValid() || m_pumpClock.elapsed() >= 20) {
        m_pumpClock.start();
        QCoreApplication::processEvents();
    }
}

void CZModem::sendHex(int type, quint32 pos)
{
    sendRaw(m_enc.hexHeader(type, pos));
}

void CZModem::sendHex(int type, const quint8 hdr[4])
{
    sendRaw(m_enc.hexHeader(type, hdr));
}

void CZModem::sendBin(int type, quint32 pos)
{
    quint8 hdr[4];
    ZmodemEncoder::putPosition(pos, hdr);
    sendBin(type, hdr);
}

void CZModem::sendBin(int type, const quint8 hdr[4])
{
    m_out.resize(0);
    m_enc.appendBinHeader(m_out, type, hdr, m_crc32);
    sendRaw(m_out);
}

void CZModem::sendSubpacket(const char *data, int len, quint8 endCode)
{
    m_out.resize(0);
    m_enc.appendSubpacket(m_out, data, len, endCode, m_crc32);
    sendRaw(m_out);
    if (m_crc32)
        logf("zsdat32: sent: %d %s", len, endName(endCode));
    else
        logf("zsdata: sent: %d %s", len, endName(endCode));
}

void CZModem::sendCancel()
{
    sendRaw(ZmodemEncoder::cancelSequence());
}

void CZModem::sendAttention()
{
    QByteArray a;
    for (char c : m_attn) {
        if (c == 0)
            break;
        if (quint8(c) != 0xDD && quint8(c) != 0xDE)
            a.append(c);
    }
    sendRaw(a);
}

void CZModem::abortSession()
{
    if (m_zmodemSeen)
        sendAttention();
    sendCancel();
}

// ---------------------------------------------------------------- ZMODEM frames in

int CZModem::getHeader(int ms)
{
    // data nobody asked for is skipped; a header half read in an earlier call is kept
    if (m_dec.inData())
        m_dec.huntHeader();
    for (;;) {
        ZmodemDecoder::Event e;
        const int c = pushInput(ms, e);
        if (c < 0)
            return c;
        switch (e) {
        case ZmodemDecoder::Header:
            m_rxPos = m_dec.position();
            for (int i = 0; i < 4; ++i)
                m_rxHdr[i] = m_dec.header()[i];
            m_rxKind = m_dec.frameKind();
            m_zmodemSeen = true;
            return m_dec.frameType();
        case ZmodemDecoder::BadHeader:
        case ZmodemDecoder::Garbage:
            qDebug("CZModem: %s", m_dec.error());
            return ERROR;
        case ZmodemDecoder::Cancel:
            return ZCAN;
        default:
            break;
        }
    }
}

int CZModem::getSubpacket(int ms, int limit)
{
    if (m_dec.hunting())
        return ERROR;
    const char *form = m_rxKind == char(ZBIN32) ? "zrdat32" : "zrdata";
    m_dec.setDataLimit(limit);
    for (;;) {
        ZmodemDecoder::Event e;
        const int c = pushInput(ms, e);
        if (c < 0) {
            m_dec.huntHeader();
            m_dec.setDataLimit(kMaxSubpacket);
            logf("%s: TIMEOUT", form);
            return c;
        }
        switch (e) {
        case ZmodemDecoder::Subpacket:
            m_dec.setDataLimit(kMaxSubpacket);
            return 0x100 | m_dec.endCode();
        case ZmodemDecoder::BadSubpacket:
            m_dec.setDataLimit(kMaxSubpacket);
            logf("%s: %s", form, m_dec.error());
            return ERROR;
        case ZmodemDecoder::Cancel:
            m_dec.setDataLimit(kMaxSubpacket);
            logf("%s: Sender Cancelled", form);
            return ZCAN;
        default:
            break;
        }
    }
}

// ---------------------------------------------------------------- transfers

int CZModem::receiveFiles(bool resume, bool overwrite, bool ymodem, int rxTimeoutMs, int ackEvery,
                          const QString &downloadDir)
{
    if (m_active)
        return ERROR;
    resetSession(rxTimeoutMs);
    m_resume = resume;
    m_overwrite = overwrite;
    m_ymodem = ymodem;
    m_ackEvery = qMax(0, ackEvery);
    beginTransfer(false, resume   ? QStringLiteral("File receive started: resume mode")
                         : ymodem ? QStringLiteral("File receive started: ymodem mode")
                                  : QStringLiteral("File receive started"));
    int result = ERROR;
    try {
        QString folder = downloadDir.trimmed();
        folder.replace(QLatin1Char('\\'), QLatin1Char('/')); // a stored ".\downloads" works here too
        if (folder.isEmpty())
            folder = QStringLiteral("downloads");
        const QString abs = QDir::current().absoluteFilePath(folder);
        if (!QDir().mkpath(abs) || QFileInfo(abs).canonicalFilePath().isEmpty()) {
            logf("cannot use the download folder %s", qUtf8Printable(abs));
            sendCancel();
        } else {
            m_downloadCanonical = QFileInfo(abs).canonicalFilePath();
            m_downloadRoot = QDir(m_downloadCanonical);
            result = ymodem ? ymodemReceive() : zmodemReceive();
        }
    } catch (const Abort &a) {
        result = endAborted(a, QStringLiteral("CANCEL requested by receiver: send ATTN"));
    }
    if (m_file.isOpen())
        m_file.close();
    endTransfer(QStringLiteral("File receive ends"));
    return result;
}

// A transfer that ended early: a lost carrier is reported as such; anything else cancels the
// remote side. `cancelText` is the log line for an operator's cancel.
int CZModem::endAborted(const Abort &a, const QString &cancelText)
{
    if (a.result == ResultCarrierLost) {
        log(QStringLiteral("Carrier Lost"));
        return ResultCarrierLost;
    }
    log(m_cancel ? cancelText : QStringLiteral("transfer aborted"));
    abortSession();
    return ERROR;
}

int CZModem::sendFile(const QString &path, bool resume, int window, bool ymodem, int rxTimeoutMs,
                      int blockLength, bool crlf)
{
    Q_UNUSED(crlf)
    if (m_active)
        return ERROR;
    resetSession(rxTimeoutMs);
    m_ymodem = ymodem;
    m_window = qMax(0, window);
    m_fixedBlock = blockLength <= 0 ? 0 : qBound(32, blockLength, kMaxSubpacket);
    beginTransfer(true, (resume && !ymodem) ? QStringLiteral("File send started: resume mode")
                        : ymodem            ? QStringLiteral("File send started: ymodem mode")
                                            : QStringLiteral("File send started"));
    int result = ERROR;
    try {
        result = ymodem ? ymodemSend(path) : zmodemSend(path);
    } catch (const Abort &a) {
        result = endAborted(a, QStringLiteral("zsendfdata: cancelled by sender"));
    }
    if (m_file.isOpen())
        m_file.close();
    progress(true);
    endTransfer(QStringLiteral("File send ends"));
    return result;
}

// ---------------------------------------------------------------- ZMODEM receiver

int CZModem::zmodemReceive()
{
    bool first = true;
    int rounds = 0;
    for (;;) {
        int c = tryz(first);
        first = false;
        if (c == ZCOMPL)
            return ZCOMPL;
        if (c == ERROR || c == TIMEOUT)
            return c;
        if (c == ZFILE) {
            c = rzfile();
            if (c == ERROR)
                return ERROR;
            rounds = 0;
        } else if (++rounds > 20) {
            log(QStringLiteral("tryz: no answer from the sender"));
            return TIMEOUT;
        }
    }
}

int CZModem::tryz(bool first)
{
    if (first) {
        // the sender speaks first; wait for it, but not for ever
        const int limit = qMax(60000, 3 * m_rxTimeout);
        if (!waitInput(limit)) {
            log(QStringLiteral("tryz: TIMEOUT"));
            return TIMEOUT;
        }
    }
    int rqinits = 0;
    for (int n = m_zmodemSeen ? 15 : 5; --n >= 0;) {
        checkFlags();
        log(QStringLiteral("Sending tryz header"));
        quint8 hdr[4] = {0, 0, 0, 0};
        hdr[ZF0] = CANFC32 | CANBRK | CANOVIO | CANFDX | (m_enc.escapeControl() ? ESCCTL : 0);
        sendHex(m_tryzHdrType, hdr);
        if (m_tryzHdrType == ZSKIP)
            m_tryzHdrType = ZRINIT;
        for (bool again = true; again;) {
            again = false;
            const int c = getHeader(m_rxTimeout);
            switch (c) {
            case ZRQINIT:
                log(QStringLiteral("tryz: ZRQINIT received"));
                if (++rqinits > 9)
                    return 0;
                break;
            case ZRINIT:
                log(QStringLiteral("tryz: ZRINIT received"));
                return ERROR;
            case ZSINIT: {
                log(QStringLiteral("tryz: ZSINIT received"));
                if (m_rxHdr[ZF0] & ESCCTL) {
                    m_enc.setEscapeControl(true);
                    m_dec.setEscapeControl(true);
                }
                const int r = getSubpacket(m_rxTimeout, 32); // the Attn buffer holds 32 bytes
                if (r == (0x100 | ZCRCW)) {
                    m_attn = m_dec.data().left(32);
                    const int nul = m_attn.indexOf('\0');
                    if (nul >= 0)
                        m_attn.truncate(nul);
                    sendHex(ZACK, 1);
                } else {
                    sendHex(ZNAK, quint32(0));
                }
                again = true;
                break;
            }
            case ZFILE: {
                log(QStringLiteral("tryz: ZFILE received"));
                m_mode = (m_rxHdr[ZF0] ? m_rxHdr[ZF0] : ZCBIN) | (m_rxHdr[ZF1] << 8) | (m_rxHdr[ZF2] << 16);
                m_tryzHdrType = ZRINIT;
                const int r = getSubpacket(m_rxTimeout, kMaxSubpacket);
                if (r == (0x100 | ZCRCW)) {
                    m_fileInfo = m_dec.data();
                    log(QStringLiteral("tryz: return ZFILE"));
                    return ZFILE;
                }
                log(QStringLiteral("tryz: return ZNAK"));
                sendHex(ZNAK, quint32(0));
                again = true;
                break;
            }
            case ZFIN:
                log(QStringLiteral("tryz: ZFIN received"));
                ackbibi();
                return ZCOMPL;
            case ZEOF:
                log(QStringLiteral("tryz: ZEOF received"));
                break;
            case ZCOMPL:
                log(QStringLiteral("tryz: ZCOMPL received"));
                again = true;
                break;
            case ZCAN:
                log(QStringLiteral("tryz: ZCAN received"));
                return ERROR;
            case ZFREECNT:
                log(QStringLiteral("tryz: ZFREECNT received"));
                sendHex(ZACK, 0xFFFFFFFFu);
                again = true;
                break;
            case ZCOMMAND:
                log(QStringLiteral("tryz: ZCOMMAND refused"));
                m_dec.huntHeader();
                break;
            case TIMEOUT:
                log(QStringLiteral("tryz: TIMEOUT"));
                if (++m_tryzTimeouts >= 20)
                    return TIMEOUT;
                break;
            default:
                break;
            }
        }
    }
    return 0;
}

int CZModem::ackbibi()
{
    // The sender's own ZFIN may still be trailed by its CR LF (and other leftovers): those are not
    // an answer. Resending ZFIN on them would leave copies for the shell once the sender has exited.
    for (int i = 0; i < 3; ++i) {
        m_in.clear();
        m_inPos = 0;
        sendHex(ZFIN, quint32(0));
        QElapsedTimer waited;
        waited.start();
        for (qint64 left = 3000; left > 0; left = 3000 - waited.elapsed()) {
            const int c = readByte(int(left));
            if (c == TIMEOUT)
                break;
            if (c == 'O') {
                readByte(1);
                return 0;
            }
        }
    }
    return 0;
}

int CZModem::rzfile()
{
    const int h = procheader(m_fileInfo);
    if (h == ERROR) {
        // a name that would leave the download folder ends the transfer
        abortSession();
        return ERROR;
    }
    if (h == ZSKIP) {
        log(QStringLiteral("rzfile: header error: SKIP"));
        m_tryzHdrType = ZSKIP;
        return ZSKIP;
    }
    emit signal_file_started(m_fileName, m_fileSize);
    int n = 20;
    for (;;) {
        checkFlags();
        sendHex(ZRPOS, quint32(m_bytesReceived));
        for (bool nextHeader = true; nextHeader;) {
            nextHeader = false;
            const int c = getHeader(m_rxTimeout);
            switch (c) {
            case ZNAK:
            case TIMEOUT:
                log(c == ZNAK ? QStringLiteral("rzfile: NAK received") : QStringLiteral("rzfile: TIMEOUT"));
                if (--n < 0) {
                    log(QStringLiteral("rzfile: TIMEOUT: return ERROR"));
                    return ERROR;
                }
                break;
            case ZFILE:
                log(QStringLiteral("rzfile: ZFILE block received"));
                m_dec.huntHeader();
                break;
            case ZDATA: {
                if (m_rxPos != quint32(m_bytesReceived)) {
                    logf("rzfile: ZDATA received: sizes do not match: %u, total: %lld", m_rxPos,
                         static_cast<long long>(m_bytesReceived));
                    if (--n < 0) {
                        log(QStringLiteral("rzfile: out of sync: return ERROR"));
                        return ERROR;
                    }
                    log(QStringLiteral("rzfile: send ATTN"));
                    sendAttention();
                    break;
                }
                for (bool more = true; more;) {
                    const int r = getSubpacket(m_rxTimeout, kMaxSubpacket);
                    if (r >= 0x100) {
                        const QByteArray &d = m_dec.data();
                        if (!writeData(d.constData(), d.size())) {
                            logf("rzdata: write error: %s", qUtf8Printable(m_file.errorString()));
                            m_file.close();
                            sendHex(ZFERR, quint32(m_bytesReceived));
                            sendCancel();
                            return ERROR;
                        }
                        m_bytesReceived += d.size();
                        n = 20;
                        progress();
                        switch (r & 0xFF) {
                        case ZCRCG:
                            break;
                        case ZCRCQ:
                            if (m_ackEvery == 0 || m_bytesReceived - m_lastAck >= m_ackEvery) {
                                sendHex(ZACK, quint32(m_bytesReceived));
                                m_lastAck = m_bytesReceived;
                                log(QStringLiteral("rzdata: send ACK to CRCQ "));
                            }
                            break;
                        case ZCRCW:
                            sendHex(ZACK | 0x80, quint32(m_bytesReceived));
                            m_lastAck = m_bytesReceived;
                            logf("rzdata: CRCW received: total bytes: %lld",
                                 static_cast<long long>(m_bytesReceived));
                            more = false;
                            nextHeader = true;
                            break;
                        case ZCRCE:
                            logf("rzdata: CRCE received: total bytes: %lld",
                                 static_cast<long long>(m_bytesReceived));
                            more = false;
                            nextHeader = true;
                            break;
                        }
                        continue;
                    }
                    more = false;
                    if (r == ZCAN) {
                        log(QStringLiteral("rzdata: ZCAN received: return ERROR"));
                        return ERROR;
                    }
                    if (--n < 0) {
                        log(r == TIMEOUT ? QStringLiteral("rzdata: TIMEOUT: return ERROR")
                                         : QStringLiteral("rzdata: unrecoverable CRC error: return ERROR"));
                        return ERROR;
                    }
                    if (r == ERROR) {
                        log(QStringLiteral("rzdata: CRC error: send ATTN"));
                        sendAttention();
                    }
                }
                break;
            }
            case ZEOF:
                if (m_rxPos != quint32(m_bytesReceived)) {
                    logf("rzfile: ZEOF received: ignore due to sizes do not match: total received %lld bytes",
                         static_cast<long long>(m_bytesReceived));
                    nextHeader = true;
                    break;
                }
                if (!closeOutput()) {
                    m_tryzHdrType = ZFERR;
                    log(QStringLiteral("rzfile: ZEOF received: file close return ERROR"));
                    return ERROR;
                }
                log(QStringLiteral("rzfile: ZEOF received: normal EOF"));
                return ZEOF;
            case ZSKIP:
                m_file.close();
                log(QStringLiteral("rzfile: ZSKIP received: sender skipped file"));
                return ZSKIP;
            case ERROR:
                if (--n < 0) {
                    log(QStringLiteral("rzfile: to much garbage looking for next header: return ERROR"));
                    return ERROR;
                }
                log(QStringLiteral("rzfile: header ERROR: send ATTN"));
                sendAttention();
                break;
            case ZCAN:
                log(QStringLiteral("rzfile: ZCAN received: return ERROR"));
                return ERROR;
            default:
                logf("rzfile: unexpected %s: return ERROR", frameName(c));
                return ERROR;
            }
        }
    }
}

bool CZModem::writeData(const char *data, int len)
{
    if (!m_textMode)
        return m_file.write(data, len) == len;
    if (m_textEnded)
        return true;
    QByteArray out;
    out.reserve(len);
    for (int i = 0; i < len; ++i) {
        if (data[i] == char(CPMEOF)) {
            m_textEnded = true;
            break;
        }
        if (data[i] != '\r')
            out.append(data[i]);
    }
    return m_file.write(out) == out.size();
}

bool CZModem::closeOutput()
{
    if (!m_file.isOpen())
        return true;
    // a resumed or overwritten file ends where the sender's data ends, never with a stale tail
    bool ok = m_file.resize(m_file.pos());
    ok = m_file.flush() && ok;
    if (ok && m_mtime > 0)
        m_file.setFileTime(QDateTime::fromSecsSinceEpoch(m_mtime), QFileDevice::FileModificationTime);
    m_file.close();
    ok = ok && m_file.error() == QFileDevice::NoError;
    progress(true);
    if (!ok) {
        qWarning("CZModem: file close error");
        m_file.remove();
    }
    return ok;
}

bool CZModem::validateName(const QString &sent, QString &rel, QString &why)
{
    if (sent.startsWith(QLatin1Char('/')) || sent.startsWith(QLatin1Char('\\')) ||
        (sent.size() >= 2 && sent.at(1) == QLatin1Char(':'))) {
        why = QStringLiteral("absolute path");
        return false;
    }
    const QStringList raw = sent.split(QRegularExpression(QStringLiteral("[/\\\\]")), Qt::SkipEmptyParts);
    QStringList parts;
    for (const QString &p : raw) {
        if (p == QLatin1String("..")) {
            why = QStringLiteral("'..' in the path");
            return false;
        }
        if (p == QLatin1String("."))
            continue;
        QString clean;
        clean.reserve(p.size());
        for (QChar ch : p) {
            const ushort u = ch.unicode();
            const bool keep = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                              u == '-' || u == '_' || u == '.';
            clean.append(keep ? ch : QLatin1Char('_'));
        }
        parts.append(clean);
    }
    rel = parts.join(QLatin1Char('/'));
    why.clear();
    return true;
}

int CZModem::compareFileCrc(QFile &f, qint64 n)
{
    quint32 crc = 0xFFFFFFFFu;
    f.seek(0);
    char buf[8192];
    qint64 left = n;
    while (left > 0) {
        const qint64 got = f.read(buf, qMin<qint64>(left, sizeof buf));
        if (got <= 0)
            break;
        for (qint64 i = 0; i < got; ++i)
            crc = ZmodemCrc::update32(quint8(buf[i]), crc);
        left -= got;
    }
    crc = ~crc;
    f.seek(0);
    for (int tries = 0; tries < 10; ++tries) {
        sendHex(ZCRC, quint32(n));
        for (int reads = 0; reads < 10; ++reads) {
            const int c = getHeader(m_rxTimeout);
            if (c == ZCRC)
                return m_rxPos == crc ? 1 : 0;
            if (c == ZRINIT || c == ZFIN || c == ZCAN)
                return ERROR;
            if (c == TIMEOUT)
                break;
        }
    }
    return ERROR;
}

int CZModem::procheader(const QByteArray &block)
{
    // name up to its NUL, then "size mtime mode ..." up to the next NUL, all inside the block
    const int nul = block.indexOf('\0');
    const QByteArray rawName = nul < 0 ? block : block.left(nul);
    QByteArray info = nul < 0 ? QByteArray() : block.mid(nul + 1);
    const int nul2 = info.indexOf('\0');
    if (nul2 >= 0)
        info.truncate(nul2);
    const QList<QByteArray> fields = info.simplified().split(' ');
    bool haveSize = false;
    qint64 size = -1;
    qint64 mtime = 0;
    uint mode = 0;
    if (!fields.isEmpty() && !fields[0].isEmpty()) {
        size = fields[0].toLongLong(&haveSize);
        if (!haveSize || size < 0) {
            haveSize = false;
            size = -1;
        }
        if (fields.size() > 1)
            mtime = fields[1].toLongLong(nullptr, 8);
        if (fields.size() > 2)
            mode = fields[2].toUInt(nullptr, 8);
    }
    const int conv = m_mode & 0xFF;
    const int zf1 = (m_mode >> 8) & 0xFF;
    m_fileSize = size;
    m_mtime = mtime;
    m_textMode = conv == ZCNL && (mode & 0xF000) == 0;
    m_textEnded = false;
    const bool resume = !m_textMode && (conv == ZCRESUM || (conv == ZCBIN && m_resume));
    int manage = m_overwrite ? ZMCLOB : (zf1 & ZMMASK);
    const bool skipIfMissing = zf1 & ZMSKNOLOC;

    // the name is checked before anything touches the file system
    const QString sent = QString::fromUtf8(rawName);
    QString rel, why;
    if (!validateName(sent, rel, why)) {
        logf("procheader: refused name %s: %s", rawName.constData(), qUtf8Printable(why));
        return ERROR;
    }
    if (rel.isEmpty()) {
        log(QStringLiteral("procheader: empty name: skipped"));
        return ZSKIP;
    }
    if (haveSize && size > kMaxWireSize) {
        logf("procheader: file too large: %s", qUtf8Printable(rel));
        return ZSKIP;
    }
    if (!m_zmodemSeen && mode < 4096 && rel == rel.toUpper())
        rel = rel.toLower();
    logf("procheader: receiving %s", qUtf8Printable(rel));

    QString path = m_downloadRoot.filePath(rel);
    const QFileInfo dirInfo(QFileInfo(path).absolutePath());
    const QString dirCanon = dirInfo.canonicalFilePath();
    if (!dirInfo.isDir() || dirCanon.isEmpty() ||
        (dirCanon != m_downloadCanonical && !dirCanon.startsWith(m_downloadCanonical + QLatin1Char('/')))) {
        logf("procheader: no such folder in the download folder: %s", qUtf8Printable(rel));
        return ZSKIP;
    }
    auto insideRoot = [this](const QString &p) {
        const QFileInfo fi(p);
        if (!fi.isSymLink())
            return true;
        const QString target = fi.canonicalFilePath(); // empty for a dangling link
        return !target.isEmpty() && target.startsWith(m_downloadCanonical + QLatin1Char('/'));
    };
    if (!insideRoot(path)) {
        logf("procheader: link leads out of the download folder: %s", qUtf8Printable(rel));
        return ZSKIP;
    }
    QFileInfo fi(path);
    bool exists = fi.exists();
    if (exists && !fi.isFile()) {
        logf("procheader: not a regular file: %s", qUtf8Printable(rel));
        return ZSKIP;
    }
    if (fi.fileName().startsWith(QLatin1Char('.')) && exists) {
        logf("procheader: refused name %s: hidden file exists", qUtf8Printable(rel));
        return ERROR;
    }
    if (exists && !resume && manage != ZMCLOB && manage != ZMAPND) {
        const qint64 localTime = fi.lastModified().toSecsSinceEpoch();
        switch (manage) {
        case ZMNEWL:
            if (fi.size() >= size && localTime > mtime) {
                log(QStringLiteral("procheader: longer and newer file exists: skipped"));
                return ZSKIP;
            }
            break;
        case ZMNEW:
            if (localTime > mtime) {
                log(QStringLiteral("procheader: newer file exists: skipped"));
                return ZSKIP;
            }
            break;
        case ZMCRC:
            if (fi.size() == size) {
                QFile local(path);
                if (!local.open(QIODevice::ReadOnly))
                    return ZSKIP;
                const int same = compareFileCrc(local, 0);
                if (same != 0) {
                    log(QStringLiteral("procheader: file unchanged: skipped"));
                    return ZSKIP;
                }
            }
            break;
        case ZMCHNG: {
            QString other;
            for (int i = 0; i <= 998; ++i) {
                const QString cand = path + QStringLiteral(".%1").arg(i);
                if (!QFileInfo::exists(cand) && !QFileInfo(cand).isSymLink()) {
                    other = cand;
                    break;
                }
            }
            if (other.isEmpty()) {
                log(QStringLiteral("procheader: file exists: skipped"));
                return ZSKIP;
            }
            path = other;
            exists = false;
            break;
        }
        default:
            log(QStringLiteral("procheader: file exists: skipped"));
            return ZSKIP;
        }
    }
    if (skipIfMissing && !exists) {
        log(QStringLiteral("procheader: file not found: skipped"));
        return ZSKIP;
    }

    m_file.setFileName(path);
    qint64 start = 0;
    bool opened;
    if (resume && exists) {
        opened = m_file.open(QIODevice::ReadWrite);
        if (opened) {
            const qint64 local = m_file.size();
            bool same = true;
            if (manage == ZMCRC)
                same = compareFileCrc(m_file, local) == 1;
            start = (!same || (haveSize && local > size)) ? 0 : (local & ~qint64(1023));
            // the part past the start point is received again; never keep a stale tail
            opened = m_file.resize(start) && m_file.seek(start);
        }
    } else if (manage == ZMAPND && exists) {
        opened = m_file.open(QIODevice::Append);
    } else {
        opened = m_file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    }
    if (!opened) {
        logf("cannot open %s", qUtf8Printable(rel));
        if (m_file.isOpen())
            m_file.close();
        return ZSKIP;
    }
    m_fileName = rel;
    m_bytesReceived = start;
    m_startOffset = start;
    m_lastAck = start;
    return 0;
}

// ---------------------------------------------------------------- ZMODEM sender

bool CZModem::openInput(const QString &path, QString &why)
{
    if (path.contains(QLatin1String("../"))) {
        why = QStringLiteral("security violation: not allowed to upload from %1").arg(path);
        return false;
    }
    const QFileInfo fi(path);
    if (fi.isDir()) {
        why = QStringLiteral("wcs: is not a file: %1").arg(path);
        return false;
    }
    if (fi.size() > kMaxWireSize) {
        why = QStringLiteral("file too large for the protocol: %1").arg(path);
        return false;
    }
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly)) {
        why = QStringLiteral("cannot open %1").arg(path);
        return false;
    }
    m_sendPath = path;
    m_fileName = fi.fileName();
    m_fileSize = fi.isFile() ? fi.size() : 2000000000;
    m_mtime = fi.lastModified().toSecsSinceEpoch();
    const QFile::Permissions p = fi.permissions();
    uint mode = fi.isFile() ? 0100000 : 0010000;
    const QFile::Permission bits[9] = {QFile::ReadOwner, QFile::WriteOwner, QFile::ExeOwner,
                                       QFile::ReadGroup, QFile::WriteGroup, QFile::ExeGroup,
                                       QFile::ReadOther, QFile::WriteOther, QFile::ExeOther};
    for (int i = 0; i < 9; ++i)
        if (p & bits[i])
            mode |= 0400u >> i;
    m_mode = int(mode);
    m_bytesSent = 0;
    m_startOffset = 0;
    return true;
}

// "name NUL size mtime mode 0 files-left bytes-left NUL"; blockSize gets 128 or 1024 (YMODEM block 0)
QByteArray CZModem::fileInfoBlock(bool ymodem, int &blockSize)
{
    QByteArray name = m_fileName.toUtf8().left(900);
    QByteArray b = name;
    b.append('\0');
    if (!name.isEmpty()) {
        char text[96];
        std::snprintf(text, sizeof text, "%lld %llo %o 0 1 %lld", static_cast<long long>(m_fileSize),
                      static_cast<unsigned long long>(qMax<qint64>(0, m_mtime)), unsigned(m_mode),
                      static_cast<long long>(m_fileSize));
        b.append(text);
    }
    b.append('\0');
    if (!ymodem) {
        blockSize = b.size();
        return b;
    }
    blockSize = b.size() <= 128 ? 128 : 1024;
    const int used = b.size();
    b.append(QByteArray(blockSize - b.size(), '\0'));
    if (blockSize == 128 && used <= 125) {
        b[126] = char((m_fileSize + 127) >> 15);
        b[127] = char((m_fileSize + 127) >> 7);
    }
    return b;
}

int CZModem::zmodemSend(const QString &path)
{
    m_zmodemSeen = true;
    QString why;
    if (!openInput(path, why)) {
        log(why);
        sendCancel();
        return ERROR;
    }
    emit signal_file_started(m_fileName, m_fileSize);
    sendHex(ZRQINIT, quint32(0));
    if (awaitReceiverInit() != ZRINIT) {
        sendCancel();
        return ERROR;
    }
    int size = 0;
    const QByteArray info = fileInfoBlock(false, size);
    const int r = zsendfile(info);
    if (r == ZSKIP) {
        log(QStringLiteral("wcs: skipped"));
        sendCancel();
        return ERROR;
    }
    if (r != 0) {
        sendCancel();
        return ERROR;
    }
    finishSession();
    return ZCOMPL;
}

// The receiver's ZRINIT decides CRC-32, control-character escaping, its buffer and full duplex.
int CZModem::awaitReceiverInit()
{
    int timeouts = 0;
    int cans = 0;
    int rqinits = 1;
    for (int attempt = 0; attempt < 10; ++attempt) {
        checkFlags();
        const int c = getHeader(m_rxTimeout);
        switch (c) {
        case ZRINIT: {
            const quint8 flags = m_rxHdr[ZF0];
            m_crc32 = flags & CANFC32;
            const bool esc = flags & ESCCTL;
            if (esc) {
                m_enc.setEscapeControl(true);
                m_dec.setEscapeControl(true);
            }
            m_canFdx = flags & CANFDX;
            m_rxBufLen = m_rxHdr[0] | (m_rxHdr[1] << 8);
            if (m_rxBufLen > 0 && m_rxBufLen < 32)
                m_rxBufLen = 32;
            if (!m_canFdx)
                m_window = 0;
            logf("await_receiver_init: flags 0x%02x, buffer %d", flags, m_rxBufLen);
            return ZRINIT;
        }
        case ZCHALLENGE:
            sendHex(ZACK, m_rxHdr);
            break;
        case ZCOMMAND:
            m_dec.huntHeader();
            break;
        case ZRQINIT:
            break;
        case ZCAN:
            if (++cans >= 2)
                return ERROR;
            break;
        case TIMEOUT:
            if (++timeouts >= 4) {
                log(QStringLiteral("await_receiver_init: TIMEOUT"));
                return ERROR;
            }
            if (rqinits++ <= 3)
                sendHex(ZRQINIT, quint32(0));
            break;
        default:
            sendHex(ZNAK, quint32(0));
            break;
        }
    }
    return ERROR;
}

int CZModem::zsendfile(const QByteArray &info)
{
    auto sendZfile = [this, &info] {
        quint8 hdr[4] = {0, 0, 0, 0};
        sendBin(ZFILE, hdr);
        sendSubpacket(info.constData(), info.size(), ZCRCW);
        logf("bzsendfile header: blen = %d", int(info.size()));
    };
    sendZfile();
    int retries = 10;
    for (;;) {
        checkFlags();
        const int c = getHeader(m_rxTimeout);
        switch (c) {
        case ZRINIT: {
            // the receiver repeated itself before our ZFILE arrived: skip its chatter, then offer again
            bool header = false;
            for (int i = 0; i < 256; ++i) {
                if (!waitInput(50))
                    break;
                if (quint8(m_in.at(m_inPos)) == ZPAD) {
                    header = true;
                    break;
                }
                ++m_inPos;
            }
            if (!header) {
                if (--retries < 0)
                    return ERROR;
                sendZfile();
            }
            break;
        }
        case ZRQINIT:
        case ZABORT:
        case ZFIN:
        case ZCAN:
            logf("zsenfile: got %s", frameName(c));
            return ERROR;
        case ZSKIP:
            m_file.close();
            log(QStringLiteral("zsendfile: receiver skipped"));
            return ZSKIP;
        case ZCRC: {
            const qint64 n = m_rxPos ? qint64(m_rxPos) : m_file.size();
            quint32 crc = 0xFFFFFFFFu;
            m_file.seek(0);
            qint64 left = n;
            while (left > 0) {
                const qint64 got = m_file.read(m_txBuf.data(), qMin<qint64>(left, m_txBuf.size()));
                if (got <= 0)
                    break;
                for (qint64 i = 0; i < got; ++i)
                    crc = ZmodemCrc::update32(quint8(m_txBuf[int(i)]), crc);
                left -= got;
            }
            m_file.seek(0);
            sendBin(ZCRC, n > 0 ? ~crc : 0);
            break;
        }
        case ZRPOS: {
            log(QStringLiteral("zsenfile: got ZRPOS"));
            const qint64 pos = m_rxPos;
            if (pos > m_fileSize || !m_file.seek(pos)) {
                logf("fseek failed: %s", qUtf8Printable(m_file.errorString()));
                return ERROR;
            }
            m_startOffset = pos;
            m_bytesSent = pos;
            m_lastSync = quint32(pos) - 1;
            m_eofSeen = false;
            const int r = zsendfdata();
            if (r >= 0)
                return r;
            if (--retries < 0 || !m_file.isOpen())
                return ERROR;
            sendZfile();
            break;
        }
        case TIMEOUT:
            log(QStringLiteral("zsenfile: got TIMEOUT"));
            if (--retries < 0)
                return ERROR;
            sendZfile();
            break;
        default:
            if (--retries < 0)
                return ERROR;
            sendZfile();
            break;
        }
    }
}

int CZModem::nextBlockLength()
{
    int len;
    if (m_fixedBlock) {
        len = m_fixedBlock;
    } else {
        ++m_blkCalls;
        if (m_errorCount != m_blkLastErrors) {
            m_blkLastErrors = m_errorCount;
            m_blockLen = qBound(32, m_blockLen / 2, 512);
            logf("calc_blklen: reduced to %d due to error", m_blockLen);
        } else if (m_blkCalls > 5 && m_blockLen < m_maxBlock) {
            m_blockLen = qMin(m_blockLen * 2, m_maxBlock);
        }
        len = m_blockLen;
    }
    if (m_rxBufLen > 0)
        len = qMin(len, m_rxBufLen);
    return qBound(32, len, kMaxSubpacket);
}

int CZModem::zsendfdata()
{
    m_lastAckPos = m_bytesSent;
    int c = ZRPOS;
    int lastLen = 0;
    for (;;) {
        checkFlags();
        switch (c) {
        case ZACK:
        case ZRPOS:
            break;
        case ZSKIP:
            m_file.close();
            log(QStringLiteral("zsendfdata: got ZSKIP"));
            return ZSKIP;
        case ZCAN:
            m_file.close();
            log(QStringLiteral("zsendfdata: got ZCAN"));
            return ERROR;
        case ZRINIT:
            // the file is sent only when the receiver answers our ZEOF
            log(QStringLiteral("zsendfdata: ZRINIT before the end of the file"));
            return ERROR;
        default:
            logf("zsendfdata: got %02x", c);
            return ERROR;
        }

        // one ZDATA frame
        sendBin(ZDATA, quint32(m_bytesSent));
        int windowCount = 0;
        int bufCount = 0;
        const int window = m_window > 0 ? m_window : kFlowWindow;
        const int spacing = m_window > 0 ? m_window : kFlowWindow / 2;
        c = kEof;
        do {
            checkFlags();
            const int len = nextBlockLength();
            if (len != lastLen) {
                logf("zsendfdata: blklen now %d, total %lld", len, static_cast<long long>(m_bytesSent));
                lastLen = len;
            }
            const qint64 got = m_file.read(m_txBuf.data(), len);
            if (got < 0) {
                logf("zsendfdata: read error: %s", qUtf8Printable(m_file.errorString()));
                return ERROR;
            }
            m_eofSeen = got < len || m_file.atEnd();
            quint8 e;
            if (m_eofSeen) {
                e = ZCRCE;
            } else if (quint32(m_bytesSent) == m_lastSync) {
                e = ZCRCW;
            } else if (!m_canFdx || (m_rxBufLen > 0 && (bufCount += int(got)) >= m_rxBufLen)) {
                bufCount = 0;
                e = ZCRCW;
            } else if ((windowCount += int(got)) >= spacing) {
                windowCount = 0;
                e = ZCRCQ;
            } else {
                e = ZCRCG;
            }
            sendSubpacket(m_txBuf.constData(), int(got), e);
            m_bytesSent += got;
            progress();
            if (e == ZCRCW) {
                c = getinsync(false);
                break;
            }
            if (e == ZCRCE)
                break;
            // the receiver interrupts a stream with a header (ZRPOS after an error) or a cancel
            bool interrupted = false;
            while (inputPending()) {
                const quint8 b = quint8(m_in.at(m_inPos));
                if ((b & 0x7F) == ZPAD || b == CAN) {
                    interrupted = true;
                    break;
                }
                ++m_inPos;
            }
            if (interrupted) {
                sendSubpacket(nullptr, 0, ZCRCE);
                c = getinsync(true);
                break;
            }
            {
                while (m_bytesSent - m_lastAckPos >= qMax(window, len)) {
                    if (e != ZCRCQ)
                        sendSubpacket(nullptr, 0, e = ZCRCQ);
                    c = getinsync(true);
                    if (c != ZACK) {
                        sendSubpacket(nullptr, 0, ZCRCE);
                        break;
                    }
                }
                if (c != kEof && c != ZACK)
                    break;
                c = kEof;
            }
        } while (!m_eofSeen);
        if (c != kEof)
            continue;

        // end of file
        int zeofs = 0;
        int acks = 0;
        for (;;) {
            checkFlags();
            sendBin(ZEOF, quint32(m_bytesSent));
            c = getinsync(false);
            if (c == ZACK) {
                if (++acks > 20)
                    return ERROR;
                continue;
            }
            if (c == ZRINIT) {
                progress(true);
                return 0;
            }
            if (c == ZSKIP) {
                log(QStringLiteral("zsendfdata: got ZSKIP"));
                return ZSKIP;
            }
            if (c == ZRPOS || c == ZCAN)
                break;
            logf("zsendfdata: got %02x", c & 0xFF);
            if (++zeofs >= 11)
                return ERROR;
        }
    }
}

int CZModem::getinsync(bool anyAck)
{
    for (int tries = 0;;) {
        const int c = getHeader(m_rxTimeout);
        switch (c) {
        case ZCAN:
            return ZCAN;
        case ZABORT:
        case ZFIN:
        case TIMEOUT:
            return ERROR;
        case ZRPOS: {
            qint64 pos = m_rxPos;
            // the receiver repeats its request while garbage passes by: serve only the latest one
            while (inputPending()) {
                const int more = getHeader(0);
                if (more == TIMEOUT)
                    break;
                if (more == ZRPOS)
                    pos = m_rxPos;
                else if (more == ZCAN || more == ZSKIP)
                    return more;
            }
            if (pos > m_fileSize || !m_file.seek(pos))
                return ERROR;
            m_eofSeen = false;
            m_bytesSent = pos;
            m_lastAckPos = pos;
            if (quint32(pos) == m_lastSync)
                ++m_errorCount;
            m_lastSync = quint32(pos);
            return ZRPOS;
        }
        case ZACK:
            m_lastAckPos = m_rxPos;
            if (anyAck || m_rxPos == quint32(m_bytesSent))
                return ZACK;
            if (++tries > 20)
                return ERROR;
            break;
        case ZRINIT:
        case ZSKIP:
            return c;
        default:
            ++m_errorCount;
            sendBin(ZNAK, quint32(0));
            if (++tries > 20)
                return ERROR;
            break;
        }
    }
}

void CZModem::finishSession()
{
    for (int i = 0; i < 10; ++i) {
        sendHex(ZFIN, quint32(0));
        const int c = getHeader(m_rxTimeout);
        if (c == ZFIN) {
            sendRaw(QByteArrayLiteral("OO"));
            return;
        }
        if (c == ZCAN || c == TIMEOUT)
            return;
    }
}

// ---------------------------------------------------------------- YMODEM

// A block, YEOT, YCAN (two CAN in a row), YBAD (bad block or garbage) or TIMEOUT.
int CZModem::ygetBlock(int firstWaitMs)
{
    m_ypar.reset();
    bool lastCan = false;
    int garbage = 0;
    int wait = firstWaitMs;
    for (;;) {
        const int c = readByte(wait);
        if (c == TIMEOUT) {
            if (m_ypar.inBlock()) {
                m_ypar.reset();
                log(QStringLiteral("wcgetsec: SOH received: timeout"));
                return YBAD;
            }
            return TIMEOUT;
        }
        wait = m_rxTimeout;
        switch (m_ypar.push(quint8(c))) {
        case YmodemBlockParser::None:
            break;
        case YmodemBlockParser::Block:
            if (m_ypar.crc16())
                logf("wcrx: SOH received: block number: %d, CRC ok", m_ypar.blockNumber());
            else
                logf("wcrx: SOH received: block number: %d", m_ypar.blockNumber());
            return m_ypar.blockNumber();
        case YmodemBlockParser::BadBlock:
            logf("wcgetsec: SOH received: %s", m_ypar.error());
            return YBAD;
        case YmodemBlockParser::Eot:
            log(QStringLiteral("wcgetsec: EOT received"));
            return YEOT;
        case YmodemBlockParser::Can:
            log(QStringLiteral("wcgetsec: CAN received"));
            if (lastCan) {
                log(QStringLiteral("wcgetsec: sender cancelled"));
                return YCAN;
            }
            lastCan = true;
            break;
        case YmodemBlockParser::Other:
            lastCan = false;
            if (++garbage > 1100) {
                logf("wcgetsec: unexpected header received: 0x%02x", m_ypar.otherByte());
                return YBAD;
            }
            break;
        }
    }
}

int CZModem::ymodemReceive()
{
    m_ypar.setCrc16(true);
    auto purge = [this] {
        log(QStringLiteral("wcgetsec: removing garbage"));
        for (int i = 0; i < 1000 && readByte(1000) >= 0; ++i) {
        }
    };
    for (;;) {
        // block 0: ask at once and again after every quiet spell, since a YMODEM sender waits for us
        int r = TIMEOUT;
        for (int attempt = 0;; ++attempt) {
            if (attempt >= 10) {
                log(QStringLiteral("wcgetsec: sending CAN: stop"));
                sendCancel();
                return r == TIMEOUT ? TIMEOUT : ERROR;
            }
            sendRaw(QByteArray(1, 'C'));
            r = ygetBlock(m_rxTimeout);
            if (r == 0)
                break;
            if (r == YCAN)
                return ERROR;
            if (r == YEOT) {
                sendRaw(QByteArray(1, char(ACK)));
                continue;
            }
            if (r != TIMEOUT)
                purge();
        }
        sendRaw(QByteArray(1, char(ACK)));
        const QByteArray block0 = m_ypar.data();
        if (block0.isEmpty() || block0.at(0) == '\0') {
            log(QStringLiteral("ymodem: end of batch"));
            return ZCOMPL;
        }
        m_mode = ZCBIN;
        const int h = procheader(block0);
        if (h != 0) {
            sendCancel();
            return ERROR;
        }
        emit signal_file_started(m_fileName, m_fileSize);
        r = ywcrx();
        if (r != 0)
            return r;
    }
}

// One file's blocks up to its EOT. 0 when the file is complete, ZCOMPL at the end of the batch.
int CZModem::ywcrx()
{
    quint8 expected = 1;
    char ctrl = 'C';
    int errors = 0;
    bool firstBlock = true;
    for (;;) {
        sendRaw(QByteArray(1, ctrl));
        const int r = ygetBlock(firstBlock ? m_rxTimeout : 200 + m_rxTimeout);
        if (r >= 0) {
            if (r == expected) {
                QByteArray d = m_ypar.data();
                if (m_fileSize >= 0)
                    d.truncate(int(qBound<qint64>(0, m_fileSize - m_bytesReceived, d.size())));
                if (!writeData(d.constData(), d.size())) {
                    logf("wcrx: write error: %s", qUtf8Printable(m_file.errorString()));
                    sendCancel();
                    return ERROR;
                }
                m_bytesReceived += d.size();
                progress();
                ++expected;
                firstBlock = false;
                errors = 0;
                ctrl = char(ACK);
                continue;
            }
            if (r == quint8(expected - 1)) {
                log(QStringLiteral("wcrx: received dup sectors"));
                ctrl = char(ACK);
                continue;
            }
            logf("wcrx: sync error: block %d, expected %d", r, expected);
            sendCancel();
            return ERROR;
        }
        if (r == YEOT) {
            // EOT CR ends the batch at once; a lone EOT ends the file
            const int next = readByte(1000);
            if (next == '\r') {
                log(QStringLiteral("wcgetsec: ETB received"));
                if (!closeOutput())
                    return ERROR;
                sendRaw(QByteArray(1, char(ACK)));
                return ZCOMPL;
            }
            if (next >= 0)
                unread(quint8(next));
            if (!closeOutput())
                return ERROR;
            sendRaw(QByteArray(1, char(ACK)));
            return 0;
        }
        if (r == YCAN)
            return ERROR;
        if (++errors >= 10) {
            log(QStringLiteral("wcgetsec: sending CAN: stop"));
            sendCancel();
            return ERROR;
        }
        if (r != TIMEOUT) {
            log(QStringLiteral("wcgetsec: removing garbage"));
            for (int i = 0; i < 1000 && readByte(1000) >= 0; ++i) {
            }
        }
        if (firstBlock) {
            log(QStringLiteral("wcgetsec: sending WAITCRC"));
            ctrl = 'C';
        } else {
            log(QStringLiteral("wcgetsec: sending NAK"));
            ctrl = char(NAK);
        }
    }
}

void CZModem::yappendBlock(QByteArray &out, int number, const char *data, int len)
{
    out.append(char(len == 1024 ? STX : SOH));
    out.append(char(quint8(number)));
    out.append(char(quint8(255 - quint8(number))));
    out.append(data, len);
    if (m_ypar.crc16()) {
        const quint16 crc = ZmodemCrc::crc16(data, len);
        out.append(char(crc >> 8));
        out.append(char(crc));
    } else {
        quint8 sum = 0;
        for (int i = 0; i < len; ++i)
            sum = quint8(sum + quint8(data[i]));
        out.append(char(sum));
    }
}

// 0 when the block was acknowledged, ERROR otherwise.
int CZModem::yputsec(int number, const char *data, int len)
{
    m_out.resize(0);
    yappendBlock(m_out, number, data, len);
    const QByteArray block = m_out;
    for (int attempt = 0; attempt < 11; ++attempt) {
        checkFlags();
        sendRaw(block);
        if (m_yStreaming) {
            // nothing is acknowledged; a receiver that gives up cancels
            if (inputPending() && quint8(m_in.at(m_inPos)) == CAN && m_in.size() - m_inPos >= 2 &&
                quint8(m_in.at(m_inPos + 1)) == CAN) {
                log(QStringLiteral("Cancelled"));
                return ERROR;
            }
            return 0;
        }
        bool lastCan = false;
        for (;;) {
            const int c = readByte(m_rxTimeout);
            if (c == ACK)
                return 0;
            if (c == TIMEOUT) {
                log(QStringLiteral("Timeout on sector ACK"));
                break;
            }
            if (c == NAK || c == 'C') {
                logf("NAK on sector");
                break;
            }
            if (c == CAN) {
                if (lastCan) {
                    log(QStringLiteral("Cancelled"));
                    return ERROR;
                }
                lastCan = true;
                continue;
            }
            lastCan = false;
            logf("Got %02x for sector ACK", c);
        }
    }
    log(QStringLiteral("Retry Count Exceeded"));
    return ERROR;
}

// The receiver's start byte: 'C' or NAK, or '*' for a ZMODEM receiver (1). 0 when ready, ERROR.
int CZModem::ygetnak()
{
    bool lastCan = false;
    for (int reads = 0; reads < 200; ++reads) {
        const int c = readByte(qMin(m_rxTimeout, 1000));
        switch (c) {
        case TIMEOUT:
            break;
        case 'C':
            m_ypar.setCrc16(true);
            return 0;
        case NAK:
            m_ypar.setCrc16(false);
            return 0;
        case 'G': // streaming: no acknowledgements, 1024-byte blocks
            m_ypar.setCrc16(true);
            m_yStreaming = true;
            return 0;
        case ZPAD:
            unread(ZPAD);
            return 1;
        case CAN:
            if (lastCan) {
                log(QStringLiteral("Receiver Cancelled"));
                return ERROR;
            }
            lastCan = true;
            continue;
        default:
            break;
        }
        lastCan = false;
    }
    log(QStringLiteral("Timeout on pathname"));
    return ERROR;
}

int CZModem::ymodemSend(const QString &path)
{
    QString why;
    if (!openInput(path, why)) {
        log(why);
        sendCancel();
        return ERROR;
    }
    emit signal_file_started(m_fileName, m_fileSize);
    int r = ygetnak();
    if (r == ERROR) {
        log(QStringLiteral("wctxpn: getnak failed "));
        sendCancel();
        return ERROR;
    }
    if (r == 1) {
        // a ZMODEM receiver answered: go on in ZMODEM
        log(QStringLiteral("ymodem: the receiver speaks ZMODEM"));
        m_zmodemSeen = true;
        if (awaitReceiverInit() != ZRINIT) {
            sendCancel();
            return ERROR;
        }
        int size = 0;
        const QByteArray info = fileInfoBlock(false, size);
        r = zsendfile(info);
        if (r != 0) {
            sendCancel();
            return ERROR;
        }
        finishSession();
        return ZCOMPL;
    }
    int size = 0;
    const QByteArray block0 = fileInfoBlock(true, size);
    logf("wctxpn: sending: %s", qUtf8Printable(m_fileName));
    if (yputsec(0, block0.constData(), size) != 0) {
        log(QStringLiteral("wctxpn: wcputsec failed"));
        sendCancel();
        return ERROR;
    }
    // the receiver asks again for the data
    logf("wctx: file length = %lld", static_cast<long long>(m_fileSize));
    for (int i = 0; i < 10; ++i) {
        if (m_yStreaming)
            break;
        const int c = readByte(m_rxTimeout);
        if (c == 'C' || c == NAK || c == TIMEOUT) {
            if (c != TIMEOUT)
                m_ypar.setCrc16(c == 'C');
            break;
        }
        if (c == CAN) {
            log(QStringLiteral("Receiver Cancelled"));
            return ERROR;
        }
    }
    const int big = (m_fixedBlock >= 1024 || size == 1024 || m_yStreaming) ? 1024 : 128;
    int number = 1;
    QByteArray buf(1024, '\0');
    while (m_bytesSent < m_fileSize) {
        checkFlags();
        const int len = (m_bytesSent + 896 < m_fileSize) ? big : 128;
        const qint64 got = m_file.read(buf.data(), len);
        if (got <= 0) {
            log(QStringLiteral("wctx: read error"));
            sendCancel();
            return ERROR;
        }
        if (got < len)
            memset(buf.data() + got, CPMEOF, size_t(len - got));
        if (yputsec(number, buf.constData(), len) != 0) {
            sendCancel();
            return ERROR;
        }
        log(QStringLiteral("wctx: put sector OK"));
        m_bytesSent += got;
        progress();
        ++number;
    }
    m_file.close();
    bool acked = false;
    for (int i = 0; i < 10 && !acked; ++i) {
        log(QStringLiteral("wctx: sending EOT"));
        sendRaw(QByteArray(1, char(EOT)));
        for (;;) {
            const int c = readByte(m_rxTimeout);
            if (c == ACK) {
                log(QStringLiteral("wctx: got ACK on EOT"));
                acked = true;
                break;
            }
            if (c == TIMEOUT || c == NAK)
                break;
        }
    }
    if (!acked) {
        log(QStringLiteral("wctx: No ACK on EOT"));
        sendCancel();
        return ERROR;
    }
    progress(true);
    // end of the batch: answer the receiver's request for the next file with an empty block 0
    for (int i = 0; i < 10; ++i) {
        const int c = readByte(m_rxTimeout);
        if (c != 'C')
            return ZCOMPL;
        m_ypar.setCrc16(true);
        const QByteArray empty(128, '\0');
        m_out.resize(0);
        yappendBlock(m_out, 0, empty.constData(), 128);
        sendRaw(m_out);
        const int a = readByte(m_rxTimeout);
        if (a != 'C')
            return ZCOMPL;
        unread('C');
    }
    log(QStringLiteral("wctx: No ACK on NULL sector"));
    return ERROR;
}
