// The main window's first layout, used until the operator has a layout file of their own.
#include "main_window.h"

#include "cmd_repeat_dock_widget.h"
#include "cmd_tree_dock_widget.h"
#include "command_schedule.h"
#include "output_dock_widget.h"
#include "telbus_fields_za_dock_widget.h"
#include "telbus_hex_dock_widget.h"
#include "telbus_history_dock_widget.h"
#include "telbus_que_dock_widget.h"

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>

void MainWindow::arrangeFirstLayout(const QSize &size)
{
    // Six docks above each other leave each a sliver at 1024 x 768, and the Queue's button column
    // alone needs some 400 pixels: the left area holds the Tree tabbed with Hex View, Queue,
    // Command Schedule and Repeat command, above the Fields; the History gets most of the right
    // side and Output the rest.
    for (QDockWidget *dock :
         {static_cast<QDockWidget *>(m_hexDock), static_cast<QDockWidget *>(m_queueDock),
          static_cast<QDockWidget *>(m_scheduleDock), static_cast<QDockWidget *>(m_repeatDock)})
        tabifyDockWidget(m_treeDock, dock);
    m_treeDock->raise();
    // Sized only now: while the six left docks still stood above each other, they asked for a
    // window taller than most screens, and it would have kept that height.
    resize(size);
    fitToScreen();
    const int h = height();
    const int w = width();
    resizeDocks({m_treeDock, m_historyDock}, {w * 44 / 100, w * 56 / 100}, Qt::Horizontal);
    resizeDocks({m_historyDock, m_outputDock}, {h * 3 / 4, h / 4}, Qt::Vertical);
    resizeDocks({m_treeDock, m_fieldsDock}, {h * 55 / 100, h * 45 / 100}, Qt::Vertical);
    raiseHistory();
}

void MainWindow::fitToScreen()
{
    QScreen *screen = QGuiApplication::screenAt(geometry().center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    // The window frame is known once the window is shown; before that it counts as none.
    const QSize frame = frameGeometry().size() - geometry().size();
    const QSize room = available.size() - frame;
    // The docks' own minimum, once they are placed, is what the window cannot go below; the
    // layout asks for it only when it is next activated, so it is taken from there now.
    if (layout())
        layout()->activate();
    resize(size().boundedTo(room).expandedTo(minimumSize()));
    QRect placed = frameGeometry();
    placed.moveLeft(qBound(available.left(), placed.left(),
                           qMax(available.left(), available.right() - placed.width() + 1)));
    placed.moveTop(qBound(available.top(), placed.top(),
                          qMax(available.top(), available.bottom() - placed.height() + 1)));
    move(placed.topLeft());
}

void MainWindow::raiseHistory()
{
    // Racks are tabbed onto the History, and the last one tabbed would otherwise hide it.
    m_historyDock->raise();
}
