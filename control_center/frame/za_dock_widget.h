#pragma once

#include <QDockWidget>
#include <QString>

class QAction;
class QActionGroup;
class QMainWindow;
class QMenu;
class ZADock;

// Base of every dock of the control center. The title is the dock's object name, by which the
// main window, the layout file and the dock menus find it. Adds a show action, a settings menu
// (features, areas, size hints, tab/split into another dock) and an add-or-close action.
class ZADockWidget : public QDockWidget
{
    Q_OBJECT

public:
    explicit ZADockWidget(const QString &title, QWidget *parent = nullptr,
                          Qt::WindowFlags flags = Qt::WindowFlags());
    ~ZADockWidget() override;

    // True when the title ends in '.' and a decimal number above 0 (an added instance, "Queue.2").
    static bool isAddedInstanceTitle(const QString &title);

    QAction *actionClosable = nullptr;
    QAction *actionMovable = nullptr;
    QAction *actionFloatable = nullptr;
    QAction *actionFloating = nullptr;
    QAction *actionVerticalTitleBar = nullptr;
    QActionGroup *allowedAreasGroup = nullptr;
    QAction *actionAllowLeft = nullptr;
    QAction *actionAllowRight = nullptr;
    QAction *actionAllowTop = nullptr;
    QAction *actionAllowBottom = nullptr;
    QActionGroup *placeAreasGroup = nullptr;
    QAction *actionPlaceLeft = nullptr;
    QAction *actionPlaceRight = nullptr;
    QAction *actionPlaceTop = nullptr;
    QAction *actionPlaceBottom = nullptr;
    QAction *actionChangeSizeHints = nullptr;
    QMenu *menuTabInto = nullptr;
    QMenu *menuSplitHorizontally = nullptr;
    QMenu *menuSplitVertically = nullptr;
    QMenu *dockMenu = nullptr;
    QAction *actionShow = nullptr;
    QAction *actionAdd = nullptr;
    // Last visibility the dock reported; false also while another tab covers it.
    bool dockVisible = true;
    ZADock *dockFrame = nullptr;

signals:
    void onAddNewWidget();
    void onCloseWidget(QString text);

public slots:
    void changeClosable(bool on);
    void changeMovable(bool on);
    void changeFloatable(bool on);
    void changeFloating(bool on);
    void changeVerticalTitleBar(bool on);
    void updateContextMenu();
    void allowLeft(bool a);
    void allowRight(bool a);
    void allowTop(bool a);
    void allowBottom(bool a);
    void placeLeft(bool p);
    void placeRight(bool p);
    void placeTop(bool p);
    void placeBottom(bool p);
    void splitInto(QAction *action);
    void tabInto(QAction *action);
    void slotActionShow(bool checked);
    void slotActionShow();
    void slotActionAdd();
    void slotVisibilityChanged(bool visible);
    void slotLocationChanged(Qt::DockWidgetArea area);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QMainWindow *mainWindow() const;
    void setFeature(QDockWidget::DockWidgetFeature feature, bool on);
    void allowArea(Qt::DockWidgetArea area, bool on);
    void placeArea(Qt::DockWidgetArea area, bool on);
    ZADockWidget *findDock(const QString &name) const;
};
