/*
 * Plays the devices found in the map tree. At construction, each device node with a model and a
 * nonzero address becomes a Device keyed by its address, and the command and field ids of its
 * memory-access description are looked up once. telemetry stays empty until checkRules runs:
 * checkRules filters the rules against the map and fills the list that startTelemetry makes timers
 * for. deliver takes messages addressed to simulated devices and logs schedule uploads. It passes
 * erase, write, boot and update commands to handleMemory, which keeps an image per device and
 * answers with acknowledgements that can be dropped or delayed, and it answers other commands from
 * the reply rules through sendPacket. Outgoing records end in sendRecord and the send function,
 * and log lines go through one RepeatedDiagnostic per kind, so a flood of one line becomes a
 * count.
 */
#include "satellite_simulator.h"

#include "firmware_image.h"
#include "repeated_diagnostic.h"
#include "telbus_data_model.h"
#include "telbus_field_record.h"
#include "telbus_mem_access_desc.h"
#include "telbus_packet_record.h"
#include "telbus_table_record.h"
#include "tree_item.h"
#include "tree_model.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>
#include <QtEndian>

#include <cmath>

namespace {

// Writes 0x followed by lower-case hex digits, zero-padded to width; for example hex(0x1F, 8)
// gives 0x0000001f.
QString hex(quint32 v, int width = 0)
{
    return QStringLiteral("0x%1").arg(v, width, 16, QLatin1Char('0'));
}

// Searches depth first. A node that is not a packet leaf and has a model and a nonzero address
// counts as a device, and its children are not searched, so a device nested below another device
// is not collected.
void collectDevices(TreeItem *item, QList<TreeItem *> *out)
{
    if (!item)
        return;
    if (!item->isPacketLeaf() && !item->device.DevModel.isEmpty() && item->device.DevAddress != 0) {
        out->append(item);
        return;
    }
    for (TreeItem *c : qAsConst(item->children))
        collectDevices(c, out);
}

// Returns the id of the first field with that name, or -1 when there is no packet, no name or no
// match.
int fieldIdByName(const TelbusPacketRecord *p, const QString &name)
{
    if (!p || name.isEmpty())
        return -1;
    for (const TelbusFieldRecord *f : p->fieldList())
        if (f->FldName == name)
            return int(f->id);
    return -1;
}

} // namespace

SatelliteSimulator::SatelliteSimulator(TreeModel *tree_, const SatelliteRules &rules_, QObject *parent)
    : QObject(parent), tree(tree_), rules(rules_)
{
    // The Uptime field rule counts from here, in whole seconds.
    uptime.start();
    QList<TreeItem *> nodes;
    collectDevices(tree ? tree->rootItem() : nullptr, &nodes);
    for (TreeItem *n : qAsConst(nodes)) {
        Device d;
        d.node = n;
        d.name = n->device.DevName;
        d.model = n->device.DevModel;
        d.address = quint16(n->device.DevAddress);
        d.center = quint16(n->device.CenterAddr);
        // Only the first memory-access description of the model is used. A device without one has
        // hasAccess false, and its memory commands go through the reply rules like any other
        // command.
        const QList<TelbusMemAccessDesc *> access =
            tree->dataModel() ? tree->dataModel()->memAccesses(d.model) : QList<TelbusMemAccessDesc *>();
        if (!access.isEmpty()) {
            const TelbusMemAccessDesc *a = access.first();
            d.hasAccess = true;
            d.writeCmd = a->WriteMemCmd;
            d.updateCmd = a->FWUpdateCmd;
            const TreeItem *w = leafById(d, a->WriteMemCmd);
            const TreeItem *u = leafById(d, a->FWUpdateCmd);
            const TelbusPacketRecord *wp = w ? w->packet.data() : nullptr;
            const TelbusPacketRecord *up = u ? u->packet.data() : nullptr;
            d.writeAddrId = fieldIdByName(wp, a->WriteMemAddrFld);
            d.writeSizeId = fieldIdByName(wp, a->WriteMemSizeFld);
            d.writeDataId = fieldIdByName(wp, a->WriteMemDataFld);
            // An acknowledgement carries the command's value under the write command's address
            // field id, so that id is kept as the ack field.
            d.ackFieldId = d.writeAddrId;
            d.updAddrId = fieldIdByName(up, a->FWUpdAddrFld);
            d.updSizeId = fieldIdByName(up, a->FWUpdSizeFld);
            d.updCrcId = fieldIdByName(up, a->FWUpdCrc32Fld);
        }
        devices.insert(d.address, d);
    }
}

