// The table models' rows and cells: the model contract, depth trims, removal, lookups, validation,
// editing, cell texts and colours.

#include "editable_table_model.h"
#include "model_fixture.h"
#include "queue_file_format.h"
#include "read_only_table_model.h"
#include "table_model_test_records.h"
#include "telbus_table_record.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <cmath>

// Rows come from the fixture helpers relative, makeRecord, ids and rowsIndexes. Record ids start
// at 1 and rise by one per append, which every expected id list relies on.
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
    void timeToSendEditsTheValue();
    void hugeTimesShowAndWrite_data();
    void hugeTimesShowAndWrite();
};

// Runs the contract check once for each of the two model classes.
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
    // The tester watches the indexes and signals the model produces during the steps below and
    // fails the test on any inconsistency it detects.
    QAbstractItemModelTester tester(m.data(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    m->setMaxDepth(4);
    // With depth 4 the table keeps depth plus one rows, so eight appends leave 5.
    for (int i = 0; i < 8; ++i)
        QVERIFY(m->appendRecordCopy(relative(i)) > 0);
    QCOMPARE(m->count(), 5);
    QVERIFY(m->removeRecordRow(2));
    // After one removal rows 0 to 3 remain. Row 4, and a range of two starting at row 3, run past
    // the end; a negative row and a count of zero are refused as well.
    QVERIFY(!m->removeRecordRow(4));
    QVERIFY(!m->removeRows(3, 2));
    QVERIFY(!m->removeRows(-1, 1));
    QVERIFY(!m->removeRows(0, 0));
    // swapRows takes record ids, not row numbers, so the ids are read from rows 0 and 3 first.
    m->swapRows(int(m->recordAtRow(0)->recordId), int(m->recordAtRow(3)->recordId));
    // Deleting rows 0 and 2 of the four leaves two.
    m->slotDeleteFromBtn(rowsIndexes(*m, {0, 2}));
    QCOMPARE(m->count(), 2);
    m->clearTable();
    QCOMPARE(m->count(), 0);
    // Ids are never reused.
    QCOMPARE(m->appendRecordCopy(relative(1)), 9);
}

// Depth 3 keeps four rows. The fifth append first removes the oldest row and then inserts, so the
// count never goes above four.
void tst_TelbusTableModel::depthTrimKeepsDepthPlusOne()
{
    ReadOnlyTableModel m(nullptr);
    m.setMaxDepth(3);
    QSignalSpy about(&m, &TelbusTableModel::isAbout2Remove1st);
    QStringList order;
    // The two hooks log the row count at each signal. isAbout2Remove1st fires while the oldest row
    // is still there (4). rowsRemoved fires after it has gone and before the new row is inserted
    // (3).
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
    // appendPacket trims the same way as appendRecordCopy, here dropping id 2.
    m.appendPacket(relative(5));
    QCOMPARE(ids(m), QList<quint32>({3, 4, 5, 6}));
    // popPacket removes the first row, id 3, without inserting anything.
    m.popPacket();
    QCOMPARE(ids(m), QList<quint32>({4, 5, 6}));
    // removeFirstRows refuses more rows than exist and a count of zero; a count of exactly three
    // empties the table.
    QVERIFY(!m.removeFirstRows(4));
    QVERIFY(!m.removeFirstRows(0));
    QVERIFY(m.removeFirstRows(3));
    m.popPacket(); // empty: nothing happens
    QCOMPARE(m.count(), 0);
}

// Deep tables trim in batches. trimSlack gives how many extra rows go with each trim: 5 at depth
// 5000 and none at 999.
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
    // Trace: appends 1 to 5001 fill the table to depth plus one. Append 5002 drops ids 1 to 6,
    // leaving 4995 and then 4996 rows. Five more appends refill it to 5001, and append 5008 drops
    // ids 7 to 12. That gives two removals, 4996 rows and id 13 first.
    QCOMPARE(m.count(), 5001 - 5);
    QCOMPARE(m.recordAtRow(0)->recordId, 13u);
}

