#pragma once

#include "telbus_table_model.h"

// The History and the repeat list: rows are appended (the oldest dropped beyond the maximum
// depth) and removed, never edited.
class ReadOnlyTableModel : public TelbusTableModel
{
    Q_OBJECT
public:
    explicit ReadOnlyTableModel(TreeModel *treeModel);
    ~ReadOnlyTableModel() override;

    QVariant data(const QModelIndex &index, int role) const override;
    bool insertRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    TelbusTableRecord *recordAt(const QModelIndex &index) const override;
    TelbusTableRecord *recordAtRow(int row) const override;
    RecordPtr sharedRecordAtRow(int row) const override;
    QList<TelbusTableRecord *> recordsOfIndexes(const QModelIndexList &list) const override;
    RecordPtr recordById(int id) const override;
    RecordPtr recordAndRowById(int id, int *row) const override;
    bool isValidIndex(const QModelIndex &index) const override;

    // Removes the first count rows; false (nothing removed) unless 0 < count <= rows.
    bool removeFirstRows(int count);

    // Rows a deep table sheds beyond its depth at once (0 below 1,000 rows): every removal costs
    // the views a pass over all their rows, so a full History drops its oldest rows in batches
    // rather than one per insert. The table never holds more than maxDepth + 1 rows either way.
    static int trimSlack(uint maxDepth) { return int(maxDepth / 1000); }

public slots:
    void clearTable() override;
    void slotNewCmdPacketEditFromSel(const QModelIndex &current, const QModelIndex &previous) override;
    // Appends a copy with the next record id after the depth trim; no validation, flags untouched.
    void appendPacket(QSharedPointer<TelbusTableRecord> rec);
    void popPacket();

private:
    void trimToDepth();

    QList<RecordPtr> m_records;
};
