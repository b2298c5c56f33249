/*
 * Serializes the frame records field by field with two small cursors. Writer puts little-endian
 * integers and raw bytes into its own zero-filled buffer or into the caller's memory, and Reader
 * takes them back in the same order. Each record's toBytes or writeTo lists its fields in the same
 * order as its fromBytes, and that order is the wire layout, so adding or moving a field means
 * changing both. The name fields of the identification records are converted to and from text
 * through nameToField and nameFromField.
 */
#include "frame_records.h"

#include <QtEndian>

#include <cstring>

const char APP_INFO_NAME[] = "Telbus control center";
const char SRV_INFO_NAME[] = "Telbus dedicated server";

namespace {

// Writes little-endian fields one after the other into a buffer of known size: its own, or one
// the caller holds.
class Writer
{
public:
    // Owns a Size-byte buffer filled with zeros; take() hands it out once every byte has been put.
    explicit Writer(int size) : m_bytes(size, '\0'), m_out(m_bytes.data()) {}
    // Writes straight into the caller's memory, which must have room for every field put; nothing
    // bounds the writes.
    explicit Writer(char *out) : m_out(out) {}

    template <typename T> void put(T value)
    {
        qToLittleEndian<T>(value, m_out + m_pos);
        m_pos += int(sizeof(T));
    }
    void putBytes(const void *p, int n)
    {
        std::memcpy(m_out + m_pos, p, size_t(n));
        m_pos += n;
    }
    QByteArray take()
    {
        // In debug builds, catches a record whose fields add up to more or less than its Size.
        Q_ASSERT(m_pos == m_bytes.size());
        return m_bytes;
    }

private:
    QByteArray m_bytes;
    char *m_out;
    int m_pos = 0;
};

// Reads little-endian fields; the caller has checked the size once up front.
class Reader
{
public:
    // Nothing bounds the reads: each fromBytes checks size >= Size once before it creates a
    // Reader.
    explicit Reader(const char *p) : m_p(p) {}

    template <typename T> T get()
    {
        const T v = qFromLittleEndian<T>(m_p);
        m_p += sizeof(T);
        return v;
    }
    void getBytes(void *dst, int n)
    {
        std::memcpy(dst, m_p, size_t(n));
        m_p += n;
    }

private:
    const char *m_p;
};

QString nameFromField(const std::array<char, FRAME_NAME_SIZE> &field)
{
    // The text ends at the first NUL, or after all 32 bytes when the field holds none.
    int n = 0;
    while (n < FRAME_NAME_SIZE && field[size_t(n)] != '\0')
        ++n;
    return QString::fromUtf8(field.data(), n);
}

// UTF-8, cut to 32 bytes without splitting a character, NUL padded.
void nameToField(const QString &text, std::array<char, FRAME_NAME_SIZE> *field)
{
    QByteArray utf8 = text.toUtf8();
    int n = qMin(utf8.size(), FRAME_NAME_SIZE);
    // Example: 31 ASCII bytes followed by a two-byte character make 33 bytes. Byte 32 is a
    // continuation byte, so n drops to 31 and the whole character is left out.
    if (n < utf8.size()) {
        // Step back over continuation bytes so the cut falls on a character boundary.
        while (n > 0 && (quint8(utf8.at(n)) & 0xC0) == 0x80)
            --n;
    }
    // The field is cleared first, so no bytes of an earlier name survive past the end of the new
    // one.
    field->fill('\0');
    std::memcpy(field->data(), utf8.constData(), size_t(n));
}

} // namespace

QByteArray tgs_frame_hdr_t::toBytes() const
{
    // Uninitialized is enough, because writeTo fills all 10 bytes.
    QByteArray bytes(Size, Qt::Uninitialized);
    writeTo(bytes.data());
    return bytes;
}

void tgs_frame_hdr_t::writeTo(char *out) const
{
    Writer w(out);
    w.put<quint16>(mark);
    w.put<quint16>(type);
    w.put<quint16>(reserved);
    w.put<quint32>(length);
}

bool tgs_frame_hdr_t::fromBytes(const char *p, qsizetype size, tgs_frame_hdr_t *out)
{
    // Like every fromBytes here, this returns false for a null pointer or fewer than Size bytes
    // and leaves *out unchanged; bytes past Size are ignored.
    if (!p || !out || size < Size)
        return false;
    Reader r(p);
    out->mark = r.get<quint16>();
    out->type = r.get<quint16>();
    out->reserved = r.get<quint16>();
    out->length = r.get<quint32>();
    return true;
}

QByteArray tgs_app_to_telbus_t::toBytes() const
{
    // Writer(Size) zero-fills the buffer, and the 4+2+2+2+2 bytes of fields cover all 12.
    Writer w(Size);
    w.put<quint32>(tag);
    w.put<quint16>(msg_id);
    w.put<quint16>(src);
    w.put<quint16>(dst);
    w.put<quint16>(dlen);
    return w.take();
}

