#pragma once

#include <QtGlobal>

// CRC-16/XMODEM and the IEEE 802.3 CRC-32 used by ZMODEM and YMODEM.
class ZmodemCrc
{
public:
    static quint16 crc16(const char *data, int len, quint16 crc = 0);
    static quint16 update16(quint8 byte, quint16 crc);
    // Plain running form: start with 0xFFFFFFFF, complement at the end.
    static quint32 update32(quint8 byte, quint32 crc);
    static quint32 update32(const char *data, int len, quint32 crc);
    static quint32 crc32(const char *data, int len);
    static constexpr quint32 kResidue32 = 0xDEBB20E3;
};
