/*
 * Reads configuration text as 64-bit numbers. Each public reader trims blanks, picks a base from
 * the syntax or a prefix, and passes the digits to one shared loop that returns Ok, Invalid or
 * OutOfRange. The signed reader adds a sign check on top of that loop, and the bounded reader adds
 * the caller's limit and writes a critical message.
 */
#include "config_number.h"

#include "file_fault.h"
#include "outside_text.h"

namespace zgw {

namespace {

// Gives 0..15 for 0-9, a-f and A-F, and -1 for anything else; parseDigits also refuses a digit not
// below the base, so "8" fails in octal.
int digitValue(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Digits of one base, at least one, nothing else.
ConfigNumber parseDigits(const QStringRef &digits, int base)
{
    ConfigNumber result;
    // An empty digit string is Invalid, so "", "0x" or a lone sign all give Invalid.
    if (digits.isEmpty())
        return result;
    quint64 value = 0;
    bool overflow = false;
    for (const QChar c : digits) {
        const int d = digitValue(c);
        if (d < 0 || d >= base)
            return result;
        // Tests before multiplying: value*base+d passes 2^64-1 exactly when value > (max-d)/base.
        // In base 10, "18446744073709551615" fits and "18446744073709551616" sets overflow. The
        // loop goes on, so a later bad character still gives Invalid.
        if (value > (Q_UINT64_C(0xFFFFFFFFFFFFFFFF) - quint64(d)) / quint64(base))
            overflow = true;
        else
            value = value * quint64(base) + quint64(d);
    }
    if (overflow) {
        result.status = ConfigNumber::OutOfRange;
        return result;
    }
    result.value = value;
    result.status = ConfigNumber::Ok;
    return result;
}

bool hasHexPrefix(const QString &t)
{
    return t.size() >= 2 && t.at(0) == QLatin1Char('0') &&
           (t.at(1) == QLatin1Char('x') || t.at(1) == QLatin1Char('X'));
}

} // namespace

ConfigNumber parseConfigDecimal(const QString &text)
{
    const QString t = text.trimmed();
    return parseDigits(QStringRef(&t), 10);
}

ConfigNumber parseConfigCNumber(const QString &text)
{
    const QString t = text.trimmed();
    if (hasHexPrefix(t))
        return parseDigits(t.midRef(2), 16);
    // A leading 0 with more characters after it means octal: "017" gives 15 and "09" is Invalid. A
    // lone "0" falls through to decimal.
    if (t.size() > 1 && t.at(0) == QLatin1Char('0'))
        return parseDigits(t.midRef(1), 8);
    return parseDigits(QStringRef(&t), 10);
}

ConfigNumber parseConfigHex(const QString &text)
{
    const QString t = text.trimmed();
    if (hasHexPrefix(t))
        return parseDigits(t.midRef(2), 16);
    // Without a prefix the text is still hexadecimal, so "ff" and "0xff" both give 255.
    return parseDigits(QStringRef(&t), 16);
}

ConfigNumber parseConfigNumber(const QString &text, ConfigNumberSyntax syntax)
{
    switch (syntax) {
    case ConfigNumberSyntax::Decimal:
        return parseConfigDecimal(text);
    case ConfigNumberSyntax::CNumber:
        return parseConfigCNumber(text);
    case ConfigNumberSyntax::Hex:
        return parseConfigHex(text);
    }
    // Reached only for a value outside the enum: Invalid, value 0.
    return ConfigNumber();
}

ConfigSignedNumber parseConfigSignedDecimal(const QString &text)
{
    ConfigSignedNumber result;
    const QString t = text.trimmed();
    bool negative = false;
    int start = 0;
    // Only one sign is taken. For "+-1" the '-' is left for parseDigits, which refuses it.
    if (!t.isEmpty() && (t.at(0) == QLatin1Char('-') || t.at(0) == QLatin1Char('+'))) {
        negative = t.at(0) == QLatin1Char('-');
        start = 1;
    }
    const ConfigNumber magnitude = parseDigits(t.midRef(start), 10);
    result.status = magnitude.status;
    if (!magnitude.ok())
        return result;
    // A negative number may reach 2^63, so "-9223372036854775808" is accepted, while a positive
    // one stops at 2^63-1.
    const quint64 limit = negative ? Q_UINT64_C(0x8000000000000000) : Q_UINT64_C(0x7FFFFFFFFFFFFFFF);
    if (magnitude.value > limit) {
        result.status = ConfigNumber::OutOfRange;
        return result;
    }
    result.value = negative ? qint64(0 - magnitude.value) : qint64(magnitude.value);
    return result;
}

ConfigNumber parseConfigNumberMax(const QString &key, const QString &text, ConfigNumberSyntax syntax,
                                  quint64 maxValue)
{
    ConfigNumber result = parseConfigNumber(text, syntax);
    // A value above the caller's limit is turned into OutOfRange with value 0, the same as a
    // 64-bit overflow.
    if (result.status == ConfigNumber::Ok && result.value > maxValue) {
        result.value = 0;
        result.status = ConfigNumber::OutOfRange;
    }
    // Invalid text returns with no message; OutOfRange from either cause is reported, with the
    // text escaped in quotes.
    if (result.status == ConfigNumber::OutOfRange)
        FileFault::critical(QStringLiteral("Parameter %1 value \"%2\" is out of range (0..%3), ignored")
                                .arg(key, escapeOutsideText(text, OutsideTextQuoting::InQuotes))
                                .arg(maxValue));
    return result;
}

} // namespace zgw
