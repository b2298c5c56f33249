/*
 * Builds the main window: a views toolbar, the menus, the table models and a fixed set of docks.
 * It then routes edited commands either into the queue or straight into the History, according to
 * EnableQueue. It also feeds the fields and hex docks from table rows and tree items, and keeps
 * the title in step with the server address, port and callsign. It reads and writes the layout
 * file and puts instrument racks back around it. The firmware manager is built on first use and
 * held through raw pointers that the destructor frees.
 */
#include "main_window.h"

#include "app_texts.h"
#include "cmd_repeat_dock_widget.h"
#include "cmd_tree_dock_widget.h"
#include "command_schedule.h"
#include "device_profile.h"
#include "dock_tab_tool_tips.h"
#include "dock_titles.h"
#include "editable_table_model.h"
#include "gadgets_master.h"
#include "i_editable_table.h"
#include "i_read_only_table_widget.h"
#include "instrument_rack_dock_widget.h"
#include "layout_file.h"
#include "log_importer.h"
#include "operator_dialogs.h"
#include "output_dock_widget.h"
#include "quiet_operator_dialogs.h"
#include "read_only_table_model.h"
#include "table_model_firmware_port.h"
#include "telbus_config_data.h"
#include "telbus_fields_za_dock_widget.h"
#include "telbus_fw_manager.h"
#include "telbus_fw_manager_dialog.h"
#include "telbus_hex_dock_widget.h"
#include "telbus_history_dock_widget.h"
#include "telbus_log.h"
#include "telbus_que_dock_widget.h"
#include "telbus_table_record.h"
#include "telbus_table_view.h"
#include "tool_bar.h"
#include "tree_item.h"
#include "tree_model.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QVBoxLayout>
#include <QtDebug>

MainWindow::MainWindow(QSharedPointer<TelbusConfigData> config, QSharedPointer<TreeModel> tree,
                       QSharedPointer<GadgetsMaster> gadgets, OperatorDialogs *dialogs, QWidget *parent,
                       Qt::WindowFlags flags)
    : QMainWindow(parent, flags), m_config(std::move(config)), m_tree(std::move(tree)),
      m_gadgets(std::move(gadgets)), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(tr("Zelmont Application"));
    new DockTabToolTips(this);
    // This order is required: placeDock needs m_windowMenu from createMenus and m_viewsToolBar
    // from here, and the queue, schedule, history and repeat docks take the models made by
    // createTableModels.
    createViewsToolBar();
    createMenus();
    createTableModels();
    createDockWidgets();
    // When a dock in a tabbed group comes to the front, slotActivatedTab repaints a History dock
    // whose repaint was held back while its tab was hidden.
    connect(this, &QMainWindow::tabifiedDockWidgetActivated, this, &MainWindow::slotActivatedTab);
    statusBar()->showMessage(tr("Zelmont Application"));
}

MainWindow::~MainWindow()
{
    // The dialog and the engine go before the port they use.
    delete m_firmwareDialog;
    delete m_firmwareEngine;
    // All three stay null until slotFWManagerDialog first runs, and deleting a null pointer does
    // nothing.
    delete m_firmwarePort;
}

void MainWindow::slotFWManagerDialog()
{
    // With no config, or with the parameter absent, the folder is empty: nothing is created and an
    // empty prefix is handed to the engine.
    const QString tempFolder =
        m_config ? m_config->getParmValue(QStringLiteral("tempFileFolder")) : QString();
    if (!tempFolder.isEmpty())
        QDir().mkpath(tempFolder);
    // The port, engine and dialog are built once and kept; later calls reuse the same dialog. The
    // port writes into the History model.
    if (!m_firmwareDialog) {
        m_firmwarePort = new TableModelFirmwarePort(m_historyModel.data());
        // beforeInsert runs for each record the port adds, so the History dock's counters also
        // grow with firmware traffic.
        m_firmwarePort->beforeInsert = [this](const QSharedPointer<TelbusTableRecord> &rec) {
            m_historyDock->slotIncreaseCounters(rec);
        };
        m_firmwareEngine = new TelbusFWManager(m_tree.data(), m_firmwarePort);
        m_firmwareDialog = new TelbusFWManagerDialog(m_tree.data(), m_firmwareEngine, m_dialogs, this);
    }
    // Set on every opening, so a changed tempFileFolder takes effect without rebuilding the
    // engine.
    m_firmwareEngine->setTempPrefix(tempFolder);
    m_firmwareDialog->show();
    m_firmwareDialog->raise();
}

