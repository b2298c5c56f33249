// The control center's start-up in this process: the automatic run's bound keys, the board
// address, a run started by hand with AutoExitQueue, a headless run
// stopped midway against the real zelmont_server (on a virtual CAN bus of its own, where no device
// ever replies), and a run whose commands the gateway could not send, also once their rows have left
// the History.

#include "command_schedule.h"
#include "control_center_app.h"
#include "free_loopback_port.h"
#include "gateway_process.h"
#include "main_window.h"
#include "model_fixture.h"
#include "queue_auto_send.h"
#include "queue_file_format.h"
#include "read_only_table_model.h"
#include "telbus_history_dock_widget.h"
#include "telbus_que_dock_widget.h"
#include "telbus_table_model.h"
#include "telbus_table_record.h"
#include "virtual_can_bus.h"

#include <QtTest>

namespace {

// What the run wrote to its error log; a note instead when the log cannot be read.
QString errorLog(const ModelFixture &fx)
{
    QFile log(fx.path("err.log"));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll())
                                         : QStringLiteral("(the error log could not be read)");
}

} // namespace

class TestAppAutoQueueRun : public QObject
{
    Q_OBJECT

private slots:
    void replyBoundKey_data();
    void replyBoundKey();
    void stoppedHeadlessRunExitsThreeWithADiagnostic();
    void signalDuringAHeadlessRunIsNoSuccess();
    void commandTheGatewayCouldNotSendFailsTheRun();
    void refusedCommandTrimmedFromTheHistoryStillFailsTheRun();
    void runWithTheQueueOffIsFlagged();
    void runStartedByHandQuitsWithAutoExitQueue_data();
    void runStartedByHandQuitsWithAutoExitQueue();
    void boardAddressAtStartUp_data();
    void boardAddressAtStartUp();
};

void TestAppAutoQueueRun::replyBoundKey_data()
{
    QTest::addColumn<QString>("value"); // null: the key is not given
    QTest::addColumn<int>("bound");
    QTest::newRow("absent") << QString() << 60000;
    QTest::newRow("zero") << "0" << 60000;
    QTest::newRow("negative") << "-5" << 60000;
    QTest::newRow("not a number") << "soon" << 60000;
    QTest::newRow("given") << "1500" << 1500;
}

void TestAppAutoQueueRun::replyBoundKey()
{
    QFETCH(QString, value);
    QFETCH(int, bound);
    ModelFixture fx;
    QStringList arguments{"zelmont_app", "DisableGUI", "1", "EnableQueue", "1", "serverAddress",
                          "127.0.0.1",   "serverPort", "1"};
    if (!value.isNull())
        arguments << "QueueReplyTimeoutMs" << value;
    ControlCenterApp app;
    QVERIFY(app.start(arguments));
    QCOMPARE(app.mainWindow()->queueDock()->autoSender()->replyTimeout(), bound);
}

void TestAppAutoQueueRun::stoppedHeadlessRunExitsThreeWithADiagnostic()
{
    if (!QFile::exists(GatewayProcess::serverBinary()))
        QSKIP("zelmont_server is not built in this tree");
    GatewayProcess gateway;
    QVERIFY(gateway.start({{"Interface", "virtualcan"}, {"SocketCANPortName", ownVirtualBus()}}));
    ModelFixture fx;
    // A Ping that waits for its Ack: nobody on the bus answers it.
    QList<ModelFixture::RecordPtr> rows{fx.command(), fx.reply()};
    rows.at(1)->msg.src = rows.at(1)->srcAddress = ModelFixture::ObcAddress;
    rows.at(1)->msg.dst = rows.at(1)->dstAddress = ModelFixture::CenterAddress;
    QByteArray text;
    for (const auto &r : rows)
        text += QueueFileFormat::textLine(*r).toUtf8();
    ModelFixture::write("q.que", text);

    ControlCenterApp app;
    QVERIFY(app.start({"zelmont_app", "DisableGUI", "1", "EnableQueue", "1", "AutoLoadQueue", "q.que",
                       "AutoExitQueue", "1", "serverAddress", "127.0.0.1", "serverPort",
                       QString::number(gateway.port), "ErrorLogFile", fx.path("err.log")}));
    TelbusTableModel *history = app.mainWindow()->historyModel().data();
    // The gateway took the Ping: the run is under way.
    QTRY_VERIFY_WITH_TIMEOUT(
        history->count() > 0 && history->recordAtRow(0)->status == TelbusTableRecord::SENTOK, 10000);
    app.mainWindow()->queueDock()->slotStopAutoSend();
    QTRY_COMPARE(app.exitCode(), int(ControlCenterApp::ExitRunFailed));
    const QString lines = errorLog(fx);
    QVERIFY2(lines.contains("ended without completing"), qPrintable(lines));
}

