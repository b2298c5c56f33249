#include "can_bus_pacer.h"

#include <QCanBusDevice>

#include <algorithm>
#include <vector>

namespace {

void appendBits(std::vector<bool> &bits, quint32 value, int count)
{
    for (int i = count - 1; i >= 0; --i)
        bits.push_back((value >> i) & 1);
}

quint16 crc15(const std::vector<bool> &bits)
{
    quint16 crc = 0;
    for (bool b : bits) {
        const bool top = ((crc >> 14) & 1) != b;
        crc = quint16((crc << 1) & 0x7FFF);
        if (top)
            crc ^= 0x4599;
    }
    return crc;
}

} // namespace

CanBusPacer::CanBusPacer(QObject *parent) : QObject(parent)
{
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, this, &CanBusPacer::pump);
    clock.start();
}

void CanBusPacer::setDevice(QCanBusDevice *d)
{
    device = d;
    if (!device)
        clear();
}

void CanBusPacer::clear()
{
    queue.clear();
    timer.stop();
}

void CanBusPacer::enqueue(const QCanBusFrame &frame)
{
    queue.push_back(frame);
    if (!timer.isActive())
        pump();
}

void CanBusPacer::pump()
{
    if (pumping)
        return;
    pumping = true;
    const qint64 now = clock.nsecsElapsed();
    busFreeAtNs = std::max(busFreeAtNs, now - SlackNs);
    releasedAt = now;
    while (!queue.empty() && busFreeAtNs <= now) {
        const QCanBusFrame frame = queue.front();
        queue.pop_front();
        busFreeAtNs += qint64(bitsOnWire(frame)) * 1000000000 / BitRate;
        const bool ok = device && device->writeFrame(frame);
        if (onWritten)
            onWritten(ok);
    }
    if (!queue.empty())
        timer.start(int(std::max<qint64>(1, (busFreeAtNs - now + 999999) / 1000000)));
    pumping = false;
}

int CanBusPacer::bitsOnWire(const QCanBusFrame &frame)
{
    const int dlc = std::min(frame.payload().size(), 8);
    const quint32 id = frame.frameId();
    std::vector<bool> bits; // start of frame to the end of the CRC: the part that is bit-stuffed
    bits.push_back(false);  // start of frame
    if (frame.hasExtendedFrameFormat()) {
        appendBits(bits, id >> 18, 11);
        bits.push_back(true); // substitute remote request
        bits.push_back(true); // identifier extension
        appendBits(bits, id & 0x3FFFF, 18);
        appendBits(bits, 0, 3); // remote request, two reserved bits
    } else {
        appendBits(bits, id, 11);
        appendBits(bits, 0, 3); // remote request, identifier extension, reserved
    }
    appendBits(bits, quint32(dlc), 4);
    const QByteArray payload = frame.payload();
    for (int i = 0; i < dlc; ++i)
        appendBits(bits, quint8(payload[i]), 8);
    appendBits(bits, crc15(bits), 15);

    // After five equal bits the sender inserts the opposite one, which starts the next run.
    int stuffed = 0;
    int run = 0;
    bool last = !bits.front();
    for (bool b : bits) {
        run = (b == last) ? run + 1 : 1;
        last = b;
        if (run == 5) {
            ++stuffed;
            last = !b;
            run = 1;
        }
    }
    return int(bits.size()) + stuffed + 1 + 2 + 7 + 3; // CRC delimiter, ACK, end of frame, gap
}
