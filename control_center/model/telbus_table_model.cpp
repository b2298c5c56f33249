/*
 * Gives every record table the same cell text and colours, header titles, row removal and ways for
 * records to enter. Each append goes through appendRecordCopy, which puts the record, or a copy of
 * it, in m_pendingRecord for the concrete model's insertRows and then validates unless validation
 * is deferred. Intake slots feed it from senders, from the gateway and from the delayed-mode
 * buffer that the timer flushes. Queue text files and pasted text are parsed first and then
 * appended as a batch with one validation. Lookups that need storage are virtual and find nothing
 * here.
 */
#include "telbus_table_model.h"

#include "file_fault.h"
#include "frame_records.h"
#include "outside_text.h"
#include "queue_file_format.h"
#include "telbus_packet_record.h"
#include "telbus_table_record.h"
#include "tree_model.h"

#include <QBrush>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QSaveFile>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

// Seconds since the epoch that a date shows: years 1 to 9999. A queue file may name any time.
constexpr double FirstShownSecs = -62135596800.0; // 0001-01-01T00:00:00
constexpr double LastShownSecs = 253402300799.0;  // 9999-12-31T23:59:59

QString isoUtc(double secs)
{
    // NaN also lands here, since every comparison with NaN is false; the raw seconds are written
    // instead of a date, e.g. 1e12 gives "1000000000000 s, UTC".
    if (!(secs >= FirstShownSecs && secs <= LastShownSecs))
        return QString::number(secs, 'g', 15) + QStringLiteral(" s, UTC");
    // The conversion to qint64 drops the fraction toward zero, so 1.9 shows the date of second 1.
    return QDateTime::fromSecsSinceEpoch(qint64(secs), Qt::UTC).toString(Qt::ISODate) +
           QStringLiteral(", UTC");
}

// The editor's value of an absolute time, held inside the dates an editor can show.
QDateTime editableUtc(double secs)
{
    // NaN becomes the epoch and any other value is pinned to the first or last shown second, e.g.
    // 1e13 becomes 9999-12-31T23:59:59.
    const double shown = std::isnan(secs) ? 0.0 : std::clamp(secs, FirstShownSecs, LastShownSecs);
    return QDateTime::fromMSecsSinceEpoch(qRound64(shown * 1000), Qt::UTC);
}

QString hexNumber(qint64 v)
{
    // Upper-case digits after the prefix, e.g. 61488 gives "0xF030".
    return QStringLiteral("0x") + QString::number(v, 16).toUpper();
}

// The record's message and data from a peer: data beyond the announced length are not taken and a
// length beyond the data is not believed. True when the two agreed.
bool setMessageFromPeer(TelbusTableRecord *rec, quint16 msgId, quint16 src, quint16 dst, quint16 dlen,
                        const QByteArray &data)
{
    telbus_message m;
    m.msg_id = msgId;
    m.src = src;
    m.dst = dst;
    // With fewer bytes than dlen the message keeps all of them, e.g. dlen 8 and 5 bytes keep 5 and
    // the function returns false.
    m.setData(data.left(dlen));
    rec->setMessage(m);
    // Only exact equality counts as agreement, so surplus data and short data both report false.
    return data.size() == dlen;
}

} // namespace

TelbusTableModel::TelbusTableModel(TreeModel *treeModel)
    : QAbstractTableModel(nullptr), m_treeModel(treeModel)
{
    // The signals carry shared records; spies and queued connections need the type registered.
    qRegisterMetaType<QSharedPointer<TelbusTableRecord>>();
    // The timer is a child of the model; it runs only after setRepaintTimer switches delayed mode
    // on.
    m_repaintTimer = new QTimer(this);
    connect(m_repaintTimer, &QTimer::timeout, this, &TelbusTableModel::slotFlushDelayedRecords);
}

TelbusTableModel::~TelbusTableModel() = default;

// ---- the virtual interface: base behaviour ----

