/*
 * Checks DockRegistry with docks parented to a QMainWindow: lookup is by exact, case-sensitive
 * object name, a suffixed added instance is found only under its full name, and a dock leaves the
 * registry when it is destroyed as well as when it is removed.
 */
#include "dock_registry.h"
#include "dock_titles.h"

#include <QMainWindow>
#include <QtTest>

// The main window's list of docks: exact names, added instances apart, destroyed docks gone.
class tst_DockRegistry : public QObject
{
    Q_OBJECT
private slots:
    void findsByExactName();
};

void tst_DockRegistry::findsByExactName()
{
    QMainWindow window;
    DockRegistry registry;
    auto *history = new QDockWidget(&window);
    history->setObjectName(DockTitles::history());
    auto *added = new QDockWidget(&window);
    added->setObjectName(DockTitles::queue() + QStringLiteral(".2"));
    auto *unnamed = new QDockWidget(&window);
    registry.add(history);
    registry.add(added);
    registry.add(unnamed);
    // A dock with no object name and a null pointer are both left out, so only two entries are
    // counted.
    registry.add(nullptr);

    QCOMPARE(registry.count(), 2);
    QCOMPARE(registry.find(QStringLiteral("History")), history);
    QCOMPARE(registry.find<QDockWidget>(QStringLiteral("Queue.2")), added);
    // The bare queue title finds nothing, because the only queue dock is registered under the name
    // with .2 added.
    QCOMPARE(registry.find(DockTitles::queue()), nullptr);
    QCOMPARE(registry.find(QStringLiteral("history")), nullptr);

    delete history; // a destroyed dock drops out by itself
    QCOMPARE(registry.find(DockTitles::history()), nullptr);
    QCOMPARE(registry.count(), 1);
    // Explicit removal works as well and leaves the registry empty.
    registry.remove(added);
    QCOMPARE(registry.find(QStringLiteral("Queue.2")), nullptr);
    QCOMPARE(registry.count(), 0);
}

QTEST_MAIN(tst_DockRegistry)
#include "tst_dock_registry.moc"
