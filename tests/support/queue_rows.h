#pragma once

// Rows for the queue tests: a command that goes out, or the reply a queue waits for.

#include "telbus_packet_record.h"
#include "telbus_table_record.h"

#include <QSharedPointer>

inline QSharedPointer<TelbusTableRecord> queueRow(bool reply, quint16 id, quint16 src, quint16 dst)
{
    auto r = QSharedPointer<TelbusTableRecord>::create();
    r->packetDef = QSharedPointer<TelbusPacketRecord>::create();
    r->packetDef->PacType = reply ? TelbusPacketRecord::DATAIN : TelbusPacketRecord::COMMAND;
    r->direction = reply ? TelbusTableRecord::DIR_IN : TelbusTableRecord::DIR_OUT;
    r->msg.msg_id = id;
    r->msg.src = src;
    r->msg.dst = dst;
    return r;
}

// One row: 'C' a command to 0x22 (id = 0x100 + n), 'R' its reply from 0x22 (id = 0x200 + n),
// with the notes "C<n>" or "R<n>".
inline QSharedPointer<TelbusTableRecord> makeRow(QChar kind, int n, double delay = 0.0)
{
    const bool reply = kind == QLatin1Char('R');
    auto r = queueRow(reply, quint16((reply ? 0x200 : 0x100) + n), reply ? 0x22 : 0x01, reply ? 0x01 : 0x22);
    r->delay = delay;
    r->notes = QStringLiteral("%1%2").arg(kind).arg(n);
    return r;
}
