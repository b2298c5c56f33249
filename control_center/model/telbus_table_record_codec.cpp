// Packet codec of TelbusTableRecord: field values to message data and back.

#include "outside_text.h"
#include "packet_bit_codec.h"
#include "telbus_field_record.h"
#include "telbus_table_record.h"
#include "tree_item.h"
#include "tree_model.h"

#include <QDebug>
#include <QtEndian>

#include <cstring>
#include <vector>

namespace {

// Fields whose byte order follows FldByteOrder. A double always travels least significant byte
// first, whatever its FldByteOrder says.
bool followsByteOrder(int type)
{
    return type == TelbusFieldRecord::INT || type == TelbusFieldRecord::UINT ||
           type == TelbusFieldRecord::TIME_T || type == TelbusFieldRecord::FLOAT;
}

// One field's encoding, built in a first pass so that the buffer's total size (DataLen plus
// variable-length tails) is known before any bit is written.
struct PlannedField
{
    const TelbusFieldRecord *field = nullptr;
    // Number of bits written at the field's offset; for a string with no length or for a FILE it
    // comes from the bytes themselves.
    quint64 bitCount = 0;
    QByteArray bytes; // little-endian value bytes, or the byte string
};

QByteArray littleEndian64(quint64 v)
{
    // Numbers are always widened to eight bytes; bitCount then decides how many of their bits go
    // into the message.
    QByteArray b(8, 0);
    qToLittleEndian<quint64>(v, reinterpret_cast<uchar *>(b.data()));
    return b;
}

QByteArray fixedBytes(QByteArray bytes, quint64 bitCount)
{
    // Rounds bits up to whole bytes, then truncates or zero-pads: bitCount 12 gives 2 bytes, so
    // "abc" becomes "ab" and "a" becomes "a\0".
    const int size = int((bitCount + 7) / 8);
    if (bytes.size() > size)
        bytes.truncate(size);
    else
        bytes.append(QByteArray(size - bytes.size(), '\0'));
    return bytes;
}

QByteArray valueBytes(const QVariant &value)
{
    // Text is sent as UTF-8; any other variant goes through toByteArray.
    return value.userType() == QMetaType::QString ? value.toString().toUtf8() : value.toByteArray();
}

} // namespace

