/*
 * Runs the receiving side of a ZMODEM batch as a state machine that TransferCore drives through
 * start(), onInput() and onTimeout(). Each round offers ZRINIT until a ZFILE header and its
 * file-info subpacket arrive. The file is then opened, possibly after a ZCRC exchange, and ZRPOS
 * asks for data from the bytes already received; ZDATA subpackets are written until ZEOF, after
 * which the offer starts again. A ZFIN is answered with ZFIN and a short wait for the sender's
 * "OO", and m_state records which header, subpacket or byte the next input completes.
 */
#include "zmodem_receiver.h"

#include "received_file.h"
#include "transfer_core.h"
#include "zmodem_protocol.h"

using namespace Zm;

namespace {
constexpr int kError = TransferCore::kError;
constexpr int kTimeout = TransferCore::kTimeout;
constexpr int kMore = TransferCore::kMore;
// storeSubpacket: more subpackets follow, or the next header
constexpr int kGoOn = 1000;
constexpr int kNextHeader = 1001;
} // namespace

int ZmodemReceiver::run()
{
    return m_core.runSteps(*this);
}

// A new batch: the round count is cleared and the first round waits for the sender without a time
// limit.
void ZmodemReceiver::start()
{
    m_rounds = 0;
    offerRound(true);
}

// Each state takes what it can of the waiting bytes; a state that needs more waits for the next call.
void ZmodemReceiver::onInput()
{
    // Keeps stepping while input can complete a state; finish() anywhere stops the loop.
    while (!m_core.finished()) {
        if (m_state == State::FirstByte) {
            if (!m_core.inputPending())
                return;
            // The first byte from the sender starts the timed offer: ZRINIT goes out, and the
            // pending bytes are then read as headers.
            offerRound(false);
        } else if (m_state == State::Closing || m_state == State::ClosingO) {
            readFinAnswer();
            return;
        } else if (m_state == State::Data) {
            readData();
            if (m_state == State::Data)
                return;
        } else {
            // Sinit and FileInfo expect the subpacket that follows their header; every other state
            // expects a header.
            const bool sub = m_state == State::Sinit || m_state == State::FileInfo;
            // the Attn buffer holds 32 bytes
            const int c = sub ? m_core.pollSubpacket(m_state == State::Sinit ? 32 : kMaxSubpacket)
                              : m_core.pollHeader();
            // Nothing complete yet: the wait is renewed with a fresh time-out.
            if (c == kMore) {
                m_core.armTimer(m_core.rxTimeout);
                return;
            }
            if (m_state == State::Offer)
                onOfferHeader(c);
            else if (m_state == State::Sinit)
                takeSinit(c);
            else if (m_state == State::FileInfo)
                takeFileInfo(c);
            else if (m_state == State::FileCrc)
                onCrcHeader(c);
            else
                onPositionHeader(c);
        }
    }
}

void ZmodemReceiver::onTimeout()
{
    switch (m_state) {
    case State::FirstByte:
        return; // no time limit
    case State::Offer:
        return onOfferHeader(kTimeout);
    case State::Sinit:
        m_core.subpacketTimedOut();
        return takeSinit(kTimeout);
    case State::FileInfo:
        m_core.subpacketTimedOut();
        return takeFileInfo(kTimeout);
    case State::FileCrc:
        return onCrcHeader(kTimeout);
    case State::Position:
        return onPositionHeader(kTimeout);
    case State::Data:
        m_core.subpacketTimedOut();
        // A data time-out costs a retry and asks again with ZRPOS.
        return dataFailed(kTimeout);
    case State::Closing:
        return sendFin();
    case State::ClosingO:
        // Only the first 'O' came within the 1 ms wait: the batch still ends complete.
        m_core.finish(ZCOMPL);
        return;
    }
}

// ---------------------------------------------------------------- the offer

