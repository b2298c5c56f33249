#include "transfer_core.h"

#include "line_limiter.h"
#include "log_file_access.h"
#include "printable_text.h"
#include "transfer_step.h"
#include "zmodem_protocol.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QTimer>

#include <cstdarg>
#include <cstdio>

using namespace Zm;

namespace {
constexpr int kMaxInput = 8 << 20; // bytes kept in the input queue before the excess is dropped

QString logResumedText(quint64 lines)
{
    return QStringLiteral("Transfer log resumed: %1 lines were not written while the disk was nearly full")
        .arg(lines);
}
} // namespace

TransferCore::TransferCore(Hooks hooks) : m_hooks(std::move(hooks))
{
    m_timer.setSingleShot(true);
    m_kick.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        // bytes that came before the time ran out are read first; the time-out stands only when the
        // role kept the wait that ran out
        if (m_kick.isActive() && inputPending()) {
            m_kick.stop();
            const quint64 arms = m_timerArms;
            dispatch(CallInput);
            if (arms != m_timerArms)
                return;
        }
        dispatch(CallTimeout);
    });
    QObject::connect(&m_kick, &QTimer::timeout, [this] { dispatch(CallInput); });
    m_out.reserve(2 * kMaxSubpacket + 64);
    // A failed write is said in the pane as well as on the console.
    m_logFailures.setSay(LogWriteFailures::sayAnd([this](const QString &text) {
        QString line = text;
        m_hooks.line(line);
    }));
    reset(10000);
}

TransferCore::~TransferCore()
{
    // Stopped at the floor when the terminal ends: what it left out is said on the console, the
    // pane going with the window.
    if (m_logStopped)
        qWarning().noquote() << QStringLiteral("Transfer log still stopped at the end: %1 lines were not "
                                               "written while the disk was nearly full")
                                    .arg(m_linesNotLogged);
}

void TransferCore::reset(int rxTimeoutMs)
{
    rxTimeout = qMax(1, rxTimeoutMs);
    m_cancel = false;
    m_abort = false;
    m_stopped = 0;
    // the carrier is the link's state, not the transfer's: it is kept
    clearInput();
    enc.reset();
    dec = ZmodemDecoder();
    ypar = YmodemBlockParser();
    m_out.resize(0);
    attn = QByteArray("\x03\xDE", 2);
    zmodemSeen = false;
    crc32 = false;
    rxPos = 0;
    rec.name.clear();
    rec.size = 0;
    rec.bytesReceived = 0;
    rec.bytesSent = 0;
    rec.startOffset = 0;
    rec.lastAck = 0;
    rec.mtime = 0;
    rec.mode = 0;
}

QString TransferCore::openLog(const QString &logDir)
{
    m_logFilePath.clear();
    if (logDir.isEmpty())
        return QString();
    const QDir dir(QDir::current().absoluteFilePath(QDir::fromNativeSeparators(logDir)));
    const QString why = LogFileAccess::makeFolder(dir.path());
    if (!why.isEmpty())
        return why;
    const QString stem =
        QStringLiteral("log-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HH-mm-ss"));
    // never truncate the log of another transfer started in the same second
    const LogFileAccess::NewFiles made =
        LogFileAccess::createNew(m_logFile, dir.filePath(stem + QStringLiteral(".txt")));
    if (!made.ok())
        return made.failure;
    m_logFilePath = made.paths.first();
    if (!m_logWatch || m_logDir != dir.path()) {
        m_logDir = dir.path();
        m_logWatch = std::make_unique<DiskSpaceWatch>(m_logDir, m_logSpace);
    }
    return QString();
}

void TransferCore::closeLog()
{
    if (m_logFile.isOpen())
        m_logFailures.sayStillFailing();
    m_logFile.close();
}

void TransferCore::setLogSpace(const DiskSpaceWatch::Settings &settings)
{
    m_logSpace = settings;
    if (m_logWatch)
        m_logWatch = std::make_unique<DiskSpaceWatch>(m_logDir, m_logSpace);
}

// ---------------------------------------------------------------- stop requests

void TransferCore::requestCancel()
{
    m_cancel = true;
    wake(false);
}

void TransferCore::requestAbort()
{
    m_abort = true;
    wake(false);
}

void TransferCore::setCarrier(bool up)
{
    m_carrierLost = !up;
    if (!up)
        wake(false);
}

