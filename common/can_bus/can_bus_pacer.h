#pragma once

#include <QCanBusFrame>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <deque>
#include <functional>

class QCanBusDevice;

// Writes frames to a CAN bus device no faster than a 1 Mbit/s bus carries them, each frame counted
// with its length on the wire. Qt's virtual bus has no bit rate of its own: without this a member
// (the gateway or a stand-in device) sends as fast as its loop runs, and the other members' sockets
// hold what the bus never could.
class CanBusPacer : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 BitRate = 1000000;
    // Unused bus time kept after a pause, so a timer that fires late loses no throughput.
    static constexpr qint64 SlackNs = 4000000;

    explicit CanBusPacer(QObject *parent = nullptr);

    // The device written to (not owned); null drops the queue.
    void setDevice(QCanBusDevice *device);
    // Queues one frame; it goes out when the bus is free, possibly before this returns.
    void enqueue(const QCanBusFrame &frame);
    int queuedFrames() const { return int(queue.size()); }
    // When the pacer, on its own clock (ns), last found the bus free and let frames go: read while
    // a frame is being written, it is the moment that frame was let go.
    qint64 releasedAtNs() const { return releasedAt; }
    void clear();

    // Called once per frame as it is handed to the device, with the device's result.
    std::function<void(bool ok)> onWritten;

    // Bits a data frame takes on the bus: its fields, the stuff bits they need, the CRC delimiter,
    // acknowledgement, end of frame and the gap before the next frame.
    static int bitsOnWire(const QCanBusFrame &frame);

private:
    void pump();

    QCanBusDevice *device = nullptr;
    std::deque<QCanBusFrame> queue;
    QTimer timer;
    QElapsedTimer clock;
    qint64 busFreeAtNs = 0;
    qint64 releasedAt = 0;
    bool pumping = false;
};
