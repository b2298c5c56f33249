// The control center's start-up in this process: the automatic run's bound keys, a headless run
// stopped midway against the real zelmont_server (on a virtual CAN bus of its own, where no device
// ever replies), and a run whose commands the gateway could not send, also once their rows have left
// the History.

#include "control_center_app.h"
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
    void commandTheGatewayCouldNotSendFailsTheRun();
    void refusedCommandTrimmedFromTheHistoryStillFailsTheRun();
    void runWithTheQueueOffIsFlagged();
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

// A History of one row: each command sent trims the one before. The first command's verdict is a
// refusal (written on its row as the gateway's failed echo would write it); that row is gone from
// the History when the run ends, and the run must fail all the same.
void TestAppAutoQueueRun::refusedCommandTrimmedFromTheHistoryStillFailsTheRun()
{
    if (!QFile::exists(GatewayProcess::serverBinary()))
        QSKIP("zelmont_server is not built in this tree");
    GatewayProcess gateway;
    QVERIFY(gateway.start({{"Interface", "TEST"}, {"TestConnectorLoopback", "0"}}));
    ModelFixture fx;
    QByteArray text;
    for (const QString notes : {"first", "second", "third"}) {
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
    history->recordAtRow(0)->status = TelbusTableRecord::SENTERR;
    QTRY_VERIFY_WITH_TIMEOUT(history->count() > 0 && history->recordAtRow(0)->notes == "second", 10000);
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

QTEST_MAIN(TestAppAutoQueueRun)
#include "tst_app_auto_queue_run.moc"
