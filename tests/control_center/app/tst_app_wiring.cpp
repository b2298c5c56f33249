// The control center's start-up wiring, in-process: for each connection that start-up makes, in
// the order it makes them, emit the sender's signal once and see the receiver act once. The
// server link talks to the real zelmont_server on its test connector.

#include "abstract_gadget.h"
#include "cmd_repeat_dock_widget.h"
#include "cmd_tree_dock_widget.h"
#include "command_schedule.h"
#include "control_center_app.h"
#include "editable_table_model.h"
#include "gadgets_master.h"
#include "gateway_process.h"
#include "instrument_rack_dock_widget.h"
#include "key_press_eater.h"
#include "main_window.h"
#include "model_fixture.h"
#include "quiet_operator_dialogs.h"
#include "read_only_table_model.h"
#include "telbus_config_data.h"
#include "telbus_fields_za_dock_widget.h"
#include "telbus_hex_dock_widget.h"
#include "telbus_history_dock_widget.h"
#include "telbus_log.h"
#include "telbus_que_dock_widget.h"
#include "telbus_table_view.h"
#include "tgd_tcp_client.h"
#include "tree_model.h"
#include "tree_proxy_model.h"

#include <QDirIterator>
#include <QMenu>
#include <QPushButton>
#include <QTextEdit>
#include <QTreeView>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

using RecordPtr = QSharedPointer<TelbusTableRecord>;

// The control center built as zelmont_app builds it, with a window (offscreen) and prompts that
// never wait, in a working directory with the fixture's devices and map, one gadget and one rack.
struct Program
{
    // Declared first, so it is built before the app and destroyed after it: the working directory
    // outlives the program.
    ModelFixture fx; // the working directory while the program lives
    // Handed to the app below, but kept so each row can set answers and count prompts.
    QuietOperatorDialogs *dialogs = new QuietOperatorDialogs;
    ControlCenterApp app;
    // Stays null when start-up fails.
    InstrumentRackDockWidget *rack = nullptr;

    explicit Program(quint16 gatewayPort)
    {
        ModelFixture::writeAppConfig();
        // A gadget that listens to the OBC's Ack.
        ModelFixture::write("resources/gadgets/ack.gad",
                            "<?xml version=\"1.0\"?>\n<GadgetDescription><GadgetClass>visual_pss_ack"
                            "</GadgetClass><GadgetName>ack</GadgetName><Description>d</Description>"
                            "<InDescription><GadMsgSub><GadDevAddress>31</GadDevAddress><GadMsgId>43523"
                            "</GadMsgId><GadFieldName>v</GadFieldName><GadFieldAlias>v</GadFieldAlias>"
                            "</GadMsgSub></InDescription><OutDescription></OutDescription>"
                            "</GadgetDescription>\n");
        QDir().mkpath(QStringLiteral("racks"));
        app.setOperatorDialogs(std::unique_ptr<OperatorDialogs>(dialogs));
        // Logs, layout and racks all point into the fixture's directory, so each Program starts
        // from empty files.
        started = app.start({"zelmont_app", "EnableQueue", "1", "EnableStructuredLog", "1", "HistoryLog",
                             fx.path("logs"), "StartLayout", fx.path("start.lay"), "InstrumentRackDir",
                             fx.path("racks") + "/", "serverAddress", "127.0.0.1", "serverPort",
                             QString::number(gatewayPort)});
        if (started)
            rack = w()->addNamedRack(QStringLiteral("Rack"), Qt::RightDockWidgetArea);
        // A start that never reaches a ready link within the wait in linkUp also counts as a
        // failed start.
        started = started && linkUp();
    }

    // Set in the constructor body, after every member above is built.
    bool started = false;
    MainWindow *w() const { return app.mainWindow(); }
    TelbusTableModel *history() const { return w()->historyModel().data(); }
    TelbusTableModel *queue() const { return w()->queueModel().data(); }
    TelbusTableModel *schedule() const { return w()->scheduleModel().data(); }
    TelbusTableModel *repeat() const { return w()->repeatModel().data(); }
    TelbusFieldsZADockWidget *fields() const { return w()->fieldsDock(); }
    TelbusLog *log() const { return app.messageLog().data(); }
    TgdTcpClient *link() const { return app.link(); }
    TelbusConfigData *config() const { return app.config(); }

