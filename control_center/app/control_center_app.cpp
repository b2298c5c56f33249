/*
 * Builds the control center from its configuration and runs it until an exit code is chosen.
 * start() reads the configuration with the command-line pairs applied, picks operator dialogs by
 * DisableGUI, creates the models, logs, gadgets, main window and gateway link, and applies the
 * dock settings. It then connects everything, restores a layout, and starts the link and any
 * automatic queue run. A queue run, an operator's first run and a termination signal all end the
 * program through m_exit with a code, and the destructor takes the parts down in a fixed order.
 */
#include "control_center_app.h"

#include "auto_queue_run.h"
#include "cmd_repeat_dock_widget.h"
#include "cmd_tree_dock_widget.h"
#include "command_schedule.h"
#include "editable_table_model.h"
#include "error_log_file.h"
#include "gadgets_master.h"
#include "i_editable_table.h"
#include "key_press_eater.h"
#include "main_window.h"
#include "message_handler.h"
#include "output_dock_widget.h"
#include "outside_text.h"
#include "qt_command_line_options.h"
#include "queue_auto_send.h"
#include "quiet_operator_dialogs.h"
#include "read_only_table_model.h"
#include "scroll_message_dlg.h"
#include "telbus_config_data.h"
#include "telbus_data_model.h"
#include "telbus_fields_za_dock_widget.h"
#include "telbus_hex_dock_widget.h"
#include "telbus_history_dock_widget.h"
#include "telbus_log.h"
#include "telbus_que_dock_widget.h"
#include "telbus_table_record.h"
#include "telbus_table_view.h"
#include "termination_signals.h"
#include "tgd_tcp_client.h"
#include "tool_bar.h"
#include "tree_item.h"
#include "tree_model.h"
#include "widget_operator_dialogs.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QTextCodec>
#include <QTranslator>
#include <QtDebug>

// Q_INIT_RESOURCE must be used outside any namespace; the icon lives in a static library.
static void initControlCenterResources()
{
    // Called from start() before the window icon is set, because the ":/resources/..." path
    // resolves only once this resource is registered.
    Q_INIT_RESOURCE(control_center);
}

namespace {
// A whole number above 0 under `key`; absent or not a number counts as 0.
bool positiveParm(const TelbusConfigData &config, const QString &key)
{
    // hasParm is checked first and numberParm falls back to 0, so "1" or "5" count, while "0",
    // "-1" or text do not.
    return config.hasParm(key) && config.numberParm(key, TelbusConfigData::Decimal, INT_MIN, INT_MAX, 0) > 0;
}
} // namespace

ControlCenterApp::ControlCenterApp(QObject *parent) : QObject(parent) {}

// Static, reading only its arguments, the environment and the config file. It returns Display when
// a display or platform is named, otherwise Offscreen when DisableGUI is positive, otherwise None.
ControlCenterApp::DisplayChoice ControlCenterApp::chooseDisplay(const QStringList &arguments,
                                                                const QProcessEnvironment &environment)
{
#if !defined(Q_OS_UNIX) || defined(Q_OS_DARWIN)
    // Windows and macOS name no display in the environment: a desktop session always has one.
    Q_UNUSED(arguments)
    Q_UNUSED(environment)
    return DisplayChoice::Display;
#else
    // Any one of these, set and non-empty, is enough. A non-empty QT_QPA_PLATFORM counts as a
    // display whatever platform it names.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (!environment.value(QString::fromLatin1(name)).isEmpty())
            return DisplayChoice::Display;
    if (QtCommandLineOptions::platformChosen(arguments))
        return DisplayChoice::Display;
    // Start-up reads the file again and reports what is wrong with it then: nothing is said twice.
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    // Silent reading plus the no-op handler above keep a broken file quiet here. The command-line
    // pairs are applied, so DisableGUI counts whether it is given there or in the file.
    TelbusConfigData config(configPath(), TelbusConfigData::Reporting::Silent);
    config.applyCommandLine(arguments);
    const bool headless = positiveParm(config, QStringLiteral("DisableGUI"));
    // Restored before returning, so messages from the rest of start-up reach the handler that was
    // in place.
    qInstallMessageHandler(previous);
    return headless ? DisplayChoice::Offscreen : DisplayChoice::None;
#endif
}

