/*
 * Reads typed views out of a Frame. Each view checks the frame type and the payload's exact size,
 * decodes the record head with its fromBytes, and then copies the message fields and data into the
 * result. Any mismatch yields nullopt, never a partly filled value.
 */
#include "frame.h"

std::optional<Msg2SatFrame> Frame::msg2Sat() const
{
    tgs_app_to_telbus_t head;
    if (type != TYPE_MSG2SAT || !tgs_app_to_telbus_t::fromBytes(payload.constData(), payload.size(), &head))
        return std::nullopt;
    // The payload must be the 12-byte head plus exactly dlen bytes; with dlen 5, only a 17-byte
    // payload passes.
    if (payload.size() != tgs_app_to_telbus_t::Size + head.dlen)
        return std::nullopt;
    Msg2SatFrame f;
    f.tag = head.tag;
    f.message.msg_id = head.msg_id;
    f.message.src = head.src;
    f.message.dst = head.dst;
    f.message.setData(payload.mid(tgs_app_to_telbus_t::Size, head.dlen));
    return f;
}

std::optional<Msg2AppFrame> Frame::msg2App() const
{
    Msg2AppFrame f;
    if (type != TYPE_MSG2APP ||
        !tgs_telbus_to_app_t::fromBytes(payload.constData(), payload.size(), &f.header))
        return std::nullopt;
    const int plain = tgs_telbus_to_app_t::Size + f.header.dlen;
    // Two sizes are valid: 40 + dlen without the radio block, or 17 bytes more with it; for dlen 5
    // that is 45 or 62 bytes.
    const bool withAx25 = payload.size() == plain + AX25Header::Size;
    if (payload.size() != plain && !withAx25)
        return std::nullopt;
    f.message.msg_id = f.header.msg_id;
    f.message.src = f.header.src;
    f.message.dst = f.header.dst;
    f.message.setData(payload.mid(tgs_telbus_to_app_t::Size, f.header.dlen));
    if (withAx25) {
        AX25Header h;
        // The block sits right after the data, at offset plain, and the size test above guarantees
        // all 17 bytes are there.
        AX25Header::fromBytes(payload.mid(plain, AX25Header::Size), &h);
        f.ax25 = h;
    }
    return f;
}

std::optional<tgs_app_info_t> Frame::appInfo() const
{
    tgs_app_info_t info;
    if (type != TYPE_APPINFO || !hasEndMark() || payload.size() != tgs_app_info_t::Size ||
        !tgs_app_info_t::fromBytes(payload.constData(), payload.size(), &info))
        return std::nullopt;
    return info;
}

std::optional<tgs_srv_info_t> Frame::srvInfo() const
{
    tgs_srv_info_t info;
    if (type != TYPE_SRVINFO || payload.size() != tgs_srv_info_t::Size ||
        !tgs_srv_info_t::fromBytes(payload.constData(), payload.size(), &info))
        return std::nullopt;
    return info;
}

std::optional<tgs_srv_state_t> Frame::srvState() const
{
    tgs_srv_state_t state;
    if (type != TYPE_SRVSTATE || payload.size() != tgs_srv_state_t::Size ||
        !tgs_srv_state_t::fromBytes(payload.constData(), payload.size(), &state))
        return std::nullopt;
    return state;
}
