#pragma once

#include "firmware_history_port.h"
#include "telbus_table_record.h"

#include <QList>
#include <QSharedPointer>

// A History stand-in for the firmware engine: keeps every record it is given, and lets a test
// deliver the unit's answers.
class RecordingFirmwarePort : public FirmwareHistoryPort
{
public:
    QList<QSharedPointer<TelbusTableRecord>> sent;
    quint32 insertOutgoing(const QSharedPointer<TelbusTableRecord> &record) override
    {
        sent << record;
        return quint32(sent.size());
    }
    void deliver(const QSharedPointer<TelbusTableRecord> &rec) { emit incomingRecord(rec); }
};
