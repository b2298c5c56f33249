#include "zmodem_receiver.h"

#include "received_file.h"
#include "transfer_core.h"
#include "zmodem_protocol.h"

#include <QElapsedTimer>

using namespace Zm;

namespace {
constexpr int kError = TransferCore::kError;
constexpr int kTimeout = TransferCore::kTimeout;
constexpr int kStopped = TransferCore::kStopped;
// answerHeader: no result yet, go on with the offer
constexpr int kGoOn = 1000;
// receiveData and atEof: read the next header, or offer the position again
constexpr int kNextHeader = 1001;
constexpr int kResend = 1002;
} // namespace

int ZmodemReceiver::run()
{
    bool first = true;
    int rounds = 0;
    for (;;) {
        int c = tryz(first);
        first = false;
        if (c == ZCOMPL)
            return ZCOMPL;
        if (c == kError || c == kTimeout || c == kStopped)
            return c;
        if (c == ZFILE) {
            c = rzfile();
            if (c == kError || c == kStopped)
                return c;
            rounds = 0;
        } else if (++rounds > 20) {
            m_core.log(QStringLiteral("tryz: no answer from the sender"));
            return kTimeout;
        }
    }
}

int ZmodemReceiver::tryz(bool first)
{
    if (first) {
        // the sender speaks first; wait for it, but not for ever
        const int w = m_core.waitInput(qMax(60000, 3 * m_core.rxTimeout));
        if (w == kStopped)
            return w;
        if (w == 0) {
            m_core.log(QStringLiteral("tryz: TIMEOUT"));
            return kTimeout;
        }
    }
    int rqinits = 0;
    for (int n = m_core.zmodemSeen ? 15 : 5; --n >= 0;) {
        if (m_core.stopRequested())
            return kStopped;
        m_core.log(QStringLiteral("Sending tryz header"));
        quint8 hdr[4] = {0, 0, 0, 0};
        hdr[ZF0] = CANFC32 | CANBRK | CANOVIO | CANFDX | (m_core.enc.escapeControl() ? ESCCTL : 0);
        m_core.sendHex(m_hdrType, hdr);
        if (m_hdrType == ZSKIP)
            m_hdrType = ZRINIT;
        for (bool again = true; again;) {
            again = false;
            const int r = answerHeader(m_core.getHeader(m_core.rxTimeout), rqinits, again);
            if (r != kGoOn)
                return r;
        }
    }
    return 0;
}

// One header met while offering ZRINIT: a result of tryz, or kGoOn (with `again` to read another
// header before the next offer).
int ZmodemReceiver::answerHeader(int c, int &rqinits, bool &again)
{
    switch (c) {
    case ZRQINIT:
        m_core.log(QStringLiteral("tryz: ZRQINIT received"));
        return ++rqinits > 9 ? 0 : kGoOn;
    case ZRINIT:
        m_core.log(QStringLiteral("tryz: ZRINIT received"));
        return kError;
    case ZSINIT:
        m_core.log(QStringLiteral("tryz: ZSINIT received"));
        takeSinit();
        again = true;
        return kGoOn;
    case ZFILE:
        m_core.log(QStringLiteral("tryz: ZFILE received"));
        return takeFileHeader(again);
    case ZFIN:
        m_core.log(QStringLiteral("tryz: ZFIN received"));
        ackbibi();
        return m_core.stopResult() ? kStopped : ZCOMPL;
    case ZEOF:
        m_core.log(QStringLiteral("tryz: ZEOF received"));
        return kGoOn;
    case ZCOMPL:
        m_core.log(QStringLiteral("tryz: ZCOMPL received"));
        again = true;
        return kGoOn;
    case ZCAN:
        m_core.log(QStringLiteral("tryz: ZCAN received"));
        return kError;
    case ZFREECNT:
        m_core.log(QStringLiteral("tryz: ZFREECNT received"));
        m_core.sendHex(ZACK, 0xFFFFFFFFu);
        again = true;
        return kGoOn;
    case ZCOMMAND:
        m_core.log(QStringLiteral("tryz: ZCOMMAND refused"));
        m_core.dec.huntHeader();
        return kGoOn;
    case kTimeout:
        m_core.log(QStringLiteral("tryz: TIMEOUT"));
        return ++m_timeouts >= 20 ? kTimeout : kGoOn;
    case kStopped:
        return kStopped;
    default:
        return kGoOn;
    }
}