QString ControlCenterApp::noDisplayText()
{
    return tr("zelmont_app: no display found (DISPLAY and WAYLAND_DISPLAY are not set); to run without a "
              "window give DisableGUI 1 on the command line or in resources/telbus_config.xml");
}

QString ControlCenterApp::configPath()
{
    // QDir::cleanPath turns the native separator into '/', so the result is always the relative
    // path resources/telbus_config.xml, resolved against the working directory.
    return QDir::cleanPath(QStringLiteral("resources") + QDir::separator() +
                           QStringLiteral("telbus_config.xml"));
}

ControlCenterApp::~ControlCenterApp()
{
    // The link goes first, then the window with its docks (the message window among them); the
    // handler lets go of the window and the error log before they go.
    m_autoRun.reset();
    // The filter is taken off the application while its object still lives; m_keys itself is
    // deleted later with the other members.
    if (m_keys)
        qApp->removeEventFilter(m_keys.get());
    m_link.reset();
    MessageHandler::setWindow(nullptr);
    m_window.reset();
    m_gadgets.reset();
    m_log.reset();
    m_tree.reset();
    m_data.reset();
    MessageHandler::closeErrorLog();
    MessageHandler::uninstall();
    m_translator.reset(); // its destructor takes it off the application
}

void ControlCenterApp::setOperatorDialogs(std::unique_ptr<OperatorDialogs> dialogs)
{
    // Takes effect only before start(), because start() makes its own dialogs only while none were
    // given: QuietOperatorDialogs when headless, WidgetOperatorDialogs otherwise.
    m_dialogs = std::move(dialogs);
}

bool ControlCenterApp::hasPositive(const QString &key) const
{
    // Reads m_config, so it is valid only once start() has created it.
    return positiveParm(*m_config, key);
}

qint64 ControlCenterApp::number(const QString &key, qint64 fallback) const
{
    // Bounded to the int range, so the int() casts at the callers keep the value unchanged.
    return m_config->numberParm(key, TelbusConfigData::Decimal, INT_MIN, INT_MAX, fallback);
}

void ControlCenterApp::loadTranslation()
{
    // Exactly "ru" in any case: a country suffix ("ru_RU") keeps English. A missing file is no error.
    if (m_config->getParmValue(QStringLiteral("Language"))
            .compare(QLatin1String("ru"), Qt::CaseInsensitive) != 0)
        return;
    // Owned locally until it is installed. A file that fails to load frees it at return and leaves
    // the application untranslated.
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral("translations/zelmont_app_ru.qm")))
        return;
    QCoreApplication::installTranslator(translator.get());
    m_translator = std::move(translator);
}

void ControlCenterApp::setUpMessages()
{
    // Parentless here; start() places it in the output dock later. It becomes the message target
    // before the error log opens, so whatever the opening reports already reaches the window.
    m_messages = new ScrollMessageDlg(nullptr, tr("Messages"), QString());
    MessageHandler::install(m_messages);
    // Without the ErrorLogFile key no error log is opened at all.
    if (!m_config->hasParm(QStringLiteral("ErrorLogFile")))
        return;
    // Opening the error log writes its first line; the message window shows the same line. One
    // that cannot be made is said, with what stands in the way, on the console and in the window,
    // and the program goes on without it.
    QString why;
    if (!MessageHandler::openErrorLog(m_config->getParmValue(QStringLiteral("ErrorLogFile")), &why)) {
        if (!why.isEmpty())
            qCritical().noquote() << ErrorLogFile::CannotCreate << why;
        return;
    }
    // The start line carries UTC time in Qt::TextDate form and is formatted the same way as the
    // handler's own lines.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString text = QStringLiteral("Application started at ") + now.toString(Qt::TextDate);
    m_messages->appendMessage(MessageHandler::formatLine(QtInfoMsg, text, now.time()), QtInfoMsg);
}

