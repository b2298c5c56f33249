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
constexpr int kStopped = TransferCore::kStopped;
// getnak: a ZMODEM receiver answered
constexpr int kZmodemReceiver = 1;
} // namespace

int YmodemSender::run(const QString &path)
{
    QString why;
    if (!m_file.open(path, why)) {
        m_core.log(why);
        m_core.sendCancel();
        return kError;
    }
    m_core.fileStarted();
    const int r = getnak();
    if (r == kStopped)
        return r;
    if (r == kError) {
        m_core.log(QStringLiteral("wctxpn: getnak failed "));
        m_core.sendCancel();
        return kError;
    }
    if (r == kZmodemReceiver) {
        m_core.log(QStringLiteral("ymodem: the receiver speaks ZMODEM"));
        m_core.zmodemSeen = true;
        return m_zmodem.offerAndSend(false);
    }
    int size = 0;
    const QByteArray block0 = m_file.infoBlock(true, size);
    m_core.logf("wctxpn: sending: %s", qUtf8Printable(m_core.rec.name));
    if (putBlock(0, block0.constData(), size) != 0) {
        m_core.log(QStringLiteral("wctxpn: wcputsec failed"));
        m_core.sendCancel();
        return kError;
    }
    m_core.logf("wctx: file length = %lld", static_cast<long long>(m_core.rec.size));
    int s = awaitDataStart();
    if (s == 0)
        s = sendBlocks(size);
    if (s == 0)
        s = sendEot();
    return s == 0 ? endBatch() : s;
}

// The receiver's start byte: 'C' or NAK, 'G' for streaming, '*' for a ZMODEM receiver. 0 when ready.
int YmodemSender::getnak()
{
    bool lastCan = false;
    for (int reads = 0; reads < 200; ++reads) {
        const int c = m_core.readByte(qMin(m_core.rxTimeout, 1000));
        switch (c) {
        case kStopped:
            return c;
        case kTimeout:
            break;
        case 'C':
            m_core.ypar.setCrc16(true);
            return 0;
        case NAK:
            m_core.ypar.setCrc16(false);
            return 0;
        case 'G': // streaming: no acknowledgements, 1024-byte blocks
            m_core.ypar.setCrc16(true);
            m_streaming = true;
            return 0;
        case ZPAD:
            m_core.unread(ZPAD);
            return kZmodemReceiver;
        case CAN:
            if (lastCan) {
                m_core.log(QStringLiteral("Receiver Cancelled"));
                return kError;
            }
            lastCan = true;
            continue;
        default:
            break;
        }
        lastCan = false;
    }
    m_core.log(QStringLiteral("Timeout on pathname"));
    return kError;
}

// the receiver asks again for the data
int YmodemSender::awaitDataStart()
{
    for (int i = 0; i < 10 && !m_streaming; ++i) {
        const int c = m_core.readByte(m_core.rxTimeout);
        if (c == kStopped)
            return c;
        if (c == 'C' || c == NAK || c == kTimeout) {
            if (c != kTimeout)
                m_core.ypar.setCrc16(c == 'C');
            break;
        }
        if (c == CAN) {
            m_core.log(QStringLiteral("Receiver Cancelled"));
            return kError;
        }
    }
    return 0;
}

int YmodemSender::sendBlocks(int block0Size)
{
    TransferCore::FileRecord &rec = m_core.rec;
    const int big = (m_fixedBlock >= 1024 || block0Size == 1024 || m_streaming) ? 1024 : 128;
    int number = 1;
    QByteArray buf(1024, '\0');
    while (rec.bytesSent < rec.size) {
        if (m_core.stopRequested())
            return kStopped;
        const int len = (rec.bytesSent + 896 < rec.size) ? big : 128;
        const qint64 got = rec.file.read(buf.data(), len);
        if (got <= 0) {
            m_core.log(QStringLiteral("wctx: read error"));
            m_core.sendCancel();
            return kError;
        }
        if (got < len)
            memset(buf.data() + got, CPMEOF, size_t(len - got));
        const int r = putBlock(number, buf.constData(), len);
        if (r != 0) {
            m_core.sendCancel();
            return r == kStopped ? r : kError;
        }
        m_core.log(QStringLiteral("wctx: put sector OK"));
        rec.bytesSent += got;
        m_core.progress();
        ++number;
    }
    rec.file.close();
    return 0;
}

