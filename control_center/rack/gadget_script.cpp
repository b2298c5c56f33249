#include "gadget_script.h"

std::atomic<quint64> GadgetScript::s_completedCalls{0};

QJSValue GadgetScript::evaluate(const QString &program, bool *interrupted)
{
    m_watchdog.arm();
    QJSValue result = m_engine.evaluate(program);
    *interrupted = m_watchdog.disarm();
    return result;
}

QJSValue GadgetScript::call(QJSValue &function, const QJSValueList &args, bool *interrupted)
{
    m_watchdog.arm();
    QJSValue result = function.call(args);
    *interrupted = m_watchdog.disarm();
    if (!*interrupted && !result.isError())
        s_completedCalls.fetch_add(1, std::memory_order_relaxed);
    return result;
}
