/*
 * Formats values as uppercase hexadecimal and parses trimmed text, with the base chosen by its
 * prefix, into the range 0 to 65535.
 */
#include "message_address_text.h"

QString MessageAddressText::format(quint32 value)
{
    // toUpper also turns the prefix into "0X".
    return QStringLiteral("0x%1").arg(value, 0, 16).toUpper();
}

std::optional<quint16> MessageAddressText::parse(const QString &text)
{
    bool ok = false;
    const qlonglong value = text.trimmed().toLongLong(&ok, 0);
    if (!ok || value < 0 || value > 0xFFFF)
        return std::nullopt;
    return quint16(value);
}
