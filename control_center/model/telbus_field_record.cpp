/*
 * Implements a packet field description: deep copying together with the limits it owns, resetting,
 * adding limit copies under rising ids, turning device-file type words into FieldType, and
 * converting values between QVariant and display text by type, bit length and radix. valueToText
 * and textToValue work as a pair: the "0x" that the text of a DATA value starts with is removed
 * again when that text is parsed. layoutProblem checks a field's length and offset against its
 * type and a packet's DataLen in bytes.
 */
#include "telbus_field_record.h"

#include "file_fault.h"
#include "outside_text.h"
#include "telbus_limit_record.h"

// The copy makes its own copy of each limit, keeping keys and ids, so each field deletes only the
// limits it allocated; the QObject base starts with no parent.
TelbusFieldRecord::TelbusFieldRecord(const TelbusFieldRecord &other)
    : QObject(), id(other.id), FldType(other.FldType), FldName(other.FldName), FldDesc(other.FldDesc),
      FldLen(other.FldLen), FldOffset(other.FldOffset), FldByteOrder(other.FldByteOrder), radix(other.radix),
      FldEdit(other.FldEdit), defaultValue(other.defaultValue), FldValue(other.FldValue),
      nextLimitId(other.nextLimitId), limitCount(other.limitCount)
{
    for (auto it = other.limits.cbegin(); it != other.limits.cend(); ++it)
        limits.insert(it.key(), new TelbusLimitRecord(*it.value()));
}

TelbusFieldRecord::~TelbusFieldRecord()
{
    qDeleteAll(limits);
}

// Limits, nextLimitId and limitCount are left as they are, and defaultValue becomes an invalid
// QVariant rather than the QVariant(0) a new record starts with.
void TelbusFieldRecord::reset()
{
    id = 0;
    FldType = DATA;
    FldByteOrder = LE;
    radix = RadixDec;
    FldEdit = false;
    FldLen = 0;
    FldOffset = 0;
    FldName.clear();
    FldDesc.clear();
    FldValue.clear();
    defaultValue = QVariant();
}

// The limit is copied, never taken over, so the caller still owns it. Each copy gets the next id
// and is keyed by it, so ids run 1, 2, 3 in the order of adding. A null limit is skipped and uses
// up no id.
void TelbusFieldRecord::addLimitCopy(const TelbusLimitRecord *limit)
{
    if (!limit)
        return;
    auto *copy = new TelbusLimitRecord(*limit);
    copy->id = nextLimitId;
    limits.insert(int(nextLimitId), copy);
    ++nextLimitId;
    ++limitCount;
}

QString TelbusFieldRecord::toText() const
{
    // Limits follow the header in ascending key order, which is the QMap's iteration order.
    QString text = tr("   Field: %1 %2 %3\n").arg(typeDisplayName(), FldName).arg(FldOffset);
    for (const TelbusLimitRecord *limit : limits)
        text += limit->limitsText();
    return text;
}

bool TelbusFieldRecord::str2type(const QString &word)
{
    // Only these exact lower-case words match, so "Int" is refused. On failure FldType keeps its
    // earlier value.
    static const QMap<QString, int> words = {
        {QStringLiteral("int"), INT},       {QStringLiteral("uint"), UINT},
        {QStringLiteral("bit"), BIT},       {QStringLiteral("data"), DATA},
        {QStringLiteral("float"), FLOAT},   {QStringLiteral("double"), DOUBLE},
        {QStringLiteral("string"), STRING}, {QStringLiteral("time_t"), TIME_T},
        {QStringLiteral("file"), FILE}};
    auto it = words.constFind(word);
    if (it == words.constEnd()) {
        // Its words come from the operator's files (descriptions, gadgets) only.
        FileFault::warning(QStringLiteral("bool TelbusFieldRecord::str2type(const QString&) ") +
                           tr("Unknown string with type: %1").arg(OutsideText::escaped(word)));
        return false;
    }
    FldType = it.value();
    return true;
}

