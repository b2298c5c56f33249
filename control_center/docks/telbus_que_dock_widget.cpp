/*
 * Wraps the queue table in a dock with Send, AutoSend and Stop buttons and a Ctrl+T shortcut, and
 * hands every sending decision to QueueAutoSend, which it creates over the same model and view.
 * QueueAutoSend reports back through three signals: sendRecord is forwarded as signalSendFromQue
 * after trimHistoryTables, queueCompleted is passed on unchanged, and runningChanged switches the
 * buttons between editing and running states. While a run is going, pressing a row no longer
 * re-enables the editing buttons. That connection is dropped at the start of the run and bound
 * again when it ends.
 */
#include "telbus_que_dock_widget.h"

#include "queue_auto_send.h"
#include "table_dock_rules.h"
#include "telbus_table_model.h"
#include "telbus_table_record.h"
#include "telbus_table_view.h"

#include <QAction>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

TelbusQueDockWidget::TelbusQueDockWidget(const QString &title, QSharedPointer<TelbusTableModel> model,
                                         QWidget *parent, Qt::WindowFlags flags)
    : i_EditableTable(title, model, parent, flags)
{
    setFileExtension(QStringLiteral(".que"));
    // This is only the default gap; it is copied into QueueAutoSend at each AutoSend and Pause
    // press.
    setMinTimeGap(100);
    setupColumns();
    // Resolves to resources/queues with a trailing separator, a path relative to the working
    // directory.
    setTableFolder(
        QDir::cleanPath(QStringLiteral("resources") + QDir::separator() + QStringLiteral("queues")) +
        QDir::separator());

    m_auto = new QueueAutoSend(tableModel(), view(), this);
    m_btnSend = new QPushButton(tr("Send"), this);
    m_btnSend->setToolTip(tr("Send command to server. Use selection + Enter for sequential send"));
    m_btnAutoSend = new QPushButton(tr("AutoSend"), this);
    m_btnAutoSend->setToolTip(tr("Send all commands to server according to Time to Send."));
    m_btnStop = new QPushButton(tr("Stop"), this);
    m_btnStop->setToolTip(tr("Abort commands sending."));
    // Stop stays disabled until a run starts and slotUpdateButtons receives an invalid index.
    m_btnStop->setEnabled(false);
    // Inserted at positions 0 to 2, so the three buttons sit above whatever the base class already
    // placed in the column.
    buttonColumn()->insertWidget(0, m_btnSend, 0, Qt::AlignTop);
    buttonColumn()->insertWidget(1, m_btnAutoSend, 0, Qt::AlignTop);
    buttonColumn()->insertWidget(2, m_btnStop, 0, Qt::AlignTop);

    actionShow->setIcon(QIcon(QStringLiteral("resources/icons/bolt_24x24.png")));
    if (actionAdd)
        actionAdd->setVisible(true);

    connect(m_btnSend, &QPushButton::pressed, this, &TelbusQueDockWidget::slotBtnSendPressed);
    connect(m_btnAutoSend, &QPushButton::clicked, this, &TelbusQueDockWidget::slotBtnAutoSendPressed);
    connect(m_btnStop, &QPushButton::pressed, this, &TelbusQueDockWidget::slotStopAutoSend);
    bindRowPress();
    // Only while this dock has the focus, and never by holding the key down.
    m_sendCopy = new QShortcut(QKeySequence(Qt::CTRL + Qt::Key_T), this);
    m_sendCopy->setContext(Qt::WidgetWithChildrenShortcut);
    m_sendCopy->setAutoRepeat(false);
    connect(m_sendCopy, &QShortcut::activated, this, &TelbusQueDockWidget::slotBtnSendCopyPressed);

    connect(m_auto, &QueueAutoSend::sendRecord, this, &TelbusQueDockWidget::slotRedirectFromAutosend);
    connect(m_auto, &QueueAutoSend::queueCompleted, this, &TelbusQueDockWidget::signalQueueCompleted);
    connect(m_auto, &QueueAutoSend::runningChanged, this, &TelbusQueDockWidget::onRunningChanged);
}

TelbusQueDockWidget::~TelbusQueDockWidget()
{
    const bool wasRunning = m_auto->isRunning();
    // Disconnected before shutdown, so nothing QueueAutoSend emits while stopping reaches this
    // dock during destruction; the single report is sent below.
    m_auto->disconnect(this);
    m_auto->shutdown();
    // Reported while this dock's signal can still reach the main window.
    if (wasRunning)
        emit signalQueueCompleted(false);
}

int TelbusQueDockWidget::queueTimer() const
{
    return m_auto->queueTimer();
}

void TelbusQueDockWidget::setQueueTimer(int ms)
{
    m_auto->setQueueTimer(ms);
}

bool TelbusQueDockWidget::isRunning() const
{
    return m_auto->isRunning();
}