// A flag changed or bytes came: a running role sees them (a role in a call, when the call returns).
void TransferCore::wake(bool data)
{
    if (m_role)
        dispatch(data ? int(CallInput) : 0);
}

void TransferCore::stop(int result)
{
    if (!m_stopped)
        m_stopped = result;
}

bool TransferCore::stopRequested()
{
    if (m_stopped)
        return true;
    if (m_abort || m_cancel) {
        stop(kError);
        return true;
    }
    return false;
}

int TransferCore::endStopped(const QString &cancelText)
{
    const int result = m_stopped;
    m_stopped = 0; // the closing lines and the cancel sequence go out
    if (result == kCarrierLost) {
        log(QStringLiteral("Carrier Lost"));
        return kCarrierLost;
    }
    log(m_cancel ? cancelText : QStringLiteral("transfer aborted"));
    abortSession();
    return kError;
}

// ---------------------------------------------------------------- input

void TransferCore::receive(const QByteArray &bytes)
{
    appendInput(bytes);
    wake(true);
}

void TransferCore::receiveLater(const QByteArray &bytes)
{
    appendInput(bytes);
    if (m_dispatching)
        wake(true);
    else
        resumeSoon();
}

void TransferCore::appendInput(const QByteArray &bytes)
{
    const int n = bytes.size();
    // A stall lasts until the role has taken all that was queued: a device that floods keeps the
    // queue full for the whole transfer, and its drops are one line.
    if (m_droppedInStall > 0 && !inputPending())
        sayDropped();
    if (pendingCount() + n > kMaxInput) {
        m_droppedInStall += n;
    } else {
        if (m_inPos > 0 && (m_inPos == m_in.size() || m_inPos > 65536)) {
            m_in.remove(0, m_inPos);
            m_inPos = 0;
        }
        m_in.append(bytes);
        m_inTotal += n;
    }
}

void TransferCore::sayDropped()
{
    qWarning("CZModem: input queue full, %lld bytes dropped", static_cast<long long>(m_droppedInStall));
    m_droppedInStall = 0;
}

void TransferCore::clearInput()
{
    if (m_droppedInStall > 0)
        sayDropped();
    m_in.clear();
    m_inPos = 0;
}

void TransferCore::unread(quint8 c)
{
    if (m_inPos > 0)
        --m_inPos;
    else
        m_in.prepend(char(c));
}

// ---------------------------------------------------------------- ZMODEM frames in

int TransferCore::headerEvent(ZmodemDecoder::Event e)
{
    switch (e) {
    case ZmodemDecoder::Header:
        rxPos = dec.position();
        for (int i = 0; i < 4; ++i)
            rxHdr[i] = dec.header()[i];
        rxKind = dec.frameKind();
        zmodemSeen = true;
        return dec.frameType();
    case ZmodemDecoder::BadHeader:
    case ZmodemDecoder::Garbage:
        if (e == ZmodemDecoder::BadHeader && dec.badEscape())
            log(QStringLiteral("zdlread2: Bad escape sequence"));
        qDebug("CZModem: %s", dec.error());
        return kError;
    case ZmodemDecoder::Cancel:
        return ZCAN;
    default:
        return kMore;
    }
}

int TransferCore::subpacketEvent(ZmodemDecoder::Event e)
{
    const char *form = rxKind == char(ZBIN32) ? "zrdat32" : "zrdata";
    switch (e) {
    case ZmodemDecoder::Subpacket:
        dec.setDataLimit(kMaxSubpacket);
        return 0x100 | dec.endCode();
    case ZmodemDecoder::BadSubpacket:
        dec.setDataLimit(kMaxSubpacket);
        if (dec.badEscape()) {
            log(QStringLiteral("zdlread2: Bad escape sequence"));
            logf("%s: Bad data subpacket", form);
        } else {
            logf("%s: %s", form, dec.error());
        }
        return kError;
    case ZmodemDecoder::Cancel:
        dec.setDataLimit(kMaxSubpacket);
        logf("%s: Sender Cancelled", form);
        return ZCAN;
    default:
        return kMore;
    }
}

void TransferCore::subpacketTimedOut()
{
    dec.huntHeader();
    dec.setDataLimit(kMaxSubpacket);
    logf("%s: TIMEOUT", rxKind == char(ZBIN32) ? "zrdat32" : "zrdata");
}