bool ControlCenterApp::start(const QStringList &arguments)
{
    // 8-bit locale conversions use UTF-8 from here on, before the configuration file or any
    // console text is handled.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    m_keys.reset(new KeyPressEater);
    // The filter sees events for the whole application from here on; it learns the main window
    // only at setMainWindow further down.
    qApp->installEventFilter(m_keys.get());
    initControlCenterResources();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/resources/icons/zelmont_app.ico")));
    // Everything below reads this configuration, so it is built first.
    m_config.reset(new TelbusConfigData(configPath()));
    m_config->applyCommandLine(arguments); // name/value pairs after the program name
    loadTranslation();                     // before anything builds a translated text
    // Cached once: the dialogs, the window, the layout handling and the exit code all branch on
    // it.
    m_headless = hasPositive(QStringLiteral("DisableGUI"));
    if (!m_dialogs && m_headless)
        m_dialogs.reset(new QuietOperatorDialogs);
    else if (!m_dialogs)
        m_dialogs.reset(new WidgetOperatorDialogs);
    // Built here because connectParametersAction later hands parametersDialog() to the window.
    m_config->buildDialog();
    // Set up before the models load, so anything the loading reports lands in the message window.
    setUpMessages();

    m_data.reset(new TelbusDataModel);
    m_data->loadAllDevices();
    m_tree.reset(new TreeModel(m_data.data(), m_config->mapFiles()));
    // The regular log takes its path from HistoryLog. The structured log is on only when
    // EnableStructuredLog reads as a non-zero number.
    m_log.reset(new TelbusLog(m_tree.data(), m_config->getParmValue(QStringLiteral("HistoryLog")),
                              number(QStringLiteral("EnableStructuredLog"), 0) != 0, 0));
    m_log->setDialogs(m_dialogs.get());
    m_gadgets.reset(new GadgetsMaster(m_tree));

    m_window.reset(new MainWindow(m_config, m_tree, m_gadgets, m_dialogs.get()));
    m_window->setHeadless(m_headless);
    m_window->setMessageLog(m_log, m_data.data());
    connect(m_log.data(), &TelbusLog::current_regular_history_log_file_changed, m_window.get(),
            &MainWindow::slot_current_regular_history_log_file_changed);
    connect(m_log.data(), &TelbusLog::signalLogSaveAs, m_window.get(), &MainWindow::saveLog);
    // The connection above covers later changes only; this call gives the window the path already
    // in use.
    m_window->slot_current_regular_history_log_file_changed(m_log->regularLogPath());
    // Only WidgetOperatorDialogs get the window as their parent; any other kind is left as it is.
    if (auto *widgetDialogs = dynamic_cast<WidgetOperatorDialogs *>(m_dialogs.get()))
        widgetDialogs->setParentWidget(m_window.get());
    m_window->centerOnScreen();
    m_keys->setMainWindow(m_window.get());

    const QString address = m_config->getParmValue(QStringLiteral("serverAddress"));
    const quint16 port = TgdTcpClient::portFromText(m_config->getParmValue(QStringLiteral("serverPort")));
    // The link is created here but is not started until every connection is made.
    m_link.reset(new TgdTcpClient(address, port));

    // The message window moves into the output dock before layouts are arranged and restored.
    m_window->outputDock()->setWidget(m_messages);
    applyDockSettings();
    // Wiring comes before startClient() below, so nothing the link emits is lost before its
    // receivers are connected.
    wire();
    if (m_config->hasParm(QStringLiteral("InstrumentRackDir")))
        m_window->setRackDir(m_config->getParmValue(QStringLiteral("InstrumentRackDir")));
    m_window->loadRacks();
    m_window->connectParametersAction(m_config->parametersDialog());
    // A default arrangement comes first; restoreLayout may then replace it from a layout file.
    m_window->arrangeFirstLayout();
    restoreLayout();
    m_window->raiseHistory();
    m_window->addToolBar(m_link->toolBar());
    m_window->addToolBar(m_log->toolBar());
    m_window->changeWindowTitle(m_link->address(), m_link->port());
    if (!m_headless)
        m_window->show();
    if (hasPositive(QStringLiteral("UseLocalTime")))
        m_window->historyDock()->setUseLocalTime(true);
    // Started only now, with its receivers wired and the window arranged.
    m_link->startClient();
    // The queue is on only when EnableQueue is present and reads as a non-zero number.
    m_window->setQueueEnabled(m_config->hasParm(QStringLiteral("EnableQueue")) &&
                              number(QStringLiteral("EnableQueue"), 0) != 0);
    // False only when a headless start was given a queue file that cannot be used.
    return startAutoQueue();
}

