#include "tool_bar.h"

ToolBar::ToolBar(const QString &title, QWidget *parent) : QToolBar(parent)
{
    setWindowTitle(title);
    setObjectName(title);
    setIconSize(QSize(48, 48));
}
