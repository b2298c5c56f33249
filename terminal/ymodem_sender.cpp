#include "ymodem_sender.h"

#include "sent_file.h"
#include "transfer_core.h"
#include "zmodem_crc.h"
#include "zmodem_protocol.h"
#include "zmodem_sender.h"

#include <cstring>

using namespace Zm;

namespace {
constexpr int kError = TransferCore::kError;
constexpr int kTimeout = TransferCore::kTimeout;
constexpr int kMore = TransferCore::kMore;
// streamed block bytes sent in one go before the event loop gets a turn
constexpr int kBurst = 64 * 1024;
// the wait for the receiver's start byte: reads of 100 ms; bytes and time-outs count as reads, and
// a time-out from the 200th read on ends the wait
constexpr int kStartWaitMs = 100;
constexpr int kStartReads = 200;
// ZRQINITs of a YMODEM start, the first one counted as sent: a ZMODEM receiver answers them
constexpr int kMaxZrqinits = 4;
constexpr int kDataStartReads = 10;
constexpr int kBlockAttempts = 11;
constexpr int kEots = 10;
constexpr int kEmptyBlocks = 10;
} // namespace

YmodemSender::YmodemSender(TransferCore &core, SentFile &file, ZmodemSender &zmodem, int fixedBlock)
    : m_core(core), m_file(file), m_zmodem(zmodem), m_fixedBlock(fixedBlock), m_buf(1024, '\0')
{
}

int YmodemSender::run(const QString &path)
{
    QString why;
    if (!m_file.open(path, why)) {
        m_core.log(why);
        qWarning("Can't open any requested files.");
        m_core.sendCancel();
        return kError;
    }
    m_core.fileStarted();
    return m_core.runSteps(*this);
}

void YmodemSender::start()
{
    m_state = State::GetNak;
    m_reads = 0;
    m_zrqinits = 1;
    m_lastCan = false;
    readWaiting();
}

void YmodemSender::onInput()
{
    if (m_state == State::Zmodem)
        return m_zmodem.onInput();
    readWaiting();
}

void YmodemSender::onTimeout()
{
    if (m_state == State::Zmodem)
        return m_zmodem.onTimeout();
    if (m_state != State::Idle && m_state != State::Blocks)
        onByte(kTimeout);
    readWaiting();
}

// Reads what the current wait takes and sends blocks while they are due; a step may move on to
// another wait, which takes the rest.
void YmodemSender::readWaiting()
{
    while (!m_core.stopRequested()) {
        if (m_state == State::Blocks) {
            if (!sendBlocks())
                return;
            continue;
        }
        if (m_state == State::Idle || m_state == State::Zmodem)
            return;
        const int c = m_core.pollByte();
        if (c == kMore) {
            m_core.armTimer(waitMs());
            return;
        }
        onByte(c);
    }
}

int YmodemSender::waitMs() const
{
    return m_state == State::GetNak ? kStartWaitMs : m_core.rxTimeout;
}

void YmodemSender::onByte(int c)
{
    switch (m_state) {
    case State::GetNak:
        return onStartByte(c);
    case State::BlockAck:
        return onAckByte(c);
    case State::DataStart:
        return onDataStartByte(c);
    case State::EotAck:
        return onEotByte(c);
    case State::EndRequest:
        return endRequest(c);
    case State::EndAck:
        return onEndAckByte(c);
    default:
        return;
    }
}

void YmodemSender::end(int result)
{
    m_state = State::Idle;
    m_core.finish(result);
}

// ---------------------------------------------------------------- start and block 0

