/*
 * Tests the behaviour shared by the table docks, using i_EditableTable and i_ReadOnlyTableWidget
 * over the harness's real models. It covers clipboard copy and paste, the Ctrl+C key, the context
 * menu, depth trimming of the History and Repeat command docks, record intake, a click handing a
 * row to the packet editor, what read-only docks refuse, and throttled repainting. Which dock acts
 * depends on its title, so tests use DockTitles names, numbered titles such as Queue.2, or
 * unlisted docks to show which one is reached. Every test builds its own harness, so no state
 * carries from one test to the next.
 */
#include "dock_titles.h"
#include "i_editable_table.h"
#include "i_read_only_table_widget.h"
#include "queue_file_format.h"
#include "table_dock_harness.h"
#include "telbus_table_view.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMimeData>
#include <QtTest>

using RecordPtr = QSharedPointer<TelbusTableRecord>;

// The table dock base and the read-only dock over the real table models.
class tst_TableDockBase : public QObject
{
    Q_OBJECT
private slots:
    void copyAndPasteRows();
    void copyKeyGivesCellThenRows();
    void contextMenu_data();
    void contextMenu();
    void depthTrim_data();
    void depthTrim();
    void depthTrimFindsOnlyListedDocks();
    void aboutToRemoveFirstClearsSelection_data();
    void aboutToRemoveFirstClearsSelection();
    void insertFromTable();
    void clickedRowGoesToEditor();
    void readOnlyDock();
    void throttledRepaint();
};

// Selects whole rows in the given order and makes the first listed row current without changing
// the selection, as a click would.
static void selectRows(i_TelbusTableWidget *dock, const QList<int> &rows)
{
    QItemSelectionModel *sel = dock->selectionModel();
    sel->clearSelection();
    for (int r : rows)
        sel->select(dock->tableModel()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    if (!rows.isEmpty())
        sel->setCurrentIndex(dock->tableModel()->index(rows.first(), 0), QItemSelectionModel::NoUpdate);
}

// Reads the system clipboard, which the copy and paste slots share with the tests.
static QString clipboardText()
{
    return QGuiApplication::clipboard()->text();
}

void tst_TableDockBase::copyAndPasteRows()
{
    TableDockHarness h;
    auto *from = h.addDock<i_EditableTable>(DockTitles::queue(), h.editableModel());
    auto *to = h.addDock<i_EditableTable>(QStringLiteral("Queue.2"), h.editableModel());
    h.fx.fill(from->tableModel(), 6);
    selectRows(from, {4, 2}); // selected bottom first: the lines still come in table order

    from->copyToClipBoard();
    // Each copied row ends with CRLF, so two rows split into three pieces, the last one empty.
    const QStringList lines = clipboardText().split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines.at(0).contains(QStringLiteral("notes:r2")));
    QVERIFY(lines.at(1).contains(QStringLiteral("notes:r4")));
    QCOMPARE(lines.at(2), QString());

    // Pasting into the empty second dock appends the rows in clipboard order, with the same
    // message text and data bytes.
    to->pasteFromClipBoard();
    TelbusTableModel *target = to->tableModel();
    QCOMPARE(ModelFixture::notesOf(target), (QStringList{"r2", "r4"}));
    for (int i = 0; i < 2; ++i) {
        const TelbusTableRecord *src = from->tableModel()->recordAtRow(i == 0 ? 2 : 4);
        QCOMPARE(target->recordAtRow(i)->messageText(), src->messageText());
        QCOMPARE(target->recordAtRow(i)->data, src->data);
    }
}

void tst_TableDockBase::copyKeyGivesCellThenRows()
{
    TableDockHarness h;
    auto *dock = h.addDock<i_EditableTable>(DockTitles::queue(), h.editableModel());
    h.fx.fill(dock->tableModel(), 6);
    selectRows(dock, {2, 4});
    // The current cell is the notes column of row 2, which the key copies first.
    dock->view()->selectionModel()->setCurrentIndex(dock->tableModel()->index(2, TelbusTableModel::ColNotes),
                                                    QItemSelectionModel::NoUpdate);
    // Cleared so that stale text cannot satisfy the checks.
    QGuiApplication::clipboard()->clear();

    // One Ctrl+C first puts the current cell's text on the clipboard. The full CRLF lines of both
    // selected rows replace it later, which is why the next check retries.
    QTest::keyClick(dock->view(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clipboardText(), QStringLiteral("r2"));
    QTRY_VERIFY(clipboardText().count(QStringLiteral("\r\n")) == 2);
    QVERIFY(clipboardText().contains(QStringLiteral("notes:r4")));
}

void tst_TableDockBase::contextMenu_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("rack");
    // Only the dock titled exactly with the queue title offers Add to rack. A numbered queue and
    // the schedule do not.
    QTest::newRow("Queue") << DockTitles::queue() << true;
    QTest::newRow("added queue") << QStringLiteral("Queue.1") << false;
    QTest::newRow("schedule") << DockTitles::schedule() << false;
}

