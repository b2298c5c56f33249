/*
 * Keeps rows as a plain list of shared records in row order. Rows arrive at the end through
 * appendPacket, which stages a record in m_pendingRecord and calls insertRows, and they can be
 * removed from any position. Before each insert the oldest rows are trimmed, in batches sized by
 * trimSlack. Lookups by record id search the list from the newest row back.
 */
#include "read_only_table_model.h"

#include "telbus_table_record.h"

ReadOnlyTableModel::ReadOnlyTableModel(TreeModel *treeModel) : TelbusTableModel(treeModel) {}

ReadOnlyTableModel::~ReadOnlyTableModel() = default;

bool ReadOnlyTableModel::isValidIndex(const QModelIndex &index) const
{
    return TelbusTableModel::isValidIndex(index) && index.row() < m_rowCount && index.column() < ColumnCount;
}

QVariant ReadOnlyTableModel::data(const QModelIndex &index, int role) const
{
    // Only display and edit roles are served; no background role.
    if (!isValidIndex(index) || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    return recordData(sharedRecordAtRow(index.row()), index, role);
}

Qt::ItemFlags ReadOnlyTableModel::flags(const QModelIndex &index) const
{
    // Nothing is added to the base flags, so no cell is editable.
    return TelbusTableModel::flags(index);
}

// Depth 100 with 101 rows drops 1 row (slack 0). Depth 5000 with 5001 rows drops 5001 - 5000 + 5 =
// 6, leaving 4995. The count is worked out in 64 bits.
void ReadOnlyTableModel::trimToDepth()
{
    // The oldest rows go first; with the new row the table then holds at most maxDepth + 1 rows.
    if (m_maxDepth > 0 && uint(m_rowCount) > m_maxDepth)
        removeFirstRows(int(qint64(m_rowCount) - qint64(m_maxDepth) + trimSlack(m_maxDepth)));
}

bool ReadOnlyTableModel::insertRows(int, int count, const QModelIndex &parent)
{
    // One row is appended at the end whatever row and count say; without a staged record nothing
    // happens.
    if (count <= 0 || parent.isValid() || !m_pendingRecord)
        return false;
    // Trimming first makes removal and insertion two separate notifications to the views.
    trimToDepth();
    const int row = m_rowCount;
    beginInsertRows(QModelIndex(), row, row);
    m_pendingRecord->recordId = quint32(takeNextRecordId());
    m_records.append(m_pendingRecord);
    ++m_rowCount;
    endInsertRows();
    return true;
}

bool ReadOnlyTableModel::removeRows(int row, int count, const QModelIndex &parent)
{
    if (parent.isValid() || count <= 0 || row < 0 || row > m_rowCount - count)
        return false;
    // Emitted before beginRemoveRows, so listeners still see the first row.
    if (row == 0)
        emit isAbout2Remove1st();
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    m_records.erase(m_records.begin() + row, m_records.begin() + row + count);
    m_rowCount -= count;
    endRemoveRows();
    return true;
}

bool ReadOnlyTableModel::removeFirstRows(int count)
{
    // Checks count against the rows, so an out-of-range request removes nothing.
    if (count <= 0 || count > m_rowCount)
        return false;
    return removeRows(0, count);
}

void ReadOnlyTableModel::appendPacket(QSharedPointer<TelbusTableRecord> rec)
{
    if (!rec)
        return;
    // The staged record is what copyOf returns, not rec. It is cleared afterwards, so a later
    // insertRows with nothing staged refuses.
    m_pendingRecord = copyOf(*rec);
    insertRows(m_rowCount, 1);
    m_pendingRecord.clear();
}

void ReadOnlyTableModel::popPacket()
{
    // On an empty table nothing is removed.
    if (m_rowCount > 0)
        removeRows(0, 1);
}

TelbusTableRecord *ReadOnlyTableModel::recordAt(const QModelIndex &index) const
{
    return index.isValid() ? recordAtRow(index.row()) : nullptr;
}

TelbusTableModel::RecordPtr ReadOnlyTableModel::sharedRecordAtRow(int row) const
{
    // Checks both the row count and the list size.
    if (row < 0 || row >= m_rowCount || row >= m_records.size())
        return {};
    return m_records.at(row);
}

TelbusTableRecord *ReadOnlyTableModel::recordAtRow(int row) const
{
    return sharedRecordAtRow(row).data();
}

QList<TelbusTableRecord *> ReadOnlyTableModel::recordsOfIndexes(const QModelIndexList &list) const
{
    QList<TelbusTableRecord *> result;
    for (int row : selectedRows(list))
        if (TelbusTableRecord *r = recordAtRow(row))
            result << r;
    return result;
}

TelbusTableModel::RecordPtr ReadOnlyTableModel::recordById(int id) const
{
    // The row found is discarded.
    int row = -1;
    return recordAndRowById(id, &row);
}

TelbusTableModel::RecordPtr ReadOnlyTableModel::recordAndRowById(int id, int *row) const
{
    // From the newest row back, so when an id appears twice the later row wins; the cost is linear
    // in rows.
    for (int r = m_records.size() - 1; r >= 0; --r) {
        if (int(m_records.at(r)->recordId) == id) {
            if (row)
                *row = r;
            return m_records.at(r);
        }
    }
    // Not found: *row is -1 and the record null.
    if (row)
        *row = -1;
    return {};
}

void ReadOnlyTableModel::clearTable()
{
    TelbusTableModel::clearTable();
    m_records.clear();
}

void ReadOnlyTableModel::slotNewCmdPacketEditFromSel(const QModelIndex &current, const QModelIndex &)
{
    if (!current.isValid())
        return;
    // The shared pointer goes out, so the receiver can keep the record alive.
    if (const RecordPtr rec = sharedRecordAtRow(current.row()))
        emit signalNewCmdPacketEdit(rec);
}
