#pragma once

#include <QList>
#include <QMap>
#include <QMultiMap>
#include <QObject>
#include <QString>
#include <QStringList>

class QXmlStreamReader;
class TelbusPacketRecord;
class TelbusMemoryDesc;
class TelbusMemAccessDesc;

// Every packet and memory description of every device model, read once at start-up from the
// device description files ("resources/devices/*.xml").
class TelbusDataModel : public QObject
{
    Q_OBJECT
public:
    explicit TelbusDataModel(QObject *parent = nullptr);
    ~TelbusDataModel() override;

    // Stores a deep copy under the next packet id (1, 2, ...) and returns it.
    TelbusPacketRecord *addPacketCopy(const TelbusPacketRecord *packet);

    // First (restart) or next description of that model (exact case); null at the end. The walk
    // position is kept here, so two walks must not interleave: code of its own uses the lists below.
    TelbusPacketRecord *findPacketOfDevice(const QString &model, bool restart);
    TelbusMemoryDesc *findMemoryBlock(const QString &model, bool restart);
    TelbusMemAccessDesc *findMemAccess(const QString &model, bool restart);

    // Stateless lookups, in the order the walks give.
    QList<TelbusPacketRecord *> packetsOfDevice(const QString &model) const;
    QList<TelbusMemoryDesc *> memoryBlocks(const QString &model) const;
    QList<TelbusMemAccessDesc *> memAccesses(const QString &model) const;
    TelbusPacketRecord *packet(int id) const { return packets.value(id, nullptr); }
    const QMap<int, TelbusPacketRecord *> &allPackets() const { return packets; }
    int packetCount() const { return packetCountValue; }

    // The description files a model was read from, in reading order (profiles archive them).
    QStringList deviceFiles(const QString &model) const { return modelFiles.value(model); }

    // An element read as a number whose text is none (it reads as 0): its name and its text.
    struct NumberFault
    {
        QString element;
        QString text;
    };

    void loadAllDevices();
    int loadDeviceFile(const QString &path);
    // Elements whose text is not a number are added to faults when it is given.
    void readMemoryBlock(QXmlStreamReader &xml, TelbusMemoryDesc *desc, QList<NumberFault> *faults = nullptr);
    void readMemoryAccess(QXmlStreamReader &xml, TelbusMemAccessDesc *desc,
                          QList<NumberFault> *faults = nullptr);

private:
    template <typename T> struct Walk
    {
        QList<T *> items;
        int pos = -1;
    };

    QMap<int, TelbusPacketRecord *> packets;
    QMap<QString, QStringList> modelFiles;
    QMultiMap<QString, TelbusMemoryDesc *> memoryBlockMap;
    QMultiMap<QString, TelbusMemAccessDesc *> memAccessMap;
    quint32 nextPacketId = 1;
    int packetCountValue = 0;

    QString packetWalkModel;
    QList<int> packetWalkKeys;
    int packetWalkPos = -1;
    Walk<TelbusMemoryDesc> blockWalk;
    Walk<TelbusMemAccessDesc> accessWalk;
};
