/*
 * A dock widget whose content is a ZADock frame, with a context menu that changes its features,
 * its allowed areas and its place, and can tab or split it into other docks of the same main
 * window. updateContextMenu refreshes the menu from the dock's live state each time the menu
 * opens, and the menu's actions write back through setFeature, allowArea and placeArea. Other
 * docks are listed and found by object name among the main window's ZADockWidget children. The
 * text of actionAdd chooses whether it emits a close or an add signal.
 */
#include "za_dock_widget.h"

#include "za_dock.h"

#include <QAction>
#include <QActionGroup>
#include <QContextMenuEvent>
#include <QMainWindow>
#include <QMenu>

namespace {

// Given a QActionGroup as parent, the new action also joins that group.
QAction *checkable(const QString &text, QObject *parent)
{
    auto *a = new QAction(text, parent);
    a->setCheckable(true);
    return a;
}

} // namespace

ZADockWidget::ZADockWidget(const QString &title, QWidget *parent, Qt::WindowFlags flags)
    : QDockWidget(parent, flags)
{
    dockVisible = true;
    setObjectName(title);
    // "[*]" is Qt's place-holder for the window-modified mark; the object name keeps the bare
    // title that findDock matches.
    setWindowTitle(objectName() + QStringLiteral(" [*]"));

    dockFrame = new ZADock(title, this);
    dockFrame->setFrameStyle(QFrame::Box | QFrame::Sunken);
    setWidget(dockFrame);

    actionShow = checkable(title, this);
    actionShow->setChecked(true);

    // A title ending in ".N" with N > 0, such as "Map.2", marks an added instance that is offered
    // "Close". slotActionAdd compares this same text to choose what to emit.
    actionAdd = new QAction(isAddedInstanceTitle(title) ? tr("Close") : tr("Add new dock..."), this);
    actionAdd->setVisible(false);

    actionChangeSizeHints = new QAction(tr("Change Size Hints"), this);

    connect(actionShow, &QAction::triggered, this, qOverload<bool>(&ZADockWidget::slotActionShow));
    connect(actionAdd, &QAction::triggered, this, &ZADockWidget::slotActionAdd);
    connect(this, &QDockWidget::visibilityChanged, this, &ZADockWidget::slotVisibilityChanged);
    connect(this, &QDockWidget::dockLocationChanged, this, &ZADockWidget::slotLocationChanged);
    // triggered(bool) needs ZADock's bool overload of changeSizeHints.
    connect(actionChangeSizeHints, &QAction::triggered, dockFrame, qOverload<bool>(&ZADock::changeSizeHints));

    actionClosable = checkable(tr("Closable"), this);
    connect(actionClosable, &QAction::triggered, this, &ZADockWidget::changeClosable);
    actionMovable = checkable(tr("Movable"), this);
    connect(actionMovable, &QAction::triggered, this, &ZADockWidget::changeMovable);
    actionFloatable = checkable(tr("Floatable"), this);
    connect(actionFloatable, &QAction::triggered, this, &ZADockWidget::changeFloatable);
    actionVerticalTitleBar = checkable(tr("Vertical title bar"), this);
    connect(actionVerticalTitleBar, &QAction::triggered, this, &ZADockWidget::changeVerticalTitleBar);
    actionFloating = checkable(tr("Floating"), this);
    connect(actionFloating, &QAction::triggered, this, &ZADockWidget::changeFloating);

    allowedAreasGroup = new QActionGroup(this);
    // Non-exclusive: any set of areas may be allowed at once.
    allowedAreasGroup->setExclusive(false);
    actionAllowLeft = checkable(tr("Allow on Left"), allowedAreasGroup);
    connect(actionAllowLeft, &QAction::triggered, this, &ZADockWidget::allowLeft);
    actionAllowRight = checkable(tr("Allow on Right"), allowedAreasGroup);
    connect(actionAllowRight, &QAction::triggered, this, &ZADockWidget::allowRight);
    actionAllowTop = checkable(tr("Allow on Top"), allowedAreasGroup);
    connect(actionAllowTop, &QAction::triggered, this, &ZADockWidget::allowTop);
    actionAllowBottom = checkable(tr("Allow on Bottom"), allowedAreasGroup);
    connect(actionAllowBottom, &QAction::triggered, this, &ZADockWidget::allowBottom);

    placeAreasGroup = new QActionGroup(this);
    // Exclusive: the dock sits in one area at a time.
    placeAreasGroup->setExclusive(true);
    actionPlaceLeft = checkable(tr("Place on Left"), placeAreasGroup);
    connect(actionPlaceLeft, &QAction::triggered, this, &ZADockWidget::placeLeft);
    actionPlaceRight = checkable(tr("Place on Right"), placeAreasGroup);
    connect(actionPlaceRight, &QAction::triggered, this, &ZADockWidget::placeRight);
    actionPlaceTop = checkable(tr("Place on Top"), placeAreasGroup);
    connect(actionPlaceTop, &QAction::triggered, this, &ZADockWidget::placeTop);
    actionPlaceBottom = checkable(tr("Place on Bottom"), placeAreasGroup);
    connect(actionPlaceBottom, &QAction::triggered, this, &ZADockWidget::placeBottom);

    // Without "Movable" the dock cannot change area nor float; a floating dock stays floatable.
    connect(actionMovable, &QAction::triggered, placeAreasGroup, &QActionGroup::setEnabled);
    // These links run only on user clicks: updateContextMenu sets check marks with setChecked,
    // which does not emit triggered, so the enabled states set here stay until the next click.
    connect(actionMovable, &QAction::triggered, allowedAreasGroup, &QActionGroup::setEnabled);
    connect(actionMovable, &QAction::triggered, actionFloatable, &QAction::setEnabled);
    // Turning Floatable off also disables the Floating action.
    connect(actionFloatable, &QAction::triggered, actionFloating, &QAction::setEnabled);
    connect(actionFloating, &QAction::triggered, actionFloatable, &QAction::setDisabled);

    menuTabInto = new QMenu(tr("Tab into"), this);
    // QMenu::addAction(text) parents the new action to the menu, which is how splitInto tells the
    // two split menus apart.
    connect(menuTabInto, &QMenu::triggered, this, &ZADockWidget::tabInto);
    menuSplitHorizontally = new QMenu(tr("Split horizontally into"), this);
    connect(menuSplitHorizontally, &QMenu::triggered, this, &ZADockWidget::splitInto);
    menuSplitVertically = new QMenu(tr("Split vertically into"), this);
    connect(menuSplitVertically, &QMenu::triggered, this, &ZADockWidget::splitInto);

    dockMenu = new QMenu(title, this);
    // QDockWidget's own show/hide action.
    dockMenu->addAction(toggleViewAction());
    dockMenu->addAction(actionAdd);
    dockMenu->addAction(actionChangeSizeHints);
    dockMenu->addSeparator();
    dockMenu->addAction(actionClosable);
    dockMenu->addAction(actionMovable);
    dockMenu->addAction(actionFloatable);
    dockMenu->addAction(actionFloating);
    dockMenu->addAction(actionVerticalTitleBar);
    dockMenu->addSeparator();
    dockMenu->addActions(allowedAreasGroup->actions());
    dockMenu->addSeparator();
    dockMenu->addActions(placeAreasGroup->actions());
    dockMenu->addSeparator();
    dockMenu->addMenu(menuSplitHorizontally);
    dockMenu->addMenu(menuSplitVertically);
    dockMenu->addMenu(menuTabInto);
    dockMenu->addSeparator();
    // The menu's state is rebuilt every time it opens.
    connect(dockMenu, &QMenu::aboutToShow, this, &ZADockWidget::updateContextMenu);
}

