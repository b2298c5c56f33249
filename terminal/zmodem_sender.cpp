#include "zmodem_sender.h"

#include "sent_file.h"
#include "transfer_core.h"
#include "zmodem_crc.h"
#include "zmodem_protocol.h"

using namespace Zm;

namespace {
constexpr int kError = TransferCore::kError;
constexpr int kTimeout = TransferCore::kTimeout;
constexpr int kStopped = TransferCore::kStopped;
constexpr int kEof = 0x1000;        // the data phase reached the end of the file
constexpr int kReadError = -0x1000; // the file could not be read
// Without a window the sender still asks for an acknowledgement every kFlowWindow / 2 bytes and never
// runs more than kFlowWindow ahead: a receiver that hit an error drops everything after it, and gives
// up after about 20 garbage runs of 4 KiB.
constexpr int kFlowWindow = 32 * 1024;
} // namespace

ZmodemSender::ZmodemSender(TransferCore &core, SentFile &file, int window, int fixedBlock)
    : m_core(core), m_file(file), m_window(window), m_fixedBlock(fixedBlock)
{
    m_txBuf.resize(kMaxSubpacket);
}

int ZmodemSender::run(const QString &path)
{
    m_core.zmodemSeen = true;
    QString why;
    if (!m_file.open(path, why)) {
        m_core.log(why);
        m_core.sendCancel();
        return kError;
    }
    m_core.fileStarted();
    m_core.sendHex(ZRQINIT, quint32(0));
    return offerAndSend(true);
}

int ZmodemSender::offerAndSend(bool logSkip)
{
    if (awaitReceiverInit() != ZRINIT) {
        m_core.sendCancel();
        return kError;
    }
    int size = 0;
    m_info = m_file.infoBlock(false, size);
    const int r = zsendfile();
    if (r == ZSKIP && logSkip)
        m_core.log(QStringLiteral("wcs: skipped"));
    if (r != 0) {
        m_core.sendCancel();
        return kError;
    }
    finishSession();
    return ZCOMPL;
}

// The receiver's ZRINIT decides CRC-32, control-character escaping, its buffer and full duplex.
int ZmodemSender::awaitReceiverInit()
{
    int timeouts = 0;
    int cans = 0;
    int rqinits = 1;
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (m_core.stopRequested())
            return kStopped;
        const int c = m_core.getHeader(m_core.rxTimeout);
        switch (c) {
        case ZRINIT:
            takeReceiverInit();
            return ZRINIT;
        case ZCHALLENGE:
            m_core.sendHex(ZACK, m_core.rxHdr);
            break;
        case ZCOMMAND:
            m_core.dec.huntHeader();
            break;
        case ZRQINIT:
            break;
        case ZCAN:
            if (++cans >= 2)
                return kError;
            break;
        case kTimeout:
            if (++timeouts >= 4) {
                m_core.log(QStringLiteral("await_receiver_init: TIMEOUT"));
                return kError;
            }
            if (rqinits++ <= 3)
                m_core.sendHex(ZRQINIT, quint32(0));
            break;
        case kStopped:
            return kStopped;
        default:
            m_core.sendHex(ZNAK, quint32(0));
            break;
        }
    }
    return kError;
}

void ZmodemSender::takeReceiverInit()
{
    const quint8 flags = m_core.rxHdr[ZF0];
    m_core.crc32 = flags & CANFC32;
    if (flags & ESCCTL) {
        m_core.enc.setEscapeControl(true);
        m_core.dec.setEscapeControl(true);
    }
    m_canFdx = flags & CANFDX;
    m_rxBufLen = m_core.rxHdr[0] | (m_core.rxHdr[1] << 8);
    if (m_rxBufLen > 0 && m_rxBufLen < 32)
        m_rxBufLen = 32;
    if (!m_canFdx)
        m_window = 0;
    m_core.logf("await_receiver_init: flags 0x%02x, buffer %d", flags, m_rxBufLen);
}

