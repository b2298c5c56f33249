#pragma once

// A CAN transport frame and Qt's bus frame, each made from the other: for the test peers and the
// stand-in devices on Qt's virtual CAN bus.

#include "can_transport.h"

#include <QByteArray>
#include <QCanBusDevice>
#include <QCanBusFrame>

#include <cstring>
#include <vector>

using zgw::can_message;
using zgw::can_transport_build_frames;

// A frame from the bus as the transport takes it (at most 8 data bytes).
inline can_message toCanMessage(const QCanBusFrame &x)
{
    can_message f;
    f.id = x.frameId();
    f.ext = x.hasExtendedFrameFormat() ? 1 : 0;
    const QByteArray p = x.payload();
    f.dlc = quint8(qMin(p.size(), 8));
    std::memcpy(f.data, p.constData(), f.dlc);
    return f;
}

// A transport frame as it goes on the bus.
inline QCanBusFrame toBusFrame(const can_message &f)
{
    QCanBusFrame out(f.id, QByteArray(reinterpret_cast<const char *>(f.data), qMin<int>(f.dlc, 8)));
    out.setExtendedFrameFormat(f.ext != 0);
    return out;
}

// A telbus message put on the bus as the CAN transport frames it: true when every frame was written.
inline bool writeMessage(QCanBusDevice &device, const telbus_message &msg)
{
    std::vector<can_message> frames;
    if (!can_transport_build_frames(msg, frames))
        return false;
    for (const can_message &f : frames)
        if (!device.writeFrame(toBusFrame(f)))
            return false;
    return true;
}

// Two frames a receiving transport cannot use, made from a message of more than one frame: a
// continuation with no start before it (DATA_WITHOUT_START) and a start that announces fewer than
// the two bytes of a CRC (WRONG_CRC). False when the message fits one frame.
struct FaultyFrames
{
    QCanBusFrame continuation;
    QCanBusFrame noCrc;
};

inline bool faultyFramesOf(const telbus_message &msg, FaultyFrames *out)
{
    std::vector<can_message> frames;
    if (!can_transport_build_frames(msg, frames) || frames.size() < 2)
        return false;
    out->continuation = toBusFrame(frames.at(1));
    can_message start = frames.front();
    start.data[4] = start.data[5] = 0;
    out->noCrc = toBusFrame(start);
    return true;
}
