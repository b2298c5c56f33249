#pragma once

#include "dock_registry.h"

#include <QList>
#include <QMainWindow>
#include <QMargins>
#include <QPointer>
#include <QSharedPointer>

#include <memory>

class CmdRepeatDockWidget;
class CmdTreeDockWidget;
class CommandSchedule;
class EditableTableModel;
class GadgetsMaster;
class i_EditableTable;
class OperatorDialogs;
class OutputDockWidget;
class QAction;
class QMenu;
class ReadOnlyTableModel;
class TelbusConfigData;
class TelbusFieldsZADockWidget;
class TelbusHexDockWidget;
class TelbusHistoryDockWidget;
class TelbusQueDockWidget;
class TelbusTableRecord;
class ToolBar;
class TreeItem;
class TreeModel;
class ZADockWidget;
class DeviceProfile;
class LogImporter;
class QTableWidget;
class TelbusDataModel;
class TelbusLog;
class TleUpdatePrompts;
class InstrumentRackDockWidget;
class TableModelFirmwarePort;
class TelbusFWManager;
class TelbusFWManagerDialog;

// The control center's window: the four shared table models, the standard docks around them,
// menus, the Views tool bar, the title, and the routes between the docks that depend on the
// queue switch. Start-up (ControlCenterApp) builds it and makes the remaining connections.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    // Rows kept by the History when HistoryDepth is absent or 0.
    static constexpr uint kDefaultHistoryDepth = 100000;

    MainWindow(QSharedPointer<TelbusConfigData> config, QSharedPointer<TreeModel> tree,
               QSharedPointer<GadgetsMaster> gadgets, OperatorDialogs *dialogs, QWidget *parent = nullptr,
               Qt::WindowFlags flags = Qt::WindowFlags());
    ~MainWindow() override;

    QSharedPointer<ReadOnlyTableModel> historyModel() const { return m_historyModel; }
    QSharedPointer<EditableTableModel> queueModel() const { return m_queueModel; }
    QSharedPointer<EditableTableModel> scheduleModel() const { return m_scheduleModel; }
    QSharedPointer<ReadOnlyTableModel> repeatModel() const { return m_repeatModel; }

    const DockRegistry &docks() const { return m_docks; }
    CmdTreeDockWidget *treeDock() const { return m_treeDock; }
    TelbusHexDockWidget *hexDock() const { return m_hexDock; }
    TelbusQueDockWidget *queueDock() const { return m_queueDock; }
    CommandSchedule *scheduleDock() const { return m_scheduleDock; }
    TelbusHistoryDockWidget *historyDock() const { return m_historyDock; }
    LogImporter *logImporter() const { return m_importer.get(); }
    TelbusFieldsZADockWidget *fieldsDock() const { return m_fieldsDock; }
    OutputDockWidget *outputDock() const { return m_outputDock; }
    CmdRepeatDockWidget *repeatDock() const { return m_repeatDock; }
    QList<TelbusQueDockWidget *> addedQueueDocks() const { return m_queueDocks.mid(1); }
    QList<CommandSchedule *> addedScheduleDocks() const { return m_scheduleDocks.mid(1); }
    QMenu *windowMenu() const { return m_windowMenu; }
    ToolBar *viewsToolBar() const { return m_viewsToolBar; }
    TelbusFWManagerDialog *firmwareDialog() const { return m_firmwareDialog; }

    void centerOnScreen();
    void setQueueEnabled(bool on);
    bool isQueueEnabled() const { return m_queueEnabled; }
    void hideSecondaryDocks();
    // Tabs and sizes for a first start without a layout file, in a window of `size` or, on a
    // smaller screen, of the screen's size.
    void arrangeFirstLayout(const QSize &size = QSize(1024, 768));
    // Makes the window no larger than the screen it is on (as far as its docks let it) and moves it,
    // with its frame, wholly onto that screen. Once shown, it fits again when the window manager's
    // frame first becomes known.
    void fitToScreen();
    void raiseHistory();
    void connectParametersAction(QDialog *dialog);
    // Headless runs keep the operator's layout file as it is.
    void setLayoutPath(const QString &path) { m_layoutPath = path; }
    QString layoutPath() const { return m_layoutPath; }
    bool writeLayoutFile(const QString &path);
    bool readLayoutFile(const QString &path);
    void setHeadless(bool headless) { m_headless = headless; }
    // Racks: one per "*.zir" file of the folder ("resources/racks/" unless set), in name order.
    void setRackDir(const QString &folder) { m_rackDir = folder; }
    void loadRacks();
    InstrumentRackDockWidget *addRackFromFile(const QString &path);
    // A new, empty rack under a name that no rack has; null (with a warning) for an empty or taken name.
    InstrumentRackDockWidget *addNamedRack(const QString &name, Qt::DockWidgetArea area);
    const QList<InstrumentRackDockWidget *> &racks() const { return m_racks; }
    QMenu *destroyMenu() const { return m_destroyMenu; }
    // The callsign chooser of "Open log by callsign...", once it has been built.
    QDialog *callsignDialog() const { return m_callsignDialog; }
    void askSaveModifiedRacks(const QString &question);
    // The program ends on a termination signal, with no question: each rack with unsaved
    // changes gets a line in the error log, and the layout is written at quit with its failures
    // reported as warnings rather than boxes.
    void endOnSignal();
    // The message log and the device descriptions, from start-up: the log import, the History
    // save and the device profiles work on them.
    void setMessageLog(QSharedPointer<TelbusLog> log, TelbusDataModel *descriptions);
    QString currentLogFile() const { return m_currentLogFile; }

protected:
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;
    // The available area of the screen the window is on.
    virtual QRect availableArea() const;
    // The frame around the window as the platform gives it: under X11 none until the window
    // manager has framed the mapped window.
    virtual QMargins windowFrame() const;

