/*
 * Builds the command tree dock: a filter row over a tree view that shows the shared TreeModel
 * through a TreeProxyModel owned by the dock. The constructor builds only the widgets; setModel,
 * which takes effect once, attaches the model and connects the filter edit, the selection and the
 * view's click and menu signals. Picking a packet leaf emits the model's edit signal for it; a
 * double-click, Enter, Return or Right also asks for it to be queued, and Ctrl+G asks for a send.
 * "Filter unknown" writes the model's filterUnknown flag, and "Hide telemetry" writes the proxy's
 * hideReceived flag.
 */
#include "cmd_tree_dock_widget.h"

#include "telbus_packet_record.h"
#include "tree_item.h"
#include "tree_model.h"
#include "tree_proxy_model.h"
#include "za_dock.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

CmdTreeDockWidget::CmdTreeDockWidget(const QString &title, QWidget *parent, Qt::WindowFlags flags)
    : ZADockWidget(title, parent, flags)
{
    actionShow->setIcon(QIcon(QStringLiteral("resources/icons/list_nested_24x21.png")));

    auto *group = new QGroupBox(dockFrame);
    m_clearButton = new QPushButton(QStringLiteral("X"), group);
    m_clearButton->setToolTip(tr("Remove all filters"));
    m_clearButton->setFixedWidth(32);
    m_filterEdit = new QLineEdit(group);
    m_filterEdit->setToolTip(tr("Enter filter expression"));
    m_hideTelemetry = new QCheckBox(tr("Hide telemetry"), group);
    m_hideTelemetry->setToolTip(tr("Hide telemetry messages, show only commands"));
    m_filterUnknown = new QCheckBox(tr("Filter unknown"), group);
    m_filterUnknown->setToolTip(tr("Reject messages from unrecognized devices"));
    // Checked by default until setModel copies the model's own flag into it.
    m_filterUnknown->setChecked(true);
    m_view = new QTreeView(group);
    // The filter lets the dock take the Right key from the view (see eventFilter).
    m_view->installEventFilter(this);
    m_view->setToolTip(tr("Select packet"));

    auto *row = new QHBoxLayout;
    row->addWidget(m_clearButton);
    row->addWidget(m_filterEdit);
    row->addWidget(m_hideTelemetry);
    row->addWidget(m_filterUnknown);
    auto *column = new QVBoxLayout(group);
    column->addLayout(row);
    column->addWidget(m_view);
    auto *frameLayout = new QVBoxLayout(dockFrame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->addWidget(group);

    connect(m_clearButton, &QPushButton::pressed, this, &CmdTreeDockWidget::slotClearFilter);
    connect(m_filterUnknown, &QCheckBox::toggled, this, &CmdTreeDockWidget::slotFilterUnknownChanged);
    // One connection: the slot runs once per change.
    connect(m_hideTelemetry, &QCheckBox::stateChanged, this, &CmdTreeDockWidget::slotFilterTelemetryChanged);
}

CmdTreeDockWidget::~CmdTreeDockWidget() = default;

void CmdTreeDockWidget::setModel(TreeModel *model)
{
    // A null model and every call after the first are ignored; the first model stays.
    if (!model || m_model)
        return;
    m_model = model;
    // Parented to the dock, never to the map tree: destroying it leaves the tree alone.
    m_proxy = new TreeProxyModel(this);
    m_proxy->setSourceModel(model);
    m_proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
    // Filtering ignores case and looks only at the first column.
    m_proxy->setFilterKeyColumn(0);

    m_view->setModel(m_proxy);
    m_view->setColumnWidth(0, 220);
    // Opens the tree down to the third level, the same depth used whenever the filter is empty.
    m_view->expandToDepth(2);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    m_view->setAlternatingRowColors(true);
    m_view->setRootIsDecorated(false);

    // If this changes the box, toggled runs slotFilterUnknownChanged, which writes the same value
    // back to the model.
    m_filterUnknown->setChecked(model->filterUnknown);
    m_hideTelemetry->setChecked(false);

    // The typed text is a regular expression, so characters such as "." or "(" act as pattern
    // syntax.
    connect(m_filterEdit, &QLineEdit::textChanged, m_proxy,
            qOverload<const QString &>(&QSortFilterProxyModel::setFilterRegExp));
    // Connected after the proxy, so the filter is applied before the expansion is adjusted.
    connect(m_filterEdit, &QLineEdit::textChanged, this, &CmdTreeDockWidget::slotFilterChanged);
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, m_proxy,
            &TreeProxyModel::slotNewCmdPacketEditFromSel);
    connect(m_view, &QTreeView::doubleClicked, this, &CmdTreeDockWidget::slotItemDoubleClicked);
    connect(m_view, &QTreeView::clicked, this, &CmdTreeDockWidget::slotItemClicked);
    connect(m_view, &QWidget::customContextMenuRequested, this,
            &CmdTreeDockWidget::slotHandleTreeViewContextMenu);
}

