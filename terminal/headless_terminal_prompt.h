#pragma once

#include "terminal_prompt.h"

#include <QStringList>

// Answers without asking: No to every question unless told otherwise, the preset file to send, and
// failures written to the log and kept for whoever runs the terminal without an operator.
class HeadlessTerminalPrompt : public TerminalPrompt
{
public:
    bool confirm(QWidget *parent, const QString &title, const QString &text) override;
    void showFailure(QWidget *parent, const QString &title, const QString &text,
                     CodePlace place = {}) override;
    QString chooseFileToSend(QWidget *parent, const QString &caption, const QString &filter) override;

    void setConfirmAnswer(bool yes) { m_answer = yes; }
    void setFileToSend(const QString &path) { m_file = path; }
    QStringList questions() const { return m_questions; }
    QStringList failures() const { return m_failures; }
    void clear();

private:
    bool m_answer = false;
    QString m_file;
    QStringList m_questions;
    QStringList m_failures;
};