void MainWindow::createViewsToolBar()
{
    m_viewsToolBar = new ToolBar(QStringLiteral("Views"), tr("Views"), this);
    m_viewsToolBar->setIconSize(QSize(24, 24));
    addToolBar(m_viewsToolBar);
}

void MainWindow::createMenus()
{
    QMenu *file = menuBar()->addMenu(tr("&File"));
    file->setObjectName(tr("&File"));
    file->addAction(tr("Open log..."), this, &MainWindow::openLog);
    file->addAction(tr("Open log by callsign..."), this, &MainWindow::openLogCallsign);
    file->addAction(tr("Save log as..."), this, &MainWindow::saveLog);
    file->addAction(tr("Save layout..."), this, &MainWindow::saveLayout);
    file->addAction(tr("Load layout..."), this, &MainWindow::loadLayout);
    file->addAction(tr("Switch layout direction"), this, &MainWindow::switchLayoutDirection);
    file->addSeparator();
    file->addAction(tr("Load profile..."), this, &MainWindow::loadProfile);
    file->addAction(tr("Save profile..."), this, &MainWindow::saveProfile);
    file->addSeparator();
    m_parametersAction = file->addAction(tr("Parameters..."));
    file->addAction(tr("Update TLE"), this, &MainWindow::slotDownloadTle);
    file->addSeparator();
    // Quit closes the window, the same path as the title-bar close button, rather than leaving the
    // application directly.
    file->addAction(tr("&Quit"), this, &QWidget::close);

    m_viewMenu = menuBar()->addMenu(tr("View"));
    // Each View entry starts checked to match the window's current options and carries its flag in
    // data(), so setDockOptions can rebuild the whole set from the checked entries alone.
    const QMainWindow::DockOptions options = dockOptions();
    const std::pair<const char *, QMainWindow::DockOption> entries[] = {
        {QT_TR_NOOP("Animated docks"), AnimatedDocks},
        {QT_TR_NOOP("Allow nested docks"), AllowNestedDocks},
        {QT_TR_NOOP("Allow tabbed docks"), AllowTabbedDocks},
        {QT_TR_NOOP("Force tabbed docks"), ForceTabbedDocks},
        {QT_TR_NOOP("Vertical tabs"), VerticalTabs}};
    for (const auto &entry : entries) {
        // QT_TR_NOOP only marks the texts for translation; the lookup happens in this tr() call.
        QAction *action = m_viewMenu->addAction(tr(entry.first));
        action->setCheckable(true);
        action->setChecked(options & entry.second);
        action->setData(int(entry.second));
        connect(action, &QAction::toggled, this, &MainWindow::setDockOptions);
        m_viewOptions.append(action);
    }

    m_windowMenu = menuBar()->addMenu(tr("&Window"));
    m_utilitiesMenu = menuBar()->addMenu(tr("&Utilities"));
    m_utilitiesMenu->addAction(tr("Telbus firmware manager..."), this, &MainWindow::slotFWManagerDialog);
    m_helpMenu = menuBar()->addMenu(tr("&Help"));
    m_helpMenu->addAction(tr("Hot keys..."), this, &MainWindow::slotShowHotKeysDialog);
    m_helpMenu->addAction(tr("About Qt..."), this, &MainWindow::slotShowAboutQtDialog);
    m_helpMenu->addAction(tr("About ..."), this, &MainWindow::slotShowAboutDialog);
}

void MainWindow::createTableModels()
{
    // An absent or zero depth would let the History grow with traffic for ever.
    const qint64 depth = m_config ? m_config->numberParm(QStringLiteral("HistoryDepth"),
                                                         TelbusConfigData::Decimal, 0, 0xFFFFFFFF, 0)
                                  : 0;
    // HistoryDepth 500, for example, caps the History at 500 rows; 0, an absent value or a missing
    // config all fall back to kDefaultHistoryDepth.
    const uint maxDepth = depth > 0 ? uint(depth) : kDefaultHistoryDepth;
    m_historyModel.reset(new ReadOnlyTableModel(m_tree.data()));
    m_historyModel->setMaxDepth(maxDepth);
    m_queueModel.reset(new EditableTableModel(m_tree.data()));
    m_scheduleModel.reset(new EditableTableModel(m_tree.data()));
    // The repeat list's dock sets its own bound.
    m_repeatModel.reset(new ReadOnlyTableModel(m_tree.data()));
}