// Telemetry timers are deleted first, so nothing is sent while the notes are flushed and freed.
SatelliteSimulator::~SatelliteSimulator()
{
    stopTelemetry();
    // Counts still held are written while the log function is there.
    for (RepeatedDiagnostic *note : qAsConst(repeatedLines))
        note->flush();
    qDeleteAll(repeatedLines);
}

void SatelliteSimulator::say(const QString &line) const
{
    if (log)
        log(line);
}

void SatelliteSimulator::sayRepeated(const QString &kind, const QString &line)
{
    // The reference into the map lets the first report of a kind create its note in place. The
    // kind, not the text, decides which lines share a count; callers that pass the line itself as
    // kind get one count per distinct line.
    RepeatedDiagnostic *&note = repeatedLines[kind];
    if (!note) {
        note = new RepeatedDiagnostic(QtInfoMsg, this);
        note->setSink([this](const QString &text) { say(text); });
    }
    note->report(line);
}

// Looks only at the device's direct children and returns the first one whose packet has that name.
TreeItem *SatelliteSimulator::leafByName(const Device &d, const QString &packetName) const
{
    if (!d.node)
        return nullptr;
    for (TreeItem *c : qAsConst(d.node->children))
        if (c->packet && c->packet->PacName == packetName)
            return c;
    return nullptr;
}

TreeItem *SatelliteSimulator::leafById(const Device &d, quint32 id) const
{
    // Ids above 0xFFFF cannot name a packet and give null without a tree lookup.
    return tree && id <= 0xFFFF ? tree->findPacketItem(d.address, id) : nullptr;
}

// Rebuilds telemetry from scratch at each call, and rewrites each device's reply list in place to
// the rules whose packets exist, so deliver only meets reply rules it can send. It returns the
// number of rules left out, each of which is also logged.
int SatelliteSimulator::checkRules()
{
    int problems = 0;
    const auto problem = [&](const QString &text) {
        ++problems;
        say(QStringLiteral("rules: ") + text + QStringLiteral(" (rule left out)"));
    };
    telemetry.clear();
    for (auto it = rules.devices.begin(); it != rules.devices.end(); ++it) {
        const Device *dev = nullptr;
        // When several devices share the name, the last one in the map is used.
        for (const Device &d : qAsConst(devices))
            if (d.name == it.key())
                dev = &d;
        if (!dev) {
            problem(QStringLiteral("no device named %1 in the map").arg(it.key()));
            continue;
        }
        QStringList replyPackets;
        QList<ReplyRule> replies;
        for (const ReplyRule &r : qAsConst(it.value().replies)) {
            const TreeItem *c = leafByName(*dev, r.command);
            const TreeItem *p = leafByName(*dev, r.reply);
            if (!c || !p)
                problem(QStringLiteral("%1: %2 or %3 is not described").arg(dev->name, r.command, r.reply));
            else {
                replies << r;
                replyPackets << r.reply;
            }
        }
        it.value().replies = replies;
        for (const TelemetryRule &t : qAsConst(it.value().telemetry)) {
            // A reply packet is recognised by name among the reply rules that passed for this
            // device, and by the acknowledgement id for every device.
            const TreeItem *p = leafByName(*dev, t.packet);
            // A packet that answers a command is never sent unprompted: the queue matches replies
            // by id, so a periodic one would complete a wait that nothing answered.
            if (!p)
                problem(QStringLiteral("%1: telemetry %2 is not described").arg(dev->name, t.packet));
            else if (replyPackets.contains(t.packet) || p->packet->PacId == AckId)
                problem(QStringLiteral("%1: %2 is a reply and is not sent periodically")
                            .arg(dev->name, t.packet));
            else
                telemetry.append({dev->address, t, nullptr});
        }
    }
    return problems;
}

