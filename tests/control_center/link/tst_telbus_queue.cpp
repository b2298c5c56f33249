// The queue engine over a real editable table model, driven by an injected clock: the test calls
// the tick and timer slots itself, so nothing waits for wall-clock time.

#include "editable_table_model.h"
#include "queue_rows.h"
#include "record_notes.h"
#include "telbus_packet_record.h"
#include "telbus_queue.h"
#include "telbus_table_record.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(TelbusQueue::Outcome)

namespace {

using RecordPtr = QSharedPointer<TelbusTableRecord>;

const qint64 T0 = 1'800'000'000'000; // a fixed "now", milliseconds since the epoch

RecordPtr incoming(quint16 id, quint16 src, int dir = TelbusTableRecord::DIR_IN, bool live = true)
{
    auto r = RecordPtr::create();
    r->direction = dir;
    r->msg.msg_id = id;
    r->msg.src = src;
    r->msg.dst = 0x01;
    r->live = live;
    return r;
}

// An editable table model with rows given as "C1 R1 C2", and an engine over it on a fake clock.
struct Bench
{
    EditableTableModel model{nullptr};
    std::unique_ptr<TelbusQueue> engine;
    qint64 now = T0;
    qint64 step = 0; // how far the clock moves at each reading
    QList<RecordPtr> sent;
    QList<QPair<TelbusQueue::Outcome, QString>> finished;

    void fill(const QString &words, double delay = 0.0)
    {
        for (const QString &word : words.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            RecordPtr r = makeRow(word.at(0), word.mid(1).toInt());
            r->delay = delay;
            model.appendRecordCopy(r);
        }
    }
    void start(int gap = 100, int timer = 250)
    {
        engine = std::make_unique<TelbusQueue>(nullptr, &model, gap, timer);
        engine->setClock([this] {
            const qint64 t = now;
            now += step;
            return t;
        });
        QObject::connect(engine.get(), &TelbusQueue::signalSendFromQueue, engine.get(),
                         [this](RecordPtr r) { sent << r; });
        QObject::connect(engine.get(), &TelbusQueue::signalRunFinished, engine.get(),
                         [this](TelbusQueue::Outcome o, QString why) {
                             finished.append({o, why});
                         });
    }
    QString rows() const { return notesOf(model); }
    QString sentNotes() const { return notesOf(sent); }
    RecordPtr row(const QString &notes) const
    {
        for (int i = 0; i < model.count(); ++i)
            if (model.recordAtRow(i)->notes == notes)
                return model.sharedRecordAtRow(i);
        return {};
    }
    void removeRow(const QString &notes)
    {
        for (int i = 0; i < model.count(); ++i)
            if (model.recordAtRow(i)->notes == notes)
                model.removeRecordRow(i);
    }
    void tick(qint64 ms = 1000)
    {
        now += ms;
        engine->on_tick();
    }
};

QString itemsText(const QList<TelbusQueue::Item> &items)
{
    QStringList out;
    for (const auto &i : items)
        out << QStringLiteral("%1/%2").arg(i.command ? i.command->notes : QStringLiteral("-"),
                                           i.reply ? i.reply->notes : QStringLiteral("-"));
    return out.join(QLatin1Char(' '));
}

} // namespace

class TestTelbusQueue : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<TelbusQueue::Outcome>(); }
    void emptyTable();
    void buildsItems_data();
    void buildsItems();
    void replyMatching_data();
    void replyMatching();
    void repeatPeriod_data();
    void repeatPeriod();
    void commandRepeatsUntilItsReply();
    void skippedRowsStayWhileOthersComplete();
    void operatorTakesRowsDuringTheRun();
    void overdueCommandsAreSkippedAndReported();
    void oneSendPerTickOrTimer_data();
    void oneSendPerTickOrTimer();
    void replyAtTopIsAwaitedWithoutSending();
    void replyThatNeverComesFailsTheRun();
    void stopIsNotCompletion();
    void realTimersRepeatAtThePeriod();
    void quittingEndsTheRun();
};

void TestTelbusQueue::emptyTable()
{
    Bench b;
    b.start();
    QSignalSpy stopped(b.engine.get(), &TelbusQueue::signalStopQueue);
    QCOMPARE(b.engine->run(), -1);
    QCOMPARE(stopped.count(), 1);
    QVERIFY(!b.engine->isRunning());
    QVERIFY(b.finished.isEmpty());
}

