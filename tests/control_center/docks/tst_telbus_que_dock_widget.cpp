// The queue dock as the operator uses it: keys, the Ctrl+T scope, the AutoSend button and the
// dock going away during a run.

#include "dock_titles.h"
#include "queue_auto_send.h"
#include "table_dock_harness.h"
#include "telbus_que_dock_widget.h"
#include "telbus_table_view.h"

#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QtTest>

class TestTelbusQueDockWidget : public QObject
{
    Q_OBJECT

private slots:
    void enterSendsTopToBottom();
    void sendCopyActsOnlyInItsDock();
    void autoSendButtonAndStop();
    void closingTheDockEndsTheRun();
};

void TestTelbusQueDockWidget::enterSendsTopToBottom()
{
    TableDockHarness h;
    auto model = h.editableModel();
    auto *dock = h.addDock<TelbusQueDockWidget>(DockTitles::queue(), model);
    for (const char *n : {"a", "b", "c"})
        model->appendRecordCopy(h.fx.command(QString::fromLatin1(n)));
    QSignalSpy sent(dock, &TelbusQueDockWidget::signalSendFromQue);
    // A held key repeats: only the first press sends.
    QKeyEvent held(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(dock, &held);
    QCOMPARE(sent.count(), 0);
    // Each press sends whatever row is on top and takes it out of the model, so the next press
    // meets the next record.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(dock->view(), Qt::Key_Return);
    QCOMPARE(sent.count(), 3);
    QStringList notes;
    // The spy keeps emissions in the order they came, so comparing the notes checks the send order
    // as well as the count.
    for (const auto &args : sent)
        notes << args.at(0).value<QSharedPointer<TelbusTableRecord>>()->notes;
    QCOMPARE(notes, (QStringList{"a", "b", "c"}));
    // Three sends leave the queue empty.
    QCOMPARE(model->count(), 0);
}

// Ctrl+T sends a copy of the selected command and keeps it in the queue, but only while focus is
// in this dock's view and only for a command row.
void TestTelbusQueDockWidget::sendCopyActsOnlyInItsDock()
{
    TableDockHarness h;
    auto model = h.editableModel();
    auto *dock = h.addDock<TelbusQueDockWidget>(DockTitles::queue(), model);
    // The line edit gives focus somewhere outside the dock, so the scope of the shortcut can be
    // tested.
    auto *elsewhere = new QLineEdit(&h.window);
    h.window.setCentralWidget(elsewhere);
    model->appendRecordCopy(h.fx.command(QStringLiteral("cmd")));
    model->appendRecordCopy(h.fx.reply(QStringLiteral("ack")));
    // The window has to be shown and active before focus and shortcut dispatch behave as they do
    // for an operator.
    h.window.show();
    QApplication::setActiveWindow(&h.window);
    QVERIFY(QTest::qWaitForWindowActive(&h.window));
    QSignalSpy sent(dock, &TelbusQueDockWidget::signalSendFromQue);

    dock->view()->selectRow(0);
    dock->view()->setFocus();
    QTest::keyClick(dock->view(), Qt::Key_T, Qt::ControlModifier);
    QCOMPARE(sent.count(), 1);
    // The emitted pointer differs from the model's own record and the row count stays 2, so a copy
    // went out and nothing was removed.
    QVERIFY(sent.at(0).at(0).value<QSharedPointer<TelbusTableRecord>>() != model->sharedRecordAtRow(0));
    QCOMPARE(model->count(), 2);

    elsewhere->setFocus();
    // With focus in the line edit, the same keys reach no dock shortcut, and the count stays 1.
    QTest::keyClick(elsewhere, Qt::Key_T, Qt::ControlModifier);
    QCOMPARE(sent.count(), 1);

    // Never a reply row.
    dock->view()->setFocus();
    dock->view()->clearSelection();
    dock->view()->selectRow(1);
    // QTest fails if this exact warning is not produced, so the refusal is checked as well as the
    // missing send.
    QTest::ignoreMessage(QtWarningMsg, "You try to send DATAIN, not COMMAND. Nothing has done.");
    QTest::keyClick(dock->view(), Qt::Key_T, Qt::ControlModifier);
    QCOMPARE(sent.count(), 1);
}

void TestTelbusQueDockWidget::autoSendButtonAndStop()
{
    TableDockHarness h;
    auto model = h.editableModel();
    auto *dock = h.addDock<TelbusQueDockWidget>(DockTitles::queue(), model);
    QSignalSpy completed(dock, &TelbusQueDockWidget::signalQueueCompleted);

    // Two replies in a row: the box through the prompt layer, nothing starts.
    model->appendRecordCopy(h.fx.command(QStringLiteral("c")));
    // A command followed by two replies is refused: the press returns false, exactly one warning
    // goes through the harness dialogs, and no run begins.
    model->appendRecordCopy(h.fx.reply(QStringLiteral("r1")));
    model->appendRecordCopy(h.fx.reply(QStringLiteral("r2")));
    QVERIFY(!dock->slotBtnAutoSendPressed());
    QCOMPARE(h.dialogs.count(OperatorDialogs::Kind::Warning), 1);
    QVERIFY(!dock->isRunning());

    // Removing the second reply leaves one command and one reply, which the button accepts.
    model->removeRecordRow(2);
    QVERIFY(dock->slotBtnAutoSendPressed());
    QVERIFY(dock->isRunning());
    // While a run is going, the AutoSend button reads Pause, Stop is enabled and the single Send
    // button is disabled.
    QCOMPARE(dock->autoSendButton()->text(), QStringLiteral("Pause"));
    QVERIFY(dock->stopButton()->isEnabled());
    QVERIFY(!dock->sendButton()->isEnabled());

    // Stopping restores the label, empties the queue and reports completion once, with false.
    dock->slotStopAutoSend();
    QCOMPARE(dock->autoSendButton()->text(), QStringLiteral("AutoSend"));
    QCOMPARE(model->count(), 0);
    QCOMPARE(completed.count(), 1);
    QCOMPARE(completed.at(0).at(0).toBool(), false);
}

void TestTelbusQueDockWidget::closingTheDockEndsTheRun()
{
    TableDockHarness h;
    auto model = h.editableModel();
    auto *dock = h.addDock<TelbusQueDockWidget>(DockTitles::queue(), model);
    model->appendRecordCopy(h.fx.command(QStringLiteral("c")));
    model->appendRecordCopy(h.fx.reply(QStringLiteral("r")));
    QSignalSpy completed(dock, &TelbusQueDockWidget::signalQueueCompleted);
    QVERIFY(dock->slotBtnAutoSendPressed());
    // A QPointer becomes null when its QObject is destroyed, so the last check proves that the
    // engine went away with the dock.
    QPointer<TelbusQueue> engine = dock->autoSender()->engine();
    QVERIFY(engine);
    // The dock leaves the harness registry before it is deleted by hand.
    h.registry.remove(dock);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("automatic sending ended")));
    // Deleting the dock during a run must report an unfinished completion and destroy the engine,
    // with the warning matched by the pattern above.
    delete dock;
    QCOMPARE(completed.count(), 1);
    QCOMPARE(completed.at(0).at(0).toBool(), false);
    QVERIFY(!engine);
}

QTEST_MAIN(TestTelbusQueDockWidget)
#include "tst_telbus_que_dock_widget.moc"
