/*
 * Builds the repeat-list dock, a read-only table of sent commands with To Queue and Repeat
 * buttons, and sends the buttons and keys to sending or queueing a row. RepeatListRules chooses
 * which row Repeat sends and formats the clipboard copy. m_queueEnabled, set through
 * slotEnabledQueue, decides whether Enter queues or sends; sending refuses DATAIN packets.
 */
#include "cmd_repeat_dock_widget.h"

#include "repeat_list_rules.h"
#include "telbus_packet_record.h"
#include "telbus_table_model.h"
#include "telbus_table_record.h"
#include "telbus_table_view.h"
#include "za_dock.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMimeData>
#include <QPushButton>
#include <QVBoxLayout>

CmdRepeatDockWidget::CmdRepeatDockWidget(const QString &title, QSharedPointer<TelbusTableModel> model,
                                         QWidget *parent, Qt::WindowFlags flags)
    : i_ReadOnlyTableWidget(title, model, parent, flags)
{
    auto *group = new QGroupBox(dockFrame);
    auto *layout = new QVBoxLayout(group);
    layout->addWidget(view());
    auto *buttons = new QGroupBox(group);
    auto *row = new QHBoxLayout(buttons);
    row->addStretch();
    m_btnToQueue = new QPushButton(tr("To Queue"), buttons);
    m_btnToQueue->setToolTip(tr("Add command to queue"));
    m_btnRepeat = new QPushButton(tr("Repeat"), buttons);
    m_btnRepeat->setToolTip(tr("Send command to server"));
    for (QPushButton *b : {m_btnToQueue, m_btnRepeat}) {
        b->setFixedWidth(80);
        row->addWidget(b);
    }
    layout->addWidget(buttons);
    auto *frameLayout = new QHBoxLayout(dockFrame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->addWidget(group);

    // A relative path, resolved against the working directory.
    actionShow->setIcon(QIcon(QStringLiteral("resources/icons/loop_alt2_24x21.png")));
    if (TelbusTableModel *m = tableModel())
        m->setMaxDepth(Depth);
    // Widths are in pixels; the columns listed after these are hidden.
    const QList<QPair<int, int>> shown = {{TelbusTableModel::ColCreated, 180},
                                          {TelbusTableModel::ColReceiver, 65},
                                          {TelbusTableModel::ColMessage, 75},
                                          {TelbusTableModel::ColPacket, 120}};
    for (const auto &c : shown)
        view()->setColumnWidth(c.first, c.second);
    for (int c : {TelbusTableModel::ColDir, TelbusTableModel::ColStatus, TelbusTableModel::ColSender,
                  TelbusTableModel::ColSystem, TelbusTableModel::ColModule, TelbusTableModel::ColData,
                  TelbusTableModel::ColTimeToSend})
        view()->setColumnHidden(c, true);

    // Connected to pressed, so the action happens on mouse down rather than on release.
    connect(m_btnToQueue, &QPushButton::pressed, this, &CmdRepeatDockWidget::slotBtnAdd2QPressed);
    connect(m_btnRepeat, &QPushButton::pressed, this, &CmdRepeatDockWidget::slotBtnSend2ServerPressed);
}

CmdRepeatDockWidget::~CmdRepeatDockWidget() = default;

QList<int> CmdRepeatDockWidget::selectedRowNumbers() const
{
    QList<int> rows;
    for (const QModelIndex &i : selectedRows())
        rows << i.row();
    return rows;
}

void CmdRepeatDockWidget::slotBtnSend2ServerPressed()
{
    TelbusTableModel *model = tableModel();
    // With no model, a count of 0 is passed and rowToRepeat decides; a negative result means there
    // is nothing to send.
    const int row = RepeatListRules::rowToRepeat(model ? model->count() : 0, selectedRowNumbers());
    if (row < 0) {
        qWarning().noquote() << tr("Schedule is empty - nothing to send.");
        return;
    }
    const QSharedPointer<TelbusTableRecord> rec = model->sharedRecordAtRow(row);
    // A row without a record is skipped silently.
    if (!rec)
        return;
    // The row is selected before the DATAIN check, so a refused row ends up selected too.
    selectOnlyRow(row);
    // A record with no packet definition is sent.
    if (rec->packetDef && rec->packetDef->PacType == TelbusPacketRecord::DATAIN) {
        qWarning().noquote() << tr("You try to send DATAIN, not COMMAND. Nothing has done.");
        return;
    }
    emit signalSendFromRepeatList(QSharedPointer<TelbusTableRecord>::create(*rec));
}

void CmdRepeatDockWidget::slotRepeatLastCommand()
{
    slotBtnSend2ServerPressed();
}

void CmdRepeatDockWidget::slotBtnAdd2QPressed()
{
    TelbusTableModel *model = tableModel();
    const QList<int> rows = selectedRowNumbers();
    if (!model || rows.isEmpty())
        return;
    // Only the first selected row is queued, even when several are selected.
    if (const QSharedPointer<TelbusTableRecord> rec = model->sharedRecordAtRow(rows.first()))
        emit signalAdd2Que(QSharedPointer<TelbusTableRecord>::create(*rec));
}

void CmdRepeatDockWidget::slotEnabledQueue(bool q_is_enabled)
{
    // Besides the button, this flag decides what Enter does in keyPressEvent.
    m_queueEnabled = q_is_enabled;
    m_btnToQueue->setEnabled(q_is_enabled);
}

void CmdRepeatDockWidget::slotEnabledQueue()
{
    slotEnabledQueue(true);
}

void CmdRepeatDockWidget::updateButtons()
{
    // Enables To Queue whatever m_queueEnabled holds.
    m_btnToQueue->setEnabled(true);
}

void CmdRepeatDockWidget::copyToClipBoard()
{
    QItemSelectionModel *sel = selectionModel();
    if (!sel)
        return;
    const RepeatListRules::ClipboardTexts texts = RepeatListRules::clipboardTexts(sel->selectedIndexes());
    // With no selection the clipboard keeps what it had.
    if (texts.html.isEmpty())
        return;
    auto *mime = new QMimeData;
    mime->setHtml(texts.html);
    mime->setText(texts.plain);
    // The clipboard takes ownership of the mime data.
    QApplication::clipboard()->setMimeData(mime);
}

void CmdRepeatDockWidget::keyPressEvent(QKeyEvent *event)
{
    // Accepted up front, so no key, handled or not, passes on to the parent widget.
    event->accept();
    if (event->isAutoRepeat())
        return; // holding a key never sends
    if (event->matches(QKeySequence::Copy))
        copyToClipBoard();
    else if (event->key() == Qt::Key_G && event->modifiers() == Qt::ControlModifier)
        slotBtnSend2ServerPressed();
    else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        m_queueEnabled ? slotBtnAdd2QPressed() : slotBtnSend2ServerPressed();
}
