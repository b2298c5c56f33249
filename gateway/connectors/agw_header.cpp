/*
 * Converts AgwHeader to and from its 36-byte wire form and builds the two messages the AGWPE link
 * sends: the raw-frame request and a raw frame carrying data. Reserved bytes are written as zero
 * and skipped on reading.
 */
#include "agw_header.h"

#include <QtEndian>

#include <cstring>

namespace zgw {

namespace {

QByteArray readCall(const char *p)
{
    // A field with no zero byte is taken whole, all 10 bytes.
    const void *zero = std::memchr(p, 0, AgwHeader::CallSize);
    const int n = zero ? int(static_cast<const char *>(zero) - p) : AgwHeader::CallSize;
    return QByteArray(p, n);
}

} // namespace

QByteArray AgwHeader::toBytes() const
{
    QByteArray out(Size, '\0');
    uchar *p = reinterpret_cast<uchar *>(out.data());
    p[0] = port;
    p[4] = dataKind;
    p[6] = pid;
    // Longer callsigns are cut at 10 bytes; shorter ones leave the rest zero from the buffer's
    // initial fill.
    std::memcpy(p + 8, callFrom.constData(), size_t(qMin(callFrom.size(), CallSize)));
    std::memcpy(p + 18, callTo.constData(), size_t(qMin(callTo.size(), CallSize)));
    qToLittleEndian<quint32>(dataLen, p + 28);
    qToLittleEndian<quint32>(user, p + 32);
    return out;
}

AgwHeader AgwHeader::fromBytes(const char *p)
{
    const uchar *u = reinterpret_cast<const uchar *>(p);
    AgwHeader h;
    h.port = u[0];
    h.dataKind = u[4];
    h.pid = u[6];
    h.callFrom = readCall(p + 8);
    h.callTo = readCall(p + 18);
    h.dataLen = qFromLittleEndian<quint32>(u + 28);
    h.user = qFromLittleEndian<quint32>(u + 32);
    return h;
}

QByteArray AgwHeader::rawFramesRequest()
{
    AgwHeader h;
    h.dataKind = 'k';
    return h.toBytes();
}

QByteArray AgwHeader::callField(const QByteArray &callsign, quint8 ssid)
{
    // For example, "ABCDEFGHI" with SSID 12 gives "ABCDEFGHI-12", which is cut to "ABCDEFGHI-", so
    // the SSID can be lost on long callsigns.
    return (callsign + '-' + QByteArray::number(ssid)).left(CallSize);
}

QByteArray AgwHeader::rawFrame(const QByteArray &groundCallsign, quint8 groundSsid,
                               const QByteArray &boardCallsign, quint8 boardSsid, const QByteArray &data)
{
    AgwHeader h;
    h.dataKind = 'K';
    h.callFrom = callField(groundCallsign, groundSsid);
    h.callTo = callField(boardCallsign, boardSsid);
    // DataLen is the whole data block, so the receiver's parser reads exactly the AX.25 block plus
    // the payload.
    h.dataLen = quint32(data.size());
    return h.toBytes() + data;
}

} // namespace zgw
