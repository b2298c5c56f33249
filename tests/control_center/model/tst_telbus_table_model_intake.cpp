// What reaches the table models: records from other tables, editors and the server, delayed
// records, queue files, pasted text and binary files.

#include "editable_table_model.h"
#include "frame_records.h"
#include "limited_lines.h"
#include "model_fixture.h"
#include "queue_file_format.h"
#include "read_only_table_model.h"
#include "table_model_test_records.h"
#include "telbus_table_record.h"
#include "tree_item.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QtTest>

// Tests each way records reach the telbus table models, and what the tables keep and send on. The
// paths covered are copies passed between tables, editor and server records, records parked behind
// a repaint timer, queue text read from files or the clipboard, and binary images written out.
// Each slot builds its own ReadOnlyTableModel or EditableTableModel, often on a ModelFixture tree
// that supplies message descriptions. It then reads the rows back through recordAtRow, recordById
// or the model's data. File tests write into the working directory with ModelFixture::write and
// read back with loadQueueFile, and expected log lines are matched through QTest::ignoreMessage or
// LimitedLines.
class tst_TelbusTableModelIntake : public QObject
{
    Q_OBJECT

private slots:
    void intakeKeepsTheSendersRecord();
    void intakeOff();
    void insertFromTableStampsACopy();
    void editorIntakeTurnsIncomingCommandsRound();
    void recordFromServer_data();
    void recordFromServer();
    void commandChangedOnlyFromOwner();
    void delayedRecordsReachTheTable();
    void queueFileRoundTrip();
    void bulkLoadValidatesOnceWithPerRowResults();
    void badLineLeavesTheTableAlone();
    void everyQueueFileFaultIsNamed_data();
    void everyQueueFileFaultIsNamed();
    void pasteKeepsRowsBeforeTheBadLine();
    void clipboardRoundTrip();
    void binaryFile();
};

// The History stores its own copy under a fresh id and emits that copy, while the queue's shared
// record keeps its data pointer and its queue id.
void tst_TelbusTableModelIntake::intakeKeepsTheSendersRecord()
{
    ReadOnlyTableModel history(nullptr);
    EditableTableModel queue(nullptr);
    // The queue's rows 0..2 get ids 1..3, so row 1, taken below, carries id 2.
    for (int i = 0; i < 3; ++i)
        queue.appendRecordCopy(relative(i));
    history.appendRecordCopy(relative(0)); // History ids now differ from the queue's
    // With two rows in the History, the next History id is 3, which is what the emitted copy must
    // carry.
    history.appendRecordCopy(relative(0));

    QSignalSpy sent(&history, &TelbusTableModel::signalSendFromHistory);
    // The shared pointer lets the test check afterwards that the very record the queue holds was
    // left untouched.
    RecordPtr row = queue.sharedRecordAtRow(1);
    // One call both appends a copy (count 2 to 3) and emits signalSendFromHistory once.
    history.slotInsertFromQue(row);
    QCOMPARE(history.count(), 3);
    QCOMPARE(sent.count(), 1);
    // First argument of the first emission, carried as a QVariant of RecordPtr.
    const RecordPtr out = sent.at(0).at(0).value<RecordPtr>();
    QCOMPARE(out->recordId, 3u);                      // the tag of the History row
    QCOMPARE(history.recordById(3)->data, row->data); // the History keeps its own copy
    QVERIFY(history.recordById(3) != row);
    QCOMPARE(row->recordId, 2u);        // the queue's row keeps the queue's id...
    QCOMPARE(queue.recordById(2), row); // ...so the queue still finds it
    int r = -1;
    QVERIFY(queue.recordAndRowById(2, &r));
    QCOMPARE(r, 1);

    // A null record adds nothing and emits nothing, so only the repeat-list record raises the
    // emission count to 2, taking the next id 4.
    history.slotSentFromTree(RecordPtr());
    history.slotInsertFromRepeatList(makeRecord());
    QCOMPARE(sent.count(), 2);
    QCOMPARE(sent.at(1).at(0).value<RecordPtr>()->recordId, 4u);
}