TelbusTableRecord *TelbusTableModel::recordAt(const QModelIndex &) const
{
    // The base model has no storage: the lookups below find nothing here and swapRows does
    // nothing.
    return nullptr;
}

TelbusTableRecord *TelbusTableModel::nextRecord(bool)
{
    return nullptr;
}

TelbusTableRecord *TelbusTableModel::recordAtRow(int) const
{
    return nullptr;
}

TelbusTableModel::RecordPtr TelbusTableModel::sharedRecordAtRow(int) const
{
    return {};
}

QList<TelbusTableRecord *> TelbusTableModel::recordsOfIndexes(const QModelIndexList &) const
{
    return {};
}

void TelbusTableModel::swapRows(int, int) {}

TelbusTableModel::RecordPtr TelbusTableModel::recordById(int) const
{
    return {};
}

TelbusTableModel::RecordPtr TelbusTableModel::recordAndRowById(int, int *) const
{
    return {};
}

bool TelbusTableModel::validate()
{
    // Both flags start true and are discarded; only the overall result reaches the caller.
    bool ackOrderOk = true, timeOk = true;
    return validateRows(&ackOrderOk, &timeOk);
}

bool TelbusTableModel::validateRows(bool *, bool *)
{
    return true;
}

bool TelbusTableModel::isValidIndex(const QModelIndex &index) const
{
    // An index from any other model is refused even when its row and column are in range.
    return index.isValid() && index.row() >= 0 && index.column() >= 0 && index.model() == this;
}

void TelbusTableModel::slotNewCmdPacketEditFromSel(const QModelIndex &, const QModelIndex &) {}

TelbusTableModel::RecordPtr TelbusTableModel::copyOf(const TelbusTableRecord &record)
{
    auto copy = RecordPtr::create(record);
    // The stamp is set explicitly, so the copy carries the source's gateway stamp.
    copy->packetHeader.stampId = record.packetHeader.stampId;
    return copy;
}

QList<int> TelbusTableModel::selectedRows(const QModelIndexList &list) const
{
    // A set, so a selection of a whole large table is not quadratic.
    QSet<int> unique;
    for (const QModelIndex &i : list) {
        // Several columns of one row give that row once: a row selected in all fifteen columns
        // yields one entry.
        if (i.isValid() && i.row() >= 0 && i.row() < m_rowCount)
            unique.insert(i.row());
    }
    QList<int> rows = unique.values();
    // A set has no order; slotDeleteFromBtn needs ascending rows to find runs of adjacent rows.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// ---- cells ----

QVariant TelbusTableModel::recordData(const RecordPtr &record, const QModelIndex &index, int role) const
{
    if (!isValidIndex(index) || !record)
        return {};
    const TelbusTableRecord &r = *record;
    // Red wins over yellow: a row with a time or acknowledgement-order fault is red whatever its
    // status.
    if (role == Qt::BackgroundRole) {
        if (!r.timeOk || !r.ackOrderOk)
            return QBrush(Qt::red);
        if (r.status == TelbusTableRecord::RXERR || r.status == TelbusTableRecord::CREATEERR ||
            r.status == TelbusTableRecord::MAPERR)
            return QBrush(Qt::yellow);
        return {};
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};

    switch (index.column()) {
    case ColDir:
        return TelbusTableRecord::directionText(r.direction);
    case ColStatus:
        return TelbusTableRecord::statusText(r.status);
    case ColCreated:
        return r.created.isValid() ? r.created.toString(QStringLiteral("yy-MM-dd hh:mm:ss.zzz")) : QString();
    case ColReceiver:
        return hexNumber(r.dstAddress);
    case ColSender:
        return hexNumber(r.srcAddress);
    case ColMessage:
        return hexNumber(r.packetHeader.PacId);
    case ColPacket:
        // The mark comes from the shared description's type, while the name comes from the
        // record's own header copy.
        if (r.packetDef && r.packetDef->PacType == TelbusPacketRecord::DATAIN)
            return QStringLiteral("~") + r.packetHeader.PacName;
        return r.packetHeader.PacName;
    case ColSystem:
        return tr("system");
    case ColModule:
        return tr("module name");
    case ColRecordId:
        return uint(r.recordId);
    case ColCallsign:
        return r.callsign;
    case ColData:
        return tr("data");
    case ColTimeToSend:
        // Editors get the value itself: display text such as "+1.23457e+06" does not convert back.
        if (role == Qt::EditRole)
            return r.isAbsTime ? QVariant(editableUtc(r.absTime))
                               : QVariant(r.delay);
        if (r.isAbsTime)
            return isoUtc(r.absTime);
        // A relative delay is shown with a plus and six significant digits, e.g. 2.5 gives "+2.5".
        return QStringLiteral("+") + QString::number(r.delay, 'g', 6);
    case ColNotes:
        return r.notes;
    case ColAbsTimeToSend:
        return isoUtc(r.sendTime);
    default:
        return {};
    }
}

int TelbusTableModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: a valid parent has no child rows.
    return parent.isValid() ? 0 : m_rowCount;
}

int TelbusTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(ColumnCount);
}

QVariant TelbusTableModel::data(const QModelIndex &, int) const
{
    // The base has no row to show; recordData formats a record it is given.
    return {};
}

QVariant TelbusTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case ColDir:
        return tr("Dir");
    case ColStatus:
        return tr("Status");
    case ColCreated:
        return tr("Created");
    case ColReceiver:
        return tr("Receiver");
    case ColSender:
        return tr("Sender");
    case ColMessage:
        return tr("Message");
    case ColPacket:
        return tr("Packet");
    case ColSystem:
        return tr("System");
    case ColModule:
        return tr("Module");
    case ColRecordId:
        return tr("Record Id");
    case ColCallsign:
        return tr("Callsign");
    case ColData:
        return tr("Data");
    case ColTimeToSend:
        return tr("Time to send");
    case ColNotes:
        return tr("Notes");
    case ColAbsTimeToSend:
        return tr("Abs time to send");
    default:
        return {};
    }
}

// ---- rows ----

void TelbusTableModel::setMaxDepth(uint maxDepth)
{
    m_maxDepth = maxDepth;
    // The signal is emitted even when the depth is unchanged.
    emit signalMaxDepthChanged(maxDepth);
}

void TelbusTableModel::clearTable()
{
    if (m_rowCount > 0)
        removeRows(0, m_rowCount);
    // Records waiting in delayed mode are dropped too; otherwise a later flush would refill the
    // cleared table.
    m_delayedRecords.clear();
}

bool TelbusTableModel::removeRecordRow(int row)
{
    if (row < 0 || row >= m_rowCount)
        return false;
    return removeRows(row, 1);
}

int TelbusTableModel::appendRecordCopy(const RecordPtr &record)
{
    // A return of 0 means no row was added: ids taken from takeNextRecordId start at 1.
    if (!record) {
        qCritical().noquote() << "TelbusTableModel::appendRecordCopy, record is null!";
        return 0;
    }
    // Rows just read from a file or a paste belong to nobody else: they are taken as they are.
    m_pendingRecord = m_adoptRecords ? record : copyOf(*record);
    // When records are adopted this writes into the handed record itself.
    if (!record->created.isValid())
        m_pendingRecord->created = QDateTime::currentDateTimeUtc();
    const bool inserted = insertRows(m_rowCount, 1);
    // The id is read after insertRows, which numbers the pending record.
    const int id = inserted ? int(m_pendingRecord->recordId) : 0;
    // Cleared so that no later insertRows picks up a record that was already appended.
    m_pendingRecord.clear();
    if (!inserted)
        return 0;
    m_autoscrollDone = false;
    m_repaintDone = false;
    // Batch loads set the deferral and validate once at the end.
    if (!m_validationDeferred)
        validate();
    return id;
}

