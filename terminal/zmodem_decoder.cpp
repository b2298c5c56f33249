/*
 * Turns a raw ZMODEM byte stream into header and subpacket events. Each byte goes through a state
 * machine: Hunt waits for ZPAD, Pad and PadZdle find ZDLE and the header kind, HexHdr or BinHdr
 * collect the header, and finishHeader() checks its CRC. Headers that carry data switch to Data
 * and DataCrc, which collect a subpacket up to its ZDLE end code and CRC, checked in
 * finishSubpacket(). Every failure goes through fail(), which records a message and restarts the
 * hunt, while the block form of push() copies runs of plain data bytes past the per-byte path,
 * guided by the m_special table.
 */
#include "zmodem_decoder.h"

#include "zmodem_crc.h"
#include "zmodem_protocol.h"

namespace {
// XON and XOFF, plain or with bit 7 set, are line flow control and are never taken as data.
bool isFlow(quint8 c)
{
    return c == Zm::XON || c == Zm::XOFF || c == (Zm::XON | 0x80) || c == (Zm::XOFF | 0x80);
}
// Only lowercase digits count; an uppercase 'A'..'F' gives -1, which pushHexHeader() turns into
// BadHeader.
int hexValue(quint8 c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}
} // namespace

ZmodemDecoder::ZmodemDecoder()
{
    // Room for the largest subpacket that setDataLimit() can allow.
    m_data.reserve(Zm::kMaxSubpacket + 1);
    setEscapeControl(false);
}

void ZmodemDecoder::setEscapeControl(bool on)
{
    m_escCtl = on;
    // A byte needs the per-byte path when it is a control byte (bits 5 and 6 clear: 0x00-0x1F or
    // 0x80-0x9F) and either all control bytes are escaped or it is ZDLE or flow control. Example:
    // with escaping off, 0x0D is copied as data on the fast path; with it on, 0x0D goes byte-wise
    // and unescape() drops it.
    for (int c = 0; c < 256; ++c)
        m_special[c] = !(c & 0x60) && (on || c == Zm::ZDLE || isFlow(quint8(c)));
}

// A half-read header or subpacket is thrown away along with any pending ZDLE.
void ZmodemDecoder::huntHeader()
{
    m_state = Hunt;
    m_zdle = false;
    m_garbage = 0;
    m_data.resize(0);
    m_clearData = false;
}

void ZmodemDecoder::setDataLimit(int bytes)
{
    // Clamped to 0..kMaxSubpacket: 10000 becomes 8192, and a negative value becomes 0, which makes
    // every data byte fail as too long.
    m_dataLimit = qBound(0, bytes, Zm::kMaxSubpacket);
}

quint32 ZmodemDecoder::position() const
{
    // Little-endian: header bytes 00 10 00 00 give 0x1000, 4096.
    return quint32(m_hdr[0]) | (quint32(m_hdr[1]) << 8) | (quint32(m_hdr[2]) << 16) |
           (quint32(m_hdr[3]) << 24);
}

// Every error returns through here, so each failure leaves the decoder hunting with m_error set.
ZmodemDecoder::Event ZmodemDecoder::fail(Event e, const char *what, bool badEscape)
{
    m_error = what;
    m_badEscape = badEscape;
    huntHeader();
    return e;
}

