/*
 * Reads frames from a CAN device at most FramesPerTurn at a time, resuming through a zero-interval
 * single-shot timer while more remain. It also caps the read buffer of the device's TCP sockets,
 * again whenever the device changes state. setDevice rewires the framesReceived and stateChanged
 * signals and cancels any pending turn.
 */
#include "can_bus_reader.h"

#include <QCanBusDevice>
#include <QTcpSocket>

CanBusReader::CanBusReader(QObject *parent) : QObject(parent)
{
    nextTurn.setSingleShot(true);
    nextTurn.setInterval(0);
    connect(&nextTurn, &QTimer::timeout, this, &CanBusReader::readTurn);
}

void CanBusReader::setDevice(QCanBusDevice *d)
{
    // A pending turn would otherwise read from the old device, so it is stopped before the switch.
    nextTurn.stop();
    if (device)
        device->disconnect(this);
    device = d;
    if (!device)
        return;
    connect(device, &QCanBusDevice::framesReceived, this, &CanBusReader::readTurn);
    // The virtual bus makes its socket when it connects.
    connect(device, &QCanBusDevice::stateChanged, this, &CanBusReader::boundSocketReads);
    boundSocketReads();
}

void CanBusReader::boundSocketReads()
{
    if (!device)
        return;
    const auto sockets = device->findChildren<QTcpSocket *>();
    for (QTcpSocket *socket : sockets)
        socket->setReadBufferSize(SocketReadBuffer);
}

void CanBusReader::readTurn()
{
    // A frame handed on may close the device.
    const QPointer<QCanBusDevice> d = device;
    // Stops if a callback destroyed the device or if setDevice switched to another one.
    for (int taken = 0; d && d == device && d->framesAvailable(); ++taken) {
        // The frame beyond the limit is left for the next turn, which the timer starts after other
        // events have run.
        if (taken == FramesPerTurn) {
            nextTurn.start();
            return;
        }
        const QCanBusFrame frame = d->readFrame();
        // Invalid frames and frames other than data frames are still read, so they leave the
        // queue, but they are dropped.
        if (frame.isValid() && frame.frameType() == QCanBusFrame::DataFrame && onFrame)
            onFrame(frame);
    }
}
