/*
 * Builds an instrument rack inside a dock: custom plots whose graphs are fed from received records
 * through a GraphBinding, field watches fed by signalNewFieldData, command buttons clicked by
 * digit hot keys, and gadget views. Records enter through slotNewData, which appends points and
 * marks their plots, and the replot timer redraws marked plots in turns. Context menus store an
 * item's list index in their remove action's data, which actionIndex reads back in the slot. Edits
 * call markModified; reading a rack file or saving one successfully clears the window's modified
 * mark.
 */
#include "instrument_rack_dock_widget.h"

#include "abstract_gadget.h"
#include "completed_save_name.h"
#include "file_fault.h"
#include "gadget_graphics_scene.h"
#include "gadgets_master.h"
#include "outside_text.h"
#include "point_range_rules.h"
#include "quiet_operator_dialogs.h"
#include "rack_file_name.h"
#include "rack_file_reader.h"
#include "rack_file_writer.h"
#include "telbus_field_record.h"
#include "telbus_table_record.h"
#include "tree_item.h"
#include "tree_model.h"
#include "zmt_command_button.h"
#include "zmt_custom_plot.h"
#include "zmt_field_view.h"
#include "zmt_graph.h"

#include <QCursor>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGraphicsView>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QVBoxLayout>

InstrumentRackDockWidget::InstrumentRackDockWidget(const QString &title, QWidget *parent,
                                                   Qt::WindowFlags flags)
    : ZADockWidget(title, parent, flags), mOwnDialogs(new QuietOperatorDialogs), mDialogs(mOwnDialogs.get())
{
    // Each tick of the replot timer redraws plots marked as having new data; createCustomPlot
    // starts it.
    connect(&mReplotTimer, &QTimer::timeout, this, &InstrumentRackDockWidget::handleTimeoutReplot);
    setupRackUi();
}

InstrumentRackDockWidget::~InstrumentRackDockWidget() = default;

void InstrumentRackDockWidget::setDialogs(OperatorDialogs *dialogs)
{
    // A null pointer restores the rack's own dialogs, so mDialogs always points at a dialogs
    // object.
    mDialogs = dialogs ? dialogs : mOwnDialogs.get();
}

void InstrumentRackDockWidget::setupRackUi()
{
    mInner = new QMainWindow(this);
    mForm.setupUi(mInner);
    mForm.groupWatch->hide();
    mForm.groupActions->hide();
    // The action's text flips between Disable and Enable in slotEnableRack.
    mEnableAction = mForm.menubar->addAction(tr("Disable"));
    connect(mForm.actionAutoscale, &QAction::toggled, this, &InstrumentRackDockWidget::slotAutoscaleChange);
    connect(mEnableAction, &QAction::triggered, this,
            qOverload<bool>(&InstrumentRackDockWidget::slotEnableRack));
    connect(mForm.actionCustomPlot, &QAction::triggered, this,
            qOverload<bool>(&InstrumentRackDockWidget::slotAddCustomPlot));
    connect(mForm.actionExport, &QAction::triggered, this, [this] { slotExportRackToFile(false); });
    // QMainWindow always makes itself a top-level window: as a window it would open on its own and
    // stop key presses from reaching the rack's hot keys.
    mInner->setWindowFlags(Qt::Widget);
    setWidget(mInner);
}

void InstrumentRackDockWidget::setRackName(const QString &name)
{
    setObjectName(name);
    // "[*]" is where Qt shows the window's modified mark, which a read or a successful save
    // clears.
    setWindowTitle(name + QStringLiteral(" [*]"));
    if (actionShow) {
        actionShow->setText(name);
        // The views tool bar's button would take a name from a rack file as rich text.
        actionShow->setToolTip(OutsideText::asRichText(name));
    }
    if (dockMenu)
        dockMenu->setTitle(name);
}

void InstrumentRackDockWidget::slotEnableRack(bool)
{
    slotEnableRack();
}

