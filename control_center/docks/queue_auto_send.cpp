/*
 * Drives the queue table for its dock. Send removes the selected row from the model and emits it,
 * while a copy emits a new record and leaves the row in place. AutoSend validates the table,
 * builds a fresh TelbusQueue for each run and tracks it through m_running, m_paused and m_ending.
 * The end of a run arrives through onRunFinished. It uses m_ending, set by pause() or stop()
 * before they stop the engine, to choose between keeping the rows with re-applied times and
 * emptying the table. Pause and Stop with no run going act on the table at once.
 */
#include "queue_auto_send.h"

#include "telbus_packet_record.h"
#include "telbus_table_model.h"
#include "telbus_table_record.h"

#include <QAbstractItemView>
#include <QDebug>
#include <QItemSelectionModel>

#include <algorithm>
#include <cmath>

QueueAutoSend::QueueAutoSend(TelbusTableModel *model, QAbstractItemView *view, QObject *parent)
    : QObject(parent), m_model(model), m_view(view)
{
}

QueueAutoSend::~QueueAutoSend()
{
    // The engine is disconnected before deletion so that no signal from it reaches this object
    // while it is being destroyed.
    if (m_engine) {
        m_engine->disconnect(this);
        delete m_engine;
    }
}

bool QueueAutoSend::isDataIn(const TelbusTableRecord &rec)
{
    return rec.packetDef && rec.packetDef->PacType == TelbusPacketRecord::DATAIN;
}

QueueAutoSend::Press QueueAutoSend::autoSend()
{
    if (m_running) {
        pause();
        return Press::Paused;
    }
    m_paused = false;
    // The validation is kept for lastValidation() even when it refuses the run.
    m_validation = TableValidation::of(m_model);
    if (!m_validation.ok())
        return Press::Refused;

    // Each run gets a new engine built from the current gap, timer and reply timeout; the previous
    // engine is released first.
    releaseEngine();
    m_engine = new TelbusQueue(m_view, m_model, m_minTimeGapMs, m_queueTimerMs, this);
    m_engine->setReplyTimeout(m_replyTimeoutMs);
    if (m_engineSetup)
        m_engineSetup(m_engine);
    // Both connections are made before run(), so an end reported inside run() itself still reaches
    // onRunFinished.
    connect(m_engine, &TelbusQueue::signalSendFromQueue, this, &QueueAutoSend::sendRecord);
    connect(m_engine, &TelbusQueue::signalRunFinished, this, &QueueAutoSend::onRunFinished);
    m_running = true;
    m_ending = Ending::None;
    emit runningChanged(true);
    // m_running is checked again because an engine that finished inside run() has already gone
    // through onRunFinished, which cleared the flag and reported the end; without the check the
    // end would be reported twice.
    if (m_engine->run() != 0 && m_running) {
        // Nothing to send: the engine stopped at once without a run.
        m_running = false;
        m_paused = true;
        emit runningChanged(false);
        emit queueCompleted(false);
    }
    return Press::Started;
}

void QueueAutoSend::pause()
{
    m_paused = true;
    if (m_running && m_engine) {
        m_ending = Ending::Pause;
        m_engine->stop(); // onRunFinished re-applies the times
        return;
    }
    reapplySendTimes(m_model, m_minTimeGapMs);
}

void QueueAutoSend::stop()
{
    m_paused = false;
    if (m_running && m_engine) {
        m_ending = Ending::Stop;
        m_engine->stop(); // onRunFinished empties the table
        return;
    }
    clearQueue();
}

void QueueAutoSend::shutdown()
{
    if (m_running && m_engine)
        m_engine->stop();
}

void QueueAutoSend::replyReceived(QSharedPointer<TelbusTableRecord> rec)
{
    if (m_running && m_engine)
        m_engine->replyReceived(rec);
}

void QueueAutoSend::onRunFinished(TelbusQueue::Outcome outcome, const QString &reason)
{
    // The ending is read and reset first, so the next run starts from None whichever branch
    // returns.
    const Ending ending = m_ending;
    m_ending = Ending::None;
    m_running = false;
    emit runningChanged(false);
    // A completed run empties the table even when Pause or Stop was pressed while it finished.
    if (outcome == TelbusQueue::Outcome::Completed) {
        m_paused = false;
        clearQueue();
        emit queueCompleted(true);
        return;
    }
    if (ending == Ending::Stop) {
        clearQueue();
        emit queueCompleted(false);
        return;
    }
    // Paused, failed, or ended by the program quitting: the rows stay for a later AutoSend.
    m_paused = true;
    reapplySendTimes(m_model, m_minTimeGapMs);
    // A user's Pause reports nothing more; any other end is reported as not completed, with a
    // warning only when a reason is given and the outcome is not Failed.
    if (ending != Ending::Pause) {
        if (!reason.isEmpty() && outcome != TelbusQueue::Outcome::Failed)
            qWarning().noquote() << tr("Queue: the automatic sending ended: %1").arg(reason);
        emit queueCompleted(false);
    }
}

