/*
 * Reads device description XML files into packet records with their fields and limits, and into
 * memory block and memory access descriptions, each tagged with the device model it came under.
 * loadDeviceFile walks one file as a stream, building one packet, field and limit at a time and
 * copying each finished one into its container, so a record is stored only at its end element.
 * Values that are not numbers read as 0 and are warned about once their field or packet is
 * complete, and each packet's layout is checked before it is kept. The find methods step through
 * one model's items across calls, each on its own cursor.
 */
#include "telbus_data_model.h"

#include "file_fault.h"
#include "outside_text.h"
#include "resource_paths.h"
#include "standard_output.h"
#include "telbus_field_record.h"
#include "telbus_limit_record.h"
#include "telbus_mem_access_desc.h"
#include "telbus_memory_desc.h"
#include "telbus_packet_record.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QXmlStreamReader>

#include <memory>

TelbusDataModel::TelbusDataModel(QObject *parent) : QObject(parent) {}

TelbusDataModel::~TelbusDataModel()
{
    // Packets are the copies made by addPacketCopy and are owned here.
    qDeleteAll(packets);
    // Memory descriptions are QObject children and go with the model.
}

TelbusPacketRecord *TelbusDataModel::addPacketCopy(const TelbusPacketRecord *packet)
{
    // A null packet gives null and changes nothing. Otherwise the caller keeps its record and the
    // model stores a copy whose id is the next number, which is also its key, so keys follow the
    // order of adding.
    if (!packet)
        return nullptr;
    auto *copy = new TelbusPacketRecord(*packet);
    copy->id = nextPacketId;
    packets.insert(int(nextPacketId), copy);
    ++nextPacketId;
    ++packetCountValue;
    return copy;
}

TelbusPacketRecord *TelbusDataModel::findPacketOfDevice(const QString &model, bool restart)
{
    // A resumable walk: the first call, or one with restart, snapshots the keys, and each call
    // returns the next packet of the model. At the end it returns null and forgets the cursor, so
    // the next call starts over. Example: two packets of model "X" give the first, the second,
    // null, then the first again.
    if (restart || packetWalkPos < 0) {
        packetWalkKeys = packets.keys();
        packetWalkPos = 0;
    }
    while (packetWalkPos < packetWalkKeys.size()) {
        // Looked up by key, so a packet no longer in the map reads as null and is skipped.
        TelbusPacketRecord *p = packets.value(packetWalkKeys.at(packetWalkPos++), nullptr);
        if (p && p->DevModel == model)
            return p;
    }
    packetWalkKeys.clear();
    packetWalkPos = -1;
    return nullptr;
}

namespace {

template <typename T>
T *advance(QList<T *> &items, int &pos, const QList<T *> &all, const QString &model, bool restart)
{
    // The same cursor as findPacketOfDevice, but the snapshot holds the items themselves; all is
    // used only when a walk starts.
    if (restart || pos < 0) {
        items = all;
        pos = 0;
    }
    while (pos < items.size()) {
        T *item = items.at(pos++);
        if (item->DevModel == model)
            return item;
    }
    items.clear();
    pos = -1;
    return nullptr;
}

} // namespace

TelbusMemoryDesc *TelbusDataModel::findMemoryBlock(const QString &model, bool restart)
{
    // Blocks and accesses have separate cursors, so interleaving them disturbs neither. Asking for
    // another model without restart continues the same cursor from where the last model stopped.
    return advance(blockWalk.items, blockWalk.pos, memoryBlockMap.values(), model, restart);
}

TelbusMemAccessDesc *TelbusDataModel::findMemAccess(const QString &model, bool restart)
{
    return advance(accessWalk.items, accessWalk.pos, memAccessMap.values(), model, restart);
}

QList<TelbusPacketRecord *> TelbusDataModel::packetsOfDevice(const QString &model) const
{
    QList<TelbusPacketRecord *> out;
    // In key order, which is the order in which packets were added.
    for (TelbusPacketRecord *p : packets)
        if (p->DevModel == model)
            out.append(p);
    return out;
}

QList<TelbusMemoryDesc *> TelbusDataModel::memoryBlocks(const QString &model) const
{
    return memoryBlockMap.values(model);
}

QList<TelbusMemAccessDesc *> TelbusDataModel::memAccesses(const QString &model) const
{
    return memAccessMap.values(model);
}