void InstrumentRackDockWidget::slotEnableRack()
{
    // Each trigger toggles; while disabled, slotNewData drops records, so neither graphs nor
    // watches update.
    mEnabled = !mEnabled;
    mEnableAction->setText(mEnabled ? tr("Disable") : tr("Enable"));
}

void InstrumentRackDockWidget::slotAutoscaleChange(bool toggled)
{
    mAutoscale = toggled;
}

// Plots

void InstrumentRackDockWidget::slotAddCustomPlot(bool)
{
    slotAddCustomPlot();
}

void InstrumentRackDockWidget::slotAddCustomPlot()
{
    if (mDialog)
        return;
    mDialog = new AddPlotDialog(this);
    mDialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(mDialog, &QDialog::accepted, this, &InstrumentRackDockWidget::slotAddCustomPlotFromDialog);
    mDialog->open();
}

void InstrumentRackDockWidget::slotAddCustomPlotFromDialog()
{
    if (mDialog)
        addCustomPlotFrom(mDialog->input());
}

bool InstrumentRackDockWidget::addCustomPlotFrom(const AddPlotDialog::Input &in)
{
    QString error;
    // settingsFrom gets the current time; on failure it fills error, shown as a warning, and no
    // plot is made.
    const auto settings = AddPlotDialog::settingsFrom(in, QDateTime::currentMSecsSinceEpoch(), &error);
    if (!settings) {
        mDialogs->warning(tr("Add new custom plot"), error);
        return false;
    }
    createCustomPlot(*settings);
    markModified();
    return true;
}

ZmtCustomPlot *InstrumentRackDockWidget::createCustomPlot(const CustomPlotSettings &settings)
{
    auto *plot = new ZmtCustomPlot(settings, this, mForm.groupPlots);
    plot->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(plot, &QWidget::customContextMenuRequested, this,
            &InstrumentRackDockWidget::contextMenuRequestPlot);
    mForm.plotsLayout->addWidget(plot);
    mPlots.append(plot);
    // Each new plot restarts the replot timer with the rack's period.
    mReplotTimer.start(mReplotPeriod);
    return plot;
}

void InstrumentRackDockWidget::removeCustomPlot(ZmtCustomPlot *plot)
{
    if (!plot || !mPlots.contains(plot))
        return;
    mForm.plotsLayout->removeWidget(plot);
    // Graphs are unbound before the plot is deleted, so the binding holds no pointer to them once
    // deleteLater runs; each unbind also marks the rack changed.
    for (int i = 0; i < plot->graphCount(); ++i)
        unbindGraph(plot->graph(i));
    mPlots.removeAll(plot);
    plot->clearItems();
    plot->replot();
    plot->deleteLater();
    markModified();
}

int InstrumentRackDockWidget::actionIndex() const
{
    // Menu actions carry their item's list index in data; a call that does not come from an
    // action, or data that is not an integer, gives -1.
    auto *action = qobject_cast<QAction *>(sender());
    if (!action || !action->data().isValid())
        return -1;
    bool ok = false;
    const int index = action->data().toInt(&ok);
    return ok ? index : -1;
}

void InstrumentRackDockWidget::slotRemoveCustomPlot()
{
    const int i = actionIndex();
    // The index was stored when the menu was built, so it is checked against the current list
    // size.
    if (i >= 0 && i < mPlots.size())
        removeCustomPlot(mPlots.at(i));
}

void InstrumentRackDockWidget::slotConnectField2Graph()
{
    const int i = actionIndex();
    if (i >= 0 && i < mPlots.size())
        connectFieldToGraph(mPlots.at(i), mPendingLeaf, mPendingFieldId);
}

// Graph binding

