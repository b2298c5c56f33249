/*
 * Runs a background thread that, while the script thread is armed, samples that thread's processor
 * clock once per period. It interrupts the engine once the time since its first sample reaches the
 * limit. arm() and disarm() only change state under m_mutex; the destructor sets m_stop, wakes the
 * thread and joins it.
 */
#include "script_watchdog.h"

#include <QJSEngine>

#include <algorithm>
#include <chrono>

#include <pthread.h>

namespace {

std::int64_t nowNs(clockid_t clock)
{
    timespec t{};
    if (::clock_gettime(clock, &t) != 0)
        return 0;
    return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

} // namespace

ScriptWatchdog::ScriptWatchdog(QJSEngine *engine, int limitMs)
    : m_engine(engine), m_limitNs(std::int64_t(limitMs) * 1000000), m_limitMs(limitMs),
      m_thread([this] { run(); })
{
}

ScriptWatchdog::~ScriptWatchdog()
{
    {
        std::lock_guard<std::mutex> lock(m_stopMutex);
        m_stop = true;
    }
    m_stopWake.notify_all();
    m_thread.join();
}

void ScriptWatchdog::arm()
{
    clockid_t clock;
    // When the thread's processor clock is unavailable, the monotonic wall clock is used instead,
    // so the limit then also counts time spent off the processor.
    if (::pthread_getcpuclockid(::pthread_self(), &clock) != 0)
        clock = CLOCK_MONOTONIC;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_armed = true;
    m_fired = false;
    m_clock = clock;
    // -1 means there has been no look since arm(); the next look records its starting time.
    m_firstSeenNs = -1;
}

bool ScriptWatchdog::disarm()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_armed = false;
    const bool fired = m_fired;
    m_fired = false;
    // The interrupt flag is cleared only after a firing, so the engine can evaluate again.
    if (fired)
        m_engine->setInterrupted(false);
    return fired;
}

void ScriptWatchdog::run()
{
    // Looks happen every fifth of the limit, but no more often than every 10 ms. For example, a
    // 500 ms limit gives 100 ms looks, and a 30 ms limit gives 10 ms looks.
    const auto period = std::max(std::chrono::milliseconds(10), std::chrono::milliseconds(m_limitMs) / 5);
    std::unique_lock<std::mutex> stopLock(m_stopMutex);
    // wait_for returns true only once m_stop is set, which ends the loop; each timeout is one
    // look.
    while (!m_stopWake.wait_for(stopLock, period, [this] { return m_stop; })) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_armed || m_fired)
            continue;
        // The armed thread is inside the evaluation until it disarms, which takes the lock: its
        // clock stays valid while read under it.
        const std::int64_t now = nowNs(m_clock);
        if (m_firstSeenNs < 0)
            m_firstSeenNs = now;
        else if (now - m_firstSeenNs >= m_limitNs) {
            m_fired = true;
            m_engine->setInterrupted(true);
        }
    }
}