    // The tree item of the program's own map for this address and message id; the records below
    // are built from it.
    TreeItem *leaf(uint address, uint msgId) const { return app.tree()->findPacketItem(address, msgId); }
    // A record of the program's own map, as the field editor builds it.
    RecordPtr record(uint address, uint msgId) const
    {
        auto rec = RecordPtr::create(leaf(address, msgId));
        // Fills the record's data from its field values, as the field editor does before a record
        // goes anywhere.
        rec->encodeFields();
        return rec;
    }
    RecordPtr command() const { return record(ModelFixture::ObcAddress, ModelFixture::PingId); }
    // The OBC's Ack as the History announces a received message.
    RecordPtr reply() const
    {
        RecordPtr rec = record(ModelFixture::ObcAddress, ModelFixture::AckId);
        // Turned around, from the OBC to the center and marked received, so receivers take it as
        // an incoming reply.
        rec->msg.src = rec->srcAddress = ModelFixture::ObcAddress;
        rec->msg.dst = rec->dstAddress = ModelFixture::CenterAddress;
        rec->direction = TelbusTableRecord::DIR_IN;
        rec->status = TelbusTableRecord::RXOK;
        return rec;
    }
    // A command row in the model; its id there.
    uint seed(TelbusTableModel *model) const { return uint(model->appendRecordCopy(command())); }