bool ControlCenterApp::quitOnTerminationSignals()
{
    // install() fails when the signals were already taken over or the socket pair could not be
    // made. The action runs on this object's thread at the first signal.
    return TerminationSignals::install(this, [this] { endOnSignal(); });
}

void ControlCenterApp::endOnSignal()
{
    // Runs again when the stop came before the main loop did: said once.
    if (!m_signalSaid)
        qInfo().noquote() << QStringLiteral("Termination signal received, the control center stops");
    m_signalSaid = true;
    if (m_window)
        m_window->endOnSignal();
    // Stop is not success: a queue file still being sent ends the run as failed. Otherwise the
    // code File > Quit gives, or in a headless run the code of the run that ended.
    int code = m_headless ? m_exitCode : int(ExitOk);
    // isDone() stays false at every stage of the run until it has emitted finished.
    if (m_autoRun && !m_autoRun->isDone())
        code = ExitRunFailed;
    // Leaves every event loop, a box's among them, so nothing waits for an answer.
    m_exit(code);
}

bool ControlCenterApp::startAutoQueue()
{
    const bool autoExit = hasPositive(QStringLiteral("AutoExitQueue"));
    const QString file = m_config->getParmValue(QStringLiteral("AutoLoadQueue"));
    // With no queue file and AutoExitQueue set, the operator's first run decides when the program
    // exits.
    if (file.isEmpty()) {
        if (autoExit)
            quitAfterFirstRun();
        return true;
    }
    // The run watches the queue dock, the link and the History model. load() checks the file
    // before anything is sent.
    m_autoRun.reset(new AutoQueueRun(m_window->queueDock(), m_link.get(), m_window->historyModel().data()));
    if (!m_autoRun->load(file)) {
        qWarning().noquote() << tr("File with queue wasn't loaded: ") +
                                    QStringLiteral("\"%1\"").arg(OutsideText::escaped(file));
        m_exitCode = ExitQueueUnusable;
        return !m_headless; // with a window the operator carries on
    }
    if (!m_window->isQueueEnabled())
        qWarning().noquote() << tr("The queue is switched off (EnableQueue): replies to its commands are not "
                                   "matched, so a command that waits for one fails the run");
    // Without AutoExitQueue, only a headless failure ends the program; otherwise the code is just
    // stored. The delay depends on the code: ExitOk and ExitRunFailed wait 2000 ms, and any other
    // code leaves at once, for example a headless ExitLinkDown.
    connect(m_autoRun.get(), &AutoQueueRun::finished, this, [this, autoExit](int code) {
        m_exitCode = code;
        // AutoExitQueue leaves two seconds after the run; a headless run that failed leaves too,
        // since nobody is there to see it.
        if (autoExit || (m_headless && code != ExitOk))
            QTimer::singleShot(code == ExitOk || code == ExitRunFailed ? 2000 : 0, this,
                               [this, code] { m_exit(code); });
    });
    // A positive QueueLinkWaitMs replaces the default m_linkWaitMs; a zero, negative or absent
    // value keeps the default.
    const int linkWait = int(number(QStringLiteral("QueueLinkWaitMs"), 0));
    m_autoRun->start(linkWait > 0 ? linkWait : m_linkWaitMs);
    return true;
}

