/*
 * These tests check TelbusTableView on its own: which keys become its four signals and which it
 * hands on to its parent widget, and that the time and notes delegates write to the model only
 * when a value really changed. They also check that removing the oldest rows of a long model keeps
 * the newest rows in view without a repaint of every header section, and that a row removal
 * returns the view to its idle state. KeyRecorder stands in for the dock as the view's parent,
 * CountingHeader counts painted sections, and StateView exposes the protected state API. Each test
 * builds its own model and view, so no state carries over between rows.
 */
#include "date_time_edit_delegate.h"
#include "double_spin_box_delegate.h"
#include "editable_table_model.h"
#include "line_edit_delegate.h"
#include "model_fixture.h"
#include "telbus_table_view.h"

#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>
#include <QtTest>

namespace {
// Stands for the dock around the view: records the keys that the view passes on.
class KeyRecorder : public QWidget
{
public:
    // Every key the view leaves unaccepted propagates to this parent and lands here, in arrival
    // order.
    QList<int> keys;

protected:
    // Accepting the event stops its propagation here.
    void keyPressEvent(QKeyEvent *e) override
    {
        keys << e->key();
        e->accept();
    }
};

// A row header that counts the rows it paints.
class CountingHeader : public QHeaderView
{
public:
    explicit CountingHeader(QWidget *parent) : QHeaderView(Qt::Vertical, parent) {}
    // The counter is mutable because paintSection is const, and each call adds one, so a repaint
    // of N visible rows adds N.
    mutable int painted = 0;

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override
    {
        ++painted;
        QHeaderView::paintSection(painter, rect, logicalIndex);
    }
};

// Reaches the view's protected state.
class StateView : public TelbusTableView
{
public:
    using TelbusTableView::setState;
    using TelbusTableView::state;
    using State = TelbusTableView::State;
    // Idle and Dragging alias QAbstractItemView's protected enumerators NoState and
    // DragSelectingState, so the test can compare and set them.
    static constexpr State Idle = NoState;
    static constexpr State Dragging = DragSelectingState;
};
} // namespace

class tst_TelbusTableView : public QObject
{
    Q_OBJECT
private slots:
    void keys_data();
    void keys();
    void unchangedEditorWritesNothing_data();
    void unchangedEditorWritesNothing();
    void changedEditorWritesTheValue();
    void oldestRowsRemovedWhileTheNewestAreShown();
    void removalEndsTheViewsState_data();
    void removalEndsTheViewsState();
};

// The signal column names the single spy that must fire once, with an empty value meaning none,
// and passedOn says whether the key must reach the parent.
void tst_TelbusTableView::keys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("signal");
    QTest::addColumn<bool>("passedOn");
    const int ctrl = Qt::ControlModifier;
    QTest::newRow("Delete") << int(Qt::Key_Delete) << 0 << "delete" << false;
    QTest::newRow("Ctrl+Up") << int(Qt::Key_Up) << ctrl << "up" << false;
    QTest::newRow("Ctrl+Down") << int(Qt::Key_Down) << ctrl << "down" << false;
    // The extra Shift makes the combination differ from Ctrl+Up, so no signal fires and the key
    // does not reach the parent either.
    QTest::newRow("Ctrl+Shift+Up is not Ctrl+Up")
        << int(Qt::Key_Up) << int(ctrl | Qt::ShiftModifier) << "" << false;
    // Ctrl+G fires nothing and is not passed on: the view keeps it.
    QTest::newRow("Ctrl+G swallowed") << int(Qt::Key_G) << ctrl << "" << false;
    QTest::newRow("Space") << int(Qt::Key_Space) << 0 << "space" << false;
    QTest::newRow("Shift+Space") << int(Qt::Key_Space) << int(Qt::ShiftModifier) << "space" << false;
    // Return, Ctrl+C and Ctrl+V are left for the dock to handle.
    QTest::newRow("Return goes on") << int(Qt::Key_Return) << 0 << "" << true;
    QTest::newRow("Copy goes on") << int(Qt::Key_C) << ctrl << "" << true;
    QTest::newRow("Paste goes on") << int(Qt::Key_V) << ctrl << "" << true;
}

