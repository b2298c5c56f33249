#include "gadget_script.h"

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
    return result;
}
