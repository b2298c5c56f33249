#pragma once

#include "code_place.h"

#include <QString>

class QWidget;

// Everything the terminal window asks or tells the operator goes through this interface, so tests
// (and any run without an operator) never meet a modal box: WidgetTerminalPrompt asks with dialogs,
// HeadlessTerminalPrompt answers from preset values and records what it was told.
class TerminalPrompt
{
public:
    virtual ~TerminalPrompt();
    // A Yes/No question; true only for Yes.
    virtual bool confirm(QWidget *parent, const QString &title, const QString &text) = 0;
    // A failure the operator must see.
    // A failure that becomes a line is counted under the caller's place (`place`).
    virtual void showFailure(QWidget *parent, const QString &title, const QString &text,
                             CodePlace place = {}) = 0;
    // The local file to send; empty when none was chosen.
    virtual QString chooseFileToSend(QWidget *parent, const QString &caption, const QString &filter) = 0;
};