int TransferCore::pollByte()
{
    return inputPending() ? quint8(m_in.at(m_inPos++)) : kMore;
}

int TransferCore::pollHeader()
{
    if (dec.inData())
        dec.huntHeader();
    while (inputPending()) {
        int used = 0;
        const ZmodemDecoder::Event e = dec.push(m_in.constData() + m_inPos, m_in.size() - m_inPos, used);
        m_inPos += used;
        const int r = headerEvent(e);
        if (r != kMore)
            return r;
    }
    return kMore;
}

int TransferCore::pollSubpacket(int limit)
{
    if (dec.hunting())
        return kError;
    dec.setDataLimit(limit);
    while (inputPending()) {
        int used = 0;
        const ZmodemDecoder::Event e = dec.push(m_in.constData() + m_inPos, m_in.size() - m_inPos, used);
        m_inPos += used;
        const int r = subpacketEvent(e);
        if (r != kMore)
            return r;
    }
    return kMore;
}

// ---------------------------------------------------------------- event-driven roles

int TransferCore::runSteps(TransferStep &role)
{
    if (m_role)
        return kError;
    m_role = &role;
    m_finished = false;
    m_runResult = 0;
    m_queued = 0;
    if (!endIfStopped())
        dispatch(CallStart);
    if (!m_finished) {
        QEventLoop loop;
        m_runLoop = &loop;
        loop.exec();
        m_runLoop = nullptr;
        // Nothing of ours ended the loop: the application is quitting (exec then returns at once).
        if (!m_finished) {
            m_abort = true;
            endIfStopped();
        }
    }
    m_timer.stop();
    m_kick.stop();
    m_role = nullptr;
    return m_runResult;
}

void TransferCore::finish(int result)
{
    if (!m_role || m_finished)
        return;
    m_finished = true;
    // a cancel or abort asked for while the role worked ends the run the stop's way
    m_runResult = stopRequested() ? kStopped : result;
    m_timer.stop();
    m_kick.stop();
    if (m_runLoop)
        m_runLoop->quit();
}

void TransferCore::armTimer(int ms)
{
    ++m_timerArms;
    if (m_role && !m_finished)
        m_timer.start(qMax(0, ms));
}

void TransferCore::resumeSoon()
{
    if (m_role && !m_finished)
        m_kick.start(0);
}

// A stop request, a lost carrier with nothing left to read, or a stop already taken: the run ends.
bool TransferCore::endIfStopped()
{
    if (m_finished)
        return true;
    if (stopRequested() || (m_carrierLost && !inputPending())) {
        if (m_carrierLost && !m_stopped)
            stop(kCarrierLost);
        finish(kStopped);
        return true;
    }
    return false;
}

// Calls into the role one at a time; what comes meanwhile (input, a time-out) waits its turn.
void TransferCore::dispatch(int call)
{
    if (!m_role || m_finished)
        return;
    m_queued |= call;
    if (m_dispatching)
        return;
    m_dispatching = true;
    while (!endIfStopped() && m_queued) {
        const int next = (m_queued & CallStart)     ? CallStart
                         : (m_queued & CallTimeout) ? CallTimeout
                                                    : CallInput;
        m_queued &= ~next;
        const qint64 taken = m_inTotal - pendingCount();
        callRole(next);
        // no more bytes will come: a role that leaves the waiting ones alone has nothing left to do
        if (m_carrierLost && !m_finished && inputPending() && m_inTotal - pendingCount() == taken) {
            stop(kCarrierLost);
            finish(kStopped);
        }
    }
    m_dispatching = false;
}

void TransferCore::callRole(int call)
{
    ++m_stepDepth;
    if (call == CallStart) {
        m_role->start();
        if (inputPending())
            m_queued |= CallInput;
    } else if (call == CallTimeout) {
        m_role->onTimeout();
    } else {
        m_role->onInput();
    }
    --m_stepDepth;
}

// ---------------------------------------------------------------- output