// A ZDLE sets m_zdle and the next byte completes the escape. Examples: ZDLE 'X' (0x58) gives 0x18,
// ZDLE itself; ZDLE 'h' gives 0x168, the ZCRCE end code; ZDLE ZRUB0 gives 0x7F.
int ZmodemDecoder::unescape(quint8 c, bool &bad)
{
    bad = false;
    if (!m_zdle) {
        if (c == Zm::ZDLE) {
            m_zdle = true;
            return -1;
        }
        // Unescaped flow bytes are dropped; with escape control on, a raw control byte is dropped
        // as line noise.
        if (isFlow(c) || (m_escCtl && !(c & 0x60)))
            return -1;
        return c;
    }
    // m_zdle stays set here, so the escape is completed by a later byte.
    if (c == Zm::ZDLE || isFlow(c) || (m_escCtl && !(c & 0x60)))
        return -1; // CANs are counted by push(); flow control is skipped
    m_zdle = false;
    // End codes come back with bit 8 set so callers can tell them from data bytes.
    if (c >= Zm::ZCRCE && c <= Zm::ZCRCW)
        return 0x100 | c;
    if (c == Zm::ZRUB0)
        return 0x7F;
    if (c == Zm::ZRUB1)
        return 0xFF;
    // This covers 0x40-0x5F and 0xC0-0xDF, the escaped forms of the control bytes; any other byte
    // after ZDLE is a bad escape.
    if ((c & 0x60) == 0x40)
        return c ^ 0x40;
    bad = true;
    return -1;
}

ZmodemDecoder::Event ZmodemDecoder::push(const char *bytes, int len, int &used)
{
    const auto *p = reinterpret_cast<const quint8 *>(bytes);
    int i = 0;
    while (i < len) {
        // The fast path needs the Data state, no pending ZDLE, a plain byte, and room below the
        // limit or a finished subpacket whose data is about to be dropped.
        if (m_state == Data && !m_zdle && !m_special[p[i]] && (m_clearData || m_data.size() < m_dataLimit)) {
            // After a good subpacket, data() stays readable until the next data byte arrives; only
            // then is it cleared.
            if (m_clearData) {
                m_data.resize(0);
                m_clearData = false;
            }
            // plain data bytes are copied through a raw pointer up to the data limit
            const int start = m_data.size();
            // Grown to the limit so bytes can be written through a pointer, then shrunk to what
            // was copied.
            m_data.resize(m_dataLimit);
            char *const base = m_data.data();
            char *d = base + start;
            char *const end = base + m_dataLimit;
            while (i < len && !m_special[p[i]] && d != end)
                *d++ = char(p[i++]);
            m_data.resize(int(d - base));
            m_canRun = 0;
            // A plain byte that finds the buffer full means the subpacket is over the limit; that
            // byte counts as used.
            if (d == end && i < len && !m_special[p[i]]) {
                used = i + 1;
                return fail(BadSubpacket, "Data subpacket too long");
            }
            continue;
        }
        // Special bytes, and every byte outside the Data state, take the per-byte path.
        const Event e = push(p[i++]);
        if (e != None) {
            used = i;
            return e;
        }
    }
    used = i;
    return None;
}

ZmodemDecoder::Event ZmodemDecoder::push(quint8 c)
{
    // Because ZDLE has CAN's value, an escape such as ZDLE 'X' adds one to the run and the next
    // byte clears it; only five consecutive 0x18 bytes cancel, in any state.
    if (c == Zm::CAN) {
        if (++m_canRun >= 5) {
            m_canRun = 0;
            m_error = "cancelled";
            huntHeader();
            return Cancel;
        }
    } else {
        m_canRun = 0;
    }

    switch (m_state) {
    case Hunt:
        return pushHunt(c);
    case Pad:
        return pushPad(c);
    case PadZdle:
        return pushPadZdle(c);
    case HexHdr:
        return pushHexHeader(c);
    case BinHdr:
        return pushBinHeader(c);
    case Data:
        return pushData(c);
    case DataCrc:
        return pushDataCrc(c);
    }
    return None;
}

ZmodemDecoder::Event ZmodemDecoder::pushHunt(quint8 c)
{
    // ZPAD with or without bit 7 starts a header.
    if ((c & 0x7F) == Zm::ZPAD) {
        m_state = Pad;
        return None;
    }
    // Line ends (plain or with bit 7), CAN and flow bytes between frames are not counted as
    // garbage.
    if (c == Zm::CAN || c == '\r' || c == '\n' || c == 0x8A || c == 0x8D || isFlow(c))
        return None;
    // With the default limit of 38000, the 38001st counted byte reports Garbage; the count
    // restarts and the state stays Hunt.
    if (++m_garbage > m_garbageLimit) {
        m_garbage = 0;
        m_error = "Garbage count exceeded";
        return Garbage;
    }
    return None;
}

