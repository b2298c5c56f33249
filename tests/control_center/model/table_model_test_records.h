/*
 * Builds TelbusTableRecord objects and picks rows out of table models for the tests. makeRecord
 * gives the message and the record's own address and packet id fields the same values, so they
 * agree, and stamps the creation time in UTC.
 */
#pragma once

// Records and row helpers shared by the table model and queue file tests.

#include "telbus_table_model.h"
#include "telbus_table_record.h"
#include "telbus_test_message.h"

#include <QAbstractItemModel>
#include <QDateTime>
#include <QSharedPointer>

using RecordPtr = QSharedPointer<TelbusTableRecord>;

inline RecordPtr makeRecord(quint16 id = 0x7, quint16 src = 1, quint16 dst = 2,
                            const QByteArray &data = QByteArray(), double sendTime = 0)
{
    auto r = RecordPtr::create();
    r->setMessage(telbusMessage(id, src, dst, data));
    r->srcAddress = src;
    r->dstAddress = dst;
    r->packetHeader.PacId = id;
    r->sendTime = sendTime;
    r->created = QDateTime::currentDateTimeUtc();
    return r;
}

// A default record whose only change is its delay.
inline RecordPtr relative(double delay)
{
    RecordPtr r = makeRecord();
    r->delay = delay;
    return r;
}

// Returns indexes for every column of the given rows, in row order and then column order, as a
// selection of those rows would list them.
inline QModelIndexList rowsIndexes(const QAbstractItemModel &m, const QList<int> &rows)
{
    QModelIndexList list;
    for (int r : rows)
        for (int c = 0; c < m.columnCount(); ++c)
            list << m.index(r, c);
    return list;
}

// Collects record ids in row order, so a model's contents can be compared in one QCOMPARE.
inline QList<quint32> ids(const TelbusTableModel &m)
{
    QList<quint32> out;
    for (int r = 0; r < m.count(); ++r)
        out << m.recordAtRow(r)->recordId;
    return out;
}