void ZmodemSender::sendZfile()
{
    const quint8 hdr[4] = {0, 0, 0, 0};
    m_core.sendBin(ZFILE, hdr);
    m_core.sendSubpacket(m_info.constData(), m_info.size(), ZCRCW);
    m_core.logf("bzsendfile header: blen = %d", int(m_info.size()));
}

// 0 when the offer went out again, kError when the retries are used up
int ZmodemSender::resendOrFail(int &retries)
{
    if (--retries < 0)
        return kError;
    sendZfile();
    return 0;
}

int ZmodemSender::zsendfile()
{
    sendZfile();
    int retries = 10;
    for (;;) {
        if (m_core.stopRequested())
            return kStopped;
        const int c = m_core.getHeader(m_core.rxTimeout);
        int r = 0;
        switch (c) {
        case ZRINIT: {
            // the receiver repeated itself before our ZFILE arrived: skip its chatter, then offer again
            bool header = false;
            for (int i = 0; i < 256 && m_core.waitInput(50) > 0; ++i) {
                if (m_core.peek() == ZPAD) {
                    header = true;
                    break;
                }
                m_core.skip();
            }
            if (!header)
                r = resendOrFail(retries);
            break;
        }
        case ZRQINIT:
        case ZABORT:
        case ZFIN:
        case ZCAN:
            m_core.logf("zsenfile: got %s", frameName(c));
            return kError;
        case ZSKIP:
            m_core.rec.file.close();
            m_core.log(QStringLiteral("zsendfile: receiver skipped"));
            return ZSKIP;
        case ZCRC:
            r = fileCrc();
            break;
        case ZRPOS:
            m_core.log(QStringLiteral("zsenfile: got ZRPOS"));
            r = startAt(retries);
            if (r != 0)
                return r == kEof ? 0 : r;
            break;
        case kStopped:
            return kStopped;
        case kTimeout:
            m_core.log(QStringLiteral("zsenfile: got TIMEOUT"));
            r = resendOrFail(retries);
            break;
        default:
            r = resendOrFail(retries);
            break;
        }
        if (r != 0)
            return r;
    }
}

// The receiver asks for the CRC of the first bytes of the file (all of it for position 0).
int ZmodemSender::fileCrc()
{
    QFile &f = m_core.rec.file;
    const qint64 n = m_core.rxPos ? qint64(m_core.rxPos) : f.size();
    quint32 crc = 0xFFFFFFFFu;
    f.seek(0);
    qint64 left = n;
    while (left > 0) {
        const qint64 got = f.read(m_txBuf.data(), qMin<qint64>(left, m_txBuf.size()));
        if (got <= 0)
            break;
        crc = ZmodemCrc::update32(m_txBuf.constData(), int(got), crc);
        left -= got;
    }
    f.seek(0);
    m_core.sendBin(ZCRC, n > 0 ? ~crc : 0);
    return 0;
}

// ZRPOS on the offer: send from there. kEof when the file went through, 0 to offer again, or the
// end of the transfer.
int ZmodemSender::startAt(int &retries)
{
    TransferCore::FileRecord &rec = m_core.rec;
    const qint64 pos = m_core.rxPos;
    if (pos > rec.size || !rec.file.seek(pos)) {
        m_core.logf("fseek failed: %s", qUtf8Printable(rec.file.errorString()));
        return kError;
    }
    rec.startOffset = pos;
    rec.bytesSent = pos;
    m_lastSync = quint32(pos) - 1;
    m_eofSeen = false;
    const int r = sendData();
    if (r == 0)
        return kEof;
    if (r > 0 || r == kStopped)
        return r;
    if (--retries < 0 || !rec.file.isOpen())
        return kError;
    sendZfile();
    return 0;
}

