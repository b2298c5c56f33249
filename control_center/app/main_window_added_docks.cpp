// The main window's added queue and schedule docks ("Queue.2", "Command Schedule.3", ...).
#include "main_window.h"

#include "added_dock_names.h"
#include "command_schedule.h"
#include "dock_titles.h"
#include "editable_table_model.h"
#include "i_editable_table.h"
#include "read_only_table_model.h"
#include "telbus_config_data.h"
#include "telbus_fields_za_dock_widget.h"
#include "telbus_history_dock_widget.h"
#include "telbus_que_dock_widget.h"
#include "telbus_table_record.h"
#include "telbus_table_view.h"

#include <QMenu>

// Builds one added dock of this kind with its own empty editable model. It tabs the dock onto the
// standard dock at index 0, so docks must not be empty, then registers, shows and wires it;
// callers add the connections that differ by kind.
template <class Dock>
Dock *MainWindow::addedDock(QList<Dock *> &docks, QList<QAction *> &actions, const QString &title)
{
    // Only the added docks' names count toward the next number; the standard dock at index 0 is
    // skipped.
    QStringList live;
    for (int i = 1; i < docks.size(); ++i)
        live.append(docks.at(i)->objectName());
    QSharedPointer<EditableTableModel> model(new EditableTableModel(m_tree.data()));
    auto *dock = new Dock(AddedDockNames::name(title, AddedDockNames::nextNumber(live)), model, this);
    dock->setDockRegistry(&m_docks);
    dock->setOperatorDialogs(m_dialogs);
    tabifyDockWidget(docks.first(), dock);
    // One window-menu action per dock, appended in step with docks, so that closeAdded can take
    // the action at the same index as the dock.
    actions.append(m_windowMenu->addMenu(dock->dockMenu));
    docks.append(dock);
    m_docks.add(dock);
    dock->show();
    wireAddedTable(dock, model);
    return dock;
}

void MainWindow::wireAddedTable(i_EditableTable *dock, const QSharedPointer<EditableTableModel> &model)
{
    // Edits made in the Fields dock reach this model, and the other way round a new current row
    // asks the model for its packet, whose answer fills the Fields dock through
    // slotUpdateFieldsFromTable.
    connect(m_fieldsDock, &TelbusFieldsZADockWidget::signalCmdInQueUpdate, model.data(),
            &TelbusTableModel::slotCommandChanged);
    connect(dock, &i_EditableTable::signalDeleteFromQue, model.data(), &TelbusTableModel::slotDeleteFromBtn);
    connect(dock->view()->selectionModel(), &QItemSelectionModel::currentChanged, model.data(),
            &TelbusTableModel::slotNewCmdPacketEditFromSel);
    connect(model.data(), &TelbusTableModel::signalNewCmdPacketEdit, this,
            &MainWindow::slotUpdateFieldsFromTable);
}

void MainWindow::slotOnAddNewTelbusQueDock()
{
    auto *dock = addedDock(m_queueDocks, m_queueMenuActions, DockTitles::queue());
    connect(dock, &ZADockWidget::onCloseWidget, this, &MainWindow::slotOnCloseTelbusQueDock);
    // Each send from this queue is inserted into the shared History model and counted by the
    // History dock.
    connect(dock, &TelbusQueDockWidget::signalSendFromQue, m_historyModel.data(),
            &TelbusTableModel::slotInsertFromQue);
    connect(dock, &TelbusQueDockWidget::signalSendFromQue, m_historyDock,
            &TelbusHistoryDockWidget::slotIncreaseCounters);
    // Messages arriving in the History are handed to this queue, which looks among them for its
    // acknowledgements.
    connect(m_historyModel.data(), &TelbusTableModel::signalIncomingMsg, dock,
            &TelbusQueDockWidget::slotAnalyzeForProperACK);
}

void MainWindow::slotOnAddNewCommandSchedule()
{
    auto *dock = addedDock(m_scheduleDocks, m_scheduleMenuActions, DockTitles::schedule());
    connect(dock, &ZADockWidget::onCloseWidget, this, &MainWindow::slotOnCloseCommandSchedule);
    connect(dock, &CommandSchedule::scheduleReady, m_historyModel.data(),
            &TelbusTableModel::slotInsertFromQue);
    connect(dock, &CommandSchedule::scheduleReady, m_historyDock,
            &TelbusHistoryDockWidget::slotIncreaseCounters);
    // Without a configuration the schedule gets no parameter changes.
    if (m_config)
        connect(m_config.data(), &TelbusConfigData::parmChanged, dock, &CommandSchedule::slotParamChanged);
}

template <class Dock>
bool MainWindow::closeAdded(QList<Dock *> &docks, QList<QAction *> &actions, const QString &name)
{
    // Found by its own pointer among the added docks: the standard dock at index 0 never closes here.
    for (int i = 1; i < docks.size(); ++i) {
        Dock *dock = docks.at(i);
        if (dock->objectName() != name)
            continue;
        docks.removeAt(i);
        // Taken at the same index as the dock, since actions is kept parallel to docks.
        QAction *entry = actions.takeAt(i);
        m_windowMenu->removeAction(entry);
        m_docks.remove(dock);
        dock->hide();
        removeDockWidget(dock);
        // Deleted only once the event loop is back, as this runs from the dock's own close signal.
        // A name that matches no added dock leaves everything as it was and returns false.
        dock->deleteLater();
        return true;
    }
    return false;
}

void MainWindow::slotOnCloseTelbusQueDock(QString name)
{
    closeAdded(m_queueDocks, m_queueMenuActions, name);
}

void MainWindow::slotOnCloseCommandSchedule(QString name)
{
    closeAdded(m_scheduleDocks, m_scheduleMenuActions, name);
}