void TelbusDataModel::loadAllDevices()
{
    const QDir dir(ResourcePaths::devicesDir());
    // Files that cannot be read are listed too, so that reading them reports it; so are links whose
    // target is gone. Other entries that are not files (pipes, sockets, devices) stay out: opening
    // one could hold up the start.
    const QFileInfoList entries = dir.entryInfoList({QStringLiteral("*.xml")}, QDir::Files | QDir::System,
                                                    QDir::Name | QDir::IgnoreCase);
    // QDir::System is what lists broken links. The test keeps regular files and those links, and
    // drops pipes, sockets and devices. The case-blind name sort fixes the reading order, and with
    // it the packet ids, from run to run.
    for (const QFileInfo &entry : entries)
        if (entry.isFile() || (entry.isSymLink() && !entry.exists()))
            loadDeviceFile(ResourcePaths::devicesDir() + entry.fileName());
}

namespace {

// A number in C notation; text that is no number reads as 0 (stored files may rely on that) and
// is added to faults, so that it is reported: read as 0 without a word, a length or offset
// would give plausible but wrong telemetry.
quint32 readNumber(const QString &element, const QString &text, QList<TelbusDataModel::NumberFault> *faults)
{
    bool ok = false;
    // Base 0 reads C notation: "0x1F" is 31, "017" is 15, and " 12 " is 12 after trimming.
    const quint32 v = text.trimmed().toUInt(&ok, 0);
    if (!ok && faults)
        faults->append({element, text});
    return ok ? v : 0;
}

// One warning per element that is not a number; `where` names its packet, field or memory description.
void warnNumbers(const QString &path, QList<TelbusDataModel::NumberFault> &faults, const QString &where)
{
    for (const TelbusDataModel::NumberFault &f : faults) {
        QString text = TelbusDataModel::tr("%1: %2 \"%3\" is not a number and reads as 0")
                           .arg(OutsideText::escaped(path), f.element, OutsideText::escaped(f.text));
        if (!where.isEmpty())
            text += QStringLiteral(" (") + where + QLatin1Char(')');
        FileFault::warning(text);
    }
    // Cleared so that a reused list never warns about the same faults twice.
    faults.clear();
}

QString packetPlace(const TelbusPacketRecord &packet)
{
    // Example: PacId 26 shows as "packet 0x1a".
    return TelbusDataModel::tr("packet 0x%1 (%2) for device %3")
        .arg(packet.PacId, 0, 16)
        .arg(OutsideText::escaped(packet.PacName), OutsideText::escaped(packet.DevModel));
}

// The text of the element the reader stands at; child elements are passed over.
QString elementText(QXmlStreamReader &xml)
{
    return xml.readElementText(QXmlStreamReader::SkipChildElements);
}

// Checks the fields of a finished packet and warns about what the codec cannot do as described.
// Every packet is stored except those that would corrupt data or exhaust memory:
// - a variable-length field that is not the last one: the encoder places fields at their offsets,
//   so a later field would overwrite its bytes while encoding reports success;
// - a DataLen over 65535, which no message length (16 bits) can carry;
// - a field length that would make one encode allocate more than DataLen + 65535 bytes.
bool checkPacketLayout(const TelbusPacketRecord &packet, const QString &path)
{
    // A fatal problem adds ", packet skipped" to its warning.
    const auto warn = [&](const QString &fieldName, const QString &problem, bool fatal) {
        FileFault::warning(TelbusDataModel::tr("%1: packet 0x%2 (%3) for device %4, field %5: %6%7")
                               .arg(OutsideText::escaped(path))
                               .arg(packet.PacId, 0, 16)
                               .arg(OutsideText::escaped(packet.PacName),
                                    OutsideText::escaped(packet.DevModel), OutsideText::escaped(fieldName),
                                    problem, fatal ? TelbusDataModel::tr(", packet skipped") : QString()));
    };
    bool usable = true;
    const QList<TelbusFieldRecord *> fields = packet.fieldList();
    for (int i = 0; i < fields.size(); ++i) {
        const TelbusFieldRecord *f = fields.at(i);
        bool fatal = false;
        QString problem = f->layoutProblem(packet.DataLen, &fatal);
        // Tested only when layoutProblem found nothing fatal, and it replaces any lesser problem
        // found.
        if (!fatal && f->isVariableLength() && i != fields.size() - 1) {
            problem = QStringLiteral("a variable-length field must be the last one");
            fatal = true;
        }
        // Each later test runs only while no problem is set, so a field gets at most one warning.
        // FldOffset is in bits: with DataLen 4 the variable part must start at 32. This problem is
        // not fatal, so the packet is kept.
        if (problem.isEmpty() && f->isVariableLength() &&
            quint64(f->FldOffset) != quint64(packet.DataLen) * 8)
            problem = QStringLiteral("a variable-length field should start right after DataLen bytes; "
                                     "commands of this packet cannot be made");
        const bool numeric = f->FldType == TelbusFieldRecord::INT || f->FldType == TelbusFieldRecord::UINT ||
                             f->FldType == TelbusFieldRecord::TIME_T ||
                             f->FldType == TelbusFieldRecord::FLOAT;
        // For example a 12-bit BE integer in a packet with lsbFirst set; the packet is kept.
        if (problem.isEmpty() && packet.lsbFirst() && numeric && f->FldByteOrder == TelbusFieldRecord::BE &&
            f->FldLen > 8 && f->FldLen % 8 != 0)
            problem = QStringLiteral("BE needs whole bytes under this scheme; read as LE");
        if (problem.isEmpty())
            continue;
        warn(f->FldName, problem, fatal);
        // Fields after a fatal one are still checked, so every problem is reported at once.
        usable = usable && !fatal;
    }
    if (packet.DataLen > 0xFFFF) {
        FileFault::warning(
            TelbusDataModel::tr(
                "%1: packet 0x%2 (%3) for device %4: DataLen %5 is above 65535, packet skipped")
                .arg(OutsideText::escaped(path))
                .arg(packet.PacId, 0, 16)
                .arg(OutsideText::escaped(packet.PacName), OutsideText::escaped(packet.DevModel))
                .arg(packet.DataLen));
        usable = false;
    }
    return usable;
}

} // namespace

