#pragma once

#include "abstract_connector.h"
#include "can_bus_pacer.h"
#include "can_bus_reader.h"

#include <QString>

#include <memory>

using zgw::AbstractConnector;
using zgw::can_message;

class QCanBusDevice;

// A CAN connector over any Qt Serial Bus plugin (the tests use "virtualcan"), for the test tools
// that play devices on the bus. Ready once the device reports it is connected. Frames leave at the
// pace of a 1 Mbit/s bus: each one completes when the pacer has written it. Frames are read in
// turns.
class CanBusLink : public AbstractConnector
{
    Q_OBJECT
public:
    CanBusLink(const QString &plugin, const QString &interfaceName, QObject *parent = nullptr);
    ~CanBusLink() override;

public slots:
    void HW_init() override;
    void HW_close() override;
    qint64 sendMessage(const telbus_message &msg) override { return sendThroughTransport(msg); }
    int sendFrame(const can_message &frame) override;

public:
    QCanBusDevice *busDevice() const { return device.get(); }

private:
    void becomeReady();

    QString plugin;
    QString interfaceName;
    std::unique_ptr<QCanBusDevice> device;
    CanBusPacer pacer;
    CanBusReader reader;
};
