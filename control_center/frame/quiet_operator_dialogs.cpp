/*
 * Answers every dialog without a person. Each call first records its kind, title and one text (the
 * message, the folder or the label) through record(), then answers from the matching queue by
 * taking and removing that queue's front entry. Boxes also leave as log lines through the caller's
 * CodePlace. The open, save and directory choosers share fileAnswers through nextFile(), so queued
 * paths are used in call order whatever chooser asks. An empty queue gives each method's cancel
 * result.
 */
#include "quiet_operator_dialogs.h"

QList<QuietOperatorDialogs::Shown> QuietOperatorDialogs::shownOf(Kind kind) const
{
    QList<Shown> out;
    for (const Shown &s : shown)
        if (s.kind == kind)
            out.append(s);
    return out;
}

void QuietOperatorDialogs::record(Kind kind, const QString &title, const QString &text)
{
    // A long headless run may show many boxes: keep only the latest.
    constexpr int kKept = 500;
    // At 500 entries the oldest is dropped before the append, so shown never holds more than 500,
    // and count() and shownOf() see only those.
    if (shown.size() >= kKept)
        shown.removeFirst();
    shown.append({kind, title, text});
}

QString QuietOperatorDialogs::nextFile()
{
    return fileAnswers.isEmpty() ? QString() : fileAnswers.takeFirst();
}

void QuietOperatorDialogs::information(const QString &title, const QString &text, CodePlace place)
{
    record(Kind::Information, title, text);
    place.write(QtInfoMsg, title + ": " + text);
}

void QuietOperatorDialogs::warning(const QString &title, const QString &text, CodePlace place)
{
    record(Kind::Warning, title, text);
    place.write(QtWarningMsg, title + ": " + text);
}

void QuietOperatorDialogs::critical(const QString &title, const QString &text, CodePlace place)
{
    record(Kind::Critical, title, text);
    place.write(QtCriticalMsg, title + ": " + text);
}

QMessageBox::StandardButton QuietOperatorDialogs::question(const QString &title, const QString &text,
                                                           QMessageBox::StandardButtons buttons,
                                                           QMessageBox::StandardButton safe)
{
    record(Kind::Question, title, text);
    // A queued answer is used up even when the offered buttons do not include it, and then safe is
    // returned: a queued Cancel with Yes|No gives No.
    if (!questionAnswers.isEmpty()) {
        const QMessageBox::StandardButton answer = questionAnswers.takeFirst();
        if (buttons & answer)
            return answer;
    }
    return safe;
}

QString QuietOperatorDialogs::openFileName(const QString &title, const QString &dir, const QString &)
{
    record(Kind::OpenFile, title, dir);
    return nextFile();
}

QStringList QuietOperatorDialogs::openFileNames(const QString &title, const QString &dir, const QString &)
{
    record(Kind::OpenFile, title, dir);
    if (!multiFileAnswers.isEmpty())
        return multiFileAnswers.takeFirst();
    // With no list queued, one single-file answer is taken, and an empty string from it becomes an
    // empty list.
    const QString one = nextFile();
    return one.isEmpty() ? QStringList() : QStringList{one};
}

QString QuietOperatorDialogs::saveFileName(const QString &title, const QString &dir, const QString &)
{
    record(Kind::SaveFile, title, dir);
    return nextFile();
}

QString QuietOperatorDialogs::existingDirectory(const QString &title, const QString &dir)
{
    record(Kind::Directory, title, dir);
    return nextFile();
}

std::optional<QString> QuietOperatorDialogs::textInput(const QString &title, const QString &label,
                                                       const QString &)
{
    record(Kind::Text, title, label);
    // A queued nullopt stands for a cancel and is used up like any other answer.
    return textAnswers.isEmpty() ? std::nullopt : textAnswers.takeFirst();
}

std::optional<int> QuietOperatorDialogs::chooseItem(const QString &title, const QString &label,
                                                    const QStringList &items, int)
{
    record(Kind::Item, title, label);
    // With no items the queue is left untouched, so the next choice still gets the queued index.
    if (itemAnswers.isEmpty() || items.isEmpty())
        return std::nullopt;
    // The index is used up even when it is out of range: -1, or 3 for three items, gives no value.
    const int index = itemAnswers.takeFirst();
    if (index < 0 || index >= items.size())
        return std::nullopt;
    return index;
}
