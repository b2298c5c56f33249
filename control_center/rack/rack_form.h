#pragma once

#include <QCoreApplication>

class QAction;
class QGroupBox;
class QMainWindow;
class QMenu;
class QMenuBar;
class QScrollArea;
class QStatusBar;
class QVBoxLayout;
class QWidget;

// The rack's inner window: three groups (Watch, Plots, Actions) in a scroll area, the menus Add,
// Panel and Plots, and a status bar. Built in code; the widgets belong to the window.
class RackForm
{
    Q_DECLARE_TR_FUNCTIONS(MainWindowRack)
public:
    void setupUi(QMainWindow *window);

    QWidget *centralwidget = nullptr;
    QScrollArea *scrollArea = nullptr;
    QWidget *scrollAreaWidgetContents = nullptr;
    QGroupBox *groupWatch = nullptr;
    QGroupBox *groupPlots = nullptr;
    QGroupBox *groupActions = nullptr;
    QVBoxLayout *watchLayout = nullptr;
    QVBoxLayout *plotsLayout = nullptr;
    QVBoxLayout *actionsLayout = nullptr;
    QMenuBar *menubar = nullptr;
    QMenu *menuAdd = nullptr;
    QMenu *menuPanel = nullptr;
    QMenu *menuPlots = nullptr;
    QAction *actionCustomPlot = nullptr;
    QAction *actionExport = nullptr;
    QAction *actionAutoscale = nullptr;
    QStatusBar *statusbar = nullptr;
};
