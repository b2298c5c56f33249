/*
 * Adapts the History table model to FirmwareHistoryPort. Incoming records are passed on as
 * incomingRecord. insertOutgoing learns the stored record's id by catching signalSendFromHistory
 * while its own insert call runs.
 */
#include "table_model_firmware_port.h"

#include "telbus_table_model.h"
#include "telbus_table_record.h"

TableModelFirmwarePort::TableModelFirmwarePort(TelbusTableModel *history, QObject *parent)
    : FirmwareHistoryPort(parent), m_history(history)
{
    if (!history)
        return;
    connect(history, &TelbusTableModel::signalIncomingMsg, this, &FirmwareHistoryPort::incomingRecord);
    // The model hands the stored copy's id to the server link in the copy it sends on.
    connect(history, &TelbusTableModel::signalSendFromHistory, this,
            [this](QSharedPointer<TelbusTableRecord> sent) {
                if (m_capturing && sent)
                    m_lastId = sent->recordId;
            });
}

TableModelFirmwarePort::~TableModelFirmwarePort() = default;

quint32 TableModelFirmwarePort::insertOutgoing(const QSharedPointer<TelbusTableRecord> &record)
{
    if (!m_history || !record)
        return 0;
    if (beforeInsert)
        beforeInsert(record);
    // m_capturing limits the capture to a signal emitted inside slotInsertFromQue. If none is
    // emitted, the return value is 0.
    m_capturing = true;
    m_lastId = 0;
    m_history->slotInsertFromQue(record);
    m_capturing = false;
    return m_lastId;
}
