#pragma once

#include <QString>
#include <QToolBar>

// Every tool bar of the control center. Its object name is its title, which the saved window
// layout uses to put it back in place, so the tool bars of one window need distinct titles.
class ToolBar : public QToolBar
{
    Q_OBJECT

public:
    explicit ToolBar(const QString &title, QWidget *parent = nullptr);
};
