/*
 * Builds the rack window's widgets in code, the way a generated form would. setupUi() must run on
 * a fresh QMainWindow before any of RackForm's pointers are used, since they are null until then.
 * Each widget is parented to the window or placed inside it, so Qt deletes them along with the
 * window. The object names make each widget findable by name.
 */
#include "rack_form.h"

#include <QAction>
#include <QGridLayout>
#include <QGroupBox>
#include <QMainWindow>
#include <QMenuBar>
#include <QScrollArea>
#include <QStatusBar>
#include <QVBoxLayout>

namespace {
// A fixed horizontal policy keeps a side group at its preferred width, while its height still
// follows the layout.
QGroupBox *makeGroup(const QString &name, const QString &title, QWidget *parent, bool fixedWidth)
{
    auto *group = new QGroupBox(title, parent);
    group->setObjectName(name);
    if (fixedWidth)
        group->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    return group;
}
} // namespace

void RackForm::setupUi(QMainWindow *window)
{
    window->setObjectName(QStringLiteral("MainWindowRack"));
    window->resize(800, 600);
    window->setDocumentMode(true);
    // Allows docks to be nested beside and inside one another in this inner window.
    window->setDockNestingEnabled(true);
    window->setAutoFillBackground(true);
    window->setAcceptDrops(false);
    window->setFocusPolicy(Qt::TabFocus);
    window->setWindowTitle(tr("Instruments"));

    centralwidget = new QWidget(window);
    centralwidget->setObjectName(QStringLiteral("centralwidget"));
    auto *grid2 = new QGridLayout(centralwidget);
    grid2->setObjectName(QStringLiteral("gridLayout_2"));
    scrollArea = new QScrollArea(centralwidget);
    scrollArea->setObjectName(QStringLiteral("scrollArea"));
    // A resizable widget stretches the contents to the area's size; scroll bars appear only when
    // the contents' minimum size is larger than that.
    scrollArea->setWidgetResizable(true);
    // Created without a parent: setWidget() below gives it to the scroll area, which then owns it.
    scrollAreaWidgetContents = new QWidget;
    scrollAreaWidgetContents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    auto *grid = new QGridLayout(scrollAreaWidgetContents);
    grid->setObjectName(QStringLiteral("gridLayout"));
    // Watch and Actions keep their width in columns 0 and 2, so Plots in column 1 takes all the
    // remaining width.
    groupWatch = makeGroup(QStringLiteral("groupWatch"), tr("Watch"), scrollAreaWidgetContents, true);
    groupPlots = makeGroup(QStringLiteral("groupPlots"), tr("Plots"), scrollAreaWidgetContents, false);
    groupActions = makeGroup(QStringLiteral("groupActions"), tr("Actions"), scrollAreaWidgetContents, true);
    grid->addWidget(groupWatch, 0, 0);
    grid->addWidget(groupPlots, 0, 1);
    grid->addWidget(groupActions, 0, 2);
    scrollArea->setWidget(scrollAreaWidgetContents);
    grid2->addWidget(scrollArea, 0, 0);
    window->setCentralWidget(centralwidget);

    watchLayout = new QVBoxLayout(groupWatch);
    // Watch and Actions each start with a stretch item that takes the spare height. Plots has
    // none, so the plots share the group's whole height.
    watchLayout->addStretch();
    actionsLayout = new QVBoxLayout(groupActions);
    actionsLayout->addStretch();
    plotsLayout = new QVBoxLayout(groupPlots);

    menubar = new QMenuBar(window);
    menubar->setObjectName(QStringLiteral("menubar"));
    // Keeps the menu bar inside this window even on platforms that would otherwise move it to a
    // global menu bar.
    menubar->setNativeMenuBar(false);
    menubar->setMinimumSize(200, 22);
    menuAdd = menubar->addMenu(tr("Add"));
    menuAdd->setObjectName(QStringLiteral("menuAdd"));
    menuPanel = menubar->addMenu(tr("Panel"));
    menuPanel->setObjectName(QStringLiteral("menuPanel"));
    menuPlots = menubar->addMenu(tr("Plots"));
    menuPlots->setObjectName(QStringLiteral("menuPlots"));
    actionCustomPlot = menuAdd->addAction(tr("Custom plot..."));
    actionCustomPlot->setObjectName(QStringLiteral("actionCustomPlot"));
    actionExport = menuPanel->addAction(tr("Export"));
    actionExport->setObjectName(QStringLiteral("actionExport"));
    actionAutoscale = menuPlots->addAction(tr("Autoscale"));
    actionAutoscale->setObjectName(QStringLiteral("actionAutoscale"));
    // Autoscale is a toggle and starts switched on.
    actionAutoscale->setCheckable(true);
    actionAutoscale->setChecked(true);
    window->setMenuBar(menubar);

    statusbar = new QStatusBar(window);
    statusbar->setObjectName(QStringLiteral("statusbar"));
    window->setStatusBar(statusbar);
}
