#pragma once

#include "code_place.h"

#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <optional>

// Every box, question, file chooser and text prompt of the control center goes through this
// interface, so that nothing modal opens in a headless run or a test. The program's start-up
// builds one (WidgetOperatorDialogs with a window, QuietOperatorDialogs without) and hands it to
// the parts that ask.
class OperatorDialogs
{
public:
    enum class Kind
    {
        Information,
        Warning,
        Critical,
        Question,
        OpenFile,
        SaveFile,
        Directory,
        Text,
        Item
    };

    virtual ~OperatorDialogs();

    // A box that becomes a line is counted under the caller's place (`place`), not the box's; one
    // that names a fault in the operator's file (FileFault::marked()) is written whole.
    virtual void information(const QString &title, const QString &text, CodePlace place = {}) = 0;
    virtual void warning(const QString &title, const QString &text, CodePlace place = {}) = 0;
    virtual void critical(const QString &title, const QString &text, CodePlace place = {}) = 0;
    // The button chosen. `safe` is the answer that deletes, sends and overwrites nothing: the
    // one a non-interactive run takes and the one a closed box gives.
    virtual QMessageBox::StandardButton question(const QString &title, const QString &text,
                                                 QMessageBox::StandardButtons buttons = QMessageBox::Yes |
                                                                                        QMessageBox::No,
                                                 QMessageBox::StandardButton safe = QMessageBox::No) = 0;
    // Empty when the operator cancels.
    virtual QString openFileName(const QString &title, const QString &dir, const QString &filter) = 0;
    virtual QStringList openFileNames(const QString &title, const QString &dir, const QString &filter) = 0;
    virtual QString saveFileName(const QString &title, const QString &dir, const QString &filter) = 0;
    virtual QString existingDirectory(const QString &title, const QString &dir) = 0;
    // No value when the operator cancels.
    virtual std::optional<QString> textInput(const QString &title, const QString &label,
                                             const QString &text = QString()) = 0;
    // The index of the chosen item; no value when cancelled or when there is nothing to choose.
    virtual std::optional<int> chooseItem(const QString &title, const QString &label,
                                          const QStringList &items, int current = 0) = 0;
};
