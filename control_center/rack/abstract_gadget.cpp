/*
 * Sets up a gadget from its XML description and feeds it telemetry. readGadgetDescription reads
 * the name, history length, inputs and outputs. Each input is matched to a field of a packet leaf
 * found in the tree model by device address and message id. Each output becomes a field of the
 * gadget's own packet description, and both kinds get graphics items and shared sample histories.
 * newRecord then appends incoming field values to the input histories, updates the items,
 * recomputes the outputs and trims the histories, while emitProcessedRecord sends the output
 * values as a record; readGadgetDescription must run first because it creates the tree item that
 * record needs.
 */
#include "abstract_gadget.h"

#include "file_fault.h"
#include "gadget_graphics_item.h"
#include "gadget_graphics_scene.h"
#include "outside_text.h"
#include "telbus_field_record.h"
#include "telbus_packet_record.h"
#include "telbus_table_record.h"
#include "tree_item.h"
#include "tree_model.h"

#include <QDateTime>
#include <QXmlStreamReader>
#include <limits>

AbstractGadget::AbstractGadget(QSharedPointer<TreeModel> treeModel, TreeItem *parentItem)
    : m_packet(new TelbusPacketRecord), m_treeModel(std::move(treeModel)), m_parentItem(parentItem),
      m_outputField(new TelbusFieldRecord)
{
    // The gadget's packet counts as received, so the tree filter treats its leaf like telemetry.
    m_packet->PacType = TelbusPacketRecord::DATAIN;
}

AbstractGadget::~AbstractGadget() = default;

void AbstractGadget::readGadgetDescription(QXmlStreamReader *xml)
{
    // Reads until the closing GadgetDescription tag or a parse error.
    while (!xml->atEnd() && !xml->hasError()) {
        xml->readNext();
        if (xml->isEndElement() && xml->name() == QLatin1String("GadgetDescription"))
            break;
        if (!xml->isStartElement())
            continue;
        const auto name = xml->name();
        if (name == QLatin1String("GadgetName")) {
            m_name = xml->readElementText();
            m_packet->PacName = m_name;
        } else if (name == QLatin1String("Description")) {
            m_description = xml->readElementText();
            m_packet->PacDesc = m_description;
        } else if (name == QLatin1String("HistoryLen")) {
            // Every item shows the newest sample, so at least that one stays; the upper bound
            // keeps a mistyped length from growing the histories without end.
            const QString text = xml->readElementText().trimmed();
            bool ok = false;
            const qlonglong length = text.toLongLong(&ok);
            // "25" gives 25, "0" gives 1, text that does not convert gives 1, and anything above
            // kMaxHistoryLength gives that maximum.
            m_historyLength = int(qBound<qlonglong>(1, ok ? length : 0, kMaxHistoryLength));
            if (!ok || length != m_historyLength)
                FileFault::warning(
                    QStringLiteral("Gadget %1: HistoryLen \"%2\" is not a number from 1 to %3; %4 used")
                        .arg(OutsideText::escaped(m_name.isEmpty() ? m_className : m_name),
                             OutsideText::escaped(text))
                        .arg(kMaxHistoryLength)
                        .arg(m_historyLength));
        } else if (name == QLatin1String("InDescription")) {
            readInDescription(xml);
        } else if (name == QLatin1String("OutDescription")) {
            readOutDescription(xml);
        } else {
            // Any other element goes to readUnknownElement.
            readUnknownElement(xml);
        }
    }
    // The tree item is built after parsing so it carries the final name, description and output
    // fields. The leaf keeps its own copy of the packet and is not added to the parent's child
    // list here.
    m_treeItem = new TreeItem({m_name, m_description}, m_packet.data(), m_parentItem);
    afterParse();
}

bool AbstractGadget::readLookElement(QXmlStreamReader *xml, GadgetFieldDesc &desc, bool allowGraph)
{
    const auto name = xml->name();
    // Text that does not convert reads as 0.
    const auto number = [xml] { return xml->readElementText().trimmed().toInt(); };
    if (name == QLatin1String("GadVisualStyle"))
        desc.visualStyle =
            GadgetFieldDesc::styleFromWord(xml->readElementText().trimmed(), desc.visualStyle, allowGraph);
    else if (name == QLatin1String("GadVisualPos"))
        GadgetFieldDesc::parsePosition(xml->readElementText(), &desc.posX, &desc.posY);
    else if (name == QLatin1String("GadVisualPosEx"))
        GadgetFieldDesc::parsePosition(xml->readElementText(), &desc.cornerX, &desc.cornerY);
    else if (name == QLatin1String("GadVisualUnit"))
        desc.unit = xml->readElementText();
    else if (name == QLatin1String("GadMinValue"))
        desc.minimum = number();
    else if (name == QLatin1String("GadMaxValue"))
        desc.maximum = number();
    else if (name == QLatin1String("GadScale"))
        desc.scale = GadgetFieldDesc::scaleFromWord(xml->readElementText().trimmed());
    else if (name == QLatin1String("GadVisualVert"))
        desc.vertical = number() != 0;
    else if (name == QLatin1String("GadDecimals"))
        desc.decimals = number();
    else if (name == QLatin1String("GadDivider"))
        desc.divider = number();
    else
        return false;
    // Returning true tells the caller the element was consumed.
    return true;
}