    // Lines of the regular log, its header line left out.
    int regularLogLines() const { return std::max(0, lines(log()->regularLogPath(), QString()) - 1); }
    // Lines of every structured log file (their two header lines left out).
    int structuredLogLines() const
    {
        int n = 0;
        QDirIterator it(log()->folder(), {"*.ssv"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            n += lines(it.next(), QStringLiteral("1234567890"));
        return n;
    }
    // An empty firstChars counts every non-empty line; an unopened file gives 0.
    static int lines(const QString &path, const QString &firstChars)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        int n = 0;
        for (const QByteArray &line : f.readAll().split('\n'))
            if (!line.isEmpty() && (firstChars.isEmpty() || firstChars.contains(QChar(line.at(0)))))
                ++n;
        return n;
    }

    // The server link identified by the gateway, with the hardware ready.
    bool linkUp() const
    {
        // Polls for up to 10 s until the link shows both the gateway connection and the hardware
        // as ready.
        return QTest::qWaitFor(
            [this] {
                return link()->shownState() == TelbusTCPclient::ConnOk &&
                       link()->shownHwState() == TelbusTCPclient::HwConnOk;
            },
            10000);
    }

    // A received Ack as the server link reports it.
    void receiveAck()
    {
        telbus_message msg;
        msg.msg_id = ModelFixture::AckId;
        msg.src = ModelFixture::ObcAddress;
        msg.dst = ModelFixture::CenterAddress;
        msg.setData(QByteArray(4, '\x07'));
        tgs_telbus_to_app_t header;
        header.status = 1;
        header.time_ms = 1700000000000;
        header.msg_id = msg.msg_id;
        header.src = msg.src;
        header.dst = msg.dst;
        header.dlen = 4;
        // Emitted directly as if the link had received it, so no gateway traffic is needed; the
        // header mirrors the message and its four data bytes.
        emit link()->telbus_RX_message(msg, msg.data, header, QString());
    }
};

struct Connection
{
    // Also used as the data row's tag, so a failing row names the connection it tested.
    const char *name; // "sender::signal -> receiver::slot"
    std::function<void(Program &)> emitAndCheck;
};

// Each row emits its signal once and checks its receiver's own effect, counted where it counts.
std::vector<Connection> startUpConnections()
{
    using P = Program;
    // Appends the command to the History and carries the returned id in the record, so the echo
    // can later find and update that row.
    const auto sendFromHistory = [](P &p) {
        RecordPtr rec = p.command();
        rec->direction = TelbusTableRecord::DIR_OUT;
        rec->recordId = uint(p.history()->appendRecordCopy(rec));
        emit p.history()->signalSendFromHistory(rec);
        return rec;
    };
    // The edited copy has the seeded row's id and new data, so the model the dock argument picks
    // must replace row 0 with one dataChanged.
    const auto editedQueueRow = [](P &p, TelbusTableModel *model, QObject *dock) {
        RecordPtr edited = p.command();
        edited->recordId = p.seed(model);
        edited->setData(QByteArray("\x55\x66", 2));
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        emit p.fields()->signalCmdInQueUpdate(edited, dock);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(model->recordAtRow(0)->data, QByteArray("\x55\x66", 2));
    };
    // Two rows are seeded so that deleting the first leaves one and shows that exactly one row
    // went.
    const auto deleteRow = [](P &p, TelbusTableModel *model, i_EditableTable *dock) {
        p.seed(model);
        p.seed(model);
        emit dock->signalDeleteFromQue({model->index(0, 0)});
        QCOMPARE(model->rowCount(), 1);
    };
    // currentChanged is emitted straight from the view's selection model, as a click would, and
    // must ask once for the row to be edited.
    const auto selectRow = [](P &p, TelbusTableModel *model, i_TelbusTableWidget *dock) {
        p.seed(model);
        QSignalSpy edit(model, &TelbusTableModel::signalNewCmdPacketEdit);
        emit dock->view()->selectionModel()->currentChanged(model->index(0, 0), QModelIndex());
        QCOMPARE(edit.count(), 1);
    };
    // A record of a table reaches the field editor, editable back into its table when it is the
    // Queue's or the schedule's.
    const auto routeToEditor = [](P &p, TelbusTableModel *model, QObject *owner, bool editable) {
        p.seed(model);
        RecordPtr rec = model->sharedRecordAtRow(0);
        emit model->signalNewCmdPacketEdit(rec);
        QCOMPARE(p.fields()->currentRecord(), rec);
        QCOMPARE(p.fields()->recordOwner(), owner);
        QCOMPARE(p.fields()->updateButton()->isEnabled(), editable);
    };
    // emitter fills the menu; exactly one action whose text starts with the rack's name shows the
    // single rack was offered once.
    const auto rackMenu = [](P &p, const std::function<void(QMenu *)> &emitter) {
        QMenu menu;
        emitter(&menu);
        QCOMPARE(menu.actions().size(), 1); // the one rack, once
        QVERIFY(menu.actions().first()->text().startsWith(p.rack->objectName()));
    };

    return {
        {"TelbusLog::current_regular_history_log_file_changed -> "
         "MainWindow::slot_current_regular_history_log_file_changed",
         [](P &p) {
             // The window's current log file follows the name the log announces.
             emit p.log()->current_regular_history_log_file_changed(QStringLiteral("other.csv"));
             QCOMPARE(p.w()->currentLogFile(), QString("other.csv"));
         }},
        {"TelbusLog::signalLogSaveAs -> MainWindow::saveLog",
         [](P &p) {
             // A History row is present, and the save prompt is answered with a path, so the save
             // must write the file without waiting.
             p.history()->appendRecordCopy(p.command());
             p.dialogs->fileAnswers = QStringList{p.fx.path("saved.csv")};
             emit p.log()->signalLogSaveAs();
             QCOMPARE(p.dialogs->count(OperatorDialogs::Kind::SaveFile), 1);
             QVERIFY(QFile::exists(p.fx.path("saved.csv")));
         }},
        {"TreeModel::signalNewCmdPacketTreeItemEdit -> MainWindow::slotUpdateFieldsFromPacketDef",
         [](P &p) {
             TreeItem *ping = p.leaf(ModelFixture::ObcAddress, ModelFixture::PingId);
             // The tree item itself, not a copy, must become the editor's current item.
             emit p.app.tree()->signalNewCmdPacketTreeItemEdit(ping);
             QCOMPARE(p.fields()->currentItem(), ping);
         }},
        {"TelbusFieldsZADockWidget::signalCmd2ScheduleSend -> schedule "
         "TelbusTableModel::slotUpdateFromCmdEditor",
         [](P &p) {
             emit p.fields()->signalCmd2ScheduleSend(p.command());
             // Sent to the schedule only; the Queue must stay empty.
             QCOMPARE(p.schedule()->rowCount(), 1);
             QCOMPARE(p.queue()->rowCount(), 0);
         }},
        {"GadgetsMaster::signalNewRecordReady -> TelbusHistoryDockWidget::slotNewFromUTR",
         [](P &p) {
             RecordPtr rec = p.reply();
             // A record made ready by the gadgets lands as one History row.
             emit p.app.gadgets()->signalNewRecordReady(rec);
             QCOMPARE(p.history()->rowCount(), 1);
         }},
        {"TelbusFieldsZADockWidget::signalCmdInQueUpdate -> queue TelbusTableModel::slotCommandChanged",
         [=](P &p) { editedQueueRow(p, p.queue(), p.w()->queueDock()); }},
        {"TelbusFieldsZADockWidget::signalCmdInQueUpdate -> schedule TelbusTableModel::slotCommandChanged",
         [=](P &p) { editedQueueRow(p, p.schedule(), p.w()->scheduleDock()); }},
        {"TelbusFieldsZADockWidget::signalCmdInQueUpdate -> TelbusHexDockWidget::slotUpdateFromTableRecord",
         [](P &p) {
             const QString before = p.w()->hexDock()->textView()->toPlainText();
             // Any command routed from the Queue must change the hex view's text.
             emit p.fields()->signalCmdInQueUpdate(p.command(), p.w()->queueDock());
             QVERIFY(p.w()->hexDock()->textView()->toPlainText() != before);
         }},
        {"CmdTreeDockWidget::signalForce2Server -> TelbusFieldsZADockWidget::slotPrepareCmd2Server",
         [](P &p) {
             // The editor is loaded from the Ping item first, since the tree's force signals send
             // whatever the editor holds.
             p.fields()->slotUpdateFromTreeItem(p.leaf(ModelFixture::ObcAddress, ModelFixture::PingId));
             emit p.w()->treeDock()->signalForce2Server();
             QCOMPARE(p.history()->rowCount(), 1);
             QCOMPARE(p.queue()->rowCount(), 0);
         }},
        {"CmdTreeDockWidget::signalForce2Que -> TelbusFieldsZADockWidget::slotPrepareCmd2Que",
         [](P &p) {
             p.fields()->slotUpdateFromTreeItem(p.leaf(ModelFixture::ObcAddress, ModelFixture::PingId));
             emit p.w()->treeDock()->signalForce2Que();
             QCOMPARE(p.queue()->rowCount(), 1);
             QCOMPARE(p.history()->rowCount(), 0);
         }},
        {"CmdTreeDockWidget::signalForce2QueACK -> TelbusFieldsZADockWidget::slotPrepareCmd2QueACK",
         [](P &p) {
             // Loaded from the Ack item, so the queued row keeps the incoming direction.
             p.fields()->slotUpdateFromTreeItem(p.leaf(ModelFixture::ObcAddress, ModelFixture::AckId));
             emit p.w()->treeDock()->signalForce2QueACK();
             QCOMPARE(p.queue()->rowCount(), 1);
             QCOMPARE(p.queue()->recordAtRow(0)->direction, int(TelbusTableRecord::DIR_IN));
         }},
        {"TelbusFieldsZADockWidget::signalAdd2Graph -> MainWindow::slotCreateGraphFromField",
         [=](P &p) {
             rackMenu(p, [&](QMenu *menu) {
                 emit p.fields()->signalAdd2Graph(menu, p.leaf(ModelFixture::ObcAddress, ModelFixture::AckId),
                                                  0);
             });
         }},
        {"CommandSchedule::scheduleReady -> history TelbusTableModel::slotInsertFromQue",
         [](P &p) {
             // A schedule entry that comes due is both inserted into the History (here) and
             // counted as outgoing (next row).
             emit p.w()->scheduleDock()->scheduleReady(p.command());
             QCOMPARE(p.history()->rowCount(), 1);
         }},
        {"CommandSchedule::scheduleReady -> TelbusHistoryDockWidget::slotIncreaseCounters",
         [](P &p) {
             emit p.w()->scheduleDock()->scheduleReady(p.command());
             QCOMPARE(p.w()->historyDock()->outCount(), 1);
         }},
        {"TelbusQueDockWidget::signalAddCommand2Button -> MainWindow::slotCreateButtonFromQue",
         [=](P &p) {
             RecordPtr rec = p.command();
             rackMenu(p, [&](QMenu *menu) {
                 // The rack menu is offered for the chosen records, as from the Queue's context
                 // menu.
                 emit p.w()->queueDock()->signalAddCommand2Button(menu, {rec.data()});
             });
         }},
        {"queue i_EditableTable::signalDeleteFromQue -> TelbusTableModel::slotDeleteFromBtn",
         [=](P &p) { deleteRow(p, p.queue(), p.w()->queueDock()); }},
        {"schedule i_EditableTable::signalDeleteFromQue -> TelbusTableModel::slotDeleteFromBtn",
         [=](P &p) { deleteRow(p, p.schedule(), p.w()->scheduleDock()); }},
        {"TelbusQueDockWidget::signalSendFromQue -> history TelbusTableModel::slotInsertFromQue",
         [](P &p) {
             // Rows sent from the Queue land in the History and, in the next row, raise its
             // outgoing count.
             emit p.w()->queueDock()->signalSendFromQue(p.command());
             QCOMPARE(p.history()->rowCount(), 1);
         }},
        {"TelbusQueDockWidget::signalSendFromQue -> TelbusHistoryDockWidget::slotIncreaseCounters",
         [](P &p) {
             emit p.w()->queueDock()->signalSendFromQue(p.command());
             QCOMPARE(p.w()->historyDock()->outCount(), 1);
         }},
        {"TelbusFieldsZADockWidget::signalCmd2ServerSend -> history TelbusTableModel::slotInsertFromQue",
         [](P &p) {
             // Sent straight from the editor: one History row here, one outgoing count in the next
             // row.
             emit p.fields()->signalCmd2ServerSend(p.command());
             QCOMPARE(p.history()->rowCount(), 1);
         }},
        {"TelbusFieldsZADockWidget::signalCmd2ServerSend -> TelbusHistoryDockWidget::slotIncreaseCounters",
         [](P &p) {
             emit p.fields()->signalCmd2ServerSend(p.command());
             QCOMPARE(p.w()->historyDock()->outCount(), 1);
         }},
        // The field editor's reply check is inert: it must not take the record over.
        {"history TelbusTableModel::signalIncomingMsg -> TelbusFieldsZADockWidget::slotAnalyzeReceivedACK",
         [](P &p) {
             emit p.history()->signalIncomingMsg(p.reply());
             // The editor holds no record after a reply arrives.
             QVERIFY(!p.fields()->currentRecord());
         }},
        {"TelbusFieldsZADockWidget::signalAddCommand2Button -> MainWindow::slotCreateButtonFromQue",
         [=](P &p) {
             RecordPtr rec = p.command();
             rackMenu(p, [&](QMenu *menu) { emit p.fields()->signalAddCommand2Button(menu, {rec.data()}); });
         }},
        {"history TelbusTableModel::signalSendFromHistory -> TgdTcpClient::can_send_from_que",
         [=](P &p) {
             RecordPtr sent = sendFromHistory(p);
             // Right after the emit the row waits to be sent; only the gateway's echo marks it
             // SENTOK.
             QCOMPARE(sent->status, int(TelbusTableRecord::WAITTX));
             // The gateway's echo, tagged with the History id, confirms the row.
             QTRY_COMPARE(p.history()->recordAtRow(0)->status, int(TelbusTableRecord::SENTOK));
         }},
        {"history TelbusTableModel::signalSendFromHistory -> TelbusLog::slotAddTelbusToRegularLog",
         [=](P &p) {
             const int before = p.regularLogLines();
             sendFromHistory(p);
             // One line per sent command in the regular log.
             QCOMPARE(p.regularLogLines(), before + 1);
         }},
        // A sent command reaches the structured logs once, from its echo with the outcome.
        {"history TelbusTableModel::signalSendFromHistory -> TelbusLog::slotAddTelbusToStructuredLog",
         [=](P &p) {
             sendFromHistory(p);
             // Nothing is written at send time; the single structured line appears only once the
             // echo reports the outcome.
             QCOMPARE(p.structuredLogLines(), 0);
             QTRY_COMPARE(p.history()->recordAtRow(0)->status, int(TelbusTableRecord::SENTOK));
             QCOMPARE(p.structuredLogLines(), 1);
         }},
        {"history TelbusTableModel::signalSendFromHistory -> CmdRepeatDockWidget::slotInsertFromTable",
         [=](P &p) {
             sendFromHistory(p);
             // A sent command is remembered once in the repeat list.
             QCOMPARE(p.repeat()->rowCount(), 1);
         }},
        {"CmdRepeatDockWidget::signalAdd2Que -> queue TelbusTableModel::slotInsertFromRepeatList",
         [](P &p) {
             emit p.w()->repeatDock()->signalAdd2Que(p.command());
             // The repeat list's add signal queues the command without sending it.
             QCOMPARE(p.queue()->rowCount(), 1);
             QCOMPARE(p.history()->rowCount(), 0);
         }},
        {"CmdRepeatDockWidget::signalSendFromRepeatList -> history "
         "TelbusTableModel::slotInsertFromRepeatList",
         [](P &p) {
             // Sending from the repeat list goes through the History, one row here and one
             // outgoing count in the next row.
             emit p.w()->repeatDock()->signalSendFromRepeatList(p.command());
             QCOMPARE(p.history()->rowCount(), 1);
         }},
        {"CmdRepeatDockWidget::signalSendFromRepeatList -> TelbusHistoryDockWidget::slotIncreaseCounters",
         [](P &p) {
             emit p.w()->repeatDock()->signalSendFromRepeatList(p.command());
             QCOMPARE(p.w()->historyDock()->outCount(), 1);
         }},
        {"TgdTcpClient::telbus_RX_message -> TelbusHistoryDockWidget::slotNewFromUDS",
         [](P &p) {
             p.receiveAck();
             // One received Ack gives one History row and one incoming count.
             QCOMPARE(p.history()->rowCount(), 1);
             QCOMPARE(p.w()->historyDock()->inCount(), 1);
         }},
        {"TgdTcpClient::signal_callsign_received -> MainWindow::slotCallsignReceived",
         [](P &p) {
             emit p.link()->signal_callsign_received(QStringLiteral("N0CALL"));
             // The callsign is appended after the bracket that holds host and port.
             QVERIFY(p.w()->windowTitle().endsWith("] - [N0CALL]"));
         }},
        {"TgdTcpClient::telbus_RX_message -> TelbusLog::slotAddTelbusToRegularLogRaw",
         [](P &p) {
             const int before = p.regularLogLines();
             p.receiveAck();
             // A received message adds exactly one raw line to the regular log.
             QCOMPARE(p.regularLogLines(), before + 1);
         }},
        {"history TelbusTableModel::signalIncomingMsg -> MainWindow::slotIncomingMsgHandle",
         [](P &p) {
             QSignalSpy toRack(p.rack, &InstrumentRackDockWidget::signalNewFieldData);
             emit p.history()->signalIncomingMsg(p.reply());
             // An incoming reply reaches the rack once, as new field data.
             QCOMPARE(toRack.count(), 1);
         }},
        {"history dock signalImportedMsg -> MainWindow::slotIncomingMsgHandle",
         [](P &p) {
             QSignalSpy toRack(p.rack, &InstrumentRackDockWidget::signalNewFieldData);
             RecordPtr imported = p.reply();
             // An imported, not live, record still feeds the rack but must not reach the
             // structured logs.
             imported->live = false;
             emit p.w()->historyDock()->signalImportedMsg(imported);
             QCOMPARE(toRack.count(), 1);
             QCOMPARE(p.structuredLogLines(), 0);
         }},
        {"history TelbusTableModel::signalIncomingMsg -> TelbusLog::slotAddTelbusToStructuredLog",
         [](P &p) {
             emit p.history()->signalIncomingMsg(p.reply());
             // A live incoming reply writes exactly one structured line.
             QCOMPARE(p.structuredLogLines(), 1);
         }},
        {"history TelbusTableModel::signalIncomingMsg -> GadgetsMaster::slotNewData",
         [](P &p) {
             // The gadget described by ack.gad, which listens to the OBC's Ack.
             QSharedPointer<AbstractGadget> gadget = p.app.gadgets()->findGadget("visual_pss_ack");
             QVERIFY(gadget);
             emit p.history()->signalIncomingMsg(p.reply());
             // The gadget's first input receives one value from the one reply.
             QCOMPARE(gadget->inputHistory(0).size(), 1);
         }},
        {"history TelbusTableModel::signalNewCmdPacketEdit -> MainWindow::slotUpdateFieldsFromTable",
         [=](P &p) { routeToEditor(p, p.history(), p.history()->owner(), false); }},
        {"queue view selection currentChanged -> TelbusTableModel::slotNewCmdPacketEditFromSel",
         [=](P &p) { selectRow(p, p.queue(), p.w()->queueDock()); }},
        {"schedule view selection currentChanged -> TelbusTableModel::slotNewCmdPacketEditFromSel",
         [=](P &p) { selectRow(p, p.schedule(), p.w()->scheduleDock()); }},
        {"queue TelbusTableModel::signalNewCmdPacketEdit -> MainWindow::slotUpdateFieldsFromTable",
         [=](P &p) { routeToEditor(p, p.queue(), p.w()->queueDock(), true); }},
        {"schedule TelbusTableModel::signalNewCmdPacketEdit -> MainWindow::slotUpdateFieldsFromTable",
         [=](P &p) { routeToEditor(p, p.schedule(), p.w()->scheduleDock(), true); }},
        {"repeat view selection currentChanged -> TelbusTableModel::slotNewCmdPacketEditFromSel",
         [=](P &p) { selectRow(p, p.repeat(), p.w()->repeatDock()); }},
        {"repeat TelbusTableModel::signalNewCmdPacketEdit -> MainWindow::slotUpdateFieldsFromTable",
         [=](P &p) { routeToEditor(p, p.repeat(), p.repeat()->owner(), false); }},
        {"KeyPressEater::signalKeyRepeatLast -> CmdRepeatDockWidget::slotRepeatLastCommand",
         [](P &p) {
             p.seed(p.repeat());
             emit p.app.keyFilter()->signalKeyRepeatLast();
             // Repeating the last command sends the seeded row, so the History gets one row.
             QCOMPARE(p.history()->rowCount(), 1);
         }},
        {"TelbusConfigData::parmChanged -> TgdTcpClient::slotParmChanged",
         [](P &p) {
             emit p.config()->parmChanged(QStringLiteral("serverPort"), QStringLiteral("1234"));
             // A new serverPort reaches the link at once.
             QCOMPARE(p.link()->port(), quint16(1234));
         }},
        {"TelbusConfigData::parmChanged -> CommandSchedule::slotParamChanged",
         [](P &p) {
             emit p.config()->parmChanged(QStringLiteral("BoardAddress"), QStringLiteral("0x20"));
             // The hexadecimal text is read as the schedule's board address 0x20.
             QCOMPARE(p.w()->scheduleDock()->boardAddress(), quint32(0x20));
         }},
        {"TelbusConfigData::parmChanged -> MainWindow::slotParmChanged",
         [](P &p) {
             emit p.config()->parmChanged(QStringLiteral("serverAddress"), QStringLiteral("localhost"));
             // The new server address shows in the window title's bracket.
             QVERIFY(p.w()->windowTitle().contains("[localhost : "));
         }},
        {"QCoreApplication::aboutToQuit -> MainWindow::slotOnClose",
         [](P &p) {
             QVERIFY(!QFile::exists(p.fx.path("start.lay")));
             // Emits the signal synchronously, without quitting the loop; the window must write
             // its start layout before the call returns.
             QVERIFY(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection));
             QVERIFY(QFile::exists(p.fx.path("start.lay")));
         }},
    };
}

} // namespace