// The receiver's start byte: 'C' or NAK, 'G' for streaming, '*' for a ZMODEM receiver.
void YmodemSender::onStartByte(int c)
{
    switch (c) {
    case 'C':
        m_core.ypar.setCrc16(true);
        return sendBlock0();
    case NAK:
        m_core.ypar.setCrc16(false);
        return sendBlock0();
    case 'G': // streaming: no acknowledgements, 1024-byte blocks
        m_core.ypar.setCrc16(true);
        m_streaming = true;
        return sendBlock0();
    case ZPAD:
        m_core.unread(ZPAD);
        m_core.log(QStringLiteral("ymodem: the receiver speaks ZMODEM"));
        m_core.zmodemSeen = true;
        m_state = State::Zmodem;
        return m_zmodem.takeOver(m_zrqinits);
    case CAN:
        if (m_lastCan) {
            m_core.log(QStringLiteral("Receiver Cancelled"));
            return nakFailed();
        }
        m_lastCan = true;
        break;
    default: // a time-out or another byte
        m_lastCan = false;
        break;
    }
    if (++m_reads >= kStartReads && c == kTimeout) {
        m_core.log(QStringLiteral("Timeout on pathname"));
        return nakFailed();
    }
    // a receiver that is quiet after the first wait may be a ZMODEM one waiting to be asked
    if (c == kTimeout && m_reads > 1 && m_zrqinits < kMaxZrqinits) {
        m_core.sendHex(ZRQINIT, quint32(0));
        ++m_zrqinits;
    }
}

void YmodemSender::nakFailed()
{
    m_core.log(QStringLiteral("wctxpn: getnak failed "));
    m_core.sendCancel();
    end(kError);
}

void YmodemSender::sendBlock0()
{
    const QByteArray block0 = m_file.infoBlock(true);
    m_block0Size = block0.size();
    m_core.logf("wctxpn: sending: %s", qUtf8Printable(m_core.rec.name));
    putBlock(0, block0.constData(), block0.size());
}

// ---------------------------------------------------------------- blocks and their acknowledgements

void YmodemSender::putBlock(int number, const char *data, int len)
{
    m_block.resize(0);
    m_block.reserve(len + 5);
    appendBlock(m_block, number, data, len);
    m_number = number;
    m_attempts = 0;
    sendBlockAttempt();
}

void YmodemSender::sendBlockAttempt()
{
    if (m_attempts++ >= kBlockAttempts) {
        m_core.log(QStringLiteral("Retry Count Exceeded"));
        return blockFailed();
    }
    m_core.flush(m_block);
    if (m_streaming) {
        // nothing is acknowledged; a receiver that gives up cancels
        if (m_core.pendingCount() >= 2 && m_core.peek() == CAN && m_core.peek(1) == CAN) {
            m_core.log(QStringLiteral("Cancelled"));
            return blockFailed();
        }
        return blockAcked();
    }
    m_lastCan = false;
    m_state = State::BlockAck;
}

void YmodemSender::onAckByte(int c)
{
    if (c == ACK)
        return blockAcked();
    if (c == kTimeout) {
        m_core.log(QStringLiteral("Timeout on sector ACK"));
        return sendBlockAttempt();
    }
    if (c == NAK || c == 'C') {
        m_core.log(QStringLiteral("NAK on sector"));
        return sendBlockAttempt();
    }
    if (c == CAN) {
        if (m_lastCan) {
            m_core.log(QStringLiteral("Cancelled"));
            return blockFailed();
        }
        m_lastCan = true;
        return;
    }
    m_lastCan = false;
    m_core.logf("Got %02x for sector ACK", c);
}

void YmodemSender::blockAcked()
{
    if (m_number == 0) {
        m_core.logf("wctx: file length = %lld", static_cast<long long>(m_core.rec.size));
        return awaitDataStart();
    }
    m_core.log(QStringLiteral("wctx: put sector OK"));
    m_core.rec.bytesSent += m_blockGot;
    m_core.progress();
    ++m_number;
    m_state = State::Blocks;
}

void YmodemSender::blockFailed()
{
    if (m_number == 0)
        m_core.log(QStringLiteral("wctxpn: wcputsec failed"));
    m_core.sendCancel();
    end(kError);
}

// the receiver asks again for the data
void YmodemSender::awaitDataStart()
{
    m_reads = 0;
    if (m_streaming)
        return beginBlocks();
    m_state = State::DataStart;
}

