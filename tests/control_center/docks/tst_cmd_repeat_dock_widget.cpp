// The repeat list and the repeat key: copies sent, the row chosen, the keys and the clipboard.

#include "cmd_repeat_dock_widget.h"
#include "dock_titles.h"
#include "key_press_eater.h"
#include "repeat_list_rules.h"
#include "table_dock_harness.h"
#include "telbus_table_view.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QtTest>

using RecordPtr = QSharedPointer<TelbusTableRecord>;

// Tests the repeat list dock over a read-only table model from the harness, plus the clipboard
// rules and the application-wide repeat key.
class TestCmdRepeatDockWidget : public QObject
{
    Q_OBJECT

private slots:
    void repeatSendsCopies();
    void returnAndQueueSwitch();
    void clipboardTexts();
    void repeatKey();
};

// An empty list only warns. With rows present, the dock emits a copy of the chosen row, and a
// datain row is refused with a warning.
void TestCmdRepeatDockWidget::repeatSendsCopies()
{
    TableDockHarness h;
    auto model = h.readOnlyModel();
    auto *dock = h.addDock<CmdRepeatDockWidget>(DockTitles::repeatCommand(), model);
    // The dock caps the model it is given at its own Depth.
    QCOMPARE(model->maxDepth(), CmdRepeatDockWidget::Depth);
    QSignalSpy sent(dock, &CmdRepeatDockWidget::signalSendFromRepeatList);

    // Declares the warning as expected, so it does not show as unexpected test output.
    QTest::ignoreMessage(QtWarningMsg, "Schedule is empty - nothing to send.");
    dock->slotBtnSend2ServerPressed();
    QCOMPARE(sent.count(), 0);

    model->appendRecordCopy(h.fx.command(QStringLiteral("first")));
    model->appendRecordCopy(h.fx.command(QStringLiteral("second")));
    model->appendRecordCopy(h.fx.reply(QStringLiteral("reply")));
    dock->slotRepeatLastCommand(); // nothing selected: the first row
    QCOMPARE(sent.count(), 1);
    RecordPtr copy = sent.at(0).at(0).value<RecordPtr>();
    QCOMPARE(copy->notes, QStringLiteral("first"));
    // The emitted pointer is a different object from the row's shared record, not the row itself.
    QVERIFY(copy != model->sharedRecordAtRow(0));
    const quint32 rowId = model->recordAtRow(0)->recordId;
    copy->recordId = 999; // what the History writes into what it is handed
    QCOMPARE(model->recordAtRow(0)->recordId, rowId);

    dock->view()->selectRow(1);
    dock->slotBtnSend2ServerPressed();
    QCOMPARE(sent.last().at(0).value<RecordPtr>()->notes, QStringLiteral("second"));
    dock->view()->selectRow(2);
    // Row 2 is the reply, so the count stays at 2 after this press.
    QTest::ignoreMessage(QtWarningMsg, "You try to send DATAIN, not COMMAND. Nothing has done.");
    dock->slotBtnSend2ServerPressed();
    QCOMPARE(sent.count(), 2);
}

// Return goes to the queue while queueing is enabled and to the server once it is disabled. Ctrl+G
// sends to the server, but a held Ctrl+G does not send again.
void TestCmdRepeatDockWidget::returnAndQueueSwitch()
{
    TableDockHarness h;
    auto model = h.readOnlyModel();
    auto *dock = h.addDock<CmdRepeatDockWidget>(DockTitles::repeatCommand(), model);
    model->appendRecordCopy(h.fx.command(QStringLiteral("c")));
    QSignalSpy sent(dock, &CmdRepeatDockWidget::signalSendFromRepeatList);
    QSignalSpy queued(dock, &CmdRepeatDockWidget::signalAdd2Que);
    dock->view()->selectRow(0);
    QTest::keyClick(dock, Qt::Key_Return);
    QCOMPARE(queued.count(), 1);
    // What is queued is a copy, not the row's own record.
    QVERIFY(queued.at(0).at(0).value<RecordPtr>() != model->sharedRecordAtRow(0));
    dock->slotEnabledQueue(false);
    QVERIFY(!dock->toQueueButton()->isEnabled());
    QTest::keyClick(dock, Qt::Key_Return);
    QCOMPARE(sent.count(), 1);
    QTest::keyClick(dock, Qt::Key_G, Qt::ControlModifier);
    QCOMPARE(sent.count(), 2);
    // The last argument, true, marks the event as auto-repeat, that is, a key held down.
    QKeyEvent held(QEvent::KeyPress, Qt::Key_G, Qt::ControlModifier, QString(), true);
    QApplication::sendEvent(dock, &held);
    QCOMPARE(sent.count(), 2);
}

