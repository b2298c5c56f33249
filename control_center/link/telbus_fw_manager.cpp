/*
 * Sends a list of firmware records to one unit, one at a time, and moves on only when the unit's
 * acknowledgement carries the value expected for the head record. Each send goes into History
 * through the port and restarts a single-shot timer. The timeout sends the head again, so a record
 * repeats every period until it is answered. Sends that were not answered before their record left
 * the list are remembered by value with a deadline and swallowed once each, so their late answers
 * cannot advance a later record that expects the same value.
 */
#include "telbus_fw_manager.h"

#include "firmware_history_port.h"
#include "firmware_image.h"
#include "operator_dialogs.h"
#include "outside_text.h"
#include "telbus_table_record.h"
#include "tree_model.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>

#include <algorithm>
#include <iterator>

TelbusFWManager::TelbusFWManager(TreeModel *tree, FirmwareHistoryPort *history, QObject *parent)
    : QObject(parent), m_tree(tree), m_history(history)
{
    // The registration lets WriteState travel through queued signal connections.
    qRegisterMetaType<TelbusFWManager::WriteState>();
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &TelbusFWManager::slotTimeoutSend);
    if (history)
        connect(history, &FirmwareHistoryPort::incomingRecord, this, &TelbusFWManager::slotIncomingMsgHandle);
}

TelbusFWManager::~TelbusFWManager()
{
    m_timer.stop();
    m_pending.clear();
    deleteFiles(m_tempFiles, m_write.deleteTempFiles);
}

quint32 TelbusFWManager::crc32(const QByteArray &bytes)
{
    return FirmwareImage::crc32(bytes);
}

quint32 TelbusFWManager::ackValue(const TelbusTableRecord &record, int ackField)
{
    // A record without that field gives 0.
    return record.fieldValues.value(ackField).toUInt();
}

qint64 TelbusFWManager::now() const
{
    return m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch();
}

QSharedPointer<const TelbusTableRecord> TelbusFWManager::head() const
{
    return m_pending.isEmpty() ? QSharedPointer<const TelbusTableRecord>() : m_pending.first().record;
}

qint64 TelbusFWManager::nextSendAt() const
{
    // Gives the fire time of the running timer in now()'s clock, or -1 when no send is scheduled.
    return m_timer.isActive() ? m_timerStartedAt + m_period : -1;
}

void TelbusFWManager::setStatus(const QString &text)
{
    m_status = text;
    emit statusChanged(text);
}

void TelbusFWManager::setWriteState(WriteState state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit writeStateChanged(state);
}

void TelbusFWManager::startTimer()
{
    m_timerStartedAt = now();
    // QTimer takes an int, so the period is clamped: 0xFFFFFFFF ms becomes 2147483647 ms.
    m_timer.start(int(qMin<quint32>(m_period, quint32(std::numeric_limits<int>::max()))));
}

void TelbusFWManager::startOperation(Operation op, Built built, quint32 period, int ackField)
{
    int sameAsNext = 0;
    // Only neighbouring duplicates are counted: expected values 5, 5, 7, 5 give 1.
    for (int i = 0; i < built.records.size(); ++i) {
        built.records[i].expected = ackValue(*built.records[i].record, ackField);
        if (i > 0 && built.records[i].expected == built.records[i - 1].expected)
            ++sameAsNext;
    }
    // The answers carry nothing else: such records advance on any answer of that value.
    if (sameAsNext > 0)
        qWarning().noquote() << tr("%1 records expect the same acknowledgement value as the record before "
                                   "them (field %2): their acknowledgements cannot be told apart")
                                    .arg(sameAsNext)
                                    .arg(ackField);
    m_timer.stop();
    // The records of an operation replaced here are no longer wanted, nor are their block files
    // (a file of the same name was just written again for the new records).
    QStringList old;
    // Files the new build also lists are kept, because they belong to the new records.
    for (const QString &path : qAsConst(m_tempFiles))
        if (!built.tempFiles.contains(path))
            old << path;
    deleteFiles(old, m_write.deleteTempFiles);
    m_tempFiles = built.tempFiles;
    // This must run before m_pending is replaced, so the old head's unanswered sends become late
    // acknowledgements under its value.
    retireHead();
    if (m_device.DevAddress != m_activeDevice.DevAddress || m_device.CenterAddr != m_activeDevice.CenterAddr)
        m_lateAcks.clear(); // only the active unit's acknowledgements are heard
    m_activeDevice = m_device;
    m_pending = built.records;
    m_operation = op;
    m_period = period;
    // Sends the first record at once. An empty list finishes straight away as complete.
    slotTimeoutSend();
}