bool TelbusQueDockWidget::isPaused() const
{
    return m_auto->isPaused();
}

void TelbusQueDockWidget::setupColumns()
{
    for (int c : {TelbusTableModel::ColData, TelbusTableModel::ColModule, TelbusTableModel::ColSystem,
                  TelbusTableModel::ColCallsign, TelbusTableModel::ColRecordId, TelbusTableModel::ColStatus})
        view()->setColumnHidden(c, true);
    const QList<QPair<int, int>> widths = {
        {TelbusTableModel::ColDir, 30},        {TelbusTableModel::ColCreated, 160},
        {TelbusTableModel::ColReceiver, 65},   {TelbusTableModel::ColSender, 60},
        {TelbusTableModel::ColMessage, 80},    {TelbusTableModel::ColPacket, 260},
        {TelbusTableModel::ColTimeToSend, 260}};
    for (const auto &w : widths)
        view()->setColumnWidth(w.first, w.second);
    if (TelbusTableModel *model = tableModel())
        model->setOwner(this);
}

void TelbusQueDockWidget::bindRowPress()
{
    // The guard keeps repeated calls from stacking connections, so a row press runs
    // slotUpdateButtons only once.
    if (!m_rowPress)
        m_rowPress =
            connect(view(), &QAbstractItemView::pressed, this, &TelbusQueDockWidget::slotUpdateButtons);
}

void TelbusQueDockWidget::enableEditButtons()
{
    m_btnAutoSend->setEnabled(true);
    saveButton()->setEnabled(true);
    openButton()->setEnabled(true);
    m_btnStop->setEnabled(false);
}

void TelbusQueDockWidget::slotUpdateButtons(QModelIndex index)
{
    const bool valid = index.isValid();
    // A valid row enables the send and editing controls and disables Stop; the invalid index
    // passed at run start does the opposite.
    for (QWidget *w : std::initializer_list<QWidget *>{m_btnSend, deleteButton(), saveButton(), openButton(),
                                                       upButton(), downButton(), setTimeButton(),
                                                       calendarSwitch(), shiftBox(), calendarTime()})
        w->setEnabled(valid);
    m_btnStop->setEnabled(!valid);
}

void TelbusQueDockWidget::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Auto-repeats are accepted but ignored, so holding Return sends once and the base class
        // never sees the key.
        if (!event->isAutoRepeat())
            slotBtnSendPressed();
        event->accept();
        return;
    }
    i_EditableTable::keyPressEvent(event);
}

void TelbusQueDockWidget::slotBtnSendPressed()
{
    m_auto->sendSelected();
}

void TelbusQueDockWidget::slotBtnSendCopyPressed()
{
    m_auto->sendCopyOfSelected();
}

bool TelbusQueDockWidget::slotBtnAutoSendPressed()
{
    // The gap is copied at each press, so a change made between runs takes effect at the next one.
    m_auto->setMinTimeGap(minTimeGap());
    switch (m_auto->autoSend()) {
    case QueueAutoSend::Press::Refused:
        // Refused shows why validation failed; Paused means this press paused a running queue.
        showValidationResult(m_auto->lastValidation());
        return false;
    case QueueAutoSend::Press::Paused:
        return false;
    case QueueAutoSend::Press::Started:
        break;
    }
    return true;
}

void TelbusQueDockWidget::slotPauseAutoSend()
{
    m_auto->setMinTimeGap(minTimeGap());
    m_auto->pause();
    view()->viewport()->update();
}

void TelbusQueDockWidget::slotStopAutoSend()
{
    m_auto->stop();
    view()->reset();
    update();
}

void TelbusQueDockWidget::slotAnalyzeForProperACK(QSharedPointer<TelbusTableRecord> msg_ptr)
{
    m_auto->replyReceived(msg_ptr);
}

void TelbusQueDockWidget::slotRedirectFromAutosend(QSharedPointer<TelbusTableRecord> cmd_ptr)
{
    // The History is trimmed before each queued command leaves.
    trimHistoryTables();
    emit signalSendFromQue(cmd_ptr);
}

void TelbusQueDockWidget::onRunningChanged(bool running)
{
    if (running) {
        m_btnAutoSend->setText(tr("Pause"));
        m_btnAutoSend->setToolTip(tr("Pause commands sending."));
        // Dropping the row-press connection keeps a row click from re-enabling the editing buttons
        // mid-run; bindRowPress restores it when the run ends.
        disconnect(m_rowPress);
        m_rowPress = QMetaObject::Connection();
        slotUpdateButtons(QModelIndex());
        return;
    }
    m_btnAutoSend->setText(tr("AutoSend"));
    m_btnAutoSend->setToolTip(tr("Send all commands to server according to Time to Send."));
    bindRowPress();
    // AutoSend, Save and Open come back and Stop goes off; Send and the other row controls stay
    // off until the next row press.
    enableEditButtons();
}
