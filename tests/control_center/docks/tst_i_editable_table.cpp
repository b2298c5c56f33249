/*
 * Drives the editable table dock through TableDockHarness. Each test builds a fresh harness, adds
 * an i_EditableTable over the harness's editable model and fills it with fixture rows whose notes
 * read r0, r1 and so on. It then presses keys, calls slots or clicks buttons on the dock. Results
 * are read back from the model's notes and records, from the dock's selection and from the dialogs
 * the harness records. The data functions feed rowKeys and setTime one case per row, and each case
 * is fetched by its column name.
 */
#include "date_time_edit_delegate.h"
#include "dock_titles.h"
#include "double_spin_box_delegate.h"
#include "i_editable_table.h"
#include "queue_file_format.h"
#include "table_dock_harness.h"
#include "telbus_table_view.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPushButton>
#include <QtTest>

// The editable table dock over the real editable model.
class tst_EditableTable : public QObject
{
    Q_OBJECT
private slots:
    void rowKeys_data();
    void rowKeys();
    void calendarSwitchJumpsToNow();
    void setTime_data();
    void setTime();
    void setTimeButtonAndEditorPaths();
    void saveAndOpenMenu();
    void badThirdLineLeavesTable();
    void validateShowsResult();
};

// Adds a dock under the queue title with the .que extension and fills it with the given number of
// fixture rows. The save and open-menu tests depend on that extension.
static i_EditableTable *queueWithRows(TableDockHarness &h, int rows)
{
    auto *dock = h.addDock<i_EditableTable>(DockTitles::queue(), h.editableModel());
    dock->setFileExtension(QStringLiteral(".que"));
    h.fx.fill(dock->tableModel(), rows);
    return dock;
}

// Selects whole rows in the order given and makes the first listed row current without changing
// the selection, so {5, 3} leaves row 5 current. An empty list leaves nothing selected and the
// current index untouched.
static void selectRows(i_TelbusTableWidget *dock, const QList<int> &rows)
{
    QItemSelectionModel *sel = dock->selectionModel();
    sel->clearSelection();
    for (int r : rows)
        sel->select(dock->tableModel()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    if (!rows.isEmpty()) // as a click makes it
        sel->setCurrentIndex(dock->tableModel()->index(rows.first(), 0), QItemSelectionModel::NoUpdate);
}

// Each case gives the key pressed, the rows selected with the first one current, the notes in
// table order afterwards, and the single row expected selected and current, or -1 to skip that
// check. With several rows selected, Up and Down move only the current row: with {5, 3}, Up swaps
// r5 and r4 and leaves row 4 selected, while {3, 5} moves r3 up to row 2. Delete removes every
// selected row in any order, and a move past either end leaves the order unchanged.
void tst_EditableTable::rowKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QList<int>>("selection");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("selectedAfter");
    const int up = Qt::Key_Up, down = Qt::Key_Down, del = Qt::Key_Delete;
    const QString all = "r0 r1 r2 r3 r4 r5 r6 r7";
    QTest::newRow("up, none") << up << QList<int>{} << all << -1;
    QTest::newRow("down, none") << down << QList<int>{} << all << -1;
    QTest::newRow("delete, none") << del << QList<int>{} << all << -1;
    QTest::newRow("up, row 0") << up << QList<int>{0} << all << 0;
    QTest::newRow("down, row 0") << down << QList<int>{0} << "r1 r0 r2 r3 r4 r5 r6 r7" << 1;
    QTest::newRow("delete, row 0") << del << QList<int>{0} << "r1 r2 r3 r4 r5 r6 r7" << -1;
    QTest::newRow("down, last row") << down << QList<int>{7} << all << 7;
    QTest::newRow("up, last row") << up << QList<int>{7} << "r0 r1 r2 r3 r4 r5 r7 r6" << 6;
    QTest::newRow("delete, last row") << del << QList<int>{7} << "r0 r1 r2 r3 r4 r5 r6" << -1;
    QTest::newRow("delete, rows 2 and 6") << del << QList<int>{2, 6} << "r0 r1 r3 r4 r5 r7" << -1;
    QTest::newRow("delete, rows 6 then 2 then 7") << del << QList<int>{6, 2, 7} << "r0 r1 r3 r4 r5" << -1;
    QTest::newRow("up, rows 3 and 5") << up << QList<int>{3, 5} << "r0 r1 r3 r2 r4 r5 r6 r7" << 2;
    QTest::newRow("up, rows 5 then 3") << up << QList<int>{5, 3} << "r0 r1 r2 r3 r5 r4 r6 r7" << 4;
    QTest::newRow("down, rows 3 and 5") << down << QList<int>{3, 5} << "r0 r1 r2 r4 r3 r5 r6 r7" << 4;
    QTest::newRow("delete, rows 3 and 5") << del << QList<int>{3, 5} << "r0 r1 r2 r4 r6 r7" << -1;
}