void ZmodemReceiver::takeSinit()
{
    if (m_core.rxHdr[ZF0] & ESCCTL) {
        m_core.enc.setEscapeControl(true);
        m_core.dec.setEscapeControl(true);
    }
    const int r = m_core.getSubpacket(m_core.rxTimeout, 32); // the Attn buffer holds 32 bytes
    if (r == (0x100 | ZCRCW)) {
        m_core.attn = m_core.dec.data().left(32);
        const int nul = m_core.attn.indexOf('\0');
        if (nul >= 0)
            m_core.attn.truncate(nul);
        m_core.sendHex(ZACK, 1);
    } else {
        m_core.sendHex(ZNAK, quint32(0));
    }
}

int ZmodemReceiver::takeFileHeader(bool &again)
{
    const quint8 *h = m_core.rxHdr;
    m_file.setConversion((h[ZF0] ? h[ZF0] : ZCBIN) | (h[ZF1] << 8) | (h[ZF2] << 16));
    m_hdrType = ZRINIT;
    const int r = m_core.getSubpacket(m_core.rxTimeout, kMaxSubpacket);
    if (r == (0x100 | ZCRCW)) {
        m_fileInfo = m_core.dec.data();
        m_core.log(QStringLiteral("tryz: return ZFILE"));
        return ZFILE;
    }
    if (r == kStopped)
        return r;
    m_core.log(QStringLiteral("tryz: return ZNAK"));
    m_core.sendHex(ZNAK, quint32(0));
    again = true;
    return kGoOn;
}

void ZmodemReceiver::ackbibi()
{
    // The sender's own ZFIN may still be trailed by its CR LF (and other leftovers): those are not
    // an answer. Resending ZFIN on them would leave copies for the shell once the sender has exited.
    for (int i = 0; i < 3; ++i) {
        m_core.clearInput();
        m_core.sendHex(ZFIN, quint32(0));
        QElapsedTimer waited;
        waited.start();
        for (qint64 left = 3000; left > 0; left = 3000 - waited.elapsed()) {
            const int c = m_core.readByte(int(left));
            if (c == kTimeout)
                break;
            if (c == kStopped)
                return;
            if (c == 'O') {
                m_core.readByte(1);
                return;
            }
        }
    }
}

int ZmodemReceiver::rzfile()
{
    const int h = m_file.open(m_fileInfo);
    if (h == kStopped)
        return h;
    if (h == kError) {
        // a name that would leave the download folder ends the transfer
        m_core.abortSession();
        return kError;
    }
    if (h == ZSKIP) {
        m_core.log(QStringLiteral("rzfile: header error: SKIP"));
        m_hdrType = ZSKIP;
        return ZSKIP;
    }
    m_core.fileStarted();
    int n = 20;
    for (;;) {
        if (m_core.stopRequested())
            return kStopped;
        m_core.sendHex(ZRPOS, quint32(m_core.rec.bytesReceived));
        for (int next = kNextHeader; next == kNextHeader;) {
            next = kResend;
            const int c = m_core.getHeader(m_core.rxTimeout);
            switch (c) {
            case ZNAK:
            case kTimeout:
                m_core.log(c == ZNAK ? QStringLiteral("rzfile: NAK received")
                                     : QStringLiteral("rzfile: TIMEOUT"));
                if (--n < 0) {
                    m_core.log(QStringLiteral("rzfile: TIMEOUT: return ERROR"));
                    return kError;
                }
                break;
            case ZFILE:
                m_core.log(QStringLiteral("rzfile: ZFILE block received"));
                m_core.dec.huntHeader();
                break;
            case ZDATA:
                next = receiveData(n);
                break;
            case ZEOF:
                next = atEof();
                break;
            case ZSKIP:
                m_core.rec.file.close();
                m_core.log(QStringLiteral("rzfile: ZSKIP received: sender skipped file"));
                return ZSKIP;
            case kError:
                if (--n < 0) {
                    m_core.log(
                        QStringLiteral("rzfile: to much garbage looking for next header: return ERROR"));
                    return kError;
                }
                m_core.log(QStringLiteral("rzfile: header ERROR: send ATTN"));
                m_core.sendAttention();
                break;
            case ZCAN:
                m_core.log(QStringLiteral("rzfile: ZCAN received: return ERROR"));
                return kError;
            case kStopped:
                return kStopped;
            default:
                m_core.logf("rzfile: unexpected %s: return ERROR", frameName(c));
                return kError;
            }
            if (next != kNextHeader && next != kResend)
                return next;
        }
    }
}

