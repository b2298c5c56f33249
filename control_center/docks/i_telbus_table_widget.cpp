/*
 * Builds the shared table dock around one TelbusTableView. The constructor configures the view,
 * installs the model and creates two timers: one for throttled repaints and one single-shot timer
 * for the delayed copy. Records from other tables arrive through slotInsertFromTable, which first
 * trims the History and Repeat command docks found in the registry and then appends a timestamped
 * copy. Ctrl+C puts the current cell on the clipboard at once and the selected rows 300 ms later.
 * Paste and the context menu defer to the model and to pasteAllowed. While throttling is on, view
 * updates stay off, and only the timer or a resize repaints the viewport.
 */
#include "i_telbus_table_widget.h"

#include "dock_registry.h"
#include "dock_titles.h"
#include "table_dock_rules.h"
#include "telbus_table_model.h"
#include "telbus_table_record.h"
#include "telbus_table_view.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDebug>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QSet>
#include <QTimer>

namespace {
// The delay between the single-cell copy and the row copy in keyPressEvent.
constexpr int clipboardDelayMs = 300;
}

i_TelbusTableWidget::i_TelbusTableWidget(const QString &title, QSharedPointer<TelbusTableModel> model,
                                         QWidget *parent, Qt::WindowFlags flags)
    : ZADockWidget(title, parent, flags), m_model(model)
{
    m_view = new TelbusTableView(this);
    m_view->setEditTriggers(QAbstractItemView::DoubleClicked);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    m_view->setShowGrid(false);
    m_view->verticalHeader()->setDefaultSectionSize(20);
    // m_model is already set by the initializer, so setTableModel finds no connection to drop and
    // then connects isAbout2Remove1st. It needs m_view to exist, so it must come after the view is
    // created.
    setTableModel(model);

    connect(m_view, &QWidget::customContextMenuRequested, this, &i_TelbusTableWidget::slotHandleContextMenu);
    connect(m_view, &QAbstractItemView::clicked, this, &i_TelbusTableWidget::slotItemClicked);

    m_repaintTimer = new QTimer(this);
    // m_repaintPeriod is still its default of 50 ms here; setRepaintTimer replaces it when
    // throttling is turned on.
    m_repaintTimer->setInterval(m_repaintPeriod);
    connect(m_repaintTimer, &QTimer::timeout, this, &i_TelbusTableWidget::slotRepaintVisible);
    m_clipboardTimer = new QTimer(this);
    m_clipboardTimer->setSingleShot(true);
    connect(m_clipboardTimer, &QTimer::timeout, this, &i_TelbusTableWidget::slotClipboardTimer);
}

i_TelbusTableWidget::~i_TelbusTableWidget() = default;

TelbusTableModel *i_TelbusTableWidget::tableModel() const
{
    // The model is read back from the view rather than from m_model, so this is null when the view
    // holds no model or a model of another type.
    return m_view ? qobject_cast<TelbusTableModel *>(m_view->model()) : nullptr;
}

QItemSelectionModel *i_TelbusTableWidget::selectionModel() const
{
    return m_view ? m_view->selectionModel() : nullptr;
}

void i_TelbusTableWidget::setTableModel(QSharedPointer<TelbusTableModel> model)
{
    // The old model's connection is dropped before switching, so that model's first-row removals
    // no longer clear this dock's selection.
    if (m_model)
        disconnect(m_model.data(), &TelbusTableModel::isAbout2Remove1st, this,
                   &i_TelbusTableWidget::slotHandleIsAbout2Remove1st);
    m_model = model;
    m_view->setModel(model.data());
    // UniqueConnection guards against a second connection to the same model.
    if (m_model)
        connect(m_model.data(), &TelbusTableModel::isAbout2Remove1st, this,
                &i_TelbusTableWidget::slotHandleIsAbout2Remove1st, Qt::UniqueConnection);
}

// Each selection range is walked row by row, and the column-0 index of each row is kept once. For
// example, ranges 2-4 and 3-6 yield rows 2, 3, 4, 5, 6 in that order.
QModelIndexList i_TelbusTableWidget::selectedRows() const
{
    QItemSelectionModel *sel = selectionModel();
    TelbusTableModel *model = tableModel();
    if (!sel || !model)
        return {};
    // By ranges, not by cells: a selection of the whole History stays linear.
    QModelIndexList rows;
    QSet<int> seen;
    for (const QItemSelectionRange &range : sel->selection()) {
        for (int row = range.top(); row <= range.bottom(); ++row) {
            if (!seen.contains(row)) {
                seen.insert(row);
                rows << model->index(row, 0);
            }
        }
    }
    return rows;
}

