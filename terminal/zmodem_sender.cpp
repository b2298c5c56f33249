#include "zmodem_sender.h"

#include "sent_file.h"
#include "transfer_core.h"
#include "zmodem_crc.h"
#include "zmodem_protocol.h"

using namespace Zm;

namespace {
constexpr int kError = TransferCore::kError;
constexpr int kTimeout = TransferCore::kTimeout;
constexpr int kMore = TransferCore::kMore;
// Without a window the sender still asks for an acknowledgement every kFlowWindow / 2 bytes and never
// runs more than kFlowWindow ahead: a receiver that hit an error drops everything after it, and gives
// up after about 20 garbage runs of 4 KiB.
constexpr int kFlowWindow = 32 * 1024;
// data bytes sent in one go before the event loop gets a turn, so sockets drain and Cancel works
constexpr qint64 kBurst = 64 * 1024;
// file bytes run through the CRC in one go
constexpr qint64 kCrcBurst = 1 << 20;
// a header with trailing bytes: how long to wait for each of them, and how many are dropped at most
constexpr int kChatterWaitMs = 50;
constexpr int kMaxChatter = 256;
// the wait for each answer while a ZMODEM receiver met by a YMODEM start is set up
constexpr int kInitWaitMs = 100;
constexpr int kZsinitTries = 20;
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
        qWarning("Can't open any requested files.");
        m_core.sendCancel();
        return kError;
    }
    m_core.fileStarted();
    return m_core.runSteps(*this);
}

// A direct start: the receiver's ZRINIT cues the first offer, and a silent receiver gets the offer
// again on each time-out.
void ZmodemSender::start()
{
    m_core.sendHex(ZRQINIT, quint32(0));
    beginOffer(false);
    readWaiting();
}

void ZmodemSender::takeOver(int zrqinitsSent)
{
    m_tookOver = true;
    enterAwaitInit(zrqinitsSent);
    readWaiting();
}

void ZmodemSender::onInput()
{
    if (m_state == State::Stream)
        stream();
    else if (m_state == State::Crc)
        crcStep();
    readWaiting();
}

void ZmodemSender::onTimeout()
{
    if (m_state == State::SkipChatter)
        resendOrFail(); // the chatter ended without a header
    else if (waiting())
        onHeader(kTimeout);
    readWaiting();
}

// Reads what the current wait takes; a step may move on to another wait, which takes the rest.
void ZmodemSender::readWaiting()
{
    while (waiting() && !m_core.stopRequested()) {
        if (m_state == State::SkipChatter) {
            if (skipChatter() == kMore) {
                m_core.armTimer(kChatterWaitMs);
                return;
            }
            continue;
        }
        const int c = m_core.pollHeader();
        if (c == kMore) {
            const bool init = m_state == State::AwaitInit || m_state == State::Zsinit;
            m_core.armTimer(init ? kInitWaitMs : m_core.rxTimeout);
            return;
        }
        onHeader(c);
    }
}

// a wait for the receiver, not a busy step (a stream, a CRC) or the end
bool ZmodemSender::waiting() const
{
    return m_state != State::Idle && m_state != State::Stream && m_state != State::Crc;
}

void ZmodemSender::onHeader(int c)
{
    switch (m_state) {
    case State::AwaitInit:
        onInitHeader(c);
        break;
    case State::Zsinit:
        onZsinitHeader(c);
        break;
    case State::Offer:
        onOfferHeader(c);
        break;
    case State::Sync:
        onSyncHeader(c);
        break;
    case State::Fin:
        onFinHeader(c);
        break;
    default:
        break;
    }
}

void ZmodemSender::end(int result)
{
    m_state = State::Idle;
    m_core.finish(result);
}

// ---------------------------------------------------------------- before the data

void ZmodemSender::enterAwaitInit(int zrqinitsSent)
{
    m_state = State::AwaitInit;
    m_attempts = 0;
    m_timeouts = 0;
    m_rqinits = zrqinitsSent;
}

