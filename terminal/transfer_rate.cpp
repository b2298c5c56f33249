/*
 * Turns byte counts into bytes per second on an injected clock or the constructor's QElapsedTimer;
 * tick() times from the first tick after start(), and final() times from start() itself.
 */
#include "transfer_rate.h"

#include "transfer_status_text.h"

TransferRate::TransferRate(Clock clock) : m_clock(std::move(clock))
{
    m_monotonic.start();
    start();
}

qint64 TransferRate::now() const
{
    return m_clock ? m_clock() : m_monotonic.elapsed();
}

void TransferRate::start()
{
    m_startMs = now();
    m_firstTickMs = -1;
}

qint64 TransferRate::tick(qint64 done, qint64 startOffset)
{
    const qint64 t = now();
    // The first tick after start() only sets the origin for later ticks.
    if (m_firstTickMs < 0) {
        m_firstTickMs = t;
        return 0;
    }
    return TransferStatusText::rate(done, startOffset, t - m_firstTickMs);
}

qint64 TransferRate::final(qint64 done, qint64 startOffset) const
{
    return TransferStatusText::rate(done, startOffset, now() - m_startMs);
}
