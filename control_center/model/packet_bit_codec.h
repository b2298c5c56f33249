#pragma once

#include <QByteArray>

// Places field bits in message data and reads them back. Offsets and lengths count bits.
//
// Bit numbering inside a byte: most significant first (schemes 0 and 1) or least significant
// first (schemes 2 and above). A value is handed over as its little-endian bytes; how its bits
// map to the field:
//   little-endian, or a byte string: value byte k fills field bits 8k..8k+7; under MSB-first
//     numbering each byte goes bit 7 first, and a final partial group of r bits holds the r low
//     bits of the last byte, highest first; under LSB-first numbering value bit j is field bit j.
//   big-endian (numbers longer than 8 bits): the value's bytes most significant first; under
//     MSB-first numbering value bit n-1-i is field bit i.
// Every access is bounds-checked against the buffer: nothing is read or written outside it.
class PacketBitCodec
{
public:
    static bool fits(const QByteArray &buffer, quint64 offset, quint64 bitCount)
    {
        return offset + bitCount <= quint64(buffer.size()) * 8 && offset + bitCount >= offset;
    }

    // value holds valueSize bytes, little-endian; a field wider than that is filled with zeros
    // above the value (only the value's own bytes are ever read).
    static bool put(QByteArray &buffer, quint64 offset, quint64 bitCount, const uchar *value, quint64 valueSize,
                    bool lsbFirst, bool bigEndian);
    // out receives (bitCount + 7) / 8 bytes, little-endian; bits above bitCount are zero.
    static bool get(const QByteArray &buffer, quint64 offset, quint64 bitCount, uchar *out, bool lsbFirst,
                    bool bigEndian);

    static bool putInteger(QByteArray &buffer, quint64 offset, quint32 bitCount, quint64 value, bool lsbFirst,
                           bool bigEndian);
    static bool getInteger(const QByteArray &buffer, quint64 offset, quint32 bitCount, quint64 *value,
                           bool lsbFirst, bool bigEndian);

private:
    static bool useBigEndian(quint64 bitCount, bool lsbFirst, bool bigEndian)
    {
        return bigEndian && bitCount > 8 && (!lsbFirst || bitCount % 8 == 0);
    }
    static quint64 valueBitIndex(quint64 s, quint64 n, bool lsbFirst, bool bigEndian);
};