void TelbusTableModel::slotDeleteFromBtn(QModelIndexList selection)
{
    const QList<int> rows = selectedRows(selection);
    if (rows.isEmpty())
        return;
    // Selecting every row clears the table, which also discards records waiting in delayed mode.
    if (rows.size() == m_rowCount) {
        clearTable();
        return;
    }
    // Exactly the selected rows, from the bottom up so the rows still to go keep their numbers;
    // each run of adjacent rows goes in one step.
    int i = rows.size() - 1;
    while (i >= 0) {
        int first = i;
        // Rows [2, 3, 4, 7, 9] remove 9, then 7, then rows 2 to 4 in one removeRows(2, 3).
        while (first > 0 && rows.at(first - 1) == rows.at(first) - 1)
            --first;
        removeRows(rows.at(first), i - first + 1);
        i = first - 1;
    }
}

void TelbusTableModel::slotCommandSent()
{
    // The persistent index follows rows that move and becomes invalid once its row is gone.
    if (m_sentIndex.isValid())
        removeRecordRow(m_sentIndex.row());
    // Reset, so a second call removes nothing.
    m_sentIndex = QPersistentModelIndex();
}

// ---- delayed mode ----

void TelbusTableModel::setRepaintTimer(bool on, int ms)
{
    m_repaintEnabled = on;
    if (on) {
        // The interval is at least 1 ms, so 0 becomes 1.
        m_repaintInterval = std::max(ms, 1);
        m_repaintTimer->start(m_repaintInterval);
    } else {
        m_repaintTimer->stop();
        // Switching the mode off moves everything parked so far into the table at once.
        slotFlushDelayedRecords();
    }
}

void TelbusTableModel::delayRecord(const RecordPtr &record)
{
    if (!record)
        return;
    m_delayedRecords.append(record);
    if (!m_repaintEnabled) {
        // Without delayed mode the record goes into the table at once, together with anything
        // parked earlier.
        slotFlushDelayedRecords();
        return;
    }
    // Rows beyond the depth would be trimmed at once on the next tick: do not keep them.
    if (m_maxDepth > 0) {
        // Keeps the newest depth + 1 records, e.g. depth 100 keeps the latest 101; the clamp keeps
        // the +1 from overflowing int, and depth 0 drops nothing here.
        const int keep = int(std::min<uint>(m_maxDepth, uint(std::numeric_limits<int>::max() - 1))) + 1;
        if (m_delayedRecords.size() > keep)
            m_delayedRecords.erase(m_delayedRecords.begin(), m_delayedRecords.end() - keep);
    }
}

void TelbusTableModel::slotFlushDelayedRecords()
{
    // The list is taken out first, so the loop walks a private list and the buffer is already
    // empty for records parked meanwhile.
    const QList<RecordPtr> records = std::exchange(m_delayedRecords, {});
    for (const RecordPtr &r : records)
        appendRecordCopy(r);
}

// ---- intake ----

void TelbusTableModel::intake(const RecordPtr &cmd_ptr, const char *slotName)
{
    if (!cmd_ptr) {
        qCritical().noquote()
            << QStringLiteral("TelbusTableModel::%1, cmd_ptr is null!").arg(QLatin1String(slotName));
        return;
    }
    // With History off nothing is stored and the copy goes out with id 0.
    const int id = m_historyEnabled ? appendRecordCopy(cmd_ptr) : 0;
    // The handed record may be a row of another model (a queue row), keyed there by its own id:
    // the id of the History row travels in a copy, which the server link tags and marks.
    auto sent = RecordPtr::create(*cmd_ptr);
    // Id 0 also when the insert failed.
    sent->recordId = quint32(id);
    emit signalSendFromHistory(sent);
}

void TelbusTableModel::slotInsertFromQue(QSharedPointer<TelbusTableRecord> cmd_ptr)
{
    intake(cmd_ptr, "slotInsertFromQue");
}

void TelbusTableModel::slotSentFromTree(QSharedPointer<TelbusTableRecord> cmd_ptr)
{
    intake(cmd_ptr, "slotSentFromTree");
}

