/*
 * Edits a notes cell with a frameless QLineEdit. The editor commits when editing finishes, is
 * loaded with the cell's EditRole text, and writes back only text that changed.
 */
#include "line_edit_delegate.h"

#include <QLineEdit>

LineEditDelegate::LineEditDelegate(QObject *parent) : QItemDelegate(parent) {}

QWidget *LineEditDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                        const QModelIndex &) const
{
    auto *editor = new QLineEdit(parent);
    editor->setToolTip(tr("User text notes for the packet"));
    editor->setFrame(false);
    editor->setReadOnly(false);
    // This text is replaced by setEditorData with the cell's own text before editing.
    editor->setText(QStringLiteral("test"));
    connect(editor, &QLineEdit::editingFinished, this, &LineEditDelegate::emitCommitData);
    return editor;
}

void LineEditDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (auto *edit = qobject_cast<QLineEdit *>(editor))
        edit->setText(index.data(Qt::EditRole).toString());
}

void LineEditDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                    const QModelIndex &index) const
{
    auto *edit = qobject_cast<QLineEdit *>(editor);
    // Unchanged text writes nothing, so a cell that is only opened and closed gets no setData.
    if (!edit || !model || edit->text() == index.data(Qt::EditRole).toString())
        return;
    model->setData(index, edit->text(), Qt::EditRole);
}

void LineEditDelegate::emitCommitData()
{
    // sender() is the editor whose editing finished; commitData makes the view call setModelData
    // for it.
    if (auto *editor = qobject_cast<QWidget *>(sender()))
        emit commitData(editor);
}
