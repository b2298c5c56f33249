#include "editable_table_model.h"
#include "frame_records.h"
#include "model_fixture.h"
#include "read_only_table_model.h"
#include "telbus_table_record.h"
#include "tree_item.h"

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>

using RecordPtr = QSharedPointer<TelbusTableRecord>;

namespace {

RecordPtr makeRecord(quint16 id = 0x7, quint16 src = 1, quint16 dst = 2,
                     const QByteArray &data = QByteArray())
{
    auto r = RecordPtr::create();
    telbus_message m;
    m.msg_id = id;
    m.src = src;
    m.dst = dst;
    m.setData(data);
    r->setMessage(m);
    r->srcAddress = src;
    r->dstAddress = dst;
    r->packetHeader.PacId = id;
    r->created = QDateTime::currentDateTimeUtc();
    return r;
}

RecordPtr relative(double delay)
{
    RecordPtr r = makeRecord();
    r->delay = delay;
    return r;
}

QModelIndexList rowsIndexes(const QAbstractItemModel &m, const QList<int> &rows)
{
    QModelIndexList list;
    for (int r : rows)
        for (int c = 0; c < m.columnCount(); ++c)
            list << m.index(r, c);
    return list;
}

QList<quint32> ids(const TelbusTableModel &m)
{
    QList<quint32> out;
    for (int r = 0; r < m.count(); ++r)
        out << m.recordAtRow(r)->recordId;
    return out;
}

} // namespace

class tst_TelbusTableModel : public QObject
{
    Q_OBJECT
private slots:
    void modelContract_data();
    void modelContract();
    void depthTrimKeepsDepthPlusOne();
    void deepTableShedsRowsInBatches();
    void removalRenumbersRowsKeepsIds();
    void deleteTakesExactlyTheSelectedRows();
    void lookupsById();
    void nextRecordSurvivesRowChanges();
    void validation_data();
    void validation();
    void ackOrder();
    void editing();
    void cells_data();
    void cells();
    void colours();
    void intakeKeepsTheSendersRecord();
    void intakeOff();
    void timeToSendEditsTheValue();
    void insertFromTableStampsACopy();
    void editorIntakeTurnsIncomingCommandsRound();
    void recordFromServer_data();
    void recordFromServer();
    void commandChangedOnlyFromOwner();
    void delayedRecordsReachTheTable();
    void queueFileRoundTrip();
    void badLineLeavesTheTableAlone();
    void pasteKeepsRowsBeforeTheBadLine();
    void clipboardRoundTrip();
    void binaryFile();
};

void tst_TelbusTableModel::modelContract_data()
{
    QTest::addColumn<bool>("editable");
    QTest::newRow("editable") << true;
    QTest::newRow("read-only") << false;
}