// A ZMODEM receiver met by a YMODEM start: its ZRINIT is taken in full (CRC-32 too), the wait is
// short, and every attempt after the first asks again while fewer than four ZRQINITs went out.
void ZmodemSender::onInitHeader(int c)
{
    switch (c) {
    case ZRINIT:
        takeReceiverInit();
        return sendZsinit();
    case ZCHALLENGE:
        m_core.sendHex(ZACK, m_core.rxHdr);
        break;
    case ZCOMMAND:
        m_core.dec.huntHeader();
        break;
    case ZRQINIT:
        break;
    case ZCAN:
    case kTimeout:
        if (++m_timeouts >= 2) {
            m_core.log(c == ZCAN ? QStringLiteral("await_receiver_init: ZCAN")
                                 : QStringLiteral("await_receiver_init: TIMEOUT"));
            return initFailed();
        }
        break;
    default:
        m_core.sendHex(ZNAK, quint32(0));
        break;
    }
    if (++m_attempts >= 10)
        return initFailed();
    if (m_rqinits <= 3) {
        m_core.sendHex(ZRQINIT, quint32(0));
        ++m_rqinits;
    }
}

// The receiver could not be set up: the transfer fails before any offer.
void ZmodemSender::initFailed()
{
    if (m_tookOver)
        m_core.log(QStringLiteral("wctxpn: getnak failed "));
    offerDone(kError);
}

// The receiver's control-character escaping, buffer length and full duplex are honoured in every
// start: a receiver that asked for escaping drops unescaped control bytes, one with a buffer limit
// overruns without ZCRCW, and a half-duplex one cannot take a stream. CRC-32 is taken only when a
// YMODEM start met the receiver; a direct start sends CRC-16 frames.
void ZmodemSender::takeReceiverInit()
{
    const quint8 flags = m_core.rxHdr[ZF0];
    m_core.crc32 = m_tookOver && (flags & CANFC32);
    if (flags & ESCCTL) {
        m_core.enc.setEscapeControl(true);
        m_core.dec.setEscapeControl(true);
    }
    m_escCtl = flags & ESCCTL;
    m_canFdx = flags & CANFDX;
    m_rxBufLen = m_core.rxHdr[0] | (m_core.rxHdr[1] << 8);
    if (m_rxBufLen > 0 && m_rxBufLen < 32)
        m_rxBufLen = 32;
    if (!m_canFdx)
        m_window = 0;
    // the nominal line rate of 2400 gives 512
    if (m_tookOver && m_blockLen < 1024)
        m_blockLen = 512;
    m_core.logf("%s: flags 0x%02x, buffer %d", m_tookOver ? "await_receiver_init" : "zsendfile", flags,
                m_rxBufLen);
}

// The receiver that a YMODEM start met learns our Attn before the offer.
void ZmodemSender::sendZsinit()
{
    if (m_core.attn.isEmpty())
        return beginOffer(true); // nothing to tell: escaping is either off or the receiver's own wish
    m_zsinits = 0;
    zsinit();
}

void ZmodemSender::zsinit()
{
    if (m_zsinits++ >= kZsinitTries)
        return initFailed();
    if (m_escCtl) {
        quint8 hdr[4] = {0, 0, 0, 0};
        hdr[ZF0] = ESCCTL;
        m_core.sendHex(ZSINIT, hdr);
    } else {
        m_core.sendBin(ZSINIT, quint32(0));
    }
    const QByteArray attn = m_core.attn + '\0';
    m_core.logf("sendzsinit send attn: n = %d", int(attn.size()));
    m_core.sendSubpacket(attn.constData(), attn.size(), ZCRCW);
    m_state = State::Zsinit;
}

void ZmodemSender::onZsinitHeader(int c)
{
    if (c == ZACK)
        return beginOffer(true);
    if (c == ZCAN)
        return initFailed();
    zsinit();
}

// The file is offered at once (the receiver has just acknowledged our ZSINIT), or once the
// receiver's first header or a time-out calls for it.
void ZmodemSender::beginOffer(bool now)
{
    m_info = m_file.infoBlock(false);
    m_core.logf("wctxpn: sending: %s", qUtf8Printable(m_core.rec.name));
    m_retries = 10;
    m_zfiles = 0;
    if (now)
        return sendZfile();
    m_state = State::Offer;
}

void ZmodemSender::sendZfile()
{
    ++m_zfiles;
    const quint8 hdr[4] = {0, 0, 0, 0};
    m_core.sendBin(ZFILE, hdr);
    m_core.sendSubpacket(m_info.constData(), m_info.size(), ZCRCW);
    m_core.logf("bzsendfile header: blen = %d", int(m_info.size()));
    m_state = State::Offer;
}

// the offer goes out again, or the transfer fails when the retries are used up; the first offer of a
// direct start, cued by the receiver's ZRINIT, is no retry
void ZmodemSender::resendOrFail()
{
    if (m_zfiles > 0 && --m_retries < 0)
        return offerDone(kError);
    sendZfile();
}