// A termination signal stops a queue file being sent: the program leaves at once, and not with 0.
void TestAppAutoQueueRun::signalDuringAHeadlessRunIsNoSuccess()
{
    ModelFixture fx;
    ModelFixture::write("q.que", QueueFileFormat::textLine(*fx.command()).toUtf8());
    ControlCenterApp app;
    QList<int> exits;
    app.setExitHandler([&exits](int code) { exits << code; });
    // Nothing listens at the port: the run waits for the link.
    QVERIFY(app.start({"zelmont_app", "DisableGUI", "1", "EnableQueue", "1", "AutoLoadQueue", "q.que",
                       "serverAddress", "127.0.0.1", "serverPort", QString::number(freeLoopbackPort())}));
    app.endOnSignal();
    QCOMPARE(exits, QList<int>{ControlCenterApp::ExitRunFailed});
}

void TestAppAutoQueueRun::commandTheGatewayCouldNotSendFailsTheRun()
{
    if (!QFile::exists(GatewayProcess::serverBinary()))
        QSKIP("zelmont_server is not built in this tree");
    // No hardware behind the gateway: it answers each command with a failed echo.
    GatewayProcess gateway;
    QVERIFY(gateway.start({{"Interface", "none"}}));
    ModelFixture fx;
    ModelFixture::write("q.que", QueueFileFormat::textLine(*fx.command()).toUtf8());
    ControlCenterApp app;
    QVERIFY(app.start({"zelmont_app", "DisableGUI", "1", "EnableQueue", "1", "AutoLoadQueue", "q.que",
                       "serverAddress", "127.0.0.1", "serverPort", QString::number(gateway.port),
                       "ErrorLogFile", fx.path("err.log")}));
    TelbusTableModel *history = app.mainWindow()->historyModel().data();
    QTRY_VERIFY_WITH_TIMEOUT(
        history->count() > 0 && history->recordAtRow(0)->status == TelbusTableRecord::SENTERR, 10000);
    QTRY_COMPARE(app.exitCode(), int(ControlCenterApp::ExitRunFailed));
    const QString lines = errorLog(fx);
    QVERIFY2(lines.contains("A command of the queue was not sent"), qPrintable(lines));
}

// A History of one row: each command sent trims the one before. The first command's verdict, a
// refusal, is written on its row (as the gateway's failed echo would write it) once that row is gone
// from the History, and the run must fail all the same.
void TestAppAutoQueueRun::refusedCommandTrimmedFromTheHistoryStillFailsTheRun()
{
    if (!QFile::exists(GatewayProcess::serverBinary()))
        QSKIP("zelmont_server is not built in this tree");
    GatewayProcess gateway;
    QVERIFY(gateway.start({{"Interface", "TEST"}, {"TestConnectorLoopback", "0"}}));
    ModelFixture fx;
    QByteArray text;
    for (const QString notes : {"first", "second", "third", "fourth"}) {
        const ModelFixture::RecordPtr r = fx.command(notes);
        r->delay = notes == QLatin1String("first") ? 0.0 : 1.0;
        text += QueueFileFormat::textLine(*r).toUtf8();
    }
    ModelFixture::write("q.que", text);
    ControlCenterApp app;
    QVERIFY(app.start({"zelmont_app", "DisableGUI", "1", "EnableQueue", "1", "AutoLoadQueue", "q.que",
                       "HistoryDepth", "1", "serverAddress", "127.0.0.1", "serverPort",
                       QString::number(gateway.port), "ErrorLogFile", fx.path("err.log")}));
    TelbusTableModel *history = app.mainWindow()->historyModel().data();
    QTRY_VERIFY_WITH_TIMEOUT(history->count() > 0 && history->recordAtRow(0)->notes == "first" &&
                                 history->recordAtRow(0)->status == TelbusTableRecord::SENTOK,
                             10000);
    const QSharedPointer<TelbusTableRecord> first = history->sharedRecordAtRow(0);
    // The History keeps its depth plus the newest row: "first" leaves when "third" comes in.
    QTRY_VERIFY_WITH_TIMEOUT(history->count() > 0 && history->recordAtRow(0)->notes == "second", 10000);
    QVERIFY(app.mainWindow()->queueDock()->isRunning());
    first->status = TelbusTableRecord::SENTERR;
    QTRY_COMPARE_WITH_TIMEOUT(app.exitCode(), int(ControlCenterApp::ExitRunFailed), 10000);
    const QString lines = errorLog(fx);
    QVERIFY2(lines.contains("A command of the queue was not sent"), qPrintable(lines));
}