void tst_TelbusTableModel::modelContract()
{
    QFETCH(bool, editable);
    QScopedPointer<TelbusTableModel> m(editable
                                           ? static_cast<TelbusTableModel *>(new EditableTableModel(nullptr))
                                           : new ReadOnlyTableModel(nullptr));
    QAbstractItemModelTester tester(m.data(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    m->setMaxDepth(4);
    for (int i = 0; i < 8; ++i)
        QVERIFY(m->appendRecordCopy(relative(i)) > 0);
    QCOMPARE(m->count(), 5);
    QVERIFY(m->removeRecordRow(2));
    QVERIFY(!m->removeRecordRow(4));
    QVERIFY(!m->removeRows(3, 2));
    QVERIFY(!m->removeRows(-1, 1));
    QVERIFY(!m->removeRows(0, 0));
    m->swapRows(int(m->recordAtRow(0)->recordId), int(m->recordAtRow(3)->recordId));
    m->slotDeleteFromBtn(rowsIndexes(*m, {0, 2}));
    QCOMPARE(m->count(), 2);
    m->clearTable();
    QCOMPARE(m->count(), 0);
    // Ids are never reused.
    QCOMPARE(m->appendRecordCopy(relative(1)), 9);
}

void tst_TelbusTableModel::deepTableShedsRowsInBatches()
{
    ReadOnlyTableModel m(nullptr);
    m.setMaxDepth(5000);
    QCOMPARE(ReadOnlyTableModel::trimSlack(5000), 5);
    QCOMPARE(ReadOnlyTableModel::trimSlack(999), 0);
    QSignalSpy removed(&m, &QAbstractItemModel::rowsRemoved);
    const auto rec = relative(1);
    int most = 0;
    for (int i = 0; i < 5001 + 7; ++i) {
        m.appendRecordCopy(rec);
        most = std::max(most, m.count());
    }
    QCOMPARE(most, 5001);
    // At 5001 rows an insert first drops the 6 oldest; the next drop comes 6 inserts later.
    QCOMPARE(removed.count(), 2);
    QCOMPARE(m.count(), 5001 - 5);
    QCOMPARE(m.recordAtRow(0)->recordId, 13u);
}

void tst_TelbusTableModel::depthTrimKeepsDepthPlusOne()
{
    ReadOnlyTableModel m(nullptr);
    m.setMaxDepth(3);
    QSignalSpy about(&m, &TelbusTableModel::isAbout2Remove1st);
    QStringList order;
    connect(&m, &TelbusTableModel::isAbout2Remove1st, this,
            [&] { order << QString("about:%1").arg(m.count()); });
    connect(&m, &QAbstractItemModel::rowsRemoved, this,
            [&] { order << QString("removed:%1").arg(m.count()); });
    for (int i = 0; i < 4; ++i)
        m.appendRecordCopy(relative(i));
    QCOMPARE(m.count(), 4);
    QCOMPARE(about.count(), 0);
    m.appendRecordCopy(relative(4));
    QCOMPARE(m.count(), 4);
    QCOMPARE(ids(m), QList<quint32>({2, 3, 4, 5}));
    QCOMPARE(order, QStringList({"about:4", "removed:3"}));
    m.appendPacket(relative(5));
    QCOMPARE(ids(m), QList<quint32>({3, 4, 5, 6}));
    m.popPacket();
    QCOMPARE(ids(m), QList<quint32>({4, 5, 6}));
    QVERIFY(!m.removeFirstRows(4));
    QVERIFY(!m.removeFirstRows(0));
    QVERIFY(m.removeFirstRows(3));
    m.popPacket(); // empty: nothing happens
    QCOMPARE(m.count(), 0);
}

void tst_TelbusTableModel::removalRenumbersRowsKeepsIds()
{
    EditableTableModel m(nullptr);
    for (int i = 0; i < 5; ++i)
        m.appendRecordCopy(relative(i));
    QVERIFY(m.removeRows(1, 2));
    QCOMPARE(ids(m), QList<quint32>({1, 4, 5}));
    int row = 77;
    QVERIFY(m.recordAndRowById(5, &row));
    QCOMPARE(row, 2);
}

void tst_TelbusTableModel::deleteTakesExactlyTheSelectedRows()
{
    for (bool editable : {true, false}) {
        QScopedPointer<TelbusTableModel> m(
            editable ? static_cast<TelbusTableModel *>(new EditableTableModel(nullptr))
                     : new ReadOnlyTableModel(nullptr));
        for (int i = 0; i < 7; ++i)
            m->appendRecordCopy(relative(i));
        const QModelIndexList sel = rowsIndexes(*m, {5, 2});
        QList<quint32> picked;
        for (TelbusTableRecord *r : m->recordsOfIndexes(sel))
            picked << r->recordId;
        QCOMPARE(picked, QList<quint32>({3, 6}));
        m->slotDeleteFromBtn(sel);
        QCOMPARE(ids(*m), QList<quint32>({1, 2, 4, 5, 7}));
        // Indexes of rows that no longer exist are passed over.
        m->slotDeleteFromBtn(rowsIndexes(*m, {4}) + QModelIndexList{QModelIndex()});
        QCOMPARE(ids(*m), QList<quint32>({1, 2, 4, 5}));
        m->slotDeleteFromBtn(rowsIndexes(*m, {0, 1, 2, 3}));
        QCOMPARE(m->count(), 0);
    }
}

void tst_TelbusTableModel::lookupsById()
{
    EditableTableModel e(nullptr);
    ReadOnlyTableModel r(nullptr);
    for (int i = 0; i < 3; ++i) {
        e.appendRecordCopy(relative(i));
        r.appendRecordCopy(relative(i));
    }
    int row = 42;
    QVERIFY(!e.recordAndRowById(99, &row));
    QCOMPARE(row, 42);
    QVERIFY(!r.recordAndRowById(99, &row));
    QCOMPARE(row, -1);
    QCOMPARE(r.recordById(2)->recordId, 2u);
    QVERIFY(!e.recordAtRow(3));
    QVERIFY(!r.recordAtRow(-1));
    QVERIFY(!e.sharedRecordAtRow(3));

    const QList<quint32> before = ids(e);
    e.swapRows(1, 99);
    QCOMPARE(ids(e), before);
    e.swapRows(1, 3);
    QCOMPARE(ids(e), QList<quint32>({3, 2, 1}));
    QCOMPARE(e.recordById(3), e.sharedRecordAtRow(0));
}

void tst_TelbusTableModel::nextRecordSurvivesRowChanges()
{
    EditableTableModel m(nullptr);
    for (int i = 0; i < 4; ++i)
        m.appendRecordCopy(relative(i));
    QSet<quint32> seen;
    TelbusTableRecord *r = m.nextRecord(true);
    QVERIFY(r);
    seen << r->recordId;
    m.removeRows(0, 2); // the pass may not have reached these yet
    m.appendRecordCopy(relative(9));
    while ((r = m.nextRecord(false))) {
        QVERIFY(ids(m).contains(r->recordId)); // only records that are still rows
        QVERIFY(!seen.contains(r->recordId));  // each once
        seen << r->recordId;
    }
    // A new pass visits every row once.
    QSet<quint32> all;
    for (r = m.nextRecord(true); r; r = m.nextRecord(false))
        all << r->recordId;
    QCOMPARE(all, QSet<quint32>({3, 4, 5}));
    m.nextRecord(true);
    m.clearTable();
    QVERIFY(!m.nextRecord(false));
}

void tst_TelbusTableModel::validation_data()
{
    // Each row: "r<delay>" relative, "a<offset from now>" absolute, "d" DATAIN, "da<offset>" absolute DATAIN.
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QList<int>>("offsets"); // expected send time minus now
    QTest::addColumn<QList<bool>>("timeOk");

    QTest::newRow("delays 5, 2, 3") << QStringList({"r5", "r2", "r3"}) << QList<int>({15, 17, 20})
                                    << QList<bool>({true, true, true});
    QTest::newRow("negative delay") << QStringList({"r5", "r-1"}) << QList<int>({15, 14})
                                    << QList<bool>({true, false});
    QTest::newRow("absolute in the past")
        << QStringList({"a-60"}) << QList<int>({-60}) << QList<bool>({false});
    QTest::newRow("absolute ahead, then relative")
        << QStringList({"r1", "a3600", "r2"}) << QList<int>({11, 3600, 3602})
        << QList<bool>({true, true, true});
    QTest::newRow("datain takes the running time")
        << QStringList({"d", "r2.5", "d", "r1"}) << QList<int>({10, 12, 12, 13})
        << QList<bool>({true, true, true, true});
    QTest::newRow("absolute datain in the past")
        << QStringList({"da-100"}) << QList<int>({10}) << QList<bool>({true});
    QTest::newRow("absolute before the previous row")
        << QStringList({"r100", "a50"}) << QList<int>({110, 50}) << QList<bool>({true, false});
}

void tst_TelbusTableModel::validation()
{
    QFETCH(QStringList, rows);
    QFETCH(QList<int>, offsets);
    QFETCH(QList<bool>, timeOk);
    auto datain = QSharedPointer<TelbusPacketRecord>::create();
    datain->PacType = TelbusPacketRecord::DATAIN;

    EditableTableModel m(nullptr);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (const QString &spec : rows) {
        RecordPtr r = makeRecord();
        if (spec.startsWith("d")) {
            r->packetDef = datain;
            if (spec.startsWith("da")) {
                r->isAbsTime = true;
                r->absTime = now + spec.mid(2).toInt();
            }
        } else if (spec.startsWith("a")) {
            r->isAbsTime = true;
            r->absTime = now + spec.mid(1).toInt();
        } else {
            r->delay = spec.mid(1).toDouble();
        }
        m.appendRecordCopy(r);
    }
    if (QDateTime::currentSecsSinceEpoch() != now)
        QSKIP("the clock ticked over a second while the table was built");
    bool ack = false, time = false;
    const bool allTimes = !timeOk.contains(false);
    QCOMPARE(m.validateRows(&ack, &time), allTimes);
    QCOMPARE(time, allTimes);
    QVERIFY(ack);
    for (int i = 0; i < rows.size(); ++i) {
        QCOMPARE(qint64(m.recordAtRow(i)->sendTime) - now, qint64(offsets.at(i)));
        QCOMPARE(m.recordAtRow(i)->timeOk, timeOk.at(i));
    }
}

void tst_TelbusTableModel::ackOrder()
{
    EditableTableModel m(nullptr);
    const int dirs[] = {TelbusTableRecord::DIR_IN, TelbusTableRecord::DIR_OUT, TelbusTableRecord::DIR_IN,
                        TelbusTableRecord::DIR_IN};
    for (int d : dirs) {
        RecordPtr r = relative(1);
        r->direction = d;
        m.appendRecordCopy(r);
    }
    bool ack = true, time = false;
    QVERIFY(!m.validateRows(&ack, &time));
    QVERIFY(!ack);
    QVERIFY(time);
    QCOMPARE(m.recordAtRow(0)->ackOrderOk, true);
    QCOMPARE(m.recordAtRow(2)->ackOrderOk, true);
    QCOMPARE(m.recordAtRow(3)->ackOrderOk, false);
    QCOMPARE(m.data(m.index(3, 0), Qt::BackgroundRole).value<QBrush>().color(), QColor(Qt::red));
}

void tst_TelbusTableModel::editing()
{
    EditableTableModel m(nullptr);
    RecordPtr in = relative(1);
    in->direction = TelbusTableRecord::DIR_IN;
    m.appendRecordCopy(in);
    m.appendRecordCopy(relative(1));
    QSignalSpy times(&m, SIGNAL(changeTimeToSend(QVariant, int, bool)));

    QVERIFY(!m.setData(m.index(0, TelbusTableModel::ColTimeToSend), "+5", Qt::EditRole));
    QCOMPARE(times.count(), 0);
    QVERIFY(m.setData(m.index(1, TelbusTableModel::ColTimeToSend), "+5", Qt::EditRole));
    QCOMPARE(times.count(), 1);
    QCOMPARE(times.at(0).at(1).toInt(), 1);
    QCOMPARE(times.at(0).at(2).toBool(), true);
    QVERIFY(m.setData(m.index(0, TelbusTableModel::ColNotes), "reply", Qt::EditRole));
    QCOMPARE(m.recordAtRow(0)->notes, QString("reply"));
    QVERIFY(!m.setData(m.index(0, TelbusTableModel::ColStatus), "x", Qt::EditRole));
    QVERIFY(m.flags(m.index(0, TelbusTableModel::ColNotes)) & Qt::ItemIsEditable);
    QVERIFY(!(m.flags(m.index(0, TelbusTableModel::ColStatus)) & Qt::ItemIsEditable));

    ReadOnlyTableModel r(nullptr);
    r.appendRecordCopy(relative(1));
    QVERIFY(!r.setData(r.index(0, TelbusTableModel::ColNotes), "x", Qt::EditRole));
    QVERIFY(!(r.flags(r.index(0, TelbusTableModel::ColNotes)) & Qt::ItemIsEditable));
}

void tst_TelbusTableModel::cells_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("text");

    QTest::newRow("status maperr") << int(TelbusTableModel::ColStatus) << "maperr"
                                   << "UNKNOWN";
    QTest::newRow("status sent") << int(TelbusTableModel::ColStatus) << "sent"
                                 << "Sent";
    QTest::newRow("dir undefined") << int(TelbusTableModel::ColDir) << ""
                                   << "Out";
    QTest::newRow("receiver") << int(TelbusTableModel::ColReceiver) << ""
                              << "0x1F";
    QTest::newRow("message") << int(TelbusTableModel::ColMessage) << ""
                             << "0xAB00";
    QTest::newRow("packet datain") << int(TelbusTableModel::ColPacket) << "datain"
                                   << "~Ack";
    QTest::newRow("packet plain") << int(TelbusTableModel::ColPacket) << ""
                                  << "Ack";
    QTest::newRow("delay 1.5") << int(TelbusTableModel::ColTimeToSend) << "d1.5"
                               << "+1.5";
    QTest::newRow("delay 1e6") << int(TelbusTableModel::ColTimeToSend) << "d1000000"
                               << "+1e+06";
    QTest::newRow("absolute") << int(TelbusTableModel::ColTimeToSend) << "abs"
                              << "2023-11-14T22:13:20Z, UTC";
    QTest::newRow("created") << int(TelbusTableModel::ColCreated) << ""
                             << "24-03-05 10:15:30.250";
    QTest::newRow("record id") << int(TelbusTableModel::ColRecordId) << ""
                               << "1";
}

void tst_TelbusTableModel::cells()
{
    QFETCH(int, column);
    QFETCH(QString, setup);
    QFETCH(QString, text);
    RecordPtr r = makeRecord(0xAB00, 0x1, 0x1F);
    r->packetHeader.PacName = "Ack";
    r->created = QDateTime(QDate(2024, 3, 5), QTime(10, 15, 30, 250), Qt::UTC);
    if (setup == "maperr")
        r->status = TelbusTableRecord::MAPERR;
    if (setup == "sent")
        r->status = TelbusTableRecord::SENTOK;
    if (setup == "datain") {
        r->packetDef = QSharedPointer<TelbusPacketRecord>::create();
        r->packetDef->PacType = TelbusPacketRecord::DATAIN;
    }
    if (setup.startsWith("d") && setup != "datain")
        r->delay = setup.mid(1).toDouble();
    if (setup == "abs") {
        r->isAbsTime = true;
        r->absTime = 1700000000;
    }
    ReadOnlyTableModel m(nullptr);
    m.appendRecordCopy(r);
    QCOMPARE(m.data(m.index(0, column), Qt::DisplayRole).toString(), text);
    QCOMPARE(m.headerData(TelbusTableModel::ColAbsTimeToSend, Qt::Horizontal).toString(),
             QString("Abs time to send"));
}

void tst_TelbusTableModel::colours()
{
    EditableTableModel e(nullptr);
    ReadOnlyTableModel r(nullptr);
    RecordPtr rx = relative(1);
    rx->status = TelbusTableRecord::RXERR;
    e.appendRecordCopy(rx);
    r.appendRecordCopy(rx);
    QCOMPARE(e.data(e.index(0, 3), Qt::BackgroundRole).value<QBrush>().color(), QColor(Qt::yellow));
    QVERIFY(!r.data(r.index(0, 3), Qt::BackgroundRole).isValid());
    RecordPtr ok = relative(1);
    e.appendRecordCopy(ok);
    QVERIFY(!e.data(e.index(1, 3), Qt::BackgroundRole).isValid());
    ok = relative(-100); // before the running time: red whatever the status
    ok->status = TelbusTableRecord::RXERR;
    e.appendRecordCopy(ok);
    QCOMPARE(e.data(e.index(2, 3), Qt::BackgroundRole).value<QBrush>().color(), QColor(Qt::red));
}

void tst_TelbusTableModel::intakeKeepsTheSendersRecord()
{
    ReadOnlyTableModel history(nullptr);
    EditableTableModel queue(nullptr);
    for (int i = 0; i < 3; ++i)
        queue.appendRecordCopy(relative(i));
    history.appendRecordCopy(relative(0)); // History ids now differ from the queue's
    history.appendRecordCopy(relative(0));

    QSignalSpy sent(&history, &TelbusTableModel::signalSendFromHistory);
    RecordPtr row = queue.sharedRecordAtRow(1);
    history.slotInsertFromQue(row);
    QCOMPARE(history.count(), 3);
    QCOMPARE(sent.count(), 1);
    const RecordPtr out = sent.at(0).at(0).value<RecordPtr>();
    QCOMPARE(out->recordId, 3u);                      // the tag of the History row
    QCOMPARE(history.recordById(3)->data, row->data); // the History keeps its own copy
    QVERIFY(history.recordById(3) != row);
    QCOMPARE(row->recordId, 2u);        // the queue's row keeps the queue's id...
    QCOMPARE(queue.recordById(2), row); // ...so the queue still finds it
    int r = -1;
    QVERIFY(queue.recordAndRowById(2, &r));
    QCOMPARE(r, 1);

    history.slotSentFromTree(RecordPtr());
    history.slotInsertFromRepeatList(makeRecord());
    QCOMPARE(sent.count(), 2);
    QCOMPARE(sent.at(1).at(0).value<RecordPtr>()->recordId, 4u);
}

void tst_TelbusTableModel::intakeOff()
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
    history.slotUpdateFromCmdEditor(cmd);
    history.slotInsertFromTable(cmd);
    QCOMPARE(history.count(), 0);
}

