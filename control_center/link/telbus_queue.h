#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QTimer>

#include <functional>

class QAbstractItemView;
class TelbusTableModel;
class TelbusTableRecord;

// Sends the rows of a queue table by their send times and repeats a command that is followed by
// its expected reply row until that reply arrives. Event-driven: run() starts the engine and
// returns at once; the end of the run is signalRunFinished with its outcome. Rows the engine has
// dealt with leave the table by identity, so rows the operator deleted, sent or moved meanwhile
// never make it remove or resend the wrong row. One engine per run; GUI thread only.
class TelbusQueue : public QObject
{
    Q_OBJECT
public:
    using RecordPtr = QSharedPointer<TelbusTableRecord>;
    // Milliseconds since the epoch (UTC).
    using Clock = std::function<qint64()>;

    enum class Outcome
    {
        Completed, // every item was sent and every expected reply arrived
        Stopped,   // stop(): the operator paused or stopped, the dock went away or the program quits
        Failed     // an expected reply did not come in time
    };
    Q_ENUM(Outcome)

    struct Item
    {
        RecordPtr command; // absent for a reply row without a command before it
        RecordPtr reply;   // absent for a lone command
    };

    // Resending faster than this floods the link and the History with copies.
    static constexpr int MinRepeatPeriodMs = 50;
    static constexpr int DefaultReplyTimeoutMs = 60000;
    static constexpr int DefaultTickMs = 1000;

    explicit TelbusQueue(QObject *parent = nullptr);
    TelbusQueue(QAbstractItemView *view, TelbusTableModel *model, int minTimeGap_ms, int queueTimer_ms,
                QObject *parent = nullptr);
    // Stops the timers without reporting: the owner that deletes a running engine reports it.
    ~TelbusQueue() override;

    // Set before run(); tests give a clock and short periods so they need not wait.
    void setClock(Clock clock);
    void setTickInterval(int ms);
    void setReplyTimeout(int ms);
    int replyTimeout() const { return m_replyTimeoutMs; }
    // max(queue timer, minimum gap), never below MinRepeatPeriodMs.
    int repeatPeriod() const;
    int tickInterval() const { return m_tickMs; }

    const QList<Item> &items() const { return m_items; }
    bool isRunning() const { return m_running; }
    bool isAwaitingReply() const { return !m_awaited.isNull(); }
    bool isQueueTimerActive() const { return m_queueTimer.isActive(); }
    bool isRepeatTimerActive() const { return m_repeatTimer.isActive(); }

    // Starts sending: -1 (and stopped at once) when there is nothing to send, else 0.
    int run();
    // Ends a run as Stopped (nothing happens after it); drops the remaining items.
    void stop();
    // An incoming record: completes the awaited reply when it matches it.
    void replyReceived(QSharedPointer<TelbusTableRecord> rec);

    // A reply row: a DATAIN packet, or without a packet description a record coming in.
    static bool isReply(const TelbusTableRecord &rec);
    // The incoming record is the expected reply: same message id, from the reply row's source
    // address, coming in, and live (a record read back from a log never answers).
    static bool matchesReply(const TelbusTableRecord &incoming, const TelbusTableRecord &expected);
    static QList<Item> buildItems(TelbusTableModel *model);

signals:
    void signalSendFromQueue(QSharedPointer<TelbusTableRecord> rec_ptr);
    void signalStopQueue();
    // The run ended; reason is empty for a completed run.
    void signalRunFinished(TelbusQueue::Outcome outcome, QString reason);

public slots:
    void on_tick();
    void on_queue_timer();
    void on_repeat_timer();

private:
    qint64 now() const { return m_clock(); }
    void initTimers();
    void finish(Outcome outcome, const QString &reason);
    void forgetAwaited();
    // Drops the items whose rows the operator took away; true when the head item changed.
    bool prune();
    bool inTable(const RecordPtr &rec) const;
    int rowOf(const RecordPtr &rec) const;
    void removeRow(const RecordPtr &rec);
    // The head item is done: its rows leave the table and the next item is looked at at once.
    void completeHead();
    void dropHead();
    void skipOverdue();
    void reportSkipped(const Item &item) const;
    bool replyTimedOut();
    // What one look at the queue may do: a tick skips overdue items and sends at most one; a
    // timer event sends at most one; after a completion the engine only looks.
    enum class Pass
    {
        Tick,
        Timer,
        Look
    };
    // Looks at the head until it has to wait: awaits its reply, arms the queue timer, or sends it
    // when it is overdue and the pass may still send. Runs at each tick and timer event and at
    // once after each completion, so the queue timer is armed for the next item in time.
    void advance(Pass pass);
    void advanceOnce();
    // Sends the head; a lone command is then done (its row leaves), one with a reply awaits it.
    void sendHead();
    void send(const RecordPtr &rec);

    QPointer<QAbstractItemView> m_view;
    QPointer<TelbusTableModel> m_model;
    QList<Item> m_items;
    RecordPtr m_awaited;
    RecordPtr m_repeat;
    qint64 m_waitStart = 0; // first sending of the awaited reply's command, or start of the wait
    qint64 m_lastSend = 0;
    int m_queueTimerMs = 250;
    int m_minTimeGapMs = 100;
    int m_tickMs = DefaultTickMs;
    int m_replyTimeoutMs = DefaultReplyTimeoutMs;
    bool m_running = false;
    bool m_advancing = false;
    bool m_maySkip = false;
    int m_sendsLeft = 0;
    bool m_again = false;
    Clock m_clock;
    QTimer m_tick;
    QTimer m_queueTimer;
    QTimer m_repeatTimer;
    QMetaObject::Connection m_quitBinding;
};
