#pragma once

#include <QDockWidget>
#include <QHash>
#include <QPointer>
#include <QString>

// The main window's own list of its docks, by object name (the translated title, DockTitles).
// Components that must reach another dock (the table docks' depth trim reaches "History" and
// "Repeat command") look it up here instead of searching every child of the window on each use.
//
// How the main window uses it:
//   - it owns one DockRegistry (a member; never a process-wide instance);
//   - it adds every dock right after creating it (`add(dock)`), standard and added ones alike;
//     an added dock ("Queue.2") is listed under its own name and so never answers a standard title;
//   - it hands the registry to each table dock (`i_TelbusTableWidget::setDockRegistry`) before
//     records flow;
//   - a dock that is destroyed drops out by itself (the registry holds guarded pointers);
//     `remove` is for a dock that is renamed or handed to another window.
class DockRegistry
{
public:
    // Lists the dock under its current object name; a dock already listed under that name is
    // replaced. A dock without a name is not listed.
    void add(QDockWidget *dock);
    void remove(QDockWidget *dock);
    // The dock listed under exactly this name, or null.
    QDockWidget *find(const QString &name) const;
    template <class T> T *find(const QString &name) const { return qobject_cast<T *>(find(name)); }
    int count() const;

private:
    QHash<QString, QPointer<QDockWidget>> m_docks;
};