int YmodemSender::sendEot()
{
    for (int i = 0; i < 10; ++i) {
        m_core.log(QStringLiteral("wctx: sending EOT"));
        m_core.sendRaw(QByteArray(1, char(EOT)));
        for (;;) {
            const int c = m_core.readByte(m_core.rxTimeout);
            if (c == kStopped)
                return c;
            if (c == ACK) {
                m_core.log(QStringLiteral("wctx: got ACK on EOT"));
                m_core.progress(true);
                return 0;
            }
            if (c == kTimeout || c == NAK)
                break;
        }
    }
    m_core.log(QStringLiteral("wctx: No ACK on EOT"));
    m_core.sendCancel();
    return kError;
}

// end of the batch: answer the receiver's request for the next file with an empty block 0. A receiver
// that lost or refused the block asks again, after its own time-out, which may be as long as ours.
int YmodemSender::endBatch()
{
    int c = m_core.readByte(m_core.rxTimeout);
    for (int i = 0; i < 10; ++i) {
        if (c == kStopped)
            return c;
        if (c != 'C' && c != NAK)
            return ZCOMPL;
        if (c == 'C')
            m_core.ypar.setCrc16(true);
        const QByteArray empty(128, '\0');
        QByteArray out;
        appendBlock(out, 0, empty.constData(), 128);
        m_core.sendRaw(out);
        const int a = m_core.readByte(m_core.rxTimeout);
        if (a == kStopped || a == ACK)
            return a == kStopped ? a : ZCOMPL;
        c = a == kTimeout ? m_core.readByte(m_core.rxTimeout) : a;
    }
    m_core.log(QStringLiteral("wctx: No ACK on NULL sector"));
    return kError;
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

// 0 when the block was acknowledged (or streamed), else a failure
int YmodemSender::putBlock(int number, const char *data, int len)
{
    QByteArray block;
    block.reserve(len + 5);
    appendBlock(block, number, data, len);
    for (int attempt = 0; attempt < 11; ++attempt) {
        if (m_core.stopRequested())
            return kStopped;
        m_core.sendRaw(block);
        if (m_streaming) {
            // nothing is acknowledged; a receiver that gives up cancels
            if (m_core.pendingCount() >= 2 && m_core.peek() == CAN && m_core.peek(1) == CAN) {
                m_core.log(QStringLiteral("Cancelled"));
                return kError;
            }
            return 0;
        }
        const int r = awaitBlockAck();
        if (r != kTimeout)
            return r;
    }
    m_core.log(QStringLiteral("Retry Count Exceeded"));
    return kError;
}

// 0 on ACK, kTimeout to send the block again, or a failure
int YmodemSender::awaitBlockAck()
{
    bool lastCan = false;
    for (;;) {
        const int c = m_core.readByte(m_core.rxTimeout);
        if (c == ACK)
            return 0;
        if (c == kStopped)
            return c;
        if (c == kTimeout) {
            m_core.log(QStringLiteral("Timeout on sector ACK"));
            return kTimeout;
        }
        if (c == NAK || c == 'C') {
            m_core.logf("NAK on sector");
            return kTimeout;
        }
        if (c == CAN) {
            if (lastCan) {
                m_core.log(QStringLiteral("Cancelled"));
                return kError;
            }
            lastCan = true;
            continue;
        }
        lastCan = false;
        m_core.logf("Got %02x for sector ACK", c);
    }
}