void MainWindow::placeDock(ZADockWidget *dock, Qt::DockWidgetArea area, bool onViewsBar)
{
    // Each placed dock joins m_docks, the registry the table docks receive below, and its menu
    // goes under Window; onViewsBar false keeps its show action off the toolbar.
    addDockWidget(area, dock);
    m_windowMenu->addMenu(dock->dockMenu);
    if (onViewsBar)
        m_viewsToolBar->addAction(dock->actionShow);
    m_docks.add(dock);
}

void MainWindow::createDockWidgets()
{
    setDockNestingEnabled(true);
    m_windowMenu->addSeparator();

    // Every dock starts in a fixed area; reading a layout file afterwards can move it.
    m_treeDock = new CmdTreeDockWidget(DockTitles::tree(), this);
    placeDock(m_treeDock, Qt::LeftDockWidgetArea);
    m_hexDock = new TelbusHexDockWidget(DockTitles::hexView(), this);
    placeDock(m_hexDock, Qt::LeftDockWidgetArea);

    m_queueDock = new TelbusQueDockWidget(DockTitles::queue(), m_queueModel, this);
    placeDock(m_queueDock, Qt::LeftDockWidgetArea);
    // The first queue dock opens the lists that slotOnAddNewTelbusQueDock adds to when
    // onAddNewWidget asks for another queue dock.
    m_queueDocks.append(m_queueDock);
    m_queueMenuActions.append(m_queueDock->dockMenu->menuAction());
    connect(m_queueDock, &ZADockWidget::onAddNewWidget, this, &MainWindow::slotOnAddNewTelbusQueDock);

    m_scheduleDock = new CommandSchedule(DockTitles::schedule(), m_scheduleModel, this);
    placeDock(m_scheduleDock, Qt::LeftDockWidgetArea, false);
    // The schedule starts hidden and off the views toolbar, so its entry under the Window menu is
    // where it can be reached.
    m_scheduleDock->hide();
    m_scheduleDocks.append(m_scheduleDock);
    m_scheduleMenuActions.append(m_scheduleDock->dockMenu->menuAction());
    connect(m_scheduleDock, &ZADockWidget::onAddNewWidget, this, &MainWindow::slotOnAddNewCommandSchedule);

    m_historyDock = new TelbusHistoryDockWidget(DockTitles::history(), m_historyModel, this);
    placeDock(m_historyDock, Qt::RightDockWidgetArea);
    m_fieldsDock = new TelbusFieldsZADockWidget(DockTitles::fields(), this);
    m_fieldsDock->setOperatorDialogs(m_dialogs);
    placeDock(m_fieldsDock, Qt::LeftDockWidgetArea);
    m_outputDock = new OutputDockWidget(DockTitles::output(), this);
    placeDock(m_outputDock, Qt::RightDockWidgetArea);
    m_repeatDock = new CmdRepeatDockWidget(DockTitles::repeatCommand(), m_repeatModel, this);
    placeDock(m_repeatDock, Qt::LeftDockWidgetArea);

    m_windowMenu->addSeparator();
    m_windowMenu->addAction(tr("New instrument panel..."), this, &MainWindow::createDockWidget);
    m_destroyMenu = m_windowMenu->addMenu(tr("Destroy dock widget"));
    m_destroyMenu->setEnabled(false);
    connect(m_destroyMenu, &QMenu::triggered, this, &MainWindow::destroyDockWidget);

    // The four table docks share the registry of placed docks and the same prompts.
    for (i_TelbusTableWidget *table :
         {static_cast<i_TelbusTableWidget *>(m_queueDock), static_cast<i_TelbusTableWidget *>(m_scheduleDock),
          static_cast<i_TelbusTableWidget *>(m_historyDock),
          static_cast<i_TelbusTableWidget *>(m_repeatDock)}) {
        table->setDockRegistry(&m_docks);
        table->setOperatorDialogs(m_dialogs);
    }
    m_treeDock->setModel(m_tree.data());
}

