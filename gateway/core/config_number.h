#pragma once

#include <QString>
#include <QtGlobal>

namespace zgw {

// The gateway's configuration values are text. Every numeric key is read through one of these
// functions, so start-up and run-time changes read a key the same way.
//
//   Decimal   - unsigned decimal digits only ("2323").
//   CNumber   - C literal rules: "0x"/"0X" hexadecimal, a leading "0" octal, else decimal.
//   Hex       - hexadecimal digits, with or without a "0x"/"0X" prefix.
//
// Blanks around the number are ignored. Text that is not a number of the syntax gives value 0 and
// status Invalid, which the callers take as 0 or as their absent-key default. A number too large for
// 64 bits gives OutOfRange.
enum class ConfigNumberSyntax
{
    Decimal,
    CNumber,
    Hex
};

struct ConfigNumber
{
    enum Status
    {
        Ok,
        Invalid,
        OutOfRange
    };

    quint64 value = 0; // 0 unless status is Ok
    Status status = Invalid;

    bool ok() const { return status == Ok; }
};

struct ConfigSignedNumber
{
    qint64 value = 0; // 0 unless status is Ok
    ConfigNumber::Status status = ConfigNumber::Invalid;

    bool ok() const { return status == ConfigNumber::Ok; }
};

ConfigNumber parseConfigDecimal(const QString &text);
ConfigNumber parseConfigCNumber(const QString &text);
ConfigNumber parseConfigHex(const QString &text);
ConfigNumber parseConfigNumber(const QString &text, ConfigNumberSyntax syntax);

// Optional sign, then decimal digits (e.g. "-1"); for the few switches read as signed numbers.
ConfigSignedNumber parseConfigSignedDecimal(const QString &text);

// As parseConfigNumber, but a number above maxValue is refused instead of being cut to fit:
// status OutOfRange, value 0, and a critical message naming the key, the text and the limit,
// written whole: the keys come from the configuration file (a list key item by item) or its dialog.
// Invalid text gives no message, since an absent or unreadable key has its documented default.
ConfigNumber parseConfigNumberMax(const QString &key, const QString &text, ConfigNumberSyntax syntax,
                                  quint64 maxValue);

} // namespace zgw
