#pragma once

#include "script_watchdog.h"

#include <QJSEngine>
#include <QJSValue>
#include <QVarLengthArray>

#include <atomic>
#include <chrono>

// A gadget's script engine with its watchdog: every evaluation and call is bounded in time, and
// after each one the engine's heap is held to a soft bound. No engine extensions are installed,
// so scripts see plain ECMAScript only.
class GadgetScript
{
public:
    // Script data one engine may hold: far above what a gadget's few values and state need.
    static constexpr qint64 DefaultMemoryLimit = 64 * 1024 * 1024;

    // A memory limit of 0 or less leaves the engine unbounded and uncounted (what the check costs can
    // be measured against that).
    explicit GadgetScript(int limitMs = 500, qint64 memoryLimit = DefaultMemoryLimit);
    ~GadgetScript();
    GadgetScript(const GadgetScript &) = delete;
    GadgetScript &operator=(const GadgetScript &) = delete;

    QJSEngine *engine() { return &m_engine; }
    // `interrupted` tells whether the watchdog stopped a script that ran too long.
    QJSValue evaluate(const QString &program, bool *interrupted);
    QJSValue call(QJSValue &function, const QJSValueList &args, bool *interrupted);
    // Calls in this process that ran to their end without an error (what a benchmark may count).
    static quint64 completedCalls() { return s_completedCalls.load(std::memory_order_relaxed); }

    // What the engine holds now: its heap, the strings its values own and the data of its array
    // buffers. Exact, so each may walk the whole heap: the check after a call uses cheaper estimates.
    qint64 heapBytes() const;
    qint64 arrayBufferBytes() const;
    qint64 memoryLimit() const { return m_memoryLimit; }
    // An evaluation left more than the limit in the engine, even after a collection: the engine
    // should go (deleting it gives its memory back). A single call that allocates without bound
    // cannot be stopped while it runs.
    bool exhausted() const { return m_exhausted; }

private:
    using AllocatorMark = QVarLengthArray<quintptr, 12>;
    using Clock = std::chrono::steady_clock;
    AllocatorMark allocatorMark() const;
    qint64 engineBytes() const;
    qint64 outsideEngineBytes() const;
    void checkMemory();
    qint64 arrayBufferEstimate();
    qint64 walkArrayBuffers(const AllocatorMark &mark) const;

    // The block allocator's state at the last walk over the heap for array buffers, and what it found.
    mutable AllocatorMark m_walkedMark;
    mutable qint64 m_arrayBufferBytes = 0;
    // Since that walk: the allocator's state at the last check, the checks that found it moved, and
    // the least resident memory of the process outside the engine's own count, read at most once a
    // millisecond.
    mutable AllocatorMark m_checkedMark;
    mutable int m_movedChecks = 0;
    mutable qint64 m_outsideLow = 0;
    Clock::time_point m_outsideReadAt;
    // Whether the last look at the process's resident memory found it. Each look opens and closes
    // /proc/self/statm: a descriptor kept by every engine would let many racks use up the process's.
    mutable bool m_residentKnown = false;

    static std::atomic<quint64> s_completedCalls;
    QJSEngine m_engine; // declared first: the watchdog goes before the engine
    ScriptWatchdog m_watchdog;
    const qint64 m_memoryLimit;
    bool m_exhausted = false;
};
