#pragma once

#include <QElapsedTimer>

#include <functional>

// The rate figures of the running transfer. Its elapsed time runs on a monotonic clock from the
// transfer's first status tick, not as a sum of ticks: every write of the terminal sleeps on the GUI
// thread, so ticks that fall into those pauses arrive late and at once.
class TransferRate
{
public:
    using Clock = std::function<qint64()>; // milliseconds, never going back

    // without a clock: the process's monotonic clock
    explicit TransferRate(Clock clock = Clock());

    // a transfer starts; its first tick comes next
    void start();
    // One status tick: the bytes per second since the first tick, counting only what moved after the
    // start offset; 0 (the dash) on the first tick and whenever nothing can be said.
    qint64 tick(qint64 done, qint64 startOffset);
    // the figure when the transfer has ended, over its whole time on the same clock
    qint64 final(qint64 done, qint64 startOffset) const;

private:
    qint64 now() const;

    Clock m_clock;
    QElapsedTimer m_monotonic;
    qint64 m_startMs = 0;
    qint64 m_firstTickMs = -1;
};