// With History off, records still go out but none are stored, and the outgoing copy carries id 0
// rather than the sender's id.
void tst_TelbusTableModelIntake::intakeOff()
{
    ReadOnlyTableModel history(nullptr);
    history.slotEnableHistory(false);
    QSignalSpy sent(&history, &TelbusTableModel::signalSendFromHistory);
    RecordPtr cmd = makeRecord();
    cmd->recordId = 7; // an id of some other table must not go out as a History tag
    history.slotInsertFromQue(cmd);
    QCOMPARE(history.count(), 0);
    QCOMPARE(sent.count(), 1);
    QCOMPARE(sent.at(0).at(0).value<RecordPtr>()->recordId, 0u);
    QCOMPARE(cmd->recordId, 7u);
    // The editor and table paths must also leave a disabled History empty.
    history.slotUpdateFromCmdEditor(cmd);
    history.slotInsertFromTable(cmd);
    QCOMPARE(history.count(), 0);
}

// slotInsertFromTable stores a copy stamped with the current time; the caller's record keeps its
// own creation time.
void tst_TelbusTableModelIntake::insertFromTableStampsACopy()
{
    ReadOnlyTableModel repeat(nullptr);
    RecordPtr cmd = makeRecord();
    // A fixed instant well in the past makes "later than" certain for the stored stamp.
    const QDateTime past(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC);
    cmd->created = past;
    repeat.slotInsertFromTable(cmd);
    QCOMPARE(repeat.count(), 1);
    QCOMPARE(cmd->created, past);
    QVERIFY(repeat.recordAtRow(0)->created > past);
}

// An incoming COMMAND from the editor is stored as outgoing with source and destination swapped,
// in both the record fields and the message header.
void tst_TelbusTableModelIntake::editorIntakeTurnsIncomingCommandsRound()
{
    // The addresses 0x10 and 0x01 given here must come back swapped, as 0x01 and 0x10.
    RecordPtr cmd = makeRecord(0xAB00, 0x10, 0x01, QByteArray::fromHex("0102"));
    cmd->direction = TelbusTableRecord::DIR_IN;
    cmd->packetDef = QSharedPointer<TelbusPacketRecord>::create();
    cmd->packetDef->PacType = TelbusPacketRecord::COMMAND;
    EditableTableModel q(nullptr);
    q.slotUpdateFromCmdEditor(cmd);
    const TelbusTableRecord *stored = q.recordAtRow(0);
    QCOMPARE(stored->direction, int(TelbusTableRecord::DIR_OUT));
    QCOMPARE(stored->srcAddress, 0x01);
    QCOMPARE(stored->dstAddress, 0x10);
    QCOMPARE(stored->msg.src, quint16(0x01));
    QCOMPARE(stored->msg.dst, quint16(0x10));
    QCOMPARE(cmd->direction, int(TelbusTableRecord::DIR_OUT)); // the caller's record too
    // The caller's record is turned round too, but it is not given a queue id.
    QCOMPARE(cmd->recordId, 0u);
}

