#pragma once

#include "firmware_history_port.h"

#include <QPointer>
#include <functional>

class TelbusTableModel;

// The port over the History table model: records go in through its slotInsertFromQue and come
// back from its signalIncomingMsg. `beforeInsert` runs first on every record (the History
// dock's depth trim and counters, wired by the application).
class TableModelFirmwarePort : public FirmwareHistoryPort
{
    Q_OBJECT
public:
    explicit TableModelFirmwarePort(TelbusTableModel *history, QObject *parent = nullptr);
    ~TableModelFirmwarePort() override;

    quint32 insertOutgoing(const QSharedPointer<TelbusTableRecord> &record) override;

    std::function<void(const QSharedPointer<TelbusTableRecord> &)> beforeInsert;

private:
    QPointer<TelbusTableModel> m_history;
    bool m_capturing = false;
    quint32 m_lastId = 0;
};