void SatelliteSimulator::startTelemetry()
{
    // Entries that already have a timer are skipped, so repeated calls do not double the rate;
    // stopTelemetry clears them, so the next start makes new timers.
    for (Telemetry &t : telemetry) {
        if (t.timer)
            continue;
        t.timer = new QTimer(this);
        t.timer->setInterval(t.rule.periodMs);
        // The slot captures a copy of the entry, so it does not refer into the list, which
        // checkRules can clear.
        const Telemetry copy = t;
        connect(t.timer, &QTimer::timeout, this, [this, copy] { sendTelemetry(copy); });
        t.timer->start();
    }
}

void SatelliteSimulator::stopTelemetry()
{
    for (Telemetry &t : telemetry) {
        // Deleting a timer also removes its connection, so no timeout of it fires afterwards.
        delete t.timer;
        t.timer = nullptr;
    }
}

void SatelliteSimulator::sendAllTelemetry()
{
    for (const Telemetry &t : qAsConst(telemetry))
        sendTelemetry(t);
}

void SatelliteSimulator::sendTelemetry(const Telemetry &t)
{
    // The device is looked up by address at each send. An address with no device gives a default
    // Device with no node, whose packet lookup fails, so nothing is sent.
    const Device d = devices.value(t.device);
    sendPacket(d, leafByName(d, t.rule.packet), t.rule.fields, d.name + QLatin1Char('/') + t.rule.packet,
               nullptr);
}

// key names the device, packet and field, so counters and walks keep separate state for each field
// of each packet. An invalid QVariant tells sendPacket to leave the field unset.
QVariant SatelliteSimulator::fieldValue(const FieldRule &rule, const QString &key,
                                        const TelbusTableRecord *command)
{
    switch (rule.kind) {
    case FieldRule::Uptime:
        return qulonglong(uptime.elapsed() / 1000);
    case FieldRule::Now:
        return qlonglong(QDateTime::currentSecsSinceEpoch());
    case FieldRule::Counter:
        // Pre-increment on a value that starts at 0, so the first message carries 1.
        return qulonglong(++counters[key]);
    case FieldRule::Range:
        // Uniform in [min, max). For example, range [10, 20] with a draw of 0.25 gives 12.5.
        return rule.min + random.generateDouble() * (rule.max - rule.min);
    case FieldRule::Walk: {
        // The first value is drawn uniformly between the bounds. Each later one moves by up to
        // step either way and is reflected at a bound: with bounds [6.8, 8.2], 8.15 plus 0.1 gives
        // 8.25, which is reflected to 8.15. qBound then holds a step larger than the span, whose
        // reflection can still land outside.
        auto it = walkState.find(key);
        if (it == walkState.end())
            it = walkState.insert(key, rule.min + random.generateDouble() * (rule.max - rule.min));
        double v = *it + (random.generateDouble() * 2 - 1) * rule.step;
        if (v > rule.max)
            v = rule.max - (v - rule.max);
        if (v < rule.min)
            v = rule.min + (rule.min - v);
        *it = qBound(rule.min, v, rule.max);
        return *it;
    }
    case FieldRule::From: {
        // Without a decoded command, as in telemetry, or without a field of that name in the
        // command, the field stays unset.
        if (!command || !command->packetDef)
            return QVariant();
        const int id = fieldIdByName(command->packetDef.data(), rule.text);
        return id >= 0 ? command->fieldValues.value(id) : QVariant();
    }
    // The text is converted for the field's type in sendPacket.
    case FieldRule::Value:
    default:
        return rule.text;
    }
}