int TelbusDataModel::loadDeviceFile(const QString &path)
{
    // Returns -20 when the file is missing or cannot be opened, -30 on an XML error and 0
    // otherwise. Packets and descriptions stored before an error stay, and everything adds to what
    // earlier files left.
    QFile file(path);
    const QFileInfo entry(path);
    // A broken link passes this test, so opening it fails and is reported as a failed open.
    if (!entry.exists() && !entry.isSymLink()) { // a link whose target is gone fails to open
        writeStandardOutput(tr("File %1 does not exist.\n").arg(OutsideText::escaped(path)));
        return -20;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        writeStandardOutput(tr("Failed to open file %1.\n").arg(OutsideText::escaped(path)));
        return -20;
    }

    QString devModel;
    quint32 scheme = 0;
    bool skip = false;
    // Model-plus-id keys of the packets stored from this file; a packet repeated in another file
    // is not caught.
    QSet<QString> keys;
    // A fresh object for every Packet, Field and Limit: nothing carries over to the next one.
    std::unique_ptr<TelbusPacketRecord> packet;
    std::unique_ptr<TelbusFieldRecord> field;
    std::unique_ptr<TelbusLimitRecord> limit;
    // Warned at the end of their Field or Packet, whose name may come after them.
    QList<NumberFault> fieldFaults;
    QList<NumberFault> packetFaults;

    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        xml.readNext();
        // An error stops the walk at once; its message is given after the loop.
        if (xml.hasError())
            break;
        if (xml.isStartElement()) {
            // Container and description elements are tested first. Value elements then go to the
            // innermost open record, limit before field before packet, so a Field start inside an
            // open Limit is passed over.
            const QStringRef name = xml.name();
            if (name == QLatin1String("Device")) {
                // devModel is cleared for each Device and appended to, so two DevModel elements in
                // one Device are joined.
                devModel.clear();
            } else if (name == QLatin1String("DevModel")) {
                devModel += elementText(xml);
                // The file is listed once for the model, however many DevModel elements name it or
                // however often it is read.
                QStringList &files = modelFiles[devModel];
                if (!files.contains(path))
                    files << path;
            } else if (name == QLatin1String("SchemeVersion")) {
                bool ok = false;
                const QString text = elementText(xml);
                // Decimal only, unlike readNumber. It applies to packets that start after it, and
                // a bad value gives 0 and an immediate warning that names no packet.
                scheme = text.trimmed().toUInt(&ok, 10);
                if (!ok) {
                    scheme = 0;
                    QList<NumberFault> faults{{QStringLiteral("SchemeVersion"), text}};
                    warnNumbers(path, faults, QString());
                }
            } else if (name == QLatin1String("Packet")) {
                // The current devModel and scheme are copied now, so later DevModel or
                // SchemeVersion elements do not change this packet.
                packet.reset(new TelbusPacketRecord);
                packet->DevModel = devModel;
                packet->SchemeVersion = scheme;
                field.reset();
                limit.reset();
                fieldFaults.clear();
                packetFaults.clear();
                // skip is set by an unknown PacType, FldType, FldByteOrder, LimType or LimAction
                // and drops the whole packet at its end.
                skip = false;
            } else if (name == QLatin1String("MemoryBlock")) {
                // Parented to the model, which deletes it. readMemoryBlock consumes the block's
                // children, so they never reach the branches below.
                auto *desc = new TelbusMemoryDesc(this);
                desc->DevModel = devModel;
                QList<NumberFault> faults;
                readMemoryBlock(xml, desc, &faults);
                warnNumbers(path, faults, tr("memory block %1 of device %2").arg(desc->MemName, devModel));
                memoryBlockMap.insert(devModel, desc);
            } else if (name == QLatin1String("MemoryAccess")) {
                auto *desc = new TelbusMemAccessDesc(this);
                desc->DevModel = devModel;
                QList<NumberFault> faults;
                readMemoryAccess(xml, desc, &faults);
                warnNumbers(path, faults, tr("memory access description of device %1").arg(devModel));
                memAccessMap.insert(devModel, desc);
            } else if (limit) {
                if (name == QLatin1String("LimType")) {
                    static const QMap<QString, int> words = {
                        {QStringLiteral(">"), TelbusLimitRecord::MORE},
                        {QStringLiteral(">="), TelbusLimitRecord::MORE_OR_EQUAL},
                        {QStringLiteral("<"), TelbusLimitRecord::LESS},
                        {QStringLiteral("<="), TelbusLimitRecord::LESS_OR_EQUAL},
                        {QStringLiteral("="), TelbusLimitRecord::EQUAL},
                        {QStringLiteral("!="), TelbusLimitRecord::NOT_EQUAL},
                        {QStringLiteral("enum"), TelbusLimitRecord::ENUMVAL},
                        {QStringLiteral("pattern"), TelbusLimitRecord::PATTERN}};
                    const QString word = elementText(xml);
                    // Exact words only: "GT" or "> " with a space sets skip for the packet.
                    if (words.contains(word))
                        limit->LimType = words.value(word);
                    else
                        skip = true;
                } else if (name == QLatin1String("LimAction")) {
                    static const QMap<QString, int> words = {
                        {QStringLiteral("none"), TelbusLimitRecord::NONE},
                        {QStringLiteral("info"), TelbusLimitRecord::INFO},
                        {QStringLiteral("warning"), TelbusLimitRecord::WARNING},
                        {QStringLiteral("deny"), TelbusLimitRecord::DENY}};
                    const QString word = elementText(xml);
                    if (words.contains(word))
                        limit->LimAction = words.value(word);
                    else
                        skip = true;
                } else if (name == QLatin1String("LimDesc")) {
                    limit->LimDesc += elementText(xml);
                } else if (name == QLatin1String("LimValue")) {
                    limit->LimValue += elementText(xml);
                }
            } else if (field) {
                if (name == QLatin1String("Limit")) {
                    limit.reset(new TelbusLimitRecord);
                } else if (name == QLatin1String("FldType")) {
                    if (!field->str2type(elementText(xml)))
                        skip = true;
                } else if (name == QLatin1String("FldOffset")) {
                    field->FldOffset =
                        readNumber(QStringLiteral("FldOffset"), elementText(xml), &fieldFaults);
                } else if (name == QLatin1String("FldLen")) {
                    field->FldLen = readNumber(QStringLiteral("FldLen"), elementText(xml), &fieldFaults);
                } else if (name == QLatin1String("FldByteOrder")) {
                    const QString word = elementText(xml);
                    if (word == QLatin1String("BE"))
                        field->FldByteOrder = TelbusFieldRecord::BE;
                    else if (word == QLatin1String("LE"))
                        field->FldByteOrder = TelbusFieldRecord::LE;
                    else
                        skip = true;
                } else if (name == QLatin1String("FldEdit")) {
                    // Only the exact text "NO" turns editing off; "no" or an empty element leave
                    // it on.
                    field->FldEdit = elementText(xml) != QLatin1String("NO");
                } else if (name == QLatin1String("FldName")) {
                    // Name, description and default are appended, so repeated elements are joined.
                    field->FldName += elementText(xml);
                } else if (name == QLatin1String("FldDesc")) {
                    field->FldDesc += elementText(xml);
                } else if (name == QLatin1String("FldValue")) {
                    field->FldValue += elementText(xml);
                }
            } else if (packet) {
                if (name == QLatin1String("Field")) {
                    field.reset(new TelbusFieldRecord);
                    field->reset();
                    fieldFaults.clear();
                } else if (name == QLatin1String("PacType")) {
                    const QString word = elementText(xml);
                    if (word == QLatin1String("command"))
                        packet->PacType = TelbusPacketRecord::COMMAND;
                    else if (word == QLatin1String("datain"))
                        packet->PacType = TelbusPacketRecord::DATAIN;
                    else
                        skip = true;
                } else if (name == QLatin1String("PacId")) {
                    packet->PacId = readNumber(QStringLiteral("PacId"), elementText(xml), &packetFaults);
                } else if (name == QLatin1String("PacName")) {
                    packet->PacName += elementText(xml);
                } else if (name == QLatin1String("PacDesc")) {
                    packet->PacDesc += elementText(xml);
                } else if (name == QLatin1String("DataLen")) {
                    packet->DataLen = readNumber(QStringLiteral("DataLen"), elementText(xml), &packetFaults);
                }
            }
            // Anything else, or a value element outside its container, is passed over.
        } else if (xml.isEndElement()) {
            const QStringRef name = xml.name();
            // The limit is converted with the type and length its field has read so far, so a
            // FldType or FldLen after the Limit is not used for it. A value that does not convert
            // is reported, and the limit is still added.
            if (name == QLatin1String("Limit") && limit) {
                if (field) {
                    bool ok = false;
                    limit->value =
                        TelbusFieldRecord::textToValue(limit->LimValue, field->FldType, field->FldLen, &ok);
                    if (!ok)
                        FileFault::critical(
                            tr("Limit %1 for field %2 has incompatible value (%3) for type %4")
                                .arg(OutsideText::escaped(limit->LimDesc),
                                     OutsideText::escaped(field->FldName),
                                     OutsideText::escaped(limit->LimValue),
                                     QString::fromLatin1(limit->value.typeName())));
                    field->addLimitCopy(limit.get());
                }
                // A Limit outside a Field is dropped.
                limit.reset();
            } else if (name == QLatin1String("Field") && field) {
                limit.reset();
                // A Field outside a Packet is dropped, and so are its number warnings.
                if (packet) {
                    warnNumbers(
                        path, fieldFaults,
                        tr("%1, field %2").arg(packetPlace(*packet), OutsideText::escaped(field->FldName)));
                    bool ok = false;
                    field->defaultValue =
                        TelbusFieldRecord::textToValue(field->FldValue, field->FldType, field->FldLen, &ok);
                    if (!ok)
                        FileFault::critical(tr("field %1 has incompatible default value (%2) for type %3, "
                                               "Device: %4, MsgId: %5")
                                                .arg(OutsideText::escaped(field->FldName),
                                                     OutsideText::escaped(field->FldValue),
                                                     QString::fromLatin1(field->defaultValue.typeName()),
                                                     OutsideText::escaped(packet->DevModel))
                                                .arg(packet->PacId));
                    // The radix follows how the default is written: "0x10" shows as hex, "16" as
                    // decimal.
                    field->radix = field->FldValue.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)
                                       ? TelbusFieldRecord::RadixHex
                                       : TelbusFieldRecord::RadixDec;
                    packet->addFieldCopy(*field);
                }
                field.reset();
            } else if (name == QLatin1String("Packet") && packet) {
                field.reset();
                limit.reset();
                warnNumbers(path, packetFaults, packetPlace(*packet));
                // Number warnings come first; a skipped or unusable packet is then not stored.
                if (!skip && checkPacketLayout(*packet, path)) {
                    // The key uses only the low 16 bits of PacId, so for one model 0x10001 and
                    // 0x0001 collide, and the later one is warned about and skipped.
                    const QString key = packet->DevModel + QChar(ushort(packet->PacId & 0xFFFF));
                    if (keys.contains(key)) {
                        FileFault::warning(tr("Packet 0x%1 (%2) for device %3 already exists, skip!")
                                               .arg(packet->PacId, 0, 16)
                                               .arg(OutsideText::escaped(packet->PacName),
                                                    OutsideText::escaped(packet->DevModel)));
                    } else {
                        addPacketCopy(packet.get());
                        keys.insert(key);
                    }
                }
                packet.reset();
            }
        }
    }
    if (xml.hasError()) {
        writeStandardOutput(tr("Error: %1 in file %2 at line %3, column %4.\n")
                                .arg(OutsideText::escaped(xml.errorString()), OutsideText::escaped(path))
                                .arg(xml.lineNumber())
                                .arg(xml.columnNumber()));
        return -30;
    }
    return 0;
}