// The indexes are given out of order. The texts come out in row then column order: plain text with
// tabs and newlines, and HTML with escaped text and line breaks kept inside the cell.
void TestCmdRepeatDockWidget::clipboardTexts()
{
    QStandardItemModel m(2, 2);
    m.setData(m.index(0, 0), QStringLiteral("a"));
    m.setData(m.index(0, 1), QStringLiteral("two\nlines"));
    m.setData(m.index(1, 0), QStringLiteral("<b>"));
    m.setData(m.index(1, 1), QStringLiteral("d"));
    const auto t =
        RepeatListRules::clipboardTexts({m.index(1, 1), m.index(0, 1), m.index(1, 0), m.index(0, 0)});
    // A newline inside a cell is kept as it is in the plain text, while the HTML turns it into br,
    // which the style keeps in the same cell.
    QCOMPARE(t.plain, QStringLiteral("a\ttwo\nlines\n<b>\td"));
    QCOMPARE(t.html,
             QStringLiteral("<html><style>br{mso-data-placement:same-cell;}</style><table><tr><td>a</td>"
                            "<td>two<br>lines</td></tr><tr><td>&lt;b&gt;</td><td>d</td></tr>"));
    // No indexes give empty HTML.
    QVERIFY(RepeatListRules::clipboardTexts({}).html.isEmpty());
}

// The eater, filtering the whole application, turns a backquote typed in the table view into
// signalKeyRepeatLast. It ignores a held-down backquote, and in a line edit the key stays ordinary
// text.
void TestCmdRepeatDockWidget::repeatKey()
{
    TableDockHarness h;
    auto model = h.readOnlyModel();
    auto *dock = h.addDock<CmdRepeatDockWidget>(DockTitles::repeatCommand(), model);
    auto *field = new QLineEdit(&h.window);
    h.window.setCentralWidget(field);
    KeyPressEater eater;
    eater.setMainWindow(&h.window);
    // Installed on the application so it sees keys sent to any widget, here the view and the line
    // edit.
    qApp->installEventFilter(&eater);
    QSignalSpy repeat(&eater, &KeyPressEater::signalKeyRepeatLast);
    h.window.show();
    QApplication::setActiveWindow(&h.window);
    // The window must be active for focus and key delivery to behave as in use.
    QVERIFY(QTest::qWaitForWindowActive(&h.window));

    dock->view()->setFocus();
    QTest::keyClick(dock->view(), Qt::Key_QuoteLeft);
    QCOMPARE(repeat.count(), 1);
    QKeyEvent held(QEvent::KeyPress, Qt::Key_QuoteLeft, Qt::NoModifier, QStringLiteral("`"), true);
    QApplication::sendEvent(dock->view(), &held);
    QCOMPARE(repeat.count(), 1);

    // In a text field the backquote is text, never a command.
    field->setFocus();
    QTest::keyClick(field, Qt::Key_QuoteLeft, Qt::NoModifier);
    QCOMPARE(repeat.count(), 1);
    QCOMPARE(field->text(), QStringLiteral("`"));
    // Removed before eater goes out of scope at the end of the function.
    qApp->removeEventFilter(&eater);
}

QTEST_MAIN(TestCmdRepeatDockWidget)
#include "tst_cmd_repeat_dock_widget.moc"