bool TelbusTableRecord::encodeFields(QSet<QString> *warnedFileFields, QString *problem)
{
    // Reasons that were logged before a caller could ask for them still are when it does not.
    const auto fail = [&](const QString &why, bool logged) {
        if (problem)
            *problem = why;
        else if (logged)
            qCritical().noquote() << why;
        // Clearing the bytes means a failed encoding never leaves those of an earlier one behind.
        setData(QByteArray());
        return false;
    };
    // The header is filled before any check, so it is set even when encoding fails.
    msg.msg_id = quint16(packetHeader.PacId);
    msg.src = quint16(srcAddress);
    msg.dst = quint16(dstAddress);
    // The fixed part comes from the description: after decoding, the header's length also counts
    // a variable-length tail.
    const quint64 dataLen = packetDef ? packetDef->DataLen : packetHeader.DataLen;

    // A record with no values succeeds only for a packet whose fixed part is empty.
    if (fieldValues.isEmpty()) {
        if (dataLen != 0)
            return fail(tr("it has no fields, yet DataLen is %1 bytes").arg(dataLen), false);
        setData(QByteArray());
        return true;
    }
    if (!packetDef)
        return fail(tr("field not found in packet description!"), true);

    // Bit order inside bytes comes from the description and applies to every field.
    const bool lsb = packetDef->lsbFirst();
    std::vector<PlannedField> plan;
    plan.reserve(size_t(fieldValues.size()));
    quint64 extra = 0; // bytes of variable-length fields beyond DataLen
    for (auto it = fieldValues.cbegin(); it != fieldValues.cend(); ++it) {
        const TelbusFieldRecord *f = packetDef->field(it.key());
        if (!f)
            return fail(tr("field not found in packet description!"), true);
        // A fixed field must end within DataLen bytes. The buffer also holds the variable-length
        // tail: a field beyond DataLen would land there and be overwritten by it, and encoding would
        // still report success. Checked before any bytes are built for it.
        if (!f->isVariableLength()) {
            // Example: a 16-bit field at bit offset 20 with DataLen 4 needs bits up to 36 of 32
            // and fails; a BIT field always counts as one bit.
            const quint64 bits = f->FldType == TelbusFieldRecord::BIT ? 1 : quint64(f->FldLen);
            if (quint64(f->FldOffset) + bits > dataLen * 8)
                return fail(tr("field %1 (offset %2 + length %3 bits) lies beyond DataLen %4 bytes")
                                .arg(OutsideText::escaped(f->FldName))
                                .arg(f->FldOffset)
                                .arg(bits)
                                .arg(dataLen),
                            false);
        } else if (quint64(f->FldOffset) < dataLen * 8) {
            // Placed at its offset, a variable-length field inside DataLen would overwrite the fixed
            // fields after it and leave stray bytes at the end.
            return fail(tr("field %1 has a variable length but starts at bit %2, inside DataLen %3 bytes")
                            .arg(OutsideText::escaped(f->FldName))
                            .arg(f->FldOffset)
                            .arg(dataLen),
                        false);
        }
        const QVariant &v = it.value();
        PlannedField p;
        p.field = f;
        p.bitCount = f->FldLen;
        switch (f->FldType) {
        case TelbusFieldRecord::INT:
        case TelbusFieldRecord::TIME_T:
            // Fields of up to 32 bits are read with toInt, wider ones with toLongLong; widening a
            // signed value to 64 bits makes -1 eight 0xFF bytes.
            p.bytes = littleEndian64(quint64(f->FldLen <= 32 ? qint64(v.toInt()) : qint64(v.toLongLong())));
            break;
        case TelbusFieldRecord::UINT:
            p.bytes = littleEndian64(f->FldLen <= 32 ? quint64(v.toUInt()) : quint64(v.toULongLong()));
            break;
        case TelbusFieldRecord::FLOAT: {
            quint32 raw = 0;
            // Only a 32-bit FLOAT carries the value; any other length is sent as zero bits.
            if (f->FldLen == 32) {
                const float x = v.toFloat();
                memcpy(&raw, &x, sizeof raw);
            }
            p.bytes = littleEndian64(raw);
            break;
        }
        case TelbusFieldRecord::DOUBLE: {
            quint64 raw = 0;
            if (f->FldLen == 64) {
                const double x = v.toDouble();
                memcpy(&raw, &x, sizeof raw);
            }
            p.bytes = littleEndian64(raw);
            break;
        }
        case TelbusFieldRecord::BIT:
            p.bitCount = 1; // a bit field takes one bit whatever its length says
            // Any nonzero value becomes bit 1.
            p.bytes = QByteArray(1, v.toUInt() ? 1 : 0);
            break;
        case TelbusFieldRecord::STRING:
            // A string of length 0 is variable: its bytes plus a terminating NUL, so "ab" takes 3
            // bytes, 24 bits, and adds 3 to extra.
            if (f->FldLen == 0) {
                p.bytes = valueBytes(v);
                p.bytes.append('\0');
                p.bitCount = quint64(p.bytes.size()) * 8;
                extra += quint64(p.bytes.size());
            } else {
                p.bytes = fixedBytes(valueBytes(v), f->FldLen);
            }
            break;
        case TelbusFieldRecord::FILE: {
            // Only bytes are sent. A text value would be a path from a description, a queue file,
            // a rack file or the clipboard: opening it would let any of those send a local file.
            if (v.userType() == QMetaType::QString) {
                const QString path = v.toString();
                const QString key =
                    QStringLiteral("%1/%2/%3").arg(packetDef->DevModel).arg(packetDef->PacId).arg(f->id);
                // An empty path warns nothing; without a set every call warns, with one each
                // packet and field key warns once.
                if (!path.isEmpty() && (!warnedFileFields || !warnedFileFields->contains(key))) {
                    if (warnedFileFields)
                        warnedFileFields->insert(key);
                    qWarning().noquote()
                        << tr("Packet %1 (0x%2) of %3, field %4: the file \"%5\" was not "
                              "chosen by the operator "
                              "and is not read; the field is sent empty")
                               .arg(OutsideText::escaped(packetDef->PacName))
                               .arg(packetDef->PacId, 0, 16)
                               .arg(OutsideText::escaped(packetDef->DevModel),
                                    OutsideText::escaped(f->FldName), OutsideText::escaped(path));
                }
            } else {
                // A text value leaves p.bytes empty, so the field is sent with no bytes.
                p.bytes = v.toByteArray();
            }
            // A FILE field always has variable length: its size is that of its bytes, 0 for a
            // path.
            p.bitCount = quint64(p.bytes.size()) * 8;
            extra += quint64(p.bytes.size());
            break;
        }
        case TelbusFieldRecord::DATA:
        default:
            p.bytes = fixedBytes(valueBytes(v), f->FldLen);
            break;
        }
        plan.push_back(p);
    }

    // Example: DataLen 10 and the string "ab" give 10 + 3 = 13 bytes.
    const quint64 total = dataLen + extra;
    if (total > 0xFFFF)
        return fail(tr("Message of %1 bytes is longer than 65535").arg(total), true);
    // Zero-filled, so bits no field writes are sent as 0.
    QByteArray buffer(int(total), '\0');
    for (const PlannedField &p : plan) {
        const TelbusFieldRecord *f = p.field;
        // Big-endian applies only to types that follow FldByteOrder; strings, bits, data and
        // doubles are never swapped.
        const bool be = f->FldByteOrder == TelbusFieldRecord::BE && followsByteOrder(f->FldType);
        if (!PacketBitCodec::put(buffer, f->FldOffset, p.bitCount,
                                 reinterpret_cast<const uchar *>(p.bytes.constData()),
                                 quint64(p.bytes.size()), lsb, be))
            return fail(tr("field %1 (offset %2, %3 bits) does not fit in a message of %4 bytes")
                            .arg(OutsideText::escaped(f->FldName))
                            .arg(f->FldOffset)
                            .arg(p.bitCount)
                            .arg(total),
                        false);
    }
    // The data is replaced only after every field was written.
    setData(buffer);
    return true;
}