QCPGraph *InstrumentRackDockWidget::connectFieldToGraph(ZmtCustomPlot *plot, TreeItem *leaf, uint fieldId)
{
    if (!plot || !leaf || !leaf->packet)
        return nullptr;
    const TelbusFieldRecord *field = leaf->packet->field(int(fieldId));
    if (!field) {
        qCritical().noquote()
            << tr("field %1 not found in %2").arg(fieldId).arg(OutsideText::escaped(leaf->packet->PacName));
        return nullptr;
    }
    // n counts every graph bound in the rack before this one; the scatter shape cycles with period
    // 14 and the pen colour with period 11, so the graph added at n = 11 repeats the colour of n =
    // 0 with another shape.
    const int n = mBinding.graphCount();
    ZmtGraph *graph = plot->addZmtGraph();
    graph->setName(tr("%1: %2 - %3").arg(leaf->device.DevName, leaf->packet->PacName, field->FldName));
    graph->setLineStyle(QCPGraph::lsLine);
    graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ScatterShape(n % 14 + 1), 6));
    graph->setPen(QPen(QColor(Qt::GlobalColor(n % 11 + 7)), 1));
    plot->replotWhenVisible();
    // Built from the leaf's device address and the packet's id, the same pair slotNewData looks
    // records up by.
    const GraphKey key{quint32(leaf->device.DevAddress), leaf->packet->PacId, quint32(fieldId)};
    mBinding.bind(graph, key);
    markModified();
    return graph;
}

QCPGraph *InstrumentRackDockWidget::connectFieldToGraphByIds(ZmtCustomPlot *plot, const GraphKey &key)
{
    // Resolves the ids through the satellite map; a missing message or field is reported as a file
    // fault and no graph is added.
    TreeItem *leaf = mTree ? mTree->findPacketItem(key.devAddress, key.msgId) : nullptr;
    if (!leaf || !leaf->packet) {
        FileFault::critical(tr("Can't find message %1 for device %2. Maybe invalid satellite device map.")
                                .arg(key.msgId)
                                .arg(key.devAddress));
        return nullptr;
    }
    if (!leaf->packet->field(int(key.fieldId))) {
        FileFault::critical(
            tr("Can't find field %1 in message %2 for device %3. Maybe invalid satellite device map.")
                .arg(key.fieldId)
                .arg(key.msgId)
                .arg(key.devAddress));
        return nullptr;
    }
    return connectFieldToGraph(plot, leaf, key.fieldId);
}

void InstrumentRackDockWidget::unbindGraph(QCPGraph *graph)
{
    // Only a graph that was actually bound marks the rack changed.
    if (mBinding.unbind(graph))
        markModified();
}

void InstrumentRackDockWidget::slotNewData(QSharedPointer<TelbusTableRecord> rec)
{
    if (!mEnabled || !rec || !rec->treeLeaf)
        return;
    const quint32 device = quint32(rec->treeLeaf->device.DevAddress);
    const quint32 message = rec->packetHeader.PacId;
    // Each target is one bound graph with the field id that picks its value from the record.
    const QList<GraphBinding::Target> targets = mBinding.targets(device, message);
    if (!targets.isEmpty()) {
        // x is the record's creation time in UTC milliseconds since the epoch, shared by every
        // graph this record feeds.
        const double x = double(rec->created.toUTC().toMSecsSinceEpoch());
        for (const GraphBinding::Target &t : targets) {
            // No value for the field means no reading: never plot it as 0.
            const QVariant v = rec->fieldValues.value(int(t.fieldId));
            bool ok = false;
            // A value that does not convert to a number leaves ok false and adds no point.
            const double y = v.isValid() ? v.toDouble(&ok) : 0;
            if (ok)
                appendGraphPoint(t.graph, x, y);
        }
    }
    // Emitted for every record while the rack is enabled, with or without graphs, because the
    // watches listen to it.
    emit signalNewFieldData(rec);
}

