// The queue dock's table logic without the dock: Send, the copy, AutoSend with Pause and Stop,
// and how each run ends. The engine runs on an injected clock; the test calls its slots.

#include "editable_table_model.h"
#include "queue_auto_send.h"
#include "queue_rows.h"
#include "record_notes.h"
#include "telbus_packet_record.h"
#include "telbus_table_record.h"

#include <QSignalSpy>
#include <QTableView>
#include <QtTest>

namespace {

using RecordPtr = QSharedPointer<TelbusTableRecord>;

// Builds an incoming record with message id 0x200 plus n and source 0x22. The tests pass it to
// replyReceived while a run waits on a reply row.
RecordPtr replyTo(int n)
{
    auto r = RecordPtr::create();
    r->direction = TelbusTableRecord::DIR_IN;
    r->msg.msg_id = quint16(0x200 + n);
    r->msg.src = 0x22;
    return r;
}

// Holds a model, its view and a QueueAutoSend over both, plus a hand-driven clock and lists of
// what the queue emitted. The model and view are declared before the queue because members are
// built in declaration order and the queue takes their addresses.
struct Bench
{
    EditableTableModel model{nullptr};
    QTableView view;
    QueueAutoSend queue{&model, &view};
    // Fixed start value of the injected clock. Only tick moves it, so every run sees the same
    // sequence of times.
    qint64 now = 1'800'000'000'000;
    // Every record emitted through sendRecord, in order.
    QList<RecordPtr> sent;
    // One entry per queueCompleted signal, holding its flag. The tests expect true only for a run
    // that ended normally.
    QList<bool> completed;