void ZmodemSender::onOfferHeader(int c)
{
    switch (c) {
    case ZRINIT:
        if (!m_tookOver)
            takeReceiverInit();
        // the receiver repeated itself before our ZFILE arrived: skip its chatter, then offer again
        m_chatter = 0;
        m_state = State::SkipChatter;
        return;
    case ZRQINIT:
    case ZABORT:
    case ZFIN:
    case ZCAN:
        m_core.logf("zsenfile: got %s", frameName(c));
        return offerDone(kError);
    case ZSKIP:
        m_core.rec.file.close();
        m_core.log(QStringLiteral("zsendfile: receiver skipped"));
        return offerDone(ZSKIP);
    case ZCRC:
        return fileCrc();
    case ZRPOS:
        m_core.log(QStringLiteral("zsenfile: got ZRPOS"));
        return startAt();
    case kTimeout:
        m_core.log(QStringLiteral("zsenfile: got TIMEOUT"));
        if (--m_retries < 0)
            return offerDone(kError);
        return sendZfile();
    default:
        return resendOrFail();
    }
}

// kMore while bytes are dropped; 0 once a header starts (read it) or too many went by (offer again)
int ZmodemSender::skipChatter()
{
    while (m_core.inputPending()) {
        if (m_core.peek() == ZPAD) {
            m_state = State::Offer;
            return 0;
        }
        m_core.skip();
        if (++m_chatter >= kMaxChatter) {
            resendOrFail();
            return 0;
        }
    }
    return kMore;
}

// The receiver asks for the CRC of the first bytes of the file (all of it for position 0).
void ZmodemSender::fileCrc()
{
    QFile &f = m_core.rec.file;
    m_crcLength = m_core.rxPos ? qint64(m_core.rxPos) : f.size();
    m_crcLeft = m_crcLength;
    m_crc = 0xFFFFFFFFu;
    f.seek(0);
    m_state = State::Crc;
    m_core.disarmTimer();
    crcStep();
}

// a part of a long file at a time, so the event loop keeps turning
void ZmodemSender::crcStep()
{
    QFile &f = m_core.rec.file;
    qint64 burst = 0;
    while (m_crcLeft > 0) {
        if (burst >= kCrcBurst) {
            m_core.resumeSoon();
            return;
        }
        const qint64 got = f.read(m_txBuf.data(), qMin<qint64>(m_crcLeft, m_txBuf.size()));
        if (got <= 0)
            break;
        m_crc = ZmodemCrc::update32(m_txBuf.constData(), int(got), m_crc);
        m_crcLeft -= got;
        burst += got;
    }
    f.seek(0);
    m_core.sendBin(ZCRC, m_crcLength > 0 ? ~m_crc : 0);
    m_state = State::Offer;
}

// ZRPOS on the offer: the data phase starts there.
void ZmodemSender::startAt()
{
    TransferCore::FileRecord &rec = m_core.rec;
    const qint64 pos = m_core.rxPos;
    if (pos > rec.size || !rec.file.seek(pos)) {
        m_core.logf("fseek failed: %s", qUtf8Printable(rec.file.errorString()));
        return offerDone(kError);
    }
    rec.startOffset = pos;
    rec.bytesSent = pos;
    m_lastSync = quint32(pos) - 1;
    m_eofSeen = false;
    m_lastAckPos = pos;
    m_lastLen = 0;
    m_adaptive.start(rec.size, m_blockLen);
    dataAnswer(ZRPOS);
}

// The offer is over: 0 when the file went through (the session ends), else the transfer fails.
void ZmodemSender::offerDone(int r)
{
    if (r == ZSKIP)
        m_core.log(QStringLiteral("wcs: skipped"));
    if (r != 0) {
        m_core.sendCancel();
        return end(kError);
    }
    m_fins = 0;
    sendFin();
}

// ---------------------------------------------------------------- the data phase