public slots:
    void slotUpdateFieldsFromTable(QSharedPointer<TelbusTableRecord> rec);
    void slotUpdateFieldsFromPacketDef(TreeItem *item);
    void slotCallsignReceived(QString callsign);
    void slot_current_regular_history_log_file_changed(QString filepath) { m_currentLogFile = filepath; }
    void changeWindowTitle(QString addr, ushort port);
    void changeWindowTitle(QString addr) { changeWindowTitle(addr, 0); }
    void changeWindowTitle() { changeWindowTitle(QString(), 0); }
    void slotParmChanged(QString name, QString value);
    void setDockOptions();
    void setCorner(int id);
    void switchLayoutDirection();
    void slotActivatedTab(QDockWidget *dock);
    void slotShowHotKeysDialog();
    void slotShowAboutDialog();
    void slotShowAboutQtDialog();
    void slotFWManagerDialog();
    void slotIncomingMsgHandle(QSharedPointer<TelbusTableRecord> rec);
    void slotCreateGraphFromField(QMenu *menu, TreeItem *item, uint fieldNum);
    void slotCreateButtonFromQue(QMenu *menu, QList<TelbusTableRecord *> queList);
    void createDockWidget();
    void destroyDockWidget(QAction *action);
    void openLog();
    void openLogCallsign();
    void saveLog();
    void saveProfile();
    void loadProfile();
    void slotDownloadTle();
    void slotCallsignDlgCloseAccept();
    // The end of a callsign scan: the chooser of the callsigns found.
    void showCallsignChooser(const QStringList &callsigns);
    void slotOnAddNewTelbusQueDock();
    void slotOnCloseTelbusQueDock(QString name);
    void slotOnAddNewCommandSchedule();
    void slotOnCloseCommandSchedule(QString name);
    void saveLayout();
    void loadLayout();
    void slotOnClose();

private:
    void createViewsToolBar();
    void createMenus();
    void createTableModels();
    void createDockWidgets();
    void placeDock(ZADockWidget *dock, Qt::DockWidgetArea area, bool onViewsBar = true);
    template <class Dock>
    Dock *addedDock(QList<Dock *> &docks, QList<QAction *> &actions, const QString &title);
    void wireAddedTable(i_EditableTable *dock, const QSharedPointer<EditableTableModel> &model);
    template <class Dock>
    bool closeAdded(QList<Dock *> &docks, QList<QAction *> &actions, const QString &name);
    void updateRoutes();
    InstrumentRackDockWidget *newRack(const QString &title);
    void hostRack(InstrumentRackDockWidget *rack);
    // True when a rack of this name, saving to `file`, could not be told apart: an empty name, the
    // name of a dock or of another rack, or the file another rack saves to.
    bool rackNameClashes(const QString &name, const QString &file,
                         const InstrumentRackDockWidget *except) const;
    void placeRackByHistory(InstrumentRackDockWidget *rack);

    QSharedPointer<TelbusConfigData> m_config;
    QSharedPointer<TreeModel> m_tree;
    QSharedPointer<GadgetsMaster> m_gadgets;
    OperatorDialogs *m_dialogs;
    DockRegistry m_docks;

    QSharedPointer<ReadOnlyTableModel> m_historyModel;
    QSharedPointer<EditableTableModel> m_queueModel;
    QSharedPointer<EditableTableModel> m_scheduleModel;
    QSharedPointer<ReadOnlyTableModel> m_repeatModel;

    ToolBar *m_viewsToolBar = nullptr;
    QMenu *m_windowMenu = nullptr;
    QMenu *m_viewMenu = nullptr;
    QMenu *m_utilitiesMenu = nullptr;
    QMenu *m_helpMenu = nullptr;
    QAction *m_parametersAction = nullptr;
    QList<QAction *> m_viewOptions;

    CmdTreeDockWidget *m_treeDock = nullptr;
    TelbusHexDockWidget *m_hexDock = nullptr;
    TelbusQueDockWidget *m_queueDock = nullptr;
    CommandSchedule *m_scheduleDock = nullptr;
    TelbusHistoryDockWidget *m_historyDock = nullptr;
    TelbusFieldsZADockWidget *m_fieldsDock = nullptr;
    OutputDockWidget *m_outputDock = nullptr;
    CmdRepeatDockWidget *m_repeatDock = nullptr;
    QList<TelbusQueDockWidget *> m_queueDocks;
    QList<CommandSchedule *> m_scheduleDocks;
    QList<QAction *> m_queueMenuActions, m_scheduleMenuActions;

    QSharedPointer<TelbusLog> m_log;
    std::unique_ptr<LogImporter> m_importer;
    std::unique_ptr<DeviceProfile> m_profiles;
    TleUpdatePrompts *m_tlePrompts = nullptr;
    QDialog *m_callsignDialog = nullptr;
    QTableWidget *m_callsignTable = nullptr;
    QList<InstrumentRackDockWidget *> m_racks;
    QMenu *m_destroyMenu = nullptr;
    QString m_rackDir = QStringLiteral("resources/racks/");
    QString m_layoutPath;
    QString m_currentLogFile;
    QString m_callsign;
    QString m_baseTitle;
    bool m_queueEnabled = false;
    bool m_routesMade = false;
    bool m_headless = false;
    bool m_endingOnSignal = false;
    // Shown, and the frame not yet changed from the one it had then.
    bool m_fitWhenFramed = false;
    QMargins m_frameAtShow;
    // One firmware manager, shown again on each use.
    TableModelFirmwarePort *m_firmwarePort = nullptr;
    TelbusFWManager *m_firmwareEngine = nullptr;
    TelbusFWManagerDialog *m_firmwareDialog = nullptr;
};
