#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>

class TelbusLimitRecord;

// One field of a packet description: where its bits lie (offset and length count bits), its
// type and byte order, its default value and limits. Also converts values to and from text.
class TelbusFieldRecord : public QObject
{
    Q_OBJECT
public:
    enum FieldType
    {
        INT = 0,
        UINT,
        FLOAT,
        DOUBLE,
        STRING,
        DATA,
        BIT,
        TIME_T,
        FILE
    };
    Q_ENUM(FieldType)
    enum FieldByteOrder
    {
        BE = 0,
        LE = 1
    };
    Q_ENUM(FieldByteOrder)
    enum FieldDispRadix
    {
        RadixDec = 0,
        RadixHex = 1
    };
    Q_ENUM(FieldDispRadix)

    TelbusFieldRecord() = default;
    TelbusFieldRecord(const TelbusFieldRecord &other);
    TelbusFieldRecord &operator=(const TelbusFieldRecord &) = delete;
    ~TelbusFieldRecord() override;

    void reset();
    void addLimitCopy(const TelbusLimitRecord *limit);
    QString toText() const;

    // Sets FldType from a device-file word ("int", "uint", ...); false and a warning otherwise.
    bool str2type(const QString &word);
    QString typeDisplayName() const;
    static QString typeDisplayName(int type);
    QString valueToText(const QVariant &value) const;
    static QVariant textToValue(const QString &text, int type, uint bitLength, bool *ok);

    // A STRING of length 0 or a FILE field: its size is set by its value, and it must be the
    // last field of the packet.
    bool isVariableLength() const;
    // Empty when the field's length suits its type and it fits in dataLen bytes; else why not.
    // A length that would make one encode allocate more than dataLen + 65535 bytes sets *fatal;
    // everything else the codec handles (a field beyond dataLen is refused by encoding only).
    QString layoutProblem(quint32 dataLen, bool *fatal) const;

    quint32 id = 0;
    int FldType = INT;
    QString FldName;
    QString FldDesc;
    quint32 FldLen = 0;
    quint32 FldOffset = 0;
    int FldByteOrder = LE;
    int radix = RadixDec;
    bool FldEdit = false;
    QVariant defaultValue = QVariant(0);
    QString FldValue;
    quint32 nextLimitId = 1;
    int limitCount = 0;
    QMap<int, TelbusLimitRecord *> limits;
};
