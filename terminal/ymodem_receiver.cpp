/*
 * Receives a YMODEM batch as a TransferStep driven by TransferCore's input and time-out callbacks.
 * readBlock() arms a wait and sets m_block0, and bytes go through the core's block parser until
 * blockResult() hands a block number or a kEot, kCan, kBad or kTimeout code to onBlock0() or
 * onDataBlock(). Block 0 opens the file, and data blocks are written in order and acknowledged. An
 * EOT leads to a short wait in which CR ends the batch and anything else asks for the next block
 * 0. Bad blocks and garbage start a purge that skips input until a quiet second or 1000 bytes,
 * then asks again.
 */
#include "ymodem_receiver.h"

#include "received_file.h"
#include "transfer_core.h"
#include "zmodem_protocol.h"

using namespace Zm;

namespace {
constexpr int kError = TransferCore::kError;
constexpr int kTimeout = TransferCore::kTimeout;
constexpr int kMore = TransferCore::kMore;
// block reader results besides a block number
constexpr int kEot = -10;
constexpr int kCan = -11;
constexpr int kBad = -12;
// takeBlock: the expected block was written, or the previous one came again
constexpr int kTaken = 1000;
constexpr int kDuplicate = 1001;
} // namespace

int YmodemReceiver::run()
{
    return m_core.runSteps(*this);
}

void YmodemReceiver::start()
{
    // Block 0 is asked for with 'C', so CRC-16 is expected.
    m_core.ypar.setCrc16(true);
    m_attempt = 0;
    // If the attempts run out with no block seen, the run ends with a time-out rather than an
    // error.
    m_lastResult = kTimeout;
    // Silence ends a batch only after a file's EOT: a sender that never answers is no success.
    m_eotSeen = false;
    askBlock0();
}

void YmodemReceiver::onInput()
{
    // Each pass hands waiting bytes to the current state's reader. A reader returns false when
    // input runs out, and a step that finishes the core ends the loop.
    while (!m_core.finished()) {
        if (m_state == State::Block) {
            if (!readBlockBytes())
                return;
        } else if (m_state == State::Purge) {
            if (!purgeBytes())
                return;
        } else {
            const int c = m_core.pollByte();
            if (c == kMore)
                return;
            // In EotTail only the byte after EOT is taken; eotTail() then moves on to another
            // state or finishes.
            eotTail(c);
        }
    }
}

void YmodemReceiver::onTimeout()
{
    if (m_state == State::Purge)
        return endPurge();
    if (m_state == State::EotTail)
        return eotTail(kTimeout);
    // A time-out in the middle of a block counts as a bad block, so it leads to a purge instead of
    // an immediate retry.
    if (m_core.ypar.inBlock()) {
        m_core.ypar.reset();
        m_core.log(QStringLiteral("wcgetsec: SOH received: timeout"));
        return blockResult(kBad);
    }
    blockResult(kTimeout);
}

// ---------------------------------------------------------------- block 0

// Block 0 is asked for at once and again after every quiet spell, since a YMODEM sender waits for us.
void YmodemReceiver::askBlock0()
{
    // Example: calls with m_attempt 0 to 9 send 'C', and the eleventh call cancels.
    if (m_attempt++ >= 10) {
        m_core.log(QStringLiteral("wcgetsec: sending CAN: stop"));
        m_core.sendCancel();
        return m_core.finish(m_lastResult == kTimeout ? kTimeout : kError);
    }
    m_core.sendRaw(QByteArray(1, 'C'));
    readBlock(true, m_core.rxTimeout);
}

void YmodemReceiver::onBlock0(int r)
{
    m_lastResult = r;
    if (r == 0) {
        m_core.sendRaw(QByteArray(1, char(ACK)));
        return block0Came();
    }
    if (r == kCan)
        return m_core.finish(kError);
    if (r == kEot) {
        qDebug("Pathname fetch returned EOT");
        m_core.sendRaw(QByteArray(1, char(ACK)));
    }
    if (r == kTimeout && m_eotSeen) {
        // the sender had nothing more after its file: the batch is over, the file is good
        m_core.log(QStringLiteral("ymodem: end of batch"));
        return m_core.finish(ZCOMPL);
    }
    if (r == kEot || r == kTimeout)
        return askBlock0();
    // kBad and any other code purge first; endPurge() then asks for block 0 again.
    purge();
}

