/*
 * Builds the Messages dock on the base dock widget and gives its show action an icon.
 */
#include "output_dock_widget.h"

#include <QAction>
#include <QIcon>

OutputDockWidget::OutputDockWidget(const QString &title, QWidget *parent, Qt::WindowFlags flags)
    : ZADockWidget(title, parent, flags)
{
    actionShow->setIcon(QIcon(QStringLiteral("resources/icons/chat_alt_fill_24x24.png")));
}
