#include "zmodem_crc.h"

namespace {
struct Tables
{
    quint16 t16[256];
    quint32 t32[256];
    Tables()
    {
        for (int i = 0; i < 256; ++i) {
            quint16 c = quint16(i << 8);
            for (int k = 0; k < 8; ++k)
                c = (c & 0x8000) ? quint16((c << 1) ^ 0x1021) : quint16(c << 1);
            t16[i] = c;
            quint32 d = quint32(i);
            for (int k = 0; k < 8; ++k)
                d = (d & 1) ? (d >> 1) ^ 0xEDB88320u : (d >> 1);
            t32[i] = d;
        }
    }
};
const Tables &tables()
{
    static const Tables t;
    return t;
}
} // namespace

quint16 ZmodemCrc::update16(quint8 byte, quint16 crc)
{
    return quint16((crc << 8) ^ tables().t16[quint8(crc >> 8) ^ byte]);
}

quint16 ZmodemCrc::crc16(const char *data, int len, quint16 crc)
{
    const Tables &t = tables();
    for (int i = 0; i < len; ++i)
        crc = quint16((crc << 8) ^ t.t16[quint8(crc >> 8) ^ quint8(data[i])]);
    return crc;
}

quint32 ZmodemCrc::update32(quint8 byte, quint32 crc)
{
    return tables().t32[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

quint32 ZmodemCrc::crc32(const char *data, int len)
{
    const Tables &t = tables();
    quint32 crc = 0xFFFFFFFFu;
    for (int i = 0; i < len; ++i)
        crc = t.t32[(crc ^ quint8(data[i])) & 0xFF] ^ (crc >> 8);
    return ~crc;
}