void InstrumentRackDockWidget::appendGraphPoint(QCPGraph *graph, double x, double y)
{
    auto *capped = qobject_cast<ZmtGraph *>(graph);
    // Only a ZmtGraph whose parent plot is a ZmtCustomPlot takes points; any other graph is
    // ignored.
    auto *plot = capped ? qobject_cast<ZmtCustomPlot *>(capped->parentPlot()) : nullptr;
    if (!plot)
        return;
    capped->addData(x, y);
    // Marks the plot for the next replot tick instead of redrawing for each point.
    plot->setNewData(true);
    QCPAxis *xAxis = capped->keyAxis();
    QCPAxis *yAxis = capped->valueAxis();
    const PointRangeRules::Ranges before{xAxis->range(), yAxis->range()};
    // PointRangeRules chooses the axis ranges from the old ranges, the point, whether it is the
    // graph's first point, and the autoscale setting; each axis is set only when its range
    // changed.
    const auto after = PointRangeRules::apply(before, x, y, capped->data()->size() == 1, mAutoscale);
    if (after.x != before.x)
        xAxis->setRange(after.x);
    if (after.y != before.y)
        yAxis->setRange(after.y);
}

void InstrumentRackDockWidget::handleTimeoutReplot()
{
    // A rack neither shown in its dock nor floating, or hidden, redraws nothing; marked plots wait
    // for a later tick.
    if (!(dockVisible || isFloating()) || !isVisible())
        return;
    // Round robin with a time budget: a rack of many full plots spreads its redraws over ticks
    // instead of holding the GUI thread for all of them at once.
    QElapsedTimer spent;
    spent.start();
    const int n = mPlots.size();
    const int start = mNextReplot;
    // With no plots the loop does not run, so the modulo by zero is never reached. Example: three
    // plots, start 2, budget spent after one redraw: plot 2 is redrawn and the next tick begins at
    // plot 0.
    for (int i = 0; i < n && spent.elapsed() < mReplotBudgetMs; ++i) {
        const int index = (start + i) % n;
        ZmtCustomPlot *plot = mPlots.at(index);
        if (plot->isVisible() && plot->hasNewData()) {
            plot->replot(QCustomPlot::rpRefreshHint);
            plot->setNewData(false);
            // The start moves only past a plot actually redrawn, so the next tick begins with the
            // plot after it.
            mNextReplot = (index + 1) % n;
        }
    }
}

void InstrumentRackDockWidget::showStatus(const QString &text)
{
    mForm.statusbar->showMessage(text);
}

// Watches

ZmtFieldView *InstrumentRackDockWidget::addFieldWatch(TreeItem *leaf, uint fieldId)
{
    if (!leaf || !leaf->packet || !leaf->packet->field(int(fieldId)))
        return nullptr;
    auto *watch = new ZmtFieldView(leaf, fieldId, mForm.groupWatch);
    auto *label = new QLabel(mForm.groupWatch);
    // Plain text keeps device, packet and field names from being read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(watch->caption());
    watch->setLabel(label);
    // Label and watch go just before it, in that order, so the stretch stays last and watches keep
    // the order they were added in.
    const int before = mForm.watchLayout->count() - 1; // the closing stretch
    mForm.watchLayout->insertWidget(before, label);
    mForm.watchLayout->insertWidget(before + 1, watch);
    mWatches.append(watch);
    mForm.groupWatch->show();
    // The watch receives every record that slotNewData passes on.
    connect(this, &InstrumentRackDockWidget::signalNewFieldData, watch, &ZmtFieldView::slotNewData);
    watch->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(watch, &QWidget::customContextMenuRequested, this,
            &InstrumentRackDockWidget::contextMenuRequestField);
    return watch;
}

void InstrumentRackDockWidget::slotAddWatchFromField()
{
    // Only a watch actually added marks the rack changed.
    if (addFieldWatch(mPendingLeaf, mPendingFieldId))
        markModified();
}

bool InstrumentRackDockWidget::addFieldWatchByIds(quint32 devAddress, quint32 msgId, quint32 fieldId)
{
    // Without a tree or a matching leaf, addFieldWatch gets null and this returns false.
    TreeItem *leaf = mTree ? mTree->findPacketItem(devAddress, msgId) : nullptr;
    return addFieldWatch(leaf, fieldId) != nullptr;
}

