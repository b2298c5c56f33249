// The queue and schedule docks against the real zelmont_server on a virtual CAN bus of this
// test's own, with a device on the bus that answers. The History model sends through the server
// link as the control center wires it; a small stand-in of the History dock marks echoes and
// hands received records to the queue.

#include "cmd_repeat_dock_widget.h"
#include "command_schedule.h"
#include "dock_titles.h"
#include "gateway_process.h"
#include "queue_auto_send.h"
#include "queue_rows.h"
#include "read_only_table_model.h"
#include "schedule_upload.h"
#include "table_dock_harness.h"
#include "telbus_que_dock_widget.h"
#include "telbus_table_view.h"
#include "telbus_test_message.h"
#include "tgd_tcp_client.h"
#include "tree_item.h"
#include "virtual_can_peer.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

using RecordPtr = QSharedPointer<TelbusTableRecord>;

constexpr quint16 Center = 3; // the peer's filter listens to frames from address 3
constexpr quint16 Device = 40;
constexpr quint16 CommandId = 0x0A0B;
constexpr quint16 ReplyId = 0x0C0D;

// A device on the bus: hears what the gateway sends and answers the command once it has heard it
// `answerAfter` times (never when 0).
class Device40 : public VirtualCanPeer
{
public:
    int answerAfter = 0;

    Device40()
    {
        onMessage = [this](const telbus_message &m) {
            if (m.msg_id == CommandId && answerAfter > 0 && commands() == answerAfter)
                send(telbusMessage(ReplyId, Device, Center, QByteArray::fromHex("01000000")));
        };
    }
    int commands() const { return count(CommandId); }
};

RecordPtr command()
{
    RecordPtr r = queueRow(false, CommandId, Center, Device);
    r->srcAddress = Center;
    r->dstAddress = Device;
    r->packetHeader.PacId = CommandId;
    r->setData(QByteArray::fromHex("a1b2c3d4"));
    return r;
}

RecordPtr expectedReply()
{
    RecordPtr r = queueRow(true, ReplyId, Device, Center);
    r->srcAddress = Device;
    r->dstAddress = Center;
    r->packetHeader.PacId = ReplyId;
    return r;
}

// The control center's send road: dock -> History model -> server link; echoes mark the History
// row, other records reach the queue's reply matching.
struct ControlCenter
{
    TableDockHarness h;
    QSharedPointer<TelbusTableModel> history = h.readOnlyModel();
    std::unique_ptr<TgdTcpClient> link;
    TelbusQueDockWidget *queue = nullptr;
    CommandSchedule *schedule = nullptr;
    CmdRepeatDockWidget *repeat = nullptr;

    bool start(quint16 port)
    {
        link = std::make_unique<TgdTcpClient>(QStringLiteral("127.0.0.1"), port);
        queue = h.addDock<TelbusQueDockWidget>(DockTitles::queue(), h.editableModel());
        schedule = h.addDock<CommandSchedule>(DockTitles::schedule(), h.editableModel());
        repeat = h.addDock<CmdRepeatDockWidget>(DockTitles::repeatCommand(), h.readOnlyModel());
        QObject::connect(history.data(), &TelbusTableModel::signalSendFromHistory, repeat,
                         &CmdRepeatDockWidget::slotInsertFromTable);
        QObject::connect(repeat, &CmdRepeatDockWidget::signalSendFromRepeatList, history.data(),
                         &TelbusTableModel::slotInsertFromRepeatList);
        QObject::connect(queue, &TelbusQueDockWidget::signalSendFromQue, history.data(),
                         &TelbusTableModel::slotInsertFromQue);
        QObject::connect(schedule, &CommandSchedule::scheduleReady, history.data(),
                         &TelbusTableModel::slotInsertFromQue);
        QObject::connect(history.data(), &TelbusTableModel::signalSendFromHistory, link.get(),
                         &TgdTcpClient::can_send_from_que);
        QObject::connect(link.get(), &TgdTcpClient::telbus_RX_message, queue,
                         [this](telbus_message, QByteArray data, tgs_telbus_to_app_t head, QString callsign) {
                             if (head.tag != 0) {
                                 if (RecordPtr row = history->recordById(int(head.tag)))
                                     row->status = head.status == 1 ? TelbusTableRecord::SENTOK
                                                                    : TelbusTableRecord::SENTERR;
                                 return;
                             }
                             queue->slotAnalyzeForProperACK(history->recordFromServer(head, data, callsign));
                         });
        link->startClient();
        return QTest::qWaitFor([this] { return link->shownHwState() == TelbusTCPclient::HwConnOk; }, 10000);
    }
};

} // namespace

class TestQueueEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void commandRepeatsUntilTheDeviceAnswers_data();
    void commandRepeatsUntilTheDeviceAnswers();
    void deviceThatNeverAnswersFailsTheRun();
    void scheduleUpload();
    void sentCommandsCanBeRepeated();

private:
    std::unique_ptr<Device40> m_device;
    std::unique_ptr<GatewayProcess> m_gateway;
};

void TestQueueEndToEnd::initTestCase()
{
    if (!QFile::exists(GatewayProcess::serverBinary()))
        QSKIP("zelmont_server is not built in this tree");
    if (!QCanBus::instance()->plugins().contains(QStringLiteral("virtualcan")))
        QSKIP("Qt's virtualcan plugin is not installed");
    // A bus of this test's own: the device opens it first, so this process serves it (for as
    // long as the process lives: one bus, one device and one gateway for every case).
    const QString bus = ownVirtualBus();
    m_device = std::make_unique<Device40>();
    QVERIFY(m_device->open(bus));
    m_gateway = std::make_unique<GatewayProcess>();
    QVERIFY(m_gateway->start({{"Interface", "virtualcan"}, {"SocketCANPortName", bus}}));
}

void TestQueueEndToEnd::init()
{
    m_device->forget();
    m_device->answerAfter = 0;
}

void TestQueueEndToEnd::cleanupTestCase()
{
    m_gateway.reset();
    m_device.reset();
}

void TestQueueEndToEnd::commandRepeatsUntilTheDeviceAnswers_data()
{
    QTest::addColumn<int>("gap");
    QTest::addColumn<int>("period");
    QTest::newRow("queue timer 250 ms") << 100 << 250;
    QTest::newRow("gap 400 ms") << 400 << 400;
}

void TestQueueEndToEnd::commandRepeatsUntilTheDeviceAnswers()
{
    QFETCH(int, gap);
    QFETCH(int, period);
    ControlCenter cc;
    QVERIFY(cc.start(m_gateway->port));
    cc.queue->setMinTimeGap(gap);
    // A short tick: the first send need not wait a whole second.
    cc.queue->autoSender()->setEngineSetup([](TelbusQueue *e) { e->setTickInterval(50); });
    cc.queue->tableModel()->appendRecordCopy(command());
    cc.queue->tableModel()->appendRecordCopy(expectedReply());
    m_device->answerAfter = 4;
    QSignalSpy completed(cc.queue, &TelbusQueDockWidget::signalQueueCompleted);
    // The period is stamped where the queue sends, not where the device hears: the bus and the
    // gateway between them add what a busy machine delays.
    QElapsedTimer clock;
    clock.start();
    QList<qint64> sentAt;
    QObject::connect(cc.queue, &TelbusQueDockWidget::signalSendFromQue, cc.queue,
                     [&] { sentAt << clock.elapsed(); });

    QVERIFY(cc.queue->slotBtnAutoSendPressed());
    QVERIFY(completed.wait(10000));
    QCOMPARE(completed.at(0).at(0).toBool(), true);
    QCOMPARE(cc.queue->tableModel()->count(), 0);
    QCOMPARE(m_device->commands(), 4);
    QCOMPARE(sentAt.size(), 4);
    QList<qint64> gaps;
    for (int i = 1; i < sentAt.size(); ++i)
        gaps << sentAt.at(i) - sentAt.at(i - 1);
    std::sort(gaps.begin(), gaps.end());
    const qint64 median = gaps.at(gaps.size() / 2);
    QVERIFY2(median >= period - 30 && median <= period + 150, qPrintable(QString::number(median)));
    // Nothing more goes out after the reply.
    QTest::qWait(period + 100);
    QCOMPARE(m_device->commands(), 4);
    QCOMPARE(cc.history->count(), 4);
    QTRY_COMPARE(cc.history->recordAtRow(3)->status, int(TelbusTableRecord::SENTOK));
}