QString TelbusTableRecord::decodeFields()
{
    // Length and bytes are made to agree before the header and fields are read from them.
    syncLength();
    srcAddress = msg.src;
    dstAddress = msg.dst;
    packetHeader.PacId = msg.msg_id;
    packetHeader.DataLen = msg.dlen;
    // An empty message decodes nothing and is a creation error.
    if (msg.dlen == 0) {
        status = CREATEERR;
        return QString();
    }
    if (!packetDef) {
        status = CREATEERR;
        // Without a description the result is an error text only when values were expected.
        return fieldValues.isEmpty() ? QString() : QStringLiteral("field not found in packet description!");
    }

    const bool lsb = packetDef->lsbFirst();
    const quint64 bits = quint64(data.size()) * 8;
    // The highest id is the one field allowed to take all remaining bits.
    const int lastId = fieldValues.isEmpty() ? -1 : fieldValues.lastKey();
    for (auto it = fieldValues.begin(); it != fieldValues.end(); ++it) {
        const TelbusFieldRecord *f = packetDef->field(it.key());
        if (!f) {
            status = CREATEERR;
            return QStringLiteral("field not found in packet description!");
        }
        const quint64 o = f->FldOffset;
        quint64 n = f->FldLen;
        // Example: 10 bytes give 80 bits; a variable last field at offset 64 takes 16 bits. A
        // variable field that is not last keeps FldLen if it is a FILE, otherwise 0 bits.
        if (f->FldType == TelbusFieldRecord::BIT)
            n = 1;
        else if (f->isVariableLength())
            n = it.key() == lastId ? (bits > o ? bits - o : 0)
                                   : (f->FldType == TelbusFieldRecord::FILE ? n : 0);
        // Example: a 16-bit field at offset 72 in 80 bits needs 88 and marks the record RXERR.
        if (o + n > bits) {
            status = RXERR;
            return QStringLiteral("Problem with xml: msg id=%1, name: %2.\n Received message is too long. "
                                  "Current: %3, Expected: %4")
                .arg(packetHeader.PacId)
                .arg(packetHeader.PacName)
                .arg(o + n)
                .arg(bits);
        }
        const bool be = f->FldByteOrder == TelbusFieldRecord::BE && followsByteOrder(f->FldType);
        QVariant value;
        switch (f->FldType) {
        case TelbusFieldRecord::UINT:
        case TelbusFieldRecord::INT:
        case TelbusFieldRecord::TIME_T: {
            quint64 v = 0;
            if (n <= 64) {
                PacketBitCodec::getInteger(data, o, quint32(n), &v, lsb, be);
            } else {
                // A field wider than 64 bits gives its low 64 bits.
                QByteArray bytes(int((n + 7) / 8), '\0');
                PacketBitCodec::get(data, o, n, reinterpret_cast<uchar *>(bytes.data()), lsb, be);
                v = qFromLittleEndian<quint64>(reinterpret_cast<const uchar *>(bytes.constData()));
            }
            if (f->FldType == TelbusFieldRecord::UINT) {
                value = n <= 32 ? QVariant(uint(v)) : QVariant(qulonglong(v));
            } else {
                // Example: n 4 and v 0b1100 has its top bit set, so the high bits are filled and
                // the value reads as -4.
                if (n > 0 && n < 64 && ((v >> (n - 1)) & 1))
                    v |= ~quint64(0) << n; // sign extension from the field's top bit
                // Up to 32 bits the value is an int, wider a qlonglong, matching how encodeFields
                // reads it back.
                value = n <= 32 ? QVariant(int(qint32(quint32(v)))) : QVariant(qlonglong(v));
            }
            break;
        }
        case TelbusFieldRecord::FLOAT: {
            float x = 0;
            if (n == 32) {
                quint64 v = 0;
                PacketBitCodec::getInteger(data, o, 32, &v, lsb, be);
                const quint32 raw = quint32(v);
                memcpy(&x, &raw, sizeof x);
            }
            value = x;
            break;
        }
        case TelbusFieldRecord::DOUBLE: {
            double x = 0;
            if (n == 64) {
                quint64 raw = 0;
                PacketBitCodec::getInteger(data, o, 64, &raw, lsb, be);
                memcpy(&x, &raw, sizeof x);
            }
            value = x;
            break;
        }
        case TelbusFieldRecord::BIT: {
            quint64 v = 0;
            // A single bit is never byte-swapped.
            PacketBitCodec::getInteger(data, o, 1, &v, lsb, false);
            value = v != 0;
            break;
        }
        // STRING, DATA, FILE and other types give their raw bytes, rounded up to whole bytes.
        default: {
            QByteArray bytes(int((n + 7) / 8), '\0');
            PacketBitCodec::get(data, o, n, reinterpret_cast<uchar *>(bytes.data()), lsb, false);
            value = bytes;
            break;
        }
        }
        // Only ids already in fieldValues are decoded; initFieldValues is what puts them there.
        it.value() = value;
    }
    // RXOK is given whatever the direction; decodeMessage then sets the final status.
    status = RXOK;
    return QString();
}