void AbstractGadget::readInputElement(QXmlStreamReader *xml, GadgetFieldDesc &desc, quint32 *address,
                                      quint32 *msgId)
{
    const auto name = xml->name();
    // The model is turned into an address through the tree, giving 0 when no device has that
    // model; whichever of GadDevModel and GadDevAddress comes last decides. Both addresses and
    // message ids are read as decimal, so "0x1F" does not convert and reads as 0.
    if (name == QLatin1String("GadDevModel"))
        *address =
            quint32(m_treeModel ? m_treeModel->deviceAddressByModel(xml->readElementText().trimmed()) : 0);
    else if (name == QLatin1String("GadDevAddress"))
        *address = xml->readElementText().trimmed().toUInt();
    else if (name == QLatin1String("GadMsgId"))
        *msgId = xml->readElementText().trimmed().toUInt();
    else if (name == QLatin1String("GadFieldName"))
        desc.fieldName = xml->readElementText();
    else if (name == QLatin1String("GadFieldAlias"))
        desc.alias = xml->readElementText().trimmed();
    else if (!readLookElement(xml, desc, false))
        xml->readElementText(QXmlStreamReader::SkipChildElements); // GadComment, GadFieldRecID, others
}

void AbstractGadget::readInDescription(QXmlStreamReader *xml)
{
    GadgetFieldDesc desc;
    quint32 address = 0, msgId = 0;
    while (!xml->atEnd() && !xml->hasError()) {
        xml->readNext();
        if (xml->isStartElement()) {
            if (xml->name() == QLatin1String("GadMsgSub")) {
                // Each subscription starts from defaults, with no field name, address or message
                // id.
                desc.reset();
                desc.fieldName.clear();
                address = msgId = 0;
            } else {
                readInputElement(xml, desc, &address, &msgId);
            }
        } else if (xml->isEndElement()) {
            // An input is registered only at its closing tag, once the address, id and field name
            // have all been read.
            if (xml->name() == QLatin1String("GadMsgSub"))
                finishInput(desc, address, msgId);
            else if (xml->name() == QLatin1String("InDescription"))
                return;
        }
    }
}

void AbstractGadget::finishInput(const GadgetFieldDesc &read, quint32 address, quint32 msgId)
{
    GadgetFieldDesc desc = read;
    desc.kind = GadgetFieldDesc::KindInput;
    const TreeItem *leaf = m_treeModel ? m_treeModel->findPacketItem(address, msgId) : nullptr;
    // An input whose packet or field is not in the tree is dropped without a warning.
    if (!leaf || !leaf->packet)
        return;
    for (const TelbusFieldRecord *field : leaf->packet->fieldList()) {
        // The first field with that name in the packet is used.
        if (field->FldName == desc.fieldName) {
            addInputItem({address, msgId}, int(field->id), desc);
            return;
        }
    }
}

void AbstractGadget::readOutDescription(QXmlStreamReader *xml)
{
    GadgetFieldDesc desc;
    while (!xml->atEnd() && !xml->hasError()) {
        xml->readNext();
        if (xml->isStartElement()) {
            const auto name = xml->name();
            if (name == QLatin1String("GadOutField")) {
                m_outputField->reset();
                // Output fields are laid out one after another: if the first field is 4 bytes
                // long, the second starts at offset 4. DataLen grows by each field's length at its
                // closing tag.
                m_outputField->FldOffset = m_packet->DataLen;
            } else if (name == QLatin1String("GadOutFieldName")) {
                desc.fieldName = xml->readElementText();
                m_outputField->FldName = desc.fieldName;
            } else if (name == QLatin1String("GadOutFieldDesc")) {
                m_outputField->FldDesc = xml->readElementText();
            } else if (name == QLatin1String("GadOutFieldType")) {
                m_outputField->str2type(xml->readElementText().trimmed());
            } else if (name == QLatin1String("GadExpression")) {
                desc.expression = xml->readElementText();
            } else if (name == QLatin1String("GadTimeTrailSec")) {
                desc.timeTrailSec = xml->readElementText().trimmed().toInt();
            } else if (!readLookElement(xml, desc, true)) {
                xml->readElementText(QXmlStreamReader::SkipChildElements);
            }
        } else if (xml->isEndElement()) {
            if (xml->name() == QLatin1String("GadOutField")) {
                // The packet gets a copy, so resetting m_outputField for the next field leaves it
                // intact.
                m_packet->addFieldCopy(*m_outputField);
                m_packet->DataLen += m_outputField->FldLen;
                desc.kind = GadgetFieldDesc::KindOutput;
                addOutputItem(desc);
                desc.reset();
            } else if (xml->name() == QLatin1String("OutDescription")) {
                return;
            }
        }
    }
}