// ---- choosing a leaf ----

TreeItem *CmdTreeDockWidget::selectedLeaf() const
{
    if (!m_model || !m_view->selectionModel())
        return nullptr;
    // Only the first selected index counts.
    const QModelIndexList selected = m_view->selectionModel()->selectedIndexes();
    if (selected.isEmpty() || !selected.first().isValid())
        return nullptr;
    TreeItem *item = m_model->itemFromIndex(m_proxy->mapToSource(selected.first()));
    // Items without a packet, or whose device address is 0, are not leaves to act on.
    if (!item || !item->packet || item->device.DevAddress == 0)
        return nullptr;
    return item;
}

void CmdTreeDockWidget::chooseLeaf(bool create)
{
    TreeItem *item = selectedLeaf();
    if (!item)
        return;
    // A single click stops after this signal; only the gestures that pass true go on to ask for a
    // queue.
    emit m_model->signalNewCmdPacketTreeItemEdit(item);
    // With the queue off the field editor sends the command through the History instead.
    if (!create)
        return;
    // DATAIN leaves ask for the acknowledging queue signal, every other packet for the plain one.
    if (item->packet->PacType == TelbusPacketRecord::DATAIN)
        emit signalForce2QueACK();
    else
        emit signalForce2Que();
}

// The gestures act on the selection, never on the index the signal carries.
void CmdTreeDockWidget::slotItemDoubleClicked(const QModelIndex &)
{
    chooseLeaf(true);
}

void CmdTreeDockWidget::slotItemClicked(const QModelIndex &)
{
    chooseLeaf(false);
}

void CmdTreeDockWidget::keyPressEvent(QKeyEvent *event)
{
    event->accept();
    // A held key repeats: it must never repeat a command.
    if (event->isAutoRepeat())
        return;
    // The keypad flag is dropped, so keypad Enter and Ctrl+G typed with the keypad flag set match
    // as well.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    switch (event->key()) {
    case Qt::Key_G:
        if (mods == Qt::ControlModifier)
            emit signalForce2Server();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    // Right reaches this handler from the view only on a packet leaf, through eventFilter.
    case Qt::Key_Right:
        chooseLeaf(true);
        break;
    case Qt::Key_Escape:
        // Clearing the text fires textChanged, which clears the proxy filter and collapses back to
        // depth 2 once setModel has connected them.
        m_filterEdit->setText(QString());
        break;
    default:
        break;
    }
}

bool CmdTreeDockWidget::eventFilter(QObject *watched, QEvent *event)
{
    // The view keeps Right for itself (expand, scroll); on a packet leaf it is the dock's key.
    if (watched == m_view && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Example: Right with no modifier on a packet leaf is handed to keyPressEvent, queues the
        // leaf and is consumed; on a branch node it goes on to the view, which expands it.
        if (key->key() == Qt::Key_Right && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
            selectedLeaf()) {
            keyPressEvent(key);
            return true;
        }
    }
    return ZADockWidget::eventFilter(watched, event);
}