// Starts from a record made from the leaf and sets only the fields that have a rule and a valid
// value, leaving the others as the record was made. The record goes from the device to its center
// address. It returns false without sending when the leaf has no packet.
bool SatelliteSimulator::sendPacket(const Device &d, TreeItem *leaf, const QMap<QString, FieldRule> &fields,
                                    const QString &key, const TelbusTableRecord *command)
{
    if (!leaf || !leaf->packet)
        return false;
    TelbusTableRecord rec(leaf);
    for (const TelbusFieldRecord *f : leaf->packet->fieldList()) {
        const auto rule = fields.constFind(f->FldName);
        if (rule == fields.constEnd())
            continue;
        QVariant v = fieldValue(*rule, key + QLatin1Char('/') + f->FldName, command);
        if (!v.isValid())
            continue;
        // Numbers are rounded into whole-number fields; text values go through the field's own
        // conversion, as a value typed in a description would.
        switch (f->FldType) {
        // A double such as 3.6 in an INT or TIME_T field becomes 4 by rounding. In UINT and BIT
        // fields a negative double first becomes 0, so -2.7 gives 0.
        case TelbusFieldRecord::INT:
        case TelbusFieldRecord::TIME_T:
            if (v.type() == QVariant::Double)
                v = qlonglong(std::llround(v.toDouble()));
            break;
        case TelbusFieldRecord::UINT:
        case TelbusFieldRecord::BIT:
            if (v.type() == QVariant::Double)
                v = qulonglong(std::llround(qMax(0.0, v.toDouble())));
            break;
        default:
            break;
        }
        // A text that does not convert is reported under one shared kind, and that field is left
        // unset; the packet is still sent.
        if (v.type() == QVariant::String) {
            bool ok = false;
            const QVariant parsed = TelbusFieldRecord::textToValue(v.toString(), f->FldType, f->FldLen, &ok);
            if (!ok) {
                sayRepeated(QStringLiteral("value unsuited"),
                            QStringLiteral("%1: value \"%2\" does not suit field %3")
                                .arg(key, v.toString(), f->FldName));
                continue;
            }
            v = parsed;
        }
        rec.fieldValues.insert(int(f->id), v);
    }
    rec.srcAddress = d.address;
    rec.dstAddress = d.center;
    return sendRecord(rec);
}

bool SatelliteSimulator::sendRecord(TelbusTableRecord &rec)
{
    // An encoding failure and a refusal by the send function both give false and a log line. The
    // refusal uses its whole line as kind, so each packet and destination gets its own count.
    if (!rec.encodeFields()) {
        sayRepeated(QStringLiteral("not encoded"),
                    QStringLiteral("%1: could not be encoded, not sent").arg(rec.packetHeader.PacName));
        return false;
    }
    // A missing send function counts as a refusal.
    if (!send || !send(rec.msg)) {
        const QString line = QStringLiteral("%1 to %2: the bus did not take it")
                                 .arg(rec.packetHeader.PacName, hex(rec.msg.dst));
        sayRepeated(line, line);
        return false;
    }
    return true;
}

void SatelliteSimulator::deliver(const telbus_message &msg)
{
    // Messages for addresses where the map has no device are dropped before any decoding.
    if (!devices.contains(msg.dst)) {
        sayRepeated(
            QStringLiteral("no such device"),
            QStringLiteral("message %1 to %2: no such device, ignored").arg(hex(msg.msg_id), hex(msg.dst)));
        return;
    }
    const Device d = devices.value(msg.dst);
    // Schedule uploads are logged from their raw bytes and are not decoded against the tree.
    if (msg.msg_id == ScheduleId) {
        logSchedule(msg);
        return;
    }
    TelbusTableRecord rec;
    rec.direction = TelbusTableRecord::DIR_OUT;
    rec.setMessage(msg);
    // Decoding finds the leaf and packet definition and sets the status. A status other than
    // WAITSEND is treated as a failed decode, and is reported with the data length and the
    // decoder's reason.
    const QString error = rec.decodeMessage(tree, false);
    if (!rec.treeLeaf || !rec.packetDef) {
        sayRepeated(d.name + QStringLiteral(": unknown message id"),
                    QStringLiteral("%1: unknown message id %2 from %3, ignored")
                        .arg(d.name, hex(msg.msg_id), hex(msg.src)));
        return;
    }
    if (rec.packetDef->PacType != TelbusPacketRecord::COMMAND) {
        const QString line =
            QStringLiteral("%1: %2 is not a command, ignored").arg(d.name, rec.packetDef->PacName);
        sayRepeated(line, line);
        return;
    }
    if (rec.status != TelbusTableRecord::WAITSEND) {
        sayRepeated(d.name + QLatin1Char('/') + rec.packetDef->PacName + QStringLiteral(": length"),
                    QStringLiteral("%1: %2 with %3 data bytes (%4 described): %5, ignored")
                        .arg(d.name, rec.packetDef->PacName)
                        .arg(msg.dlen)
                        .arg(rec.packetDef->DataLen)
                        .arg(error.isEmpty() ? QStringLiteral("not decoded") : error.simplified()));
        return;
    }
    const quint32 id = msg.msg_id;
    // For devices with an access description, EraseId, Write64Id and BootId are recognised by id,
    // in addition to the described write and update commands. All of these bypass the reply rules.
    if (d.hasAccess &&
        (id == EraseId || id == Write64Id || id == BootId || id == d.writeCmd || id == d.updateCmd)) {
        handleMemory(d, rec);
        return;
    }
    bool answered = false;
    // Every reply rule for this command is sent, so two rules give two replies. A reply is logged
    // only when its packet went out, and a rule that matched but failed to send still counts as
    // answered.
    for (const ReplyRule &r : rules.devices.value(d.name).replies) {
        if (r.command != rec.packetDef->PacName)
            continue;
        answered = true;
        if (sendPacket(d, leafByName(d, r.reply), r.fields, d.name + QLatin1Char('/') + r.reply, &rec)) {
            const QString line = QStringLiteral("%1: %2 answered with %3").arg(d.name, r.command, r.reply);
            sayRepeated(line, line);
        }
    }
    if (!answered) {
        const QString line =
            QStringLiteral("%1: %2 taken, no reply rule").arg(d.name, rec.packetDef->PacName);
        sayRepeated(line, line);
    }
}

