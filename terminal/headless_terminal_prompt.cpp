/*
 * Records each question and failure and answers from preset values. confirm returns the set
 * answer, and chooseFileToSend returns the preset path. showFailure also logs its text as a
 * warning at the caller's place. clear empties both records but keeps the presets.
 */
#include "headless_terminal_prompt.h"

#include <QtGlobal>

bool HeadlessTerminalPrompt::confirm(QWidget *parent, const QString &title, const QString &text)
{
    Q_UNUSED(parent)
    Q_UNUSED(title)
    m_questions << text;
    return m_answer;
}

void HeadlessTerminalPrompt::showFailure(QWidget *parent, const QString &title, const QString &text,
                                         CodePlace place)
{
    Q_UNUSED(parent)
    Q_UNUSED(title)
    place.logger().warning("%s", qUtf8Printable(text));
    m_failures << text;
}

QString HeadlessTerminalPrompt::chooseFileToSend(QWidget *parent, const QString &caption,
                                                 const QString &filter)
{
    Q_UNUSED(parent)
    Q_UNUSED(caption)
    Q_UNUSED(filter)
    return m_file;
}

void HeadlessTerminalPrompt::clear()
{
    m_questions.clear();
    m_failures.clear();
}