void TestTelbusQueue::buildsItems_data()
{
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QString>("items");
    QTest::newRow("command, reply, command") << "C1 R1 C2"
                                             << "C1/R1 C2/-";
    QTest::newRow("lone commands") << "C1 C2 C3"
                                   << "C1/- C2/- C3/-";
    QTest::newRow("reply at the top") << "R1 C2 R2"
                                      << "-/R1 C2/R2";
    QTest::newRow("second reply skipped") << "C1 R1 R2 C2"
                                          << "C1/R1 C2/-";
    QTest::newRow("two replies at the top") << "R1 R2 C3"
                                            << "-/R1 C3/-";
    QTest::newRow("empty") << ""
                           << "";
}

void TestTelbusQueue::buildsItems()
{
    QFETCH(QString, rows);
    QFETCH(QString, items);
    Bench b;
    b.fill(rows);
    QCOMPARE(itemsText(TelbusQueue::buildItems(&b.model)), items);
}

void TestTelbusQueue::replyMatching_data()
{
    QTest::addColumn<RecordPtr>("incoming");
    QTest::addColumn<bool>("matches");
    QTest::newRow("the reply") << incoming(0x201, 0x22) << true;
    QTest::newRow("another message id") << incoming(0x202, 0x22) << false;
    QTest::newRow("another device") << incoming(0x201, 0x23) << false;
    QTest::newRow("going out (an echo)") << incoming(0x201, 0x22, TelbusTableRecord::DIR_OUT) << false;
    QTest::newRow("read back from a log") << incoming(0x201, 0x22, TelbusTableRecord::DIR_IN, false) << false;
}

void TestTelbusQueue::replyMatching()
{
    QFETCH(RecordPtr, incoming);
    QFETCH(bool, matches);
    QCOMPARE(TelbusQueue::matchesReply(*incoming, *makeRow(QLatin1Char('R'), 1)), matches);

    // And in a run: only the matching record ends the wait.
    Bench b;
    b.fill(QStringLiteral("C1 R1"));
    b.start();
    b.engine->run();
    b.tick();
    QCOMPARE(b.sentNotes(), QStringLiteral("C1"));
    b.engine->replyReceived(incoming);
    QCOMPARE(b.rows(), matches ? QString() : QStringLiteral("C1 R1"));
    QCOMPARE(b.finished.size(), matches ? 1 : 0);
}

void TestTelbusQueue::repeatPeriod_data()
{
    QTest::addColumn<int>("gap");
    QTest::addColumn<int>("timer");
    QTest::addColumn<int>("period");
    QTest::newRow("defaults") << 100 << 250 << 250;
    QTest::newRow("gap above the timer") << 400 << 250 << 400;
    QTest::newRow("both zero: the floor") << 0 << 0 << 50;
    QTest::newRow("negative") << -5 << 10 << 50;
}

void TestTelbusQueue::repeatPeriod()
{
    QFETCH(int, gap);
    QFETCH(int, timer);
    QFETCH(int, period);
    Bench b;
    b.start(gap, timer);
    QCOMPARE(b.engine->repeatPeriod(), period);
}

void TestTelbusQueue::commandRepeatsUntilItsReply()
{
    Bench b;
    b.fill(QStringLiteral("C1 R1"));
    b.fill(QStringLiteral("C2"), 0.5);
    b.start();
    QCOMPARE(b.engine->run(), 0);
    QVERIFY(b.sent.isEmpty()); // delay 0: due now, sent on the next tick
    b.tick();
    QCOMPARE(b.sentNotes(), QStringLiteral("C1"));
    QCOMPARE(b.sent.first()->created.toMSecsSinceEpoch(), b.now);
    QVERIFY(b.engine->isRepeatTimerActive());
    b.now += 250;
    b.engine->on_repeat_timer();
    b.now += 250;
    b.engine->on_repeat_timer();
    QCOMPARE(b.sentNotes(), QStringLiteral("C1 C1 C1"));
    QCOMPARE(b.sent.last(), b.row(QStringLiteral("C1"))); // the table's own row is repeated

    b.engine->replyReceived(incoming(0x201, 0x22));
    QCOMPARE(b.rows(), QStringLiteral("C2"));
    QVERIFY(!b.engine->isRepeatTimerActive());
    // C2 is due 500 ms after the reply: the precise queue timer is armed at once.
    QVERIFY(b.engine->isQueueTimerActive());
    b.now += 500;
    b.engine->on_queue_timer();
    QCOMPARE(b.sentNotes(), QStringLiteral("C1 C1 C1 C2"));
    QCOMPARE(b.rows(), QString());
    QCOMPARE(b.finished.size(), 1);
    QCOMPARE(b.finished.first().first, TelbusQueue::Outcome::Completed);
    QVERIFY(!b.engine->isRunning());
}

