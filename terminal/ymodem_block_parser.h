#pragma once

#include <QByteArray>

// Push parser of XMODEM/YMODEM blocks: SOH (128 bytes) or STX (1024 bytes), block number and its
// complement, data, then CRC-16 or the arithmetic checksum. Single control bytes (EOT, CAN, others)
// are reported as they come. The block buffer is bounded by the largest block.
class YmodemBlockParser
{
public:
    enum Event
    {
        None,
        LongBlockStart, // STX: a 1024-byte block begins
        Block,
        BadBlock,
        Eot,
        Can,
        Other
    };

    void setCrc16(bool on) { m_crc16 = on; }
    bool crc16() const { return m_crc16; }
    void reset() { m_need = 0; }

    Event push(quint8 c);

    bool inBlock() const { return m_need > 0; }
    int blockNumber() const { return m_number; }
    const QByteArray &data() const { return m_data; }
    quint8 otherByte() const { return m_other; }
    const char *error() const { return m_error; }

private:
    bool m_crc16 = true;
    int m_need = 0; // bytes still missing from the current block, 0 when between blocks
    int m_size = 0;
    QByteArray m_buf;
    QByteArray m_data;
    int m_number = -1;
    quint8 m_other = 0;
    const char *m_error = "";
};
