/*
 * Qt Test suite for ZADockWidget and its ZADock frame. Each test builds a QMainWindow holding one
 * or more docks, fires the dock's menu actions (show, add or close, place, allow, movable,
 * floating, tab and split, size hints) and checks the dock's state and the window layout that
 * result. Each *_data slot fills a table whose rows the matching test reads with QFETCH. Tests
 * that depend on real visibility or areas show the window and wait for it to be exposed first.
 * Docks made with new belong to the main window and are freed with it.
 */
#include "za_dock.h"
#include "za_dock_widget.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTimer>
#include <QtTest>

// QTest runs every private slot as a test in declaration order and feeds each name_data table into
// the slot called name.
class TestZADockWidget : public QObject
{
    Q_OBJECT

private slots:
    void identity();
    void addAction_data();
    void addAction();
    void showActionToggles();
    void coveredTabKeepsShowActionChecked();
    void menuRules();
    void tabAndSplitMenusListOtherDocks();
    void tabIntoMovesDock();
    void frameDefaults();
    void sizeDialog_data();
    void sizeDialog();
};

// The title becomes the object name, so findChild can find the dock by name, and the window title
// gains the " [*]" placeholder that Qt fills in for a modified window.
void TestZADockWidget::identity()
{
    QMainWindow mw;
    ZADockWidget dock(QStringLiteral("History"), &mw);
    QCOMPARE(dock.objectName(), QStringLiteral("History"));
    QCOMPARE(dock.windowTitle(), QStringLiteral("History [*]"));
    QCOMPARE(dock.actionShow->text(), QStringLiteral("History"));
    QVERIFY(dock.actionShow->isChecked());
    QVERIFY(!dock.actionAdd->isVisible());
    QVERIFY(dock.dockVisible);
    QCOMPARE(dock.widget(), static_cast<QWidget *>(dock.dockFrame));
    QCOMPARE(dock.dockMenu->title(), QStringLiteral("History"));
    QCOMPARE(mw.findChild<ZADockWidget *>(QStringLiteral("History")), &dock);
}

// Per these rows, only a title ending in a dot and a number above zero (Queue.3, Command
// Schedule.12) turns the add action into Close; Queue, Queue.0, Queue.x, Queue. and Queue.-2 keep
// "Add new dock...".
void TestZADockWidget::addAction_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("closes");
    QTest::newRow("Queue") << "Queue" << false;
    QTest::newRow("Queue.0") << "Queue.0" << false;
    QTest::newRow("Queue.x") << "Queue.x" << false;
    QTest::newRow("Queue.") << "Queue." << false;
    QTest::newRow("Queue.-2") << "Queue.-2" << false;
    QTest::newRow("Queue.3") << "Queue.3" << true;
    QTest::newRow("Command Schedule.12") << "Command Schedule.12" << true;
}

void TestZADockWidget::addAction()
{
    QFETCH(QString, title);
    QFETCH(bool, closes);
    QMainWindow mw;
    ZADockWidget dock(title, &mw);
    QCOMPARE(dock.actionAdd->text(), closes ? QStringLiteral("Close") : QStringLiteral("Add new dock..."));

    QSignalSpy added(&dock, &ZADockWidget::onAddNewWidget);
    QSignalSpy closed(&dock, &ZADockWidget::onCloseWidget);
    // The action starts hidden, as identity checks, so it is shown before being triggered as a
    // menu entry.
    dock.actionAdd->setVisible(true);
    dock.actionAdd->trigger();
    QCOMPARE(added.count(), closes ? 0 : 1);
    QCOMPARE(closed.count(), closes ? 1 : 0);
    // On close, the signal's first argument is the dock's own title.
    if (closes)
        QCOMPARE(closed.at(0).at(0).toString(), title);
}

