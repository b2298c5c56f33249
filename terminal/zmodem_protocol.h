/*
 * Fixed values of ZMODEM and XMODEM/YMODEM shared by the encoder, decoder and transfer steps:
 * frame types numbered from 0, which also index frameName()'s table; the ZDLE escape and the end
 * codes; header flag bits and byte positions; and the single-byte controls.
 */
#pragma once

#include <QtGlobal>

// Values of the published ZMODEM and XMODEM/YMODEM protocols.
namespace Zm {
enum FrameType
{
    ZRQINIT = 0,
    ZRINIT,
    ZSINIT,
    ZACK,
    ZFILE,
    ZSKIP,
    ZNAK,
    ZABORT,
    ZFIN,
    ZRPOS,
    ZDATA,
    ZEOF,
    ZFERR,
    ZCRC,
    ZCHALLENGE,
    ZCOMPL,
    ZCAN,
    ZFREECNT,
    ZCOMMAND,
    ZSTDERR
};
constexpr quint8 ZPAD = '*';
// ZDLE has the same value as CAN, so escapes also count toward the decoder's run of CANs.
constexpr quint8 ZDLE = 0x18;
constexpr quint8 ZBIN = 'A';
constexpr quint8 ZHEX = 'B';
constexpr quint8 ZBIN32 = 'C';
// ZCRCE..ZCRCW are consecutive letters; the decoder's range test depends on that.
constexpr quint8 ZCRCE = 'h';
constexpr quint8 ZCRCG = 'i';
constexpr quint8 ZCRCQ = 'j';
constexpr quint8 ZCRCW = 'k';
constexpr quint8 ZRUB0 = 'l';
constexpr quint8 ZRUB1 = 'm';
// ZRINIT flags (ZF0)
constexpr quint8 CANFDX = 0x01;
constexpr quint8 CANOVIO = 0x02;
constexpr quint8 CANBRK = 0x04;
constexpr quint8 CANFC32 = 0x20;
constexpr quint8 ESCCTL = 0x40;
// ZFILE conversion (ZF0) and management (ZF1)
constexpr quint8 ZCBIN = 1;
constexpr quint8 ZCNL = 2;
constexpr quint8 ZCRESUM = 3;
constexpr quint8 ZMNEWL = 1;
constexpr quint8 ZMCRC = 2;
constexpr quint8 ZMAPND = 3;
constexpr quint8 ZMCLOB = 4;
constexpr quint8 ZMNEW = 5;
constexpr quint8 ZMCHNG = 8;
constexpr quint8 ZMMASK = 0x1F;
constexpr quint8 ZMSKNOLOC = 0x80;
// header byte indices: ZP0..ZP3 hold ZF3..ZF0
constexpr int ZF0 = 3;
constexpr int ZF1 = 2;
constexpr int ZF2 = 1;
constexpr int ZF3 = 0;
// XMODEM / YMODEM control bytes
constexpr quint8 SOH = 0x01;
constexpr quint8 STX = 0x02;
constexpr quint8 EOT = 0x04;
constexpr quint8 ACK = 0x06;
constexpr quint8 NAK = 0x15;
constexpr quint8 CAN = 0x18;
constexpr quint8 CPMEOF = 0x1A;
constexpr quint8 XON = 0x11;
constexpr quint8 XOFF = 0x13;
// The largest data subpacket, in bytes; setDataLimit() clamps to it.
constexpr int kMaxSubpacket = 8192;

const char *frameName(int type);
const char *endName(int endCode);
} // namespace Zm