void tst_TelbusTableView::keys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, signal);
    QFETCH(bool, passedOn);

    ModelFixture fx;
    EditableTableModel model(fx.tree());
    // The model has five rows and the current row is 2, so a key that also moved the selection
    // would show up in the final check.
    fx.fill(&model, 5);
    KeyRecorder dock;
    // The view is a child of the recorder, so keys the view ignores travel up to it.
    auto *view = new TelbusTableView(&dock);
    view->setModel(&model);
    view->setCurrentIndex(model.index(2, 0));
    QSignalSpy del(view, &TelbusTableView::deletFromTableView);
    QSignalSpy up(view, &TelbusTableView::pgUpFromTableView);
    QSignalSpy down(view, &TelbusTableView::pgDnFromTableView);
    QSignalSpy space(view, &TelbusTableView::spaceClicked);

    QTest::keyClick(view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    QCOMPARE(del.count(), signal == "delete" ? 1 : 0);
    QCOMPARE(up.count(), signal == "up" ? 1 : 0);
    QCOMPARE(down.count(), signal == "down" ? 1 : 0);
    QCOMPARE(space.count(), signal == "space" ? 1 : 0);
    // contains compares key codes only; the modifiers play no part in this check.
    QCOMPARE(dock.keys.contains(key), passedOn);
    // A key that became a signal does not also move the current row.
    if (!signal.isEmpty())
        QCOMPARE(view->currentIndex().row(), 2);
}

// calendar picks the editor type, absolute picks which record field holds the time, and time is
// the stored value. The values include fractions and seven-digit numbers that an editor round trip
// could alter.
void tst_TelbusTableView::unchangedEditorWritesNothing_data()
{
    QTest::addColumn<bool>("calendar");
    QTest::addColumn<bool>("absolute");
    QTest::addColumn<double>("time");
    QTest::newRow("shift 0.5") << false << false << 0.5;
    QTest::newRow("shift 0.125") << false << false << 0.125;
    QTest::newRow("shift 1e6") << false << false << 1e6;
    QTest::newRow("shift 1234567") << false << false << 1234567.0;
    // This is the time seven days ago in seconds since the epoch plus a quarter second, so the
    // value carries a fractional part.
    const double lastWeek =
        double(QDateTime::currentDateTimeUtc().addDays(-7).toMSecsSinceEpoch()) / 1000.0 + 0.25;
    QTest::newRow("absolute last week, shift editor") << false << true << lastWeek;
    QTest::newRow("absolute last week, calendar") << true << true << lastWeek;
    QTest::newRow("shift 1234567, calendar") << true << false << 1234567.0;
}

// An editor is filled from the cell and written straight back with nothing changed, which must
// emit no changeTimeToSend and leave both the time and the flag on the record as they were.
void tst_TelbusTableView::unchangedEditorWritesNothing()
{
    QFETCH(bool, calendar);
    QFETCH(bool, absolute);
    QFETCH(double, time);

    ModelFixture fx;
    EditableTableModel model(fx.tree());
    fx.fill(&model, 2);
    TelbusTableRecord *rec = model.recordAtRow(0);
    rec->isAbsTime = absolute;
    (absolute ? rec->absTime : rec->delay) = time;
    TelbusTableView view;
    view.setModel(&model);
    QSignalSpy changes(&model, &TelbusTableModel::changeTimeToSend);

    const QModelIndex cell = model.index(0, TelbusTableModel::ColTimeToSend);
    // Both delegates are cast to their common base QItemDelegate so that the conditional has a
    // single type.
    QItemDelegate *delegate = calendar ? static_cast<QItemDelegate *>(new DateTimeEditDelegate(&view))
                                       : static_cast<QItemDelegate *>(new DoubleSpinBoxDelegate(&view));
    // The editor is parented to the viewport and deleted by hand at the end.
    QWidget *editor = delegate->createEditor(view.viewport(), QStyleOptionViewItem(), cell);
    delegate->setEditorData(editor, cell);
    delegate->setModelData(editor, &model, cell);

    QCOMPARE(changes.count(), 0);
    QCOMPARE(rec->isAbsTime, absolute);
    QCOMPARE(absolute ? rec->absTime : rec->delay, time);
    delete editor;
}