// ---- depth trim ----

void i_TelbusTableWidget::trimHistoryTables()
{
    // Without a registry the History and Repeat command docks cannot be found, so nothing is
    // trimmed.
    if (!m_registry)
        return;
    trimTable(DockTitles::history());
    trimTable(DockTitles::repeatCommand());
}

void i_TelbusTableWidget::trimTable(const QString &title)
{
    // A dock with no model, view or selection model, or whose view has no current index, is left
    // untouched. Otherwise TableDockRules::trimRange derives one block to remove from the model
    // depth, the row count and the current row.
    auto *dock = m_registry->find<i_TelbusTableWidget>(title);
    TelbusTableModel *model = dock ? dock->tableModel() : nullptr;
    if (!model || !dock->view() || !dock->selectionModel())
        return;
    const QModelIndex current = dock->view()->currentIndex();
    if (!current.isValid())
        return;
    const TableDockRules::RowRange range =
        TableDockRules::trimRange(model->maxDepth(), model->rowCount(), current.row());
    // One range, one notification: lowering the depth by a million rows costs one step.
    if (range.count > 0)
        model->removeRows(range.first, range.count);
}

// Runs before the model drops its first row. When the current row is 0 or 1, the selection and
// current index are cleared in both the selection model and the view; a current row further down
// is left as it is.
void i_TelbusTableWidget::slotHandleIsAbout2Remove1st()
{
    const QModelIndex current = m_view->currentIndex();
    if (!current.isValid() || current.row() > 1)
        return;
    if (QItemSelectionModel *sel = selectionModel()) {
        sel->clearSelection();
        sel->clearCurrentIndex();
    }
    m_view->clearSelection();
}

// ---- insert from another table ----

void i_TelbusTableWidget::slotInsertFromTable(QSharedPointer<TelbusTableRecord> cmd_ptr)
{
    TelbusTableModel *model = tableModel();
    // Only a model with history enabled accepts inserts; a null record is logged and ignored.
    if (!model || !model->isHistoryEnabled())
        return;
    if (!cmd_ptr) {
        qCritical().noquote() << QStringLiteral("TelbusTableModel::slotInsertFromTable, rec = 0x0");
        return;
    }
    // The trim runs before the append, on whichever History and Repeat command docks the registry
    // holds, not only on this dock.
    trimHistoryTables();
    // The sender keeps its record as it was; the time goes on our copy.
    auto copy = QSharedPointer<TelbusTableRecord>::create(*cmd_ptr);
    copy->created = QDateTime::currentDateTimeUtc();
    // A result of 0 from appendRecordCopy ends here without touching the selection.
    if (model->appendRecordCopy(copy) == 0)
        return;
    // Only the Repeat command dock moves its selection to the newly appended last row.
    if (objectName() == DockTitles::repeatCommand())
        selectOnlyRow(model->rowCount() - 1);
}