QString TelbusFieldRecord::typeDisplayName(int type)
{
    switch (type) {
    case INT:
        return QStringLiteral("Int");
    case UINT:
        return QStringLiteral("UInt");
    case FLOAT:
        return QStringLiteral("Float");
    case DOUBLE:
        return QStringLiteral("Double");
    case STRING:
        return QStringLiteral("String");
    case DATA:
        return QStringLiteral("Hex data");
    case BIT:
        return QStringLiteral("Bit");
    case TIME_T:
        return QStringLiteral("time_t");
    case FILE:
        return QStringLiteral("File");
    default:
        return QStringLiteral("(Unknown)");
    }
}

QString TelbusFieldRecord::typeDisplayName() const
{
    return typeDisplayName(FldType);
}

namespace {

// For example, (255, true) gives "-0xff".
QString hexText(quint64 magnitude, bool negative)
{
    return (negative ? QStringLiteral("-0x") : QStringLiteral("0x")) + QString::number(magnitude, 16);
}

// Byte arrays from decoding are shown as UTF-8 text up to the first zero byte.
QString variantText(const QVariant &value)
{
    if (value.userType() == QMetaType::QByteArray)
        return QString::fromUtf8(value.toByteArray());
    return value.toString();
}

} // namespace

QString TelbusFieldRecord::valueToText(const QVariant &value) const
{
    // An invalid value falls back to the stored FldValue text.
    if (!value.isValid())
        return FldValue;
    switch (FldType) {
    case INT:
        if (radix == RadixHex) {
            // For example, -255 in hex gives a magnitude of 255 and so "-0xff".
            const qint64 v = FldLen <= 32 ? qint64(value.toInt()) : qint64(value.toLongLong());
            // Magnitude taken in unsigned arithmetic: the minimum has no positive counterpart.
            return v < 0 ? hexText(0 - quint64(v), true) : hexText(quint64(v), false);
        }
        return variantText(value);
    case UINT:
        if (radix == RadixHex)
            return hexText(FldLen <= 32 ? quint64(value.toUInt()) : quint64(value.toULongLong()), false);
        return variantText(value);
    case FLOAT:
    case DOUBLE:
        // Six significant digits: 3.14159265 shows as "3.14159", so a round trip through text can
        // lose precision.
        return QString::number(value.toDouble(), 'g', 6);
    case DATA: {
        // A string value counts as its UTF-8 bytes, so "AB" shows as "0x4142".
        const QByteArray bytes =
            value.userType() == QMetaType::QString ? value.toString().toUtf8() : value.toByteArray();
        return QStringLiteral("0x") + QString::fromLatin1(bytes.toHex());
    }
    case BIT:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case STRING:
    case TIME_T:
    case FILE:
        return variantText(value);
    default:
        return QString();
    }
}

// Base 0 reads "0x…" as hex, a leading 0 as octal and anything else as decimal. *ok reports both
// parse success and range. The QVariant's type depends on the bit length: int/uint up to 32 bits,
// 64-bit types beyond that.
QVariant TelbusFieldRecord::textToValue(const QString &text, int type, uint bitLength, bool *ok)
{
    bool accepted = true;
    QVariant result;
    const uint n = bitLength;
    switch (type) {
    case INT: {
        qint64 v = 0;
        if (n <= 32) {
            v = text.toInt(&accepted, 0);
            result = int(v);
        } else {
            v = text.toLongLong(&accepted, 0);
            result = qlonglong(v);
        }
        // For n = 8 the range is -128..127, so "200" parses but is refused. Lengths of 0 or 64 and
        // more get no range check.
        if (accepted && n > 0 && n < 64) {
            const qint64 max = (qint64(1) << (n - 1)) - 1;
            const qint64 min = -max - 1;
            accepted = v >= min && v <= max;
        }
        break;
    }
    case UINT: {
        quint64 v = 0;
        if (n <= 32) {
            v = text.toUInt(&accepted, 0);
            result = uint(v);
        } else {
            v = text.toULongLong(&accepted, 0);
            result = qulonglong(v);
        }
        // For n = 8 the limit is 255. At 32 bits toUInt already bounds the value, and lengths of 0
        // or 64 and more are not checked.
        if (accepted && n > 0 && n < 64 && n != 32)
            accepted = v <= (quint64(1) << n) - 1;
        break;
    }
    case FLOAT: {
        QString t = text;
        // A comma is taken as the decimal point, so "1,5" reads as 1.5.
        t.replace(QLatin1Char(','), QLatin1Char('.'));
        result = t.toFloat(&accepted);
        break;
    }
    case DOUBLE: {
        QString t = text;
        t.replace(QLatin1Char(','), QLatin1Char('.'));
        result = t.toDouble(&accepted);
        break;
    }
    case STRING:
    case FILE:
        result = text;
        break;
    case DATA: {
        // valueToText writes "0x" in front: drop it, or every round trip would add a zero byte.
        QString t = text.trimmed();
        if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            t = t.mid(2);
        // accepted stays true here, so DATA text is never reported as refused.
        result = QByteArray::fromHex(t.toUtf8());
        break;
    }
    case BIT:
        // Any nonzero number is true, so "2" gives true. Text that is not a number gives false
        // with *ok false.
        result = text.toULongLong(&accepted, 0) != 0;
        break;
    case TIME_T:
        // The time is parsed as a 32- or 64-bit integer by length, with no range check.
        if (n <= 32)
            result = text.toInt(&accepted, 0);
        else
            result = qlonglong(text.toLongLong(&accepted, 0));
        break;
    default:
        // An unknown type gives an invalid QVariant with *ok true.
        break;
    }
    if (ok)
        *ok = accepted;
    return result;
}

