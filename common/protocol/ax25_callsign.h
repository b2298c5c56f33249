#pragma once

#include <QString>
#include <QtGlobal>

#include <array>

// The one decoder of AX.25 callsigns, shared by the gateway (radio link, message log) and the
// control center's link: the text of one address field (at most six bytes, each shifted left by
// one bit; stops at a shifted space or zero). Only letters, digits and '-' are kept, since the
// text may end up in file names and logs.
QString ax25_decode_callsign(const quint8 *bytes, int size);
QString ax25_decode_callsign(const std::array<quint8, 6> &bytes);
