#pragma once

#include <QObject>
#include <QSharedPointer>

class TelbusTableRecord;

// The firmware manager's road to the History: it hands each outgoing record over (the History
// stores a copy and passes it to the server link) and hears every record the History announces.
// The application wires it to the History model and dock.
class FirmwareHistoryPort : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~FirmwareHistoryPort() override;

    // Sends the record through the History; the History's id of the stored copy, 0 when it
    // stored none. The record is the sender's own copy: the History copies it again.
    virtual quint32 insertOutgoing(const QSharedPointer<TelbusTableRecord> &record) = 0;

signals:
    // A record the History announces (received messages).
    void incomingRecord(QSharedPointer<TelbusTableRecord> record);
};
