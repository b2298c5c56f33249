// The field editor and the History against the real zelmont_server, started in a temporary
// working directory: a command goes out with "To Server", its History row becomes "Sent" (or
// "Error tx" with no hardware), another control center sees it, and a device's reply is decoded.

#include "field_types_fixture.h"
#include "gateway_process.h"
#include "packet_edit_layout.h"
#include "read_only_table_model.h"
#include "telbus_fields_za_dock_widget.h"
#include "telbus_history_dock_widget.h"
#include "telbus_table_record.h"
#include "telbus_tcp_client.h"
#include "tgd_tcp_client.h"

#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using F = FieldTypesFixture;
using RecordPtr = QSharedPointer<TelbusTableRecord>;

namespace {

// Starts the server with the given Interface and fixed values for the other two settings.
class Gateway : public GatewayProcess
{
public:
    bool start(const QString &interface)
    {
        return GatewayProcess::start(
            {{"Interface", interface}, {"RestrictFakeSatTelemetry", "0"}, {"MaxTCPClients", "0"}});
    }
};

// One control center as start-up wires it: link, History model and dock, field editor.
struct ControlCenter
{
    // The History model. The field editor's sends insert rows here, and its send-from-history
    // signal drives the link.
    QSharedPointer<ReadOnlyTableModel> model;
    // A child of window, so it is deleted when window is. The struct itself never deletes it.
    TelbusHistoryDockWidget *history = nullptr;
    TelbusFieldsZADockWidget fields{QStringLiteral("Fields")};
    std::unique_ptr<TgdTcpClient> link;
    QMainWindow window;

    // Wires the link, model, History dock and field editor together, then starts connecting.
    // connected() is polled until the link reports ConnOk.
    ControlCenter(TreeModel *tree, quint16 port)
    {
        model = QSharedPointer<ReadOnlyTableModel>::create(tree);
        history = new TelbusHistoryDockWidget(QStringLiteral("History"), model, &window);
        link = std::make_unique<TgdTcpClient>(QStringLiteral("127.0.0.1"), port);
        // Rows the History asks to send go out through the link.
        QObject::connect(model.data(), &TelbusTableModel::signalSendFromHistory, link.get(),
                         &TgdTcpClient::can_send_from_que);
        QObject::connect(link.get(), &TgdTcpClient::telbus_RX_message, history,
                         &TelbusHistoryDockWidget::slotNewFromUDS);
        // A field editor send becomes a History row and raises the dock's counters.
        QObject::connect(&fields, &TelbusFieldsZADockWidget::signalCmd2ServerSend, model.data(),
                         &TelbusTableModel::slotInsertFromQue);
        QObject::connect(&fields, &TelbusFieldsZADockWidget::signalCmd2ServerSend, history,
                         &TelbusHistoryDockWidget::slotIncreaseCounters);
        link->startClient();
    }
    bool connected() const { return link->shownState() == TelbusTCPclient::ConnOk; }
    RecordPtr row(int r) const { return model->sharedRecordAtRow(r); }
};

} // namespace

class tst_HistoryEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void commandIsSentSeenAndAnswered();
    void commandWithoutHardwareReadsErrorTx();
};

void tst_HistoryEndToEnd::initTestCase()
{
    // Every test here needs the server binary, so the whole case is skipped without it.
    if (!QFile::exists(GatewayProcess::serverBinary()))
        QSKIP("zelmont_server is not built in this tree");
}

// One center sends an edited command and sees its row turn SENTOK with a stamp. A second center
// sees the same message with the same stamp and decoded value. A fake device reply is then decoded
// in both Histories.
void tst_HistoryEndToEnd::commandIsSentSeenAndAnswered()
{
    F fx;
    Gateway gw;
    QVERIFY(gw.start(QStringLiteral("TEST")));
    ControlCenter own(fx.tree(), gw.port);
    ControlCenter other(fx.tree(), gw.port);
    // Both centers connect to the same gateway; QTRY polls while running the event loop, for up to
    // 10 s.
    QTRY_VERIFY_WITH_TIMEOUT(own.connected() && other.connected(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(own.link->shownHwState(), TelbusTCPclient::HwConnOk, 5000);

    own.fields.slotUpdateFromTreeItem(fx.leaf());
    qobject_cast<QLineEdit *>(own.fields.fieldLayout()->editor(F::Int8))->setText(QStringLiteral("-7"));
    // Emitting released() directly sends through signalCmd2ServerSend, which adds the row at once.
    own.fields.serverButton()->released();

    QCOMPARE(own.model->count(), 1);
    const RecordPtr sent = own.row(0);
    QTRY_COMPARE_WITH_TIMEOUT(sent->status, int(TelbusTableRecord::SENTOK), 5000);
    QVERIFY(sent->packetHeader.stampId > 0);
    // The status change updates the same row; no second row is added.
    QCOMPARE(own.model->count(), 1);
    QCOMPARE(own.history->outCount(), 1);
    QCOMPARE(own.history->inCount(), 0);

    // The other control center sees the command as an untagged message of its own.
    QTRY_COMPARE_WITH_TIMEOUT(other.model->count(), 1, 5000);
    const RecordPtr seen = other.row(0);
    QCOMPARE(seen->direction, int(TelbusTableRecord::DIR_OUT));
    QCOMPARE(seen->status, int(TelbusTableRecord::SENTOK));
    QCOMPARE(seen->packetHeader.stampId, sent->packetHeader.stampId);
    QCOMPARE(seen->fieldValues.value(F::Int8).toInt(), -7);

    // The device answers: its reply is decoded into fields in both Histories.
    TelbusTCPclient device(QStringLiteral("127.0.0.1"), gw.port, true);
    device.start();
    QTRY_COMPARE_WITH_TIMEOUT(device.connState(), TelbusTCPclient::ConnOk, 5000);
    telbus_message reply;
    reply.msg_id = 0x31;
    reply.src = 0x2A;
    reply.dst = 0x01;
    reply.setData(QByteArray::fromHex("3412"));
    // The reply from 0x2A with id 0x31 matches the fixture's replyLeaf by address and packet id.
    QVERIFY(device.sendTelbusToServerFake(reply, 0, 1, 0, 0));
    QTRY_COMPARE_WITH_TIMEOUT(own.model->count(), 2, 5000);
    const RecordPtr answer = own.row(1);
    QCOMPARE(answer->direction, int(TelbusTableRecord::DIR_IN));
    QCOMPARE(answer->status, int(TelbusTableRecord::RXOK));
    QCOMPARE(answer->treeLeaf, fx.replyLeaf());
    // The bytes 0x34 then 0x12 decode as 0x1234 in the 16-bit code field, so the low byte comes
    // first.
    QCOMPARE(answer->fieldValues.value(0).toUInt(), 0x1234u);
    QCOMPARE(own.history->inCount(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(other.model->count(), 2, 5000);
}

void tst_HistoryEndToEnd::commandWithoutHardwareReadsErrorTx()
{
    F fx;
    Gateway gw;
    // With Interface NONE the row's status ends as SENTERR, still in one row.
    QVERIFY(gw.start(QStringLiteral("NONE")));
    ControlCenter own(fx.tree(), gw.port);
    QTRY_VERIFY_WITH_TIMEOUT(own.connected(), 10000);

    own.fields.slotUpdateFromTreeItem(fx.leaf());
    own.fields.serverButton()->released();
    QCOMPARE(own.model->count(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(own.row(0)->status, int(TelbusTableRecord::SENTERR), 5000);
    QCOMPARE(own.model->count(), 1);
}

QTEST_MAIN(tst_HistoryEndToEnd)
#include "tst_history_end_to_end.moc"