// A reply row that follows another reply belongs to no item: it stays, and the rows of the items
// after it are the ones removed.
void TestTelbusQueue::skippedRowsStayWhileOthersComplete()
{
    Bench b;
    b.fill(QStringLiteral("C1 R1 R9 C2 C3"));
    b.start();
    b.engine->run();
    b.tick();
    b.engine->replyReceived(incoming(0x201, 0x22));
    QCOMPARE(b.rows(), QStringLiteral("R9 C2 C3"));
    b.tick();
    QCOMPARE(b.rows(), QStringLiteral("R9 C3"));
    b.tick();
    QCOMPARE(b.rows(), QStringLiteral("R9"));
    QCOMPARE(b.sentNotes(), QStringLiteral("C1 C2 C3"));
    QCOMPARE(b.finished.size(), 1);
    QCOMPARE(b.finished.first().first, TelbusQueue::Outcome::Completed);
}

void TestTelbusQueue::operatorTakesRowsDuringTheRun()
{
    Bench b;
    b.fill(QStringLiteral("C1 R1 C2 R2 C3 R3 C4 C5"));
    b.row(QStringLiteral("C4"))->delay = 0.5;
    b.start();
    b.engine->run();
    b.tick();
    QCOMPARE(b.sentNotes(), QStringLiteral("C1"));

    // While C1 waits: the operator sends C2 by hand (its row leaves) and deletes R3.
    b.removeRow(QStringLiteral("C2"));
    b.removeRow(QStringLiteral("R3"));
    b.engine->replyReceived(incoming(0x201, 0x22));
    QCOMPARE(b.rows(), QStringLiteral("C3 C4 C5")); // R2 went with its command
    b.tick();
    QCOMPARE(b.sentNotes(), QStringLiteral("C1 C3")); // C2 is never sent by the engine
    QCOMPARE(b.rows(), QStringLiteral("C4 C5"));      // C3 is a lone command now

    // The queue timer was armed for C4; the operator deletes C4 before it fires.
    b.model.removeRecordRow(0);
    b.engine->on_queue_timer();
    QCOMPARE(b.rows(), QStringLiteral("C5"));
    b.tick();
    QCOMPARE(b.sentNotes(), QStringLiteral("C1 C3 C5"));
    QCOMPARE(b.rows(), QString());
    QCOMPARE(b.finished.size(), 1);

    // The reply row of a command being repeated is deleted: the wait is over.
    Bench w;
    w.fill(QStringLiteral("C1 R1 C2"));
    w.start();
    w.engine->run();
    w.tick();
    w.removeRow(QStringLiteral("R1"));
    w.now += 250;
    w.engine->on_repeat_timer();
    QCOMPARE(w.sentNotes(), QStringLiteral("C1"));
    QCOMPARE(w.rows(), QStringLiteral("C2"));
}

