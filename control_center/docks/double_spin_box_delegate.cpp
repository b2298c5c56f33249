/*
 * A table delegate for editing a non-negative time shift held as a double. setEditorData loads the
 * cell's number, or 0 when there is none, and records it on the editor. setModelData writes back
 * only a value that differs from the recorded one. When editing finishes, emitCommitData sends
 * commitData at once, so edits reach the model without a focus change.
 */
#include "double_spin_box_delegate.h"

#include <QDoubleSpinBox>

namespace {
// The value the editor showed when it opened; setModelData writes only a different one.
const char *const originProperty = "zelmontEditorOrigin";
} // namespace

DoubleSpinBoxDelegate::DoubleSpinBoxDelegate(QObject *parent) : QItemDelegate(parent) {}

QWidget *DoubleSpinBoxDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                             const QModelIndex &) const
{
    auto *editor = new QDoubleSpinBox(parent);
    editor->setFrame(false);
    editor->setReadOnly(false);
    // The lower bound of 0 means no negative shift can be entered; the cell can get no more than
    // 1e11.
    editor->setRange(0, 1e11);
    connect(editor, &QDoubleSpinBox::editingFinished, this, &DoubleSpinBoxDelegate::emitCommitData);
    return editor;
}

void DoubleSpinBoxDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *spin = qobject_cast<QDoubleSpinBox *>(editor);
    if (!spin)
        return;
    const QVariant value = index.data(Qt::EditRole);
    // An absolute time is no shift: the editor opens at 0 and writes only when changed.
    bool ok = false;
    const double shift = value.type() == QVariant::DateTime ? 0.0 : value.toDouble(&ok);
    // Text that does not convert, for example "abc", also opens at 0, like a date-time cell does.
    spin->setValue(ok ? shift : 0.0);
    spin->setProperty(originProperty, spin->value());
}

void DoubleSpinBoxDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                         const QModelIndex &index) const
{
    auto *spin = qobject_cast<QDoubleSpinBox *>(editor);
    if (!spin || !model)
        return;
    // interpretText moves typed but not yet parsed text into value(), so the comparison and the
    // write both see what the operator typed.
    spin->interpretText();
    if (spin->property(originProperty).toDouble() == spin->value())
        return;
    // Recording the written value keeps a second commit from the same editor from writing it
    // again.
    spin->setProperty(originProperty, spin->value());
    model->setData(index, spin->value(), Qt::EditRole);
}

void DoubleSpinBoxDelegate::emitCommitData()
{
    if (auto *editor = qobject_cast<QWidget *>(sender()))
        emit commitData(editor);
}