void YmodemSender::onDataStartByte(int c)
{
    if (c == 'C' || c == NAK || c == kTimeout) {
        if (c != kTimeout)
            m_core.ypar.setCrc16(c == 'C');
        return beginBlocks();
    }
    if (c == CAN) {
        m_core.log(QStringLiteral("Receiver Cancelled"));
        return end(kError);
    }
    if (++m_reads >= kDataStartReads)
        beginBlocks();
}

void YmodemSender::beginBlocks()
{
    m_big = (m_fixedBlock >= 1024 || m_block0Size == 1024 || m_streaming) ? 1024 : 128;
    m_number = 1;
    m_core.disarmTimer();
    m_state = State::Blocks;
}

// Blocks while they are due: false when a burst went out and the next one follows from the event loop.
bool YmodemSender::sendBlocks()
{
    TransferCore::FileRecord &rec = m_core.rec;
    int burst = 0;
    while (m_state == State::Blocks) {
        if (rec.bytesSent >= rec.size) {
            rec.file.close();
            sendEot();
            return true;
        }
        if (burst >= kBurst) {
            m_core.resumeSoon();
            return false;
        }
        if (m_core.stopRequested())
            return false;
        burst += sendNextBlock();
    }
    return true;
}

// the block's length, after it went out (or the transfer failed)
int YmodemSender::sendNextBlock()
{
    TransferCore::FileRecord &rec = m_core.rec;
    const int len = (rec.bytesSent + 896 < rec.size) ? m_big : 128;
    const qint64 got = rec.file.read(m_buf.data(), len);
    if (got <= 0) {
        m_core.log(QStringLiteral("wctx: read error"));
        m_core.sendCancel();
        end(kError);
        return len;
    }
    if (got < len)
        memset(m_buf.data() + got, CPMEOF, size_t(len - got));
    m_blockGot = int(got);
    putBlock(m_number, m_buf.constData(), len);
    return len;
}

// ---------------------------------------------------------------- EOT and the end of the batch

void YmodemSender::sendEot()
{
    m_eots = 0;
    eot();
}

void YmodemSender::eot()
{
    if (m_eots++ >= kEots) {
        m_core.log(QStringLiteral("wctx: No ACK on EOT"));
        m_core.sendCancel();
        return end(kError);
    }
    m_core.log(QStringLiteral("wctx: sending EOT"));
    m_core.sendRaw(QByteArray(1, char(EOT)));
    m_state = State::EotAck;
}

void YmodemSender::onEotByte(int c)
{
    if (c == ACK) {
        m_core.log(QStringLiteral("wctx: got ACK on EOT"));
        m_core.progress(true);
        m_emptyBlocks = 0;
        m_state = State::EndRequest;
    } else if (c == kTimeout || c == NAK) {
        eot();
    }
}

// End of the batch: the receiver's request for the next file gets an empty block 0. A receiver that
// lost or refused the block asks again, after its own time-out, which may be as long as ours.
void YmodemSender::endRequest(int c)
{
    if (m_emptyBlocks >= kEmptyBlocks) {
        m_core.log(QStringLiteral("wctx: No ACK on NULL sector"));
        return end(kError);
    }
    if (c != 'C' && c != NAK)
        return end(ZCOMPL);
    if (c == 'C')
        m_core.ypar.setCrc16(true);
    const QByteArray empty(128, '\0');
    QByteArray out;
    appendBlock(out, 0, empty.constData(), 128);
    m_core.flush(out);
    ++m_emptyBlocks;
    m_state = State::EndAck;
}

void YmodemSender::onEndAckByte(int c)
{
    if (c == ACK)
        return end(ZCOMPL);
    if (c == kTimeout)
        m_state = State::EndRequest; // wait once more for the request
    else
        endRequest(c);
}

void YmodemSender::appendBlock(QByteArray &out, int number, const char *data, int len) const
{
    out.append(char(len == 1024 ? STX : SOH));
    out.append(char(quint8(number)));
    out.append(char(quint8(255 - quint8(number))));
    out.append(data, len);
    if (m_core.ypar.crc16()) {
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