void ZmodemReceiver::offerRound(bool first)
{
    if (first) {
        // The sender speaks first, when the operator has started it: the wait has no time limit.
        // Cancel, a lost connection and quitting end it; the event loop turns meanwhile.
        m_state = State::FirstByte;
        m_core.disarmTimer();
        return;
    }
    // 15 offers per round once ZMODEM has been seen, 5 otherwise; nextOffer() uses one each time.
    m_offersLeft = m_core.zmodemSeen ? 15 : 5;
    m_rqinits = 0;
    nextOffer();
}

void ZmodemReceiver::nextOffer()
{
    // When the offers are used up, the round ends without a file.
    if (--m_offersLeft < 0)
        return offerEnded(0);
    m_core.log(QStringLiteral("Sending tryz header"));
    quint8 hdr[4] = {0, 0, 0, 0};
    // ESCCTL is offered only when the encoder already escapes control bytes.
    hdr[ZF0] = CANFC32 | CANBRK | CANOVIO | CANFDX | (m_core.enc.escapeControl() ? ESCCTL : 0);
    m_core.sendHex(m_hdrType, hdr);
    // After a skipped file, ZSKIP goes out once in place of ZRINIT; later offers are ZRINIT again.
    if (m_hdrType == ZSKIP)
        m_hdrType = ZRINIT;
    readHeader(State::Offer);
}

void ZmodemReceiver::readHeader(State state)
{
    m_state = state;
    // Every wait for a header or subpacket is bounded by rxTimeout.
    m_core.armTimer(m_core.rxTimeout);
}

void ZmodemReceiver::onOfferHeader(int c)
{
    switch (c) {
    case ZSINIT:
        m_core.log(QStringLiteral("tryz: ZSINIT received"));
        // A sender asking for ESCCTL turns on control escaping in both directions.
        if (m_core.rxHdr[ZF0] & ESCCTL) {
            m_core.enc.setEscapeControl(true);
            m_core.dec.setEscapeControl(true);
        }
        return readHeader(State::Sinit);
    case ZFILE: {
        m_core.log(QStringLiteral("tryz: ZFILE received"));
        const quint8 *h = m_core.rxHdr;
        // ZF0 (0 meaning ZCBIN), ZF1 and ZF2 are packed into the low three bytes; e.g. ZF0 0 and
        // ZF1 ZMCLOB give 1 | 4 << 8 = 0x401.
        m_file.setConversion((h[ZF0] ? h[ZF0] : ZCBIN) | (h[ZF1] << 8) | (h[ZF2] << 16));
        return readHeader(State::FileInfo);
    }
    case ZFIN:
        m_core.log(QStringLiteral("tryz: ZFIN received"));
        m_finTries = 0;
        return sendFin();
    case ZFREECNT:
        m_core.log(QStringLiteral("tryz: ZFREECNT received"));
        // The free-space answer is the largest value a position can hold.
        m_core.sendHex(ZACK, 0xFFFFFFFFu);
        return readHeader(State::Offer);
    case kTimeout:
        m_core.log(QStringLiteral("tryz: TIMEOUT"));
        // Once the time-out counter reaches 20, the transfer ends with a time-out.
        if (++m_timeouts >= 20)
            return m_core.finish(kTimeout);
        return nextOffer();
    default:
        return answerOffer(c);
    }
}

// the headers met while offering that need no more than a line and a choice
void ZmodemReceiver::answerOffer(int c)
{
    switch (c) {
    case ZRQINIT:
        m_core.log(QStringLiteral("tryz: ZRQINIT received"));
        // Each ZRQINIT brings a new offer, until the tenth in one round ends the round.
        return ++m_rqinits > 9 ? offerEnded(0) : nextOffer();
    case ZRINIT:
        m_core.log(QStringLiteral("tryz: ZRINIT received"));
        // A ZRINIT means the other side is receiving too, so the transfer ends.
        return m_core.finish(kError);
    case ZEOF:
        m_core.log(QStringLiteral("tryz: ZEOF received"));
        return nextOffer();
    case ZCOMPL:
        m_core.log(QStringLiteral("tryz: ZCOMPL received"));
        // ZCOMPL gets no offer; the receiver only waits for the next header.
        return readHeader(State::Offer);
    case ZCAN:
        m_core.log(QStringLiteral("tryz: ZCAN received"));
        return m_core.finish(kError);
    case ZCOMMAND:
        m_core.log(QStringLiteral("tryz: ZCOMMAND refused"));
        // The refused command's data subpacket is skipped before offering again.
        m_core.dec.huntHeader();
        return nextOffer();
    default:
        return nextOffer();
    }
}

