#pragma once

#include "code_place.h"
#include "device_info.h"
#include "firmware_settings.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QStringList>
#include <QTimer>

#include <functional>

class FirmwareHistoryPort;
class OperatorDialogs;
class TelbusTableRecord;
class TreeModel;

// The firmware transfer engine: erases a unit's flash, writes a file into its memory block by
// block, switches it into its boot loader and orders a firmware update. One record is in flight
// at a time; it goes again every repeat period until the unit acknowledges it (0xAA03 carrying
// the record's address), then the next one goes at once. Event-driven: a timer and a small state
// machine, the clock injectable. GUI thread only.
class TelbusFWManager : public QObject
{
    Q_OBJECT
public:
    enum class WriteState
    {
        Idle,    // button "Transmit file"
        Sending, // "Pause"
        Paused   // "Resume"
    };
    Q_ENUM(WriteState)
    enum class Operation
    {
        None,
        Erase,
        Write64,
        WriteCommand,
        Boot,
        Update
    };
    Q_ENUM(Operation)

    static constexpr quint16 EraseId = 0xAB00;
    static constexpr quint16 Write64Id = 0xAB02;
    static constexpr quint16 BootId = 0xAAFF;
    static constexpr quint16 AckId = 0xAA03;
    static constexpr quint32 DefaultUpdatePeriodMs = 5000;
    static constexpr quint32 BootPeriodMs = 5000;
    // Shorter repeats would flood the link, the History and the log.
    static constexpr quint32 MinPeriodMs = 50;
    // The whole file is read into memory.
    static constexpr qint64 MaxFileSize = 256 * 1024 * 1024;
    // An answer to a sending is taken as a late answer for this many repeat periods after the
    // sending; an answer later than that is one the unit never gives (the sending was lost).
    static constexpr int LateAnswerPeriods = 3;

    TelbusFWManager(TreeModel *tree, FirmwareHistoryPort *history, QObject *parent = nullptr);
    ~TelbusFWManager() override;

    void setOperatorDialogs(OperatorDialogs *dialogs) { m_dialogs = dialogs; }
    // Milliseconds since the epoch (UTC): creation times and send stamps.
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }
    void setTempPrefix(const QString &prefix) { m_tempPrefix = prefix; }
    QString tempPrefix() const { return m_tempPrefix; }
    // The update repeat (5000 ms); tests make it short.
    void setUpdatePeriod(quint32 ms) { m_updatePeriod = ms; }

    void setDevice(const DeviceInfo &device) { m_device = device; }
    DeviceInfo device() const { return m_device; }
    void setWriteSettings(const FirmwareWriteSettings &s) { m_write = s; }
    const FirmwareWriteSettings &writeSettings() const { return m_write; }
    void setUpdateSettings(const FirmwareUpdateSettings &s) { m_update = s; }
    const FirmwareUpdateSettings &updateSettings() const { return m_update; }

    // The operations; each replaces the pending records when it could build all of its own,
    // and changes nothing (after a critical message) when it could not. True when started.
    bool sendErase();
    bool sendBlocks(); // 64-byte writes or the write command, by the block size
    bool sendBlocks64();
    bool sendBlocksViaTempFiles();
    bool sendBootMode();
    bool sendFirmwareUpdate();

    // Write transfer states (the dialog's transmit button).
    bool startWrite(); // Idle: sendBlocks, then Sending while something is pending
    void pause();
    void resume(); // settings already checked again by the caller

    WriteState writeState() const { return m_state; }
    Operation operation() const { return m_operation; }
    int pendingCount() const { return m_pending.size(); }
    QSharedPointer<const TelbusTableRecord> head() const;
    quint32 expectedAck() const { return m_pending.isEmpty() ? 0 : m_pending.first().expected; }
    quint32 repeatPeriod() const { return m_period; }
    bool isTimerActive() const { return m_timer.isActive(); }
    // Clock time at which the head goes again (the timer's start plus its period); -1 when idle.
    qint64 nextSendAt() const;
    QStringList tempFiles() const { return m_tempFiles; }
    QString statusText() const { return m_status; }
    // Records handed to the History since construction.
    int sentCount() const { return m_sent; }

    static quint32 crc32(const QByteArray &bytes);
    // The value that the unit's acknowledgement of a record carries: the record's value under
    // the write command's chosen address field id, whatever the record (0 without that field).
    static quint32 ackValue(const TelbusTableRecord &record, int ackField);

public slots:
    void slotTimeoutSend();
    void slotIncomingMsgHandle(QSharedPointer<TelbusTableRecord> rec_ptr);
    void slotCancelPressed();
    void removeTempFiles();

signals:
    void statusChanged(const QString &text);
    void writeStateChanged(TelbusFWManager::WriteState state);
    // An operation ended: complete when every record was acknowledged.
    void finished(bool complete);

private:
    struct Pending
    {
        QSharedPointer<TelbusTableRecord> record;
        quint32 expected = 0; // set when the operation starts
    };
    struct Built
    {
        QList<Pending> records;
        QStringList tempFiles;
    };

    bool readFile(QByteArray *content, QString *error) const;
    bool checkFits(qint64 fileSize, bool padded, QString *error) const;
    bool buildBlocks64(Built *out, QString *error) const;
    bool buildBlocksViaTempFiles(Built *out, QString *error) const;
    void startOperation(Operation op, Built built, quint32 period, int ackField);
    // Said under the caller's place: each failure counts apart.
    void reportFailure(const QString &text, const QStringList &writtenTempFiles = {}, CodePlace place = {});
    void deleteFiles(const QStringList &paths, bool remove);
    void sendHead();
    void retireHead();
    bool takeLateAck(quint32 value);
    void dropExpiredLateAcks();
    void startTimer();
    void finish(bool complete);
    void setStatus(const QString &text);
    void setWriteState(WriteState state);
    qint64 now() const;

    QPointer<TreeModel> m_tree;
    QPointer<FirmwareHistoryPort> m_history;
    OperatorDialogs *m_dialogs = nullptr;
    std::function<qint64()> m_clock;
    QString m_tempPrefix;
    quint32 m_updatePeriod = DefaultUpdatePeriodMs;

    DeviceInfo m_device;
    DeviceInfo m_activeDevice; // the unit of the records pending: it alone acknowledges them
    FirmwareWriteSettings m_write;
    FirmwareUpdateSettings m_update;

    QTimer m_timer;
    quint32 m_period = 0;
    qint64 m_timerStartedAt = -1;
    WriteState m_state = WriteState::Idle;
    Operation m_operation = Operation::None;
    QList<Pending> m_pending;
    int m_headSends = 0; // times the head went out: acknowledgements count only once it did
    // When the head's sendings not yet matched by an answer (also while paused) stop being
    // answerable, oldest first; expired ones are dropped.
    QList<qint64> m_headOpen;
    // Acknowledgements the unit may still send for records that left the list, by value, each
    // with the time it stops being expected: every sending of a record can be answered, and an
    // answer can come late. The answer carries only the value, so a late one is told from the
    // answer to the head by counting.
    QHash<quint32, QList<qint64>> m_lateAcks;
    QStringList m_tempFiles;
    QString m_status;
    int m_sent = 0;
};
