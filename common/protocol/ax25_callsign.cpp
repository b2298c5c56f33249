/*
 * Shifts each of at most six bytes right one bit and keeps only letters, digits and '-'; a null
 * pointer gives empty text.
 */
#include "ax25_callsign.h"

QString ax25_decode_callsign(const quint8 *bytes, int size)
{
    QString text;
    if (!bytes)
        return text;
    const int n = qMin(size, 6);
    for (int i = 0; i < n; ++i) {
        // Both 0x00 and a shifted space 0x40 mask to zero and end the callsign.
        if ((bytes[i] & 0xBF) == 0)
            break;
        const char c = char(bytes[i] >> 1);
        const bool safe =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        if (safe)
            text.append(QLatin1Char(c));
    }
    return text;
}

QString ax25_decode_callsign(const std::array<quint8, 6> &bytes)
{
    return ax25_decode_callsign(bytes.data(), 6);
}
