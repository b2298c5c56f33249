#pragma once

#include <QAbstractTableModel>
#include <QByteArray>
#include <QList>
#include <QModelIndexList>
#include <QPersistentModelIndex>
#include <QSharedPointer>
#include <QVariant>

#include "telbus_message.h"

class QTimer;
class TelbusTableRecord;
class TreeModel;
struct tgs_telbus_to_app_t;

// The common base of every table of records (History, repeat list, queues, schedules): fifteen
// columns over the model's own copies of the records, the intake slots through which senders hand
// commands to the History, the queue files and the clipboard. Storage lives in the concrete
// models (EditableTableModel, ReadOnlyTableModel). GUI thread only.
class TelbusTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    using RecordPtr = QSharedPointer<TelbusTableRecord>;

    enum Column
    {
        ColDir = 0,
        ColStatus,
        ColCreated,
        ColReceiver,
        ColSender,
        ColMessage,
        ColPacket,
        ColSystem,
        ColModule,
        ColRecordId,
        ColCallsign,
        ColData,
        ColTimeToSend,
        ColNotes,
        ColAbsTimeToSend,
        ColumnCount
    };

    // Limits of the binary queue image: a u16 row count and i32 send times.
    static constexpr int MaxImageRows = 0xFFFF;
    // A queue text file larger than this is refused before reading.
    static constexpr qint64 MaxQueueFileSize = 32 * 1024 * 1024;

    explicit TelbusTableModel(TreeModel *treeModel);
    ~TelbusTableModel() override;

    // The virtual interface of the concrete models.
    virtual TelbusTableRecord *recordAt(const QModelIndex &index) const;
    virtual TelbusTableRecord *nextRecord(bool restart);
    virtual TelbusTableRecord *recordAtRow(int row) const;
    virtual RecordPtr sharedRecordAtRow(int row) const;
    virtual QList<TelbusTableRecord *> recordsOfIndexes(const QModelIndexList &list) const;
    virtual void swapRows(int recordIdA, int recordIdB);
    virtual RecordPtr recordById(int id) const;
    virtual RecordPtr recordAndRowById(int id, int *row) const;
    virtual bool validate();
    virtual bool validateRows(bool *ackOrderOk, bool *timeOk);
    void setTimeShift(int seconds) { m_timeShift = seconds; }
    int timeShift() const { return m_timeShift; }
    virtual bool isValidIndex(const QModelIndex &index) const;
    QVariant recordData(const RecordPtr &record, const QModelIndex &index, int role) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    int count() const { return m_rowCount; }
    uint maxDepth() const { return m_maxDepth; }
    bool isHistoryEnabled() const { return m_historyEnabled; }
    TreeModel *treeModel() const { return m_treeModel; }

    QObject *owner() const { return m_owner; }
    void setOwner(QObject *owner) { m_owner = owner; }

    // Painted and scrolled flags: cleared by every append, set by the docks afterwards.
    bool repaintDone() const { return m_repaintDone; }
    void setRepaintDone(bool done) { m_repaintDone = done; }
    bool autoscrollDone() const { return m_autoscrollDone; }
    void setAutoscrollDone(bool done) { m_autoscrollDone = done; }

    // Delayed mode: while it is on the History dock parks received records here; each tick of
    // the model's timer moves them into the table (switching the mode off moves them at once).
    void setRepaintTimer(bool on, int ms);
    bool repaintEnabled() const { return m_repaintEnabled; }
    int repaintInterval() const { return m_repaintInterval; }
    void delayRecord(const RecordPtr &record);
    int delayedCount() const { return m_delayedRecords.size(); }

    // The row of a command being sent; slotCommandSent removes it.
    void setSentIndex(const QModelIndex &index) { m_sentIndex = index; }

    bool removeRecordRow(int row);
    int appendRecordCopy(const RecordPtr &record);

    // A record of a message record that the gateway reported; stores nothing.
    RecordPtr recordFromServer(const tgs_telbus_to_app_t &header, const QByteArray &data,
                               const QString &callsign);

    // Queue files and the clipboard.
    int binaryQueueImage(QByteArray *out);
    bool loadQueueFile(const QString &path);
    int insertFromClipboardText(const QString &text);

public slots:
    virtual void clearTable();
    virtual void slotCommandChanged(QSharedPointer<TelbusTableRecord> cmd_ptr, QObject *pSender);
    virtual void slotNewCmdPacketEditFromSel(const QModelIndex &current, const QModelIndex &previous);

    void setMaxDepth(uint maxDepth);
    void slotEnableHistory(bool enable) { m_historyEnabled = enable; }
    void slotUpdateFromCmdEditor(QSharedPointer<TelbusTableRecord> cmd);
    void slotInsertFromQue(QSharedPointer<TelbusTableRecord> cmd_ptr);
    void slotSentFromTree(QSharedPointer<TelbusTableRecord> cmd_ptr);
    void slotInsertFromRepeatList(QSharedPointer<TelbusTableRecord> cmd_ptr);
    void slotInsertFromTable(QSharedPointer<TelbusTableRecord> cmd_ptr);
    void slotNewFromTelbus(telbus_message msg, QByteArray data);
    void slotDeleteFromBtn(QModelIndexList selection);
    void slotCommandSent();
    void slotFlushDelayedRecords();

    int slotSaveTableNative(const QString &fname);
    int slotSaveTableNative(QString &saveStream, QModelIndexList *pSaveIndexes);
    int slotSaveTableBinary(const QString &fname);

signals:
    void signalIncomingMsg(QSharedPointer<TelbusTableRecord> msg_ptr);
    void signalNewCmdPacketEdit(QSharedPointer<TelbusTableRecord> msg_ptr);
    void signalSendFromHistory(QSharedPointer<TelbusTableRecord> msg_ptr);
    void signalMaxDepthChanged(uint maxDepth);
    void changeTimeToSend(QVariant val, int row = 0, bool update_view = false);
    void isAbout2Remove1st();

protected:
    // The concrete models append `m_pendingRecord` in insertRows and number it from here.
    int takeNextRecordId() { return m_nextRecordId++; }
    // A model's own copy of a record, its gateway stamp included.
    static RecordPtr copyOf(const TelbusTableRecord &record);
    // Rows of the selection, each once, in ascending order, only rows that exist.
    QList<int> selectedRows(const QModelIndexList &list) const;

    RecordPtr m_pendingRecord;
    int m_rowCount = 0;
    uint m_maxDepth = 0;

private:
    void intake(const RecordPtr &cmd_ptr, const char *slotName);
    // Rows read from a file or pasted: added as the command editor adds them, validated once.
    void appendLoadedRecords(const QList<RecordPtr> &records);
    QList<RecordPtr> allRecords(int *missingRow) const;

    QPersistentModelIndex m_sentIndex;
    TreeModel *m_treeModel = nullptr;
    int m_nextRecordId = 1;
    QTimer *m_repaintTimer = nullptr;
    int m_repaintInterval = 50;
    bool m_repaintEnabled = false;
    QList<RecordPtr> m_delayedRecords;
    int m_timeShift = 10;
    QObject *m_owner = nullptr;
    bool m_historyEnabled = true;
    bool m_autoscrollDone = true;
    bool m_repaintDone = true;
    bool m_validationDeferred = false;
    bool m_adoptRecords = false;
};
