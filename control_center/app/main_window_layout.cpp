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

void MainWindow::arrangeFirstLayout()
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
    const int h = height();
    const int w = width();
    resizeDocks({m_treeDock, m_historyDock}, {w * 44 / 100, w * 56 / 100}, Qt::Horizontal);
    resizeDocks({m_historyDock, m_outputDock}, {h * 3 / 4, h / 4}, Qt::Vertical);
    resizeDocks({m_treeDock, m_fieldsDock}, {h * 55 / 100, h * 45 / 100}, Qt::Vertical);
    raiseHistory();
}

void MainWindow::raiseHistory()
{
    // Racks are tabbed onto the History, and the last one tabbed would otherwise hide it.
    m_historyDock->raise();
}