class TstAppWiring : public QObject
{
    Q_OBJECT

private slots:
    // Starts one gateway, on its TEST interface, that every test in this class links to; skips the
    // class when the server binary is absent.
    void initTestCase();
    void cleanupTestCase();
    void eachStartUpConnectionActsOnce_data();
    void eachStartUpConnectionActsOnce();
    void switchingTheQueueOffPausesTheStandardQueuesRun();
    void treeGesturesSendWithTheQueueOff_data();
    void treeGesturesSendWithTheQueueOff();

private:
    // Built in initTestCase and reset in cleanupTestCase; each test builds its own Program against
    // its port.
    std::unique_ptr<GatewayProcess> m_gateway;
};

void TstAppWiring::initTestCase()
{
    if (!QFile::exists(GatewayProcess::serverBinary()))
        QSKIP("zelmont_server is not built in this tree");
    m_gateway = std::make_unique<GatewayProcess>();
    QVERIFY(m_gateway->start({{"Interface", "TEST"}}));
}

void TstAppWiring::cleanupTestCase()
{
    m_gateway.reset();
}

void TstAppWiring::eachStartUpConnectionActsOnce_data()
{
    QTest::addColumn<int>("row");
    // Each row stores only its index; the list is rebuilt in the test function, in the same order.
    const std::vector<Connection> rows = startUpConnections();
    for (size_t i = 0; i < rows.size(); ++i)
        QTest::newRow(rows[i].name) << int(i);
}