void tst_TableDockBase::contextMenu()
{
    QFETCH(QString, title);
    QFETCH(bool, rack);
    TableDockHarness h;
    auto *dock = h.addDock<i_EditableTable>(title, h.editableModel());
    h.fx.fill(dock->tableModel(), 8);
    selectRows(dock, {5, 0, 2, 3}); // rows 0 and 3 are commands, 2 and 5 replies; 1 and 4 not selected
    QList<QList<TelbusTableRecord *>> offered;
    // The signal carries the menu and the selected command records, and the lambda keeps each
    // record list.
    connect(dock, &i_TelbusTableWidget::signalAddCommand2Button,
            [&](QMenu *menu, QList<TelbusTableRecord *> records) {
                QVERIFY(menu);
                offered << records;
            });

    // Built with no parent, so the scoped pointer owns and deletes it.
    QScopedPointer<QMenu> menu(dock->buildContextMenu(nullptr));
    QStringList texts;
    for (QAction *a : menu->actions())
        texts << (a->isSeparator() ? QStringLiteral("|") : a->text());
    QStringList expected{"Copy", "Paste", "Save", "|"};
    if (rack)
        expected << "Add to rack";
    QCOMPARE(texts, expected);
    // The signal fires once, and only in the rack case. It lists the commands in table order (r0,
    // r3) even though row 5 was selected first, and it leaves out replies 2 and 5.
    QCOMPARE(offered.size(), rack ? 1 : 0);
    if (rack) {
        QStringList notes;
        for (TelbusTableRecord *r : offered.first())
            notes << r->notes;
        QCOMPARE(notes, (QStringList{"r0", "r3"}));
    }
}

void tst_TableDockBase::depthTrim_data()
{
    // depth is the model's maximum row count, with 0 meaning unlimited. current is the view's
    // current row, or -1 for none. firstLeft holds the first two notes kept, and removals the
    // number of rowsRemoved signals. With 101 rows and depth 100, r0 goes unless it is current, in
    // which case r1 goes. Lowering the depth to 10 on 2000 rows removes 1990 rows in one signal,
    // leaving r1990 to r1999, or r0 plus r1991 to r1999 when row 0 is current. With no current
    // index nothing is trimmed.
    QTest::addColumn<uint>("depth");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("current");
    QTest::addColumn<QStringList>("firstLeft");
    QTest::addColumn<int>("rowsLeft");
    QTest::addColumn<int>("removals");
    QTest::newRow("one over, row 5") << 100u << 101 << 5 << QStringList{"r1", "r2"} << 100 << 1;
    QTest::newRow("one over, row 0 stays") << 100u << 101 << 0 << QStringList{"r0", "r2"} << 100 << 1;
    QTest::newRow("unlimited") << 0u << 150 << 5 << QStringList{"r0", "r1"} << 150 << 0;
    QTest::newRow("no current index") << 100u << 101 << -1 << QStringList{"r0", "r1"} << 101 << 0;
    QTest::newRow("depth lowered to 10, one step")
        << 10u << 2000 << 7 << QStringList{"r1990", "r1991"} << 10 << 1;
    QTest::newRow("depth lowered, top row stays")
        << 10u << 2000 << 0 << QStringList{"r0", "r1991"} << 10 << 1;
}