void tst_EditableTable::rowKeys()
{
    QFETCH(int, key);
    QFETCH(QList<int>, selection);
    QFETCH(QString, after);
    QFETCH(int, selectedAfter);
    TableDockHarness h;
    i_EditableTable *dock = queueWithRows(h, 8);
    selectRows(dock, selection);
    // Delete acts with no modifier, while Up and Down move rows only with Ctrl held.
    const Qt::KeyboardModifiers mods = key == Qt::Key_Delete ? Qt::NoModifier : Qt::ControlModifier;

    QTest::keyClick(dock->view(), Qt::Key(key), mods); // one press acts once

    QCOMPARE(ModelFixture::notesOf(dock->tableModel()).join(' '), after);
    // -1 marks the cases where selection is not checked, which includes every deletion.
    if (selectedAfter >= 0) {
        QCOMPARE(dock->selectedRows().size(), 1);
        QCOMPARE(dock->selectedRows().first().row(), selectedAfter);
        QCOMPARE(dock->view()->currentIndex().row(), selectedAfter);
    }
}

void tst_EditableTable::calendarSwitchJumpsToNow()
{
    TableDockHarness h;
    i_EditableTable *dock = queueWithRows(h, 2);
    const QDateTime before = QDateTime::currentDateTimeUtc();
    // Starts a day and a minute in the past so the jump to the current time shows. The check below
    // allows up to a second under the time read before.
    dock->calendarTime()->setDateTime(before.addDays(-1).addSecs(-60));
    dock->calendarSwitch()->setChecked(true);
    QVERIFY(dock->calendarTime()->dateTime() >= before.addSecs(-1));
    QVERIFY(!dock->calendarTime()->isHidden());
    // Calendar mode shows the date-time editor, hides the shift box and gives the time column a
    // date-time delegate.
    QVERIFY(dock->shiftBox()->isHidden());
    QVERIFY(qobject_cast<DateTimeEditDelegate *>(
        dock->view()->itemDelegateForColumn(TelbusTableModel::ColTimeToSend)));

    const QDateTime later = QDateTime::currentDateTimeUtc().addDays(3);
    dock->calendarSwitch()->setChecked(false);
    dock->calendarTime()->setDateTime(later);
    dock->calendarSwitch()->setChecked(true); // a future time stays
    QCOMPARE(dock->calendarTime()->dateTime(), later);
    // Leaving calendar mode hides the editor and returns the time column to the spin-box delegate.
    dock->calendarSwitch()->setChecked(false);
    QVERIFY(dock->calendarTime()->isHidden());
    QVERIFY(qobject_cast<DoubleSpinBoxDelegate *>(
        dock->view()->itemDelegateForColumn(TelbusTableModel::ColTimeToSend)));
}

void tst_EditableTable::setTime_data()
{
    // result is what slotSPBSetTimePressed returns: 0 when the time is stored and -1 when it is
    // refused. A refused case expects the record to keep a relative delay of 0.
    QTest::addColumn<int>("gap");
    QTest::addColumn<int>("row");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("absolute");
    QTest::addColumn<double>("time"); // delay, or absolute seconds
    // Epoch milliseconds ending in 123 check that the stored absolute seconds keep the fraction:
    // 1900000000123 ms becomes 1900000000.123 s.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1900000000123, Qt::UTC);
    // With a gap of 100, a delay of 0.05 is raised to 0.1, while 0.2 is already above the gap and
    // stays.
    QTest::newRow("under the gap rises to it") << 100 << 0 << QVariant(0.05) << 0 << false << 0.1;
    QTest::newRow("over the gap") << 100 << 0 << QVariant(0.2) << 0 << false << 0.2;
    QTest::newRow("seven digits") << 0 << 0 << QVariant(1234567.0) << 0 << false << 1234567.0;
    QTest::newRow("text shift") << 0 << 0 << QVariant(QStringLiteral("2.5")) << 0 << false << 2.5;
    QTest::newRow("date-time is absolute") << 100 << 0 << QVariant(when) << 0 << true << 1900000000.123;
    // Row 2 of the three fixture rows is a reply, which refuses any time, and row 9 lies past the
    // end.
    QTest::newRow("reply row refused") << 100 << 2 << QVariant(5.0) << -1 << false << 0.0;
    QTest::newRow("invalid date-time refused") << 0 << 0 << QVariant(QDateTime()) << -1 << false << 0.0;
    QTest::newRow("zero date-time refused")
        << 0 << 0 << QVariant(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)) << -1 << false << 0.0;
    QTest::newRow("negative shift refused") << 0 << 0 << QVariant(-3.0) << -1 << false << 0.0;
    QTest::newRow("no such row") << 0 << 9 << QVariant(1.0) << -1 << false << 0.0;
}