void ZmodemReceiver::takeSinit(int r)
{
    // Only a subpacket ended by ZCRCW is accepted; any other end code, error or time-out gets
    // ZNAK.
    if (r == (0x100 | ZCRCW)) {
        // The Attn string is the first 32 bytes, cut at the first NUL: "abc\0..." gives "abc".
        m_core.attn = m_core.dec.data().left(32);
        const int nul = m_core.attn.indexOf('\0');
        if (nul >= 0)
            m_core.attn.truncate(nul);
        m_core.sendHex(ZACK, 1);
    } else {
        m_core.sendHex(ZNAK, quint32(0));
    }
    readHeader(State::Offer);
}

void ZmodemReceiver::takeFileInfo(int r)
{
    if (r == (0x100 | ZCRCW)) {
        m_fileInfo = m_core.dec.data();
        m_core.log(QStringLiteral("tryz: return ZFILE"));
        return offerEnded(ZFILE);
    }
    m_core.log(QStringLiteral("tryz: return ZNAK"));
    m_core.sendHex(ZNAK, quint32(0));
    readHeader(State::Offer);
}

// An offer round ended without a result of the transfer: a file comes, or the sender is asked again.
void ZmodemReceiver::offerEnded(int c)
{
    if (c == ZFILE)
        return openFile();
    // More than 20 rounds in a row without a file end the transfer as a time-out.
    if (++m_rounds > 20) {
        m_core.log(QStringLiteral("tryz: no answer from the sender"));
        return m_core.finish(kTimeout);
    }
    offerRound(false);
}

// ---------------------------------------------------------------- one file

void ZmodemReceiver::openFile()
{
    fileOpened(m_file.open(m_fileInfo));
}

void ZmodemReceiver::fileOpened(int h)
{
    // The file needs a CRC comparison with the sender before it is decided.
    if (h == ReceivedFile::kAskCrc) {
        m_crcTries = 0;
        return askCrc();
    }
    if (h == kError) {
        // a name that would leave the download folder ends the transfer
        m_core.abortSession();
        return m_core.finish(kError);
    }
    if (h == ZSKIP) {
        m_core.log(QStringLiteral("rzfile: header error: SKIP"));
        m_hdrType = ZSKIP;
        return fileEnded();
    }
    m_core.fileStarted();
    // Each file gets 20 retries, refilled after every good subpacket.
    m_retries = 20;
    sendPosition();
}

void ZmodemReceiver::askCrc()
{
    // After ten unanswered ZCRC requests the comparison is given up as an error.
    if (++m_crcTries > 10)
        return fileOpened(m_file.crcAnswer(kError));
    m_core.sendHex(ZCRC, quint32(m_file.crcLength()));
    m_crcReads = 0;
    readHeader(State::FileCrc);
}

void ZmodemReceiver::onCrcHeader(int c)
{
    // The sender's CRC arrives in the position field and is compared with the local file's CRC.
    if (c == ZCRC)
        return fileOpened(m_file.crcAnswer(m_core.rxPos == m_file.localCrc() ? 1 : 0));
    if (c == ZRINIT || c == ZFIN || c == ZCAN)
        return fileOpened(m_file.crcAnswer(kError));
    // A time-out, or the tenth unrelated header, asks again.
    if (c == kTimeout || ++m_crcReads >= 10)
        return askCrc();
    readHeader(State::FileCrc);
}

// the file is done (ZEOF) or skipped: the next offer
void ZmodemReceiver::fileEnded()
{
    m_rounds = 0;
    offerRound(false);
}

