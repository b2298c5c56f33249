/*
 * Declares the QWidget-based OperatorDialogs implementation. Its only state is the parent widget
 * pointer, which the cpp passes to every box and file or input dialog it opens.
 */
#pragma once

#include "operator_dialogs.h"

class QWidget;

// Modal Qt dialogs over a parent widget (which may be null or set later).
class WidgetOperatorDialogs : public OperatorDialogs
{
public:
    // The widget is not owned.
    explicit WidgetOperatorDialogs(QWidget *parent = nullptr) : m_parent(parent) {}
    // Only dialogs opened after this call get the new parent.
    void setParentWidget(QWidget *parent) { m_parent = parent; }

    // The CodePlace argument is ignored by all three message boxes.
    void information(const QString &title, const QString &text, CodePlace place = {}) override;
    void warning(const QString &title, const QString &text, CodePlace place = {}) override;
    void critical(const QString &title, const QString &text, CodePlace place = {}) override;
    // With the defaults the box offers Yes and No, and any way of leaving it other than Yes gives
    // No.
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
    // current chooses the preselected item; out-of-range values are clamped in the cpp.
    std::optional<int> chooseItem(const QString &title, const QString &label, const QStringList &items,
                                  int current = 0) override;

private:
    // Not owned and never cleared by this class.
    QWidget *m_parent;
};
