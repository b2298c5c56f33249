#pragma once

#include <QByteArray>

// Push parser of a ZMODEM byte stream: hunts for headers (hex, binary CRC-16, binary CRC-32), then
// reads the data subpackets that follow ZSINIT, ZFILE, ZDATA and ZCOMMAND headers. Bytes are pushed one
// at a time; push() returns an event when one is ready. The data buffer is bounded by the data limit
// and the header hunt by a garbage allowance.
class ZmodemDecoder
{
public:
    enum Event
    {
        None,
        Header,       // a header with a good CRC: frameType(), header(), frameKind()
        Subpacket,    // a good data subpacket: data(), endCode()
        BadHeader,    // CRC or format error in a header; hunting again
        BadSubpacket, // CRC error, bad escape or too long; hunting again
        Garbage,      // the garbage allowance of the hunt is used up
        Cancel        // five CAN in a row
    };

    ZmodemDecoder();

    Event push(quint8 c);
    // Pushes bytes until an event is ready or all are used; `used` gets the count taken. Runs of plain
    // data bytes are copied as one block.
    Event push(const char *bytes, int len, int &used);

    // Back to hunting for a header (after a time-out or when the data is not wanted).
    void huntHeader();
    void setEscapeControl(bool on);
    void setDataLimit(int bytes);
    void setGarbageLimit(int bytes) { m_garbageLimit = bytes; }

    bool hunting() const { return m_state == Hunt; }
    // Between a header that carries data and the end of its subpackets.
    bool inData() const { return m_state == Data || m_state == DataCrc; }
    int frameType() const { return m_type; }
    char frameKind() const { return char(m_kind); }
    const quint8 *header() const { return m_hdr; }
    quint32 position() const;
    const QByteArray &data() const { return m_data; }
    quint8 endCode() const { return m_end; }
    const char *error() const { return m_error; }
    // the last failure was a ZDLE followed by a byte that is no escape
    bool badEscape() const { return m_badEscape; }

private:
    enum State
    {
        Hunt,
        Pad,
        PadZdle,
        HexHdr,
        BinHdr,
        Data,
        DataCrc
    };
    // -1: nothing yet (skipped or first byte of an escape); 0..255: a byte; 0x100|end: an end code
    int unescape(quint8 c, bool &bad);
    // one byte in each state
    Event pushHunt(quint8 c);
    Event pushPad(quint8 c);
    Event pushPadZdle(quint8 c);
    Event pushHexHeader(quint8 c);
    Event pushBinHeader(quint8 c);
    Event pushData(quint8 c);
    Event pushDataCrc(quint8 c);
    Event finishHeader();
    Event finishSubpacket();
    Event fail(Event e, const char *what, bool badEscape = false);

    State m_state = Hunt;
    bool m_escCtl = false;
    bool m_special[256]; // data bytes that need the byte-wise path
    bool m_zdle = false;
    int m_canRun = 0;
    int m_garbage = 0;
    int m_garbageLimit = 38000;
    int m_dataLimit = 8192;
    quint8 m_kind = 0;
    quint8 m_raw[16];
    int m_rawLen = 0;
    int m_type = -1;
    quint8 m_hdr[4] = {0, 0, 0, 0};
    QByteArray m_data;
    quint8 m_end = 0;
    bool m_crc32Data = false;
    bool m_clearData = false;
    const char *m_error = "";
    bool m_badEscape = false;
};