ZADockWidget::~ZADockWidget() = default;

// The part after the last dot must parse as a base-10 integer above 0. For example, "Map.2" is an
// added instance, while "Map", "Map." and "Map.0" are not.
bool ZADockWidget::isAddedInstanceTitle(const QString &title)
{
    const int dot = title.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    bool ok = false;
    const int n = title.mid(dot + 1).toInt(&ok, 10);
    return ok && n > 0;
}

QMainWindow *ZADockWidget::mainWindow() const
{
    // Null whenever the parent is not a QMainWindow; every placement, tab and split step then does
    // nothing.
    return qobject_cast<QMainWindow *>(parentWidget());
}

void ZADockWidget::resizeEvent(QResizeEvent *event)
{
    QDockWidget::resizeEvent(event);
}

void ZADockWidget::contextMenuEvent(QContextMenuEvent *event)
{
    // Accepted so the event does not go on to the parent.
    event->accept();
    dockMenu->exec(event->globalPos());
}

// Changes one flag and keeps the rest. For example, Closable|Movable with Movable turned off
// leaves Closable.
void ZADockWidget::setFeature(QDockWidget::DockWidgetFeature feature, bool on)
{
    QDockWidget::DockWidgetFeatures f = features();
    if (on)
        f |= feature;
    else
        f &= ~QDockWidget::DockWidgetFeatures(feature);
    setFeatures(f);
}

