/*
 * Holds a packet description whose fields are heap objects owned through the map. The copy
 * constructor clones each field, reset and the destructor delete them, and addFieldCopy appends a
 * clone under the next field id. nextField keeps its walk position in the object between calls.
 */
#include "telbus_packet_record.h"

#include "telbus_field_record.h"

TelbusPacketRecord::TelbusPacketRecord(const TelbusPacketRecord &other)
    : QObject(), id(other.id), stampId(other.stampId), DevModel(other.DevModel), PacType(other.PacType),
      PacId(other.PacId), PacName(other.PacName), PacDesc(other.PacDesc), DataLen(other.DataLen),
      SchemeVersion(other.SchemeVersion), nextFieldId(other.nextFieldId), fieldCount(other.fieldCount)
{
    // Each field is cloned, so each record deletes only its own fields; keys are kept, so
    // field(id) finds the same ids in the copy.
    for (auto it = other.fields.cbegin(); it != other.fields.cend(); ++it)
        fields.insert(it.key(), new TelbusFieldRecord(*it.value()));
}

TelbusPacketRecord::~TelbusPacketRecord()
{
    reset();
}

void TelbusPacketRecord::reset()
{
    id = 0;
    PacType = COMMAND;
    DevModel.clear();
    PacName.clear();
    PacDesc.clear();
    walkKeys.clear();
    walkPos = -1;
    qDeleteAll(fields);
    fields.clear();
}

void TelbusPacketRecord::copyHeaderFrom(const TelbusPacketRecord &other)
{
    DevModel = other.DevModel;
    PacType = other.PacType;
    PacId = other.PacId;
    PacName = other.PacName;
    PacDesc = other.PacDesc;
    DataLen = other.DataLen;
}

void TelbusPacketRecord::addFieldCopy(const TelbusFieldRecord &field)
{
    // The clone is renumbered to its key: with nextFieldId 3 it is stored and numbered 3, and
    // nextFieldId becomes 4.
    auto *copy = new TelbusFieldRecord(field);
    copy->id = nextFieldId;
    fields.insert(int(nextFieldId), copy);
    ++nextFieldId;
    ++fieldCount;
}

QString TelbusPacketRecord::toText() const
{
    QString text = tr("Packet: %1 %2 %3 %4\n").arg(PacType).arg(DevModel).arg(PacId).arg(PacName);
    for (const TelbusFieldRecord *f : fields)
        text += f->toText();
    return text;
}

TelbusFieldRecord *TelbusPacketRecord::nextField(bool restart)
{
    // A first call, or any call after a walk ended (walkPos -1), takes a fresh snapshot of the
    // keys.
    if (restart || walkPos < 0) {
        walkKeys = fields.keys();
        walkPos = 0;
    }
    while (walkPos < walkKeys.size()) {
        TelbusFieldRecord *f = fields.value(walkKeys.at(walkPos++), nullptr);
        if (f)
            return f;
    }
    // At the end the state is cleared, so the next call starts over even without restart.
    walkKeys.clear();
    walkPos = -1;
    return nullptr;
}
