#pragma once

#include <QByteArray>

// Builds ZMODEM headers and data subpackets: the escape table (with the CR-after-'@' rule), hex and
// binary headers, subpackets with their CRCs. Pure bytes in, bytes out.
class ZmodemEncoder
{
public:
    ZmodemEncoder();

    void setEscapeControl(bool on);
    bool escapeControl() const { return m_escCtl; }
    void setTurbo(bool on);
    void reset();

    static void putPosition(quint32 pos, quint8 hdr[4]);
    static quint32 position(const quint8 hdr[4]);

    // "**" ZDLE 'B', type and header in hex, CRC-16, CR, LF|0x80, XON unless ZFIN/ZACK.
    QByteArray hexHeader(int type, const quint8 hdr[4]);
    QByteArray hexHeader(int type, quint32 pos);
    void appendBinHeader(QByteArray &out, int type, const quint8 hdr[4], bool crc32);
    void appendSubpacket(QByteArray &out, const char *data, int len, quint8 endCode, bool crc32);
    // 10 CAN then 10 BS.
    static QByteArray cancelSequence();

private:
    void buildTable();
    void appendEscaped(QByteArray &out, quint8 c);
    quint8 m_table[256];
    quint8 m_last = 0;
    bool m_escCtl = false;
    bool m_turbo = false;
};
