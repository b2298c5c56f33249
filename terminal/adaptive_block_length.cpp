/*
 * Picks each ZMODEM subpacket length from the error count. start() resets the state for a data
 * phase, and next() is then called once per subpacket. The first five calls keep the starting
 * length. After that, a clean line lets best() grow the length. A new error count may halve it. An
 * unchanged count recomputes bytes per error from m_sent, and best() is asked only when that
 * figure moved by at least kBpeSlack.
 */
#include "adaptive_block_length.h"

#include <limits>

namespace {
constexpr int kSmallest = 32;
constexpr int kOverhead = 18;       // header share, escapes and CRC of one subpacket
constexpr int kFailedOverhead = 20; // and what a failed one costs on top
constexpr int kFirstCalls = 5;
constexpr qint64 kMinBytesPerError = 100;
constexpr qint64 kBpeSlack = 4;
} // namespace

void AdaptiveBlockLength::start(qint64 totalBytes, int startLength)
{
    m_total = qMax<qint64>(0, totalBytes);
    m_start = startLength;
    m_last = startLength;
    m_calls = 0;
    m_lastErrors = 0;
    m_lastBpe = 0;
    m_sent = 0;
}

int AdaptiveBlockLength::next(int errorCount, QStringList &log)
{
    int len;
    if (++m_calls <= kFirstCalls) {
        len = (errorCount > 0 && m_start > kLargest) ? kLargest : m_start;
    } else if (errorCount == 0) {
        len = m_start == kLargest ? m_start : best(0, 0, log);
    } else if (errorCount != m_lastErrors) {
        m_lastErrors = errorCount;
        len = m_last;
        // not on every error: a single resend is cheaper than shorter subpackets for the rest
        if (errorCount & 2) {
            // For example, a last length of 1024 with two errors gives 512, and 32 stays 32
            // because 16 is raised to kSmallest; counts of 1, 4 or 5 keep the length.
            len = qBound(kSmallest, len / 2, 512);
            log << QStringLiteral("calc_blklen: reduced to %1 due to error").arg(len);
        }
        m_lastBpe = 0;
    } else {
        // However many errors, the figure never drops below 100 bytes per error.
        const qint64 bpe = qMax(kMinBytesPerError, m_sent / errorCount);
        log << QStringLiteral("calc_blklen: old %1, new %2, d %3")
                   .arg(m_lastBpe)
                   .arg(bpe)
                   .arg(bpe - m_lastBpe);
        if (qAbs(bpe - m_lastBpe) < kBpeSlack) {
            len = m_last;
            log << QStringLiteral("calc_blklen: returned old value %1 due to low bpe diff").arg(len);
        } else {
            m_lastBpe = bpe;
            len = best(bpe, errorCount, log);
        }
    }
    m_last = len;
    // Each length is counted with its overhead, and this running total is what the bytes-per-error
    // figure divides.
    m_sent += len + kOverhead;
    return len;
}

// Costs are counted in 64 bits: a pipe's nominal size of 2,000,000,000 bytes overflows 32.
int AdaptiveBlockLength::best(qint64 bytesPerError, int errorCount, QStringList &log) const
{
    log << QStringLiteral("calc_blklen: calc total_bytes=%1, bpe=%2, ec=%3")
               .arg(m_total)
               .arg(bytesPerError)
               .arg(errorCount);
    qint64 bestCost = std::numeric_limits<qint64>::max();
    int bestLen = kSmallest;
    for (int len = kSmallest; len <= kLargest; len *= 2) {
        const qint64 ok = m_total / len + 1;
        // With m_total 10000 and 1000 bytes per error, length 128 gives ok 79, failed 146*79/1000
        // = 11 and cost 10000+1422+11*166 = 13248, cheaper than 256 (13660) or 64 (14050).
        const qint64 failed = bytesPerError > 0 ? (len + kOverhead) * ok / bytesPerError : 0;
        const qint64 cost = m_total + kOverhead * ok + failed * (len + kOverhead + kFailedOverhead);
        log << QStringLiteral("calc_blklen: blklen %1, ok %2, failed %3 -> %4")
                   .arg(len)
                   .arg(ok)
                   .arg(failed)
                   .arg(cost);
        if (cost < bestCost) {
            bestCost = cost;
            bestLen = len;
        }
    }
    // Growth is at most a doubling per call: with no errors 1024 is cheapest, yet after a length
    // of 128 this returns 256.
    bestLen = qMin(bestLen, 2 * m_last);
    log << QStringLiteral("calc_blklen: returned %1 as best").arg(bestLen);
    return bestLen;
}