void ControlCenterApp::quitAfterFirstRun()
{
    // A run the operator starts: the program leaves two seconds after the first one ends.
    connect(m_window->queueDock(), &TelbusQueDockWidget::signalQueueCompleted, this, [this](bool success) {
        // A second completion during the two-second wait schedules nothing more.
        if (m_quitting)
            return;
        m_quitting = true;
        m_exitCode = success ? ExitOk : ExitRunFailed;
        // The code is captured by value, so it stays as it was at the moment of completion.
        QTimer::singleShot(2000, this, [this, code = m_exitCode] { m_exit(code); });
    });
}

void ControlCenterApp::applyDockSettings()
{
    MainWindow *w = m_window.get();
    // Set even when absent, as format 0. The other settings below are applied only when their key
    // exists, which leaves each dock's own default otherwise.
    w->hexDock()->setDisplayFormat(int(number(QStringLiteral("HexDisplayFormat"), 0)));
    if (m_config->hasParm(QStringLiteral("QueuesDir")))
        w->queueDock()->setTableFolder(m_config->getParmValue(QStringLiteral("QueuesDir")));
    if (m_config->hasParm(QStringLiteral("SchedulesDir")))
        w->scheduleDock()->setTableFolder(m_config->getParmValue(QStringLiteral("SchedulesDir")));
    if (m_config->hasParm(QStringLiteral("RepeatCmdFile")))
        w->repeatDock()->setRepeatFile(m_config->getParmValue(QStringLiteral("RepeatCmdFile")));
    if (m_config->hasParm(QStringLiteral("BoardAddress")))
        w->scheduleDock()->setBoardAddress(m_config->getParmValue(QStringLiteral("BoardAddress")));
    if (m_config->hasParm(QStringLiteral("SchedulerTimeShiftSec")))
        w->scheduleDock()->setTimeShift(int(number(QStringLiteral("SchedulerTimeShiftSec"), 0)));
    if (m_config->hasParm(QStringLiteral("Queue_Timer_ms")))
        w->queueDock()->setQueueTimer(int(number(QStringLiteral("Queue_Timer_ms"), 0)));
    if (m_config->hasParm(QStringLiteral("MinTimeGap_ms")))
        w->queueDock()->setMinTimeGap(int(number(QStringLiteral("MinTimeGap_ms"), 0)));
    // Absent or not positive: the queue's own bound.
    if (const int replyWait = int(number(QStringLiteral("QueueReplyTimeoutMs"), 0)); replyWait > 0)
        w->queueDock()->autoSender()->setReplyTimeout(replyWait);
    // A positive value switches the timer on with that period; a zero, negative or absent value
    // switches it off.
    const int repaint = int(number(QStringLiteral("TableRepaintTimer"), 0));
    w->historyDock()->setRepaintTimer(repaint > 0, repaint);
    const int delayed = int(number(QStringLiteral("HistoryDelayedTimer"), 0));
    w->historyModel()->setRepaintTimer(delayed > 0, delayed);
}

