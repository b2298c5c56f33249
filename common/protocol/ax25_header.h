#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QtGlobal>

#include <array>
#include <cstring>

// The 17-byte AX.25 block that precedes every radio payload: port byte, destination callsign
// and SSID, source callsign and SSID, control 0x00, PID 0xF0. It travels by value (never as a
// pointer) so that it stays valid across queued connections.
struct AX25Header
{
    static constexpr int Size = 17;

    quint8 port = 0;
    std::array<quint8, 6> dst_call{{0x40, 0x40, 0x40, 0x40, 0x40, 0x40}};
    quint8 dst_ssid = 0x60;
    std::array<quint8, 6> src_call{{0x40, 0x40, 0x40, 0x40, 0x40, 0x40}};
    quint8 src_ssid = 0x61;
    quint8 control = 0x00;
    quint8 pid = 0xF0;

    QByteArray toBytes() const
    {
        QByteArray b;
        b.reserve(Size);
        b.append(char(port));
        b.append(reinterpret_cast<const char *>(dst_call.data()), 6);
        b.append(char(dst_ssid));
        b.append(reinterpret_cast<const char *>(src_call.data()), 6);
        b.append(char(src_ssid));
        b.append(char(control));
        b.append(char(pid));
        return b;
    }

    // Reads the first 17 bytes; returns false (leaving *out untouched) when fewer are given.
    static bool fromBytes(const QByteArray &b, AX25Header *out)
    {
        if (b.size() < Size || !out)
            return false;
        const auto *p = reinterpret_cast<const quint8 *>(b.constData());
        AX25Header h;
        h.port = p[0];
        std::memcpy(h.dst_call.data(), p + 1, 6);
        h.dst_ssid = p[7];
        std::memcpy(h.src_call.data(), p + 8, 6);
        h.src_ssid = p[14];
        h.control = p[15];
        h.pid = p[16];
        *out = h;
        return true;
    }

    bool operator==(const AX25Header &o) const { return toBytes() == o.toBytes(); }
    bool operator!=(const AX25Header &o) const { return !(*this == o); }
};

Q_DECLARE_METATYPE(AX25Header)