// Each row pairs a server header and payload with the direction, status and packet name the record
// must end with.
void tst_TelbusTableModelIntake::recordFromServer_data()
{
    QTest::addColumn<quint32>("dir");
    QTest::addColumn<quint32>("status");
    QTest::addColumn<quint16>("msgId");
    QTest::addColumn<quint16>("src");
    QTest::addColumn<quint16>("dst");
    QTest::addColumn<quint16>("dlen");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<quint64>("timeMs");
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("recStatus");
    QTest::addColumn<QString>("packet");

    // A time in milliseconds since the epoch; every row but the last expects exactly this as the
    // record's creation time.
    const quint64 t = 1709633730250ULL;
    const QByteArray ack = QByteArray::fromHex("01020304");
    // Header dir 0 maps to DIR_IN; an incoming record with matching length is RXOK.
    QTest::newRow("received") << 0u << 0u << quint16(0xAA03) << quint16(0x1F) << quint16(1) << quint16(4)
                              << ack << t << int(TelbusTableRecord::DIR_IN) << int(TelbusTableRecord::RXOK)
                              << "~Ack";
    // Header dir 1 maps to DIR_OUT, where status 1 gives SENTOK and, in the next row, status 0
    // gives SENTERR.
    QTest::newRow("echo sent") << 1u << 1u << quint16(0xAB00) << quint16(1) << quint16(0x1F) << quint16(2)
                               << QByteArray::fromHex("0a0b") << t << int(TelbusTableRecord::DIR_OUT)
                               << int(TelbusTableRecord::SENTOK) << "Ping";
    QTest::newRow("echo failed") << 1u << 0u << quint16(0xAB00) << quint16(1) << quint16(0x1F) << quint16(2)
                                 << QByteArray::fromHex("0a0b") << t << int(TelbusTableRecord::DIR_OUT)
                                 << int(TelbusTableRecord::SENTERR) << "Ping";
    // A message id with no description still yields a record, marked RXERR and with an empty
    // packet name.
    QTest::newRow("unknown message") << 0u << 0u << quint16(0x5555) << quint16(0x1F) << quint16(1)
                                     << quint16(0) << QByteArray() << t << int(TelbusTableRecord::DIR_IN)
                                     << int(TelbusTableRecord::RXERR) << "";
    QTest::newRow("schedule upload") << 1u << 1u << quint16(0xF030) << quint16(1) << quint16(0x1F)
                                     << quint16(2) << QByteArray::fromHex("0000") << t
                                     << int(TelbusTableRecord::DIR_OUT) << int(TelbusTableRecord::SENTOK)
                                     << "Schedule";
    // A dlen of 400 with only 4 bytes present marks the record RXERR while keeping it incoming.
    QTest::newRow("dlen beyond the data")
        << 0u << 0u << quint16(0xAA03) << quint16(0x1F) << quint16(1) << quint16(400) << ack << t
        << int(TelbusTableRecord::DIR_IN) << int(TelbusTableRecord::RXERR) << "~Ack";
    // Three bytes against a dlen of 2 give RXERR even on an outgoing echo whose status says sent.
    QTest::newRow("data beyond dlen")
        << 1u << 1u << quint16(0xAB00) << quint16(1) << quint16(0x1F) << quint16(2)
        << QByteArray::fromHex("0a0b0c") << t << int(TelbusTableRecord::DIR_OUT)
        << int(TelbusTableRecord::RXERR) << "Ping";
    // The all-ones time is treated as invalid, so the creation time falls back to the current
    // time.
    QTest::newRow("invalid time") << 0u << 0u << quint16(0xAA03) << quint16(0x1F) << quint16(1) << quint16(4)
                                  << ack << ~0ULL << int(TelbusTableRecord::DIR_IN)
                                  << int(TelbusTableRecord::RXOK) << "~Ack";
}

