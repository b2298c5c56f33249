/*
 * Declares the notes delegate. Three methods override QItemDelegate, and emitCommitData turns an
 * editor's editingFinished into commitData.
 */
#pragma once

#include <QItemDelegate>

// Editor of a row's notes.
class LineEditDelegate : public QItemDelegate
{
    Q_OBJECT
public:
    explicit LineEditDelegate(QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

public slots:
    void emitCommitData();
};