void ZmodemReceiver::sendPosition()
{
    // The position asked for is the count already written, so data resumes where the file stands.
    m_core.sendHex(ZRPOS, quint32(m_core.rec.bytesReceived));
    readHeader(State::Position);
}

// false (and the transfer ended with lastWords) when the retries are used up
bool ZmodemReceiver::countRetry(const char *lastWords)
{
    // From a refill of 20, the first 20 calls pass and the 21st ends the transfer.
    if (--m_retries >= 0)
        return true;
    m_core.log(QString::fromLatin1(lastWords));
    m_core.finish(kError);
    return false;
}

void ZmodemReceiver::onPositionHeader(int c)
{
    switch (c) {
    case ZNAK:
    case kTimeout:
        m_core.log(c == ZNAK ? QStringLiteral("rzfile: NAK received") : QStringLiteral("rzfile: TIMEOUT"));
        if (countRetry("rzfile: TIMEOUT: return ERROR"))
            sendPosition();
        return;
    case ZFILE:
        m_core.log(QStringLiteral("rzfile: ZFILE block received"));
        // A repeated ZFILE means the ZRPOS was not heard: its subpacket is skipped and ZRPOS sent
        // again.
        m_core.dec.huntHeader();
        return sendPosition();
    case ZDATA:
        return beginData();
    case ZEOF:
        return atEof();
    case ZSKIP:
        m_core.rec.file.close();
        m_core.log(QStringLiteral("rzfile: ZSKIP received: sender skipped file"));
        return fileEnded();
    // A bad or garbled header costs a retry, then Attn and a new ZRPOS.
    case kError:
        if (!countRetry("rzfile: to much garbage looking for next header: return ERROR"))
            return;
        m_core.log(QStringLiteral("rzfile: header ERROR: send ATTN"));
        m_core.sendAttention();
        return sendPosition();
    case ZCAN:
        m_core.log(QStringLiteral("rzfile: ZCAN received: return ERROR"));
        return m_core.finish(kError);
    default:
        m_core.logf("rzfile: unexpected %s: return ERROR", frameName(c));
        return m_core.finish(kError);
    }
}

void ZmodemReceiver::beginData()
{
    const TransferCore::FileRecord &rec = m_core.rec;
    // Data is taken only when ZDATA starts exactly at the bytes written; otherwise ZRPOS asks for
    // the right place.
    if (m_core.rxPos != quint32(rec.bytesReceived)) {
        m_core.logf("rzfile: ZDATA received: sizes do not match: %u, total: %lld", m_core.rxPos,
                    static_cast<long long>(rec.bytesReceived));
        if (!countRetry("rzfile: out of sync: return ERROR"))
            return;
        m_core.log(QStringLiteral("rzfile: send ATTN"));
        m_core.sendAttention();
        return sendPosition();
    }
    readHeader(State::Data);
}

// The subpackets of one ZDATA frame as far as the bytes go.
void ZmodemReceiver::readData()
{
    for (;;) {
        const int r = m_core.pollSubpacket(kMaxSubpacket);
        if (r == kMore) {
            m_core.armTimer(m_core.rxTimeout);
            return;
        }
        // Results below 0x100 are failures, not end codes.
        if (r < 0x100)
            return dataFailed(r);
        const int next = storeSubpacket(r & 0xFF);
        if (next == kError)
            return m_core.finish(kError);
        m_retries = 20;
        // ZCRCW and ZCRCE end the frame, so the next header is read in the Position state.
        if (next == kNextHeader)
            return readHeader(State::Position);
    }
}

void ZmodemReceiver::dataFailed(int r)
{
    if (r == ZCAN) {
        m_core.log(QStringLiteral("rzdata: ZCAN received: return ERROR"));
        return m_core.finish(kError);
    }
    if (!countRetry(r == kTimeout ? "rzdata: TIMEOUT: return ERROR"
                                  : "rzdata: unrecoverable CRC error: return ERROR"))
        return;
    // Only a CRC error sends Attn; a time-out just repeats ZRPOS.
    if (r == kError) {
        m_core.log(QStringLiteral("rzdata: CRC error: send ATTN"));
        m_core.sendAttention();
    }
    sendPosition();
}