void YmodemReceiver::block0Came()
{
    // Cleared here, so that only this file's own EOT lets a later quiet wait end the batch.
    m_eotSeen = false;
    const QByteArray block0 = m_core.ypar.data();
    // A block 0 whose name starts with NUL is the sender's end of the batch.
    if (block0.isEmpty() || block0.at(0) == '\0') {
        m_core.log(QStringLiteral("ymodem: end of batch"));
        return m_core.finish(ZCOMPL);
    }
    m_file.setConversion(ZCBIN);
    if (m_file.open(block0) != 0) {
        m_core.sendCancel();
        return m_core.finish(kError);
    }
    m_core.fileStarted();
    beginFile();
}

// ---------------------------------------------------------------- one file

void YmodemReceiver::beginFile()
{
    // Data blocks number from 1; m_expected is 8-bit, so after 255 it wraps to 0 as block numbers
    // do.
    m_expected = 1;
    // The sender waits for a second request after block 0 is acknowledged.
    m_ctrl = 'C';
    m_errors = 0;
    m_firstBlock = true;
    askData();
}

void YmodemReceiver::askData()
{
    m_core.sendRaw(QByteArray(1, m_ctrl));
    // Example: with rxTimeout 1000 the first data wait is 1000 ms and later ones are 1200 ms.
    readBlock(false, m_firstBlock ? m_core.rxTimeout : 200 + m_core.rxTimeout);
}

void YmodemReceiver::onDataBlock(int r)
{
    if (r >= 0) {
        const int t = takeBlock(r);
        if (t == kTaken) {
            m_firstBlock = false;
            m_errors = 0;
        } else if (t != kDuplicate) {
            // An error from takeBlock() ends the run; a duplicate is only acknowledged again.
            return m_core.finish(t);
        }
        m_ctrl = char(ACK);
        return askData();
    }
    if (r == kEot) {
        // EOT CR ends the batch at once; a lone EOT ends the file
        m_state = State::EotTail;
        // Within one second, a CR makes this the end of the batch; a time-out ends only the file.
        return m_core.armTimer(1000);
    }
    if (r == kCan)
        return m_core.finish(kError);
    // Ten errors without a newly written block between them stop the transfer; duplicates do not
    // reset the count.
    if (++m_errors >= 10) {
        m_core.log(QStringLiteral("wcgetsec: sending CAN: stop"));
        m_core.sendCancel();
        return m_core.finish(kError);
    }
    // Bad blocks and garbage are purged first, while a plain time-out asks again at once.
    if (r != kTimeout)
        return purge();
    dataRetry();
}

void YmodemReceiver::dataRetry()
{
    if (m_firstBlock) {
        m_core.log(QStringLiteral("wcgetsec: sending WAITCRC"));
        m_ctrl = 'C';
    } else {
        m_core.log(QStringLiteral("wcgetsec: sending NAK"));
        m_ctrl = char(NAK);
    }
    askData();
}

// A good block: the expected one is written, the previous one again is only acknowledged.
int YmodemReceiver::takeBlock(int number)
{
    TransferCore::FileRecord &rec = m_core.rec;
    if (number == m_expected) {
        QByteArray d = m_core.ypar.data();
        // With a known size, the padding of the last block is cut. Example: size 1000 with 896
        // received keeps 104 bytes of a 128-byte block.
        if (rec.size >= 0)
            d.truncate(int(qBound<qint64>(0, rec.size - rec.bytesReceived, d.size())));
        if (!m_file.write(d.constData(), d.size())) {
            m_core.logf("wcrx: write error: %s", qUtf8Printable(m_file.errorString()));
            m_core.sendCancel();
            return kError;
        }
        rec.bytesReceived += d.size();
        m_core.progress();
        ++m_expected;
        return kTaken;
    }
    // The compare is 8-bit, so with m_expected at 0 after a wrap, block 255 still counts as the
    // duplicate.
    if (number == quint8(m_expected - 1)) {
        m_core.log(QStringLiteral("wcrx: received dup sectors"));
        return kDuplicate;
    }
    m_core.logf("wcrx: sync error: block %d, expected %d", number, m_expected);
    m_core.sendCancel();
    return kError;
}

