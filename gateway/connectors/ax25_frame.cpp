/*
 * Builds and splits the 17-byte AX.25 address block of the radio link. Callsigns become six
 * shifted bytes, the block gets fixed control and PID values, and a received frame yields its
 * block and the telbus messages after it.
 */
#include "ax25_frame.h"

#include "telbus_payload.h"

namespace zgw {

std::array<quint8, 6> ax25_encode_callsign(const QByteArray &callsign)
{
    std::array<quint8, 6> out;
    for (int i = 0; i < 6; ++i) {
        const quint8 c = i < callsign.size() ? quint8(callsign.at(i)) : quint8(' ');
        // For example, 'A' (0x41) becomes 0x82 and the space padding becomes 0x40; bytes past the
        // sixth are ignored.
        out[size_t(i)] = quint8(c << 1);
    }
    return out;
}

void ax25_build_header(AX25Header &hdr, const QByteArray &groundCallsign, const QByteArray &boardCallsign,
                       quint8 groundSsid, quint8 boardSsid)
{
    hdr.port = 0;
    hdr.dst_call = ax25_encode_callsign(boardCallsign);
    // Board SSID 5 gives 0x60 | 0x0A = 0x6A; 0x15 is masked to 5 first. The source byte also sets
    // bit 0, which marks it as the last address.
    hdr.dst_ssid = quint8(0x60 | ((boardSsid & 0x0F) << 1));
    hdr.src_call = ax25_encode_callsign(groundCallsign);
    hdr.src_ssid = quint8(0x61 | ((groundSsid & 0x0F) << 1));
    hdr.control = 0x00;
    hdr.pid = 0xF0;
}

AX25Header ax25_build_header(const QByteArray &groundCallsign, const QByteArray &boardCallsign,
                             quint8 groundSsid, quint8 boardSsid)
{
    AX25Header hdr;
    ax25_build_header(hdr, groundCallsign, boardCallsign, groundSsid, boardSsid);
    return hdr;
}

bool ax25_split_frame(const QByteArray &frame, AX25Header *hdr, QVector<telbus_message> *messages,
                      bool *truncated)
{
    // Outputs are cleared first, so a short frame leaves an empty message list and truncated
    // false.
    if (messages)
        messages->clear();
    if (truncated)
        *truncated = false;
    AX25Header h;
    if (!AX25Header::fromBytes(frame, &h))
        return false;
    if (hdr)
        *hdr = h;
    // Messages are read from offset 17, right after the block.
    const QVector<telbus_message> found = splitTelbusMessages(frame, AX25Header::Size, truncated);
    if (messages)
        *messages = found;
    return true;
}

} // namespace zgw
