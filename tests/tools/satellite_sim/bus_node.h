#pragma once

#include "can_transport.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

using zgw::can_transport;
using zgw::TRANSPORT_MAX_ADDRESS;

class QCanBusDevice;

// The simulator's place on a CAN bus: the project's transport cuts messages into frames and
// reassembles received ones; the bus device is driven directly. Ready once the device is connected
// and its joining has left (on the virtual bus a client's channel line goes out after the
// connection is up; frames sent before it would pass the others by).
class BusNode : public QObject
{
    Q_OBJECT
public:
    BusNode(const QString &plugin, const QString &interfaceName, QObject *parent = nullptr);
    ~BusNode() override;

    // A whole received message.
    std::function<void(const telbus_message &msg)> onMessage;
    std::function<void(const QString &line)> onLog;

    bool open();
    void close();
    bool isReady() const { return ready; }
    // The message's frames go out in order; false when it cannot be framed or the bus refused it.
    bool send(const telbus_message &msg);

signals:
    void readyChanged(bool ready);

private:
    void readFrames();
    void setReady(bool on);

    QString plugin;
    QString interfaceName;
    std::unique_ptr<QCanBusDevice> device;
    can_transport transport;
    bool ready = false;
};