bool TelbusFieldRecord::isVariableLength() const
{
    return FldType == FILE || (FldType == STRING && FldLen == 0);
}

// fatal must not be null, as it is written at once. With dataLen 8, a fixed FldLen of 524345 bits
// or more is fatal, since (524345 + 7) / 8 = 65544 > 8 + 65535.
QString TelbusFieldRecord::layoutProblem(quint32 dataLen, bool *fatal) const
{
    *fatal = false;
    // Encoding builds a fixed field's bytes from its length. A length that would make one encode
    // allocate more than DataLen + 65535 bytes is refused (a FldLen of 0xFFFFFFF8 took about 1 GB
    // for one encode), so no user of the description can be made to allocate by it.
    if (!isVariableLength() && FldType != BIT && (quint64(FldLen) + 7) / 8 > quint64(dataLen) + 0xFFFF) {
        *fatal = true;
        return QStringLiteral("length %1 bits is more than a message can hold").arg(FldLen);
    }
    // A type/length mismatch returns a non-fatal message at once, so later offset checks are not
    // reported for that field.
    switch (FldType) {
    case INT:
    case UINT:
    case TIME_T:
        if (FldLen > 64)
            return QStringLiteral("length %1 bits is more than 64; its value takes the low 64 bits")
                .arg(FldLen);
        break;
    case FLOAT:
        if (FldLen != 32)
            return QStringLiteral("a float takes 32 bits, not %1").arg(FldLen);
        break;
    case DOUBLE:
        if (FldLen != 64)
            return QStringLiteral("a double takes 64 bits, not %1").arg(FldLen);
        break;
    case BIT:
        if (FldLen != 1)
            return QStringLiteral("a bit takes 1 bit, not %1").arg(FldLen);
        break;
    default:
        break;
    }
    // Summed in 64 bits so offset plus length cannot wrap. A BIT counts as 1 bit, and a
    // variable-length field as 0, so only its start must lie inside. For example, offset 60 + 8
    // bits gives an end of 68 > 64 for dataLen 8.
    const quint64 end = quint64(FldOffset) + (isVariableLength() ? 0 : quint64(FldType == BIT ? 1 : FldLen));
    if (end > quint64(dataLen) * 8)
        return QStringLiteral("offset %1 + length %2 bits lies beyond DataLen %3 bytes; it cannot be encoded")
            .arg(FldOffset)
            .arg(isVariableLength() ? 0 : FldLen)
            .arg(dataLen);
    // For example, offset 12 is refused and offset 16 is fine.
    if (isVariableLength() && FldOffset % 8 != 0)
        return QStringLiteral("a variable-length field should start on a byte boundary");
    return QString();
}
