/*
 * Drives a CAN device made by the Qt Serial Bus plugin named at construction and ties it to the
 * connector base. HW_init creates and connects the device, then hands it to the pacer, which
 * writes queued frames and reports each completion, and to the reader, which passes received data
 * frames on as can_message values. The pacer and the reader are detached before the device is
 * replaced or destroyed, and the state becomes HW_READY only through becomeReady.
 */
#include "can_bus_link.h"

#include "can_frames.h"

#include <QAbstractSocket>
#include <QCanBus>
#include <QCanBusDevice>
#include <QCanBusFrame>
#include <QDebug>

using namespace zgw;

CanBusLink::CanBusLink(const QString &plugin_, const QString &interfaceName_, QObject *parent)
    : AbstractConnector(parent), plugin(plugin_), interfaceName(interfaceName_)
{
    connectorName = plugin;
    // A frame accepted by sendFrame finishes only here, when the pacer reports the result of its
    // write.
    pacer.onWritten = [this](bool ok) { completeCanFrame(ok); };
    reader.onFrame = [this](const QCanBusFrame &in) { receiveCanFrame(toCanMessage(in)); };
}

CanBusLink::~CanBusLink()
{
    // Detaches both helpers first, so neither touches the device while it is destroyed along with
    // this object.
    pacer.setDevice(nullptr);
    reader.setDevice(nullptr);
    if (device)
        device->disconnect(this);
}

void CanBusLink::HW_init()
{
    QString error;
    // reset below deletes the old device, so the helpers let go of it first.
    pacer.setDevice(nullptr);
    reader.setDevice(nullptr);
    device.reset(QCanBus::instance()->createDevice(plugin, interfaceName, &error));
    if (!device) {
        qCritical().noquote() << "CAN link:" << plugin << interfaceName << error;
        setState(HW_ERROR);
        return;
    }
    pacer.setDevice(device.get());
    reader.setDevice(device.get());
    connect(device.get(), &QCanBusDevice::stateChanged, this, [this](QCanBusDevice::CanBusDeviceState s) {
        // Readiness is queued, so it runs after the device's own state change has been handled;
        // losing the connection counts as an error only once the link is ready.
        if (s == QCanBusDevice::ConnectedState)
            QMetaObject::invokeMethod(this, &CanBusLink::becomeReady, Qt::QueuedConnection);
        else if (s == QCanBusDevice::UnconnectedState && hwState == HW_READY)
            setState(HW_ERROR);
    });
    if (!device->connectDevice()) {
        qCritical().noquote() << "CAN link:" << device->errorString();
        setState(HW_ERROR);
        return;
    }
    // If connectDevice already left the device connected, readiness is set now; the queued call
    // then returns early in becomeReady.
    if (device->state() == QCanBusDevice::ConnectedState)
        becomeReady();
}

// On the virtual bus a connected client joins it with a line that its socket sends later; the
// tests start talking to a device once it says it is ready, so that line leaves first.
void CanBusLink::becomeReady()
{
    // Repeated calls, from the queued slot and from HW_init, change nothing once the link is
    // ready.
    if (!device || device->state() != QCanBusDevice::ConnectedState || hwState == HW_READY)
        return;
    const auto sockets = device->findChildren<QAbstractSocket *>();
    for (QAbstractSocket *socket : sockets)
        socket->flush();
    setState(HW_READY);
}

void CanBusLink::HW_close()
{
    pacer.setDevice(nullptr);
    reader.setDevice(nullptr);
    if (device) {
        device->disconnect(this);
        device->disconnectDevice();
        device.reset();
    }
    setState(HW_NOTINIT);
}

int CanBusLink::sendFrame(const can_message &f)
{
    // FramePending means the result arrives later through completeCanFrame; a device that is
    // absent or not connected fails at once.
    if (!device || device->state() != QCanBusDevice::ConnectedState)
        return FrameFailed;
    pacer.enqueue(toBusFrame(f));
    return FramePending;
}