void TelbusFWManager::slotTimeoutSend()
{
    m_timer.stop();
    if (m_pending.isEmpty()) {
        // With no operation running, a timeout finishes silently, and finish emits nothing.
        const bool complete = m_operation != Operation::None;
        if (complete)
            setStatus(tr("Transfer complete"));
        removeTempFiles();
        finish(complete);
        return;
    }
    sendHead();
}

void TelbusFWManager::sendHead()
{
    const Pending &head = m_pending.first();
    // A copy goes into History stamped with this send's time. The pending record itself is not
    // changed.
    auto copy = QSharedPointer<TelbusTableRecord>::create(*head.record);
    copy->created = QDateTime::fromMSecsSinceEpoch(now(), Qt::UTC);
    if (m_history)
        m_history->insertOutgoing(copy);
    ++m_sent;
    ++m_headSends;
    dropExpiredLateAcks();
    // Each send opens a window of LateAnswerPeriods periods. With a 500 ms period its answer is
    // awaited until now + LateAnswerPeriods × 500 ms.
    m_headOpen << now() + qint64(LateAnswerPeriods) * m_period;
    startTimer();
    setStatus(tr("Sending packets, %1 remains").arg(m_pending.size()));
}

void TelbusFWManager::slotIncomingMsgHandle(QSharedPointer<TelbusTableRecord> rec_ptr)
{
    if (!rec_ptr) {
        qCritical().noquote() << "Error: TelbusFWManager::slotIncomingMsgHandle: empty record.";
        return;
    }
    // Only an acknowledgement from the unit to this ground station, received live, is heard.
    if (!rec_ptr->live || rec_ptr->msg.msg_id != AckId)
        return;
    const TelbusTableRecord &a = *rec_ptr;
    if (a.msg.src != quint16(m_activeDevice.DevAddress) || a.msg.dst != quint16(m_activeDevice.CenterAddr)) {
        qDebug().noquote() << tr("Firmware acknowledgement from %1 to %2 ignored: not from the unit")
                                  .arg(a.msg.src)
                                  .arg(a.msg.dst);
        return;
    }
    const bool hasValue = !a.fieldValues.isEmpty();
    // The value is taken from the first entry of fieldValues. A record without fields cannot match
    // and cannot be a late answer.
    const quint32 value = hasValue ? a.fieldValues.first().toUInt() : 0;
    // A value owed to a retired record is used up here before it can match the head.
    if (hasValue && takeLateAck(value)) {
        qDebug().noquote() << tr("Firmware acknowledgement 0x%1 ignored: a late answer to an earlier record")
                                  .arg(value, 8, 16, QLatin1Char('0'));
        return;
    }
    // m_headSends is 0 after retireHead until the head is sent again.
    if (m_pending.isEmpty() || m_headSends == 0) {
        qDebug().noquote() << tr("Firmware acknowledgement 0x%1 ignored: nothing in flight")
                                  .arg(value, 8, 16, QLatin1Char('0'));
        return;
    }
    const bool matches = hasValue && value == m_pending.first().expected;
    // A matching answer closes the oldest open window even while paused, so it is not later taken
    // for a late answer.
    if (matches && !m_headOpen.isEmpty())
        m_headOpen.removeFirst();
    // While paused, the head does not advance. resume restarts the timer, and the timeout sends
    // the head again.
    if (m_state == WriteState::Paused)
        return;
    if (matches) {
        retireHead();
        m_pending.removeFirst();
        slotTimeoutSend();
    } else {
        qDebug().noquote() << tr("Firmware acknowledgement 0x%1 ignored: 0x%2 expected")
                                  .arg(value, 8, 16, QLatin1Char('0'))
                                  .arg(m_pending.first().expected, 8, 16, QLatin1Char('0'));
        // A wrong value pushes the next resend a full period away.
        startTimer();
    }
}