    Bench()
    {
        view.setModel(&model);
        // The setup callback receives the engine and installs a clock that reads now, so the
        // engine does not consult real time.
        queue.setEngineSetup([this](TelbusQueue *e) { e->setClock([this] { return now; }); });
        // The queue is the context object, so these connections are dropped when the queue is
        // destroyed.
        QObject::connect(&queue, &QueueAutoSend::sendRecord, &queue, [this](RecordPtr r) { sent << r; });
        QObject::connect(&queue, &QueueAutoSend::queueCompleted, &queue,
                         [this](bool ok) { completed << ok; });
    }
    // Splits on spaces and passes each word's first character and the integer in its remaining
    // characters to makeRow, with the shared delay. "C1 R1" therefore appends two rows in that
    // order, and the tests expect rows beginning with R to be refused as DATAIN by a direct send.
    void fill(const QString &words, double delay = 0.0)
    {
        for (const QString &w : words.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            model.appendRecordCopy(makeRow(w.at(0), w.mid(1).toInt(), delay));
    }
    QString rows() const { return notesOf(model); }
    QString sentNotes() const { return notesOf(sent); }
    // Returns -1 unless exactly one row is selected, so no selection and a multiple selection both
    // read as -1.
    int selectedRow() const
    {
        const auto rows = view.selectionModel()->selectedRows();
        return rows.size() == 1 ? rows.first().row() : -1;
    }
    void select(int row) { view.selectRow(row); }
    // Advances the clock by 1000 before calling the engine's slot, so each tick sees a later time.
    void tick()
    {
        now += 1000;
        queue.engine()->on_tick();
    }
};

} // namespace

class TestQueueAutoSend : public QObject
{
    Q_OBJECT

private slots:
    void sendWalksDownTheTable();
    void sendRefusesRepliesAndEmptyTables();
    void copyOfTheSelectedRow();
    void completedRunEmptiesTheTable();
    void pauseKeepsRowsAndResumes();
    void pauseDoesNotDependOnValidation();
    void stopIsReportedAsIncomplete();
    void failedRunKeepsTheRows();
    void invalidTableStartsNothing();
    void dockGoingAwayEndsTheRun();
};

void TestQueueAutoSend::sendWalksDownTheTable()
{
    // None selected, Enter three times: top to bottom, then an empty table with no selection.
    Bench b;
    b.fill(QStringLiteral("C1 C2 C3"));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(b.queue.sendSelected(), QueueAutoSend::SendResult::Sent);
    QCOMPARE(b.sentNotes(), QStringLiteral("C1 C2 C3"));
    // Each send removes the row it sent, so three sends leave the model empty.
    QCOMPARE(b.model.count(), 0);
    QVERIFY(!b.view.selectionModel()->hasSelection());
    QCOMPARE(b.sent.first()->status, int(TelbusTableRecord::WAITSEND));

    // Row 2 of 5 selected: it is sent and the former row 3 becomes the selection.
    Bench c;
    c.fill(QStringLiteral("C1 C2 C3 C4 C5"));
    c.select(2);
    c.queue.sendSelected();
    QCOMPARE(c.sentNotes(), QStringLiteral("C3"));
    QCOMPARE(c.rows(), QStringLiteral("C1 C2 C4 C5"));
    // After row 2 is removed, the selection stays at index 2, which now holds C4.
    QCOMPARE(c.selectedRow(), 2);
    c.select(3);
    c.queue.sendSelected();
    QCOMPARE(c.rows(), QStringLiteral("C1 C2 C4"));
    // No row follows the last one, so sending it clears the selection.
    QVERIFY(!c.view.selectionModel()->hasSelection());
}

void TestQueueAutoSend::sendRefusesRepliesAndEmptyTables()
{
    Bench b;
    QTest::ignoreMessage(QtWarningMsg, "Queue is empty - nothing to send.");
    QCOMPARE(b.queue.sendSelected(), QueueAutoSend::SendResult::Empty);
    b.fill(QStringLiteral("R1 C2"));
    QTest::ignoreMessage(QtWarningMsg, "You try to send DATAIN, not COMMAND. Nothing has done.");
    // With nothing selected, the top row R1 is taken and refused. It is neither removed nor sent,
    // so C2 behind it does not go either.
    QCOMPARE(b.queue.sendSelected(), QueueAutoSend::SendResult::DataIn);
    QCOMPARE(b.rows(), QStringLiteral("R1 C2"));
    QVERIFY(b.sent.isEmpty());
}

void TestQueueAutoSend::copyOfTheSelectedRow()
{
    Bench b;
    b.fill(QStringLiteral("C1 R1"));
    QVERIFY(!b.queue.sendCopyOfSelected()); // nothing selected
    b.select(0);
    QVERIFY(b.queue.sendCopyOfSelected());
    QCOMPARE(b.sentNotes(), QStringLiteral("C1"));
    QVERIFY(b.sent.first() != b.model.sharedRecordAtRow(0)); // a copy: the row stays as it was
    QCOMPARE(b.rows(), QStringLiteral("C1 R1"));
    b.select(1);
    QTest::ignoreMessage(QtWarningMsg, "You try to send DATAIN, not COMMAND. Nothing has done.");
    QVERIFY(!b.queue.sendCopyOfSelected());
    // A refused copy emits nothing, so sent still holds only the first copy.
    QCOMPARE(b.sent.size(), 1);
}

void TestQueueAutoSend::completedRunEmptiesTheTable()
{
    Bench b;
    b.fill(QStringLiteral("C1 R1 C2"));
    QSignalSpy running(&b.queue, &QueueAutoSend::runningChanged);
    QCOMPARE(b.queue.autoSend(), QueueAutoSend::Press::Started);
    QVERIFY(b.queue.isRunning());
    // The first tick sends C1, and the run then waits on the R1 row until the matching reply
    // arrives.
    b.tick();
    b.queue.replyReceived(replyTo(1));
    // The second tick sends C2. That is the last row, so the run ends with true and the table is
    // emptied.
    b.tick();
    QCOMPARE(b.sentNotes(), QStringLiteral("C1 C2"));
    QCOMPARE(b.completed, QList<bool>{true});
    QCOMPARE(b.model.count(), 0);
    QVERIFY(!b.queue.isRunning());
    // runningChanged fires once at the start and once at the end.
    QCOMPARE(running.count(), 2);
}

void TestQueueAutoSend::pauseKeepsRowsAndResumes()
{
    Bench b;
    // The test expects the first remaining row's delay to be raised to 0.4, this gap expressed in
    // seconds.
    b.queue.setMinTimeGap(400);
    b.fill(QStringLiteral("C1 R1 C2"));
    RecordPtr last = makeRow(QLatin1Char('C'), 3);
    last->isAbsTime = true;
    // The fraction .75 is checked below to be dropped by the pause.
    last->absTime = 2'000'000'000.75;
    b.model.appendRecordCopy(last);
    b.queue.autoSend();
    b.tick();
    b.queue.replyReceived(replyTo(1));
    // A press during a run pauses it. Rows already sent or answered are gone, and no completion is
    // reported.
    QCOMPARE(b.queue.autoSend(), QueueAutoSend::Press::Paused);
    QVERIFY(!b.queue.isRunning());
    QVERIFY(b.queue.isPaused());
    QVERIFY(b.completed.isEmpty());
    QCOMPARE(b.rows(), QStringLiteral("C2 C3"));
    QCOMPARE(b.model.recordAtRow(0)->delay, 0.4); // raised to the gap
    QCOMPARE(b.model.recordAtRow(1)->absTime, 2'000'000'000.0);

    // A second AutoSend goes on with the rows left.
    QCOMPARE(b.queue.autoSend(), QueueAutoSend::Press::Started);
    // One tick after resuming sends C2 and leaves C3 waiting for its absolute time.
    b.tick();
    QCOMPARE(b.sentNotes(), QStringLiteral("C1 C2"));
    QCOMPARE(b.rows(), QStringLiteral("C3"));
}

void TestQueueAutoSend::pauseDoesNotDependOnValidation()
{
    Bench b;
    b.fill(QStringLiteral("C1 R1 C2"));
    b.queue.autoSend();
    // These rows are appended while the run is going.
    b.fill(QStringLiteral("R8 R9")); // two replies in a row: the table no longer validates
    QCOMPARE(b.queue.autoSend(), QueueAutoSend::Press::Paused);
    QVERIFY(!b.queue.isRunning());
    // Stopping a paused run empties the table.
    b.queue.stop();
    QCOMPARE(b.model.count(), 0);
}

void TestQueueAutoSend::stopIsReportedAsIncomplete()
{
    Bench b;
    b.fill(QStringLiteral("C1 R1 C2"));
    b.queue.autoSend();
    b.tick();
    // Stopping mid-run reports false exactly once.
    b.queue.stop();
    QCOMPARE(b.completed, QList<bool>{false});
    QCOMPARE(b.model.count(), 0);
    QVERIFY(!b.queue.isRunning());
    QVERIFY(!b.queue.isPaused());
    // Stop when idle empties the table and reports nothing.
    b.fill(QStringLiteral("C1"));
    b.queue.stop();
    QCOMPARE(b.model.count(), 0);
    QCOMPARE(b.completed.size(), 1);
}

void TestQueueAutoSend::failedRunKeepsTheRows()
{
    Bench b;
    // Replaces the default setup so the engine also gets a 2000 reply timeout. The lambda captures
    // b by reference and so reads the same clock.
    b.queue.setEngineSetup([&b](TelbusQueue *e) {
        e->setClock([&b] { return b.now; });
        e->setReplyTimeout(2000);
    });
    b.fill(QStringLiteral("C1 R1 C2"));
    b.queue.autoSend();
    b.tick();
    b.tick();
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("did not come within 2 s")));
    // The failure is expected on this third tick, when the clock is 3000 past its start.
    b.tick();
    QCOMPARE(b.completed, QList<bool>{false});
    // A failed run keeps every row, including C1, which was already sent, and is left paused.
    QCOMPARE(b.rows(), QStringLiteral("C1 R1 C2"));
    QVERIFY(b.queue.isPaused());
}

void TestQueueAutoSend::invalidTableStartsNothing()
{
    Bench b;
    QCOMPARE(b.queue.autoSend(), QueueAutoSend::Press::Refused); // empty
    QCOMPARE(b.queue.lastValidation().length, 0);
    b.fill(QStringLiteral("C1 R1 R2"));
    QCOMPARE(b.queue.autoSend(), QueueAutoSend::Press::Refused);
    QVERIFY(!b.queue.lastValidation().ackOrderOk);
    QVERIFY(!b.queue.isRunning());
    // No engine is created when validation refuses the press.
    QVERIFY(!b.queue.engine());
    QVERIFY(b.sent.isEmpty());
}

void TestQueueAutoSend::dockGoingAwayEndsTheRun()
{
    Bench b;
    b.fill(QStringLiteral("C1 R1"));
    b.queue.autoSend();
    b.tick();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("automatic sending ended")));
    // Shutting down mid-run logs a warning and reports false; nothing more is sent.
    b.queue.shutdown();
    QCOMPARE(b.completed, QList<bool>{false});
    QVERIFY(!b.queue.isRunning());
    QCOMPARE(b.sent.size(), 1);
}

QTEST_MAIN(TestQueueAutoSend)
#include "tst_queue_auto_send.moc"