void TestZADockWidget::showActionToggles()
{
    QMainWindow mw;
    auto *dock = new ZADockWidget(QStringLiteral("Tree"), &mw);
    mw.addDockWidget(Qt::LeftDockWidgetArea, dock);
    mw.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mw));
    QVERIFY(!dock->isHidden());

    // Whatever the check state says, a shown dock is hidden and a hidden one shown.
    dock->actionShow->setChecked(false);
    // Triggering a checkable action flips its check state first, so here it becomes checked, yet
    // the dock still hides and the check ends up false to match.
    dock->actionShow->trigger();
    QVERIFY(dock->isHidden());
    QVERIFY(!dock->actionShow->isChecked());
    QVERIFY(!dock->dockVisible);

    dock->actionShow->trigger();
    QVERIFY(!dock->isHidden());
    QVERIFY(dock->actionShow->isChecked());
    QVERIFY(dock->dockVisible);
}

// Raising one tab of a tabified pair hides the other tab's contents. dockVisible follows that, but
// actionShow stays checked because the dock was never closed.
void TestZADockWidget::coveredTabKeepsShowActionChecked()
{
    QMainWindow mw;
    mw.setCentralWidget(new QWidget);
    auto *a = new ZADockWidget(QStringLiteral("History"), &mw);
    auto *b = new ZADockWidget(QStringLiteral("Queue"), &mw);
    mw.addDockWidget(Qt::RightDockWidgetArea, a);
    mw.addDockWidget(Qt::RightDockWidgetArea, b);
    mw.tabifyDockWidget(a, b);
    mw.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mw));
    b->raise();
    // Tab switches reach the docks through queued events, so the check polls for up to 2000 ms.
    QTRY_VERIFY_WITH_TIMEOUT(!a->dockVisible, 2000);
    QVERIFY(b->dockVisible);
    QVERIFY(a->actionShow->isChecked());
    a->raise();
    QTRY_VERIFY_WITH_TIMEOUT(a->dockVisible, 2000);
}

void TestZADockWidget::menuRules()
{
    QMainWindow mw;
    auto *dock = new ZADockWidget(QStringLiteral("Fields"), &mw);
    mw.addDockWidget(Qt::BottomDockWidgetArea, dock);
    mw.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mw));

    // Called directly, as opening the context menu would do, so that the enabled and checked
    // states are computed.
    dock->updateContextMenu();
    // The area that holds the dock cannot be forbidden.
    QVERIFY(!dock->actionAllowBottom->isEnabled());
    QVERIFY(dock->actionAllowLeft->isEnabled());
    QVERIFY(dock->actionPlaceBottom->isChecked());
    QVERIFY(dock->actionMovable->isChecked());
    QVERIFY(dock->actionFloatable->isChecked());

    // Move through the menu: the dock goes left, and left becomes the unforbiddable area.
    dock->actionPlaceLeft->trigger();
    QCOMPARE(mw.dockWidgetArea(dock), Qt::LeftDockWidgetArea);
    QVERIFY(!dock->actionAllowLeft->isEnabled());
    QVERIFY(dock->actionAllowBottom->isEnabled());

    // Forbidding an area disables its place action.
    dock->actionAllowTop->trigger();
    QVERIFY(!(dock->allowedAreas() & Qt::TopDockWidgetArea));
    QVERIFY(!dock->actionPlaceTop->isEnabled());

    // Without "Movable" the area actions and "Floatable" are off until it is back.
    dock->actionMovable->trigger();
    QVERIFY(!(dock->features() & QDockWidget::DockWidgetMovable));
    // Both action groups are switched off as a whole, not action by action.
    QVERIFY(!dock->placeAreasGroup->isEnabled());
    QVERIFY(!dock->allowedAreasGroup->isEnabled());
    QVERIFY(!dock->actionFloatable->isEnabled());
    dock->actionMovable->trigger();
    QVERIFY(dock->placeAreasGroup->isEnabled());
    QVERIFY(dock->actionFloatable->isEnabled());

    // Floating disables "Floatable" (a floating dock must stay floatable).
    dock->actionFloating->trigger();
    QVERIFY(dock->isFloating());
    QVERIFY(!dock->actionFloatable->isEnabled());
    dock->actionFloating->trigger();
    QVERIFY(!dock->isFloating());
    QVERIFY(dock->actionFloatable->isEnabled());

    dock->actionClosable->trigger();
    QVERIFY(!(dock->features() & QDockWidget::DockWidgetClosable));
    dock->actionVerticalTitleBar->trigger();
    QVERIFY(dock->features() & QDockWidget::DockWidgetVerticalTitleBar);
}