void TelbusDataModel::readMemoryBlock(QXmlStreamReader &xml, TelbusMemoryDesc *desc,
                                      QList<NumberFault> *faults)
{
    // Reads until the first end element it meets itself. Known children are read whole by
    // readElementText, so with only those the end is the block's own. A repeated child replaces
    // the earlier value.
    if (!desc)
        return;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QStringRef name = xml.name();
            if (name == QLatin1String("MemName"))
                desc->MemName = xml.readElementText(QXmlStreamReader::SkipChildElements);
            else if (name == QLatin1String("MemDesc"))
                desc->MemDesc = xml.readElementText(QXmlStreamReader::SkipChildElements);
            else if (name == QLatin1String("MemAddr"))
                desc->MemAddr = readNumber(QStringLiteral("MemAddr"),
                                           xml.readElementText(QXmlStreamReader::SkipChildElements), faults);
            else if (name == QLatin1String("MemSize"))
                desc->MemSize = readNumber(QStringLiteral("MemSize"),
                                           xml.readElementText(QXmlStreamReader::SkipChildElements), faults);
        } else if (xml.isEndElement()) {
            return;
        }
    }
}

void TelbusDataModel::readMemoryAccess(QXmlStreamReader &xml, TelbusMemAccessDesc *desc,
                                       QList<NumberFault> *faults)
{
    if (!desc)
        return;
    // Element names map to the members they fill: numbers go through readNumber under their own
    // name, and texts are stored as read. The walk ends like readMemoryBlock's.
    const QMap<QString, quint32 *> numbers = {{QStringLiteral("EnterMemModeCmd"), &desc->EnterMemModeCmd},
                                              {QStringLiteral("ExitMemModeCmd"), &desc->ExitMemModeCmd},
                                              {QStringLiteral("WriteMemCmd"), &desc->WriteMemCmd},
                                              {QStringLiteral("WriteMemBlockSz"), &desc->WriteMemBlockSz},
                                              {QStringLiteral("WriteMemPause"), &desc->WriteMemPause},
                                              {QStringLiteral("FWUpdateCmd"), &desc->FWUpdateCmd}};
    const QMap<QString, QString *> texts = {{QStringLiteral("WriteMemAddrFld"), &desc->WriteMemAddrFld},
                                            {QStringLiteral("WriteMemSizeFld"), &desc->WriteMemSizeFld},
                                            {QStringLiteral("WriteMemDataFld"), &desc->WriteMemDataFld},
                                            {QStringLiteral("FWUpdAddrFld"), &desc->FWUpdAddrFld},
                                            {QStringLiteral("FWUpdSizeFld"), &desc->FWUpdSizeFld},
                                            {QStringLiteral("FWUpdCrc32Fld"), &desc->FWUpdCrc32Fld},
                                            {QStringLiteral("DefaultWriteMem"), &desc->DefaultWriteMem}};
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            // Copied to QString for the lookups in both maps.
            const QString name = xml.name().toString();
            if (numbers.contains(name))
                *numbers.value(name) =
                    readNumber(name, xml.readElementText(QXmlStreamReader::SkipChildElements), faults);
            else if (texts.contains(name))
                *texts.value(name) = xml.readElementText(QXmlStreamReader::SkipChildElements);
        } else if (xml.isEndElement()) {
            return;
        }
    }
}