void TestQueueEndToEnd::deviceThatNeverAnswersFailsTheRun()
{
    ControlCenter cc;
    QVERIFY(cc.start(m_gateway->port));
    // The 60 s bound, shortened: the test must not wait a minute.
    cc.queue->autoSender()->setEngineSetup([](TelbusQueue *e) {
        e->setTickInterval(50);
        e->setReplyTimeout(1200);
    });
    cc.queue->tableModel()->appendRecordCopy(command());
    cc.queue->tableModel()->appendRecordCopy(expectedReply());
    QSignalSpy completed(cc.queue, &TelbusQueDockWidget::signalQueueCompleted);
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("did not come within 1.2 s")));
    QVERIFY(cc.queue->slotBtnAutoSendPressed());
    QVERIFY(completed.wait(10000));
    QCOMPARE(completed.at(0).at(0).toBool(), false);
    QCOMPARE(cc.queue->tableModel()->count(), 2); // the rows stay
    QVERIFY(!cc.queue->isRunning());
    QTRY_VERIFY(m_device->commands() >= 4);
    const int heard = m_device->commands();
    QTest::qWait(400);
    QCOMPARE(m_device->commands(), heard);
}

void TestQueueEndToEnd::scheduleUpload()
{
    ControlCenter cc;
    QVERIFY(cc.start(m_gateway->port));
    // The first row's map leaf gives the source address.
    TreeItem leaf;
    leaf.device.CenterAddr = Center;
    RecordPtr row = command();
    row->treeLeaf = &leaf;
    cc.schedule->tableModel()->appendRecordCopy(row);
    RecordPtr clock = command();
    clock->msg.msg_id = 1;
    clock->msg.dst = 15;
    clock->setData(QByteArray::fromHex("630000000000"));
    clock->delay = 5;
    cc.schedule->tableModel()->appendRecordCopy(clock);
    cc.schedule->slotParamChanged(QStringLiteral("SchedulerTimeShiftSec"), QStringLiteral("30"));
    QSignalSpy ready(cc.schedule, &CommandSchedule::scheduleReady);

    const qint64 before = QDateTime::currentSecsSinceEpoch();
    cc.schedule->sendScheduleButton()->click();
    QCOMPARE(ready.count(), 1);
    const QByteArray image = ready.at(0).at(0).value<RecordPtr>()->data;
    QCOMPARE(image.size(), 2 + 16 + 18);
    QTRY_COMPARE_WITH_TIMEOUT(m_device->heard.size(), 1, 5000);
    const telbus_message got = m_device->heard.first();
    QCOMPARE(got.msg_id, quint16(0xF030));
    QCOMPARE(got.src, Center);
    QCOMPARE(got.dst, quint16(5));
    QCOMPARE(got.data, image);
    const qint32 first = qFromLittleEndian<qint32>(reinterpret_cast<const uchar *>(image.constData()) + 2);
    QVERIFY(first >= before + 30 && first <= before + 32);

    // The History holds it as "Schedule", and the gateway's echo marks it sent.
    QCOMPARE(cc.history->count(), 1);
    QCOMPARE(cc.history->recordAtRow(0)->packetHeader.PacName, QStringLiteral("Schedule"));
    QTRY_COMPARE(cc.history->recordAtRow(0)->status, int(TelbusTableRecord::SENTOK));
    QTest::qWait(200);
    QCOMPARE(m_device->heard.size(), 1);
}

// A command sent by hand enters the repeat list, selected; Repeat sends it again.
void TestQueueEndToEnd::sentCommandsCanBeRepeated()
{
    ControlCenter cc;
    QVERIFY(cc.start(m_gateway->port));
    cc.queue->tableModel()->appendRecordCopy(command());
    cc.queue->slotBtnSendPressed();
    QTRY_COMPARE_WITH_TIMEOUT(m_device->commands(), 1, 5000);
    TelbusTableModel *list = cc.repeat->tableModel();
    QCOMPARE(list->count(), 1);
    QCOMPARE(cc.repeat->selectedRows().size(), 1);
    QCOMPARE(cc.repeat->selectedRows().first().row(), 0);
    const quint32 listId = list->recordAtRow(0)->recordId;

    cc.repeat->repeatButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_device->commands(), 2, 5000);
    QCOMPARE(m_device->heard.last().data, QByteArray::fromHex("a1b2c3d4"));
    QCOMPARE(list->count(), 2); // the repeated command is a new last row, selected
    QCOMPARE(cc.repeat->selectedRows().first().row(), 1);
    QCOMPARE(list->recordAtRow(0)->recordId, listId); // the list's own row is untouched
    QTRY_COMPARE(cc.history->recordAtRow(1)->status, int(TelbusTableRecord::SENTOK));
}

QTEST_MAIN(TestQueueEndToEnd)
#include "tst_queue_end_to_end.moc"
