/*
 * Holds docks in a hash keyed by object name with guarded pointers, so a destroyed dock reads as
 * null: find returns null for it, count skips it, and remove sweeps it out along with the given
 * dock.
 */
#include "dock_registry.h"

void DockRegistry::add(QDockWidget *dock)
{
    if (!dock || dock->objectName().isEmpty())
        return;
    m_docks.insert(dock->objectName(), dock);
}

void DockRegistry::remove(QDockWidget *dock)
{
    for (auto it = m_docks.begin(); it != m_docks.end();) {
        if (it.value() == dock || it.value().isNull())
            it = m_docks.erase(it);
        else
            ++it;
    }
}

QDockWidget *DockRegistry::find(const QString &name) const
{
    return m_docks.value(name).data();
}

int DockRegistry::count() const
{
    int n = 0;
    for (const QPointer<QDockWidget> &d : m_docks)
        n += d.isNull() ? 0 : 1;
    return n;
}