// The receiver's answer in the data phase: go on sending, or end the phase.
void ZmodemSender::dataAnswer(int c)
{
    switch (c) {
    case ZACK:
    case ZRPOS:
        return startFrame();
    case ZSKIP:
        m_core.rec.file.close();
        m_core.log(QStringLiteral("zsendfdata: got ZSKIP"));
        return dataDone(ZSKIP);
    case ZCAN:
        m_core.rec.file.close();
        m_core.log(QStringLiteral("zsendfdata: got ZCAN"));
        return dataDone(kError);
    case ZRINIT:
        // the file is sent only when the receiver answers our ZEOF
        m_core.log(QStringLiteral("zsendfdata: ZRINIT before the end of the file"));
        return dataDone(kError);
    default:
        m_core.logf("zsendfdata: got %02x", c);
        return dataDone(kError);
    }
}

// 0 when the receiver took the whole file, ZSKIP, or a failure (the file is offered again)
void ZmodemSender::dataDone(int r)
{
    if (r >= 0)
        return offerDone(r);
    if (--m_retries < 0 || !m_core.rec.file.isOpen())
        return offerDone(kError);
    sendZfile();
}

void ZmodemSender::startFrame()
{
    m_core.sendBin(ZDATA, quint32(m_core.rec.bytesSent));
    m_windowCount = 0;
    m_bufCount = 0;
    m_state = State::Stream;
    m_core.disarmTimer();
    stream();
}

// Subpackets until the stream waits for the receiver or a burst went out; the next burst follows
// from the event loop.
void ZmodemSender::stream()
{
    qint64 burst = 0;
    while (m_state == State::Stream) {
        if (m_core.stopRequested())
            return;
        if (burst >= kBurst) {
            m_core.resumeSoon();
            return;
        }
        sendOneSubpacket(burst);
    }
}

// One subpacket of the frame; the stream then goes on, or waits for the receiver, or sends ZEOF.
void ZmodemSender::sendOneSubpacket(qint64 &burst)
{
    TransferCore::FileRecord &rec = m_core.rec;
    const int len = nextBlockLength();
    if (len != m_lastLen) {
        m_core.logf("zsendfdata: blklen now %d, total %lld", len, static_cast<long long>(rec.bytesSent));
        m_lastLen = len;
    }
    const qint64 got = rec.file.read(m_txBuf.data(), len);
    if (got < 0) {
        m_core.logf("zsendfdata: read error: %s", qUtf8Printable(rec.file.errorString()));
        return dataDone(kError);
    }
    m_eofSeen = got < len || rec.file.atEnd();
    const quint8 e = endCodeFor(got);
    m_core.sendSubpacket(m_txBuf.constData(), int(got), e);
    rec.bytesSent += got;
    burst += got;
    m_curLen = len;
    m_core.progress();
    if (e == ZCRCW) {
        awaitSync(false, After::Crcw);
    } else if (e == ZCRCE) {
        sendEof();
    } else if (receiverInterrupts()) {
        m_core.logf("zsendfdata: send ZCRCE/(%lld,%lld), c = %02x", static_cast<long long>(rec.bytesSent),
                    static_cast<long long>(m_lastAckPos), m_core.peek());
        m_core.sendSubpacket(nullptr, 0, ZCRCE);
        awaitSync(true, After::Interrupt);
    } else if (windowFull()) {
        if (e != ZCRCQ) {
            m_core.logf("zsendfdata: send ZCRCQ/(%lld,%lld)", static_cast<long long>(rec.bytesSent),
                        static_cast<long long>(m_lastAckPos));
            m_core.sendSubpacket(nullptr, 0, ZCRCQ);
        }
        awaitSync(true, After::Window);
    }
}

int ZmodemSender::nextBlockLength()
{
    int len;
    if (m_fixedBlock) {
        len = m_fixedBlock;
    } else {
        QStringList why;
        len = m_adaptive.next(m_errorCount, why);
        for (const QString &line : qAsConst(why))
            m_core.log(line);
    }
    if (m_rxBufLen > 0)
        len = qMin(len, m_rxBufLen);
    return qBound(32, len, kMaxSubpacket);
}

