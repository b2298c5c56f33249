#pragma once

#include <QCanBusFrame>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

class QCanBusDevice;

// Reads a CAN bus device in turns, so a peer that floods the bus cannot hold the event loop: the
// timers (telemetry, the bus pacer, the end of the program) run between turns. A turn hands on at
// most FramesPerTurn frames; the rest waits for a 0 ms timer. Qt's virtual bus reports its frames
// one by one from inside its socket's read slot, so that socket's buffer is bounded too: what
// does not fit stays in the kernel and, beyond it, holds the sender back.
class CanBusReader : public QObject
{
    Q_OBJECT
public:
    static constexpr int FramesPerTurn = 64;
    static constexpr qint64 SocketReadBuffer = 16 * 1024;

    explicit CanBusReader(QObject *parent = nullptr);

    // The device read from now on (not owned); null stops reading.
    void setDevice(QCanBusDevice *device);
    // Each valid data frame, in the order it arrived.
    std::function<void(const QCanBusFrame &frame)> onFrame;

private:
    void readTurn();
    void boundSocketReads();

    QPointer<QCanBusDevice> device;
    QTimer nextTurn;
};