ZmodemDecoder::Event ZmodemDecoder::pushPad(quint8 c)
{
    if ((c & 0x7F) == Zm::ZPAD || isFlow(c))
        return None;
    if (c == Zm::ZDLE) {
        m_state = PadZdle;
        return None;
    }
    m_state = Hunt;
    ++m_garbage;
    return None;
}

ZmodemDecoder::Event ZmodemDecoder::pushPadZdle(quint8 c)
{
    // ZDLE has CAN's value, so a repeated ZDLE before the kind byte is skipped.
    if (c == Zm::CAN)
        return None;
    // The kind fixes the header length and CRC: ZHEX 14 hex digits, ZBIN 7 bytes, ZBIN32 9 bytes.
    if (c == Zm::ZBIN || c == Zm::ZBIN32 || c == Zm::ZHEX) {
        m_kind = c;
        m_rawLen = 0;
        m_zdle = false;
        m_state = (c == Zm::ZHEX) ? HexHdr : BinHdr;
        return None;
    }
    m_state = Hunt;
    ++m_garbage;
    return None;
}

ZmodemDecoder::Event ZmodemDecoder::pushHexHeader(quint8 c)
{
    if (isFlow(c) || (m_escCtl && !(c & 0x60)))
        return None;
    // Bit 7 is masked off, so digits arriving with bit 7 set still read.
    const int v = hexValue(c & 0x7F);
    if (v < 0)
        return fail(BadHeader, "bad hex digit");
    m_raw[m_rawLen++] = quint8(v);
    // 14 digits: the type, four header bytes and two CRC bytes, two digits each.
    if (m_rawLen == 14)
        return finishHeader();
    return None;
}

ZmodemDecoder::Event ZmodemDecoder::pushBinHeader(quint8 c)
{
    bool bad;
    const int v = unescape(c, bad);
    // An end code inside a header is an error, the same as a bad escape.
    if (bad || v > 0xFF)
        return fail(BadHeader, "bad escape in header", bad);
    if (v < 0)
        return None;
    m_raw[m_rawLen++] = quint8(v);
    // Type, four header bytes and the CRC: 2 bytes for ZBIN, 4 for ZBIN32.
    if (m_rawLen == (m_kind == Zm::ZBIN32 ? 9 : 7))
        return finishHeader();
    return None;
}

ZmodemDecoder::Event ZmodemDecoder::pushData(quint8 c)
{
    bool bad;
    const int v = unescape(c, bad);
    if (bad)
        return fail(BadSubpacket, "Bad escape sequence", true);
    if (v < 0)
        return None;
    // The end code is kept and m_rawLen is reused to collect the CRC bytes that follow.
    if (v > 0xFF) {
        m_end = quint8(v & 0xFF);
        m_rawLen = 0;
        m_state = DataCrc;
        return None;
    }
    if (m_clearData) {
        m_data.resize(0);
        m_clearData = false;
    }
    // The byte-wise path keeps the same limit as the fast path.
    if (m_data.size() >= m_dataLimit)
        return fail(BadSubpacket, "Data subpacket too long");
    m_data.append(char(v));
    return None;
}

ZmodemDecoder::Event ZmodemDecoder::pushDataCrc(quint8 c)
{
    bool bad;
    const int v = unescape(c, bad);
    if (bad || v > 0xFF)
        return fail(BadSubpacket, "Bad data subpacket", bad);
    if (v < 0)
        return None;
    m_raw[m_rawLen++] = quint8(v);
    // The CRC width comes from the header kind that started the data.
    if (m_rawLen == (m_crc32Data ? 4 : 2))
        return finishSubpacket();
    return None;
}

