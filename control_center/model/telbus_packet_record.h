#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

class TelbusFieldRecord;

// One packet of a device model: header (model, type, message id, length in bytes, bit
// numbering scheme) and its fields, keyed by field id 0, 1, 2, ... in file order.
class TelbusPacketRecord : public QObject
{
    Q_OBJECT
public:
    enum PacketType
    {
        COMMAND = 0,
        DATAIN = 1
    };
    Q_ENUM(PacketType)

    TelbusPacketRecord() = default;
    TelbusPacketRecord(const TelbusPacketRecord &other);
    TelbusPacketRecord &operator=(const TelbusPacketRecord &) = delete;
    ~TelbusPacketRecord() override;

    void reset();
    void copyHeaderFrom(const TelbusPacketRecord &other);
    void addFieldCopy(const TelbusFieldRecord &field);
    void addFieldCopy(const TelbusFieldRecord *field)
    {
        if (field)
            addFieldCopy(*field);
    }
    QString toText() const;

    // First (restart) or next field in id order; null after the last. The position is kept in
    // this object, so two such walks must not interleave: code of its own walks fieldList().
    TelbusFieldRecord *nextField(bool restart);
    // The fields in id order; safe to use while anything else walks the description.
    QList<TelbusFieldRecord *> fieldList() const { return fields.values(); }
    TelbusFieldRecord *field(int fieldId) const { return fields.value(fieldId, nullptr); }
    // Bits numbered from the least significant one in each byte (schemes 2 and above).
    bool lsbFirst() const { return SchemeVersion >= 2; }

    quint32 id = 0;
    quint64 stampId = 0;
    QString DevModel;
    int PacType = COMMAND;
    quint32 PacId = 0;
    QString PacName;
    QString PacDesc;
    quint32 DataLen = 0;
    quint32 SchemeVersion = 0;
    quint32 nextFieldId = 0;
    int fieldCount = 0;
    QMap<int, TelbusFieldRecord *> fields;

private:
    // Walk over a snapshot of the keys; entries are looked up again, so a field deleted meanwhile
    // is skipped rather than dereferenced.
    QList<int> walkKeys;
    int walkPos = -1;
};