void TstAppWiring::eachStartUpConnectionActsOnce()
{
    QFETCH(int, row);
    // A fresh program per row, so each row's counts start from empty tables and logs.
    Program p(m_gateway->port);
    QVERIFY(p.started && p.rack);
    startUpConnections().at(size_t(row)).emitAndCheck(p);
}

// A Ping that waits for an Ack nobody sends, so the run resends it until the queue is switched off
// through the parameters path; an added Queue.2 with the same rows keeps running.
void TstAppWiring::switchingTheQueueOffPausesTheStandardQueuesRun()
{
    Program p(m_gateway->port);
    QVERIFY(p.started);
    p.w()->slotOnAddNewTelbusQueDock();
    TelbusQueDockWidget *added = p.w()->addedQueueDocks().value(0);
    QVERIFY(added);
    for (TelbusQueDockWidget *dock : {p.w()->queueDock(), added}) {
        // The Ping is followed by an Ack row marked CREATED; since no Ack ever arrives, each run
        // keeps resending.
        dock->tableModel()->appendRecordCopy(p.command());
        RecordPtr ack = p.reply();
        ack->status = TelbusTableRecord::CREATED;
        dock->tableModel()->appendRecordCopy(ack);
        QVERIFY(dock->slotBtnAutoSendPressed());
    }
    // Both Pings went out and were repeated at least once.
    QTRY_VERIFY_WITH_TIMEOUT(p.history()->rowCount() >= 4, 10000);
    QSignalSpy sent(p.w()->queueDock(), &TelbusQueDockWidget::signalSendFromQue);
    QSignalSpy addedSent(added, &TelbusQueDockWidget::signalSendFromQue);
    // Switched off through the parameters path, as the settings would switch it.
    emit p.config()->parmChanged(QStringLiteral("EnableQueue"), QStringLiteral("0"));
    QVERIFY(!p.w()->queueDock()->isRunning());
    QVERIFY(p.w()->queueDock()->isPaused());
    // A pause keeps both rows; a stop would have cleared them.
    QCOMPARE(p.queue()->rowCount(), 2); // Pause, not Stop: the operator's rows stay
    QVERIFY(added->isRunning());
    // The added queue goes on resending; the standard one sends nothing more meanwhile.
    QVERIFY(addedSent.wait(5000));
    QVERIFY(addedSent.wait(5000));
    QCOMPARE(sent.count(), 0);
    // Stopped before the program is destroyed, so no send is still in flight during teardown.
    added->slotStopAutoSend();
}

