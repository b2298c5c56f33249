/*
 * Gives a tool bar its fixed object name, shown title and 48-pixel icons.
 */
#include "tool_bar.h"

ToolBar::ToolBar(const QString &name, const QString &title, QWidget *parent) : QToolBar(parent)
{
    setWindowTitle(title);
    setObjectName(name);
    setIconSize(QSize(48, 48));
}