// recordFromServer only builds the record and leaves the table empty; the test then appends a copy
// to read the Packet column through data().
void tst_TelbusTableModelIntake::recordFromServer()
{
    QFETCH(quint32, dir);
    QFETCH(quint32, status);
    QFETCH(quint16, msgId);
    QFETCH(quint16, src);
    QFETCH(quint16, dst);
    QFETCH(quint16, dlen);
    QFETCH(QByteArray, data);
    QFETCH(quint64, timeMs);
    QFETCH(int, direction);
    QFETCH(int, recStatus);
    QFETCH(QString, packet);

    ModelFixture fx;
    ReadOnlyTableModel history(fx.tree());
    tgs_telbus_to_app_t h;
    h.dir = dir;
    h.status = status;
    h.time_ms = timeMs;
    h.stamp_id = 4242;
    h.msg_id = msgId;
    h.src = src;
    h.dst = dst;
    h.dlen = dlen;
    const QDateTime before = QDateTime::currentDateTimeUtc();
    // The callsign string is passed through unchanged into the record's callsign.
    const RecordPtr r = history.recordFromServer(h, data, "RS0ISS");
    QVERIFY(r);
    QCOMPARE(history.count(), 0);
    QCOMPARE(r->direction, direction);
    QCOMPARE(r->status, recStatus);
    QVERIFY(r->isConsistent());
    // Data is never longer than the shorter of dlen and the payload: dlen 2 with 3 bytes keeps at
    // most 2, and dlen 400 with 4 bytes keeps at most 4.
    QVERIFY(r->data.size() <= qMin(int(dlen), data.size()));
    QCOMPARE(r->callsign, QString("RS0ISS"));
    if (r->packetDef)
        QCOMPARE(r->packetDef->stampId, quint64(0)); // the shared description is not written
    if (timeMs == ~0ULL)
        QVERIFY(r->created >= before);
    else
        QCOMPARE(r->created, QDateTime::fromMSecsSinceEpoch(qint64(timeMs), Qt::UTC));
    // The server's stamp id goes into the record's own packetHeader and survives appendRecordCopy.
    QCOMPARE(r->packetHeader.stampId, quint64(4242));
    history.appendRecordCopy(r);
    QCOMPARE(history.recordAtRow(0)->packetHeader.stampId, quint64(4242));
    QCOMPARE(history.data(history.index(0, TelbusTableModel::ColPacket), Qt::DisplayRole).toString(), packet);
}

// slotCommandChanged applies an edit only when the sender is the object passed to setOwner, and
// then emits dataChanged once.
void tst_TelbusTableModelIntake::commandChangedOnlyFromOwner()
{
    EditableTableModel q(nullptr);
    QObject owner, other;
    q.setOwner(&owner);
    q.appendRecordCopy(makeRecord(0xAB00, 1, 0x1F, QByteArray::fromHex("0102")));
    // A separate copy of the stored record, so editing it cannot reach the row before the slot
    // runs.
    RecordPtr edit = RecordPtr::create(*q.sharedRecordAtRow(0));
    edit->fieldValues.insert(0, 9);
    edit->setData(QByteArray::fromHex("090203"));
    QSignalSpy changed(&q, &QAbstractItemModel::dataChanged);

    // From a non-owner the edit is dropped: no signal, and the row's field values stay empty.
    q.slotCommandChanged(edit, &other);
    QCOMPARE(changed.count(), 0);
    QVERIFY(q.recordAtRow(0)->fieldValues.isEmpty());

    q.slotCommandChanged(edit, &owner);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(q.recordAtRow(0)->fieldValues.value(0).toInt(), 9);
    QCOMPARE(q.recordAtRow(0)->data, QByteArray::fromHex("090203"));
    // Replacing both field values and data together must leave the record consistent.
    QVERIFY(q.recordAtRow(0)->isConsistent());
}

// With the repaint timer on, delayRecord parks records instead of inserting them, and the timer
// later moves them in, trimmed to the table depth.
void tst_TelbusTableModelIntake::delayedRecordsReachTheTable()
{
    ReadOnlyTableModel history(nullptr);
    history.setMaxDepth(2);
    // Timer on with a 10 ms interval.
    history.setRepaintTimer(true, 10);
    for (int i = 0; i < 10; ++i)
        history.delayRecord(relative(i));
    // Parking already trims: with max depth 2 at most 3 records wait, although ten were delayed.
    QVERIFY(history.delayedCount() <= 3); // nothing beyond what the trim would keep
    QCOMPARE(history.count(), 0);
    // Waits up to 5 s for the timer to move the parked records; the last row then holds delay 9,
    // the newest of relative(0..9).
    QTRY_COMPARE_WITH_TIMEOUT(history.count(), 3, 5000);
    QCOMPARE(history.delayedCount(), 0);
    QCOMPARE(history.recordAtRow(2)->delay, 9.0);

    history.delayRecord(relative(10));
    history.setRepaintTimer(false, 0); // switching off moves what is parked
    // After trimming, the newest record, delay 10, sits at row 2.
    QCOMPARE(history.recordAtRow(2)->delay, 10.0);
    history.delayRecord(relative(11)); // and with the mode off records go straight in
    QCOMPARE(history.recordAtRow(2)->delay, 11.0);
}

