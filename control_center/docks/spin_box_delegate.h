/*
 * Declares a QStyledItemDelegate subclass whose overrides create, fill, commit and place a
 * spin-box editor for one cell at a time.
 */
#pragma once

#include <QStyledItemDelegate>

// A whole-number editor of the same family; no table installs it.
class SpinBoxDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit SpinBoxDelegate(QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    // The editor covers the whole cell rectangle the view passes in.
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;
};
