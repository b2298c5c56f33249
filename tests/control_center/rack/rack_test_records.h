#pragma once

#include "model_fixture.h"
#include "telbus_table_record.h"
#include "telbus_test_message.h"

#include <QSharedPointer>
#include <QtEndian>

// Records as the History model hands them to the racks: decoded from a received message.
inline QSharedPointer<TelbusTableRecord> receivedRecord(ModelFixture &fx, quint16 src, quint16 id,
                                                        const QByteArray &data, qint64 ms = 0)
{
    auto rec = QSharedPointer<TelbusTableRecord>::create();
    if (ms)
        rec->created = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    rec->setMessage(telbusMessage(id, src, 1, data));
    rec->decodeMessage(fx.tree(), true);
    return rec;
}

// An Ack (0xAA03) of device 0x1F or 0xF carrying one 32-bit value.
inline QSharedPointer<TelbusTableRecord> ackRecord(ModelFixture &fx, quint16 src, quint32 value, qint64 ms)
{
    QByteArray d(4, 0);
    qToLittleEndian(value, d.data());
    return receivedRecord(fx, src, 0xAA03, d, ms);
}

inline QSharedPointer<TelbusTableRecord> pingCommand(ModelFixture &fx, quint16 dev, int a, int b)
{
    auto rec = QSharedPointer<TelbusTableRecord>::create(fx.tree()->findPacketItem(dev, 0xAB00));
    rec->fieldValues[0] = a;
    rec->fieldValues[1] = b;
    rec->encodeFields();
    return rec;
}
