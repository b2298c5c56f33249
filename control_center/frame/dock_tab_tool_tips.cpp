#include "dock_tab_tool_tips.h"

#include "outside_text.h"

#include <QChildEvent>
#include <QHelpEvent>
#include <QMainWindow>
#include <QTabBar>
#include <QToolTip>

DockTabToolTips::DockTabToolTips(QMainWindow *window) : QObject(window)
{
    window->installEventFilter(this);
    for (QTabBar *bar : window->findChildren<QTabBar *>(QString(), Qt::FindDirectChildrenOnly))
        bar->installEventFilter(this);
}

bool DockTabToolTips::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ChildPolished && watched == parent()) {
        // A tab bar is whole only once polished (it is added to the window while being built).
        if (auto *bar = qobject_cast<QTabBar *>(static_cast<QChildEvent *>(event)->child()))
            bar->installEventFilter(this); // installing twice keeps one
        return false;
    }
    if (event->type() != QEvent::ToolTip)
        return false;
    auto *bar = qobject_cast<QTabBar *>(watched);
    if (!bar)
        return false;
    // The main window's tab bars show a tab's tool tip only while the tabs are squeezed below
    // their labels' width; otherwise they swallow the event, and so does this.
    QSize size = bar->size();
    QSize hint = bar->sizeHint();
    if (bar->shape() == QTabBar::RoundedWest || bar->shape() == QTabBar::RoundedEast ||
        bar->shape() == QTabBar::TriangularWest || bar->shape() == QTabBar::TriangularEast) {
        size.transpose();
        hint.transpose();
    }
    if (size.width() >= hint.width())
        return false;
    auto *help = static_cast<QHelpEvent *>(event);
    const int index = bar->tabAt(help->pos());
    const QString tip = index < 0 ? QString() : bar->tabToolTip(index);
    if (tip.isEmpty())
        return false; // the tab bar's own handling
    QToolTip::showText(help->globalPos(), OutsideText::asRichText(tip), bar, bar->tabRect(index));
    return true;
}
