/*
 * Gathers one XMODEM/YMODEM block byte by byte. A header byte sets how many bytes follow, and the
 * last of them triggers the checks on the block number, its complement and the CRC or checksum,
 * before data() and blockNumber() are set.
 */
#include "ymodem_block_parser.h"

#include "zmodem_crc.h"
#include "zmodem_protocol.h"

YmodemBlockParser::Event YmodemBlockParser::push(quint8 c)
{
    if (m_need == 0) {
        switch (c) {
        case Zm::SOH:
        case Zm::STX:
            m_size = (c == Zm::SOH) ? 128 : 1024;
            // Example: STX with CRC-16 awaits 2 + 1024 + 2 = 1028 more bytes, and SOH with a
            // checksum awaits 2 + 128 + 1 = 131.
            m_need = 2 + m_size + (m_crc16 ? 2 : 1);
            m_buf.clear();
            m_buf.reserve(m_need);
            return c == Zm::STX ? LongBlockStart : None;
        case Zm::EOT:
            return Eot;
        case Zm::CAN:
            return Can;
        default:
            m_other = c;
            return Other;
        }
    }
    m_buf.append(char(c));
    if (--m_need > 0)
        return None;

    const quint8 num = quint8(m_buf[0]);
    const quint8 cmp = quint8(m_buf[1]);
    // Example: number 3 with complement 252 sums to 255 and passes.
    if (quint8(num + cmp) != 0xFF) {
        m_error = "sector number garbled";
        return BadBlock;
    }
    const char *d = m_buf.constData() + 2;
    if (m_crc16) {
        // The CRC is run over the data and its two trailing CRC bytes, which gives 0 for an intact
        // block.
        const quint16 crc = ZmodemCrc::crc16(d, m_size + 2);
        if (crc != 0) {
            m_error = "crc error";
            return BadBlock;
        }
    } else {
        quint8 sum = 0;
        for (int i = 0; i < m_size; ++i)
            sum = quint8(sum + quint8(d[i]));
        if (sum != quint8(d[m_size])) {
            m_error = "header checksum error";
            return BadBlock;
        }
    }
    m_number = num;
    m_data = QByteArray(d, m_size);
    m_error = "";
    return Block;
}