// Returns the texts in menu order, so a comparison checks both the entries and their order.
static QStringList actionTexts(const QMenu *menu)
{
    QStringList out;
    for (const QAction *a : menu->actions())
        out << a->text();
    return out;
}

// Dock c is added and then removed, leaving a with b as its only valid target; a itself never
// appears in its own menus.
void TestZADockWidget::tabAndSplitMenusListOtherDocks()
{
    QMainWindow mw;
    auto *a = new ZADockWidget(QStringLiteral("History"), &mw);
    auto *b = new ZADockWidget(QStringLiteral("Queue"), &mw);
    auto *c = new ZADockWidget(QStringLiteral("Queue.1"), &mw);
    mw.addDockWidget(Qt::RightDockWidgetArea, a);
    mw.addDockWidget(Qt::RightDockWidgetArea, b);
    mw.addDockWidget(Qt::LeftDockWidgetArea, c);
    // A closed added dock leaves the window: it must not be offered as a target.
    mw.removeDockWidget(c);

    a->updateContextMenu();
    const QStringList expected{QStringLiteral("Queue")};
    QCOMPARE(actionTexts(a->menuTabInto), expected);
    QCOMPARE(actionTexts(a->menuSplitHorizontally), expected);
    QCOMPARE(actionTexts(a->menuSplitVertically), expected);
    // Rebuilt, not appended to, each time the menu opens.
    a->updateContextMenu();
    QCOMPARE(actionTexts(a->menuTabInto), expected);
}

void TestZADockWidget::tabIntoMovesDock()
{
    QMainWindow mw;
    auto *a = new ZADockWidget(QStringLiteral("History"), &mw);
    auto *b = new ZADockWidget(QStringLiteral("Queue"), &mw);
    mw.addDockWidget(Qt::RightDockWidgetArea, a);
    mw.addDockWidget(Qt::LeftDockWidgetArea, b);
    b->updateContextMenu();
    // With only a and b, b's "tab into" menu offers just a.
    QCOMPARE(b->menuTabInto->actions().size(), 1);
    b->menuTabInto->actions().first()->trigger();
    // Tabbing moves b from the left area into a's right area.
    QCOMPARE(mw.dockWidgetArea(b), Qt::RightDockWidgetArea);
    QVERIFY(mw.tabifiedDockWidgets(a).contains(b));

    b->updateContextMenu();
    // b goes back to the left so the split can be seen moving it to the right again. The menu was
    // built before this move and its action still targets a.
    mw.addDockWidget(Qt::LeftDockWidgetArea, b);
    QAction *split = b->menuSplitVertically->actions().first();
    split->trigger();
    QCOMPARE(mw.dockWidgetArea(b), Qt::RightDockWidgetArea);

    // A target that has gone since the menu opened is ignored.
    b->updateContextMenu();
    QAction *stale = b->menuTabInto->actions().first();
    // The action was built while a existed; after a is deleted, triggering it leaves b where it
    // was.
    delete a;
    stale->trigger();
    QCOMPARE(mw.dockWidgetArea(b), Qt::RightDockWidgetArea);
}