void QueueAutoSend::releaseEngine()
{
    if (!m_engine)
        return;
    m_engine->disconnect(this);
    // deleteLater defers the deletion to the event loop, and clearing the pointer at once lets the
    // new engine take its place.
    m_engine->deleteLater();
    m_engine.clear();
}

void QueueAutoSend::clearQueue()
{
    if (!m_model)
        return;
    // Times are cleared on every record before the table is emptied, so records still held through
    // shared pointers keep none.
    for (int row = 0; row < m_model->count(); ++row)
        if (TelbusTableRecord *r = m_model->recordAtRow(row))
            r->clearTimes();
    m_model->clearTable();
    if (m_view)
        m_view->reset();
}

void QueueAutoSend::reapplySendTimes(TelbusTableModel *model, int minTimeGapMs)
{
    if (!model)
        return;
    // The gap in seconds, never below zero: 100 ms gives 0.1, so a relative delay of 0.05 s
    // becomes 0.1 s, while an absolute time of 12.7 becomes 12. Incoming rows are expected replies
    // and keep their times.
    const double gap = std::max(minTimeGapMs, 0) / 1000.0;
    for (int row = 0; row < model->count(); ++row) {
        TelbusTableRecord *r = model->recordAtRow(row);
        if (!r || r->direction == TelbusTableRecord::DIR_IN)
            continue;
        if (r->isAbsTime) {
            r->absTime = std::floor(r->absTime);
        } else {
            r->delay = std::max(r->delay, gap);
            r->absTime = 0;
        }
    }
    model->validate();
}

QueueAutoSend::SendResult QueueAutoSend::sendSelected()
{
    if (!m_model || m_model->count() == 0) {
        qWarning().noquote() << tr("Queue is empty - nothing to send.");
        return SendResult::Empty;
    }
    QItemSelectionModel *sel = m_view ? m_view->selectionModel() : nullptr;
    QModelIndex index = m_model->index(0, 0);
    // Without a selection, row 0 is selected and sent. QModelIndex orders by row and then column,
    // so the minimum is the topmost selected cell.
    if (sel) {
        if (!sel->hasSelection())
            sel->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        const QModelIndexList selected = sel->selectedIndexes();
        if (!selected.isEmpty())
            index = *std::min_element(selected.cbegin(), selected.cend());
    }
    const RecordPtr rec = m_model->sharedRecordAtRow(index.row());
    if (!rec)
        return SendResult::Empty;
    if (isDataIn(*rec)) {
        qWarning().noquote() << tr("You try to send DATAIN, not COMMAND. Nothing has done.");
        return SendResult::DataIn;
    }
    // The status is set on the shared record before its row leaves the model, so the receiver of
    // sendRecord sees it waiting to be sent.
    rec->status = TelbusTableRecord::WAITSEND;
    const int row = index.row();
    if (m_model->count() == 1)
        m_model->clearTable();
    else
        m_model->removeRecordRow(row);
    // After the removal the same row number holds the following record, which becomes the
    // selection; when the last row was sent the index is invalid and the selection is cleared.
    const QModelIndex next = m_model->index(row, index.column());
    if (sel) {
        if (next.isValid())
            sel->setCurrentIndex(next, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        else
            sel->clear();
    }
    emit sendRecord(rec);
    return SendResult::Sent;
}

bool QueueAutoSend::sendCopyOfSelected()
{
    QItemSelectionModel *sel = m_view ? m_view->selectionModel() : nullptr;
    if (!m_model || !sel || !sel->hasSelection())
        return false;
    const QModelIndexList selected = sel->selectedIndexes();
    const QModelIndex index = *std::min_element(selected.cbegin(), selected.cend());
    const RecordPtr rec = m_model->sharedRecordAtRow(index.row());
    if (!rec)
        return false;
    if (isDataIn(*rec)) {
        qWarning().noquote() << tr("You try to send DATAIN, not COMMAND. Nothing has done.");
        return false;
    }
    // A new record copy-constructed from the row is emitted, so the record sent is not the table's
    // own row.
    emit sendRecord(RecordPtr::create(*rec));
    return true;
}