quint8 ZmodemSender::endCodeFor(qint64 got)
{
    const qint64 sent = m_core.rec.bytesSent;
    const long long total = sent + got;
    if (m_eofSeen) {
        m_core.logf("zsendfdata: send ZCRCE/eof seen, total %lld", total);
        return ZCRCE;
    }
    if (quint32(sent) == m_lastSync) {
        m_core.logf("zsendfdata: send ZCRCW/Lastsync == %u, total %lld", m_lastSync, total);
        return ZCRCW;
    }
    if (!m_canFdx || (m_rxBufLen > 0 && (m_bufCount += int(got)) >= m_rxBufLen)) {
        m_bufCount = 0;
        return ZCRCW;
    }
    // without a window the flow limit asks for an acknowledgement the same way
    const int spacing = m_window > 0 ? m_window : kFlowWindow / 2;
    if ((m_windowCount += int(got)) >= spacing) {
        m_windowCount = 0;
        m_core.logf("zsendfdata: send ZCRCQ/Window, total %lld", total);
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

// the window, or the flow limit without one, is used up
bool ZmodemSender::windowFull() const
{
    const int window = m_window > 0 ? m_window : kFlowWindow;
    return m_core.rec.bytesSent - m_lastAckPos >= qMax(window, m_curLen);
}

void ZmodemSender::awaitSync(bool anyAck, After after)
{
    m_syncAnyAck = anyAck;
    m_after = after;
    m_syncTries = 0;
    m_state = State::Sync;
}

void ZmodemSender::onSyncHeader(int c)
{
    const int r = syncResult(c);
    if (r != kMore)
        synced(r);
}

// One header while waiting for the receiver: its answer, or kMore to keep waiting.
int ZmodemSender::syncResult(int c)
{
    switch (c) {
    case ZCAN:
        return c;
    case ZABORT:
    case ZFIN:
    case kTimeout:
        return kError;
    case ZRPOS:
        return takeRpos();
    case ZACK:
        m_lastAckPos = m_core.rxPos;
        if (m_syncAnyAck || m_core.rxPos == quint32(m_core.rec.bytesSent))
            return ZACK;
        return ++m_syncTries > 20 ? kError : kMore;
    case ZRINIT:
    case ZSKIP:
        return c;
    default:
        ++m_errorCount;
        m_core.sendBin(ZNAK, quint32(0));
        return ++m_syncTries > 20 ? kError : kMore;
    }
}

void ZmodemSender::synced(int c)
{
    switch (m_after) {
    case After::Window:
        if (c == ZACK) {
            if (windowFull()) {
                awaitSync(true, After::Window);
            } else {
                m_state = State::Stream;
                m_core.disarmTimer();
                stream();
            }
            return;
        }
        m_core.logf("zsendfdata: send ZCRCE/(%lld,%lld), c = %02x",
                    static_cast<long long>(m_core.rec.bytesSent), static_cast<long long>(m_lastAckPos),
                    c & 0xFF);
        m_core.sendSubpacket(nullptr, 0, ZCRCE);
        return dataAnswer(c);
    case After::Eof:
        return onEofAnswer(c);
    default:
        return dataAnswer(c);
    }
}

int ZmodemSender::takeRpos()
{
    TransferCore::FileRecord &rec = m_core.rec;
    qint64 pos = m_core.rxPos;
    // the receiver repeats its request while garbage passes by: serve only the latest one
    while (m_core.inputPending()) {
        const int more = m_core.pollHeader();
        if (more == kMore)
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

// ZEOF until the receiver answers: ZRINIT ends the file, ZRPOS / ZCAN go on as in the data phase.
void ZmodemSender::sendEof()
{
    m_zeofs = 0;
    m_eofAcks = 0;
    zeof();
}

void ZmodemSender::zeof()
{
    m_core.sendBin(ZEOF, quint32(m_core.rec.bytesSent));
    awaitSync(false, After::Eof);
}

void ZmodemSender::onEofAnswer(int c)
{
    switch (c) {
    case ZACK:
        if (++m_eofAcks > 20)
            return dataDone(kError);
        return zeof();
    case ZRINIT:
        m_core.progress(true);
        return dataDone(0);
    case ZSKIP:
        m_core.log(QStringLiteral("zsendfdata: got ZSKIP"));
        return dataDone(ZSKIP);
    case ZRPOS:
    case ZCAN:
        return dataAnswer(c);
    default:
        m_core.logf("zsendfdata: got %02x", c & 0xFF);
        if (++m_zeofs >= 11)
            return dataDone(kError);
        return zeof();
    }
}

// ---------------------------------------------------------------- the end of the session

void ZmodemSender::sendFin()
{
    ++m_fins;
    m_core.sendHex(ZFIN, quint32(0));
    m_state = State::Fin;
}

void ZmodemSender::onFinHeader(int c)
{
    if (c == ZFIN) {
        m_core.sendRaw(QByteArrayLiteral("OO"));
        return end(ZCOMPL);
    }
    if (c == ZCAN || c == kTimeout || m_fins >= 10)
        return end(ZCOMPL);
    sendFin();
}
