/*
 * Turns the rows of a queue table into items, each a command paired with the reply row right after
 * it, and sends them on their times from a running engine. run() starts a tick timer, and every
 * tick, queue-timer event or completion goes through advance(). That path first drops items whose
 * rows the operator removed, then skips items that a later absolute time has overtaken, then
 * checks the reply timeout, and finally waits for, arms the timer for, or sends the head. A head
 * with a reply row is resent by the repeat timer until replyReceived() matches it. finish() is the
 * single end of a run: it stops all three timers, clears the items and the awaited state, and
 * emits both signals.
 */
#include "telbus_queue.h"

#include "line_limiter.h"
#include "telbus_packet_record.h"
#include "telbus_table_model.h"
#include "telbus_table_record.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QItemSelectionModel>

#include <algorithm>
#include <cmath>

namespace {

// With a packet description only a COMMAND packet counts; without one, any row that is not
// incoming counts. buildItems asks this only of rows after the first.
bool isCommandRow(const TelbusTableRecord &rec)
{
    if (rec.packetDef)
        return rec.packetDef->PacType == TelbusPacketRecord::COMMAND;
    return rec.direction != TelbusTableRecord::DIR_IN;
}

// For example, msg_id 26, dst 5 and record id 7 give "0x1A to 0x5 (row id 7)".
QString describe(const TelbusTableRecord &rec)
{
    return QStringLiteral("0x%1 to 0x%2 (row id %3)")
        .arg(QString::number(rec.msg.msg_id, 16).toUpper())
        .arg(QString::number(rec.msg.dst, 16).toUpper())
        .arg(rec.recordId);
}

} // namespace

TelbusQueue::TelbusQueue(QObject *parent) : QObject(parent)
{
    initTimers();
}

TelbusQueue::TelbusQueue(QAbstractItemView *view, TelbusTableModel *model, int minTimeGap_ms,
                         int queueTimer_ms, QObject *parent)
    : QObject(parent), m_view(view), m_model(model), m_queueTimerMs(queueTimer_ms),
      m_minTimeGapMs(minTimeGap_ms)
{
    initTimers();
    m_items = buildItems(model);
}

TelbusQueue::~TelbusQueue()
{
    m_running = false;
    m_tick.stop();
    m_queueTimer.stop();
    m_repeatTimer.stop();
}

void TelbusQueue::initTimers()
{
    m_clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    m_queueTimer.setSingleShot(true);
    m_queueTimer.setTimerType(Qt::PreciseTimer);
    m_repeatTimer.setSingleShot(true);
    m_repeatTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_tick, &QTimer::timeout, this, &TelbusQueue::on_tick);
    connect(&m_queueTimer, &QTimer::timeout, this, &TelbusQueue::on_queue_timer);
    connect(&m_repeatTimer, &QTimer::timeout, this, &TelbusQueue::on_repeat_timer);
}

void TelbusQueue::setClock(Clock clock)
{
    // An empty function is ignored, so now() always has a clock to call.
    if (clock)
        m_clock = std::move(clock);
}

void TelbusQueue::setTickInterval(int ms)
{
    // Zero or negative becomes 1 ms.
    m_tickMs = std::max(ms, 1);
}

void TelbusQueue::setReplyTimeout(int ms)
{
    m_replyTimeoutMs = std::max(ms, 1);
}

int TelbusQueue::repeatPeriod() const
{
    // For example, queue timer 250 and gap 100 give 250; queue timer 20 and gap 30 give the floor
    // of 50.
    return std::max({m_queueTimerMs, m_minTimeGapMs, int(MinRepeatPeriodMs)});
}

bool TelbusQueue::isReply(const TelbusTableRecord &rec)
{
    if (rec.packetDef)
        return rec.packetDef->PacType == TelbusPacketRecord::DATAIN;
    return rec.direction == TelbusTableRecord::DIR_IN;
}

bool TelbusQueue::matchesReply(const TelbusTableRecord &incoming, const TelbusTableRecord &expected)
{
    return incoming.live && incoming.direction == TelbusTableRecord::DIR_IN &&
           incoming.msg.msg_id == expected.msg.msg_id && incoming.msg.src == expected.msg.src;
}

