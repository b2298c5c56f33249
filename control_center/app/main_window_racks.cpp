// The main window's instrument racks: one per rack file at start-up, new and destroyed ones, and
// the fan-out of records and menus to every rack.
#include "main_window.h"

#include "create_dock_widget_dialog.h"
#include "dock_titles.h"
#include "file_fault.h"
#include "gadgets_master.h"
#include "instrument_rack_dock_widget.h"
#include "operator_dialogs.h"
#include "outside_text.h"
#include "rack_file_name.h"
#include "read_only_table_model.h"
#include "telbus_history_dock_widget.h"
#include "telbus_table_record.h"
#include "tool_bar.h"
#include "tree_item.h"
#include "tree_model.h"

#include <QCloseEvent>
#include <QDir>
#include <QMenu>
#include <QtDebug>

// Creates, checks, places and removes the main window's instrument racks, and passes incoming
// records and context menus on to each of them. newRack builds a rack wired to the shared dialogs
// and tree model and puts its menu and show action in the window; hostRack then registers it in
// m_racks, the destroy menu and m_docks, and tabs it with the history dock. Racks come from the
// *.zir files of the rack folder at start-up or from a name the operator types, and
// rackNameClashes must pass before either is hosted. askSaveModifiedRacks and endOnSignal deal
// with racks left unsaved when the window closes or the program is stopped.
InstrumentRackDockWidget *MainWindow::newRack(const QString &title)
{
    auto *rack = new InstrumentRackDockWidget(title, this);
    rack->setDialogs(m_dialogs);
    rack->setTreeModel(m_tree.data());
    m_windowMenu->addMenu(rack->dockMenu);
    m_viewsToolBar->addAction(rack->actionShow);
    return rack;
}

void MainWindow::hostRack(InstrumentRackDockWidget *rack)
{
    rack->setRackDir(m_rackDir);
    // The rack goes to the end of m_racks and its action to the end of the destroy menu, so both
    // lists keep the same order; destroyDockWidget relies on that to map an action to its rack by
    // position.
    m_racks.append(rack);
    m_destroyMenu->setEnabled(true);
    m_destroyMenu->addAction(rack->objectName());
    m_docks.add(rack);
    // A command sent from a rack's button is both inserted into the history model and counted by
    // the history dock.
    connect(rack, &InstrumentRackDockWidget::signalCommandFromButton, m_historyModel.data(),
            &TelbusTableModel::slotInsertFromQue);
    connect(rack, &InstrumentRackDockWidget::signalCommandFromButton, m_historyDock,
            &TelbusHistoryDockWidget::slotIncreaseCounters);
    tabifyDockWidget(m_historyDock, rack);
}

void MainWindow::placeRackByHistory(InstrumentRackDockWidget *rack)
{
    // The rack joins the right dock area before it is tabbed with the history dock.
    addDockWidget(Qt::RightDockWidgetArea, rack);
    tabifyDockWidget(m_historyDock, rack);
    rack->show();
}

