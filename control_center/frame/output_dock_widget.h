#pragma once

#include "za_dock_widget.h"

// The dock that holds the "Messages" window.
class OutputDockWidget : public ZADockWidget
{
    Q_OBJECT

public:
    explicit OutputDockWidget(const QString &title, QWidget *parent = nullptr,
                              Qt::WindowFlags flags = Qt::WindowFlags());
};