void AbstractGadget::addInputItem(const GadgetSubscriptionKey &key, int fieldId, const GadgetFieldDesc &desc)
{
    GadgetGraphicsItem *item = createGraphicsItem(desc);
    // operator[] creates the subscription entry when the key is new.
    QMap<int, int> &fields = m_subscriptions[key];
    int index = fields.value(fieldId, -1);
    // Items on the same field of the same packet share one history. A new field gets the next
    // history index, so the third distinct field gets 2.
    if (index >= 0) {
        m_inputItems[index].append(item);
    } else {
        index = m_inputHistories.size();
        fields.insert(fieldId, index);
        m_inputHistories.append(QSharedPointer<GadgetHistory>::create());
        m_inputItems.append({item});
        m_inputsByFieldName.insert(desc.fieldName, fieldId);
    }
    // An alias names a history index; if an alias is repeated, it points to the last one.
    if (!desc.alias.isEmpty())
        m_inputsByAlias.insert(desc.alias, index);
}

void AbstractGadget::addOutputItem(const GadgetFieldDesc &desc)
{
    GadgetGraphicsItem *item = createGraphicsItem(desc);
    // Outputs with the same field name share one history.
    int index = m_outputsByName.value(desc.fieldName, -1);
    if (index >= 0) {
        m_outputItems[index].append(item);
    } else {
        index = m_outputHistories.size();
        m_outputsByName.insert(desc.fieldName, index);
        m_outputHistories.append(QSharedPointer<GadgetHistory>::create());
        m_outputItems.append({item});
    }
    // A graph draws its own output's recent values until a click hands it another history.
    if (item && item->style() == GadgetFieldDesc::StyleGraph)
        item->setLookupHistory(m_outputHistories.at(index));
}

void AbstractGadget::newRecord(const QSharedPointer<TelbusTableRecord> &rec, const GadgetSubscriptionKey &key)
{
    if (!rec)
        return;
    // The subscription is copied, so the loop is unaffected by any changes the calls inside make
    // to m_subscriptions. An unknown key gives no fields, but the outputs are still recomputed.
    const auto fields = m_subscriptions.value(key);
    // Samples are stamped with the record's creation time, or with the current time when the
    // record has none.
    const qint64 time =
        rec->created.isValid() ? rec->created.toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch();
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        m_inputHistories.at(it.value())->append({rec->fieldValues.value(it.key()), time});
        updateInputItems(rec, key, it.key(), it.value());
    }
    // Trimming comes after recomputing, so recomputeOutputs can see one sample more than the
    // history length.
    recomputeOutputs(key);
    for (int index : fields)
        trimHistory(*m_inputHistories.at(index), m_historyLength);
    if (m_scene)
        m_scene->update();
}

double AbstractGadget::aliasValue(const QString &alias, qint64 *time) const
{
    const int index = m_inputsByAlias.value(alias, -1);
    const GadgetHistory *history = index >= 0 ? m_inputHistories.at(index).data() : nullptr;
    *time = 0;
    // The result is NaN, with *time set to 0, when the alias is unknown or has no samples yet;
    // time must not be null.
    if (!history || history->isEmpty())
        return std::numeric_limits<double>::quiet_NaN();
    const GadgetSample &newest = history->last();
    *time = newest.time;
    bool ok = false;
    const double value = newest.value.toDouble(&ok);
    // A newest value that is not numeric also gives NaN, but *time is still set to that sample's
    // time.
    return ok ? value : std::numeric_limits<double>::quiet_NaN();
}

void AbstractGadget::trimHistory(GadgetHistory &history, int length)
{
    // The oldest samples, at the front, are removed first.
    while (history.size() > length)
        history.removeFirst();
}

void AbstractGadget::emitProcessedRecord()
{
    // Before readGadgetDescription there is no tree item, so nothing is sent.
    if (!m_treeItem)
        return;
    // The record is built for the gadget's own tree item and carries the current output values.
    QSharedPointer<TelbusTableRecord> record(new TelbusTableRecord(m_treeItem));
    record->fieldValues = m_outputValues;
    emit signalProccesedMessageToSend(record);
}
