/*
 * Implements TerminalPrompt with Qt's static dialogs, each call returning once the operator
 * answers.
 */
#include "widget_terminal_prompt.h"

#include <QFileDialog>
#include <QMessageBox>

bool WidgetTerminalPrompt::confirm(QWidget *parent, const QString &title, const QString &text)
{
    // Only Yes gives true; No is the default button, so pressing Enter declines.
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

void WidgetTerminalPrompt::showFailure(QWidget *parent, const QString &title, const QString &text, CodePlace)
{
    QMessageBox::warning(parent, title, text);
}

QString WidgetTerminalPrompt::chooseFileToSend(QWidget *parent, const QString &caption, const QString &filter)
{
    // An empty string means the dialog was cancelled.
    return QFileDialog::getOpenFileName(parent, caption, QString(), filter);
}
