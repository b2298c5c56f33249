#pragma once

#include "can_bus_pacer.h"
#include "can_bus_reader.h"
#include "can_transport.h"

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>

using zgw::can_transport;
using zgw::TRANSPORT_MAX_ADDRESS;

class QCanBusDevice;
class RepeatedDiagnostic;

// The simulator's place on a CAN bus: the project's transport cuts messages into frames and
// reassembles received ones; the bus device is driven directly. Ready once the device is connected
// and its joining has left (on the virtual bus a client's channel line goes out after the
// connection is up; frames sent before it would pass the others by). Frames leave through a queue
// at the pace of a 1 Mbit/s bus, and are read in turns.
class BusNode : public QObject
{
    Q_OBJECT
public:
    enum Traffic
    {
        Always,   // telemetry: queued whenever the queue has room
        Reply,    // answers to commands: refused while the queue is long, so a flood of commands
                  // cannot crowd telemetry out of the queue
        Yielding, // the shell's output: refused while the queue is long, so it waits where it is
    };
    // Frames queued beyond which yielding traffic is refused: about two shell messages, tens of
    // milliseconds of bus time, so telemetry is never held back long.
    static constexpr int YieldingBacklog = 300;
    // Frames queued beyond which replies are refused: above what the shell's output keeps queued,
    // so a command is still answered while the shell floods, and about a tenth of a second of bus
    // time ahead of telemetry.
    static constexpr int ReplyBacklog = 1000;
    // Frames queued beyond which every message is refused.
    static constexpr int MaxBacklog = 64 * 1024;

    BusNode(const QString &plugin, const QString &interfaceName, QObject *parent = nullptr);
    ~BusNode() override;

    // A whole received message.
    std::function<void(const telbus_message &msg)> onMessage;
    std::function<void(const QString &line)> onLog;

    bool open();
    void close();
    bool isReady() const { return ready; }
    // Queues the message's frames, which go out in order after those queued before; false when it
    // cannot be framed, the bus is not ready or the queue has no room for this traffic.
    bool send(const telbus_message &msg, Traffic traffic = Always);
    int queuedFrames() const { return pacer.queuedFrames(); }
    // A frame the transport could not use. A peer can send such frames at will: a few lines a
    // minute of each error, then a count.
    void reportTransportError(int code);
    QCanBusDevice *busDevice() const { return device.get(); }

signals:
    void readyChanged(bool ready);

private:
    void setReady(bool on);

    QString plugin;
    QString interfaceName;
    std::unique_ptr<QCanBusDevice> device;
    CanBusPacer pacer;
    CanBusReader reader;
    std::map<int, std::unique_ptr<RepeatedDiagnostic>> errorNotes; // by error code
    can_transport transport;
    bool ready = false;
};
