#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QtGlobal>

#include <array>

// The client/server frame: start mark, u16 type, u16 0, u32 total length, payload, end mark.
// All integers are little-endian and are written and read field by field, so nothing here
// depends on how the compiler lays out these structs.

constexpr quint16 FRAME_START_MARK = 0xBA5E;
constexpr quint16 FRAME_END_MARK = 0xBA11;

constexpr quint16 TYPE_MSG2SAT = 0x1000;
constexpr quint16 TYPE_APPINFO = 0x1001;
constexpr quint16 TYPE_MSG2APP = 0x2000;
constexpr quint16 TYPE_SRVINFO = 0x2001;
constexpr quint16 TYPE_SRVSTATE = 0x2002;

constexpr quint32 PROTOCOL_VERSION = 101;
constexpr quint32 SRV_FLAGS = 1;

constexpr int FRAME_HEADER_SIZE = 10; // start mark, type, reserved, length
constexpr int FRAME_END_MARK_SIZE = 2;
constexpr int FRAME_OVERHEAD = FRAME_HEADER_SIZE + FRAME_END_MARK_SIZE;

extern const char APP_INFO_NAME[]; // "Telbus control center"
extern const char SRV_INFO_NAME[]; // "Telbus dedicated server"

// Size of the 32-byte text fields.
constexpr int FRAME_NAME_SIZE = 32;

// The first 10 bytes of every frame.
struct tgs_frame_hdr_t
{
    static constexpr int Size = FRAME_HEADER_SIZE;

    quint16 mark = FRAME_START_MARK;
    quint16 type = 0;
    quint16 reserved = 0;
    quint32 length = 0;

    QByteArray toBytes() const;
    void writeTo(char *out) const; // Size bytes
    static bool fromBytes(const char *p, qsizetype size, tgs_frame_hdr_t *out);
};

// Head of a MSG2SAT payload, followed by dlen data bytes.
struct tgs_app_to_telbus_t
{
    static constexpr int Size = 12;

    quint32 tag = 0;
    quint16 msg_id = 0;
    quint16 src = 0;
    quint16 dst = 0;
    quint16 dlen = 0;

    QByteArray toBytes() const;
    static bool fromBytes(const char *p, qsizetype size, tgs_app_to_telbus_t *out);
};

// The APPINFO payload: the client's identification.
struct tgs_app_info_t
{
    static constexpr int Size = 44;

    quint32 version = PROTOCOL_VERSION;
    std::array<char, FRAME_NAME_SIZE> name{};
    quint8 sat_sim = 0;
    std::array<quint8, 3> reserved{};
    quint32 extra = 0;

    QString nameText() const;
    void setName(const QString &text);

    QByteArray toBytes() const;
    static bool fromBytes(const char *p, qsizetype size, tgs_app_info_t *out);
};

// Head of a MSG2APP payload (a message record), followed by dlen data bytes and,
// for a message that came over the radio link, the 17-byte AX.25 block.
struct tgs_telbus_to_app_t
{
    static constexpr int Size = 40;

    quint32 dir = 0;    // 1: towards the satellite (echo of a command), 0: from the satellite
    quint32 status = 0; // 1: delivered / link ready
    quint64 time_ms = 0;
    quint64 stamp_id = 0;
    quint32 tag = 0;
    quint16 msg_id = 0;
    quint16 src = 0;
    quint16 dst = 0;
    quint16 dlen = 0;
    quint32 reserved = 0;

    static constexpr int TagOffset = 24; // where `tag` sits in the bytes

    QByteArray toBytes() const;
    void writeTo(char *out) const; // Size bytes
    static bool fromBytes(const char *p, qsizetype size, tgs_telbus_to_app_t *out);
};

// The SRVINFO payload: the server's identification.
struct tgs_srv_info_t
{
    static constexpr int Size = 64;

    quint32 version = PROTOCOL_VERSION;
    quint32 srv_flags = SRV_FLAGS;
    quint64 reserved1 = 0;
    quint64 time_ms = 0;
    std::array<char, FRAME_NAME_SIZE> name{};
    quint64 reserved2 = 0;

    QString nameText() const;
    void setName(const QString &text);

    QByteArray toBytes() const;
    static bool fromBytes(const char *p, qsizetype size, tgs_srv_info_t *out);
};

// The SRVSTATE payload: the state of the gateway's hardware link.
struct tgs_srv_state_t
{
    static constexpr int Size = 24;

    quint32 reserved1 = 0;
    quint32 hw_state = 0; // HW_ERROR 0, HW_NOTINIT 1, HW_READY 2
    quint32 reserved2 = 0;
    quint32 hw_info = 0;
    quint64 reserved3 = 0;

    QByteArray toBytes() const;
    static bool fromBytes(const char *p, qsizetype size, tgs_srv_state_t *out);
};

// The message-record head travels in the control center's signals, also through queued connections.
Q_DECLARE_METATYPE(tgs_telbus_to_app_t)