// The subpackets of one ZDATA frame: kNextHeader after its last one, kResend to offer the position
// again, or the end of the file's transfer.
int ZmodemReceiver::receiveData(int &n)
{
    TransferCore::FileRecord &rec = m_core.rec;
    if (m_core.rxPos != quint32(rec.bytesReceived)) {
        m_core.logf("rzfile: ZDATA received: sizes do not match: %u, total: %lld", m_core.rxPos,
                    static_cast<long long>(rec.bytesReceived));
        if (--n < 0) {
            m_core.log(QStringLiteral("rzfile: out of sync: return ERROR"));
            return kError;
        }
        m_core.log(QStringLiteral("rzfile: send ATTN"));
        m_core.sendAttention();
        return kResend;
    }
    for (;;) {
        const int r = m_core.getSubpacket(m_core.rxTimeout, kMaxSubpacket);
        if (r >= 0x100) {
            const int next = storeSubpacket(r & 0xFF);
            if (next == kError)
                return next;
            n = 20;
            if (next != kGoOn)
                return next;
            continue;
        }
        if (r == kStopped)
            return r;
        if (r == ZCAN) {
            m_core.log(QStringLiteral("rzdata: ZCAN received: return ERROR"));
            return kError;
        }
        if (--n < 0) {
            m_core.log(r == kTimeout ? QStringLiteral("rzdata: TIMEOUT: return ERROR")
                                     : QStringLiteral("rzdata: unrecoverable CRC error: return ERROR"));
            return kError;
        }
        if (r == kError) {
            m_core.log(QStringLiteral("rzdata: CRC error: send ATTN"));
            m_core.sendAttention();
        }
        return kResend;
    }
}

// A good subpacket: written, counted and acknowledged as its end code asks. kGoOn for more data.
int ZmodemReceiver::storeSubpacket(int endCode)
{
    TransferCore::FileRecord &rec = m_core.rec;
    const QByteArray &d = m_core.dec.data();
    if (!m_file.write(d.constData(), d.size())) {
        m_core.logf("rzdata: write error: %s", qUtf8Printable(m_file.errorString()));
        rec.file.close();
        m_core.sendHex(ZFERR, quint32(rec.bytesReceived));
        m_core.sendCancel();
        return kError;
    }
    rec.bytesReceived += d.size();
    m_core.progress();
    switch (endCode) {
    case ZCRCQ:
        if (m_ackEvery == 0 || rec.bytesReceived - rec.lastAck >= m_ackEvery) {
            m_core.sendHex(ZACK, quint32(rec.bytesReceived));
            rec.lastAck = rec.bytesReceived;
            m_core.log(QStringLiteral("rzdata: send ACK to CRCQ "));
        }
        return kGoOn;
    case ZCRCW:
        m_core.sendHex(ZACK | 0x80, quint32(rec.bytesReceived));
        rec.lastAck = rec.bytesReceived;
        m_core.logf("rzdata: CRCW received: total bytes: %lld", static_cast<long long>(rec.bytesReceived));
        return kNextHeader;
    case ZCRCE:
        m_core.logf("rzdata: CRCE received: total bytes: %lld", static_cast<long long>(rec.bytesReceived));
        return kNextHeader;
    default:
        return kGoOn;
    }
}

int ZmodemReceiver::atEof()
{
    if (m_core.rxPos != quint32(m_core.rec.bytesReceived)) {
        m_core.logf("rzfile: ZEOF received: ignore due to sizes do not match: total received %lld bytes",
                    static_cast<long long>(m_core.rec.bytesReceived));
        return kNextHeader;
    }
    if (!m_file.close()) {
        m_hdrType = ZFERR;
        m_core.log(QStringLiteral("rzfile: ZEOF received: file close return ERROR"));
        return kError;
    }
    m_core.log(QStringLiteral("rzfile: ZEOF received: normal EOF"));
    return ZEOF;
}
