/*
 * Edits a cell's whole-number value with a frameless QDoubleSpinBox. The model's EditRole value is
 * read as a 64-bit integer into the box, and on commit the box's value is written back as an
 * unsigned 64-bit integer.
 */
#include "spin_box_delegate.h"

#include <QDoubleSpinBox>

SpinBoxDelegate::SpinBoxDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

QWidget *SpinBoxDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                       const QModelIndex &) const
{
    auto *editor = new QDoubleSpinBox(parent);
    editor->setFrame(false);
    // QDoubleSpinBox::setValue clamps to this range, so a negative model value shows as 0. The
    // fraction is dropped on commit: 12.75 is stored as 12.
    editor->setRange(0, 1e11);
    return editor;
}

void SpinBoxDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (auto *spin = qobject_cast<QDoubleSpinBox *>(editor))
        spin->setValue(double(index.data(Qt::EditRole).toLongLong()));
}

void SpinBoxDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    auto *spin = qobject_cast<QDoubleSpinBox *>(editor);
    if (!spin || !model)
        return;
    // Parses text the operator typed but has not yet confirmed, so value() returns what is on
    // screen.
    spin->interpretText();
    // Within 0..1e11, so the whole part fits an unsigned 64-bit number.
    model->setData(index, qulonglong(spin->value()), Qt::EditRole);
}

void SpinBoxDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                           const QModelIndex &) const
{
    editor->setGeometry(option.rect);
}