int TelbusTableRecord::directionByTree(TreeModel *tree) const
{
    if (!tree)
        return DIR_UNDEFINED;
    // A match on the destination is checked first, so a packet known at both addresses counts as
    // outgoing.
    if (tree->findPacketItem(uint(dstAddress), msg.msg_id))
        return DIR_OUT;
    if (tree->findPacketItem(uint(srcAddress), msg.msg_id))
        return DIR_IN;
    return DIR_UNDEFINED;
}

bool TelbusTableRecord::lengthMatches(quint32 expected) const
{
    // A packet whose last field has a variable length is longer than its fixed part.
    if (packetDef && !packetDef->fields.isEmpty() && packetDef->fields.last()->isVariableLength())
        return msg.dlen >= expected;
    return msg.dlen == expected;
}

QString TelbusTableRecord::decodeMessage(TreeModel *tree, bool quiet)
{
    QString result;
    syncLength();
    dstAddress = msg.dst;
    srcAddress = msg.src;
    // Cleared so that names of an earlier packet do not stay when no description is found.
    packetHeader.DevModel.clear();
    packetHeader.PacName.clear();
    packetHeader.PacDesc.clear();
    packetHeader.PacId = msg.msg_id;
    packetHeader.DataLen = msg.dlen;

    if (direction == DIR_UNDEFINED) {
        // A destination address of 1 is taken as incoming without consulting the tree.
        if (dstAddress == 1)
            direction = DIR_IN;
        else
            direction = directionByTree(tree);
        if (direction == DIR_UNDEFINED)
            direction = packetHeader.PacType == TelbusPacketRecord::COMMAND ? DIR_OUT : DIR_IN;
    }

    TreeItem *leaf = treeLeaf;
    if (tree) {
        // Incoming packets are looked up under their source, outgoing under their destination; an
        // incoming one falls back to its destination.
        leaf = tree->findPacketItem(uint(direction == DIR_IN ? srcAddress : dstAddress), msg.msg_id);
        if (!leaf && direction == DIR_IN)
            leaf = tree->findPacketItem(uint(dstAddress), msg.msg_id);
    }
    treeLeaf = leaf;

    if (!leaf || !leaf->packet) {
        treeLeaf = nullptr;
        if (!quiet)
            result = QStringLiteral("Undefined msgid");
        status = MAPERR;
    } else {
        packetDef = leaf->packet;
        // initFromTreeItem resets the status, takes addresses from the leaf and reseeds default
        // values; decodeFields then overwrites the addresses and values from msg.
        initFromTreeItem(leaf);
        const QString error = decodeFields();
        // A length that misses the description's marks the record RXERR and sets the header's
        // length to the one expected.
        const quint32 expected = packetDef->DataLen;
        if (!lengthMatches(expected)) {
            packetHeader.DataLen = expected;
            status = RXERR;
            if (!quiet)
                result = QStringLiteral("Invalid packet length");
        } else if (!error.isEmpty()) {
            // A record that did not decode is never "Ready".
            status = RXERR;
            if (!quiet)
                result = error;
        } else {
            // A decoded outgoing packet is ready to send; an incoming one is received.
            status = direction == DIR_IN ? RXOK : WAITSEND;
        }
    }
    if (!created.isValid())
        created = QDateTime::currentDateTimeUtc();
    // The operator's name is taken on every decode, whatever the outcome.
    userName = operatorName();
    return result;
}