void ZADockWidget::changeClosable(bool on)
{
    setFeature(QDockWidget::DockWidgetClosable, on);
}

void ZADockWidget::changeMovable(bool on)
{
    setFeature(QDockWidget::DockWidgetMovable, on);
}

void ZADockWidget::changeFloatable(bool on)
{
    setFeature(QDockWidget::DockWidgetFloatable, on);
}

void ZADockWidget::changeFloating(bool on)
{
    setFloating(on);
}

void ZADockWidget::changeVerticalTitleBar(bool on)
{
    setFeature(QDockWidget::DockWidgetVerticalTitleBar, on);
}

void ZADockWidget::updateContextMenu()
{
    QMainWindow *mw = mainWindow();
    const Qt::DockWidgetArea area = mw ? mw->dockWidgetArea(this) : Qt::NoDockWidgetArea;
    const Qt::DockWidgetAreas allowed = allowedAreas();
    const QDockWidget::DockWidgetFeatures f = features();

    actionClosable->setChecked(f & QDockWidget::DockWidgetClosable);
    // Qt::Drawer windows get no floating, floatable or movable choices.
    if (windowType() == Qt::Drawer) {
        actionFloatable->setEnabled(false);
        actionFloating->setEnabled(false);
        actionMovable->setEnabled(false);
        actionVerticalTitleBar->setChecked(false);
    } else {
        actionFloatable->setChecked(f & QDockWidget::DockWidgetFloatable);
        // isWindow() is true while the dock floats.
        actionFloating->setChecked(isWindow());
        actionMovable->setChecked(f & QDockWidget::DockWidgetMovable);
        actionVerticalTitleBar->setChecked(f & QDockWidget::DockWidgetVerticalTitleBar);
    }

    const struct
    {
        QAction *allow;
        QAction *place;
        Qt::DockWidgetArea area;
    } rows[] = {{actionAllowLeft, actionPlaceLeft, Qt::LeftDockWidgetArea},
                {actionAllowRight, actionPlaceRight, Qt::RightDockWidgetArea},
                {actionAllowTop, actionPlaceTop, Qt::TopDockWidgetArea},
                {actionAllowBottom, actionPlaceBottom, Qt::BottomDockWidgetArea}};
    for (const auto &r : rows) {
        r.allow->setChecked(allowed & r.area);
        // While Movable is on, the area that holds the dock cannot be unticked as allowed.
        if (allowedAreasGroup->isEnabled())
            r.allow->setEnabled(r.area != area);
        // The place action's signals are blocked while its check mark follows the real area, then
        // restored to their previous state, so a caller that had already blocked them keeps them
        // blocked.
        const bool blocked = r.place->blockSignals(true);
        r.place->setChecked(r.area == area);
        r.place->blockSignals(blocked);
        if (placeAreasGroup->isEnabled())
            r.place->setEnabled(allowed & r.area);
    }

    // The three submenus are emptied each time, so they stay empty when there is no main window.
    menuTabInto->clear();
    menuSplitHorizontally->clear();
    menuSplitVertically->clear();
    if (!mw)
        return;
    // Only other docks that sit in the window: tabbing or splitting a dock into itself, or into
    // one that has been taken out of the window, confuses the main window's layout.
    const QList<ZADockWidget *> docks = mw->findChildren<ZADockWidget *>();
    for (ZADockWidget *dock : docks) {
        if (dock == this || mw->dockWidgetArea(dock) == Qt::NoDockWidgetArea)
            continue;
        // The action text is the object name, which findDock matches later.
        menuTabInto->addAction(dock->objectName());
        menuSplitHorizontally->addAction(dock->objectName());
        menuSplitVertically->addAction(dock->objectName());
    }
}

// After a change, while Movable is on, only the allowed areas can be chosen to place the dock. For
// example, forbidding Left disables "Place on Left".
void ZADockWidget::allowArea(Qt::DockWidgetArea area, bool on)
{
    Qt::DockWidgetAreas areas = allowedAreas();
    if (on)
        areas |= area;
    else
        areas &= ~Qt::DockWidgetAreas(area);
    setAllowedAreas(areas);

    if (placeAreasGroup->isEnabled()) {
        actionPlaceLeft->setEnabled(areas & Qt::LeftDockWidgetArea);
        actionPlaceRight->setEnabled(areas & Qt::RightDockWidgetArea);
        actionPlaceTop->setEnabled(areas & Qt::TopDockWidgetArea);
        actionPlaceBottom->setEnabled(areas & Qt::BottomDockWidgetArea);
    }
}