void MainWindow::loadRacks()
{
    const QDir folder(m_rackDir);
    // Only regular files are listed, sorted by name without regard to case, so racks load
    // alphabetically and the first of two clashing files wins: if "a.zir" and "B.zir" both name
    // their rack "Power", "a.zir" loads and "B.zir" is refused with a warning.
    const QStringList files =
        folder.entryList({QStringLiteral("*.zir")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QString &file : files)
        addRackFromFile(folder.filePath(file));
    raiseHistory();
}

bool MainWindow::rackNameClashes(const QString &name, const QString &file,
                                 const InstrumentRackDockWidget *except) const
{
    if (name.isEmpty())
        return true;
    if (QDockWidget *dock = m_docks.find(name); dock && dock != except)
        return true;
    for (InstrumentRackDockWidget *rack : qAsConst(m_racks))
        // Files compared as Windows and macOS compare them: "Power.zir" and "power.zir" are one.
        if (rack != except && (rack->objectName() == name || RackFileName::sameFile(rack->rackFile(), file)))
            return true;
    return false;
}

InstrumentRackDockWidget *MainWindow::addRackFromFile(const QString &path)
{
    InstrumentRackDockWidget *rack = newRack(tr("rack"));
    addDockWidget(Qt::RightDockWidgetArea, rack);
    rack->importRackFromFile(path, m_gadgets);
    // The name is the rack's layout key and its file name: a second rack under a taken name would
    // replace a dock in the layout or overwrite another rack's file.
    if (rackNameClashes(rack->objectName(), rack->rackFile(), rack)) {
        m_dialogs->warning(tr("Instrument rack"),
                           tr("The rack file \"%1\" was not loaded: its rack name \"%2\" is empty or taken")
                               .arg(OutsideText::escaped(QDir::toNativeSeparators(path)),
                                    OutsideText::escaped(rack->objectName())),
                           FileFault::marked());
        removeDockWidget(rack);
        rack->setWindowModified(false); // its file stays as it is
        delete rack;
        // A rejected rack leaves no trace in m_racks or the destroy menu; loadRacks ignores the
        // null result and goes on with the next file.
        return nullptr;
    }
    hostRack(rack);
    return rack;
}

InstrumentRackDockWidget *MainWindow::addNamedRack(const QString &name, Qt::DockWidgetArea area)
{
    // The name becomes the rack's object name, its layout key and its file name: it must be
    // non-empty, unique, and a file name as it stands, in any script.
    const QString trimmed = name.trimmed();
    // The check runs on the trimmed name, so " Power " is tested and stored as "Power", while the
    // warnings quote the name as it was typed.
    const RackFileName::Problem problem = RackFileName::nameProblem(trimmed);
    // A name that is too long gets its own message with the byte count; every other problem, and
    // every clash, gets the shared message below.
    if (problem == RackFileName::Problem::TooLong) {
        m_dialogs->warning(tr("New instrument panel"),
                           tr("The panel name is too long to be a file name: its file would take %1 "
                              "bytes, more than %2: \"%3\"")
                               .arg(RackFileName::fileNameBytes(trimmed))
                               .arg(RackFileName::MaxFileNameBytes)
                               .arg(name));
        return nullptr;
    }
    if (problem != RackFileName::Problem::None ||
        rackNameClashes(trimmed, RackFileName::pathInFolder(m_rackDir, trimmed), nullptr)) {
        m_dialogs->warning(tr("New instrument panel"),
                           tr("The panel needs a name of its own that can stand as a file name (none of "
                              "<>:\"/\\|?*, no device name such as CON or NUL): \"%1\"")
                               .arg(name));
        return nullptr;
    }
    InstrumentRackDockWidget *rack = newRack(trimmed);
    rack->setRackName(trimmed);
    // A real area places the rack there at once; NoDockWidgetArea asks restoreDockWidget to place
    // it from the saved window state, which returns false when that state holds no place for it.
    const bool placed =
        area != Qt::NoDockWidgetArea ? (addDockWidget(area, rack), true) : restoreDockWidget(rack);
    if (!placed) {
        qWarning().noquote() << tr("Failed to restore dock widget");
        // Deleted before hostRack, so the failed rack never reaches m_racks or the destroy menu.
        delete rack;
        return nullptr;
    }
    hostRack(rack);
    return rack;
}

void MainWindow::createDockWidget()
{
    CreateDockWidgetDialog dialog(this);
    // In headless mode the dialog is never executed and no rack is made.
    if (m_headless || dialog.exec() != QDialog::Accepted)
        return;
    addNamedRack(dialog.dockObjectName(), dialog.dockLocation());
}

void MainWindow::destroyDockWidget(QAction *action)
{
    const int index = m_destroyMenu->actions().indexOf(action);
    // The action's position in the destroy menu is the rack's index in m_racks; an unknown action
    // or an index outside the list is ignored.
    if (index < 0 || index >= m_racks.size())
        return;
    InstrumentRackDockWidget *rack = m_racks.takeAt(index);
    m_docks.remove(rack);
    removeDockWidget(rack);
    // Both rack and action are deleted later because this slot runs from the action's own trigger.
    rack->deleteLater();
    m_destroyMenu->removeAction(action);
    action->deleteLater();
    // The menu greys out with the last rack; hostRack enables it again.
    m_destroyMenu->setEnabled(!m_racks.isEmpty());
}

void MainWindow::slotIncomingMsgHandle(QSharedPointer<TelbusTableRecord> rec)
{
    // Every rack receives the same shared record, in the order the racks were hosted.
    for (InstrumentRackDockWidget *rack : qAsConst(m_racks))
        rack->slotNewData(rec);
}

void MainWindow::slotCreateGraphFromField(QMenu *menu, TreeItem *item, uint fieldNum)
{
    // Each rack is offered the same menu to add its own graph entries for the field.
    for (InstrumentRackDockWidget *rack : qAsConst(m_racks))
        rack->slotConnectField2GraphSubmenu(menu, item, fieldNum);
}

void MainWindow::slotCreateButtonFromQue(QMenu *menu, QList<TelbusTableRecord *> queList)
{
    // Each rack is offered the same menu to add its own button entries for the queued records.
    for (InstrumentRackDockWidget *rack : qAsConst(m_racks))
        rack->slotCreateButtonFromQueueSubmenu(menu, queList);
}

void MainWindow::askSaveModifiedRacks(const QString &question)
{
    const auto anyModified = [this] {
        for (InstrumentRackDockWidget *rack : qAsConst(m_racks))
            if (rack->isWindowModified())
                return true;
        return false;
    };
    // The question repeats as long as any rack is still modified after an export pass.
    while (anyModified()) {
        const QString text = question.isEmpty() ? tr("\nDo you want to save changes?\n") : question;
        // Any answer but Save, including closing the box, returns at once and leaves the racks
        // unsaved.
        if (m_dialogs->question(tr("Unsaved changes in plots"), text, QMessageBox::Save | QMessageBox::Cancel,
                                QMessageBox::Cancel) != QMessageBox::Save)
            return;
        for (InstrumentRackDockWidget *rack : qAsConst(m_racks))
            if (rack->isWindowModified())
                rack->slotExportRackToFile(false);
    }
}

void MainWindow::endOnSignal()
{
    // Told again when the stop came before the main loop ran: the racks are named once.
    if (m_endingOnSignal)
        return;
    // Only warnings are written here; nothing is saved.
    m_endingOnSignal = true;
    for (InstrumentRackDockWidget *rack : qAsConst(m_racks))
        if (rack->isWindowModified())
            qWarning().noquote() << QStringLiteral(
                                        "The changes to instrument rack \"%1\" were not saved: the "
                                        "control center was stopped by a signal")
                                        .arg(OutsideText::escaped(rack->objectName()));
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    askSaveModifiedRacks(tr("\nDo you want to save changes before exit?\n"));
    QMainWindow::closeEvent(event);
}