void YmodemReceiver::eotTail(int next)
{
    const bool batchEnds = next == '\r';
    if (batchEnds)
        m_core.log(QStringLiteral("wcgetsec: ETB received"));
    else if (next >= 0)
        m_core.unread(quint8(next));
    // The file is closed before the ACK, so a failed close ends the run without acknowledging.
    if (!m_file.close())
        return m_core.finish(kError);
    m_core.sendRaw(QByteArray(1, char(ACK)));
    if (batchEnds)
        return m_core.finish(ZCOMPL);
    // A lone EOT ends only this file: the next block 0 is asked for with fresh attempts, and a
    // quiet sender now ends the batch successfully.
    m_attempt = 0;
    m_lastResult = kTimeout;
    m_eotSeen = true;
    askBlock0();
}

// ---------------------------------------------------------------- the block reader

void YmodemReceiver::readBlock(bool block0, int firstWaitMs)
{
    m_block0 = block0;
    m_state = State::Block;
    // Any half-read block is dropped, and the CAN and garbage counts start over.
    m_core.ypar.reset();
    m_lastCan = false;
    m_garbage = 0;
    m_core.armTimer(firstWaitMs);
}

// false when the bytes ran out before a block, EOT or CAN was complete
bool YmodemReceiver::readBlockBytes()
{
    // Bytes are parsed only until one completes a result; the rest stay waiting for the next pass
    // of onInput().
    for (int c; (c = m_core.pollByte()) >= 0;) {
        const int r = pushBlockByte(quint8(c));
        if (r != kMore) {
            blockResult(r);
            return true;
        }
    }
    // Each pause in input rearms the wait with rxTimeout, so firstWaitMs only covers the first
    // byte.
    m_core.armTimer(m_core.rxTimeout);
    return false;
}

// A block number, kEot, kCan (two CAN in a row), kBad (bad block or garbage), or kMore.
int YmodemReceiver::pushBlockByte(quint8 c)
{
    YmodemBlockParser &ypar = m_core.ypar;
    switch (ypar.push(c)) {
    case YmodemBlockParser::None:
        return kMore;
    case YmodemBlockParser::LongBlockStart:
        m_core.log(QStringLiteral("wcgetsec: STX received"));
        return kMore;
    case YmodemBlockParser::Block:
        if (ypar.crc16())
            m_core.logf("wcrx: SOH received: block number: %d, CRC ok", ypar.blockNumber());
        else
            m_core.logf("wcrx: SOH received: block number: %d", ypar.blockNumber());
        return ypar.blockNumber();
    case YmodemBlockParser::BadBlock:
        m_core.logf("wcgetsec: SOH received: %s", ypar.error());
        return kBad;
    case YmodemBlockParser::Eot:
        m_core.log(QStringLiteral("wcgetsec: EOT received"));
        return kEot;
    case YmodemBlockParser::Can:
        m_core.log(QStringLiteral("wcgetsec: CAN received"));
        // A second CAN with no stray byte since the first one reports kCan.
        if (m_lastCan) {
            m_core.log(QStringLiteral("wcgetsec: sender cancelled"));
            return kCan;
        }
        m_lastCan = true;
        return kMore;
    case YmodemBlockParser::Other:
        m_lastCan = false;
        // Up to 1100 stray bytes are skipped, and the 1101st counts as a bad block.
        if (++m_garbage > 1100) {
            m_core.logf("wcgetsec: unexpected header received: 0x%02x", ypar.otherByte());
            return kBad;
        }
        return kMore;
    }
    return kMore;
}

void YmodemReceiver::blockResult(int r)
{
    // m_block0, set by readBlock(), sends every result, time-outs included, to the phase that
    // asked.
    if (m_block0)
        onBlock0(r);
    else
        onDataBlock(r);
}

// ---------------------------------------------------------------- garbage

void YmodemReceiver::purge()
{
    m_core.log(QStringLiteral("wcgetsec: removing garbage"));
    m_state = State::Purge;
    m_purged = 0;
    m_core.armTimer(1000);
}

// up to 1000 bytes, each within a second of the one before
bool YmodemReceiver::purgeBytes()
{
    // Example: with 1200 bytes waiting, 1000 are skipped and the purge ends, leaving 200 for the
    // block reader in the same onInput() loop.
    while (m_purged < 1000 && m_core.pollByte() >= 0)
        ++m_purged;
    if (m_purged >= 1000) {
        endPurge();
        return true;
    }
    // Each read rearms the second, so the purge lasts until input pauses for a full second.
    m_core.armTimer(1000);
    return false;
}

void YmodemReceiver::endPurge()
{
    // After a purge, block 0 is asked for again, or the data block is asked for with 'C' before
    // the first block and NAK after it.
    if (m_block0)
        askBlock0();
    else
        dataRetry();
}