void TestAppAutoQueueRun::runWithTheQueueOffIsFlagged()
{
    ModelFixture fx;
    ModelFixture::write("q.que", QueueFileFormat::textLine(*fx.command()).toUtf8());
    ControlCenterApp app;
    QVERIFY(app.start({"zelmont_app", "DisableGUI", "1", "AutoLoadQueue", "q.que", "QueueLinkWaitMs", "100",
                       "serverAddress", "127.0.0.1", "serverPort", "1", "ErrorLogFile", fx.path("err.log")}));
    QTRY_COMPARE(app.exitCode(), int(ControlCenterApp::ExitLinkDown));
    const QString lines = errorLog(fx);
    QVERIFY2(lines.contains("The queue is switched off (EnableQueue)"), qPrintable(lines));
}

void TestAppAutoQueueRun::runStartedByHandQuitsWithAutoExitQueue_data()
{
    QTest::addColumn<bool>("awaitsReply"); // a reply nobody sends fails the run
    QTest::addColumn<int>("exitCode");
    QTest::newRow("completed") << false << int(ControlCenterApp::ExitOk);
    QTest::newRow("failed") << true << int(ControlCenterApp::ExitRunFailed);
}

// No AutoLoadQueue: the operator presses AutoSend, and the program leaves two seconds after the
// first run ends, with the run's verdict.
void TestAppAutoQueueRun::runStartedByHandQuitsWithAutoExitQueue()
{
    if (!QFile::exists(GatewayProcess::serverBinary()))
        QSKIP("zelmont_server is not built in this tree");
    QFETCH(bool, awaitsReply);
    QFETCH(int, exitCode);
    GatewayProcess gateway;
    QVERIFY(gateway.start({{"Interface", "TEST"}, {"TestConnectorLoopback", "0"}}));
    ModelFixture fx;
    ControlCenterApp app;
    QVERIFY(app.start({"zelmont_app", "EnableQueue", "1", "AutoExitQueue", "1", "QueueReplyTimeoutMs", "300",
                       "serverAddress", "127.0.0.1", "serverPort", QString::number(gateway.port)}));
    TelbusQueDockWidget *queue = app.mainWindow()->queueDock();
    queue->tableModel()->appendRecordCopy(fx.command());
    if (awaitsReply) {
        ModelFixture::RecordPtr ack = fx.reply();
        ack->direction = TelbusTableRecord::DIR_IN;
        queue->tableModel()->appendRecordCopy(ack);
    }
    // Both ends stamped where the program acts: when the run's end is signalled (the program's own
    // slot, connected first, has then started its two seconds) and when it leaves. A stamp taken
    // after a wait notices the end late, and a busy machine makes that wait long.
    QElapsedTimer sinceEnd;
    qint64 exitAfter = -1;
    QList<int> exits;
    app.setExitHandler([&](int code) {
        exits << code;
        exitAfter = sinceEnd.isValid() ? sinceEnd.elapsed() : -1;
    });
    QSignalSpy completed(queue, &TelbusQueDockWidget::signalQueueCompleted);
    connect(queue, &TelbusQueDockWidget::signalQueueCompleted, this, [&] { sinceEnd.start(); });
    QVERIFY(queue->slotBtnAutoSendPressed());
    QTRY_COMPARE_WITH_TIMEOUT(completed.count(), 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!exits.isEmpty(), 10000);
    QCOMPARE(exits, QList<int>{exitCode});
    QVERIFY2(exitAfter >= 1500, qPrintable(QString::number(exitAfter)));
}

void TestAppAutoQueueRun::boardAddressAtStartUp_data()
{
    QTest::addColumn<QString>("value"); // null: the key is not given
    QTest::addColumn<quint32>("address");
    QTest::addColumn<bool>("refused");
    QTest::newRow("absent") << QString() << 5u << false;
    QTest::newRow("hexadecimal") << "0x20" << 0x20u << false;
    QTest::newRow("largest") << "0xFFFF" << 0xFFFFu << false;
    QTest::newRow("above 16 bits") << "0x10005" << 5u << true;
    QTest::newRow("not a number") << "board" << 5u << true;
}

// Start-up and a change at run time take BoardAddress through one check: a value the upload would
// cut to 16 bits (0x10005 to device 5) is refused, never sent to another device.
void TestAppAutoQueueRun::boardAddressAtStartUp()
{
    QFETCH(QString, value);
    QFETCH(quint32, address);
    QFETCH(bool, refused);
    ModelFixture fx;
    QStringList arguments{"zelmont_app", "DisableGUI", "1", "serverAddress", "127.0.0.1", "serverPort", "1"};
    if (!value.isNull())
        arguments << "BoardAddress" << value;
    if (refused)
        QTest::ignoreMessage(
            QtWarningMsg,
            qPrintable(QStringLiteral("CommandSchedule: BoardAddress \"%1\" is not an address; 5 is kept")
                           .arg(value)));
    ControlCenterApp app;
    QVERIFY(app.start(arguments));
    QCOMPARE(app.mainWindow()->scheduleDock()->boardAddress(), address);
}

QTEST_MAIN(TestAppAutoQueueRun)
#include "tst_app_auto_queue_run.moc"