void TelbusTableModel::slotInsertFromRepeatList(QSharedPointer<TelbusTableRecord> cmd_ptr)
{
    intake(cmd_ptr, "slotInsertFromRepeatList");
}

void TelbusTableModel::slotUpdateFromCmdEditor(QSharedPointer<TelbusTableRecord> cmd)
{
    if (!m_historyEnabled)
        return;
    if (!cmd) {
        qCritical().noquote() << "TelbusTableModel::slotUpdateFromCmdEditor, cmd_ptr is null!";
        return;
    }
    // An incoming command sent again becomes outgoing: both address pairs are swapped, so src 0x10
    // and dst 0x20 become src 0x20 and dst 0x10. This changes the handed record itself.
    if (cmd->direction == TelbusTableRecord::DIR_IN && cmd->packetDef &&
        cmd->packetDef->PacType == TelbusPacketRecord::COMMAND) {
        cmd->direction = TelbusTableRecord::DIR_OUT;
        std::swap(cmd->srcAddress, cmd->dstAddress);
        std::swap(cmd->msg.src, cmd->msg.dst);
    }
    appendRecordCopy(cmd);
}

void TelbusTableModel::slotInsertFromTable(QSharedPointer<TelbusTableRecord> cmd_ptr)
{
    if (!m_historyEnabled)
        return;
    if (!cmd_ptr) {
        qCritical().noquote() << "TelbusTableModel::slotInsertFromTable, cmd_ptr is null!";
        return;
    }
    // The time goes on the copy: the sender's record is not ours to change.
    auto copy = RecordPtr::create(*cmd_ptr);
    copy->created = QDateTime::currentDateTimeUtc();
    appendRecordCopy(copy);
}

void TelbusTableModel::slotNewFromTelbus(telbus_message msg, QByteArray data)
{
    auto rec = RecordPtr::create();
    rec->direction = TelbusTableRecord::DIR_IN;
    const bool consistent = setMessageFromPeer(rec.data(), msg.msg_id, msg.src, msg.dst, msg.dlen, data);
    // A message that does not decode is marked CREATEERR.
    if (!rec->decodeMessage(m_treeModel, false).isEmpty())
        rec->status = TelbusTableRecord::CREATEERR;
    // Assigned after the decoding check, so a length mismatch overrides CREATEERR.
    if (!consistent)
        rec->status = TelbusTableRecord::RXERR;
    if (m_historyEnabled)
        appendRecordCopy(rec);
    // Emitted even when History is off and nothing was stored.
    emit signalIncomingMsg(rec);
}

TelbusTableModel::RecordPtr TelbusTableModel::recordFromServer(const tgs_telbus_to_app_t &header,
                                                               const QByteArray &data,
                                                               const QString &callsign)
{
    auto rec = RecordPtr::create();
    // Gateway dir 0 is incoming, 1 is outgoing and any other value is undefined.
    rec->direction = header.dir == 0   ? TelbusTableRecord::DIR_IN
                     : header.dir == 1 ? TelbusTableRecord::DIR_OUT
                                       : TelbusTableRecord::DIR_UNDEFINED;
    const bool consistent =
        setMessageFromPeer(rec.data(), header.msg_id, header.src, header.dst, header.dlen, data);
    // Unlike slotNewFromTelbus, a decoding failure here is marked RXERR.
    if (!rec->decodeMessage(m_treeModel, false).isEmpty())
        rec->status = TelbusTableRecord::RXERR;

    QDateTime created;
    // A time above the qint64 range cannot be converted; it and any invalid time fall back to now.
    if (header.time_ms <= quint64(std::numeric_limits<qint64>::max()))
        created = QDateTime::fromMSecsSinceEpoch(qint64(header.time_ms), Qt::UTC);
    rec->created = created.isValid() ? created : QDateTime::currentDateTimeUtc();

    if (header.dir == 1) {
        rec->direction = TelbusTableRecord::DIR_OUT;
        // For outgoing records the gateway's status replaces a decoding error: 1 gives SENTOK, any
        // other value SENTERR.
        rec->status = header.status == 1 ? TelbusTableRecord::SENTOK : TelbusTableRecord::SENTERR;
    }
    // A length that the data do not bear out is an error whatever the gateway reported.
    if (!consistent)
        rec->status = TelbusTableRecord::RXERR;
    if (rec->packetHeader.PacId == 0xF030)
        rec->packetHeader.PacName = tr("Schedule");
    // The stamp belongs to this message, so it goes into the record's own header copy; the
    // description is shared by every record of the packet.
    rec->packetHeader.stampId = header.stamp_id;
    rec->callsign = callsign;
    return rec;
}