void tst_TelbusTableView::changedEditorWritesTheValue()
{
    ModelFixture fx;
    EditableTableModel model(fx.tree());
    fx.fill(&model, 2);
    TelbusTableView view;
    view.setModel(&model);
    QSignalSpy changes(&model, &TelbusTableModel::changeTimeToSend);
    const QModelIndex cell = model.index(0, TelbusTableModel::ColTimeToSend);

    DoubleSpinBoxDelegate shift(&view);
    QWidget *editor = shift.createEditor(view.viewport(), QStyleOptionViewItem(), cell);
    shift.setEditorData(editor, cell);
    // 1234567 has seven significant digits, one more than a six-digit formatting would keep.
    qobject_cast<QDoubleSpinBox *>(editor)->setValue(1234567);
    shift.setModelData(editor, &model, cell);
    QCOMPARE(changes.count(), 1);
    // Seven digits arrive whole, not rounded to six.
    QCOMPARE(changes.at(0).at(0).toDouble(), 1234567.0);
    // The second signal argument is 0 for this change to the delay.
    QCOMPARE(changes.at(0).at(1).toInt(), 0);
    delete editor;

    DateTimeEditDelegate calendar(&view);
    editor = calendar.createEditor(view.viewport(), QStyleOptionViewItem(), cell);
    calendar.setEditorData(editor, cell);
    // A time two days ahead arrives as the signal's first argument in the second emission.
    const QDateTime when = QDateTime::currentDateTimeUtc().addDays(2);
    qobject_cast<QDateTimeEdit *>(editor)->setDateTime(when);
    calendar.setModelData(editor, &model, cell);
    QCOMPARE(changes.count(), 2);
    QCOMPARE(changes.at(1).at(0).toDateTime(), when);
    delete editor;

    LineEditDelegate notes(&view);
    const QModelIndex notesCell = model.index(1, TelbusTableModel::ColNotes);
    editor = notes.createEditor(view.viewport(), QStyleOptionViewItem(), notesCell);
    notes.setEditorData(editor, notesCell);
    // The fixture filled row 1's notes with "r1", and the editor starts from that text.
    QCOMPARE(qobject_cast<QLineEdit *>(editor)->text(), QStringLiteral("r1"));
    qobject_cast<QLineEdit *>(editor)->setText(QStringLiteral("changed"));
    notes.setModelData(editor, &model, notesCell);
    QCOMPARE(model.recordAtRow(1)->notes, QStringLiteral("changed"));
    delete editor;
}

// The depth trim of a full History: its oldest rows go while the view shows its newest. The view
// must go on showing rows at once, or the row header's next paint covers every row of the table
// (a stall of some 300 ms at 100,000 rows).
void tst_TelbusTableView::oldestRowsRemovedWhileTheNewestAreShown()
{
    // Five thousand rows in a 400x300 view means only a few dozen rows are visible at once.
    QStandardItemModel model(5000, 2);
    TelbusTableView view;
    auto *header = new CountingHeader(&view);
    view.setVerticalHeader(header);
    view.setModel(&model);
    view.resize(400, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // No current row: the History lets go of it before its first rows go.
    view.selectionModel()->clearCurrentIndex();
    view.scrollToBottom();
    QCoreApplication::processEvents();
    // visualIndexAt at the last pixel of the header viewport gives the bottom visible row, 4999
    // after scrolling to the end.
    QCOMPARE(header->visualIndexAt(header->viewport()->height() - 1), 4999);

    // Removing the first 100 rows must leave the bottom showing 4899, the newest row, with no
    // event loop run in between.
    model.removeRows(0, 100);
    // Before the event loop runs again, the shown place holds rows, the newest at the bottom.
    QCOMPARE(header->visualIndexAt(header->viewport()->height() - 1), 4899);
    QVERIFY(header->visualIndexAt(0) >= 0);
    // The counter is reset before a synchronous repaint, and QTRY_VERIFY then waits until at least
    // one section has painted.
    header->painted = 0;
    header->viewport()->repaint();
    QTRY_VERIFY(header->painted > 0);
    // Fewer than 40 painted sections means only the visible rows were drawn, not all 4,900.
    QVERIFY2(header->painted < 40, qPrintable(QString::number(header->painted)));
}

void tst_TelbusTableView::removalEndsTheViewsState_data()
{
    // twice sets the same model a second time, and otherFirst sets a different model before this
    // one.
    QTest::addColumn<bool>("twice");
    QTest::addColumn<bool>("otherFirst");
    QTest::newRow("set once") << false << false;
    // The table dock base and then the History set the same model.
    QTest::newRow("same model twice, as the History") << true << false;
    QTest::newRow("another model, then this one twice") << true << true;
}

// The base class leaves the state it was in while rows went (collapsing, editing) only in its
// own handling of the removal; without it the view would stay in that state.
void tst_TelbusTableView::removalEndsTheViewsState()
{
    QFETCH(bool, twice);
    QFETCH(bool, otherFirst);
    QStandardItemModel model(20, 2);
    QStandardItemModel other(20, 2);
    StateView view;
    if (otherFirst)
        view.setModel(&other);
    view.setModel(&model);
    if (twice)
        view.setModel(&model);
    view.resize(400, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    // The view is forced into the drag-selecting state, and removing a single row must bring it
    // back to NoState whichever setModel sequence came before.
    view.setState(StateView::Dragging);
    model.removeRows(0, 1);
    QCOMPARE(view.state(), StateView::Idle);
    QCOMPARE(model.rowCount(), 19);
}

QTEST_MAIN(tst_TelbusTableView)
#include "tst_telbus_table_view.moc"