void tst_TelbusTableModel::timeToSendEditsTheValue()
{
    EditableTableModel q(nullptr);
    RecordPtr shift = relative(1234567);
    RecordPtr abs = relative(0);
    abs->isAbsTime = true;
    abs->absTime = 1700000000.25;
    q.appendRecordCopy(shift);
    q.appendRecordCopy(abs);
    // Editors get the value, not the text ("+1.23457e+06" would lose digits).
    const QVariant d = q.data(q.index(0, TelbusTableModel::ColTimeToSend), Qt::EditRole);
    QCOMPARE(d.type(), QVariant::Double);
    QCOMPARE(d.toDouble(), 1234567.0);
    const QVariant t = q.data(q.index(1, TelbusTableModel::ColTimeToSend), Qt::EditRole);
    QCOMPARE(t.toDateTime(), QDateTime::fromMSecsSinceEpoch(1700000000250, Qt::UTC));
    QCOMPARE(q.data(q.index(0, TelbusTableModel::ColTimeToSend), Qt::DisplayRole).toString(),
             QString("+1.23457e+06"));
}

void tst_TelbusTableModel::insertFromTableStampsACopy()
{
    ReadOnlyTableModel repeat(nullptr);
    RecordPtr cmd = makeRecord();
    const QDateTime past(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC);
    cmd->created = past;
    repeat.slotInsertFromTable(cmd);
    QCOMPARE(repeat.count(), 1);
    QCOMPARE(cmd->created, past);
    QVERIFY(repeat.recordAtRow(0)->created > past);
}