void i_TelbusTableWidget::selectOnlyRow(int row)
{
    QItemSelectionModel *sel = selectionModel();
    TelbusTableModel *model = tableModel();
    if (!sel || !model || row < 0 || row >= model->rowCount())
        return;
    const QModelIndex index = model->index(row, 0);
    // ClearAndSelect with Rows selects the whole row and makes its column-0 cell current. Rows out
    // of range were already ignored above.
    sel->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void i_TelbusTableWidget::slotItemClicked(QModelIndex)
{
    QItemSelectionModel *sel = selectionModel();
    TelbusTableModel *model = tableModel();
    if (!sel || !model)
        return;
    // The first selected index is used, not the clicked one; after an extended selection these can
    // be different rows.
    const QModelIndex first = sel->selection().indexes().value(0);
    if (first.isValid())
        model->slotNewCmdPacketEditFromSel(first, QModelIndex());
}

// ---- clipboard ----

void i_TelbusTableWidget::copyToClipBoard()
{
    TelbusTableModel *model = tableModel();
    if (!model)
        return;
    // The selected rows go to the model's native text form, which fills text. The clipboard takes
    // ownership of the new QMimeData.
    QModelIndexList rows = selectedRows();
    QString text;
    model->slotSaveTableNative(text, &rows);
    auto *mime = new QMimeData;
    mime->setText(text);
    QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
}

void i_TelbusTableWidget::pasteFromClipBoard()
{
    TelbusTableModel *model = tableModel();
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    // Pasting stops when there is no model, no clipboard data, or the dock refuses pastes; the
    // model parses the text itself.
    if (!model || !mime || !pasteAllowed())
        return;
    model->insertFromClipboardText(mime->text());
}

void i_TelbusTableWidget::slotClipboardTimer()
{
    m_clipboardTimer->stop();
    copyToClipBoard();
}

void i_TelbusTableWidget::keyPressEvent(QKeyEvent *event)
{
    // Every key reaching here is accepted, not only Copy and Paste.
    if (event->matches(QKeySequence::Copy)) {
        // The current cell's text at once (as the view gives it), the rows a moment later.
        const QModelIndex current = m_view->currentIndex();
        if (current.isValid())
            QGuiApplication::clipboard()->setText(current.data(Qt::DisplayRole).toString());
        // start restarts a running timer, so repeated Copy presses within 300 ms lead to one row
        // copy, which replaces the cell text.
        m_clipboardTimer->start(clipboardDelayMs);
    } else if (event->matches(QKeySequence::Paste)) {
        pasteFromClipBoard();
    }
    event->accept();
}

// ---- context menu ----

QMenu *i_TelbusTableWidget::buildContextMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    // The actions are connected to this dock. Paste stays in the menu but is disabled where
    // pasteAllowed is false.
    menu->addAction(tr("Copy"), this, &i_TelbusTableWidget::copyToClipBoard);
    QAction *paste = menu->addAction(tr("Paste"), this, &i_TelbusTableWidget::pasteFromClipBoard);
    paste->setEnabled(pasteAllowed());
    menu->addAction(tr("Save"), this, &i_TelbusTableWidget::slotBtnSavePressed);
    menu->addSeparator();

    const QModelIndexList rows = selectedRows();
    TelbusTableModel *model = tableModel();
    // Only the Queue dock with a non-empty selection gets the rack submenu. Its receivers fill it
    // while the signal is delivered, before the menu is returned.
    if (!rows.isEmpty() && model && objectName() == DockTitles::queue()) {
        const QList<TelbusTableRecord *> commands =
            TableDockRules::rackCommands(model->recordsOfIndexes(rows));
        QMenu *rack = menu->addMenu(tr("Add to rack"));
        emit signalAddCommand2Button(rack, commands);
    }
    return menu;
}

void i_TelbusTableWidget::slotHandleContextMenu(QPoint pos)
{
    QMenu *menu = buildContextMenu(this);
    // WA_DeleteOnClose frees the menu once it closes, since popup returns at once and nothing else
    // deletes it.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(m_view->viewport()->mapToGlobal(pos));
}

// Does nothing here; the context menu's Save calls it, so docks that save override it.
void i_TelbusTableWidget::slotBtnSavePressed() {}

// ---- throttled repaint ----

void i_TelbusTableWidget::setRepaintTimer(bool on, int ms)
{
    // While throttling is on, view updates are disabled and only the repaint turns them on
    // briefly. A period below 1 ms becomes 1.
    m_repaintThrottled = on;
    if (on) {
        m_repaintPeriod = qMax(1, ms);
        m_repaintTimer->start(m_repaintPeriod);
        m_view->setUpdatesEnabled(false);
    } else {
        m_repaintTimer->stop();
        m_view->setUpdatesEnabled(true);
    }
}

void i_TelbusTableWidget::slotRepaintVisible()
{
    repaintVisibleRegion(false);
}

// Without force, it repaints only when the dock is shown (docked-visible or floating), is visible,
// has a model, and the model has not marked its repaint done. Setting repaintDone afterwards makes
// later ticks skip until the model clears it.
void i_TelbusTableWidget::repaintVisibleRegion(bool force)
{
    TelbusTableModel *model = tableModel();
    if (!force) {
        const bool shown = dockVisible || isFloating();
        if (!shown || !isVisible() || !model || model->repaintDone())
            return;
    }
    // Updates must be on for the viewport repaint to draw; afterwards they go back off while
    // throttled.
    m_view->setUpdatesEnabled(true);
    m_view->viewport()->repaint(m_view->viewport()->rect());
    if (force) {
        m_view->update();
        update();
        repaint();
    }
    m_view->setUpdatesEnabled(!m_repaintThrottled);
    if (model)
        model->setRepaintDone(true);
}

void i_TelbusTableWidget::resizeEvent(QResizeEvent *event)
{
    // A throttled view has updates disabled, so a resize forces the repaint here.
    if (m_repaintThrottled)
        repaintVisibleRegion(true);
    ZADockWidget::resizeEvent(event);
}