void TstAppWiring::treeGesturesSendWithTheQueueOff_data()
{
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<int>("sent");
    QTest::newRow("double click") << "double click" << 1;
    QTest::newRow("Return") << "Return" << 1;
    QTest::newRow("Enter") << "Enter" << 1;
    QTest::newRow("Right") << "Right" << 1;
    // An auto-repeated key press must not send again and again, so it sends nothing; a single
    // click only selects.
    QTest::newRow("Right held down") << "Right held" << 0;
    QTest::newRow("click") << "click" << 0;
}

// With the queue off a command built from the tree goes through the History to the gateway.
void TstAppWiring::treeGesturesSendWithTheQueueOff()
{
    QFETCH(QString, gesture);
    QFETCH(int, sent);
    Program p(m_gateway->port);
    QVERIFY(p.started);
    emit p.config()->parmChanged(QStringLiteral("EnableQueue"), QStringLiteral("0"));
    CmdTreeDockWidget *tree = p.w()->treeDock();
    // The Ping leaf found by its displayed text, searched through the whole tree.
    const QModelIndexList found =
        tree->proxyModel()->match(tree->proxyModel()->index(0, 0), Qt::DisplayRole,
                                  QStringLiteral("1F-AB00 Ping"), 1, Qt::MatchExactly | Qt::MatchRecursive);
    QCOMPARE(found.size(), 1);
    const QModelIndex leaf = found.first();
    tree->treeView()->setCurrentIndex(leaf);
    if (gesture == QLatin1String("double click")) {
        tree->slotItemDoubleClicked(leaf);
    } else if (gesture == QLatin1String("click")) {
        tree->slotItemClicked(leaf);
    } else if (gesture == QLatin1String("Right held")) {
        // The last argument marks the press as auto-repeated, as when the key is held down.
        QKeyEvent held(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(tree->treeView(), &held);
    } else {
        const Qt::Key key = gesture == QLatin1String("Return")  ? Qt::Key_Return
                            : gesture == QLatin1String("Enter") ? Qt::Key_Enter
                                                                : Qt::Key_Right;
        QTest::keyClick(tree->treeView(), key);
    }
    // With the queue off nothing is queued; the command goes straight to the History.
    QCOMPARE(p.queue()->rowCount(), 0);
    QCOMPARE(p.history()->rowCount(), sent);
    if (sent)
        QTRY_COMPARE_WITH_TIMEOUT(p.history()->recordAtRow(0)->status, TelbusTableRecord::SENTOK, 10000);
}

QTEST_MAIN(TstAppWiring)
#include "tst_app_wiring.moc"