void TransferCore::sendRaw(const QByteArray &bytes)
{
    // a stopped transfer says nothing more until it ends; a stop asked for while a role runs counts
    if (bytes.isEmpty() || m_stopped || (m_role && !m_finished && stopRequested()))
        return;
    // Only the role's own step waits for its emission. An emission made while it waits, or outside a
    // step (Send BRK, the closing cancel sequence), is only handed over: a button handler never runs
    // its own wait inside another's.
    const bool pace = m_stepDepth > 0 && !m_outputWaiting && m_role && !m_finished;
    QByteArray copy = bytes;
    m_heldTicket = 0;
    m_hooks.tx(copy);
    const quint64 ticket = m_heldTicket;
    m_heldTicket = 0;
    if (pace && ticket > m_leftTicket)
        waitOutputLeft(ticket);
}

void TransferCore::outputLeft(quint64 ticket)
{
    m_leftTicket = qMax(m_leftTicket, ticket);
}

// The step's emission waits its turn while the event loop keeps turning (sockets, the window, Cancel),
// until the write left, a stop is asked for, or the application quits. The role's time-out does not
// run meanwhile: it goes on, with the time it had left, once the emission left.
void TransferCore::waitOutputLeft(quint64 ticket)
{
    const int timeLeft = m_timer.isActive() ? m_timer.remainingTime() : -1;
    m_timer.stop();
    m_outputWaiting = true;
    while (m_leftTicket < ticket && !m_cancel && !m_abort && !m_carrierLost) {
        // the transfer's own loop was told to exit by nobody but the application quitting
        if (m_runLoop && !m_runLoop->isRunning()) {
            m_abort = true;
            break;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    m_outputWaiting = false;
    if (timeLeft >= 0 && !m_timer.isActive() && !m_finished)
        m_timer.start(timeLeft);
}

// A binary header, a subpacket or a block: assembled whole, it leaves as one emission.
void TransferCore::flush(const QByteArray &assembled)
{
    if (assembled.isEmpty() || m_stopped)
        return;
    sendRaw(assembled);
    logf("xsendline_flush: %d bytes", int(assembled.size()));
}

void TransferCore::sendHex(int type, quint32 pos)
{
    sendRaw(enc.hexHeader(type, pos));
}

void TransferCore::sendHex(int type, const quint8 hdr[4])
{
    sendRaw(enc.hexHeader(type, hdr));
}

void TransferCore::sendBin(int type, quint32 pos)
{
    quint8 hdr[4];
    ZmodemEncoder::putPosition(pos, hdr);
    sendBin(type, hdr);
}

void TransferCore::sendBin(int type, const quint8 hdr[4])
{
    m_out.resize(0);
    enc.appendBinHeader(m_out, type, hdr, crc32);
    flush(m_out);
}

void TransferCore::sendSubpacket(const char *data, int len, quint8 endCode)
{
    m_out.resize(0);
    enc.appendSubpacket(m_out, data, len, endCode, crc32);
    flush(m_out);
    if (crc32)
        logf("zsdat32: sent: %d %s", len, endName(endCode));
    else
        logf("zsdata: sent: %d %s", len, endName(endCode));
}

void TransferCore::sendCancel()
{
    sendRaw(ZmodemEncoder::cancelSequence());
}

QByteArray TransferCore::attentionBytes() const
{
    QByteArray a;
    for (char c : attn) {
        if (c == 0)
            break;
        if (quint8(c) != 0xDD && quint8(c) != 0xDE)
            a.append(c);
    }
    return a;
}

void TransferCore::sendAttention()
{
    sendRaw(attentionBytes());
}

// Attn and the cancel sequence leave as one emission: as two, paced a latency apart, the cancel
// sequence would reach the remote side only two latencies after Cancel.
void TransferCore::abortSession()
{
    sendRaw((zmodemSeen ? attentionBytes() : QByteArray()) + ZmodemEncoder::cancelSequence());
}

// ---------------------------------------------------------------- log

void TransferCore::log(const QString &text)
{
    if (m_stopped)
        return;
    // the date text is built once a second: a line per subpacket must stay cheap
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    if (ms / 1000 != m_stampSecond) {
        m_stampSecond = ms / 1000;
        m_stampPrefix = QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd-hh:mm:ss."));
        const QString refused = remakeLogIfGone();
        // the stamp is set: this line does not look again
        if (!refused.isEmpty())
            log(refused);
    }
    const int milli = int(ms % 1000);
    const QChar digits[5] = {QLatin1Char(char('0' + milli / 100)), QLatin1Char(char('0' + milli / 10 % 10)),
                             QLatin1Char(char('0' + milli % 10)), QLatin1Char(':'), QLatin1Char(' ')};
    // names and other text from the device never forge or hide a line
    const QString shown = PrintableText::escape(text);
    QString line;
    line.reserve(m_stampPrefix.size() + 5 + shown.size());
    line.append(m_stampPrefix).append(digits, 5);
    const int stamped = line.size();
    line.append(shown);
    m_hooks.line(line);
    writeLogLine(line.left(stamped), line);
}

void TransferCore::writeLogLine(const QString &stamp, const QString &line)
{
    if (!m_logFile.isOpen())
        return;
    QByteArray bytes = line.toLatin1() + "\r\n";
    if (!logWritable(bytes.size()))
        return;
    // the count goes where the gap is: this log, or the next transfer's
    if (m_linesNotLogged > 0)
        bytes.prepend((stamp + logResumedText(m_linesNotLogged)).toLatin1() + "\r\n");
    // Whole or not at all: a line cut at a file-size limit would end the log.
    const QString why = LogFileAccess::appendWhole(m_logFile, bytes);
    if (!why.isEmpty()) {
        m_logFailures.failed(m_logFilePath, why);
        return;
    }
    m_linesNotLogged = 0;
    if (m_logWatch)
        m_logWatch->wrote(bytes.size());
    m_logFailures.succeeded(m_logFilePath);
}

// A receive writes a line per subpacket: onto a disk the received file fills, the log stops at the
// traffic dump's floor, says so once, and counts the lines it leaves out. The count goes into the
// log when the space is back, in this transfer or the next.
bool TransferCore::logWritable(qint64 coming)
{
    if (!m_logWatch)
        return true;
    const DiskSpaceWatch::Reading space =
        m_logWatch->check(DiskSpaceWatch::monotonicMs(), coming, m_logFile.handle());
    if (space.low) {
        if (!m_logStopped) {
            m_logStopped = true;
            QString text =
                QStringLiteral("Transfer log stopped: %1 MiB free on the file system of \"%2\", under "
                               "the floor of %3 MiB; its lines are counted, not written, until %4 MiB "
                               "are free")
                    .arg(DiskSpaceWatch::mebibytesDown(space.available), m_logDir,
                         DiskSpaceWatch::mebibytesUp(space.floor),
                         DiskSpaceWatch::mebibytesUp(space.resumeAt));
            {
                // Once a stop, as the logs' stop and resume lines.
                const LineLimiter::Unlimited onceAStop;
                qCritical().noquote() << text;
            }
            m_hooks.line(text);
        }
        ++m_linesNotLogged;
        return false;
    }
    if (m_logStopped) {
        m_logStopped = false;
        QString text = logResumedText(m_linesNotLogged);
        const LineLimiter::Unlimited onceAStop;
        qWarning().noquote() << text;
        m_hooks.line(text);
    }
    return true;
}

// The logs folder removed while a transfer writes its log: the lines would go on into a deleted
// file. Looked at once a second; a log found gone is made again at its path, never through a link
// put there. Returns the line that says a refusal, for the pane.
QString TransferCore::remakeLogIfGone()
{
    if (!m_logFile.isOpen() || !LogFileAccess::goneFromItsPath(m_logFile, m_logFilePath))
        return QString();
    m_logFile.close();
    const QString why = LogFileAccess::openForAppend(m_logFile, m_logFilePath);
    if (!why.isEmpty()) {
        const QString text = QStringLiteral("Transfer log not made again at %1: %2").arg(m_logFilePath, why);
        qCritical().noquote() << text;
        return text;
    }
    const QString text = QStringLiteral("Transfer log made again: %1 had been deleted").arg(m_logFilePath);
    qWarning().noquote() << text;
    const QString failed = LogFileAccess::appendWhole(m_logFile, text.toUtf8() + "\r\n");
    if (!failed.isEmpty())
        m_logFailures.failed(m_logFilePath, failed, 0);
    return QString();
}

void TransferCore::logf(const char *fmt, ...)
{
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    log(QString::fromUtf8(buf));
}

void TransferCore::progress(bool force)
{
    if (!force && m_progressClock.elapsed() < 100)
        return;
    m_progressClock.restart();
    m_hooks.progress(sending ? rec.bytesSent : rec.bytesReceived, qMax<qint64>(0, rec.size));
}