void MainWindow::centerOnScreen()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    // For example, an available area of 1920x1040 gives a 1728x936 window centred in it.
    const QSize size(int(available.width() * 0.9), int(available.height() * 0.9));
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, available));
}

void MainWindow::connectParametersAction(QDialog *dialog)
{
    if (dialog)
        connect(m_parametersAction, &QAction::triggered, dialog, &QWidget::show);
}

void MainWindow::slotUpdateFieldsFromTable(QSharedPointer<TelbusTableRecord> rec)
{
    // sender() is null for a direct call, and qobject_cast gives null for a sender that is not a
    // table model; both cases count as updatable, with no owner.
    auto *model = qobject_cast<TelbusTableModel *>(sender());
    // Rows from the History or repeat lists reach the fields dock as not updatable; rows from the
    // queue or schedule models can be changed.
    const bool updateable = model != m_historyModel.data() && model != m_repeatModel.data();
    m_fieldsDock->slotUpdateFromTableRecord(rec, updateable, model ? model->owner() : nullptr);
    m_fieldsDock->update();
    m_hexDock->slotUpdateFromTableRecord(rec);
    m_hexDock->update();
    // The History's current row is cleared unless the row came from the History itself.
    if (model != m_historyModel.data())
        m_historyDock->view()->setCurrentIndex(QModelIndex());
}

void MainWindow::slotUpdateFieldsFromPacketDef(TreeItem *item)
{
    if (!item)
        return;
    m_fieldsDock->slotUpdateFromTreeItem(item);
    m_fieldsDock->update();
    m_historyDock->view()->setCurrentIndex(QModelIndex());
}

void MainWindow::changeWindowTitle(QString addr, ushort port)
{
    m_baseTitle = AppTexts::windowTitle(addr, port);
    setWindowTitle(m_baseTitle);
}

void MainWindow::slotCallsignReceived(QString callsign)
{
    // A repeated callsign changes nothing; a new one is joined to m_baseTitle, the title built
    // from the address and port.
    if (callsign == m_callsign)
        return;
    m_callsign = callsign;
    setWindowTitle(AppTexts::titleWithCallsign(m_baseTitle, callsign));
}

void MainWindow::slotParmChanged(QString name, QString value)
{
    // The text is read as a decimal number in 0..65535, with 0 as the fallback.
    const auto port = [this](const QString &text) {
        return ushort(TelbusConfigData::numberValue(QStringLiteral("serverPort"), text,
                                                    TelbusConfigData::Decimal, 0, 0xFFFF, 0));
    };
    // A change of address or of port rebuilds the title from the new value together with the
    // stored other one.
    if (name == QLatin1String("serverAddress"))
        changeWindowTitle(value, port(m_config->getParmValue(QStringLiteral("serverPort"))));
    else if (name == QLatin1String("serverPort"))
        changeWindowTitle(m_config->getParmValue(QStringLiteral("serverAddress")), port(value));
    else if (name == QLatin1String("EnableQueue"))
        setQueueEnabled(value.toInt() != 0);
    else if (name == QLatin1String("HexDisplayFormat"))
        m_hexDock->setDisplayFormat(value.toInt());
}

void MainWindow::setQueueEnabled(bool on)
{
    // Without reply matching a run would resend its awaited command until the reply bound: end it
    // as Pause does, so the operator's rows stay (Stop would empty the queue).
    if (!on && m_queueDock->isRunning()) {
        m_queueDock->slotPauseAutoSend();
        qWarning().noquote() << tr("The queue was switched off: its automatic sending is paused");
    }
    // The flag must be set before updateRoutes, which reads it to choose the routes.
    m_queueEnabled = on;
    m_fieldsDock->setQueueEnabled(on);
    updateRoutes();
    m_repeatDock->slotEnabledQueue(on);
    if (!on) {
        // Switching the queue back on does not show this dock again.
        m_queueDock->hide();
        qWarning().noquote() << tr(
            "Command queue is DISABLED. All comands will be sent directly to satellite!");
    }
}