void tst_TelbusTableModel::removalRenumbersRowsKeepsIds()
{
    EditableTableModel m(nullptr);
    for (int i = 0; i < 5; ++i)
        m.appendRecordCopy(relative(i));
    // Removing rows 1 and 2 drops ids 2 and 3. The others keep their ids and move up, so id 5 now
    // sits at row 2.
    QVERIFY(m.removeRows(1, 2));
    QCOMPARE(ids(m), QList<quint32>({1, 4, 5}));
    // row starts at a value the lookup must overwrite.
    int row = 77;
    QVERIFY(m.recordAndRowById(5, &row));
    QCOMPARE(row, 2);
}

void tst_TelbusTableModel::deleteTakesExactlyTheSelectedRows()
{
    // Both model classes must delete exactly the same rows.
    for (bool editable : {true, false}) {
        QScopedPointer<TelbusTableModel> m(
            editable ? static_cast<TelbusTableModel *>(new EditableTableModel(nullptr))
                     : new ReadOnlyTableModel(nullptr));
        for (int i = 0; i < 7; ++i)
            m->appendRecordCopy(relative(i));
        // The selection is given out of order, yet recordsOfIndexes returns records in row order:
        // rows 2 and 5, which hold ids 3 and 6.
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
        // Rows 0 to 3 are all the remaining rows, so the table ends empty.
        m->slotDeleteFromBtn(rowsIndexes(*m, {0, 1, 2, 3}));
        QCOMPARE(m->count(), 0);
    }
}

// The two classes differ on a missed id: the editable model leaves the row argument as it was,
// while the read-only one sets it to -1.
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
    // Rows outside 0 to count minus 1 give null from both row lookups.
    QVERIFY(!e.recordAtRow(3));
    QVERIFY(!r.recordAtRow(-1));
    QVERIFY(!e.sharedRecordAtRow(3));

    const QList<quint32> before = ids(e);
    // An id not in the table makes swapRows change nothing. Ids 1 and 3 exchange the first and
    // last rows.
    e.swapRows(1, 99);
    QCOMPARE(ids(e), before);
    e.swapRows(1, 3);
    QCOMPARE(ids(e), QList<quint32>({3, 2, 1}));
    // recordById returns the same shared pointer that sits at the row.
    QCOMPARE(e.recordById(3), e.sharedRecordAtRow(0));
}

// nextRecord(true) starts a pass over the rows and nextRecord(false) continues it, returning null
// once the pass is done.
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
    // Ids 1 and 2 were removed and id 5 appended, so a fresh pass sees 3, 4 and 5.
    QCOMPARE(all, QSet<quint32>({3, 4, 5}));
    // Clearing the table in the middle of a pass must end the pass rather than hand out a removed
    // record.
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

    // The first row is due ten seconds after now plus its delay. Each later relative row adds its
    // delay to the previous send time: 10+5=15, 15+2=17, 17+3=20.
    QTest::newRow("delays 5, 2, 3") << QStringList({"r5", "r2", "r3"}) << QList<int>({15, 17, 20})
                                    << QList<bool>({true, true, true});
    // A negative delay still moves the running time back, to 14, but flags that row.
    QTest::newRow("negative delay") << QStringList({"r5", "r-1"}) << QList<int>({15, 14})
                                    << QList<bool>({true, false});
    QTest::newRow("absolute in the past")
        << QStringList({"a-60"}) << QList<int>({-60}) << QList<bool>({false});
    // An absolute row resets the running time, so the relative row after it counts from 3600.
    QTest::newRow("absolute ahead, then relative")
        << QStringList({"r1", "a3600", "r2"}) << QList<int>({11, 3600, 3602})
        << QList<bool>({true, true, true});
    // A DATAIN row takes the running time and adds no delay. Offsets are whole seconds because
    // sendTime is cast to qint64, so 12.5 shows as 12 and 13.5 as 13.
    QTest::newRow("datain takes the running time")
        << QStringList({"d", "r2.5", "d", "r1"}) << QList<int>({10, 12, 12, 13})
        << QList<bool>({true, true, true, true});
    // A DATAIN row marked absolute still takes the running time, so its past time is not an error.
    QTest::newRow("absolute datain in the past")
        << QStringList({"da-100"}) << QList<int>({10}) << QList<bool>({true});
    // An absolute time earlier than the previous row fails even though it lies in the future.
    QTest::newRow("absolute before the previous row")
        << QStringList({"r100", "a50"}) << QList<int>({110, 50}) << QList<bool>({true, false});
}

