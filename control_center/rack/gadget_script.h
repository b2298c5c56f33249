#pragma once

#include "script_watchdog.h"

#include <QJSEngine>
#include <QJSValue>

#include <atomic>

// A gadget's script engine with its watchdog: every evaluation and call is bounded in time. No
// engine extensions are installed, so scripts see plain ECMAScript only.
class GadgetScript
{
public:
    explicit GadgetScript(int limitMs = 500) : m_watchdog(&m_engine, limitMs) {}

    QJSEngine *engine() { return &m_engine; }
    // `interrupted` tells whether the watchdog stopped a script that ran too long.
    QJSValue evaluate(const QString &program, bool *interrupted);
    QJSValue call(QJSValue &function, const QJSValueList &args, bool *interrupted);
    // Calls in this process that ran to their end without an error (what a benchmark may count).
    static quint64 completedCalls() { return s_completedCalls.load(std::memory_order_relaxed); }

private:
    static std::atomic<quint64> s_completedCalls;
    QJSEngine m_engine; // declared first: the watchdog goes before the engine
    ScriptWatchdog m_watchdog;
};
