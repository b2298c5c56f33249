#pragma once

#include <QMetaType>
#include <QtGlobal>

namespace zgw {

// One CAN frame as it crosses the connector boundary: a packed 15-byte record.
// `ext` is a flag: any non-zero value means a 29-bit identifier (the transport writes 4),
// so every reader must test it for non-zero, never for a particular value.
#pragma pack(push, 1)
struct can_message
{
    quint32 id = 0; // identifier in the low 11 or 29 bits
    quint8 rtr = 0; // remote-frame flag; 0 in every frame the transport builds
    quint8 ext = 0; // non-zero: 29-bit identifier
    quint8 dlc = 0; // number of data bytes, 0 to 8 on a valid frame
    quint8 data[8] = {0, 0, 0, 0, 0, 0, 0, 0};

    bool isExtended() const { return ext != 0; }
};
#pragma pack(pop)

static_assert(sizeof(can_message) == 15, "can_message must stay a packed 15-byte record");

} // namespace zgw

Q_DECLARE_METATYPE(zgw::can_message)