void TestTelbusQueue::overdueCommandsAreSkippedAndReported()
{
    Bench b;
    for (int n = 1; n <= 4; ++n) {
        RecordPtr r = makeRow(QLatin1Char('C'), n);
        r->isAbsTime = true;
        r->absTime = double(T0) / 1000.0 - 100 + n;
        b.model.appendRecordCopy(r);
    }
    b.start();
    // The first tick skips the first, with a warning, and sends the second; the next tick skips
    // the third and sends the fourth.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                           "overdue; 0x101 to 0x22 .* skipped without being sent")));
    b.engine->run();
    QCOMPARE(b.sentNotes(), QStringLiteral("C2"));
    QCOMPARE(b.rows(), QStringLiteral("C3 C4"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                           "overdue; 0x103 to 0x22 .* skipped without being sent")));
    b.tick();
    QCOMPARE(b.sentNotes(), QStringLiteral("C2 C4"));
    QCOMPARE(b.rows(), QString());
    b.tick();
    QCOMPARE(b.finished.size(), 1);

    // A lone past command at the head of a one-item queue is sent at the first tick.
    Bench one;
    RecordPtr r = makeRow(QLatin1Char('C'), 1);
    r->isAbsTime = true;
    r->absTime = double(T0) / 1000.0 - 100;
    one.model.appendRecordCopy(r);
    one.start();
    one.engine->run();
    QCOMPARE(one.sentNotes(), QStringLiteral("C1"));
}

void TestTelbusQueue::oneSendPerTickOrTimer_data()
{
    QTest::addColumn<QString>("rows"); // "C2+0.5": C2 with a delay of 0.5 s
    QTest::addColumn<QStringList>("steps");
    // The clock moves 1 ms at each reading, as a real one may between two readings: an item due
    // 0 ms after the previous completion is then already 1 ms late.
    QTest::newRow("delay 0 after a lone command") << "C1 C2" << QStringList{"run=C1", "tick=C1 C2"};
    QTest::newRow("delay 0 after a reply") << "C1 R1 C2" << QStringList{"run=C1", "reply=C1", "tick=C1 C2"};
    QTest::newRow("delay 0 after a send by the queue timer")
        << "C1+0.5 C2" << QStringList{"run=", "queue=C1", "tick=C1 C2"};
    QTest::newRow("delay 0.5 after a reply: the queue timer")
        << "C1 R1 C2+0.5" << QStringList{"run=C1", "reply=C1", "queue=C1 C2"};
}

// A tick or a timer event sends at most one item; after a send or a completion the engine only
// arms the queue timer for the next one.
void TestTelbusQueue::oneSendPerTickOrTimer()
{
    QFETCH(QString, rows);
    QFETCH(QStringList, steps);
    Bench b;
    for (const QString &word : rows.split(QLatin1Char(' '))) {
        const QStringList parts = word.split(QLatin1Char('+'));
        b.model.appendRecordCopy(
            makeRow(word.at(0), parts.first().mid(1).toInt(), parts.value(1).toDouble()));
    }
    b.start();
    b.step = 1;
    for (const QString &s : steps) {
        const QString event = s.section(QLatin1Char('='), 0, 0);
        if (event == QLatin1String("run"))
            QCOMPARE(b.engine->run(), 0);
        else if (event == QLatin1String("tick"))
            b.tick();
        else if (event == QLatin1String("reply"))
            b.engine->replyReceived(incoming(0x201, 0x22));
        else if (event == QLatin1String("queue")) {
            QVERIFY(b.engine->isQueueTimerActive());
            b.now += 500;
            b.engine->on_queue_timer();
        }
        QCOMPARE(b.sentNotes(), s.section(QLatin1Char('='), 1));
    }
    QCOMPARE(b.rows(), QString());
}

void TestTelbusQueue::replyAtTopIsAwaitedWithoutSending()
{
    Bench b;
    b.fill(QStringLiteral("R1 C2"));
    b.start();
    b.engine->run();
    QVERIFY(b.engine->isAwaitingReply());
    b.tick();
    QVERIFY(b.sent.isEmpty());
    b.engine->replyReceived(incoming(0x201, 0x22));
    QCOMPARE(b.rows(), QStringLiteral("C2"));
    b.tick();
    QCOMPARE(b.sentNotes(), QStringLiteral("C2"));
    QCOMPARE(b.finished.size(), 1);
}

