#pragma once

#include <QtGlobal>

#include <ctime>

#include <pthread.h>

// The processor time of the thread that made it, readable from any thread while that one lives.
// Unlike the wall clock, the time the thread waits for a core on a busy machine does not count:
// what it measures is the work the thread did. It stands still while the thread blocks too, so it
// times work, not a window's lateness (LatenessProbe in thread_lateness.h does that).
class ThreadCpuClock
{
public:
    ThreadCpuClock()
    {
        if (::pthread_getcpuclockid(::pthread_self(), &m_clock) != 0)
            m_clock = CLOCK_THREAD_CPUTIME_ID;
    }
    qint64 nsecs() const
    {
        timespec t{};
        ::clock_gettime(m_clock, &t);
        return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
    }
    qint64 msecs() const { return nsecs() / 1000000; }

private:
    clockid_t m_clock = CLOCK_THREAD_CPUTIME_ID;
};