// Rows [reply, cmd, reply, cmd, cmd] give {-, r0}, {c1, r2}, {c3, -}, {c4, -}. Row 0 is taken as a
// command whenever it is not a reply; a later row that is neither is skipped. A null record ends
// the scan.
QList<TelbusQueue::Item> TelbusQueue::buildItems(TelbusTableModel *model)
{
    QList<Item> items;
    if (!model)
        return items;
    const int rows = model->count();
    int row = 0;
    while (row < rows) {
        const RecordPtr rec = model->sharedRecordAtRow(row);
        if (!rec)
            break;
        const RecordPtr next = row + 1 < rows ? model->sharedRecordAtRow(row + 1) : RecordPtr();
        if (row == 0 && isReply(*rec)) {
            // A reply at the top is awaited without a command; it is never sent.
            items.append({RecordPtr(), rec});
            row = 1;
            continue;
        }
        if (row > 0 && !isCommandRow(*rec)) {
            ++row; // a reply that follows no command belongs to no item
            continue;
        }
        if (next && isReply(*next)) {
            items.append({rec, next});
            row += 2;
        } else {
            items.append({rec, RecordPtr()});
            ++row;
        }
    }
    return items;
}

int TelbusQueue::run()
{
    // A second run() while running does nothing and still returns 0.
    if (m_running)
        return 0;
    // stop() while not running clears and emits signalStopQueue, but not signalRunFinished.
    if (m_items.isEmpty()) {
        stop();
        return -1;
    }
    m_running = true;
    // Quitting ends the run: nothing may keep sending, or keep the program waiting, after it.
    if (QCoreApplication *app = QCoreApplication::instance())
        m_quitBinding = connect(app, &QCoreApplication::aboutToQuit, this,
                                [this] { finish(Outcome::Stopped, tr("The application quits")); });
    // The first relative delay counts from the start of the run.
    m_lastSend = now();
    // The first look happens at once, so an overdue first command goes without waiting a tick; the
    // tick starts only if that look did not already end the run.
    advance(Pass::Tick);
    if (m_running)
        m_tick.start(m_tickMs);
    return 0;
}

void TelbusQueue::stop()
{
    if (m_running) {
        finish(Outcome::Stopped, tr("Stopped"));
        return;
    }
    m_tick.stop();
    m_queueTimer.stop();
    m_repeatTimer.stop();
    m_items.clear();
    forgetAwaited();
    emit signalStopQueue();
}

void TelbusQueue::finish(Outcome outcome, const QString &reason)
{
    // This guard makes the end report once per run, whichever of stop, quit, timeout or completion
    // comes first.
    if (!m_running)
        return;
    m_running = false;
    disconnect(m_quitBinding);
    m_tick.stop();
    m_queueTimer.stop();
    m_repeatTimer.stop();
    m_items.clear();
    forgetAwaited();
    emit signalStopQueue();
    emit signalRunFinished(outcome, reason);
}

void TelbusQueue::forgetAwaited()
{
    m_awaited.clear();
    m_repeat.clear();
    m_repeatTimer.stop();
}

// ---- the table ----

bool TelbusQueue::inTable(const RecordPtr &rec) const
{
    if (!m_model || !rec)
        return false;
    // Identity counts, not the id alone: another record under the same id is not this row. The row
    // scan is the fallback.
    if (m_model->recordById(int(rec->recordId)) == rec)
        return true;
    return rowOf(rec) >= 0;
}

int TelbusQueue::rowOf(const RecordPtr &rec) const
{
    if (!m_model || !rec)
        return -1;
    int row = -1;
    if (m_model->recordAndRowById(int(rec->recordId), &row) == rec && row >= 0)
        return row;
    for (int r = 0; r < m_model->count(); ++r)
        if (m_model->sharedRecordAtRow(r) == rec)
            return r;
    return -1;
}

void TelbusQueue::removeRow(const RecordPtr &rec)
{
    const int row = rowOf(rec);
    if (row < 0)
        return;
    if (m_view && m_view->selectionModel() && m_view->selectionModel()->currentIndex().row() == row) {
        m_view->clearSelection();
        m_view->selectionModel()->clearSelection();
        m_view->selectionModel()->clearCurrentIndex();
    }
    m_model->removeRecordRow(row);
}

