/*
 * Implements OperatorDialogs with modal Qt dialogs parented to m_parent, which each method reads
 * only when it is called. Message boxes show their text as plain text and differ only in their
 * icon. question falls back to the caller's safe button, and textInput and chooseItem return
 * nullopt when the user cancels. The file dialogs return QFileDialog's empty result on cancel.
 */
#include "widget_operator_dialogs.h"

#include <QFileDialog>
#include <QInputDialog>

namespace {

// Texts quote names and values from files and peers: a box shows them as they read, never as rich
// text (which would load the images a tag names).
void showBox(QMessageBox::Icon icon, QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

void WidgetOperatorDialogs::information(const QString &title, const QString &text, CodePlace)
{
    showBox(QMessageBox::Information, m_parent, title, text);
}

void WidgetOperatorDialogs::warning(const QString &title, const QString &text, CodePlace)
{
    showBox(QMessageBox::Warning, m_parent, title, text);
}

void WidgetOperatorDialogs::critical(const QString &title, const QString &text, CodePlace)
{
    showBox(QMessageBox::Critical, m_parent, title, text);
}

QMessageBox::StandardButton WidgetOperatorDialogs::question(const QString &title, const QString &text,
                                                            QMessageBox::StandardButtons buttons,
                                                            QMessageBox::StandardButton safe)
{
    // The standard-button constructor gives exec() the chosen button's value, which the test below
    // checks against buttons.
    QMessageBox box(QMessageBox::Question, title, text, buttons, m_parent);
    box.setTextFormat(Qt::PlainText);
    // The safe button is both the default and the escape button, so Enter and Esc both give the
    // safe answer unless the user picks another.
    box.setDefaultButton(safe);
    box.setEscapeButton(safe);
    const int chosen = box.exec();
    // A box closed without a button gives the escape button or NoButton: take the safe one.
    if (chosen == QMessageBox::NoButton || !(buttons & QMessageBox::StandardButton(chosen)))
        return safe;
    return QMessageBox::StandardButton(chosen);
}

QString WidgetOperatorDialogs::openFileName(const QString &title, const QString &dir, const QString &filter)
{
    return QFileDialog::getOpenFileName(m_parent, title, dir, filter);
}

QStringList WidgetOperatorDialogs::openFileNames(const QString &title, const QString &dir,
                                                 const QString &filter)
{
    return QFileDialog::getOpenFileNames(m_parent, title, dir, filter);
}

QString WidgetOperatorDialogs::saveFileName(const QString &title, const QString &dir, const QString &filter)
{
    return QFileDialog::getSaveFileName(m_parent, title, dir, filter);
}

QString WidgetOperatorDialogs::existingDirectory(const QString &title, const QString &dir)
{
    return QFileDialog::getExistingDirectory(m_parent, title, dir);
}

std::optional<QString> WidgetOperatorDialogs::textInput(const QString &title, const QString &label,
                                                        const QString &text)
{
    bool ok = false;
    // ok tells a cancel apart from an accepted empty text: the first gives nullopt, the second an
    // empty string.
    const QString value = QInputDialog::getText(m_parent, title, label, QLineEdit::Normal, text, &ok);
    if (!ok)
        return std::nullopt;
    return value;
}

std::optional<int> WidgetOperatorDialogs::chooseItem(const QString &title, const QString &label,
                                                     const QStringList &items, int current)
{
    // An empty list returns nullopt before any dialog opens; this also keeps qBound below from
    // getting an upper bound of -1.
    if (items.isEmpty())
        return std::nullopt;
    bool ok = false;
    // current is clamped into the list, so -1 or a large index preselects the first or last item.
    // The false makes the list non-editable.
    const QString chosen = QInputDialog::getItem(m_parent, title, label, items,
                                                 qBound(0, current, items.size() - 1), false, &ok);
    if (!ok)
        return std::nullopt;
    // The index is found by text, so when texts repeat the first matching index is returned.
    const int index = items.indexOf(chosen);
    return index < 0 ? std::nullopt : std::optional<int>(index);
}