void tst_TelbusTableModel::validation()
{
    QFETCH(QStringList, rows);
    QFETCH(QList<int>, offsets);
    QFETCH(QList<bool>, timeOk);
    // One shared DATAIN packet definition serves every d row.
    auto datain = QSharedPointer<TelbusPacketRecord>::create();
    datain->PacType = TelbusPacketRecord::DATAIN;

    EditableTableModel m(nullptr);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (const QString &row : rows) {
        RecordPtr r = makeRecord();
        if (row.startsWith("d")) {
            r->packetDef = datain;
            if (row.startsWith("da")) {
                r->isAbsTime = true;
                r->absTime = now + row.mid(2).toInt();
            }
        } else if (row.startsWith("a")) {
            r->isAbsTime = true;
            r->absTime = now + row.mid(1).toInt();
        } else {
            r->delay = row.mid(1).toDouble();
        }
        m.appendRecordCopy(r);
    }
    // Absolute rows are built from now, and every expected offset is relative to now, so the rows
    // cannot be judged if the second changed while they were added.
    if (QDateTime::currentSecsSinceEpoch() != now)
        QSKIP("the clock ticked over a second while the table was built");
    bool ack = false, time = false;
    const bool allTimes = !timeOk.contains(false);
    // Here validateRows returns true only when every time is ok, and it reports the time result
    // through its second argument. None of these rows break the ack order, so the first argument
    // comes back true.
    QCOMPARE(m.validateRows(&ack, &time), allTimes);
    QCOMPARE(time, allTimes);
    QVERIFY(ack);
    for (int i = 0; i < rows.size(); ++i) {
        QCOMPARE(qint64(m.recordAtRow(i)->sendTime) - now, qint64(offsets.at(i)));
        QCOMPARE(m.recordAtRow(i)->timeOk, timeOk.at(i));
    }
}

// The rows are IN, OUT, IN, IN. The IN at row 3, directly after another IN, fails the ack order
// while those at rows 0 and 2 pass. So validateRows returns false, with ack false but time true.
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
    // ack starts true so the test shows that validateRows cleared it.
    bool ack = true, time = false;
    QVERIFY(!m.validateRows(&ack, &time));
    QVERIFY(!ack);
    QVERIFY(time);
    QCOMPARE(m.recordAtRow(0)->ackOrderOk, true);
    QCOMPARE(m.recordAtRow(2)->ackOrderOk, true);
    QCOMPARE(m.recordAtRow(3)->ackOrderOk, false);
    // A row with a bad ack order is painted red.
    QCOMPARE(m.data(m.index(3, 0), Qt::BackgroundRole).value<QBrush>().color(), QColor(Qt::red));
}

// An edit to the time to send is refused on a DIR_IN row and emits nothing. On an ordinary row it
// emits changeTimeToSend with row 1 and true as its last argument.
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
    // Status is not editable, and its flags say so; notes are editable.
    QVERIFY(!m.setData(m.index(0, TelbusTableModel::ColStatus), "x", Qt::EditRole));
    QVERIFY(m.flags(m.index(0, TelbusTableModel::ColNotes)) & Qt::ItemIsEditable);
    QVERIFY(!(m.flags(m.index(0, TelbusTableModel::ColStatus)) & Qt::ItemIsEditable));

    // The read-only model refuses even the notes edit that the editable model takes.
    ReadOnlyTableModel r(nullptr);
    r.appendRecordCopy(relative(1));
    QVERIFY(!r.setData(r.index(0, TelbusTableModel::ColNotes), "x", Qt::EditRole));
    QVERIFY(!(r.flags(r.index(0, TelbusTableModel::ColNotes)) & Qt::ItemIsEditable));
}