void InstrumentRackDockWidget::removeFieldWatch(ZmtFieldView *watch)
{
    if (!watch || !mWatches.contains(watch))
        return;
    if (watch->label()) {
        mForm.watchLayout->removeWidget(watch->label());
        watch->label()->deleteLater();
    }
    mForm.watchLayout->removeWidget(watch);
    mWatches.removeAll(watch);
    // The watch group is shown only while it holds a watch.
    if (mWatches.isEmpty())
        mForm.groupWatch->hide();
    watch->deleteLater();
    markModified();
}

void InstrumentRackDockWidget::slotRemoveFieldWatch()
{
    const int i = actionIndex();
    if (i >= 0 && i < mWatches.size())
        removeFieldWatch(mWatches.at(i));
}

// Buttons

ZmtCommandButton *InstrumentRackDockWidget::createCommandButton(const CommandButtonSettings &settings)
{
    auto *button = new ZmtCommandButton(settings, mForm.groupActions);
    connect(button, &ZmtCommandButton::commandFromButton, this,
            &InstrumentRackDockWidget::signalCommandFromButton);
    // The actions group appears with its first button and is hidden in removeCommandButton when
    // the last one goes.
    if (mButtons.isEmpty())
        mForm.groupActions->show();
    mForm.actionsLayout->insertWidget(mForm.actionsLayout->count() - 1, button);
    mButtons.append(button);
    // Takes the lowest free digit; with all ten taken the button gets 0 and no key clicks it.
    button->setHotKey(mHotKeys.assign(button));
    button->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(button, &QWidget::customContextMenuRequested, this,
            &InstrumentRackDockWidget::contextMenuRequestButton);
    markModified();
    return button;
}

void InstrumentRackDockWidget::removeCommandButton(ZmtCommandButton *button)
{
    if (!button || !mButtons.contains(button))
        return;
    // Frees the button's digit first, so the next new button can take it.
    mHotKeys.remove(button);
    mButtons.removeAll(button);
    mForm.actionsLayout->removeWidget(button);
    if (mButtons.isEmpty())
        mForm.groupActions->hide();
    button->deleteLater();
    markModified();
}

void InstrumentRackDockWidget::slotRemoveCommandButton()
{
    const int i = actionIndex();
    if (i >= 0 && i < mButtons.size())
        removeCommandButton(mButtons.at(i));
}

void InstrumentRackDockWidget::slotCreateButtonFromQueueSubmenu(QMenu *menu,
                                                                QList<TelbusTableRecord *> queList)
{
    // Each queued record is copied, so the future button's commands do not depend on the queue's
    // own records; copying stops at the first null entry.
    mPendingRecords.clear();
    for (TelbusTableRecord *rec : queList) {
        if (!rec)
            break;
        mPendingRecords.append(QSharedPointer<TelbusTableRecord>::create(*rec));
    }
    if (!menu)
        return;
    // The action names this rack; slotCreateButtonFromQueue uses the records stored above.
    QAction *action = menu->addAction(objectName());
    action->setShortcut(QKeySequence());
    connect(action, &QAction::triggered, this, &InstrumentRackDockWidget::slotCreateButtonFromQueue);
}

void InstrumentRackDockWidget::slotCreateButtonFromQueue()
{
    if (mPendingRecords.isEmpty())
        return;
    QString description;
    // One record gives its packet name; several give each name followed by a newline.
    if (mPendingRecords.size() == 1) {
        description = mPendingRecords.first()->packetHeader.PacName;
    } else {
        for (const auto &rec : qAsConst(mPendingRecords))
            description += rec->packetHeader.PacName + QLatin1Char('\n');
    }
    const auto name = mDialogs->textInput(tr("New command button"), tr("Command name:"),
                                          mPendingRecords.first()->packetHeader.PacName);
    // Cancelling or entering an empty name makes no button.
    if (!name || name->isEmpty())
        return;
    ZmtCommandButton *button = createCommandButton({*name, description});
    button->setCommands(mPendingRecords);
}

