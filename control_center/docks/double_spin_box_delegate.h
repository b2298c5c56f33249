#pragma once

#include <QItemDelegate>

// Editor of a time shift in seconds ("Time to send" while the calendar switch is off). The value
// travels as a double both ways; an editor left unchanged writes nothing.
class DoubleSpinBoxDelegate : public QItemDelegate
{
    Q_OBJECT
public:
    explicit DoubleSpinBoxDelegate(QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

public slots:
    void emitCommitData();
};