void ZADockWidget::placeArea(Qt::DockWidgetArea area, bool on)
{
    // Only a newly checked area acts; an uncheck does nothing.
    if (!on)
        return;
    if (QMainWindow *mw = mainWindow())
        mw->addDockWidget(area, this);

    // The area that holds the dock cannot be forbidden.
    if (allowedAreasGroup->isEnabled()) {
        actionAllowLeft->setEnabled(area != Qt::LeftDockWidgetArea);
        actionAllowRight->setEnabled(area != Qt::RightDockWidgetArea);
        actionAllowTop->setEnabled(area != Qt::TopDockWidgetArea);
        actionAllowBottom->setEnabled(area != Qt::BottomDockWidgetArea);
    }
}

void ZADockWidget::allowLeft(bool a)
{
    allowArea(Qt::LeftDockWidgetArea, a);
}

void ZADockWidget::allowRight(bool a)
{
    allowArea(Qt::RightDockWidgetArea, a);
}

void ZADockWidget::allowTop(bool a)
{
    allowArea(Qt::TopDockWidgetArea, a);
}

void ZADockWidget::allowBottom(bool a)
{
    allowArea(Qt::BottomDockWidgetArea, a);
}

void ZADockWidget::placeLeft(bool p)
{
    placeArea(Qt::LeftDockWidgetArea, p);
}

void ZADockWidget::placeRight(bool p)
{
    placeArea(Qt::RightDockWidgetArea, p);
}

void ZADockWidget::placeTop(bool p)
{
    placeArea(Qt::TopDockWidgetArea, p);
}

void ZADockWidget::placeBottom(bool p)
{
    placeArea(Qt::BottomDockWidgetArea, p);
}

// Returns the first ZADockWidget of the main window with this name, which may be this dock itself;
// callers reject that case.
ZADockWidget *ZADockWidget::findDock(const QString &name) const
{
    QMainWindow *mw = mainWindow();
    if (!mw)
        return nullptr;
    const QList<ZADockWidget *> docks = mw->findChildren<ZADockWidget *>();
    for (ZADockWidget *dock : docks) {
        if (dock->objectName() == name)
            return dock;
    }
    return nullptr;
}

void ZADockWidget::splitInto(QAction *action)
{
    QMainWindow *mw = mainWindow();
    ZADockWidget *target = action ? findDock(action->text()) : nullptr;
    // The menu was built when it opened, so the target is checked again: it may have closed or
    // left the window since.
    if (!mw || !target || target == this || mw->dockWidgetArea(target) == Qt::NoDockWidgetArea)
        return;
    const bool horizontal = action->parent() == menuSplitHorizontally;
    // splitDockWidget puts this dock beside target, with the orientation given by the menu the
    // action belongs to.
    mw->splitDockWidget(target, this, horizontal ? Qt::Horizontal : Qt::Vertical);
}

void ZADockWidget::tabInto(QAction *action)
{
    QMainWindow *mw = mainWindow();
    ZADockWidget *target = action ? findDock(action->text()) : nullptr;
    if (!mw || !target || target == this || mw->dockWidgetArea(target) == Qt::NoDockWidgetArea)
        return;
    // tabifyDockWidget puts this dock on top of target as a tab.
    mw->tabifyDockWidget(target, this);
}

void ZADockWidget::slotActionShow(bool)
{
    slotActionShow();
}

// Hides a shown dock and shows a hidden one.
void ZADockWidget::slotActionShow()
{
    if (isHidden())
        show();
    else
        hide();
    // A dock that never became visible reports no change; keep the button honest anyway.
    actionShow->setChecked(!isHidden());
}

void ZADockWidget::slotActionAdd()
{
    // tr("Close") is translated again here, matching the text the constructor set.
    if (actionAdd->text() == tr("Close"))
        emit onCloseWidget(objectName());
    else
        emit onAddNewWidget();
}

void ZADockWidget::slotVisibilityChanged(bool visible)
{
    // dockVisible keeps the signal's value, which is false also for a dock behind another tab.
    // actionShow follows isHidden instead, so such a dock stays checked.
    dockVisible = visible;
    actionShow->setChecked(!isHidden());
}

void ZADockWidget::slotLocationChanged(Qt::DockWidgetArea) {}
