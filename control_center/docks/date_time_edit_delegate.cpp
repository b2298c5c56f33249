/*
 * A table delegate for editing a UTC date-time cell. createEditor builds a QDateTimeEdit that
 * accepts dates from one day before the moment it opens to 3650 days after. setEditorData loads
 * the cell's date-time and records the shown value on the editor. setModelData writes back only
 * when the editor now shows something other than that recorded value. When editing finishes,
 * emitCommitData sends commitData straight away, so the view calls setModelData without waiting
 * for the editor to lose focus.
 */
#include "date_time_edit_delegate.h"

#include <QDateTimeEdit>

namespace {
// The name of the editor property that holds the value shown when the editor opened; setModelData
// compares the current value against it.
const char *const originProperty = "zelmontEditorOrigin";
}

DateTimeEditDelegate::DateTimeEditDelegate(QObject *parent) : QItemDelegate(parent) {}

QWidget *DateTimeEditDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                            const QModelIndex &) const
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto *editor = new QDateTimeEdit(now, parent);
    editor->setTimeSpec(Qt::UTC);
    editor->setToolTip(tr("Time in UTC"));
    editor->setMinimumDate(now.date().addDays(-1));
    editor->setMaximumDate(now.date().addDays(3650));
    editor->setTimeRange(QTime(0, 0), QTime(23, 59, 59, 999));
    editor->setDisplayFormat(QStringLiteral("yyyy.MM.dd hh:mm:ss.zzz, UTC"));
    editor->setFrame(false);
    editor->setReadOnly(false);
    connect(editor, &QDateTimeEdit::editingFinished, this, &DateTimeEditDelegate::emitCommitData);
    return editor;
}

void DateTimeEditDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *edit = qobject_cast<QDateTimeEdit *>(editor);
    if (!edit)
        return;
    const QVariant value = index.data(Qt::EditRole);
    // A cell that holds no date-time, such as a shift in seconds, leaves the editor at the current
    // time. The origin still records that time, so closing the editor unchanged writes nothing.
    if (value.type() == QVariant::DateTime) {
        const QDateTime t = value.toDateTime().toUTC();
        // A row's own past time is shown as it is, not raised to the editor's minimum.
        if (t.isValid() && t.date() < edit->minimumDate())
            edit->setMinimumDate(t.date());
        if (t.isValid())
            edit->setDateTime(t);
    }
    edit->setProperty(originProperty, edit->dateTime());
}

void DateTimeEditDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                        const QModelIndex &index) const
{
    auto *edit = qobject_cast<QDateTimeEdit *>(editor);
    if (!edit || !model)
        return;
    if (edit->property(originProperty).toDateTime() == edit->dateTime())
        return;
    // The origin is moved to the written value, so a second commit from the same editor (after
    // editingFinished and again on close) does not write twice.
    edit->setProperty(originProperty, edit->dateTime());
    model->setData(index, edit->dateTime(), Qt::EditRole);
}

void DateTimeEditDelegate::emitCommitData()
{
    if (auto *editor = qobject_cast<QWidget *>(sender()))
        emit commitData(editor);
}
