/*
 * Joins the simulator to a CAN bus through a Qt Serial Bus device. Frames the reader receives go
 * into the transport, which reassembles them and hands whole messages to onMessage; send cuts a
 * message into frames and queues them on the pacer. open creates and connects the device, and
 * readiness follows the device's state: it is set through a queued call once connected, and the
 * device's sockets are flushed before readyChanged is emitted. close detaches the pacer and reader
 * before dropping the device. Errors the transport reports are logged through one rate-limited
 * note per error code.
 */
#include "bus_node.h"

#include "can_frames.h"
#include "repeated_diagnostic.h"

#include <QAbstractSocket>
#include <QCanBus>
#include <QCanBusDevice>
#include <QCanBusFrame>

using namespace zgw;

BusNode::BusNode(const QString &plugin_, const QString &interfaceName_, QObject *parent)
    : QObject(parent), plugin(plugin_), interfaceName(interfaceName_)
{
    transport.online = true;
    transport.budget = TRANSPORT_BUDGET;
    // The header argument is dropped, so only the message reaches onMessage, and nothing is called
    // while onMessage is empty.
    transport.on_message = [this](const telbus_message &m, const std::optional<AX25Header> &) {
        if (onMessage)
            onMessage(m);
    };
    // Each received frame is converted and fed to the transport, so reassembly sees frames in the
    // order the reader delivers them.
    reader.onFrame = [this](const QCanBusFrame &in) { can_transport_on_frame(&transport, toCanMessage(in)); };
    transport.on_error = [this](can_transport_error code) { reportTransportError(int(code)); };
}

BusNode::~BusNode()
{
    // Disconnects and deletes the device while onLog and the other members still exist.
    close();
    errorNotes.clear(); // their counts are written while onLog is still there
}

void BusNode::reportTransportError(int code)
{
    // operator[] makes an empty slot on the first error of a code, so each code gets its own note
    // and its own count.
    std::unique_ptr<RepeatedDiagnostic> &note = errorNotes[code];
    if (!note) {
        note = std::make_unique<RepeatedDiagnostic>(QtInfoMsg);
        // The sink reads onLog at each write, so a callback set after the first error is still
        // used.
        note->setSink([this](const QString &text) {
            if (onLog)
                onLog(text);
        });
    }
    note->report(
        QStringLiteral("transport error %1 %2").arg(code).arg(QLatin1String(can_transport_error_name(code))));
}

// Each call starts from a closed node, so a retry can call it again after a failure. It returns
// false when the plugin cannot create the device or connectDevice fails, and only the first case
// is logged here.
bool BusNode::open()
{
    close();
    QString error;
    device.reset(QCanBus::instance()->createDevice(plugin, interfaceName, &error));
    if (!device) {
        if (onLog)
            onLog(QStringLiteral("CAN bus %1 %2: %3").arg(plugin, interfaceName, error));
        return false;
    }
    pacer.setDevice(device.get());
    reader.setDevice(device.get());
    // Reaching ConnectedState is handled through a queued call, so setReady runs after the current
    // event. Losing the connection clears readiness at once.
    connect(device.get(), &QCanBusDevice::stateChanged, this, [this](QCanBusDevice::CanBusDeviceState s) {
        if (s == QCanBusDevice::ConnectedState)
            QMetaObject::invokeMethod(
                this, [this] { setReady(true); }, Qt::QueuedConnection);
        else if (s == QCanBusDevice::UnconnectedState)
            setReady(false);
    });
    if (!device->connectDevice())
        return false;
    // A device that is already connected when connectDevice returns has no later state change to
    // report, so readiness is queued here too; setReady ignores a duplicate.
    if (device->state() == QCanBusDevice::ConnectedState)
        QMetaObject::invokeMethod(
            this, [this] { setReady(true); }, Qt::QueuedConnection);
    return true;
}

void BusNode::close()
{
    // The pacer and reader are detached first, so neither uses the device while it is disconnected
    // and deleted.
    pacer.setDevice(nullptr);
    reader.setDevice(nullptr);
    if (device) {
        // Removes the state connection, so disconnectDevice below cannot reach setReady; ready is
        // then cleared directly, without emitting readyChanged.
        device->disconnect(this);
        device->disconnectDevice();
        device.reset();
    }
    ready = false;
}

void BusNode::setReady(bool on)
{
    // A queued call can arrive after the device was closed or lost its connection, and it is
    // dropped then.
    if (on && (!device || device->state() != QCanBusDevice::ConnectedState))
        return;
    if (on == ready)
        return;
    if (on) {
        // The joining line leaves before the first frame.
        const auto sockets = device->findChildren<QAbstractSocket *>();
        for (QAbstractSocket *socket : sockets)
            socket->flush();
    }
    if (!on)
        pacer.clear(); // frames for a bus that went away are not sent on the next one
    ready = on;
    emit readyChanged(on);
}

bool BusNode::send(const telbus_message &msg, Traffic traffic)
{
    if (!ready || !device)
        return false;
    // Picks the queue length above which this traffic is refused: 300 frames for Yielding, 1000
    // for Reply and MaxBacklog otherwise. For example, with 500 frames queued a reply is still
    // taken and shell output is refused.
    const int backlog = traffic == Yielding ? YieldingBacklog : traffic == Reply ? ReplyBacklog : MaxBacklog;
    // Only the frames queued before this message are counted, so one long message can take the
    // queue past its limit.
    if (pacer.queuedFrames() > backlog)
        return false;
    std::vector<can_message> frames;
    // Frames are built before any is queued, so a message that cannot be framed leaves the queue
    // untouched.
    if (!can_transport_build_frames(msg, frames))
        return false;
    for (const can_message &f : frames)
        pacer.enqueue(toBusFrame(f));
    return true;
}
