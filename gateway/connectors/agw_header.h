#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace zgw {

// The 36-byte header of every exchange with an AGW Packet Engine; integers little-endian.
//   0 Port u8, 1-3 reserved, 4 DataKind u8, 5 reserved, 6 PID u8, 7 reserved,
//   8 CallFrom[10], 18 CallTo[10], 28 DataLen u32, 32 User u32
struct AgwHeader
{
    static constexpr int Size = 36;
    static constexpr int CallSize = 10;

    quint8 port = 0;
    quint8 dataKind = 0;
    quint8 pid = 0;
    QByteArray callFrom; // at most 10 bytes, without the zero padding
    QByteArray callTo;
    quint32 dataLen = 0;
    quint32 user = 0;

    QByteArray toBytes() const;
    // Reads Size bytes from p.
    static AgwHeader fromBytes(const char *p);

    // The raw-frame request: DataKind 'k', everything else 0.
    static QByteArray rawFramesRequest();
    // A raw frame to transmit: header 'K' with CallFrom/CallTo "CALL-ssid", then the data block
    // (the 17-byte AX.25 block and the payload).
    static QByteArray rawFrame(const QByteArray &groundCallsign, quint8 groundSsid,
                               const QByteArray &boardCallsign, quint8 boardSsid, const QByteArray &data);
    // "CALL-ssid" in 8-bit text, cut at 10 bytes.
    static QByteArray callField(const QByteArray &callsign, quint8 ssid);
};

} // namespace zgw