void SatelliteSimulator::handleMemory(const Device &d, const TelbusTableRecord &rec)
{
    // Memory is kept per device address and made on first use.
    Memory &m = memories[d.address];
    const quint32 id = rec.msg.msg_id;
    const auto u32 = [&rec](int fieldId) { return rec.fieldValues.value(fieldId).toUInt(); };
    // The value the acknowledgement carries: the command's own value under the field id of the
    // write command's address field (none for a command without such a field).
    const quint32 ackValue =
        d.ackFieldId >= 0 && rec.fieldValues.contains(d.ackFieldId) ? u32(d.ackFieldId) : 0;

    if (id == EraseId) {
        m.image.clear();
        // Erase clears the image and records field 0 as its base. The first write then sets the
        // base again, since the image is empty.
        m.base = u32(0);
        sayRepeated(QStringLiteral("erase"),
                    QStringLiteral("%1: erase %2 bytes at %3").arg(d.name).arg(u32(1)).arg(hex(u32(0), 8)));
        acknowledge(d, ackValue);
    } else if (id == BootId) {
        sayRepeated(QStringLiteral("boot loader"), QStringLiteral("%1: boot loader entered").arg(d.name));
        acknowledge(d, ackValue);
    } else if (id == d.updateCmd) {
        const quint32 addr = u32(d.updAddrId), size = u32(d.updSizeId), crc = u32(d.updCrcId);
        // The update range's place in the image. For example, base 0x08000000 with addr 0x08000400
        // and size 0x100 needs at least 0x500 bytes written.
        const qint64 offset = qint64(addr) - qint64(m.base);
        QString why;
        if (d.updAddrId < 0 || d.updSizeId < 0 || d.updCrcId < 0)
            why = QStringLiteral("the access description names no address, size or checksum field");
        else if (offset < 0 || offset + qint64(size) > m.image.size())
            why = QStringLiteral("%1 bytes at %2 were not all written (written: %3 bytes at %4)")
                      .arg(size)
                      .arg(hex(addr, 8))
                      .arg(m.image.size())
                      .arg(hex(m.base, 8));
        else if (const quint32 have = FirmwareImage::crc32(m.image.mid(int(offset), int(size))); have != crc)
            why = QStringLiteral("CRC-32 %1 expected, the image has %2").arg(hex(crc, 8), hex(have, 8));
        // A refused update sends no acknowledgement, so the sender sees it only as a missing ack.
        if (!why.isEmpty()) {
            sayRepeated(QStringLiteral("update refused"),
                        QStringLiteral("%1: firmware update refused: %2").arg(d.name, why));
            return;
        }
        sayRepeated(QStringLiteral("update checked"),
                    QStringLiteral("%1: firmware update of %2 bytes at %3, CRC-32 %4 checked")
                        .arg(d.name)
                        .arg(size)
                        .arg(hex(addr, 8), hex(crc, 8)));
        acknowledge(d, ackValue);
    } else {
        quint32 addr = 0;
        QByteArray bytes;
        // Write64 takes the address from field 0 and the data from field 1 as they come, with no
        // size check.
        if (id == Write64Id) {
            addr = u32(0);
            bytes = rec.fieldValues.value(1).toByteArray();
        } else {
            if (d.writeAddrId < 0 || d.writeSizeId < 0 || d.writeDataId < 0) {
                sayRepeated(QStringLiteral("write without fields"),
                            QStringLiteral("%1: write command without address, size or data field, ignored")
                                .arg(d.name));
                return;
            }
            addr = u32(d.writeAddrId);
            const quint32 size = u32(d.writeSizeId);
            bytes = rec.fieldValues.value(d.writeDataId).toByteArray();
            // Data longer than the announced size is cut to it. Shorter data is refused, with no
            // acknowledgement.
            if (quint32(bytes.size()) < size) {
                sayRepeated(QStringLiteral("write short"),
                            QStringLiteral("%1: write at %2 announces %3 bytes and carries %4, ignored")
                                .arg(d.name, hex(addr, 8))
                                .arg(size)
                                .arg(bytes.size()));
                return;
            }
            bytes.truncate(int(size));
        }
        // The acknowledgement goes out only when writeBlock took the block.
        if (writeBlock(d, addr, bytes))
            acknowledge(d, ackValue);
    }
}