void tst_TelbusTableModel::editorIntakeTurnsIncomingCommandsRound()
{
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
    QCOMPARE(cmd->recordId, 0u);
}

void tst_TelbusTableModel::recordFromServer_data()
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

    const quint64 t = 1709633730250ULL;
    const QByteArray ack = QByteArray::fromHex("01020304");
    QTest::newRow("received") << 0u << 0u << quint16(0xAA03) << quint16(0x1F) << quint16(1) << quint16(4)
                              << ack << t << int(TelbusTableRecord::DIR_IN) << int(TelbusTableRecord::RXOK)
                              << "~Ack";
    QTest::newRow("echo sent") << 1u << 1u << quint16(0xAB00) << quint16(1) << quint16(0x1F) << quint16(2)
                               << QByteArray::fromHex("0a0b") << t << int(TelbusTableRecord::DIR_OUT)
                               << int(TelbusTableRecord::SENTOK) << "Ping";
    QTest::newRow("echo failed") << 1u << 0u << quint16(0xAB00) << quint16(1) << quint16(0x1F) << quint16(2)
                                 << QByteArray::fromHex("0a0b") << t << int(TelbusTableRecord::DIR_OUT)
                                 << int(TelbusTableRecord::SENTERR) << "Ping";
    QTest::newRow("unknown message") << 0u << 0u << quint16(0x5555) << quint16(0x1F) << quint16(1)
                                     << quint16(0) << QByteArray() << t << int(TelbusTableRecord::DIR_IN)
                                     << int(TelbusTableRecord::RXERR) << "";
    QTest::newRow("schedule upload") << 1u << 1u << quint16(0xF030) << quint16(1) << quint16(0x1F)
                                     << quint16(2) << QByteArray::fromHex("0000") << t
                                     << int(TelbusTableRecord::DIR_OUT) << int(TelbusTableRecord::SENTOK)
                                     << "Schedule";
    QTest::newRow("dlen beyond the data")
        << 0u << 0u << quint16(0xAA03) << quint16(0x1F) << quint16(1) << quint16(400) << ack << t
        << int(TelbusTableRecord::DIR_IN) << int(TelbusTableRecord::RXERR) << "~Ack";
    QTest::newRow("data beyond dlen")
        << 1u << 1u << quint16(0xAB00) << quint16(1) << quint16(0x1F) << quint16(2)
        << QByteArray::fromHex("0a0b0c") << t << int(TelbusTableRecord::DIR_OUT)
        << int(TelbusTableRecord::RXERR) << "Ping";
    QTest::newRow("invalid time") << 0u << 0u << quint16(0xAA03) << quint16(0x1F) << quint16(1) << quint16(4)
                                  << ack << ~0ULL << int(TelbusTableRecord::DIR_IN)
                                  << int(TelbusTableRecord::RXOK) << "~Ack";
}