void tst_TableDockBase::depthTrim()
{
    QFETCH(uint, depth);
    QFETCH(int, rows);
    QFETCH(int, current);
    QFETCH(QStringList, firstLeft);
    QFETCH(int, rowsLeft);
    QFETCH(int, removals);
    TableDockHarness h;
    auto *history = h.addDock<i_ReadOnlyTableWidget>(DockTitles::history(), h.readOnlyModel());
    auto *repeat = h.addDock<i_ReadOnlyTableWidget>(DockTitles::repeatCommand(), h.readOnlyModel());
    auto *queue = h.addDock<i_EditableTable>(DockTitles::queue(), h.editableModel());
    // Both read-only docks get the same rows, depth and current index, so one set of expectations
    // checks each.
    for (i_TelbusTableWidget *d : {history, repeat}) {
        h.fx.fill(d->tableModel(), rows);
        d->tableModel()->setMaxDepth(depth);
        if (current >= 0)
            d->view()->setCurrentIndex(d->tableModel()->index(current, 0));
    }
    QSignalSpy historyRemovals(history->tableModel(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy repeatRemovals(repeat->tableModel(), &QAbstractItemModel::rowsRemoved);

    // Called on the queue dock, which reaches the History and Repeat command docks by their listed
    // titles.
    queue->trimHistoryTables();

    for (i_TelbusTableWidget *d : {history, repeat}) {
        const QStringList notes = ModelFixture::notesOf(d->tableModel());
        QCOMPARE(notes.size(), rowsLeft);
        QCOMPARE(notes.mid(0, 2), firstLeft);
    }
    // Each dock trims in a single removal or not at all.
    QCOMPARE(historyRemovals.count(), removals);
    QCOMPARE(repeatRemovals.count(), removals);
}

void tst_TableDockBase::depthTrimFindsOnlyListedDocks()
{
    TableDockHarness h;
    // Neither is the registry's "History": one is not listed, the other is an added instance.
    auto *unlisted = h.addDock<i_ReadOnlyTableWidget>(DockTitles::history(), h.readOnlyModel(), false);
    auto *numbered = h.addDock<i_ReadOnlyTableWidget>(DockTitles::history() + ".1", h.readOnlyModel());
    for (i_TelbusTableWidget *d : {unlisted, numbered}) {
        h.fx.fill(d->tableModel(), 12);
        d->tableModel()->setMaxDepth(10);
        d->view()->setCurrentIndex(d->tableModel()->index(3, 0));
    }
    // Neither dock is the listed History, so trimming from either leaves both at 12 rows despite
    // the depth of 10.
    numbered->trimHistoryTables();
    QCOMPARE(unlisted->tableModel()->rowCount(), 12);
    QCOMPARE(numbered->tableModel()->rowCount(), 12);
}

void tst_TableDockBase::aboutToRemoveFirstClearsSelection_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<bool>("cleared");
    // A current row of 0 or 1 loses the selection and current index when the depth bound drops the
    // top row, while row 2 keeps them.
    QTest::newRow("row 0") << 0 << true;
    QTest::newRow("row 1") << 1 << true;
    QTest::newRow("row 2") << 2 << false;
}

void tst_TableDockBase::aboutToRemoveFirstClearsSelection()
{
    QFETCH(int, current);
    QFETCH(bool, cleared);
    TableDockHarness h;
    // Not listed: the model's own depth bound does the removal.
    auto *history = h.addDock<i_ReadOnlyTableWidget>(DockTitles::history(), h.readOnlyModel(10), false);
    h.fx.fill(history->tableModel(), 11);
    selectRows(history, {current});

    // After the insert the count stays at 11 with the new record last, so one row has left the
    // top.
    history->slotInsertFromTable(h.fx.command(QStringLiteral("new")));

    QCOMPARE(history->tableModel()->rowCount(), 11);
    QCOMPARE(ModelFixture::notesOf(history->tableModel()).last(), QStringLiteral("new"));
    QCOMPARE(!history->view()->currentIndex().isValid(), cleared);
    QCOMPARE(history->selectionModel()->selectedRows().isEmpty(), cleared);
}

void tst_TableDockBase::insertFromTable()
{
    TableDockHarness h;
    auto *repeat = h.addDock<i_ReadOnlyTableWidget>(DockTitles::repeatCommand(), h.readOnlyModel());
    auto *history = h.addDock<i_ReadOnlyTableWidget>(DockTitles::history(), h.readOnlyModel());
    h.fx.fill(repeat->tableModel(), 3);
    h.fx.fill(history->tableModel(), 3);
    selectRows(history, {1});
    const QDateTime past = QDateTime::currentDateTimeUtc().addDays(-3);
    const RecordPtr sent = h.fx.command(QStringLiteral("sent"));
    sent->created = past;

    repeat->tableModel()->slotEnableHistory(false); // intake off: nothing
    repeat->slotInsertFromTable(sent);
    QCOMPARE(repeat->tableModel()->rowCount(), 3);
    repeat->tableModel()->slotEnableHistory(true);

    // A null record logs a critical message and adds nothing.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("slotInsertFromTable, rec = "));
    repeat->slotInsertFromTable(RecordPtr());
    QCOMPARE(repeat->tableModel()->rowCount(), 3);

    repeat->slotInsertFromTable(sent);
    QCOMPARE(repeat->tableModel()->rowCount(), 4);
    // The stored row is a copy with a fresh creation time, more than two days after the
    // three-day-old original, which stays as it was.
    const TelbusTableRecord *stored = repeat->tableModel()->recordAtRow(3);
    QVERIFY(stored != sent.data());
    QCOMPARE(stored->notes, QStringLiteral("sent"));
    QVERIFY(stored->created > past.addDays(2));
    QCOMPARE(sent->created, past); // the sender's record is untouched
    // The repeat list selects the new row; another read-only dock keeps its selection.
    QCOMPARE(repeat->view()->currentIndex().row(), 3);
    QCOMPARE(repeat->selectedRows().size(), 1);
    QCOMPARE(repeat->selectedRows().first().row(), 3);
    history->slotInsertFromTable(sent);
    QCOMPARE(history->selectedRows().size(), 1);
    QCOMPARE(history->selectedRows().first().row(), 1);
}

void tst_TableDockBase::clickedRowGoesToEditor()
{
    TableDockHarness h;
    auto *history = h.addDock<i_ReadOnlyTableWidget>(DockTitles::history(), h.readOnlyModel());
    h.fx.fill(history->tableModel(), 6);
    // The window must be shown and exposed for visualRect to give a cell that can be clicked.
    h.window.resize(900, 600);
    h.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&h.window));
    QSignalSpy edits(history->tableModel(), &TelbusTableModel::signalNewCmdPacketEdit);

    const QRect cell = history->view()->visualRect(history->tableModel()->index(3, 1));
    QVERIFY(cell.isValid());
    // A click on row 3 emits signalNewCmdPacketEdit once with that row's record, r3.
    QTest::mouseClick(history->view()->viewport(), Qt::LeftButton, {}, cell.center());

    QCOMPARE(edits.count(), 1);
    QCOMPARE(edits.at(0).at(0).value<RecordPtr>()->notes, QStringLiteral("r3"));
}