// Accepts a block that continues the image at its end, or one that lies wholly inside what is
// already written; anything else is refused, including a gap or a block reaching past the end. For
// example, with base 0x1000 and 0x200 bytes written, a block at 0x1200 appends, 0x80 bytes at
// 0x1100 overwrite, and a block at 0x1300 is out of order.
bool SatelliteSimulator::writeBlock(const Device &d, quint32 address, const QByteArray &bytes)
{
    Memory &m = memories[d.address];
    // The first block of an empty image fixes its base, so writing can start at any address.
    if (m.image.isEmpty())
        m.base = address;
    const qint64 end = qint64(m.base) + m.image.size();
    const qint64 at = qint64(address);
    // MaxImage limits appends only; a rewrite inside the image never makes it grow.
    if (at == end && m.image.size() + bytes.size() > MaxImage) {
        sayRepeated(QStringLiteral("write too large"),
                    QStringLiteral("%1: write at %2 would make the image larger than %3 bytes, ignored")
                        .arg(d.name, hex(address, 8))
                        .arg(MaxImage));
        return false;
    }
    if (at == end) {
        m.image += bytes;
    } else if (at >= qint64(m.base) && at + bytes.size() <= end) {
        // A block written again (its acknowledgement was lost): the same place, the new bytes.
        m.image.replace(int(at - m.base), bytes.size(), bytes);
        // A peer can write one place again and again: a few lines a minute, then a count.
        sayRepeated(QStringLiteral("written again"),
                    QStringLiteral("%1: block at %2 written again").arg(d.name, hex(address, 8)));
        // Returns here, so a rewrite is counted as written again and not as wrote.
        return true;
    } else {
        sayRepeated(QStringLiteral("out of order"),
                    QStringLiteral("%1: write of %2 bytes at %3 out of order (next expected at %4), ignored")
                        .arg(d.name)
                        .arg(bytes.size())
                        .arg(hex(address, 8), hex(quint32(end), 8)));
        return false;
    }
    sayRepeated(
        QStringLiteral("wrote"),
        QStringLiteral("%1: wrote %2 bytes at %3").arg(d.name).arg(bytes.size()).arg(hex(address, 8)));
    return true;
}