void tst_TelbusTableModel::recordFromServer()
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
    const RecordPtr r = history.recordFromServer(h, data, "RS0ISS");
    QVERIFY(r);
    QCOMPARE(history.count(), 0);
    QCOMPARE(r->direction, direction);
    QCOMPARE(r->status, recStatus);
    QVERIFY(r->isConsistent());
    QVERIFY(r->data.size() <= qMin(int(dlen), data.size()));
    QCOMPARE(r->callsign, QString("RS0ISS"));
    if (r->packetDef)
        QCOMPARE(r->packetDef->stampId, quint64(0)); // the shared description is not written
    if (timeMs == ~0ULL)
        QVERIFY(r->created >= before);
    else
        QCOMPARE(r->created, QDateTime::fromMSecsSinceEpoch(qint64(timeMs), Qt::UTC));
    QCOMPARE(r->packetHeader.stampId, quint64(4242));
    history.appendRecordCopy(r);
    QCOMPARE(history.recordAtRow(0)->packetHeader.stampId, quint64(4242));
    QCOMPARE(history.data(history.index(0, TelbusTableModel::ColPacket), Qt::DisplayRole).toString(), packet);
}

void tst_TelbusTableModel::commandChangedOnlyFromOwner()
{
    EditableTableModel q(nullptr);
    QObject owner, other;
    q.setOwner(&owner);
    q.appendRecordCopy(makeRecord(0xAB00, 1, 0x1F, QByteArray::fromHex("0102")));
    RecordPtr edit = RecordPtr::create(*q.sharedRecordAtRow(0));
    edit->fieldValues.insert(0, 9);
    edit->setData(QByteArray::fromHex("090203"));
    QSignalSpy changed(&q, &QAbstractItemModel::dataChanged);

    q.slotCommandChanged(edit, &other);
    QCOMPARE(changed.count(), 0);
    QVERIFY(q.recordAtRow(0)->fieldValues.isEmpty());

    q.slotCommandChanged(edit, &owner);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(q.recordAtRow(0)->fieldValues.value(0).toInt(), 9);
    QCOMPARE(q.recordAtRow(0)->data, QByteArray::fromHex("090203"));
    QVERIFY(q.recordAtRow(0)->isConsistent());
}