void TestTelbusQueue::replyThatNeverComesFailsTheRun()
{
    Bench b;
    b.fill(QStringLiteral("C1 R1 C2"));
    b.start();
    b.engine->run();
    b.tick();
    const qint64 firstSent = b.now;
    while (b.now - firstSent < 59'750) {
        b.now += 250;
        b.engine->on_repeat_timer();
    }
    QVERIFY(b.finished.isEmpty());
    QCOMPARE(b.sent.size(), 240);
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("did not come within 60 s")));
    b.now += 250;
    b.engine->on_repeat_timer();
    QCOMPARE(b.sent.size(), 240); // not sent again
    QCOMPARE(b.finished.size(), 1);
    QCOMPARE(b.finished.first().first, TelbusQueue::Outcome::Failed);
    QVERIFY(b.finished.first().second.contains(QStringLiteral("0x201")));
    QCOMPARE(b.rows(), QStringLiteral("C1 R1 C2")); // the rows stay for the operator
    QVERIFY(!b.engine->isRepeatTimerActive());

    // The bound is injectable; a reply awaited with no command before it is bounded too.
    Bench r;
    r.fill(QStringLiteral("R1"));
    r.start();
    r.engine->setReplyTimeout(1500);
    r.engine->run();
    r.tick();
    QVERIFY(r.finished.isEmpty());
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("did not come within 1.5 s")));
    r.tick();
    QCOMPARE(r.finished.size(), 1);
    QCOMPARE(r.finished.first().first, TelbusQueue::Outcome::Failed);
}

void TestTelbusQueue::stopIsNotCompletion()
{
    Bench b;
    b.fill(QStringLiteral("C1 R1 C2"));
    b.start();
    QSignalSpy stopped(b.engine.get(), &TelbusQueue::signalStopQueue);
    b.engine->run();
    b.tick();
    b.engine->stop();
    QCOMPARE(stopped.count(), 1);
    QCOMPARE(b.finished.size(), 1);
    QCOMPARE(b.finished.first().first, TelbusQueue::Outcome::Stopped);
    QVERIFY(b.engine->items().isEmpty());
    QCOMPARE(b.rows(), QStringLiteral("C1 R1 C2"));
    // Nothing happens after the stop.
    b.engine->on_repeat_timer();
    b.engine->replyReceived(incoming(0x201, 0x22));
    b.tick();
    QCOMPARE(b.sent.size(), 1);
    QCOMPARE(b.finished.size(), 1);
}

// The engine on its own timers: a short tick, and a repeat period of 400 ms from the gap.
void TestTelbusQueue::realTimersRepeatAtThePeriod()
{
    EditableTableModel model(nullptr);
    model.appendRecordCopy(makeRow(QLatin1Char('C'), 1));
    model.appendRecordCopy(makeRow(QLatin1Char('R'), 1));
    TelbusQueue engine(nullptr, &model, 400, 250);
    engine.setTickInterval(20);
    QList<qint64> times;
    QElapsedTimer clock;
    clock.start();
    connect(&engine, &TelbusQueue::signalSendFromQueue, this, [&](RecordPtr) { times << clock.elapsed(); });
    QSignalSpy finished(&engine, &TelbusQueue::signalRunFinished);
    engine.run();
    QTRY_VERIFY_WITH_TIMEOUT(times.size() >= 3, 5000);
    engine.replyReceived(incoming(0x201, 0x22));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(model.count(), 0);
    for (int i = 1; i < times.size(); ++i)
        QVERIFY2(times[i] - times[i - 1] >= 398, qPrintable(QString::number(times[i] - times[i - 1])));
}

// Quitting in the middle of a run: the run ends as Stopped and the event loop returns.
void TestTelbusQueue::quittingEndsTheRun()
{
    EditableTableModel model(nullptr);
    model.appendRecordCopy(makeRow(QLatin1Char('C'), 1));
    model.appendRecordCopy(makeRow(QLatin1Char('R'), 1));
    TelbusQueue engine(nullptr, &model, 100, 250);
    engine.setTickInterval(20);
    QSignalSpy finished(&engine, &TelbusQueue::signalRunFinished);
    QSignalSpy sent(&engine, &TelbusQueue::signalSendFromQueue);
    engine.run();
    QTimer::singleShot(600, qApp, &QCoreApplication::quit);
    QTimer::singleShot(10000, qApp, [] { QCoreApplication::exit(1); }); // a bound, should it hang
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(sent.count() >= 2);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().at(0).value<TelbusQueue::Outcome>(), TelbusQueue::Outcome::Stopped);
    QVERIFY(!engine.isRunning());
}

QTEST_MAIN(TestTelbusQueue)
#include "tst_telbus_queue.moc"