// ---- filters ----

void CmdTreeDockWidget::slotFilterChanged(const QString &text)
{
    // Any filter text opens the whole tree so that deep matches show; an empty filter returns to
    // the default depth.
    if (text.isEmpty())
        m_view->expandToDepth(2);
    else
        m_view->expandAll();
}

void CmdTreeDockWidget::slotClearFilter()
{
    // Through textChanged this clears the proxy's filter and resets the expansion.
    m_filterEdit->setText(QString());
}

void CmdTreeDockWidget::slotFilterUnknownChanged(bool state)
{
    if (m_model)
        m_model->filterUnknown = state;
}

// Switching the view either way starts the History's selection afresh: everything under the
// satellite is kept again.
void CmdTreeDockWidget::slotFilterTelemetryChanged(int state)
{
    if (!m_proxy)
        return;
    // Any state but Unchecked, partially checked included, hides received packets.
    m_proxy->hideReceived = state != Qt::Unchecked;
    // invalidate makes the proxy filter its rows again with the new flag.
    m_proxy->invalidate();
    if (m_filterEdit->text().isEmpty())
        m_view->expandToDepth(2);
    else
        m_view->expandAll();
    slotActionAllOn();
}

// ---- context menu ----

QMenu *CmdTreeDockWidget::createContextMenu()
{
    // A new menu each time; slotHandleTreeViewContextMenu has it deleted when it closes, so right
    // clicks leave nothing behind.
    auto *menu = new QMenu(this);
    connect(menu->addAction(tr("All on")), &QAction::triggered, this, &CmdTreeDockWidget::slotActionAllOn);
    connect(menu->addAction(tr("All off")), &QAction::triggered, this, &CmdTreeDockWidget::slotActionAllOff);
    menu->addSeparator();
    connect(menu->addAction(tr("Collapse all")), &QAction::triggered, this,
            &CmdTreeDockWidget::slotActionCollapseAll);
    connect(menu->addAction(tr("Expand all")), &QAction::triggered, this,
            &CmdTreeDockWidget::slotActionExpandAll);
    connect(menu->addAction(tr("Expand 1")), &QAction::triggered, this,
            &CmdTreeDockWidget::slotActionExpand1);
    connect(menu->addAction(tr("Expand 2")), &QAction::triggered, this,
            &CmdTreeDockWidget::slotActionExpand2);
    return menu;
}

void CmdTreeDockWidget::slotHandleTreeViewContextMenu(const QPoint &pos)
{
    QMenu *menu = createContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(m_view->viewport()->mapToGlobal(pos));
}

void CmdTreeDockWidget::setTopCheckState(Qt::CheckState state)
{
    if (!m_proxy)
        return;
    // Only the first top-level row of the proxy gets the check state; what its children do with it
    // is up to the proxy and the model.
    const QModelIndex top = m_proxy->index(0, 0);
    if (top.isValid())
        m_proxy->setData(top, state, Qt::CheckStateRole);
}

void CmdTreeDockWidget::slotActionAllOn()
{
    setTopCheckState(Qt::Checked);
}

void CmdTreeDockWidget::slotActionAllOff()
{
    setTopCheckState(Qt::Unchecked);
    // Turning everything off also drops the selection, so no stale leaf remains chosen.
    m_view->clearSelection();
}

void CmdTreeDockWidget::slotActionCollapseAll()
{
    m_view->expandToDepth(0);
}

void CmdTreeDockWidget::slotActionExpandAll()
{
    m_view->expandAll();
}

void CmdTreeDockWidget::slotActionExpand1()
{
    m_view->expandToDepth(1);
}

void CmdTreeDockWidget::slotActionExpand2()
{
    m_view->expandToDepth(2);
}