// Queue text pasted, edited, saved and loaded again must give the same messages, times and notes,
// with fresh ids in the loading table.
void tst_TelbusTableModelIntake::queueFileRoundTrip()
{
    ModelFixture fx;
    EditableTableModel q(fx.tree());
    // The third line's notes hold a comma, a semicolon and quotes, which the save and load must
    // carry unchanged.
    const QString text =
        "SRC=0X1, DST=0X1F, MSGID=0XAB00, DLEN=0X2, data:0a0b, time:2.5, notes:first\r\n"
        "SRC=0X1, DST=0XF, MSGID=0X1, DLEN=0X6, data:630000000000, time:4102444800, notes:\r\n"
        "SRC=0X1F, DST=0X1, MSGID=0XAA03, DLEN=0X4, data:01000000, time:0, notes:a, b; \"c\"\r\n";
    // insertFromClipboardText returns 1 when every line was read.
    QCOMPARE(q.insertFromClipboardText(text), 1);
    QCOMPARE(q.count(), 3);
    // Notes holding a line break and a "time:" text must not split or corrupt the saved line.
    QVERIFY(q.setData(q.index(1, TelbusTableModel::ColNotes), "two\r\nlines, time:9", Qt::EditRole));
    QCOMPARE(q.slotSaveTableNative(QString("q.que")), 1);

    EditableTableModel again(fx.tree());
    // One existing row with id 1 puts the loaded rows at rows 1..3 with ids 2..4.
    again.appendRecordCopy(relative(1)); // ids of the loaded rows are new
    QVERIFY(again.loadQueueFile("q.que"));
    QCOMPARE(again.count(), 4);
    for (int i = 0; i < 3; ++i) {
        const TelbusTableRecord *a = q.recordAtRow(i);
        const TelbusTableRecord *b = again.recordAtRow(i + 1);
        QCOMPARE(b->messageText(), a->messageText());
        QCOMPARE(b->isAbsTime, a->isAbsTime);
        QCOMPARE(b->delay, a->delay);
        QCOMPARE(b->absTime, a->absTime);
        QCOMPARE(b->notes, a->notes);
        QCOMPARE(b->recordId, quint32(i + 2));
    }
    QCOMPARE(again.recordAtRow(3)->notes, QString("a, b; \"c\""));

    QString part;
    // Rows are selected as 2 then 0.
    QModelIndexList sel = rowsIndexes(q, {2, 0});
    QCOMPARE(q.slotSaveTableNative(part, &sel), 1);
    QCOMPARE(part.count("\r\n"), 2);
    // The selected rows come out in table order, starting with row 0's line, whatever the order of
    // the selection.
    QVERIFY(part.startsWith("SRC=0X1, DST=0X1F, MSGID=0XAB00"));

    QCOMPARE(q.slotSaveTableNative(QString("no/such/dir/q.que")), -1);
    // A missing file and an empty name both fail to load.
    QVERIFY(!q.loadQueueFile("missing.que"));
    QVERIFY(!q.loadQueueFile(QString()));
}

