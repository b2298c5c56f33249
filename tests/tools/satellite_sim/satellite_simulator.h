#pragma once

#include "satellite_rules.h"
#include "telbus_message.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QRandomGenerator>
#include <QVariant>

#include <functional>

class QTimer;
class TelbusTableRecord;
class RepeatedDiagnostic;
class TreeItem;
class TreeModel;

// Plays the devices of the satellite map (a test tool standing in for hardware we do not have).
// Commands are decoded and replies and telemetry encoded through the control center's data model
// (the sample device descriptions); what to answer comes from the rules file and, for memory
// writes and firmware updates, from how a device is expected to treat them:
//   - erase 0xAB00, 64-byte write 0xAB02, boot 0xAAFF, the described write command and the
//     firmware update command are acknowledged with 0xAA03 from the device to the centre, carrying
//     the command's value under the field id of the write command's address field;
//   - written blocks are kept in memory, in order; the update command's size and CRC-32 are
//     checked against them (and acknowledged only when they match);
//   - a schedule upload 0xF030 is logged entry by entry.
// Nothing is ever sent that the descriptions do not describe. Telnet traffic is not handled here.
// Lines that a peer repeats with every command (answers, refusals, input ignored) go through the
// repeated-line rule, one note per kind of line.
class SatelliteSimulator : public QObject
{
    Q_OBJECT
public:
    static constexpr quint16 EraseId = 0xAB00;
    static constexpr quint16 Write64Id = 0xAB02;
    static constexpr quint16 BootId = 0xAAFF;
    static constexpr quint16 AckId = 0xAA03;
    static constexpr quint16 ScheduleId = 0xF030;
    static constexpr int MaxImage = 16 * 1024 * 1024;

    using SendFunction = std::function<bool(const telbus_message &msg)>;
    using LogFunction = std::function<void(const QString &line)>;

    // Acknowledgements dropped or held back, in percent, so that resends can be seen.
    struct AckFaults
    {
        int dropPercent = 0;
        int delayPercent = 0;
        int delayMs = 0;
    };

    // The memory one device has been written, from its lowest written address on.
    struct Memory
    {
        quint32 base = 0;
        QByteArray image;
    };

    SatelliteSimulator(TreeModel *tree, const SatelliteRules &rules, QObject *parent = nullptr);
    ~SatelliteSimulator() override;

    void setSendFunction(SendFunction f) { send = std::move(f); }
    void setLogFunction(LogFunction f) { log = std::move(f); }
    void setAckFaults(const AckFaults &f) { faults = f; }
    void setSeed(quint32 seed) { random.seed(seed); }

    // Checks the rules against the map and descriptions; each problem is logged and its rule left
    // out. Returns the number of problems.
    int checkRules();
    // Periodic telemetry starts (call once the bus is reached) or stops.
    void startTelemetry();
    void stopTelemetry();
    // Sends every telemetry packet once at once (tests).
    void sendAllTelemetry();

    // A message from the bus.
    void deliver(const telbus_message &msg);

    Memory memory(quint16 device) const { return memories.value(device); }
    quint64 acksDropped = 0;

    // A line a peer can have written for every command: a few a minute of each kind, then a count.
    void sayRepeated(const QString &kind, const QString &line);

private:
    struct Device
    {
        TreeItem *node = nullptr;
        QString name;
        QString model;
        quint16 address = 0;
        quint16 center = 0;
        // The access description's commands and the field ids they use; 0xFFFF/-1: none.
        bool hasAccess = false;
        quint32 writeCmd = 0xFFFFFFFF;
        quint32 updateCmd = 0xFFFFFFFF;
        int ackFieldId = -1; // id of the write command's address field
        int writeAddrId = -1, writeSizeId = -1, writeDataId = -1;
        int updAddrId = -1, updSizeId = -1, updCrcId = -1;
    };
    struct Telemetry
    {
        quint16 device = 0;
        TelemetryRule rule;
        QTimer *timer = nullptr;
    };

    TreeItem *leafByName(const Device &d, const QString &packetName) const;
    TreeItem *leafById(const Device &d, quint32 id) const;
    QVariant fieldValue(const FieldRule &rule, const QString &key, const TelbusTableRecord *command);
    bool sendPacket(const Device &d, TreeItem *leaf, const QMap<QString, FieldRule> &fields,
                    const QString &key, const TelbusTableRecord *command);
    bool sendRecord(TelbusTableRecord &rec);
    void sendTelemetry(const Telemetry &t);
    void handleMemory(const Device &d, const TelbusTableRecord &rec);
    void acknowledge(const Device &d, quint32 value);
    bool writeBlock(const Device &d, quint32 address, const QByteArray &bytes);
    void logSchedule(const telbus_message &msg);
    void say(const QString &line) const;

    TreeModel *tree;
    SatelliteRules rules;
    QMap<quint16, Device> devices;
    QMap<quint16, Memory> memories;
    QList<Telemetry> telemetry;
    QHash<QString, double> walkState; // per device, packet and field
    QHash<QString, quint64> counters;
    QHash<QString, RepeatedDiagnostic *> repeatedLines; // by kind, from the map and rules
    SendFunction send;
    LogFunction log;
    AckFaults faults;
    QRandomGenerator random{1};
    QElapsedTimer uptime;
};