bool TelbusQueue::prune()
{
    bool headChanged = false;
    // After a removal i stays put, so the item that moved into slot i, possibly the new head, is
    // checked too.
    for (int i = 0; i < m_items.size();) {
        Item &item = m_items[i];
        const bool commandGone = item.command && !inTable(item.command);
        const bool replyGone = item.reply && !inTable(item.reply);
        if (!commandGone && !replyGone) {
            ++i;
            continue;
        }
        const bool head = i == 0;
        const bool sentAndWaiting = head && m_awaited && item.command && m_repeat == item.command;
        // A reply row deleted before its command was sent only turns the item into a lone command.
        // The whole item goes once its command is gone, when it had no command, or when the
        // command is already sent and awaiting.
        if (commandGone || !item.command || sentAndWaiting) {
            // The operator took the command (sent it by hand or deleted it), or the reply row of
            // a command already sent: the item is over, and its other row goes with it.
            removeRow(item.reply);
            removeRow(item.command);
            m_items.removeAt(i);
            if (head) {
                forgetAwaited();
                m_queueTimer.stop();
                if (sentAndWaiting)
                    m_lastSend = now(); // the item ended now; an unsent one never started
                headChanged = true;
            }
            continue;
        }
        item.reply.clear(); // the expected reply row was deleted: a lone command now
        ++i;
    }
    return headChanged;
}

void TelbusQueue::dropHead()
{
    if (m_items.isEmpty())
        return;
    const Item head = m_items.takeFirst();
    removeRow(head.reply);
    removeRow(head.command);
    // Relative delays of the next item count from the end of this one.
    m_lastSend = now();
}

void TelbusQueue::completeHead()
{
    forgetAwaited();
    dropHead();
    // The next item's delay counts from now: look at it at once, so that its queue timer is
    // armed in time, but send nothing before the next tick or that timer.
    advance(Pass::Look);
}

// ---- the run ----

void TelbusQueue::on_tick()
{
    advance(Pass::Tick);
}

void TelbusQueue::advance(Pass pass)
{
    // A send may come back here through a direct connection: the loop below looks again, within
    // what the pass that is running may still do.
    if (m_advancing) {
        m_again = true;
        return;
    }
    m_advancing = true;
    m_maySkip = pass == Pass::Tick;
    // Tick and Timer passes may send one command; Look may send none. A nested call only sets
    // m_again, so the rerun shares this budget.
    m_sendsLeft = pass == Pass::Look ? 0 : 1;
    do {
        m_again = false;
        advanceOnce();
    } while (m_again && m_running);
    m_advancing = false;
}

void TelbusQueue::advanceOnce()
{
    for (;;) {
        if (!m_running)
            return;
        prune();
        if (m_items.isEmpty()) {
            finish(Outcome::Completed, QString());
            return;
        }
        if (m_maySkip) {
            m_maySkip = false;
            skipOverdue();
        }
        if (replyTimedOut())
            return;
        const Item &head = m_items.first();
        // An item without a command, or one whose reply is awaited, only waits; the reply timeout
        // starts when the wait begins.
        if (!head.command || m_awaited) {
            if (head.reply && !m_awaited) {
                m_awaited = head.reply;
                m_waitStart = now();
            }
            return;
        }
        const qint64 t = now();
        const RecordPtr &cmd = head.command;
        // Absolute times and delays are in seconds. For example, delay 2.5, last send 10000 and
        // now 12300 give due 200; with a 1000 ms tick the queue timer is armed for 200 ms.
        const qint64 due = cmd->isAbsTime ? qint64(std::trunc(cmd->absTime * 1000.0)) - t
                                          : qint64(std::trunc(cmd->delay * 1000.0 + double(m_lastSend))) - t;
        if (due > 0 && due < m_tickMs) {
            if (!m_queueTimer.isActive())
                m_queueTimer.start(int(due));
            return;
        }
        // Only a strictly negative due is sent here; due 0 waits for the next tick.
        if (due >= 0)
            return; // due now or later: the next tick looks again
        if (m_sendsLeft == 0)
            return; // one send per tick or timer event: the next tick sends it
        --m_sendsLeft;
        sendHead();
    }
}

