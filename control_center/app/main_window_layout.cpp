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
#include "window_fit.h"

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
    const QRect available = availableArea();
    if (available.isEmpty())
        return;
    // The docks' own minimum, once they are placed, is what the window cannot go below; the
    // layout asks for it only when it is next activated, so it is taken from there now.
    if (layout())
        layout()->activate();
    const QRect placed = WindowFit::place(geometry(), windowFrame(), available, minimumSize());
    // Placed by its client area, not by move(): before the window manager has framed the window
    // move() takes the client's corner for the frame's, and the window manager then puts the
    // frame there, shifting the client by the frame's width at every start.
    if (placed != geometry())
        setGeometry(placed);
}

QRect MainWindow::availableArea() const
{
    QScreen *screen = QGuiApplication::screenAt(geometry().center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QMargins MainWindow::windowFrame() const
{
    const QRect outer = frameGeometry();
    const QRect inner = geometry();
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                    outer.bottom() - inner.bottom());
}

bool MainWindow::event(QEvent *event)
{
    const bool handled = QMainWindow::event(event);
    switch (event->type()) {
    case QEvent::Show:
        m_frameAtShow = windowFrame();
        m_fitWhenFramed = true;
        break;
    case QEvent::Hide:
        m_fitWhenFramed = false;
        break;
    // Under X11 the frame is known only once the window manager has taken the mapped window into
    // its frame, after it was shown. Where the client keeps its place in the frame nothing moves:
    // the first paint or the activation is what then comes. A frame known already when the window
    // was shown (the offscreen platform's) was counted when it was placed.
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Paint:
    case QEvent::WindowActivate:
        if (m_fitWhenFramed && windowFrame() != m_frameAtShow) {
            m_fitWhenFramed = false;
            // Not in the middle of a paint: once the event loop is back.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // A maximized or full-screen window is the window manager's to place.
                    if (!(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
                        fitToScreen();
                },
                Qt::QueuedConnection);
        }
        break;
    default:
        break;
    }
    return handled;
}

void MainWindow::raiseHistory()
{
    // Racks are tabbed onto the History, and the last one tabbed would otherwise hide it.
    m_historyDock->raise();
}