void TelbusTableRecord::bytesToBits(BitList &bits, const QByteArray *bytes, int count, int reverse)
{
    // With too few bytes for count bits, nothing is appended.
    if (!bytes || count <= 0 || bytes->size() < (count + 7) / 8)
        return;
    BitList out;
    out.reserve(count);
    int remaining = count;
    // Each byte gives its bits most significant first; reverse prepends the groups, reversing byte
    // order but not bit order: 0x01, 0x80 with reverse gives 10000000 00000001.
    for (int b = 0; remaining > 0; ++b) {
        const int take = qMin(8, remaining);
        const uchar byte = uchar(bytes->at(b));
        BitList group;
        // A last partial byte gives its low bits: count 3 from 0x05 gives 1, 0, 1.
        for (int j = take - 1; j >= 0; --j)
            group.append((byte >> j) & 1);
        if (reverse)
            out = group + out;
        else
            out += group;
        remaining -= take;
    }
    bits += out;
}

void TelbusTableRecord::bitsToBytes(QByteArray &out, const BitList &bits, int count)
{
    if (count <= 0 || bits.size() < count)
        return;
    // Inverse of bytesToBits without reverse: each group of eight bits becomes one appended byte,
    // and a shorter last group fills the low bits, so 1, 0, 1 gives 0x05.
    for (int start = 0; start < count; start += 8) {
        const int r = qMin(8, count - start);
        uchar byte = 0;
        for (int j = 0; j < r; ++j)
            if (bits.at(start + j))
                byte |= uchar(1u << (r - 1 - j));
        out.append(char(byte));
    }
}