void TelbusQueue::skipOverdue()
{
    const qint64 t = now();
    // The first later command whose absolute time has passed makes every item before it go, the
    // head included.
    for (int i = 1; i < m_items.size(); ++i) {
        const RecordPtr &cmd = m_items.at(i).command;
        if (!cmd || !cmd->isAbsTime || qint64(std::trunc(cmd->absTime * 1000.0)) >= t)
            continue;
        for (int k = 0; k < i; ++k)
            reportSkipped(m_items.first());
        for (int k = 0; k < i; ++k) {
            forgetAwaited();
            dropHead();
        }
        m_queueTimer.stop();
        forgetAwaited();
        break;
    }
}

void TelbusQueue::reportSkipped(const Item &item) const
{
    // One line for each item the operator queued: a run's outcome is never summed up.
    const LineLimiter::Unlimited eachItem;
    if (item.command && m_repeat == item.command)
        qWarning().noquote() << tr("TelbusQueue: a later command is overdue; the reply to %1 is no longer "
                                   "awaited")
                                    .arg(describe(*item.command));
    else if (item.command)
        qWarning().noquote() << tr("TelbusQueue: a later command is overdue; %1 skipped without being sent")
                                    .arg(describe(*item.command));
    else if (item.reply)
        qWarning().noquote() << tr("TelbusQueue: a later command is overdue; the reply %1 is no longer "
                                   "awaited")
                                    .arg(describe(*item.reply));
}

bool TelbusQueue::replyTimedOut()
{
    // The wait counts from the first send or the start of the wait; repeats do not restart it.
    // With 60000 ms the reason says "60 s".
    if (!m_awaited || now() - m_waitStart < m_replyTimeoutMs)
        return false;
    const QString what = m_repeat ? tr("the reply %1 to %2").arg(describe(*m_awaited), describe(*m_repeat))
                                  : tr("the reply %1").arg(describe(*m_awaited));
    const QString reason = tr("TelbusQueue: %1 did not come within %2 s; the run failed")
                               .arg(what)
                               .arg(m_replyTimeoutMs / 1000.0);
    qCritical().noquote() << reason;
    finish(Outcome::Failed, reason);
    return true;
}

void TelbusQueue::on_queue_timer()
{
    if (!m_running)
        return;
    // The head the timer was armed for may have been taken by the operator: look again.
    if (prune() || m_items.isEmpty()) {
        advance(Pass::Timer);
        return;
    }
    if (m_awaited)
        return;
    // The timer was armed for this head's due time, so it is sent without a new due check. The
    // Look pass after it may arm the next item's timer but sends nothing.
    sendHead();
    advance(Pass::Look);
}

void TelbusQueue::sendHead()
{
    m_queueTimer.stop();
    const Item head = m_items.first();
    if (!head.command) {
        qCritical().noquote() << "TelbusQueue::sendCommand, empty command.";
        return;
    }
    send(head.command);
    // send() may reenter through a direct connection and end the run or change the head. The
    // awaited state is set only while the same command is still at the head.
    if (!m_running || m_items.isEmpty() || m_items.first().command != head.command)
        return;
    if (head.reply) {
        m_repeat = head.command;
        m_awaited = head.reply;
        m_waitStart = now();
        m_repeatTimer.start(repeatPeriod());
        return;
    }
    forgetAwaited();
    dropHead();
}

void TelbusQueue::send(const RecordPtr &rec)
{
    // Each send, repeats included, restamps the record with the engine clock.
    rec->created = QDateTime::fromMSecsSinceEpoch(now(), Qt::UTC);
    emit signalSendFromQueue(rec);
}

void TelbusQueue::on_repeat_timer()
{
    if (!m_running)
        return;
    if (prune() || m_items.isEmpty()) {
        advance(Pass::Look);
        return;
    }
    // The timeout is checked before resending, so no copy goes out after a failed run.
    if (replyTimedOut())
        return;
    if (m_repeat)
        send(m_repeat);
    // The timer is rearmed only while a reply is still awaited.
    if (m_awaited && m_running)
        m_repeatTimer.start(repeatPeriod());
}

void TelbusQueue::replyReceived(QSharedPointer<TelbusTableRecord> rec)
{
    if (!m_running || !rec)
        return;
    // Pruning first keeps a deleted awaited row from completing the head.
    if (prune())
        advance(Pass::Look);
    // Only a live, incoming record with the awaited row's message id and source completes it; the
    // destination is not compared.
    if (!m_running || !m_awaited || !matchesReply(*rec, *m_awaited))
        return;
    completeHead();
}
