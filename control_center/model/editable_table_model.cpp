/*
 * Keeps an editable table's rows as shared records in a hash keyed by record id, plus a second
 * hash from row number to id. Rows are reordered or removed by moving ids between row numbers
 * while the records stay where they are. Insertion takes the record the caller staged in
 * m_pendingRecord, gives it the next record id and makes it the last row. validateRows recomputes
 * every row's send time and its time and reply-order flags from the top down. nextRecord walks all
 * records over a snapshot of their ids.
 */
#include "editable_table_model.h"

#include "telbus_packet_record.h"
#include "telbus_table_record.h"

#include <QDateTime>

#include <cmath>

EditableTableModel::EditableTableModel(TreeModel *treeModel) : TelbusTableModel(treeModel) {}

EditableTableModel::~EditableTableModel() = default;

bool EditableTableModel::isValidIndex(const QModelIndex &index) const
{
    // Bounds come from m_rowCount, not from the sizes of the hashes.
    return TelbusTableModel::isValidIndex(index) && index.row() < m_rowCount && index.column() < ColumnCount;
}

QVariant EditableTableModel::data(const QModelIndex &index, int role) const
{
    if (!isValidIndex(index))
        return {};
    // Unlike display and edit, the background role is passed on to recordData too.
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::BackgroundRole)
        return {};
    return recordData(sharedRecordAtRow(index.row()), index, role);
}

bool EditableTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !isValidIndex(index))
        return false;
    TelbusTableRecord *rec = recordAtRow(index.row());
    if (!rec)
        return false;
    if (index.column() == ColTimeToSend) {
        // The owning dock converts and stores the time; an expected reply has no time of its own.
        if (rec->direction == TelbusTableRecord::DIR_IN)
            return false;
        emit changeTimeToSend(value, index.row(), true);
        emit dataChanged(index, index);
        return true;
    }
    // Notes are stored on the record itself; every column other than time and notes is refused.
    if (index.column() == ColNotes) {
        rec->notes = value.toString();
        emit dataChanged(index, index);
        return true;
    }
    return false;
}

Qt::ItemFlags EditableTableModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = TelbusTableModel::flags(index);
    if (isValidIndex(index) && (index.column() == ColTimeToSend || index.column() == ColNotes))
        f |= Qt::ItemIsEditable;
    return f;
}

bool EditableTableModel::insertRows(int, int count, const QModelIndex &parent)
{
    // One row is added, always at the end, whatever row and count say; without a staged record
    // nothing is inserted.
    if (count <= 0 || parent.isValid() || !m_pendingRecord)
        return false;
    // Trim before inserting: with depth 100 and 101 rows, row 0 alone goes (101 - 100), and the
    // insert brings the table back to 101, so it holds at most depth + 1 rows.
    if (m_maxDepth > 0 && uint(m_rowCount) > m_maxDepth)
        removeRows(0, m_rowCount - int(m_maxDepth));
    const int row = m_rowCount;
    beginInsertRows(QModelIndex(), row, row);
    const int id = takeNextRecordId();
    m_pendingRecord->recordId = quint32(id);
    // The record enters both hashes: row to id, and id to record.
    m_idsByRow.insert(row, id);
    m_recordsById.insert(id, m_pendingRecord);
    ++m_rowCount;
    endInsertRows();
    return true;
}

bool EditableTableModel::removeRows(int row, int count, const QModelIndex &parent)
{
    if (parent.isValid() || count <= 0 || row < 0 || row > m_rowCount - count)
        return false;
    // Emitted before beginRemoveRows, so listeners still see the first row.
    if (row == 0)
        emit isAbout2Remove1st();
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    // Each removed row drops its id from the row map and its record from the id map.
    for (int r = row; r < row + count; ++r)
        m_recordsById.remove(m_idsByRow.take(r));
    // Later ids move down by count so row keys stay 0..m_rowCount-1: removing rows 1 and 2 of five
    // puts row 3's id at 1 and row 4's at 2.
    for (int r = row + count; r < m_rowCount; ++r)
        m_idsByRow.insert(r - count, m_idsByRow.take(r));
    m_rowCount -= count;
    endRemoveRows();
    return true;
}

TelbusTableRecord *EditableTableModel::recordAt(const QModelIndex &index) const
{
    return index.isValid() ? recordAtRow(index.row()) : nullptr;
}

TelbusTableModel::RecordPtr EditableTableModel::sharedRecordAtRow(int row) const
{
    if (row < 0 || row >= m_rowCount)
        return {};
    auto id = m_idsByRow.constFind(row);
    // A row with no id in the map yields a null record.
    return id == m_idsByRow.cend() ? RecordPtr() : m_recordsById.value(*id);
}

TelbusTableRecord *EditableTableModel::recordAtRow(int row) const
{
    return sharedRecordAtRow(row).data();
}