ZmodemDecoder::Event ZmodemDecoder::finishHeader()
{
    bool ok;
    if (m_kind == Zm::ZHEX) {
        quint8 b[7];
        // Digit pairs are joined into 7 bytes; the CRC over type and header is compared with bytes
        // 5 and 6, high byte first.
        for (int i = 0; i < 7; ++i)
            b[i] = quint8((m_raw[2 * i] << 4) | m_raw[2 * i + 1]);
        const quint16 crc = ZmodemCrc::crc16(reinterpret_cast<const char *>(b), 5);
        ok = crc == ((quint16(b[5]) << 8) | b[6]);
        for (int i = 0; i < 5; ++i)
            m_raw[i] = b[i];
    } else if (m_kind == Zm::ZBIN32) {
        // Running CRC-32 over the data together with its transmitted, complemented CRC leaves the
        // fixed residue kResidue32 when nothing is damaged.
        quint32 crc = 0xFFFFFFFFu;
        for (int i = 0; i < 9; ++i)
            crc = ZmodemCrc::update32(m_raw[i], crc);
        ok = crc == ZmodemCrc::kResidue32;
    } else {
        // CRC-16 over the five bytes and their big-endian CRC gives 0 when intact.
        ok = ZmodemCrc::crc16(reinterpret_cast<const char *>(m_raw), 7) == 0;
    }
    if (!ok)
        return fail(BadHeader,
                    m_kind == Zm::ZHEX ? "BAD CRC-5" : (m_kind == Zm::ZBIN32 ? "BAD CRC-4" : "BAD CRC-3"));
    // m_raw[0..4] now hold the type and header for all three kinds, since the hex bytes were
    // copied back above.
    m_type = m_raw[0];
    for (int i = 0; i < 4; ++i)
        m_hdr[i] = m_raw[1 + i];
    m_garbage = 0;
    m_zdle = false;
    m_data.resize(0);
    m_clearData = false;
    // Only these frame types are followed by data subpackets; every other header goes straight
    // back to the hunt.
    if (m_type == Zm::ZSINIT || m_type == Zm::ZFILE || m_type == Zm::ZDATA || m_type == Zm::ZCOMMAND ||
        m_type == Zm::ZSTDERR) {
        // CRC-32 subpackets follow only a ZBIN32 header.
        m_crc32Data = m_kind == Zm::ZBIN32;
        m_state = Data;
    } else {
        m_state = Hunt;
    }
    m_error = "";
    return Header;
}

ZmodemDecoder::Event ZmodemDecoder::finishSubpacket()
{
    bool ok;
    if (m_crc32Data) {
        // The CRC covers the data, then the end code, then the received CRC bytes; the check is
        // the same residue test as for headers.
        quint32 crc = ZmodemCrc::update32(m_data.constData(), m_data.size(), 0xFFFFFFFFu);
        crc = ZmodemCrc::update32(m_end, crc);
        for (int i = 0; i < 4; ++i)
            crc = ZmodemCrc::update32(m_raw[i], crc);
        ok = crc == ZmodemCrc::kResidue32;
    } else {
        quint16 crc = ZmodemCrc::crc16(m_data.constData(), m_data.size());
        crc = ZmodemCrc::update16(m_end, crc);
        crc = ZmodemCrc::update16(m_raw[0], crc);
        crc = ZmodemCrc::update16(m_raw[1], crc);
        ok = crc == 0;
    }
    if (!ok)
        return fail(BadSubpacket, m_crc32Data ? "BAD CRC-2" : "BAD CRC-1");
    m_zdle = false;
    // The data is kept for data() and cleared only when the next data byte arrives.
    m_clearData = true;
    // ZCRCE and ZCRCW end the frame, so a header comes next; ZCRCG and ZCRCQ keep reading data.
    if (m_end == Zm::ZCRCE || m_end == Zm::ZCRCW) {
        m_state = Hunt;
        m_garbage = 0;
    } else {
        m_state = Data;
    }
    m_error = "";
    return Subpacket;
}