void tst_TableDockBase::readOnlyDock()
{
    TableDockHarness h;
    auto *history = h.addDock<i_ReadOnlyTableWidget>(DockTitles::history(), h.readOnlyModel());
    auto *repeat = h.addDock<i_ReadOnlyTableWidget>(DockTitles::repeatCommand(), h.readOnlyModel());
    h.fx.fill(history->tableModel(), 4);
    selectRows(history, {1});
    // Delete on a read-only dock removes nothing.
    QTest::keyClick(history->view(), Qt::Key_Delete);
    QCOMPARE(history->tableModel()->rowCount(), 4);

    const QString lines =
        QueueFileFormat::textLine(*h.fx.command("p1")) + QueueFileFormat::textLine(*h.fx.command("p2"));
    QGuiApplication::clipboard()->setText(lines);
    history->pasteFromClipBoard(); // pasted lines never pose as traffic in the History
    QCOMPARE(history->tableModel()->rowCount(), 4);
    // The Repeat command dock accepts the paste and appends both rows.
    repeat->pasteFromClipBoard();
    QCOMPARE(ModelFixture::notesOf(repeat->tableModel()), (QStringList{"p1", "p2"}));

    history->slotBtnSavePressed(); // does nothing
    // Saving from a read-only dock shows no dialog at all.
    QCOMPARE(h.dialogs.shown.size(), 0);
}

void tst_TableDockBase::throttledRepaint()
{
    TableDockHarness h;
    auto *history = h.addDock<i_ReadOnlyTableWidget>(DockTitles::history(), h.readOnlyModel());
    auto *hidden = h.addDock<i_ReadOnlyTableWidget>(DockTitles::repeatCommand(), h.readOnlyModel());
    h.window.show();
    hidden->hide();
    QVERIFY(QTest::qWaitForWindowExposed(&h.window));
    for (i_TelbusTableWidget *d : {history, hidden}) {
        // Turning throttling on with a period of 10 disables view updates, and each insert leaves
        // the model marked as not yet repainted.
        d->setRepaintTimer(true, 10);
        QVERIFY(!d->view()->updatesEnabled());
        d->slotInsertFromTable(h.fx.command());
        QVERIFY(!d->tableModel()->repaintDone());
    }
    // The shown table is painted on the next period and marked; the hidden one waits.
    QTRY_VERIFY(history->tableModel()->repaintDone());
    // Updates stay disabled after the periodic paint.
    QVERIFY(!history->view()->updatesEnabled());
    QVERIFY(!hidden->tableModel()->repaintDone());
    hidden->repaintVisibleRegion(true); // forced: painted whatever its state
    QVERIFY(hidden->tableModel()->repaintDone());

    // Turning throttling off restores view updates and clears the throttled state.
    history->setRepaintTimer(false, 0);
    QVERIFY(history->view()->updatesEnabled());
    QVERIFY(!history->repaintThrottled());
}

QTEST_MAIN(tst_TableDockBase)
#include "tst_i_telbus_table_widget.moc"
