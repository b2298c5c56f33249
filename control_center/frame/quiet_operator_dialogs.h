#pragma once

#include "operator_dialogs.h"

// Never waits for a person. Boxes become lines of the message handler (information as qInfo,
// warnings as qWarning, errors as qCritical); questions take the safe answer; file choosers,
// text prompts and item choices return the answers queued for them, else nothing. Every prompt
// is also kept in `shown` (the latest few hundred), so a test can see what was asked.
class QuietOperatorDialogs : public OperatorDialogs
{
public:
    struct Shown
    {
        Kind kind;
        QString title;
        QString text;
    };

    // Answers handed out in order; each is used once.
    QList<QMessageBox::StandardButton> questionAnswers;
    QStringList fileAnswers; // open, save and directory choosers
    QList<QStringList> multiFileAnswers;
    QList<std::optional<QString>> textAnswers;
    QList<int> itemAnswers;

    QList<Shown> shown;

    // The prompts of one kind that were shown, in order.
    QList<Shown> shownOf(Kind kind) const;
    int count(Kind kind) const { return shownOf(kind).size(); }
    void clear() { shown.clear(); }

    void information(const QString &title, const QString &text, CodePlace place = {}) override;
    void warning(const QString &title, const QString &text, CodePlace place = {}) override;
    void critical(const QString &title, const QString &text, CodePlace place = {}) override;
    QMessageBox::StandardButton question(const QString &title, const QString &text,
                                         QMessageBox::StandardButtons buttons = QMessageBox::Yes |
                                                                                QMessageBox::No,
                                         QMessageBox::StandardButton safe = QMessageBox::No) override;
    QString openFileName(const QString &title, const QString &dir, const QString &filter) override;
    QStringList openFileNames(const QString &title, const QString &dir, const QString &filter) override;
    QString saveFileName(const QString &title, const QString &dir, const QString &filter) override;
    QString existingDirectory(const QString &title, const QString &dir) override;
    std::optional<QString> textInput(const QString &title, const QString &label,
                                     const QString &text = QString()) override;
    std::optional<int> chooseItem(const QString &title, const QString &label, const QStringList &items,
                                  int current = 0) override;

private:
    void record(Kind kind, const QString &title, const QString &text);
    QString nextFile();
};
