#pragma once

#include "telbus_table_model.h"

#include <QHash>

// The rows of a queue or a command schedule: editable send time and notes, reordering by record
// id, and send times computed row by row from the delays and absolute times.
class EditableTableModel : public TelbusTableModel
{
    Q_OBJECT
public:
    explicit EditableTableModel(TreeModel *treeModel);
    ~EditableTableModel() override;

    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    bool insertRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    TelbusTableRecord *recordAt(const QModelIndex &index) const override;
    TelbusTableRecord *nextRecord(bool restart) override;
    TelbusTableRecord *recordAtRow(int row) const override;
    RecordPtr sharedRecordAtRow(int row) const override;
    QList<TelbusTableRecord *> recordsOfIndexes(const QModelIndexList &list) const override;
    void swapRows(int recordIdA, int recordIdB) override;
    RecordPtr recordById(int id) const override;
    RecordPtr recordAndRowById(int id, int *row) const override;
    bool validate() override;
    bool validateRows(bool *ackOrderOk, bool *timeOk) override;
    bool isValidIndex(const QModelIndex &index) const override;

public slots:
    void clearTable() override;
    void slotNewCmdPacketEditFromSel(const QModelIndex &current, const QModelIndex &previous) override;

private:
    QHash<int, RecordPtr> m_recordsById;
    QHash<int, int> m_idsByRow;
    // The pass of nextRecord walks a snapshot of the ids, so rows may change meanwhile.
    QList<int> m_passIds;
    int m_passPos = -1;
};