// Each row names a column, a setup word that the test slot applies to one record, and the expected
// display text.
void tst_TelbusTableModel::cells_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("text");

    // A MAPERR status shows as UNKNOWN.
    QTest::newRow("status maperr") << int(TelbusTableModel::ColStatus) << "maperr"
                                   << "UNKNOWN";
    QTest::newRow("status sent") << int(TelbusTableModel::ColStatus) << "sent"
                                 << "Sent";
    // A direction left undefined shows as Out.
    QTest::newRow("dir undefined") << int(TelbusTableModel::ColDir) << ""
                                   << "Out";
    // Receiver and message ids show as upper-case hex with a 0x prefix.
    QTest::newRow("receiver") << int(TelbusTableModel::ColReceiver) << ""
                              << "0x1F";
    QTest::newRow("message") << int(TelbusTableModel::ColMessage) << ""
                             << "0xAB00";
    // A DATAIN packet's name gets a leading ~.
    QTest::newRow("packet datain") << int(TelbusTableModel::ColPacket) << "datain"
                                   << "~Ack";
    QTest::newRow("packet plain") << int(TelbusTableModel::ColPacket) << ""
                                  << "Ack";
    // A delay shows with a + sign and six significant digits, so 1000000 becomes +1e+06.
    QTest::newRow("delay 1.5") << int(TelbusTableModel::ColTimeToSend) << "d1.5"
                               << "+1.5";
    QTest::newRow("delay 1e6") << int(TelbusTableModel::ColTimeToSend) << "d1000000"
                               << "+1e+06";
    // An absolute time shows as an ISO date in UTC followed by , UTC.
    QTest::newRow("absolute") << int(TelbusTableModel::ColTimeToSend) << "abs"
                              << "2023-11-14T22:13:20Z, UTC";
    // The creation time shows as two-digit year, month and day, then the time to milliseconds.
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
    // datain also starts with d, so it is kept out of the delay setups.
    if (setup.startsWith("d") && setup != "datain")
        r->delay = setup.mid(1).toDouble();
    if (setup == "abs") {
        r->isAbsTime = true;
        r->absTime = 1700000000;
    }
    ReadOnlyTableModel m(nullptr);
    m.appendRecordCopy(r);
    QCOMPARE(m.data(m.index(0, column), Qt::DisplayRole).toString(), text);
    // The header of the absolute time column is checked in every row.
    QCOMPARE(m.headerData(TelbusTableModel::ColAbsTimeToSend, Qt::Horizontal).toString(),
             QString("Abs time to send"));
}

// Column 3 carries the background colour. The editable model paints an RXERR row yellow, the
// read-only model paints nothing, and a row without an error gets no colour.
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
    // Red wins over the yellow that RXERR would give.
    QCOMPARE(e.data(e.index(2, 3), Qt::BackgroundRole).value<QBrush>().color(), QColor(Qt::red));
}

void tst_TelbusTableModel::timeToSendEditsTheValue()
{
    EditableTableModel q(nullptr);
    RecordPtr shift = relative(1234567);
    RecordPtr abs = relative(0);
    abs->isAbsTime = true;
    // The quarter second must reach the editor as 250 milliseconds.
    abs->absTime = 1700000000.25;
    q.appendRecordCopy(shift);
    q.appendRecordCopy(abs);
    // Editors get the value, not the text ("+1.23457e+06" would lose digits).
    const QVariant d = q.data(q.index(0, TelbusTableModel::ColTimeToSend), Qt::EditRole);
    // The edit role gives a double for a relative row and a UTC QDateTime for an absolute one.
    QCOMPARE(d.type(), QVariant::Double);
    QCOMPARE(d.toDouble(), 1234567.0);
    const QVariant t = q.data(q.index(1, TelbusTableModel::ColTimeToSend), Qt::EditRole);
    QCOMPARE(t.toDateTime(), QDateTime::fromMSecsSinceEpoch(1700000000250, Qt::UTC));
    QCOMPARE(q.data(q.index(0, TelbusTableModel::ColTimeToSend), Qt::DisplayRole).toString(),
             QString("+1.23457e+06"));
}