void TestZADockWidget::frameDefaults()
{
    // No parent: the frame's defaults are checked on its own.
    ZADock frame(QStringLiteral("Tree"));
    // (-1, -1) is an invalid QSize, meaning no preferred size.
    QCOMPARE(frame.sizeHint(), QSize(-1, -1));
    QCOMPARE(frame.minimumSizeHint(), QSize(125, 75));
    QCOMPARE(frame.font().pointSize(), 8);
    const ZADock::SizeSettings s = frame.currentSettings();
    QCOMPARE(s.maxSize, QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
}

// Each row gives whether the dialog is accepted, the value typed into both max-size pairs, and the
// frame maximum expected afterwards.
void TestZADockWidget::sizeDialog_data()
{
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QSize>("maxValue");
    QTest::addColumn<QSize>("expectedMax");
    QTest::newRow("accept") << true << QSize(400, 300) << QSize(400, 300);
    // -1 means no limit; Qt would otherwise make the dock 0 x 0.
    QTest::newRow("accept -1") << true << QSize(-1, -1) << QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    QTest::newRow("cancel") << false << QSize(400, 300) << QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

void TestZADockWidget::sizeDialog()
{
    QFETCH(bool, accept);
    QFETCH(QSize, maxValue);
    QFETCH(QSize, expectedMax);

    QMainWindow mw;
    auto *dock = new ZADockWidget(QStringLiteral("Hex View"), &mw);
    mw.addDockWidget(Qt::LeftDockWidgetArea, dock);
    mw.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mw));

    const QSize dockMaxBefore = dock->maximumSize();

    // Drive the real modal dialog, as the menu action opens it.
    QString title;
    QList<int> shown;
    int maxMinimum = 0;
    // trigger() blocks inside the modal dialog's exec(), so this zero-delay timer runs once that
    // event loop has started. It records each spin box's initial value (-100 if the box is
    // missing), types the row's values, and clicks Ok or Cancel.
    QTimer::singleShot(0, [&] {
        auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!d)
            return;
        title = d->windowTitle();
        const char *names[] = {"hintWidth", "hintHeight", "minHintWidth", "minHintHeight",
                               "maxWidth",  "maxHeight",  "dockMaxWidth", "dockMaxHeight"};
        const int values[] = {
            200, 150, 50, 40, maxValue.width(), maxValue.height(), maxValue.width(), maxValue.height()};
        // names and values are paired by index: preferred size, minimum size, frame maximum, then
        // dock maximum.
        for (int i = 0; i < 8; ++i) {
            auto *spin = d->findChild<QSpinBox *>(QLatin1String(names[i]));
            shown << (spin ? spin->value() : -100);
            if (spin)
                spin->setValue(values[i]);
        }
        if (auto *spin = d->findChild<QSpinBox *>(QStringLiteral("maxWidth")))
            maxMinimum = spin->minimum();
        const QList<QPushButton *> buttons = d->findChildren<QPushButton *>();
        for (QPushButton *b : buttons) {
            if (b->text() == (accept ? QStringLiteral("Ok") : QStringLiteral("Cancel")))
                b->click();
        }
        // If no button matched, the dialog is rejected so that exec() returns and the test cannot
        // hang.
        if (d->isVisible())
            d->reject();
    });
    dock->actionChangeSizeHints->trigger();

    QCOMPARE(title, QStringLiteral("Hex View"));
    // The dialog opens on the frame's defaults (see frameDefaults) and on the dock's maximum as it
    // was before.
    const QList<int> expectedShown{
        -1, -1, 125, 75, QWIDGETSIZE_MAX, QWIDGETSIZE_MAX, dockMaxBefore.width(), dockMaxBefore.height()};
    QCOMPARE(shown, expectedShown);
    // A minimum of -1 on maxWidth lets the user type -1 to mean no limit.
    QCOMPARE(maxMinimum, -1);

    ZADock *frame = dock->dockFrame;
    QCOMPARE(frame->sizeHint(), accept ? QSize(200, 150) : QSize(-1, -1));
    QCOMPARE(frame->minimumSizeHint(), accept ? QSize(50, 40) : QSize(125, 75));
    QCOMPARE(frame->maximumSize(), expectedMax);
    // After Cancel, the dock keeps its earlier maximum; after Ok, it gets the same maximum as the
    // frame.
    QCOMPARE(dock->maximumSize(), accept ? expectedMax : dockMaxBefore);
}

QTEST_MAIN(TestZADockWidget)
#include "tst_za_dock_widget.moc"