void tst_EditableTable::setTime()
{
    QFETCH(int, gap);
    QFETCH(int, row);
    QFETCH(QVariant, value);
    QFETCH(int, result);
    QFETCH(bool, absolute);
    QFETCH(double, time);
    TableDockHarness h;
    i_EditableTable *dock = queueWithRows(h, 3); // row 2 is a reply
    dock->setMinTimeGap(gap);
    // Only refused rows that exist log a warning. Row 9 is refused without one, so no message is
    // expected for it.
    if (result < 0 && row < dock->tableModel()->rowCount())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not allowed|Invalid"));

    QCOMPARE(dock->slotSPBSetTimePressed(value, row, true), result);

    // No record exists past the end, so only in-range rows are checked.
    if (row < dock->tableModel()->rowCount()) {
        const TelbusTableRecord *rec = dock->tableModel()->recordAtRow(row);
        QCOMPARE(rec->isAbsTime, absolute);
        QCOMPARE(absolute ? rec->absTime : rec->delay, time);
    }
}

void tst_EditableTable::setTimeButtonAndEditorPaths()
{
    TableDockHarness h;
    i_EditableTable *dock = queueWithRows(h, 3);
    dock->setMinTimeGap(100);
    selectRows(dock, {1});
    // The shift box follows the same gap rule as the slot: 0.05 under a gap of 100 is stored as
    // 0.1 on the selected row.
    dock->shiftBox()->setValue(0.05);
    dock->setTimeButton()->click();
    QCOMPARE(dock->tableModel()->recordAtRow(1)->delay, 0.1);

    dock->calendarSwitch()->setChecked(true);
    const QDateTime when = QDateTime::currentDateTimeUtc().addDays(1);
    dock->calendarTime()->setDateTime(when);
    // In calendar mode the button stores the editor's time as absolute seconds. Multiplying by
    // 1000 and truncating gives back the milliseconds being compared.
    dock->setTimeButton()->click();
    QVERIFY(dock->tableModel()->recordAtRow(1)->isAbsTime);
    QCOMPARE(qint64(dock->tableModel()->recordAtRow(1)->absTime * 1000), when.toMSecsSinceEpoch());

    // The in-place editor writes through the model to the dock.
    QVERIFY(dock->tableModel()->setData(dock->tableModel()->index(0, TelbusTableModel::ColTimeToSend), 7.5));
    // setData on the time column with a plain double sets the delay, and EditRole reads the same
    // 7.5 back.
    QCOMPARE(dock->tableModel()->recordAtRow(0)->delay, 7.5);
    QCOMPARE(dock->tableModel()->index(0, TelbusTableModel::ColTimeToSend).data(Qt::EditRole).toDouble(),
             7.5);
}