void tst_TelbusTableModel::delayedRecordsReachTheTable()
{
    ReadOnlyTableModel history(nullptr);
    history.setMaxDepth(2);
    history.setRepaintTimer(true, 10);
    for (int i = 0; i < 10; ++i)
        history.delayRecord(relative(i));
    QVERIFY(history.delayedCount() <= 3); // nothing beyond what the trim would keep
    QCOMPARE(history.count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(history.count(), 3, 5000);
    QCOMPARE(history.delayedCount(), 0);
    QCOMPARE(history.recordAtRow(2)->delay, 9.0);

    history.delayRecord(relative(10));
    history.setRepaintTimer(false, 0); // switching off moves what is parked
    QCOMPARE(history.recordAtRow(2)->delay, 10.0);
    history.delayRecord(relative(11)); // and with the mode off records go straight in
    QCOMPARE(history.recordAtRow(2)->delay, 11.0);
}

void tst_TelbusTableModel::queueFileRoundTrip()
{
    ModelFixture fx;
    EditableTableModel q(fx.tree());
    const QString text =
        "SRC=0X1, DST=0X1F, MSGID=0XAB00, DLEN=0X2, data:0a0b, time:2.5, notes:first\r\n"
        "SRC=0X1, DST=0XF, MSGID=0X1, DLEN=0X6, data:630000000000, time:4102444800, notes:\r\n"
        "SRC=0X1F, DST=0X1, MSGID=0XAA03, DLEN=0X4, data:01000000, time:0, notes:a, b; \"c\"\r\n";
    QCOMPARE(q.insertFromClipboardText(text), 1);
    QCOMPARE(q.count(), 3);
    QVERIFY(q.setData(q.index(1, TelbusTableModel::ColNotes), "two\r\nlines, time:9", Qt::EditRole));
    QCOMPARE(q.slotSaveTableNative(QString("q.que")), 1);

    EditableTableModel again(fx.tree());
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
    QModelIndexList sel = rowsIndexes(q, {2, 0});
    QCOMPARE(q.slotSaveTableNative(part, &sel), 1);
    QCOMPARE(part.count("\r\n"), 2);
    QVERIFY(part.startsWith("SRC=0X1, DST=0X1F, MSGID=0XAB00"));

    QCOMPARE(q.slotSaveTableNative(QString("no/such/dir/q.que")), -1);
    QVERIFY(!q.loadQueueFile("missing.que"));
    QVERIFY(!q.loadQueueFile(QString()));
}

void tst_TelbusTableModel::badLineLeavesTheTableAlone()
{
    ModelFixture fx;
    EditableTableModel q(fx.tree());
    q.appendRecordCopy(relative(1));
    ModelFixture::write("bad.que", "SRC=0X1, DST=0X1F, MSGID=0XAB00, DLEN=0X2, data:0a0b, time:1, notes:\r\n"
                                   "SRC=0X1, DST=0X1F, MSGID=0X5555, DLEN=0X0, time:1, notes:\r\n");
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Error reading queue file at .*MSGID=0X5555.*"));
    QVERIFY(!q.loadQueueFile("bad.que"));
    QCOMPARE(ids(q), QList<quint32>({1}));

    ModelFixture::write("big.que", QByteArray(int(TelbusTableModel::MaxQueueFileSize) + 1, 'S'));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("larger than"));
    QVERIFY(!q.loadQueueFile("big.que"));
    QCOMPARE(q.count(), 1);
}

