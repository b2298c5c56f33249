/*
 * Builds the bytes ZMODEM sends: hex and binary headers and data subpackets with their CRCs, each
 * byte passed through a 256-entry escape table. buildTable() derives the table from the
 * escape-control and turbo flags, so setEscapeControl(), setTurbo() and reset() each rebuild it.
 * m_last carries the last byte written from one call to the next, because one rule escapes CR only
 * when it follows '@'. frameName() and endName() turn frame types and end codes into names for
 * logs.
 */
#include "zmodem_encoder.h"

#include "zmodem_crc.h"
#include "zmodem_protocol.h"

namespace Zm {
const char *frameName(int type)
{
    // The index of each name equals its FrameType value; anything outside 0..ZSTDERR is "UNKNOWN".
    static const char *const names[] = {"ZRQINIT", "ZRINIT", "ZSINIT",   "ZACK",     "ZFILE",
                                        "ZSKIP",   "ZNAK",   "ZABORT",   "ZFIN",     "ZRPOS",
                                        "ZDATA",   "ZEOF",   "ZFERR",    "ZCRC",     "ZCHALLENGE",
                                        "ZCOMPL",  "ZCAN",   "ZFREECNT", "ZCOMMAND", "ZSTDERR"};
    if (type >= 0 && type <= ZSTDERR)
        return names[type];
    return "UNKNOWN";
}
const char *endName(int endCode)
{
    switch (endCode) {
    case ZCRCE:
        return "ZCRCE";
    case ZCRCG:
        return "ZCRCG";
    case ZCRCQ:
        return "ZCRCQ";
    case ZCRCW:
        return "ZCRCW";
    }
    return "?";
}
} // namespace Zm

ZmodemEncoder::ZmodemEncoder()
{
    buildTable();
}

void ZmodemEncoder::setEscapeControl(bool on)
{
    m_escCtl = on;
    buildTable();
}

void ZmodemEncoder::setTurbo(bool on)
{
    m_turbo = on;
    buildTable();
}

void ZmodemEncoder::reset()
{
    m_escCtl = false;
    m_turbo = false;
    m_last = 0;
    buildTable();
}

// 0: as is, 1: ZDLE + (c ^ 0x40), 2: escape only after '@' (CR, so "@\r" cannot reach a modem command line).
void ZmodemEncoder::buildTable()
{
    for (int i = 0; i < 256; ++i) {
        quint8 rule;
        // Bytes with bit 5 or 6 set are never escaped. ZDLE and flow control always are. 0x10 and
        // 0x90 are escaped unless turbo is on. CR is always escaped with escape control on, never
        // with turbo on, and otherwise only after '@'. Other control bytes are escaped only with
        // escape control.
        if (i & 0x60)
            rule = 0;
        else if (i == Zm::ZDLE || i == Zm::XON || i == Zm::XOFF || i == (Zm::XON | 0x80) ||
                 i == (Zm::XOFF | 0x80))
            rule = 1;
        else if (i == 0x10 || i == 0x90)
            rule = m_turbo ? 0 : 1;
        else if (i == 0x0D || i == 0x8D)
            rule = m_escCtl ? 1 : (m_turbo ? 0 : 2);
        else
            rule = m_escCtl ? 1 : 0;
        m_table[i] = rule;
    }
}

void ZmodemEncoder::appendEscaped(QByteArray &out, quint8 c)
{
    const quint8 rule = m_table[c];
    // Example: with m_last '@' and CR under rule 2, this writes ZDLE then 'M' (0x0D ^ 0x40 =
    // 0x4D).
    if (rule == 1 || (rule == 2 && (m_last & 0x7F) == '@')) {
        out.append(char(Zm::ZDLE));
        c ^= 0x40;
    }
    out.append(char(c));
    // The byte is recorded as it goes on the line, after any escaping.
    m_last = c;
}

void ZmodemEncoder::putPosition(quint32 pos, quint8 hdr[4])
{
    // Little-endian, matching position(): 4096 becomes 00 10 00 00.
    hdr[0] = quint8(pos);
    hdr[1] = quint8(pos >> 8);
    hdr[2] = quint8(pos >> 16);
    hdr[3] = quint8(pos >> 24);
}

quint32 ZmodemEncoder::position(const quint8 hdr[4])
{
    return quint32(hdr[0]) | (quint32(hdr[1]) << 8) | (quint32(hdr[2]) << 16) | (quint32(hdr[3]) << 24);
}

QByteArray ZmodemEncoder::hexHeader(int type, quint32 pos)
{
    quint8 hdr[4];
    putPosition(pos, hdr);
    return hexHeader(type, hdr);
}