void InstrumentRackDockWidget::keyPressEvent(QKeyEvent *event)
{
    // A held key never repeats a command.
    ZmtCommandButton *button = event->isAutoRepeat() ? nullptr : mHotKeys.button(event->key());
    // Auto-repeat was filtered out above; a key code of 0 never clicks, and a key with no button
    // is ignored so it can reach the parent.
    if (event->key() != 0 && button) {
        button->click();
        event->accept();
        return;
    }
    event->ignore();
}

// Menus

void InstrumentRackDockWidget::slotConnectField2GraphSubmenu(QMenu *menu, TreeItem *item, uint fieldNum)
{
    // Stored for the actions added below, which act on it when triggered; a null menu still
    // updates it.
    mPendingLeaf = item;
    mPendingFieldId = fieldNum;
    if (!menu)
        return;
    QAction *watch = menu->addAction(objectName() + tr(" - To watch"));
    watch->setShortcut(QKeySequence());
    connect(watch, &QAction::triggered, this, &InstrumentRackDockWidget::slotAddWatchFromField);
    for (int i = 0; i < mPlots.size(); ++i) {
        QAction *a = menu->addAction(objectName() + QStringLiteral(" - ") + mPlots.at(i)->objectName());
        a->setShortcut(QKeySequence());
        // The plot's index in mPlots when the menu is built; slotConnectField2Graph checks it
        // before use.
        a->setData(i);
        connect(a, &QAction::triggered, this, &InstrumentRackDockWidget::slotConnectField2Graph);
    }
}

QMenu *InstrumentRackDockWidget::plotMenu(ZmtCustomPlot *plot)
{
    QMenu *menu = plot->buildContextMenu();
    menu->addSeparator();
    QAction *remove = menu->addAction(tr("Remove Custom Plot element"));
    // indexOf gives -1 for a plot not in the list, which the slot's range check rejects.
    remove->setData(mPlots.indexOf(plot));
    connect(remove, &QAction::triggered, this, &InstrumentRackDockWidget::slotRemoveCustomPlot);
    return menu;
}

QMenu *InstrumentRackDockWidget::buttonMenu(ZmtCommandButton *button)
{
    auto *menu = new QMenu(this);
    // Made for each request and deleted when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addSeparator();
    QAction *remove = menu->addAction(tr("Remove button"));
    remove->setData(mButtons.indexOf(button));
    connect(remove, &QAction::triggered, this, &InstrumentRackDockWidget::slotRemoveCommandButton);
    return menu;
}

QMenu *InstrumentRackDockWidget::watchMenu(ZmtFieldView *watch)
{
    QMenu *menu = watch->createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addSeparator();
    QAction *remove = menu->addAction(tr("Remove watch element"));
    remove->setData(mWatches.indexOf(watch));
    connect(remove, &QAction::triggered, this, &InstrumentRackDockWidget::slotRemoveFieldWatch);
    return menu;
}

void InstrumentRackDockWidget::contextMenuRequestPlot(QPoint)
{
    // sender is the widget whose customContextMenuRequested fired; the menu opens at the cursor,
    // not at the given point.
    if (auto *plot = qobject_cast<ZmtCustomPlot *>(sender()))
        plotMenu(plot)->popup(QCursor::pos());
}

void InstrumentRackDockWidget::contextMenuRequestButton(QPoint)
{
    if (auto *button = qobject_cast<ZmtCommandButton *>(sender()))
        buttonMenu(button)->popup(QCursor::pos());
}

void InstrumentRackDockWidget::contextMenuRequestField(QPoint)
{
    if (auto *watch = qobject_cast<ZmtFieldView *>(sender()))
        watchMenu(watch)->popup(QCursor::pos());
}

// Gadget views and files