int ZmodemSender::nextBlockLength()
{
    int len;
    if (m_fixedBlock) {
        len = m_fixedBlock;
    } else {
        ++m_blkCalls;
        if (m_errorCount != m_blkLastErrors) {
            m_blkLastErrors = m_errorCount;
            m_blockLen = qBound(32, m_blockLen / 2, 512);
            m_core.logf("calc_blklen: reduced to %d due to error", m_blockLen);
        } else if (m_blkCalls > 5 && m_blockLen < m_maxBlock) {
            m_blockLen = qMin(m_blockLen * 2, m_maxBlock);
        }
        len = m_blockLen;
    }
    if (m_rxBufLen > 0)
        len = qMin(len, m_rxBufLen);
    return qBound(32, len, kMaxSubpacket);
}

// 0 when the receiver took the whole file, ZSKIP, or a failure
int ZmodemSender::sendData()
{
    m_lastAckPos = m_core.rec.bytesSent;
    int c = ZRPOS;
    int lastLen = 0;
    for (;;) {
        if (m_core.stopRequested())
            return kStopped;
        switch (c) {
        case ZACK:
        case ZRPOS:
            break;
        case ZSKIP:
            m_core.rec.file.close();
            m_core.log(QStringLiteral("zsendfdata: got ZSKIP"));
            return ZSKIP;
        case ZCAN:
            m_core.rec.file.close();
            m_core.log(QStringLiteral("zsendfdata: got ZCAN"));
            return kError;
        case ZRINIT:
            // the file is sent only when the receiver answers our ZEOF
            m_core.log(QStringLiteral("zsendfdata: ZRINIT before the end of the file"));
            return kError;
        default:
            m_core.logf("zsendfdata: got %02x", c);
            return kError;
        }
        c = sendFrame(lastLen);
        if (c == kReadError)
            return kError;
        if (c == kStopped)
            return c;
        if (c != kEof)
            continue;
        c = sendEof();
        if (c != ZRPOS && c != ZCAN)
            return c;
    }
}

// One ZDATA frame up to the end of the file, a ZCRCW, an interruption or a full window: kEof after
// the last subpacket, else the receiver's answer.
int ZmodemSender::sendFrame(int &lastLen)
{
    TransferCore::FileRecord &rec = m_core.rec;
    m_core.sendBin(ZDATA, quint32(rec.bytesSent));
    int windowCount = 0;
    int bufCount = 0;
    const int window = m_window > 0 ? m_window : kFlowWindow;
    const int spacing = m_window > 0 ? m_window : kFlowWindow / 2;
    int c = kEof;
    do {
        if (m_core.stopRequested())
            return kStopped;
        const int len = nextBlockLength();
        if (len != lastLen) {
            m_core.logf("zsendfdata: blklen now %d, total %lld", len, static_cast<long long>(rec.bytesSent));
            lastLen = len;
        }
        const qint64 got = rec.file.read(m_txBuf.data(), len);
        if (got < 0) {
            m_core.logf("zsendfdata: read error: %s", qUtf8Printable(rec.file.errorString()));
            return kReadError;
        }
        m_eofSeen = got < len || rec.file.atEnd();
        quint8 e = endCodeFor(got, windowCount, bufCount, spacing);
        m_core.sendSubpacket(m_txBuf.constData(), int(got), e);
        rec.bytesSent += got;
        m_core.progress();
        if (e == ZCRCW)
            return getinsync(false);
        if (e == ZCRCE)
            return kEof;
        if (receiverInterrupts()) {
            m_core.sendSubpacket(nullptr, 0, ZCRCE);
            return getinsync(true);
        }
        while (rec.bytesSent - m_lastAckPos >= qMax(window, len)) {
            if (e != ZCRCQ)
                m_core.sendSubpacket(nullptr, 0, e = ZCRCQ);
            c = getinsync(true);
            if (c != ZACK) {
                m_core.sendSubpacket(nullptr, 0, ZCRCE);
                break;
            }
        }
        if (c != kEof && c != ZACK)
            return c;
        c = kEof;
    } while (!m_eofSeen);
    return c;
}