// The head leaves the list (answered, replaced or aborted): the answers to its sendings that
// were not heard may still come.
void TelbusFWManager::retireHead()
{
    dropExpiredLateAcks();
    if (!m_pending.isEmpty() && !m_headOpen.isEmpty())
        m_lateAcks[m_pending.first().expected] += m_headOpen;
    m_headSends = 0;
    m_headOpen.clear();
}

// A sending answered neither in time nor late was lost on the way (an outage): it leaves no
// answer to wait for, or the next record of the same value would wait for it too.
void TelbusFWManager::dropExpiredLateAcks()
{
    const qint64 t = now();
    const auto expired = [t](qint64 until) { return until <= t; };
    m_headOpen.erase(std::remove_if(m_headOpen.begin(), m_headOpen.end(), expired), m_headOpen.end());
    for (auto it = m_lateAcks.begin(); it != m_lateAcks.end();) {
        QList<qint64> &l = it.value();
        l.erase(std::remove_if(l.begin(), l.end(), expired), l.end());
        // A value whose deadlines have all passed is removed, so it cannot swallow a later answer.
        it = l.isEmpty() ? m_lateAcks.erase(it) : std::next(it);
    }
}

bool TelbusFWManager::takeLateAck(quint32 value)
{
    dropExpiredLateAcks();
    const auto it = m_lateAcks.find(value);
    if (it == m_lateAcks.end())
        return false;
    // Each late answer uses up one deadline: the one appended first.
    it.value().removeFirst();
    if (it.value().isEmpty())
        m_lateAcks.erase(it);
    return true;
}

void TelbusFWManager::pause()
{
    if (m_state != WriteState::Sending)
        return;
    m_timer.stop();
    setWriteState(WriteState::Paused);
}

void TelbusFWManager::resume()
{
    if (m_state != WriteState::Paused)
        return;
    setWriteState(WriteState::Sending);
    // The period is reset to the configured write period, which replaces the one given to
    // startOperation.
    m_period = m_write.writePeriodMs;
    startTimer();
}

void TelbusFWManager::slotCancelPressed()
{
    m_timer.stop();
    retireHead();
    m_pending.clear();
    setStatus(tr("Canceled by user"));
    removeTempFiles();
    finish(false);
}

void TelbusFWManager::finish(bool complete)
{
    // ended is read before m_operation is cleared, so finished is emitted once per operation.
    const bool ended = m_operation != Operation::None;
    m_operation = Operation::None;
    retireHead();
    setWriteState(WriteState::Idle);
    if (ended)
        emit finished(complete);
}

void TelbusFWManager::removeTempFiles()
{
    // The list is cleared before the deletes run, so a later call finds nothing to delete again.
    const QStringList files = m_tempFiles;
    m_tempFiles.clear();
    deleteFiles(files, m_write.deleteTempFiles);
}

void TelbusFWManager::deleteFiles(const QStringList &paths, bool remove)
{
    if (!remove)
        return;
    // Files already gone are skipped. A failed removal is only warned about.
    for (const QString &path : paths)
        if (QFile::exists(path) && !QFile::remove(path))
            qWarning().noquote() << tr("Can't remove temp file %1").arg(OutsideText::escaped(path));
}

void TelbusFWManager::reportFailure(const QString &text, const QStringList &writtenTempFiles, CodePlace place)
{
    // The records of a running transfer were encoded from their files already; a file of the
    // same name is still theirs to remove when they end.
    QStringList stray;
    // Files the running transfer still owns are left for its own end to remove.
    for (const QString &path : writtenTempFiles)
        if (!m_tempFiles.contains(path))
            stray << path;
    deleteFiles(stray, m_write.deleteTempFiles);
    if (m_dialogs)
        m_dialogs->critical(tr("Telbus firmware manager"), text, place);
    else
        place.logger().critical().noquote() << text;
}
