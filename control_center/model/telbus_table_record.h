#pragma once

#include "telbus_message.h"
#include "telbus_packet_record.h"

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QSharedPointer>
#include <QVariant>
#include <QVector>

class TreeItem;
class TreeModel;

// One command or received message in the control center, always held by a QSharedPointer.
//
// The data bytes have one source of truth: `data`. Every operation of the record keeps
// `msg.data` equal to it and `msg.dlen` equal to its size; code outside changes the bytes through
// setData() or setMessage(), never by writing msg.dlen or msg.data alone.
class TelbusTableRecord : public QObject
{
    Q_OBJECT
public:
    enum PacketStatus
    {
        CREATED = 0,
        WAITSEND,
        WAITTX,
        SENTOK,
        SENTERR,
        RXOK,
        RXERR,
        CREATEERR,
        MAPERR
    };
    Q_ENUM(PacketStatus)
    enum PacketDirection
    {
        DIR_IN = 0,
        DIR_OUT = 1,
        DIR_UNDEFINED = 2
    };
    Q_ENUM(PacketDirection)

    using BitList = QVector<int>;

    TelbusTableRecord();
    explicit TelbusTableRecord(TreeItem *leaf);
    TelbusTableRecord(const TelbusTableRecord &other);
    TelbusTableRecord &operator=(const TelbusTableRecord &) = delete;
    ~TelbusTableRecord() override;

    void initFromTreeItem(TreeItem *leaf);
    void initFieldValues();
    void mergeFieldValues(const TelbusTableRecord &other);
    void copyFrom(const TelbusTableRecord &other);
    // Takes the header and the bytes of m; a header that claims more bytes than m holds keeps
    // only the bytes there are.
    void setMessage(const telbus_message &m);
    // Replaces the data bytes (msg.data and msg.dlen follow). False, with nothing changed, for
    // more than 65535 bytes.
    bool setData(const QByteArray &bytes);
    void freeData();
    void clearContents();
    void clearTimes();
    bool isConsistent() const { return msg.dlen == data.size() && msg.data == data; }

    // Packet codec.
    int directionByTree(TreeModel *tree) const;
    QString decodeFields();
    QString decodeMessage(TreeModel *tree, bool quiet);
    // A FILE field's value is sent as the bytes it holds; a text value there is a path that came
    // with a description, a queue, a rack or the clipboard, and is never opened: the field goes
    // empty with a warning. The operator's chooser puts the chosen file's bytes in the value. An
    // operation that encodes many records hands the same set to each, so that it warns once per
    // packet and field. With `problem`, a failure's reason is written there instead of logged.
    bool encodeFields(QSet<QString> *warnedFileFields = nullptr, QString *problem = nullptr);
    static void bytesToBits(BitList &bits, const QByteArray *bytes, int count, int reverse);
    static void bitsToBytes(QByteArray &out, const BitList &bits, int count);

    // Text line and log line.
    QString messageText() const;
    // The text line with its time and notes parts, as queue and schedule files hold it; notes are
    // escaped so that they stay on the line and cannot be taken for other parts.
    QString textLine() const;
    QString timePartText() const;
    bool parseTextLine(QString &notes, double *time, const QString &line, TreeModel *tree, bool quiet);
    bool parseTextLine(double *time, const QString &line, TreeModel *tree);
    bool parseTextLine(const QString &line, TreeModel *tree);
    QString toLogLine() const;

    // The operator's name: USERNAME, else USER; a null string when neither is set.
    static QString operatorName();
    // The words the tables show ("New", "Ready", ..., "UNKNOWN"; "In", "Out"), translated.
    static QString statusText(int status);
    static QString directionText(int direction);

    quint32 recordId = 0;
    QDateTime created;
    QString userName;
    int direction = DIR_UNDEFINED;
    int status = CREATED;
    int srcAddress = 0;
    int dstAddress = 0;
    QSharedPointer<TelbusPacketRecord> packetDef;
    TreeItem *treeLeaf = nullptr;
    TelbusPacketRecord packetHeader;
    telbus_message msg;
    QByteArray data;
    double sendTime = 0;
    double delay = 0;
    double absTime = 0;
    bool isAbsTime = false;
    bool timeOk = true;
    bool ackOrderOk = true;
    QString notes;
    QString callsign;
    // False for a record read back from a log: it is shown, but never completes a queue reply or
    // a firmware acknowledgement and never becomes a line of the structured logs.
    bool live = true;
    QMap<int, QVariant> fieldValues;

private:
    void reset();
    // Makes the header's length follow the bytes held, whatever was written into msg.
    void syncLength();
    bool lengthMatches(quint32 expected) const;
};

Q_DECLARE_METATYPE(QSharedPointer<TelbusTableRecord>)