quint8 ZmodemSender::endCodeFor(qint64 got, int &windowCount, int &bufCount, int spacing) const
{
    if (m_eofSeen)
        return ZCRCE;
    if (quint32(m_core.rec.bytesSent) == m_lastSync)
        return ZCRCW;
    if (!m_canFdx || (m_rxBufLen > 0 && (bufCount += int(got)) >= m_rxBufLen)) {
        bufCount = 0;
        return ZCRCW;
    }
    if ((windowCount += int(got)) >= spacing) {
        windowCount = 0;
        return ZCRCQ;
    }
    return ZCRCG;
}

// the receiver interrupts a stream with a header (ZRPOS after an error) or a cancel
bool ZmodemSender::receiverInterrupts()
{
    while (m_core.inputPending()) {
        const quint8 b = m_core.peek();
        if ((b & 0x7F) == ZPAD || b == CAN)
            return true;
        m_core.skip();
    }
    return false;
}

// ZEOF until the receiver answers: 0 (ZRINIT), ZSKIP, a failure, or ZRPOS / ZCAN to go on sending.
int ZmodemSender::sendEof()
{
    int zeofs = 0;
    int acks = 0;
    for (;;) {
        if (m_core.stopRequested())
            return kStopped;
        m_core.sendBin(ZEOF, quint32(m_core.rec.bytesSent));
        const int c = getinsync(false);
        if (c == ZACK) {
            if (++acks > 20)
                return kError;
            continue;
        }
        if (c == ZRINIT) {
            m_core.progress(true);
            return 0;
        }
        if (c == ZSKIP) {
            m_core.log(QStringLiteral("zsendfdata: got ZSKIP"));
            return ZSKIP;
        }
        if (c == ZRPOS || c == ZCAN || c == kStopped)
            return c;
        m_core.logf("zsendfdata: got %02x", c & 0xFF);
        if (++zeofs >= 11)
            return kError;
    }
}

int ZmodemSender::getinsync(bool anyAck)
{
    for (int tries = 0;;) {
        const int c = m_core.getHeader(m_core.rxTimeout);
        switch (c) {
        case ZCAN:
        case kStopped:
            return c;
        case ZABORT:
        case ZFIN:
        case kTimeout:
            return kError;
        case ZRPOS:
            return takeRpos();
        case ZACK:
            m_lastAckPos = m_core.rxPos;
            if (anyAck || m_core.rxPos == quint32(m_core.rec.bytesSent))
                return ZACK;
            if (++tries > 20)
                return kError;
            break;
        case ZRINIT:
        case ZSKIP:
            return c;
        default:
            ++m_errorCount;
            m_core.sendBin(ZNAK, quint32(0));
            if (++tries > 20)
                return kError;
            break;
        }
    }
}

int ZmodemSender::takeRpos()
{
    TransferCore::FileRecord &rec = m_core.rec;
    qint64 pos = m_core.rxPos;
    // the receiver repeats its request while garbage passes by: serve only the latest one
    while (m_core.inputPending()) {
        const int more = m_core.getHeader(0);
        if (more == kTimeout || more == kStopped)
            break;
        if (more == ZRPOS)
            pos = m_core.rxPos;
        else if (more == ZCAN || more == ZSKIP)
            return more;
    }
    if (pos > rec.size || !rec.file.seek(pos))
        return kError;
    m_eofSeen = false;
    rec.bytesSent = pos;
    m_lastAckPos = pos;
    if (quint32(pos) == m_lastSync)
        ++m_errorCount;
    m_lastSync = quint32(pos);
    return ZRPOS;
}

void ZmodemSender::finishSession()
{
    for (int i = 0; i < 10; ++i) {
        m_core.sendHex(ZFIN, quint32(0));
        const int c = m_core.getHeader(m_core.rxTimeout);
        if (c == ZFIN) {
            m_core.sendRaw(QByteArrayLiteral("OO"));
            return;
        }
        if (c == ZCAN || c == kTimeout || c == kStopped)
            return;
    }
}
