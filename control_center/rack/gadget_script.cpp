#include "gadget_script.h"

// The V4 memory manager's counters: Qt 5.15's QJSEngine offers no heap limit of its own. The
// private headers come from the package pinned to the installed Qt (scripts/install-deps.sh).
#include <private/qv4engine_p.h>
#include <private/qv4mm_p.h>

std::atomic<quint64> GadgetScript::s_completedCalls{0};

QJSValue GadgetScript::evaluate(const QString &program, bool *interrupted)
{
    m_watchdog.arm();
    QJSValue result = m_engine.evaluate(program);
    *interrupted = m_watchdog.disarm();
    checkMemory();
    return result;
}

QJSValue GadgetScript::call(QJSValue &function, const QJSValueList &args, bool *interrupted)
{
    m_watchdog.arm();
    QJSValue result = function.call(args);
    *interrupted = m_watchdog.disarm();
    checkMemory();
    if (!*interrupted && !result.isError())
        s_completedCalls.fetch_add(1, std::memory_order_relaxed);
    return result;
}

qint64 GadgetScript::heapBytes() const
{
    const QV4::MemoryManager *mm = const_cast<QJSEngine &>(m_engine).handle()->memoryManager;
    return qint64(mm->getAllocatedMem() + mm->unmanagedHeapSize);
}

void GadgetScript::checkMemory()
{
    if (m_exhausted || heapBytes() <= m_memoryLimit)
        return;
    // Garbage counts until the next collection: only what a collection leaves is held.
    m_engine.collectGarbage();
    m_exhausted = heapBytes() > m_memoryLimit;
}