QByteArray ZmodemEncoder::hexHeader(int type, const quint8 hdr[4])
{
    static const char digits[] = "0123456789abcdef";
    QByteArray out;
    // Two '*', ZDLE, 'B', 14 digits, CR, LF|0x80 and XON make 21 bytes.
    out.reserve(21);
    out.append("**");
    out.append(char(Zm::ZDLE));
    out.append('B');
    // Only the low seven bits of the type are encoded and covered by the CRC.
    const quint8 t = quint8(type & 0x7F);
    quint16 crc = ZmodemCrc::update16(t, 0);
    out.append(digits[t >> 4]);
    out.append(digits[t & 15]);
    for (int i = 0; i < 4; ++i) {
        out.append(digits[hdr[i] >> 4]);
        out.append(digits[hdr[i] & 15]);
        crc = ZmodemCrc::update16(hdr[i], crc);
    }
    // The four CRC digits go high nibble first.
    for (int shift : {12, 8, 4, 0})
        out.append(digits[(crc >> shift) & 15]);
    out.append('\r');
    out.append(char(0x8A));
    // ZACK with bit 7 set (the answer to ZCRCW) still gets its XON
    if (type != Zm::ZFIN && type != Zm::ZACK)
        out.append(char(Zm::XON));
    // m_last is reset, so a CR at the start of the next output is not escaped for an '@' written
    // before this header.
    m_last = 0;
    return out;
}

void ZmodemEncoder::appendBinHeader(QByteArray &out, int type, const quint8 hdr[4], bool crc32)
{
    // A binary header begins with a single ZPAD, where a hex header has two.
    out.append(char(Zm::ZPAD));
    out.append(char(Zm::ZDLE));
    out.append(char(crc32 ? Zm::ZBIN32 : Zm::ZBIN));
    const quint8 t = quint8(type);
    if (crc32) {
        // CRC-32 starts at all ones, is complemented, and is sent least significant byte first,
        // the layout the decoder's residue check expects.
        quint32 crc = ZmodemCrc::update32(t, 0xFFFFFFFFu);
        appendEscaped(out, t);
        for (int i = 0; i < 4; ++i) {
            crc = ZmodemCrc::update32(hdr[i], crc);
            appendEscaped(out, hdr[i]);
        }
        crc = ~crc;
        for (int i = 0; i < 4; ++i)
            appendEscaped(out, quint8(crc >> (8 * i)));
    } else {
        quint16 crc = ZmodemCrc::update16(t, 0);
        appendEscaped(out, t);
        for (int i = 0; i < 4; ++i) {
            crc = ZmodemCrc::update16(hdr[i], crc);
            appendEscaped(out, hdr[i]);
        }
        // CRC-16 goes high byte first.
        appendEscaped(out, quint8(crc >> 8));
        appendEscaped(out, quint8(crc));
    }
}

void ZmodemEncoder::appendSubpacket(QByteArray &out, const char *data, int len, quint8 endCode, bool crc32)
{
    // worst case: every byte escaped, plus end code, CRC and XON; written through a raw pointer
    const int start = out.size();
    // Example: 8192 bytes reserve 16400. The buffer is shrunk to the written length before the CRC
    // bytes are appended.
    out.resize(start + 2 * len + 16);
    char *p = out.data() + start;
    quint8 last = m_last;
    for (int i = 0; i < len; ++i) {
        quint8 c = quint8(data[i]);
        const quint8 rule = m_table[c];
        // The same rules as appendEscaped(), with a local copy of the last byte.
        if (rule != 0 && (rule == 1 || (last & 0x7F) == '@')) {
            *p++ = char(Zm::ZDLE);
            c ^= 0x40;
        }
        *p++ = char(c);
        last = c;
    }
    *p++ = char(Zm::ZDLE);
    *p++ = char(endCode);
    // The end code counts as the last byte for the CR-after-'@' rule.
    m_last = endCode;
    out.resize(int(p - out.constData()));
    if (crc32) {
        // The CRC covers the data and the end code, not the ZDLE in front of it.
        const quint32 crc = ~ZmodemCrc::update32(endCode, ZmodemCrc::update32(data, len, 0xFFFFFFFFu));
        for (int i = 0; i < 4; ++i)
            appendEscaped(out, quint8(crc >> (8 * i)));
    } else {
        quint16 crc = ZmodemCrc::update16(endCode, ZmodemCrc::crc16(data, len));
        appendEscaped(out, quint8(crc >> 8));
        appendEscaped(out, quint8(crc));
    }
    // Only ZCRCW, the one end code the receiver answers with ZACK, is followed by XON.
    if (endCode == Zm::ZCRCW)
        out.append(char(Zm::XON));
}

QByteArray ZmodemEncoder::cancelSequence()
{
    // Ten CAN (0x18) followed by ten backspaces (0x08).
    return QByteArray(10, char(0x18)) + QByteArray(10, char(0x08));
}
