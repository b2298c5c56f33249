#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class QJSEngine;

// Interrupts a script engine whose current evaluation runs longer than the limit. The GUI thread
// arms it around each evaluate() or call() (an uncontended lock, no wake-up); a thread of its own
// looks a few times per second and calls QJSEngine::setInterrupted, which is safe from another
// thread. The engine must outlive it.
class ScriptWatchdog
{
public:
    explicit ScriptWatchdog(QJSEngine *engine, int limitMs = 500);
    ~ScriptWatchdog();
    ScriptWatchdog(const ScriptWatchdog &) = delete;
    ScriptWatchdog &operator=(const ScriptWatchdog &) = delete;

    void arm();
    // True when the evaluation since arm() was interrupted; the engine is usable again after.
    bool disarm();

private:
    using Clock = std::chrono::steady_clock;
    void run();

    QJSEngine *m_engine;
    const std::chrono::milliseconds m_limit;
    std::mutex m_mutex; // guards the fields below and the decision to interrupt
    bool m_armed = false;
    bool m_fired = false;
    Clock::time_point m_armedAt;
    std::mutex m_stopMutex;
    std::condition_variable m_stopWake;
    bool m_stop = false;
    std::thread m_thread;
};