// A file load and a paste of 40 lines must match inserting the same records one by one, field by
// field, while each emits a single dataChanged.
void tst_TelbusTableModelIntake::bulkLoadValidatesOnceWithPerRowResults()
{
    // Relative and absolute times (past and far ahead), replies alone and two in a row, and an
    // incoming command turned round: every rule of the send times and checks shows up.
    ModelFixture fx;
    // Two hours ahead of now, giving an absolute send time in the future.
    const QString ahead = QString::number(QDateTime::currentSecsSinceEpoch() + 7200);
    const QStringList lines = {
        "SRC=0X1, DST=0X1F, MSGID=0XAB00, DLEN=0X2, data:0a0b, time:2.5, notes:a",
        "SRC=0X1F, DST=0X1, MSGID=0XAA03, DLEN=0X4, data:01000000, time:0, notes:reply",
        "SRC=0X1, DST=0X0, MSGID=0X10, DLEN=0X1, data:01, time:4, notes:power",
        "SRC=0X1, DST=0X1F, MSGID=0XAB00, DLEN=0X2, data:0a0b, time:1500000000, notes:past",
        "SRC=0X1, DST=0X1F, MSGID=0XAB00, DLEN=0X2, data:0a0b, time:" + ahead + ", notes:ahead",
        "SRC=0X1, DST=0X1F, MSGID=0XAB00, DLEN=0X2, data:0a0b, time:1.25, notes:after",
        "SRC=0X1F, DST=0X1, MSGID=0XAA03, DLEN=0X4, data:02000000, time:0, notes:r1",
        "SRC=0X0, DST=0X1, MSGID=0X11, DLEN=0X2, data:0100, time:0, notes:r2",
        "SRC=0X1F, DST=0X1, MSGID=0XAB00, DLEN=0X2, data:0a0b, time:3, notes:turned"};
    QString text;
    // 40 lines cycle the 9 templates: four full rounds and the first four once more.
    for (int i = 0; i < 40; ++i)
        text += lines.at(i % lines.size()) + "\r\n";
    ModelFixture::write("bulk.que", text.toUtf8());

    QList<RecordPtr> parsed;
    // Parsed once to build the one-by-one reference below.
    QVERIFY(QueueFileFormat::parseText(text, fx.tree(), &parsed, nullptr));
    // Send times count from the current second: the three tables are filled within one second
    // (tried again when a second boundary fell in between).
    for (int attempt = 0;; ++attempt) {
        const qint64 start = QDateTime::currentSecsSinceEpoch();
        // The reference: the rows one by one, validated after each.
        EditableTableModel stepwise(fx.tree());
        // Each record is copied first, since the editor slot alters the record it is given.
        for (const RecordPtr &r : parsed)
            stepwise.slotUpdateFromCmdEditor(RecordPtr::create(*r));
        EditableTableModel loaded(fx.tree()), pasted(fx.tree());
        QSignalSpy loadChanges(&loaded, &QAbstractItemModel::dataChanged);
        QSignalSpy pasteChanges(&pasted, &QAbstractItemModel::dataChanged);
        QVERIFY(loaded.loadQueueFile("bulk.que"));
        QCOMPARE(pasted.insertFromClipboardText(text), 1);
        // A second boundary falls between start and now; the tables are rebuilt up to three times,
        // and the fourth attempt is compared whatever the clock did.
        if (QDateTime::currentSecsSinceEpoch() != start && attempt < 3)
            continue;
        // One validation pass per load, not one per row.
        QCOMPARE(loadChanges.count(), 1);
        QCOMPARE(pasteChanges.count(), 1);
        for (EditableTableModel *m : {&loaded, &pasted}) {
            QCOMPARE(m->count(), stepwise.count());
            for (int row = 0; row < m->count(); ++row) {
                const TelbusTableRecord *a = m->recordAtRow(row);
                const TelbusTableRecord *b = stepwise.recordAtRow(row);
                QCOMPARE(a->messageText(), b->messageText());
                QCOMPARE(a->direction, b->direction);
                QCOMPARE(a->notes, b->notes);
                QCOMPARE(a->sendTime, b->sendTime);
                QCOMPARE(a->timeOk, b->timeOk);
                QCOMPARE(a->ackOrderOk, b->ackOrderOk);
            }
        }
        // Row 3 is the line with time 1500000000, already past, so its time check fails.
        QVERIFY(!loaded.recordAtRow(3)->timeOk);     // the time in the past
        QVERIFY(!loaded.recordAtRow(7)->ackOrderOk); // the second reply in a row
        break;
    }
}