void tst_TelbusTableModel::pasteKeepsRowsBeforeTheBadLine()
{
    ModelFixture fx;
    EditableTableModel q(fx.tree());
    QTest::ignoreMessage(QtCriticalMsg,
                         QRegularExpression("Error reading telbus record at .*MSGID=0X5555.*"));
    QCOMPARE(
        q.insertFromClipboardText("SRC=0X1, DST=0X1F, MSGID=0XAB00, DLEN=0X2, data:0a0b, time:1, notes:\n"
                                  "SRC=0X1, DST=0X1F, MSGID=0X5555, DLEN=0X0, time:1, notes:\n"),
        0);
    QCOMPARE(q.count(), 1);
}

void tst_TelbusTableModel::clipboardRoundTrip()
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

void tst_TelbusTableModel::binaryFile()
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
    QCOMPARE(q.slotSaveTableBinary("s.bin"), 2 + 18 + 14);
    QFile f("s.bin");
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray image = f.readAll();
    // 1800000000 = 0x6B49D200
    QCOMPARE(image.left(20).toHex(), QByteArray("0200"
                                                "00d2496b"
                                                "010001000f000600"
                                                "630000d2496b"));
    QCOMPARE(image.mid(20, 4).toHex(), QByteArray("05d2496b"));
    QCOMPARE(q.recordAtRow(0)->data, QByteArray::fromHex("630000000000"));
    QCOMPARE(q.slotSaveTableBinary("no/such/dir/s.bin"), -2);
}

QTEST_MAIN(tst_TelbusTableModel)
#include "tst_telbus_table_model.moc"