void TelbusTableModel::slotCommandChanged(QSharedPointer<TelbusTableRecord> cmd_ptr, QObject *pSender)
{
    if (!cmd_ptr) {
        qCritical().noquote() << "TelbusTableModel::slotCommandChanged, cmd_ptr is null!";
        return;
    }
    // With an owner set, only changes from that sender apply; with none set, every sender is
    // accepted.
    if (m_owner && m_owner != pSender)
        return;
    int row = -1;
    const RecordPtr rec = recordAndRowById(int(cmd_ptr->recordId), &row);
    if (!rec || row < 0 || row >= m_rowCount)
        return;
    // When the model holds the same shared record the values are already in place and only the
    // repaint is needed.
    if (rec != cmd_ptr) {
        rec->fieldValues = cmd_ptr->fieldValues;
        // Data and the message length change together.
        rec->setData(cmd_ptr->data);
    }
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

// ---- queue files and the clipboard ----

QList<TelbusTableModel::RecordPtr> TelbusTableModel::allRecords(int *missingRow) const
{
    QList<RecordPtr> records;
    for (int row = 0; row < m_rowCount; ++row) {
        RecordPtr r = sharedRecordAtRow(row);
        // One missing row voids the whole list and reports that row.
        if (!r) {
            if (missingRow)
                *missingRow = row;
            return {};
        }
        records << r;
    }
    return records;
}

int TelbusTableModel::slotSaveTableNative(const QString &fname)
{
    QString text;
    const int result = slotSaveTableNative(text, nullptr);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the old file as it was.
    QSaveFile file(fname);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        qCritical().noquote() << QStringLiteral("Can't create file %1").arg(OutsideText::escaped(fname));
        return -1;
    }
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        qCritical().noquote() << QStringLiteral("Can't create file %1").arg(OutsideText::escaped(fname));
        return -1;
    }
    // Otherwise the result of building the text is returned: 1, or -2 when a row was missing.
    return result;
}

int TelbusTableModel::slotSaveTableNative(QString &saveStream, QModelIndexList *pSaveIndexes)
{
    QList<int> rows;
    if (pSaveIndexes) {
        rows = selectedRows(*pSaveIndexes);
    } else {
        for (int row = 0; row < m_rowCount; ++row)
            rows << row;
    }
    int result = 1;
    for (int row : rows) {
        const TelbusTableRecord *r = recordAtRow(row);
        // A missing row is skipped and marked by -2, while the other rows are still written.
        if (!r) {
            qCritical().noquote() << QStringLiteral("Packet record at row %1 not found").arg(row);
            result = -2;
            continue;
        }
        saveStream += QueueFileFormat::textLine(*r);
    }
    return result;
}

