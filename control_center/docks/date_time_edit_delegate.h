#pragma once

#include <QItemDelegate>

// Editor of an absolute UTC send time ("Time to send" while the calendar switch is on). The value
// travels as a date-time both ways; an editor left unchanged writes nothing.
class DateTimeEditDelegate : public QItemDelegate
{
    Q_OBJECT
public:
    explicit DateTimeEditDelegate(QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

public slots:
    void emitCommitData();
};
