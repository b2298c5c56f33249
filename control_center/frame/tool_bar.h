#pragma once

#include <QString>
#include <QToolBar>

// Every tool bar of the control center. Its object name is what the saved window layout uses to
// put it back in place, so the tool bars of one window need distinct names, and the name stays the
// same in every language: a translated title is given apart from the fixed name.
class ToolBar : public QToolBar
{
    Q_OBJECT

public:
    ToolBar(const QString &name, const QString &title, QWidget *parent = nullptr);
};