QGraphicsView *InstrumentRackDockWidget::createGadgetView(const QString &name,
                                                          QSharedPointer<GadgetsMaster> registry)
{
    auto *view = new QGraphicsView(mForm.groupPlots);
    // Mouse tracking lets the scene receive moves with no button held, which GadgetGraphicsScene
    // hands to the gadget.
    view->setMouseTracking(true);
    const QSharedPointer<AbstractGadget> gadget = registry ? registry->findGadget(name) : nullptr;
    // A name not in the registry, or a gadget without a scene, still gives an empty view that is
    // laid out and listed in mGadgetViews.
    if (gadget && gadget->scene()) {
        GadgetGraphicsScene *scene = gadget->scene();
        connect(scene, &GadgetGraphicsScene::signalMouseMove, gadget.data(), &AbstractGadget::slotMouseMove);
        connect(scene, &GadgetGraphicsScene::signalMousePress, gadget.data(),
                &AbstractGadget::slotMousePress);
        view->setScene(scene);
        gadget->setHostWidget(this);
    }
    mForm.plotsLayout->addWidget(view);
    view->show();
    mGadgetViews.append({name, view});
    return view;
}

QString InstrumentRackDockWidget::rackFile() const
{
    // A rack read from a file saves back to that file; otherwise its object name gives a path in
    // the rack folder.
    return mReadFrom.isEmpty() ? RackFileName::pathInFolder(mRackDir, objectName()) : mReadFrom;
}

bool InstrumentRackDockWidget::writeRackFile(const QString &path)
{
    return RackFileWriter(*this).write(path);
}

void InstrumentRackDockWidget::importRackFromFile(QString fName, QSharedPointer<GadgetsMaster> gadgets)
{
    if (fName.isEmpty())
        return;
    // It saves back to this file, whatever its name: a file named by an older rule stays the one
    // file of its rack instead of being joined by a second one with the same RackName.
    mReadFrom = fName;
    // Hidden during the read and shown after it only if the rack then has watches.
    mForm.groupWatch->hide();
    // What could not be read was reported by the reader; the rack as read counts as the file's
    // content, so the exit prompt does not offer to write it over the file.
    RackFileReader(*this, gadgets).read(fName);
    setWindowModified(false);
    if (!mWatches.isEmpty())
        mForm.groupWatch->show();
}

void InstrumentRackDockWidget::slotExportRackToFile()
{
    slotExportRackToFile(false);
}

void InstrumentRackDockWidget::slotExportRackToFile(bool quiet)
{
    // On a first run the rack folder does not exist yet; the file dialog opens in it.
    if (!mRackDir.isEmpty())
        QDir().mkpath(mRackDir);
    QString path;
    if (quiet) {
        // A quiet save goes straight to rackFile with no dialog.
        path = rackFile();
    } else {
        const QString title = tr("Save instrumental rack to file");
        const QString chosen =
            mDialogs->saveFileName(title, rackFile(), tr("Zelmont instrument rack (*.zir)"));
        // An empty path from the confirmation ends the save without writing.
        path = CompletedSaveName::confirmed(*mDialogs, title, chosen, RackFileName::normalise(chosen),
                                            {QStringLiteral(".zir")});
        if (path.isEmpty())
            return;
    }
    // The limit counts UTF-8 bytes of the file name alone: a name of 100 two-byte characters
    // counts 200 bytes.
    const int nameBytes = QFileInfo(path).fileName().toUtf8().size();
    if (nameBytes > RackFileName::MaxFileNameBytes) {
        mDialogs->critical(tr("Save instrumental rack to file"),
                           tr("The rack could not be saved to %1: its file name takes %2 bytes, more than "
                              "%3; it stays marked as changed.")
                               .arg(path)
                               .arg(nameBytes)
                               .arg(RackFileName::MaxFileNameBytes));
        return;
    }
    if (!writeRackFile(path)) {
        mDialogs->critical(tr("Save instrumental rack to file"),
                           tr("The rack could not be saved to %1; it stays marked as changed.").arg(path));
        return;
    }
    // Only a write that succeeded clears the modified mark.
    setWindowModified(false);
}
