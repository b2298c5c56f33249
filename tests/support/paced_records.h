#pragma once

#include "frame.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtEndian>

// The data of a paced test's command number `seq`: its number, then a pattern made from it.
inline QByteArray pacedData(quint32 seq)
{
    QByteArray d(64, Qt::Uninitialized);
    qToLittleEndian<quint32>(seq, d.data());
    for (int i = 4; i < d.size(); ++i)
        d[i] = char(seq * 7 + quint32(i));
    return d;
}

// Every record is a command of the sender in order, none missing, with its data; stamps rise.
inline bool pacedRecordsIntact(const QList<Msg2AppFrame> &records, int expected, QString *why)
{
    if (records.size() != expected) {
        *why = QStringLiteral("%1 records of %2").arg(records.size()).arg(expected);
        return false;
    }
    quint64 lastStamp = 0;
    for (int i = 0; i < records.size(); ++i) {
        const Msg2AppFrame &r = records.at(i);
        if (r.header.stamp_id <= lastStamp || r.message.data != pacedData(quint32(i))) {
            *why = QStringLiteral("record %1 out of order or corrupted").arg(i);
            return false;
        }
        lastStamp = r.header.stamp_id;
    }
    return true;
}