void ControlCenterApp::wire()
{
    // Where one signal reaches several receivers below, Qt calls them in the order of these
    // connect() calls.
    MainWindow *w = m_window.get();
    TelbusTableModel *history = w->historyModel().data();
    TelbusTableModel *queue = w->queueModel().data();
    TelbusTableModel *schedule = w->scheduleModel().data();
    TelbusTableModel *repeat = w->repeatModel().data();
    TelbusHistoryDockWidget *historyDock = w->historyDock();
    TelbusFieldsZADockWidget *fields = w->fieldsDock();
    CmdTreeDockWidget *treeDock = w->treeDock();
    using Fields = TelbusFieldsZADockWidget;
    using Model = TelbusTableModel;

    connect(m_tree.data(), &TreeModel::signalNewCmdPacketTreeItemEdit, w,
            &MainWindow::slotUpdateFieldsFromPacketDef);
    connect(fields, &Fields::signalCmd2ScheduleSend, schedule, &Model::slotUpdateFromCmdEditor);
    connect(m_gadgets.data(), &GadgetsMaster::signalNewRecordReady, historyDock,
            &TelbusHistoryDockWidget::slotNewFromUTR);
    connect(fields, &Fields::signalAdd2Graph, w, &MainWindow::slotCreateGraphFromField);
    connect(w->queueDock(), &i_TelbusTableWidget::signalAddCommand2Button, w,
            &MainWindow::slotCreateButtonFromQue);
    connect(fields, &Fields::signalAddCommand2Button, w, &MainWindow::slotCreateButtonFromQue);
    // A command edited in the field editor updates its copy in the queue, the schedule and the hex
    // view.
    connect(fields, &Fields::signalCmdInQueUpdate, queue, &Model::slotCommandChanged);
    connect(fields, &Fields::signalCmdInQueUpdate, schedule, &Model::slotCommandChanged);
    connect(fields, &Fields::signalCmdInQueUpdate, w->hexDock(),
            &TelbusHexDockWidget::slotUpdateFromTableRecord);
    connect(treeDock, &CmdTreeDockWidget::signalForce2Server, fields, &Fields::slotPrepareCmd2Server);
    connect(treeDock, &CmdTreeDockWidget::signalForce2Que, fields, &Fields::slotPrepareCmd2Que);
    connect(treeDock, &CmdTreeDockWidget::signalForce2QueACK, fields, &Fields::slotPrepareCmd2QueACK);
    connect(w->queueDock(), &i_EditableTable::signalDeleteFromQue, queue, &Model::slotDeleteFromBtn);
    connect(w->scheduleDock(), &i_EditableTable::signalDeleteFromQue, schedule, &Model::slotDeleteFromBtn);
    // Every sending path (the schedule, the queue, the field editor and, further down, the repeat
    // list) feeds the History model and raises the History dock's counters.
    connect(w->scheduleDock(), &CommandSchedule::scheduleReady, history, &Model::slotInsertFromQue);
    connect(w->scheduleDock(), &CommandSchedule::scheduleReady, historyDock,
            &TelbusHistoryDockWidget::slotIncreaseCounters);
    connect(w->queueDock(), &TelbusQueDockWidget::signalSendFromQue, history, &Model::slotInsertFromQue);
    connect(w->queueDock(), &TelbusQueDockWidget::signalSendFromQue, historyDock,
            &TelbusHistoryDockWidget::slotIncreaseCounters);
    connect(fields, &Fields::signalCmd2ServerSend, history, &Model::slotInsertFromQue);
    connect(fields, &Fields::signalCmd2ServerSend, historyDock,
            &TelbusHistoryDockWidget::slotIncreaseCounters);
    connect(history, &Model::signalIncomingMsg, fields, &Fields::slotAnalyzeReceivedACK);
    // Commands handed out by the History reach the gateway link, then the two logs, then the
    // repeat list, in this order.
    connect(history, &Model::signalSendFromHistory, m_link.get(), &TgdTcpClient::can_send_from_que);
    // The link marks the record "Sending" before the logs see it.
    connect(history, &Model::signalSendFromHistory, m_log.data(), &TelbusLog::slotAddTelbusToRegularLog);
    connect(history, &Model::signalSendFromHistory, m_log.data(), &TelbusLog::slotAddTelbusToStructuredLog);
    connect(history, &Model::signalSendFromHistory, w->repeatDock(),
            &i_TelbusTableWidget::slotInsertFromTable);
    connect(w->repeatDock(), &CmdRepeatDockWidget::signalAdd2Que, queue, &Model::slotInsertFromRepeatList);
    connect(w->repeatDock(), &CmdRepeatDockWidget::signalSendFromRepeatList, history,
            &Model::slotInsertFromRepeatList);
    connect(w->repeatDock(), &CmdRepeatDockWidget::signalSendFromRepeatList, historyDock,
            &TelbusHistoryDockWidget::slotIncreaseCounters);

    // Received messages reach the History dock first and the raw regular log after it.
    connect(m_link.get(), &TgdTcpClient::telbus_RX_message, historyDock,
            &TelbusHistoryDockWidget::slotNewFromUDS);
    connect(m_link.get(), &TgdTcpClient::signal_callsign_received, w, &MainWindow::slotCallsignReceived);
    connect(m_link.get(), &TgdTcpClient::telbus_RX_message, m_log.data(),
            &TelbusLog::slotAddTelbusToRegularLogRaw);
    // Each incoming message from the History goes to the window, the structured log and the
    // gadgets.
    connect(history, &Model::signalIncomingMsg, w, &MainWindow::slotIncomingMsgHandle);
    // Imported telemetry is plotted and watched like live traffic; it never reaches reply matching,
    // the logs or the gadgets, which would act on old data as if it were new.
    connect(historyDock, &TelbusHistoryDockWidget::signalImportedMsg, w, &MainWindow::slotIncomingMsgHandle);
    // Own commands reach the structured logs through their echo, with their outcome.
    connect(history, &Model::signalIncomingMsg, m_log.data(), &TelbusLog::slotAddTelbusToStructuredLog);
    connect(history, &Model::signalIncomingMsg, m_gadgets.data(), &GadgetsMaster::slotNewData);
    connect(history, &Model::signalNewCmdPacketEdit, w, &MainWindow::slotUpdateFieldsFromTable);
    // Moving the current row in the queue, schedule or repeat table loads that command into the
    // field editor through the window.
    connect(w->queueDock()->view()->selectionModel(), &QItemSelectionModel::currentChanged, queue,
            &Model::slotNewCmdPacketEditFromSel);
    connect(w->scheduleDock()->view()->selectionModel(), &QItemSelectionModel::currentChanged, schedule,
            &Model::slotNewCmdPacketEditFromSel);
    connect(queue, &Model::signalNewCmdPacketEdit, w, &MainWindow::slotUpdateFieldsFromTable);
    connect(schedule, &Model::signalNewCmdPacketEdit, w, &MainWindow::slotUpdateFieldsFromTable);
    connect(w->repeatDock()->view()->selectionModel(), &QItemSelectionModel::currentChanged, repeat,
            &Model::slotNewCmdPacketEditFromSel);
    connect(repeat, &Model::signalNewCmdPacketEdit, w, &MainWindow::slotUpdateFieldsFromTable);
    // A changed parameter reaches the link, the schedule and the window.
    connect(m_config.data(), &TelbusConfigData::parmChanged, m_link.get(), &TgdTcpClient::slotParmChanged);
    connect(m_keys.get(), &KeyPressEater::signalKeyRepeatLast, w->repeatDock(),
            &CmdRepeatDockWidget::slotRepeatLastCommand);
    connect(m_config.data(), &TelbusConfigData::parmChanged, w->scheduleDock(),
            &CommandSchedule::slotParamChanged);
    connect(m_config.data(), &TelbusConfigData::parmChanged, w, &MainWindow::slotParmChanged);
    // The window does its close work before the application leaves its main loop, however the quit
    // came.
    connect(qApp, &QCoreApplication::aboutToQuit, w, &MainWindow::slotOnClose);
}

void ControlCenterApp::restoreLayout()
{
    // A headless run neither reads the operator's layout into a window nobody sees nor writes one.
    if (m_headless)
        return;
    const QString start = m_config->getParmValue(QStringLiteral("StartLayout"));
    m_window->setLayoutPath(start);
    // The start layout is written below or at quit; on a first run its folder may not exist yet.
    if (!start.isEmpty())
        QDir().mkpath(QFileInfo(start).absolutePath());
    // A readable start layout wins. Otherwise AltLayout1 to AltLayout9 are tried in order, and
    // absent or empty keys are skipped.
    if (!start.isEmpty() && m_window->readLayoutFile(start))
        return;
    for (int i = 1; i <= 9; ++i) {
        const QString key = QStringLiteral("AltLayout%1").arg(i);
        if (!m_config->hasParm(key) || m_config->getParmValue(key).isEmpty())
            continue;
        // The first one that reads is copied to the start path, so the next run finds it there.
        // For example, an unreadable StartLayout with AltLayout2 readable reads AltLayout2 and
        // writes it as StartLayout. When none reads, the default arrangement stays.
        if (m_window->readLayoutFile(m_config->getParmValue(key))) {
            m_window->writeLayoutFile(start);
            return;
        }
    }
}