// A file with an unreadable line adds none of its rows, and a file one byte over MaxQueueFileSize
// is refused; the table keeps only its row with id 1.
void tst_TelbusTableModelIntake::badLineLeavesTheTableAlone()
{
    ModelFixture fx;
    EditableTableModel q(fx.tree());
    q.appendRecordCopy(relative(1));
    ModelFixture::write("bad.que", "SRC=0X1, DST=0X1F, MSGID=0XAB00, DLEN=0X2, data:0a0b, time:1, notes:\r\n"
                                   "SRC=0X1, DST=0X1F, MSGID=0X5555, DLEN=0X0, time:1, notes:\r\n");
    // The expected critical message quotes the failing line, here the one with the unknown message
    // id.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Error reading queue file at .*MSGID=0X5555.*"));
    QVERIFY(!q.loadQueueFile("bad.que"));
    QCOMPARE(ids(q), QList<quint32>({1}));

    ModelFixture::write("big.que", QByteArray(int(TelbusTableModel::MaxQueueFileSize) + 1, 'S'));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("larger than"));
    QVERIFY(!q.loadQueueFile("big.que"));
    QCOMPARE(q.count(), 1);
}

// However many queue files are loaded, each one's fault is named: the limit of a place in the code
// (200 lines a minute) sums none of them up.
void tst_TelbusTableModelIntake::everyQueueFileFaultIsNamed_data()
{
    QTest::addColumn<QByteArray>("content"); // of each file, with its number for %1; empty: no file
    QTest::addColumn<QString>("pattern");    // captures the number of the file a line names
    // No file is written, so each of the loads fails to open its own file.
    QTest::newRow("missing") << QByteArray() << "^Can't open file q(\\d+)\\.que$";
    // A good line followed by "line N", which is no record, so each file fails on its own second
    // line and the message quotes that line.
    QTest::newRow("a line that is no record")
        << QByteArray("SRC=0X1, DST=0X1F, MSGID=0XAB00, DLEN=0X2, data:0a0b, time:1, notes:\r\nline %1\r\n")
        << "^Error reading queue file at \"line (\\d+)\", insertion aborted$";
}

// 500 failing loads must log exactly 500 lines, each naming its own file number through the row's
// pattern, and must add no rows.
void tst_TelbusTableModelIntake::everyQueueFileFaultIsNamed()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, pattern);
    ModelFixture fx;
    EditableTableModel q(fx.tree());
    const int files = 500;
    // Empty content writes no file at all.
    for (int i = 0; i < files && !content.isEmpty(); ++i)
        ModelFixture::write(QStringLiteral("q%1.que").arg(i), QString::fromUtf8(content).arg(i).toUtf8());
    LimitedLines limited;
    for (int i = 0; i < files; ++i)
        QVERIFY(!q.loadQueueFile(QStringLiteral("q%1.que").arg(i)));
    const QStringList lines = LimitedLines::atEnd();
    // unnamed returns a description of the lines that fail the pattern or the numbers 0..499 that
    // no line names, and an empty string when all are covered.
    const QString unnamed = LimitedLines::unnamed(lines, pattern, files);
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed));
    QCOMPARE(lines.size(), files);
    QCOMPARE(q.count(), 0);
}