// Sends the device's acknowledgement packet with value in one field. It draws from random once to
// decide on dropping and, when the ack is kept, once more to decide on delaying.
void SatelliteSimulator::acknowledge(const Device &d, quint32 value)
{
    TreeItem *leaf = leafById(d, AckId);
    // The acknowledgement needs a described packet with at least one field to carry the value.
    if (!leaf || !leaf->packet || leaf->packet->fields.isEmpty()) {
        sayRepeated(QStringLiteral("ack not described"),
                    QStringLiteral("%1: acknowledgement %2 is not described with a field, none sent")
                        .arg(d.name, hex(AckId)));
        return;
    }
    // bounded(100) gives 0 to 99, so dropPercent 0 never drops and 100 always does.
    const int roll = int(random.bounded(100));
    if (roll < faults.dropPercent) {
        ++acksDropped;
        sayRepeated(QStringLiteral("ack dropped"),
                    QStringLiteral("%1: acknowledgement %2 dropped").arg(d.name, hex(value, 8)));
        return;
    }
    // The record is shared, so the delayed callback keeps it alive after this call returns.
    auto rec = QSharedPointer<TelbusTableRecord>::create(leaf);
    // The value goes into the field with the lowest id among those the record holds.
    rec->fieldValues.insert(rec->fieldValues.firstKey(), value);
    rec->srcAddress = d.address;
    rec->dstAddress = d.center;
    // A delay of 0 ms sends at once, even when the draw calls for a delay.
    if (int(random.bounded(100)) < faults.delayPercent && faults.delayMs > 0) {
        sayRepeated(QStringLiteral("ack delayed"), QStringLiteral("%1: acknowledgement %2 delayed by %3 ms")
                                                       .arg(d.name, hex(value, 8))
                                                       .arg(faults.delayMs));
        // The timer has this as its context, and the QPointer is checked again before use, so a
        // callback that comes after the simulator is gone does nothing.
        QPointer<SatelliteSimulator> self(this);
        QTimer::singleShot(faults.delayMs, this, [self, rec] {
            if (self)
                self->sendRecord(*rec);
        });
        return;
    }
    sendRecord(*rec);
}

// The bytes are read as a little-endian 16-bit entry count, then, for each entry, 12 header bytes
// (a signed 32-bit time, then 16-bit id, source, destination and data length) followed by that
// many data bytes. Entries are only logged, never stored or sent.
void SatelliteSimulator::logSchedule(const telbus_message &msg)
{
    const Device d = devices.value(msg.dst);
    const QByteArray &b = msg.data;
    if (b.size() < 2) {
        sayRepeated(QStringLiteral("schedule too short"),
                    QStringLiteral("%1: schedule upload of %2 bytes is too short, ignored")
                        .arg(d.name)
                        .arg(b.size()));
        return;
    }
    const int rows = qFromLittleEndian<quint16>(b.constData());
    sayRepeated(QStringLiteral("schedule upload"),
                QStringLiteral("%1: schedule upload, %2 entries").arg(d.name).arg(rows));
    int at = 2;
    for (int i = 0; i < rows; ++i) {
        // Each entry needs its 12 header bytes before its data. For example, 2 entries of 3 data
        // bytes each need 2 + 2 × 15 = 32 bytes.
        if (b.size() - at < 12) {
            sayRepeated(QStringLiteral("schedule cut short"),
                        QStringLiteral("%1: schedule entry %2 is cut short, the rest ignored")
                            .arg(d.name)
                            .arg(i + 1));
            return;
        }
        const char *p = b.constData() + at;
        const qint32 time = qFromLittleEndian<qint32>(p);
        const quint16 id = qFromLittleEndian<quint16>(p + 4);
        const quint16 src = qFromLittleEndian<quint16>(p + 6);
        const quint16 dst = qFromLittleEndian<quint16>(p + 8);
        const quint16 len = qFromLittleEndian<quint16>(p + 10);
        // The announced data length is checked against what remains after the header, so a short
        // upload stops at the first entry that does not fit.
        if (b.size() - at - 12 < len) {
            sayRepeated(
                QStringLiteral("schedule entry data missing"),
                QStringLiteral("%1: schedule entry %2 announces %3 data bytes that are not there, the "
                               "rest ignored")
                    .arg(d.name)
                    .arg(i + 1)
                    .arg(len));
            return;
        }
        // One upload can carry thousands of entries: a few lines a minute, then a count.
        sayRepeated(
            QStringLiteral("schedule entry"),
            QStringLiteral("%1: schedule entry %2 at %3: id %4 from %5 to %6, data %7")
                .arg(d.name)
                .arg(i + 1)
                .arg(QDateTime::fromSecsSinceEpoch(time, Qt::UTC).toString(Qt::ISODate))
                .arg(hex(id), hex(src), hex(dst))
                .arg(len ? QString::fromLatin1(b.mid(at + 12, len).toHex(' ')) : QStringLiteral("none")));
        at += 12 + len;
    }
    // Bytes left after the announced entries are reported and not parsed.
    if (at != b.size())
        sayRepeated(QStringLiteral("schedule trailing bytes"),
                    QStringLiteral("%1: %2 bytes after the last schedule entry ignored")
                        .arg(d.name)
                        .arg(b.size() - at));
}