void MainWindow::updateRoutes()
{
    TelbusFieldsZADockWidget *fields = m_fieldsDock;
    TelbusTableModel *history = m_historyModel.data();
    TelbusTableModel *queue = m_queueModel.data();
    // Each route is made at most once, whatever the switch was before.
    if (m_queueEnabled) {
        // With the queue on, edited commands and acks become queue rows instead of going straight
        // into the History.
        disconnect(fields, &TelbusFieldsZADockWidget::signalCmd2QueSend, history,
                   &TelbusTableModel::slotSentFromTree);
        disconnect(fields, &TelbusFieldsZADockWidget::signalCmd2QueSend, m_historyDock,
                   &TelbusHistoryDockWidget::slotIncreaseCounters);
        connect(fields, &TelbusFieldsZADockWidget::signalCmd2QueSend, queue,
                &TelbusTableModel::slotUpdateFromCmdEditor, Qt::UniqueConnection);
        connect(fields, &TelbusFieldsZADockWidget::signalAck2QueAdd, queue,
                &TelbusTableModel::slotUpdateFromCmdEditor, Qt::UniqueConnection);
        // Replies reach the queue's automatic sending only while the queue is on.
        connect(history, &TelbusTableModel::signalIncomingMsg, m_queueDock,
                &TelbusQueDockWidget::slotAnalyzeForProperACK, Qt::UniqueConnection);
    } else {
        // With the queue off, a sent command goes straight into the History and raises its
        // counters, and the queue no longer receives incoming messages.
        disconnect(history, &TelbusTableModel::signalIncomingMsg, m_queueDock,
                   &TelbusQueDockWidget::slotAnalyzeForProperACK);
        disconnect(fields, &TelbusFieldsZADockWidget::signalCmd2QueSend, queue,
                   &TelbusTableModel::slotUpdateFromCmdEditor);
        disconnect(fields, &TelbusFieldsZADockWidget::signalAck2QueAdd, queue,
                   &TelbusTableModel::slotUpdateFromCmdEditor);
        connect(fields, &TelbusFieldsZADockWidget::signalCmd2QueSend, history,
                &TelbusTableModel::slotSentFromTree, Qt::UniqueConnection);
        connect(fields, &TelbusFieldsZADockWidget::signalCmd2QueSend, m_historyDock,
                &TelbusHistoryDockWidget::slotIncreaseCounters, Qt::UniqueConnection);
    }
}

void MainWindow::hideSecondaryDocks()
{
    for (QDockWidget *dock :
         {static_cast<QDockWidget *>(m_hexDock), static_cast<QDockWidget *>(m_queueDock),
          static_cast<QDockWidget *>(m_scheduleDock), static_cast<QDockWidget *>(m_outputDock),
          static_cast<QDockWidget *>(m_repeatDock)}) {
        dock->hide();
        // The signal is emitted by hand, so whatever follows it learns of the hiding even when
        // hide() sends no event of its own, as for a dock not yet shown.
        emit dock->visibilityChanged(false);
    }
}

void MainWindow::setDockOptions()
{
    QMainWindow::DockOptions options;
    // The set is rebuilt from all checked entries; with only the nested and tabbed entries
    // checked, for example, the result is AllowNestedDocks | AllowTabbedDocks.
    for (QAction *action : qAsConst(m_viewOptions))
        if (action->isChecked())
            options |= QMainWindow::DockOption(action->data().toInt());
    QMainWindow::setDockOptions(options);
}

void MainWindow::setCorner(int id)
{
    static constexpr std::pair<Qt::Corner, Qt::DockWidgetArea> corners[] = {
        {Qt::TopLeftCorner, Qt::TopDockWidgetArea},        {Qt::TopLeftCorner, Qt::LeftDockWidgetArea},
        {Qt::TopRightCorner, Qt::TopDockWidgetArea},       {Qt::TopRightCorner, Qt::RightDockWidgetArea},
        {Qt::BottomLeftCorner, Qt::BottomDockWidgetArea},  {Qt::BottomLeftCorner, Qt::LeftDockWidgetArea},
        {Qt::BottomRightCorner, Qt::BottomDockWidgetArea}, {Qt::BottomRightCorner, Qt::RightDockWidgetArea}};
    // Ids 0 to 7 choose a corner and the area that takes it; id 3, for example, gives the
    // top-right corner to the right area. Any other id does nothing.
    if (id >= 0 && id < 8)
        QMainWindow::setCorner(corners[id].first, corners[id].second);
}

void MainWindow::switchLayoutDirection()
{
    // The direction is flipped for the whole application, based on this window's current
    // direction.
    QApplication::setLayoutDirection(layoutDirection() == Qt::LeftToRight ? Qt::RightToLeft
                                                                          : Qt::LeftToRight);
}