// Unlike a file load, a paste keeps the rows read before the bad line, but it returns 0 to report
// the failure.
void tst_TelbusTableModelIntake::pasteKeepsRowsBeforeTheBadLine()
{
    ModelFixture fx;
    EditableTableModel q(fx.tree());
    // The paste path logs "telbus record" in its message, where a file load logs "queue file".
    QTest::ignoreMessage(QtCriticalMsg,
                         QRegularExpression("Error reading telbus record at .*MSGID=0X5555.*"));
    QCOMPARE(
        q.insertFromClipboardText("SRC=0X1, DST=0X1F, MSGID=0XAB00, DLEN=0X2, data:0a0b, time:1, notes:\n"
                                  "SRC=0X1, DST=0X1F, MSGID=0X5555, DLEN=0X0, time:1, notes:\n"),
        0);
    QCOMPARE(q.count(), 1);
}

// Notes with a non-ASCII character must survive saving to text, the system clipboard and pasting
// back.
void tst_TelbusTableModelIntake::clipboardRoundTrip()
{
    ModelFixture fx;
    EditableTableModel from(fx.tree()), to(fx.tree());
    from.insertFromClipboardText("SRC=0X1, DST=0X1F, MSGID=0XAB00, DLEN=0X2, data:0a0b, time:3, notes:ü\n");
    QString text;
    from.slotSaveTableNative(text, nullptr);
    QGuiApplication::clipboard()->setText(text);
    QCOMPARE(to.insertFromClipboardText(QGuiApplication::clipboard()->text()), 1);
    QCOMPARE(to.count(), 1);
    QCOMPARE(to.recordAtRow(0)->notes, QString("ü"));
    QCOMPARE(to.recordAtRow(0)->data, QByteArray::fromHex("0a0b"));
}

// A binary save returns the bytes written, 0 with no file for an empty table, -4 for a time that
// does not fit, and -2 when the file cannot be opened.
void tst_TelbusTableModelIntake::binaryFile()
{
    ModelFixture fx;
    EditableTableModel q(fx.tree());
    QCOMPARE(q.slotSaveTableBinary("empty.bin"), 0);
    QVERIFY(!QFile::exists("empty.bin"));

    q.insertFromClipboardText(
        "SRC=0X1, DST=0XF, MSGID=0X1, DLEN=0X6, data:630000000000, time:4102444800, notes:\n");
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("does not fit"));
    QCOMPARE(q.slotSaveTableBinary("late.bin"), -4); // 2100-01-01 is past the i32 seconds
    QVERIFY(!QFile::exists("late.bin"));

    q.clearTable();
    q.insertFromClipboardText(
        "SRC=0X1, DST=0XF, MSGID=0X1, DLEN=0X6, data:630000000000, time:1800000000, notes:\n"
        "SRC=0X1, DST=0X1F, MSGID=0XAB00, DLEN=0X2, data:0a0b, time:5, notes:\n");
    // 2 + 18 + 14 = 34 bytes: a 2-byte little-endian row count, then per row a 4-byte time, an
    // 8-byte header and the data (6 and 2 bytes).
    QCOMPARE(q.slotSaveTableBinary("s.bin"), 2 + 18 + 14);
    QFile f("s.bin");
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray image = f.readAll();
    // 1800000000 = 0x6B49D200
    QCOMPARE(image.left(20).toHex(), QByteArray("0200"
                                                "00d2496b"
                                                "010001000f000600"
                                                "630000d2496b"));
    // The second row's relative time 5 is written as 1800000005 (0x6B49D205), counted from the row
    // before.
    QCOMPARE(image.mid(20, 4).toHex(), QByteArray("05d2496b"));
    // The time written into the image does not alter the data the table holds.
    QCOMPARE(q.recordAtRow(0)->data, QByteArray::fromHex("630000000000"));
    QCOMPARE(q.slotSaveTableBinary("no/such/dir/s.bin"), -2);
}

QTEST_MAIN(tst_TelbusTableModelIntake)
#include "tst_telbus_table_model_intake.moc"