int TelbusTableModel::binaryQueueImage(QByteArray *out)
{
    // A null output or an empty table gives 0, and slotSaveTableBinary then writes no file.
    if (!out || m_rowCount == 0)
        return 0;
    int missing = -1;
    const QList<RecordPtr> records = allRecords(&missing);
    if (missing >= 0) {
        qCritical().noquote() << QStringLiteral("Packet record at row %1 not found").arg(missing);
        return -3;
    }
    int badRow = -1;
    switch (QueueFileFormat::binaryImage(records, out, &badRow)) {
    case QueueFileFormat::ImageOk:
        return out->size();
    case QueueFileFormat::TooManyRows:
        qCritical().noquote() << QStringLiteral(
                                     "A table of %1 rows does not fit the binary image (at most %2)")
                                     .arg(m_rowCount)
                                     .arg(MaxImageRows);
        return -4;
    case QueueFileFormat::TimeOutOfRange:
        qCritical().noquote()
            << QStringLiteral("Send time of row %1 does not fit the binary image").arg(badRow);
        return -4;
    case QueueFileFormat::BadRecord:
        qCritical().noquote() << QStringLiteral("Packet record at row %1 not found").arg(badRow);
        return -3;
    }
    // Reached only by a result that matches none of the cases above.
    return -3;
}

int TelbusTableModel::slotSaveTableBinary(const QString &fname)
{
    QByteArray image;
    const int size = binaryQueueImage(&image);
    // 0 or an error code is returned without touching the file.
    if (size <= 0)
        return size;
    QSaveFile file(fname);
    if (!file.open(QIODevice::WriteOnly)) {
        qCritical().noquote() << QStringLiteral("Can't create file %1").arg(OutsideText::escaped(fname));
        return -2;
    }
    if (file.write(image) != image.size() || !file.commit()) {
        qCritical().noquote() << QStringLiteral("Can't create file %1").arg(OutsideText::escaped(fname));
        return -2;
    }
    return size;
}

bool TelbusTableModel::loadQueueFile(const QString &path)
{
    if (path.isEmpty())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        FileFault::critical(QStringLiteral("Can't open file %1").arg(OutsideText::escaped(path)));
        return false;
    }
    // The size is checked before reading, and the read below is capped as well.
    if (file.size() > MaxQueueFileSize) {
        FileFault::critical(QStringLiteral("Queue file %1 is larger than %2 bytes, not read")
                                .arg(OutsideText::escaped(path))
                                .arg(MaxQueueFileSize));
        return false;
    }
    const QString text = QString::fromUtf8(file.read(MaxQueueFileSize + 1));
    // Every line is read before any row is added: a bad line leaves the table as it was.
    QList<RecordPtr> records;
    QString badLine;
    if (!QueueFileFormat::parseText(text, m_treeModel, &records, &badLine)) {
        FileFault::critical(QStringLiteral("Error reading queue file at \"%1\", insertion aborted")
                                .arg(OutsideText::escaped(badLine)));
        return false;
    }
    // Records are added only after the whole file has parsed.
    appendLoadedRecords(std::exchange(records, {}));
    return true;
}

void TelbusTableModel::appendLoadedRecords(const QList<RecordPtr> &records)
{
    // Each row's send time and checks depend only on the rows above it, so one pass after the
    // last row gives what a pass after every row gives, without the quadratic cost.
    const bool wasDeferred = std::exchange(m_validationDeferred, true);
    // Adopting makes the parsed records the rows themselves, with no extra copy.
    const bool wasAdopting = std::exchange(m_adoptRecords, true);
    for (const RecordPtr &r : records)
        slotUpdateFromCmdEditor(r);
    m_adoptRecords = wasAdopting;
    m_validationDeferred = wasDeferred;
    // Validated once here, unless an outer caller still defers validation.
    if (!wasDeferred && !records.isEmpty())
        validate();
}

int TelbusTableModel::insertFromClipboardText(const QString &text)
{
    QList<RecordPtr> records;
    QString badLine;
    const bool ok = QueueFileFormat::parseText(text, m_treeModel, &records, &badLine);
    // Appended even when parsing failed, so whatever parseText left in the list is added before
    // the error is reported.
    appendLoadedRecords(std::exchange(records, {}));
    if (!ok) {
        qCritical().noquote() << QStringLiteral("Error reading telbus record at \"%1\", insertion aborted")
                                     .arg(OutsideText::escaped(badLine));
        return 0;
    }
    return 1;
}