bool tgs_app_to_telbus_t::fromBytes(const char *p, qsizetype size, tgs_app_to_telbus_t *out)
{
    if (!p || !out || size < Size)
        return false;
    Reader r(p);
    out->tag = r.get<quint32>();
    out->msg_id = r.get<quint16>();
    out->src = r.get<quint16>();
    out->dst = r.get<quint16>();
    out->dlen = r.get<quint16>();
    return true;
}

QString tgs_app_info_t::nameText() const
{
    return nameFromField(name);
}

void tgs_app_info_t::setName(const QString &text)
{
    nameToField(text, &name);
}

QByteArray tgs_app_info_t::toBytes() const
{
    // 4 + 32 + 1 + 3 + 4 = 44 bytes. The reserved bytes are written as held, so they round-trip.
    Writer w(Size);
    w.put<quint32>(version);
    w.putBytes(name.data(), FRAME_NAME_SIZE);
    w.put<quint8>(sat_sim);
    w.putBytes(reserved.data(), int(reserved.size()));
    w.put<quint32>(extra);
    return w.take();
}

bool tgs_app_info_t::fromBytes(const char *p, qsizetype size, tgs_app_info_t *out)
{
    if (!p || !out || size < Size)
        return false;
    Reader r(p);
    out->version = r.get<quint32>();
    // The name is copied raw; nameText() turns it into text.
    r.getBytes(out->name.data(), FRAME_NAME_SIZE);
    out->sat_sim = r.get<quint8>();
    r.getBytes(out->reserved.data(), int(out->reserved.size()));
    out->extra = r.get<quint32>();
    return true;
}

QByteArray tgs_telbus_to_app_t::toBytes() const
{
    // Uninitialized, since writeTo puts all 40 bytes.
    QByteArray bytes(Size, Qt::Uninitialized);
    writeTo(bytes.data());
    return bytes;
}

void tgs_telbus_to_app_t::writeTo(char *out) const
{
    Writer w(out);
    w.put<quint32>(dir);
    w.put<quint32>(status);
    w.put<quint64>(time_ms);
    w.put<quint64>(stamp_id);
    // tag lands at offset 24, after 4+4+8+8 bytes, which is TagOffset.
    w.put<quint32>(tag);
    w.put<quint16>(msg_id);
    w.put<quint16>(src);
    w.put<quint16>(dst);
    w.put<quint16>(dlen);
    w.put<quint32>(reserved);
}

bool tgs_telbus_to_app_t::fromBytes(const char *p, qsizetype size, tgs_telbus_to_app_t *out)
{
    if (!p || !out || size < Size)
        return false;
    Reader r(p);
    out->dir = r.get<quint32>();
    out->status = r.get<quint32>();
    out->time_ms = r.get<quint64>();
    out->stamp_id = r.get<quint64>();
    out->tag = r.get<quint32>();
    out->msg_id = r.get<quint16>();
    out->src = r.get<quint16>();
    out->dst = r.get<quint16>();
    out->dlen = r.get<quint16>();
    out->reserved = r.get<quint32>();
    return true;
}

QString tgs_srv_info_t::nameText() const
{
    return nameFromField(name);
}

void tgs_srv_info_t::setName(const QString &text)
{
    nameToField(text, &name);
}

QByteArray tgs_srv_info_t::toBytes() const
{
    // 4 + 4 + 8 + 8 + 32 + 8 = 64 bytes.
    Writer w(Size);
    w.put<quint32>(version);
    w.put<quint32>(srv_flags);
    w.put<quint64>(reserved1);
    w.put<quint64>(time_ms);
    w.putBytes(name.data(), FRAME_NAME_SIZE);
    w.put<quint64>(reserved2);
    return w.take();
}

bool tgs_srv_info_t::fromBytes(const char *p, qsizetype size, tgs_srv_info_t *out)
{
    if (!p || !out || size < Size)
        return false;
    Reader r(p);
    out->version = r.get<quint32>();
    out->srv_flags = r.get<quint32>();
    out->reserved1 = r.get<quint64>();
    out->time_ms = r.get<quint64>();
    r.getBytes(out->name.data(), FRAME_NAME_SIZE);
    out->reserved2 = r.get<quint64>();
    return true;
}

QByteArray tgs_srv_state_t::toBytes() const
{
    // Four u32 and one u64 make 24 bytes.
    Writer w(Size);
    w.put<quint32>(reserved1);
    w.put<quint32>(hw_state);
    w.put<quint32>(reserved2);
    w.put<quint32>(hw_info);
    w.put<quint64>(reserved3);
    return w.take();
}

bool tgs_srv_state_t::fromBytes(const char *p, qsizetype size, tgs_srv_state_t *out)
{
    if (!p || !out || size < Size)
        return false;
    Reader r(p);
    out->reserved1 = r.get<quint32>();
    out->hw_state = r.get<quint32>();
    out->reserved2 = r.get<quint32>();
    out->hw_info = r.get<quint32>();
    out->reserved3 = r.get<quint64>();
    return true;
}
