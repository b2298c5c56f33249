#pragma once

#include "terminal_prompt.h"

// Asks the operator with Qt's message boxes and open-file dialog.
class WidgetTerminalPrompt : public TerminalPrompt
{
public:
    bool confirm(QWidget *parent, const QString &title, const QString &text) override;
    void showFailure(QWidget *parent, const QString &title, const QString &text,
                     CodePlace place = {}) override;
    QString chooseFileToSend(QWidget *parent, const QString &caption, const QString &filter) override;
};
