#pragma once

#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <thread>

class QJSEngine;

// Interrupts a script engine whose current evaluation has used more than the limit of processor
// time on the thread that runs it. The GUI thread arms it around each evaluate() or call() (an
// uncontended lock, no wake-up, no clock read); a thread of its own looks a few times per second,
// counts the evaluation's time from its first look (so an evaluation is cut after between the
// limit and the limit plus one look's period of its work) and calls QJSEngine::setInterrupted,
// which is safe from another thread. The engine must outlive it.
//
// Processor time, not the wall clock: a script cannot wait on anything but the processor, so its
// own time is what it costs the window; a busy machine that keeps the thread from a core must not
// switch a gauge off.
class ScriptWatchdog
{
public:
    explicit ScriptWatchdog(QJSEngine *engine, int limitMs = 500);
    ~ScriptWatchdog();
    ScriptWatchdog(const ScriptWatchdog &) = delete;
    ScriptWatchdog &operator=(const ScriptWatchdog &) = delete;

    // Called on the thread that then runs the script, and disarmed there before it ends.
    void arm();
    // True when the evaluation since arm() was interrupted; the engine is usable again after.
    bool disarm();

private:
    void run();

    QJSEngine *m_engine;
    const std::int64_t m_limitNs;
    const int m_limitMs;
    std::mutex m_mutex; // guards the fields below and the decision to interrupt
    bool m_armed = false;
    bool m_fired = false;
    clockid_t m_clock = CLOCK_MONOTONIC; // the armed thread's processor clock
    std::int64_t m_firstSeenNs = -1;     // that clock at the first look since arm()
    std::mutex m_stopMutex;
    std::condition_variable m_stopWake;
    bool m_stop = false;
    std::thread m_thread;
};
