#include "zmodem_crc.h"

namespace {
struct Tables
{
    quint16 t16[256];
    quint16 s16[8][256]; // slicing by eight: s16[k][x] is the CRC of x and k zero bytes
    quint32 t32[256];
    quint32 s32[8][256]; // slicing by eight: s32[0] is t32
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
        for (int i = 0; i < 256; ++i) {
            s16[0][i] = t16[i];
            for (int k = 1; k < 8; ++k)
                s16[k][i] = quint16((s16[k - 1][i] << 8) ^ t16[s16[k - 1][i] >> 8]);
            s32[0][i] = t32[i];
            for (int k = 1; k < 8; ++k)
                s32[k][i] = (s32[k - 1][i] >> 8) ^ t32[s32[k - 1][i] & 0xFF];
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

// Eight bytes per step: the CRC so far folds into the first two, each byte's share comes from its
// own table. A whole 8 KiB subpacket per emission makes this the sender's main cost.
quint16 ZmodemCrc::crc16(const char *data, int len, quint16 crc)
{
    const Tables &t = tables();
    const auto *p = reinterpret_cast<const quint8 *>(data);
    for (; len >= 8; len -= 8, p += 8) {
        crc = quint16(t.s16[7][quint8(crc >> 8) ^ p[0]] ^ t.s16[6][quint8(crc) ^ p[1]] ^ t.s16[5][p[2]] ^
                      t.s16[4][p[3]] ^ t.s16[3][p[4]] ^ t.s16[2][p[5]] ^ t.s16[1][p[6]] ^ t.s16[0][p[7]]);
    }
    for (; len > 0; --len, ++p)
        crc = quint16((crc << 8) ^ t.t16[quint8(crc >> 8) ^ *p]);
    return crc;
}

quint32 ZmodemCrc::update32(quint8 byte, quint32 crc)
{
    return tables().t32[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

quint32 ZmodemCrc::update32(const char *data, int len, quint32 crc)
{
    const Tables &t = tables();
    const auto *p = reinterpret_cast<const quint8 *>(data);
    for (; len >= 8; len -= 8, p += 8) {
        const quint32 lo =
            crc ^ (quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24);
        crc = t.s32[7][lo & 0xFF] ^ t.s32[6][(lo >> 8) & 0xFF] ^ t.s32[5][(lo >> 16) & 0xFF] ^
              t.s32[4][lo >> 24] ^ t.s32[3][p[4]] ^ t.s32[2][p[5]] ^ t.s32[1][p[6]] ^ t.s32[0][p[7]];
    }
    for (; len > 0; --len, ++p)
        crc = t.t32[(crc ^ *p) & 0xFF] ^ (crc >> 8);
    return crc;
}

quint32 ZmodemCrc::crc32(const char *data, int len)
{
    return ~update32(data, len, 0xFFFFFFFFu);
}
