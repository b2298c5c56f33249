#include "script_watchdog.h"

#include <QJSEngine>

ScriptWatchdog::ScriptWatchdog(QJSEngine *engine, int limitMs)
    : m_engine(engine), m_limit(limitMs), m_thread([this] { run(); })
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
    std::lock_guard<std::mutex> lock(m_mutex);
    m_armed = true;
    m_fired = false;
    m_armedAt = Clock::now();
}

bool ScriptWatchdog::disarm()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_armed = false;
    const bool fired = m_fired;
    m_fired = false;
    if (fired)
        m_engine->setInterrupted(false);
    return fired;
}

void ScriptWatchdog::run()
{
    const auto period = std::max(std::chrono::milliseconds(10), m_limit / 5);
    std::unique_lock<std::mutex> stopLock(m_stopMutex);
    while (!m_stopWake.wait_for(stopLock, period, [this] { return m_stop; })) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_armed && !m_fired && Clock::now() - m_armedAt >= m_limit) {
            m_fired = true;
            m_engine->setInterrupted(true);
        }
    }
}