void MainWindow::slotActivatedTab(QDockWidget *dock)
{
    auto *history = qobject_cast<TelbusHistoryDockWidget *>(dock);
    // The dock's own throttled repaint (TableRepaintTimer) is what leaves a hidden tab stale.
    if (history && history->repaintThrottled())
        history->repaintVisibleRegion(true);
}

// Each call makes a new modal window; the closed ones stay hidden as the main window's children.
void MainWindow::slotShowHotKeysDialog()
{
    auto *dialog = new QDialog(this);
    dialog->setWindowTitle(tr("Hot keys"));
    dialog->setWindowFlags(dialog->windowFlags() & ~Qt::WindowContextHelpButtonHint);
    dialog->setModal(true);
    auto *layout = new QVBoxLayout(dialog);
    // Plain text keeps the label from treating the text as rich text.
    auto *label = new QLabel(AppTexts::hotKeysText());
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label, 0, Qt::AlignLeft);
    auto *ok = new QPushButton(QStringLiteral("Ok"));
    ok->setFixedWidth(60);
    layout->addWidget(ok, 0, Qt::AlignCenter);
    connect(ok, &QPushButton::pressed, dialog, &QDialog::close);
    dialog->show();
}

void MainWindow::slotShowAboutDialog()
{
    auto *dialog = new QDialog(this);
    dialog->setWindowTitle(tr("About"));
    dialog->setWindowFlags(dialog->windowFlags() & ~Qt::WindowContextHelpButtonHint);
    dialog->setModal(true);
    dialog->resize(320, 240);
    auto *layout = new QVBoxLayout(dialog);
    auto *label = new QLabel(AppTexts::aboutText());
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label, 0, Qt::AlignCenter);
    auto *ok = new QPushButton(tr("Ok"));
    ok->setFixedWidth(60);
    layout->addWidget(ok, 0, Qt::AlignCenter);
    connect(ok, &QPushButton::pressed, dialog, &QDialog::close);
    dialog->show();
}

void MainWindow::slotShowAboutQtDialog()
{
    // A headless run shows no Qt box, since there is nobody to answer it.
    if (!m_headless)
        QMessageBox::aboutQt(this, tr("Qt information"));
}

bool MainWindow::writeLayoutFile(const QString &path)
{
    return LayoutFile::write(this, path, m_dialogs);
}

bool MainWindow::readLayoutFile(const QString &path)
{
    // Racks are taken out while the state is read, so each one then goes where the layout had it,
    // or, when the layout does not know it, back onto the History's tabs instead of a slice of its own.
    for (InstrumentRackDockWidget *rack : qAsConst(m_racks))
        removeDockWidget(rack);
    // A refused file hides the secondary docks, while a file that cannot be opened leaves them as
    // they are.
    const bool read = LayoutFile::read(this, path, [this] { hideSecondaryDocks(); });
    for (InstrumentRackDockWidget *rack : qAsConst(m_racks))
        if (!read || !restoreDockWidget(rack))
            placeRackByHistory(rack);
    // A layout saved on a larger screen, or a rack that stood beside the History for a moment
    // before it joined its tabs, would leave the window larger than this screen.
    fitToScreen();
    return read;
}

void MainWindow::saveLayout()
{
    // An empty path, as from a cancelled prompt, writes nothing, but racks with changes are still
    // offered for saving.
    const QString path = m_dialogs->saveFileName(tr("Save layout"), QString(), QString());
    if (!path.isEmpty())
        writeLayoutFile(path);
    askSaveModifiedRacks(QString());
}

void MainWindow::loadLayout()
{
    const QString path = m_dialogs->openFileName(tr("Load layout"), QString(), QString());
    // A cancelled prompt leaves the current layout untouched.
    if (!path.isEmpty())
        readLayoutFile(path);
}

void MainWindow::slotOnClose()
{
    // A headless run writes no layout when it closes.
    if (m_headless)
        return;
    // A normal close writes through the operator's prompts, so a write failure shows a warning
    // box.
    if (!m_endingOnSignal) {
        writeLayoutFile(m_layoutPath);
        return;
    }
    // After the event loop a box would wait for a person who may not be there.
    QuietOperatorDialogs quiet;
    LayoutFile::write(this, m_layoutPath, &quiet);
}
