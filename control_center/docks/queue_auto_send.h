#pragma once

#include "table_validation.h"
#include "telbus_queue.h"

#include <QObject>
#include <QPointer>
#include <QSharedPointer>

#include <functional>

class QAbstractItemView;
class TelbusTableModel;
class TelbusTableRecord;

// What the queue dock does with its table, without widgets: Send (the selected row leaves the
// table), a copy of the selected row, and the automatic run with Pause and Stop over one queue
// engine per run. The dock shows the results and forwards what is to be sent. GUI thread only.
class QueueAutoSend : public QObject
{
    Q_OBJECT
public:
    using RecordPtr = QSharedPointer<TelbusTableRecord>;

    enum class Press
    {
        Started, // a run started (it may already have ended, see queueCompleted)
        Paused,  // the press paused a run
        Refused  // the table failed validation: nothing started
    };
    enum class SendResult
    {
        Sent,
        Empty,
        DataIn // an expected reply row is never sent
    };

    QueueAutoSend(TelbusTableModel *model, QAbstractItemView *view, QObject *parent = nullptr);
    ~QueueAutoSend() override;

    int minTimeGap() const { return m_minTimeGapMs; }
    void setMinTimeGap(int ms) { m_minTimeGapMs = ms; }
    int queueTimer() const { return m_queueTimerMs; }
    void setQueueTimer(int ms) { m_queueTimerMs = ms; }
    // How long each run waits for an expected reply before it fails.
    int replyTimeout() const { return m_replyTimeoutMs; }
    void setReplyTimeout(int ms) { m_replyTimeoutMs = ms; }
    // Called on each new engine before it runs (tests give it a clock or a shorter reply bound).
    void setEngineSetup(std::function<void(TelbusQueue *)> setup) { m_engineSetup = std::move(setup); }

    bool isRunning() const { return m_running; }
    bool isPaused() const { return m_paused; }
    TelbusQueue *engine() const { return m_engine; }
    const TableValidation &lastValidation() const { return m_validation; }

    // AutoSend, or Pause while a run is going (Pause never depends on validation).
    Press autoSend();
    void pause();
    // Ends a run, reported as not completed, and empties the table.
    void stop();
    // Ends a run because the dock goes away; the run is reported as not completed.
    void shutdown();
    void replyReceived(QSharedPointer<TelbusTableRecord> rec);

    // Send, Return and Enter: the selected row (row 0 without a selection) leaves the table and
    // the row after it becomes the selection.
    SendResult sendSelected();
    // Ctrl+T: a copy of the selected row; the row stays. False without a selection or for a reply.
    bool sendCopyOfSelected();

    // After a pause: absolute times cut to whole seconds, delays at least the gap; replies kept.
    static void reapplySendTimes(TelbusTableModel *model, int minTimeGapMs);
    static bool isDataIn(const TelbusTableRecord &rec);

signals:
    void sendRecord(QSharedPointer<TelbusTableRecord> rec);
    void runningChanged(bool running);
    // A run ended: true only when every item was sent and every expected reply arrived.
    void queueCompleted(bool success);

private:
    void onRunFinished(TelbusQueue::Outcome outcome, const QString &reason);
    void releaseEngine();
    void clearQueue();

    QPointer<TelbusTableModel> m_model;
    QPointer<QAbstractItemView> m_view;
    QPointer<TelbusQueue> m_engine;
    std::function<void(TelbusQueue *)> m_engineSetup;
    TableValidation m_validation;
    int m_minTimeGapMs = 100;
    int m_queueTimerMs = 250;
    int m_replyTimeoutMs = TelbusQueue::DefaultReplyTimeoutMs;
    bool m_running = false;
    bool m_paused = false;
    enum class Ending
    {
        None,
        Pause,
        Stop
    } m_ending = Ending::None;
};
