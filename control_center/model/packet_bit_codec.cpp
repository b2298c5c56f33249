/*
 * Moves field bits between a byte buffer and a little-endian value. A field that starts on a byte
 * boundary and spans whole bytes is copied byte by byte. Any other field goes bit by bit, with
 * valueBitIndex mapping each field bit to the value bit it carries. put and get use the same
 * mapping and the same big-endian choice, so bits written with given flags read back the same way.
 * The integer forms pass a quint64 through an 8-byte little-endian copy.
 */
#include "packet_bit_codec.h"

#include <QtEndian>

#include <cstring>

// Value bit for field bit s of an n-bit field. For LSB-first big-endian (reached only with whole
// bytes) and n=16, s=0 gives 8: the high byte's low bit. For MSB-first little-endian and n=12, s=0
// gives 7; s=8 falls in the partial group and gives 8+4-1-0=11.
quint64 PacketBitCodec::valueBitIndex(quint64 s, quint64 n, bool lsbFirst, bool bigEndian)
{
    if (lsbFirst) {
        if (bigEndian)
            return 8 * (n / 8 - 1 - s / 8) + s % 8;
        return s;
    }
    if (bigEndian)
        return n - 1 - s;
    const quint64 group = s / 8;
    const quint64 t = s % 8;
    if (group < n / 8)
        return 8 * group + 7 - t;
    return 8 * group + (n % 8) - 1 - t;
}

bool PacketBitCodec::put(QByteArray &buffer, quint64 offset, quint64 bitCount, const uchar *value,
                         quint64 valueSize, bool lsbFirst, bool bigEndian)
{
    // Bytes past valueSize read as zero, so a field wider than the value is zero-filled above it.
    const auto valueByte = [&](quint64 k) -> uchar { return k < valueSize ? value[k] : uchar(0); };
    if (!fits(buffer, offset, bitCount))
        return false;
    // Big-endian order applies only to fields over 8 bits, and under LSB-first numbering only to
    // whole bytes.
    const bool be = useBigEndian(bitCount, lsbFirst, bigEndian);
    uchar *d = reinterpret_cast<uchar *>(buffer.data());
    // Whole aligned bytes need no bit numbering; only the byte order matters.
    if (offset % 8 == 0 && bitCount % 8 == 0) {
        const quint64 bytes = bitCount / 8;
        uchar *dst = d + offset / 8;
        if (be) {
            for (quint64 k = 0; k < bytes; ++k)
                dst[k] = valueByte(bytes - 1 - k);
        } else {
            const quint64 own = qMin(bytes, valueSize);
            if (own)
                memcpy(dst, value, own);
            if (bytes > own)
                memset(dst + own, 0, bytes - own);
        }
        return true;
    }
    for (quint64 s = 0; s < bitCount; ++s) {
        const quint64 idx = valueBitIndex(s, bitCount, lsbFirst, be);
        const bool bit = (valueByte(idx / 8) >> (idx % 8)) & 1;
        const quint64 o = offset + s;
        // Buffer bit within its byte: under MSB-first numbering field offset 0 is bit 7; under
        // LSB-first it is bit 0.
        const int shift = lsbFirst ? int(o % 8) : 7 - int(o % 8);
        // Only this one bit changes, so neighbouring fields in the same byte keep their bits.
        if (bit)
            d[o / 8] |= uchar(1u << shift);
        else
            d[o / 8] &= uchar(~(1u << shift));
    }
    return true;
}

bool PacketBitCodec::get(const QByteArray &buffer, quint64 offset, quint64 bitCount, uchar *out,
                         bool lsbFirst, bool bigEndian)
{
    // out is zeroed before the bounds check, so a failed read leaves zeros.
    const quint64 outBytes = (bitCount + 7) / 8;
    if (outBytes)
        memset(out, 0, outBytes);
    if (!fits(buffer, offset, bitCount))
        return false;
    const bool be = useBigEndian(bitCount, lsbFirst, bigEndian);
    const uchar *d = reinterpret_cast<const uchar *>(buffer.constData());
    if (offset % 8 == 0 && bitCount % 8 == 0) {
        const uchar *src = d + offset / 8;
        if (be) {
            for (quint64 k = 0; k < outBytes; ++k)
                out[k] = src[outBytes - 1 - k];
        } else if (outBytes) {
            memcpy(out, src, outBytes);
        }
        return true;
    }
    // Only set bits are written, which relies on out having been zeroed.
    for (quint64 s = 0; s < bitCount; ++s) {
        const quint64 o = offset + s;
        const int shift = lsbFirst ? int(o % 8) : 7 - int(o % 8);
        if ((d[o / 8] >> shift) & 1) {
            const quint64 idx = valueBitIndex(s, bitCount, lsbFirst, be);
            out[idx / 8] |= uchar(1u << (idx % 8));
        }
    }
    return true;
}

bool PacketBitCodec::putInteger(QByteArray &buffer, quint64 offset, quint32 bitCount, quint64 value,
                                bool lsbFirst, bool bigEndian)
{
    // Wider than the 8-byte copy is refused; a narrower field takes the value's low bits.
    if (bitCount > 64)
        return false;
    uchar bytes[8];
    qToLittleEndian<quint64>(value, bytes);
    return put(buffer, offset, bitCount, bytes, sizeof bytes, lsbFirst, bigEndian);
}

bool PacketBitCodec::getInteger(const QByteArray &buffer, quint64 offset, quint32 bitCount, quint64 *value,
                                bool lsbFirst, bool bigEndian)
{
    *value = 0;
    if (bitCount > 64)
        return false;
    uchar bytes[8] = {};
    // get zeroes only (bitCount + 7) / 8 bytes; the initializer has already zeroed the rest.
    if (!get(buffer, offset, bitCount, bytes, lsbFirst, bigEndian))
        return false;
    *value = qFromLittleEndian<quint64>(bytes);
    return true;
}