TelbusTableRecord *EditableTableModel::nextRecord(bool restart)
{
    // A pass starts on restart or after the last one ended (position -1). It follows the
    // snapshot's hash order, not row order, and skips ids whose records were removed since,
    // because value() then returns null.
    if (restart || m_passPos < 0) {
        m_passIds = m_recordsById.keys();
        m_passPos = 0;
    }
    while (m_passPos < m_passIds.size()) {
        if (TelbusTableRecord *r = m_recordsById.value(m_passIds.at(m_passPos++)).data())
            return r;
    }
    // Ending the pass makes the next call without restart take a fresh snapshot.
    m_passIds.clear();
    m_passPos = -1;
    return nullptr;
}

QList<TelbusTableRecord *> EditableTableModel::recordsOfIndexes(const QModelIndexList &list) const
{
    QList<TelbusTableRecord *> result;
    for (int row : selectedRows(list))
        if (TelbusTableRecord *r = recordAtRow(row))
            result << r;
    return result;
}

void EditableTableModel::swapRows(int recordIdA, int recordIdB)
{
    if (!m_recordsById.contains(recordIdA) || !m_recordsById.contains(recordIdB))
        return;
    // key() searches the row map linearly; both ids must own a row, and one id twice is a no-op.
    const int rowA = m_idsByRow.key(recordIdA, -1);
    const int rowB = m_idsByRow.key(recordIdB, -1);
    if (rowA < 0 || rowB < 0 || rowA == rowB)
        return;
    // Only the row map changes; each record keeps its record id.
    m_idsByRow[rowA] = recordIdB;
    m_idsByRow[rowB] = recordIdA;
    emit dataChanged(index(rowA, 0), index(rowA, ColumnCount - 1));
    emit dataChanged(index(rowB, 0), index(rowB, ColumnCount - 1));
}

TelbusTableModel::RecordPtr EditableTableModel::recordById(int id) const
{
    return m_recordsById.value(id);
}

TelbusTableModel::RecordPtr EditableTableModel::recordAndRowById(int id, int *row) const
{
    const RecordPtr rec = m_recordsById.value(id);
    if (!rec)
        return {};
    if (row)
        *row = m_idsByRow.key(id, -1);
    return rec;
}

bool EditableTableModel::validate()
{
    // The two flags are written into locals and discarded; only the combined result is returned.
    bool ackOrderOk = true, timeOk = true;
    return validateRows(&ackOrderOk, &timeOk);
}

bool EditableTableModel::validateRows(bool *ackOrderOk, bool *timeOk)
{
    bool allAck = true, allTime = true;
    // Times are seconds since the epoch; the running time starts at now plus timeShift().
    const double now = double(QDateTime::currentSecsSinceEpoch());
    double running = now + timeShift();
    double previousSend = running;
    int previousDir = -1;
    for (int row = 0; row < m_rowCount; ++row) {
        TelbusTableRecord *r = recordAtRow(row);
        if (!r)
            continue;
        if (r->packetDef && r->packetDef->PacType == TelbusPacketRecord::DATAIN) {
            // An expected reply: due when the row before it went out.
            r->sendTime = running;
            r->timeOk = !(r->isAbsTime && running < now);
        } else if (r->isAbsTime) {
            r->sendTime = r->absTime;
            r->timeOk = r->absTime >= running && r->absTime >= now;
            running = r->absTime;
        } else {
            r->sendTime = r->delay + (row == 0 ? running : previousSend);
            r->timeOk = r->sendTime >= running;
            running = r->sendTime;
        }
        // Only the running time is cut to whole seconds; sendTime keeps its fraction. After 1000.7
        // the running time is 1000, so a following delay of 0 gives 1000.7, which is still on
        // time.
        running = std::trunc(running);
        previousSend = r->sendTime;

        // A reply row directly after another reply row breaks the reply order; a row with no
        // record leaves previousDir unchanged.
        r->ackOrderOk = !(r->direction == TelbusTableRecord::DIR_IN && row > 0 &&
                          previousDir == TelbusTableRecord::DIR_IN);
        previousDir = r->direction;
        allTime = allTime && r->timeOk;
        allAck = allAck && r->ackOrderOk;
    }
    // Any row's computed fields may have changed, so one signal covers the whole table.
    if (m_rowCount > 0)
        emit dataChanged(index(0, 0), index(m_rowCount - 1, ColumnCount - 1));
    if (ackOrderOk)
        *ackOrderOk = allAck;
    if (timeOk)
        *timeOk = allTime;
    return allAck && allTime;
}

void EditableTableModel::clearTable()
{
    TelbusTableModel::clearTable();
    // Resetting the pass keeps a running nextRecord from walking ids of the cleared table.
    m_passIds.clear();
    m_passPos = -1;
    m_recordsById.clear();
    m_idsByRow.clear();
}

void EditableTableModel::slotNewCmdPacketEditFromSel(const QModelIndex &current, const QModelIndex &)
{
    if (!current.isValid())
        return;
    // The shared pointer goes out, so the receiver can keep the record alive.
    if (const RecordPtr rec = sharedRecordAtRow(current.row()))
        emit signalNewCmdPacketEdit(rec);
}