void tst_EditableTable::saveAndOpenMenu()
{
    TableDockHarness h;
    i_EditableTable *dock = queueWithRows(h, 3);
    const QString folder = h.fx.path(QStringLiteral("queues"));
    // A directory named like a queue file and a file with another extension sit beside the saved
    // files, so the open menu can be shown to skip both.
    QVERIFY(QDir().mkpath(folder + "/dir.que"));
    ModelFixture::write(folder + "/other.txt", "x");
    dock->setTableFolder(folder);

    // Each queued answer is used by one save dialog. plan.txt gets .que appended, a bare .que is
    // refused without writing, and PLAN.QUE is kept as typed since its extension matches in any
    // letter case.
    h.dialogs.fileAnswers << folder + "/plan.txt";
    dock->slotBtnSavePressed();
    QVERIFY(QFile::exists(folder + "/plan.txt.que"));
    // A successful save leaves all three rows selected.
    QCOMPARE(dock->selectedRows().size(), 3);
    h.dialogs.fileAnswers << folder + "/.que";
    dock->slotBtnSavePressed();
    QVERIFY(!QFile::exists(folder + "/.que"));
    h.dialogs.fileAnswers << folder + "/PLAN.QUE";
    dock->slotBtnSavePressed();
    QVERIFY(QFile::exists(folder + "/PLAN.QUE"));
    // All three saves asked for a file name, the refused one included.
    QCOMPARE(h.dialogs.count(OperatorDialogs::Kind::SaveFile), 3);

    dock->rebuildOpenMenu();
    QStringList entries;
    for (QAction *a : dock->openMenu()->actions())
        entries << a->text();
    // Files only, by the extension in any letter case as the folder lists it.
    QVERIFY(entries.first() == "From file...");
    QVERIFY(entries.contains("plan.txt.que"));
    QVERIFY(!entries.contains("dir.que"));
    QVERIFY(!entries.contains("other.txt"));

    i_EditableTable *other = h.addDock<i_EditableTable>(QStringLiteral("Queue.2"), h.editableModel());
    other->setFileExtension(QStringLiteral(".que"));
    other->setTableFolder(folder);
    // A second dock reads the saved file through its open menu, whose actions carry the bare file
    // name as data.
    for (QAction *a : other->openMenu()->actions())
        if (a->data().toString() == QLatin1String("plan.txt.que"))
            a->trigger();
    QCOMPARE(ModelFixture::notesOf(other->tableModel()), (QStringList{"r0", "r1", "r2"}));

    auto *empty = h.addDock<i_EditableTable>(QStringLiteral("Queue.3"), h.editableModel());
    // An empty table warns and never opens the save dialog, so the count stays at 3.
    QTest::ignoreMessage(QtWarningMsg, "Queue is empty - nothing to save");
    empty->slotBtnSavePressed();
    QCOMPARE(h.dialogs.count(OperatorDialogs::Kind::SaveFile), 3);
}

void tst_EditableTable::badThirdLineLeavesTable()
{
    TableDockHarness h;
    i_EditableTable *dock = queueWithRows(h, 2);
    // One valid text line for a command, used to surround a malformed third line.
    const QByteArray good = QueueFileFormat::textLine(*h.fx.command("f1")).toUtf8();
    ModelFixture::write("bad.que", good + good + "SRC=0X1, DST=nonsense\r\n" + good);
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Error reading queue file"));
    // A bad line anywhere fails the whole load with a critical log. The table keeps its two
    // existing rows rather than taking the lines read before the error.
    QVERIFY(!dock->loadTableFile(QStringLiteral("bad.que")));
    QCOMPARE(ModelFixture::notesOf(dock->tableModel()), (QStringList{"r0", "r1"}));

    ModelFixture::write("good.que", good + good);
    // Opening a good file appends to the table: two fixture rows plus two loaded lines give 4.
    QVERIFY(dock->slotOpenQueueFromFile(QStringLiteral("good.que")));
    QCOMPARE(dock->tableModel()->rowCount(), 4);
    // An empty file name is refused.
    QVERIFY(!dock->slotOpenQueueFromFile(QString()));
}

void tst_EditableTable::validateShowsResult()
{
    TableDockHarness h;
    auto *dock = h.addDock<i_EditableTable>(DockTitles::schedule(), h.editableModel());
    // Validating an empty list shows a warning titled with the dock's title.
    dock->slotBtnValidatePressed();
    h.fx.fill(dock->tableModel(), 2);
    const auto setTime =
        h.fx.record(ModelFixture::ClockAddress, ModelFixture::SetTimeId, QStringLiteral("t"));
    // Confirms that the fixture record counts as a time-setting row, so validation goes through
    // that path.
    QVERIFY(QueueFileFormat::isTimeSettingRow(quint16(setTime->msg.msg_id), quint16(setTime->dstAddress),
                                              setTime->data));
    dock->tableModel()->appendRecordCopy(setTime);
    dock->slotBtnValidatePressed();
    // The scratch image stamps the time-setting row in the image only.
    QCOMPARE(dock->tableModel()->recordAtRow(2)->data, setTime->data);
    // Exactly two dialogs are expected: the empty-list warning, then the success notice with the
    // binary length.
    const QList<QuietOperatorDialogs::Shown> shown = h.dialogs.shown;
    QCOMPARE(shown.size(), 2);
    QCOMPARE(int(shown.at(0).kind), int(OperatorDialogs::Kind::Warning));
    QCOMPARE(shown.at(0).title, DockTitles::schedule());
    QCOMPARE(shown.at(0).text, QStringLiteral("List is empty"));
    QCOMPARE(int(shown.at(1).kind), int(OperatorDialogs::Kind::Information));
    QVERIFY(shown.at(1).text.startsWith(QStringLiteral("Validation success.\nTotal binary length is ")));
}

QTEST_MAIN(tst_EditableTable)
#include "tst_i_editable_table.moc"