void tst_TelbusTableModel::hugeTimesShowAndWrite_data()
{
    // Queue files may name any time: a date is shown for years 1 to 9999, the seconds beyond.
    QTest::addColumn<double>("absTime");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("written");

    // Year 9999 still shows as a date; one second later the display switches to whole seconds with
    // s, UTC.
    QTest::newRow("9999-12-31") << 253402300799.0 << "9999-12-31T23:59:59Z, UTC"
                                << "253402300799";
    QTest::newRow("year 10000") << 253402300800.0 << "253402300800 s, UTC"
                                << "253402300800";
    QTest::newRow("1e16") << 1e16 << "1e+16 s, UTC"
                          << "10000000000000000";
    // Beyond that the seconds show with up to 15 significant digits, so 2^64 becomes
    // 1.84467440737096e+19. The written text keeps every digit and uses no exponent.
    QTest::newRow("2^64") << 18446744073709551616.0 << "1.84467440737096e+19 s, UTC"
                          << "18446744073709551616";
    QTest::newRow("1e20") << 1e20 << "1e+20 s, UTC"
                          << "100000000000000000000";
    // For 1e300 the expected written text is built with QString::number in fixed notation rather
    // than typed out.
    QTest::newRow("1e300") << 1e300 << "1e+300 s, UTC" << QString::number(1e300, 'f', 0);
}

void tst_TelbusTableModel::hugeTimesShowAndWrite()
{
    QFETCH(double, absTime);
    QFETCH(QString, shown);
    QFETCH(QString, written);
    // The editor of every such time starts at the last second a date shows.
    const QDateTime edited = QDateTime::fromMSecsSinceEpoch(253402300799000, Qt::UTC);

    EditableTableModel q(nullptr);
    RecordPtr abs = relative(0);
    abs->isAbsTime = true;
    abs->absTime = absTime;
    q.appendRecordCopy(abs);
    q.appendRecordCopy(relative(5)); // counts from the huge time
    QCOMPARE(q.data(q.index(0, TelbusTableModel::ColTimeToSend), Qt::DisplayRole).toString(), shown);
    // Both time columns of an absolute row show the same text.
    QCOMPARE(q.data(q.index(0, TelbusTableModel::ColAbsTimeToSend), Qt::DisplayRole).toString(), shown);
    // The following row's absolute time lies past any date too, yet it still ends in , UTC.
    QVERIFY(
        q.data(q.index(1, TelbusTableModel::ColAbsTimeToSend), Qt::DisplayRole).toString().endsWith(", UTC"));
    QCOMPARE(q.data(q.index(0, TelbusTableModel::ColTimeToSend), Qt::EditRole).toDateTime(), edited);
    // timePartText is the time as a queue file stores it: whole seconds in plain digits.
    QCOMPARE(q.recordAtRow(0)->timePartText(), written);

    // A queue line with the written time reads back as the same whole seconds.
    ModelFixture fx;
    QList<QueueFileFormat::RecordPtr> parsed;
    // The queue line is the fixture command's message text plus the written time and an empty
    // notes part.
    QVERIFY(QueueFileFormat::parseText(
        fx.command()->messageText() + ", time:" + written + ", notes:", fx.tree(), &parsed, nullptr));
    QCOMPARE(parsed.size(), 1);
    QVERIFY(parsed[0]->isAbsTime);
    // Parsing keeps whole seconds only, so the time read back equals the truncated original.
    QCOMPARE(parsed[0]->absTime, std::trunc(absTime));
}

QTEST_MAIN(tst_TelbusTableModel)
#include "tst_telbus_table_model.moc"
