#pragma once

#include <QString>

#include <optional>

// Addresses and message ids as the field editor shows them ("0X1F") and reads them back (C base
// conventions: 0x hexadecimal, a leading 0 octal, else decimal).
class MessageAddressText
{
public:
    static QString format(quint32 value);
    // The 16-bit value of the text; nothing for text that is not a number or does not fit.
    static std::optional<quint16> parse(const QString &text);
};