// A good subpacket: written, counted and acknowledged as its end code asks.
int ZmodemReceiver::storeSubpacket(int endCode)
{
    TransferCore::FileRecord &rec = m_core.rec;
    const QByteArray &d = m_core.dec.data();
    // A write failure sends ZFERR and the cancel sequence and ends the transfer.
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
    case ZCRCG:
        m_core.logf("rzdata: CRCG received: total bytes: %lld", static_cast<long long>(rec.bytesReceived));
        return kGoOn;
    case ZCRCQ:
        m_core.logf("rzdata: CRCQ received: total bytes %lld ", static_cast<long long>(rec.bytesReceived));
        // ZCRCQ acknowledgements are thinned by m_ackEvery: 0 answers each one; with 65536 and
        // lastAck 0, the first answer comes once 65536 bytes are written.
        if (m_ackEvery == 0 || rec.bytesReceived - rec.lastAck >= m_ackEvery) {
            m_core.sendHex(ZACK, quint32(rec.bytesReceived));
            rec.lastAck = rec.bytesReceived;
            m_core.log(QStringLiteral("rzdata: send ACK to CRCQ "));
        }
        return kGoOn;
    case ZCRCW:
        // This ZACK carries bit 7 set.
        m_core.sendHex(ZACK | 0x80, quint32(rec.bytesReceived));
        rec.lastAck = rec.bytesReceived;
        m_core.logf("rzdata: CRCW received: total bytes: %lld", static_cast<long long>(rec.bytesReceived));
        return kNextHeader;
    case ZCRCE:
        m_core.logf("rzdata: CRCE received: total bytes: %lld", static_cast<long long>(rec.bytesReceived));
        // ZCRCE gets no acknowledgement; the next header follows.
        return kNextHeader;
    default:
        return kGoOn;
    }
}

void ZmodemReceiver::atEof()
{
    // A ZEOF at another position is ignored and the next header awaited.
    if (m_core.rxPos != quint32(m_core.rec.bytesReceived)) {
        m_core.logf("rzfile: ZEOF received: ignore due to sizes do not match: total received %lld bytes",
                    static_cast<long long>(m_core.rec.bytesReceived));
        return readHeader(State::Position);
    }
    if (!m_file.close()) {
        m_core.log(QStringLiteral("rzfile: ZEOF received: file close return ERROR"));
        return m_core.finish(kError);
    }
    m_core.log(QStringLiteral("rzfile: ZEOF received: normal EOF"));
    fileEnded();
}

// ---------------------------------------------------------------- the end of the batch

// Up to three ZFINs, each with 3 s for the sender's "OO". The sender's own ZFIN may still be trailed
// by its CR LF (and other leftovers): those are not an answer. Resending ZFIN on them would leave
// copies for the shell once the sender has exited.
void ZmodemReceiver::sendFin()
{
    // m_finTries starts at 0 from the ZFIN case, so three ZFINs go out and the fourth call ends
    // the batch.
    if (m_finTries++ >= 3)
        return m_core.finish(ZCOMPL);
    m_core.clearInput();
    m_core.sendHex(ZFIN, quint32(0));
    m_state = State::Closing;
    m_core.armTimer(3000);
}

void ZmodemReceiver::readFinAnswer()
{
    // Bytes other than 'O' are dropped while waiting for the answer.
    for (int c; (c = m_core.pollByte()) >= 0;) {
        // Once one 'O' has come, any next byte ends the batch.
        if (m_state == State::ClosingO)
            return m_core.finish(ZCOMPL);
        if (c == 'O') {
            // one more byte, the second 'O', is taken if it comes at once
            m_state = State::ClosingO;
            // With 1 ms, a missing second 'O' soon ends the batch through onTimeout().
            m_core.armTimer(1);
        }
    }
}
