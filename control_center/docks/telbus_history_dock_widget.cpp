/*
 * Takes in message records from the gateway socket, from files and from already built records
 * (slotNewFromUTR), and keeps them in the shared TelbusTableModel. slotNewFromUDS separates echoes
 * of own commands, which update an existing row, from new messages. New messages must pass the map
 * filter in HistoryIntakeRules; takeRecord then stores them, either deferred or appended after a
 * trim, and announce reports them. Live records go out through the model's signalIncomingMsg,
 * which also drives the In/Out/Free counters; imported ones bump the counters directly. A 50 ms
 * timer scrolls to the newest row, at most once per setting of the model's autoscroll flag.
 */
#include "telbus_history_dock_widget.h"

#include "frame_records.h"
#include "history_intake_rules.h"
#include "telbus_packet_record.h"
#include "telbus_table_model.h"
#include "telbus_table_record.h"
#include "telbus_table_view.h"
#include "tool_bar.h"
#include "za_dock.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QStatusBar>
#include <QTimerEvent>
#include <QVBoxLayout>

namespace {

// Gives each toolbar button the same fixed 40 by 25 size, the size also given to the depth edit.
QPushButton *smallButton(const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setFixedSize(40, 25);
    return b;
}

} // namespace

TelbusHistoryDockWidget::TelbusHistoryDockWidget(const QString &title, QSharedPointer<TelbusTableModel> model,
                                                 QWidget *parent, Qt::WindowFlags flags)
    : i_ReadOnlyTableWidget(title, model, parent, flags),
      m_clock([] { return QDateTime::currentDateTimeUtc(); })
{
    m_enableButton = smallButton(tr("Off"), this);
    m_showButton = smallButton(tr("Show"), this);
    m_showButton->setEnabled(false);
    m_clearButton = smallButton(tr("Clear"), this);
    m_applyButton = smallButton(tr("Apply"), this);
    m_depthEdit = new QLineEdit(this);
    m_depthEdit->setFixedSize(40, 25);
    m_autoscroll = new QCheckBox(tr("Autoscroll"), this);
    m_autoscroll->setChecked(true);
    m_repaintVisible = new QCheckBox(tr("Repaint visible"), this);
    m_inLabel = new QLabel(tr("In: %1").arg(0), this);
    m_outLabel = new QLabel(tr("Out: %1").arg(0), this);
    m_freeLabel = new QLabel(tr("Free: %1").arg(0), this);
    actionShow->setIcon(QIcon(QStringLiteral("resources/icons/clock_24x24.png")));
    // buildLayout places the widgets created above, so it must run after them.
    buildLayout();

    connect(m_depthEdit, &QLineEdit::textEdited, this, &TelbusHistoryDockWidget::slotDepthEditChanged);
    connect(m_applyButton, &QPushButton::pressed, this, &TelbusHistoryDockWidget::slotButtonDepthPressed);
    connect(m_enableButton, &QPushButton::pressed, this, &TelbusHistoryDockWidget::slotButtonEnablePressed);
    connect(m_showButton, &QPushButton::pressed, this, &TelbusHistoryDockWidget::slotButtonShowPressed);
    connect(m_autoscroll, &QCheckBox::toggled, this,
            qOverload<bool>(&TelbusHistoryDockWidget::slotAutoscroll));
    connect(m_repaintVisible, &QCheckBox::toggled, this,
            qOverload<bool>(&TelbusHistoryDockWidget::slotRepaintVisibleChanged));
    // Space in the table view toggles recording just as the Off/On button does.
    connect(view(), &TelbusTableView::spaceClicked, this, &TelbusHistoryDockWidget::slotButtonEnablePressed);
    // Fires every 50 ms, about 20 times a second; timerEvent routes each tick to slotAutoscroll.
    m_autoscrollTimer.start(50, Qt::CoarseTimer, this);
    // setupModel runs last because it connects to and sets m_depthEdit, m_applyButton,
    // m_clearButton and m_repaintVisible, which must exist by then.
    setupModel(model);
}

TelbusHistoryDockWidget::~TelbusHistoryDockWidget() = default;

TelbusTableModel *TelbusHistoryDockWidget::model() const
{
    return tableModel();
}

void TelbusHistoryDockWidget::buildLayout()
{
    // Created without a parent and reparented at the end, so the toolbars and status bar of a main
    // window can be used inside the dock.
    m_innerWindow = new QMainWindow(nullptr);
    m_actionsBar = new ToolBar(QStringLiteral("Actions"), tr("Actions"), m_innerWindow);
    m_actionsBar->addWidget(new QLabel(tr("Depth:"), m_actionsBar));
    m_actionsBar->addWidget(m_depthEdit);
    m_actionsBar->addWidget(m_applyButton);
    m_actionsBar->addSeparator();
    m_actionsBar->addWidget(m_enableButton);
    m_actionsBar->addWidget(m_showButton);
    m_actionsBar->addWidget(m_clearButton);
    m_actionsBar->addSeparator();
    m_actionsBar->addWidget(m_autoscroll);
    m_actionsBar->addWidget(m_repaintVisible);
    m_filtersBar = new ToolBar(QStringLiteral("Filters"), tr("Filters"), m_innerWindow);

    m_frameGroup = new QGroupBox(m_innerWindow);
    auto *frameLayout = new QVBoxLayout(m_frameGroup);
    frameLayout->addWidget(view());
    m_innerWindow->setCentralWidget(m_frameGroup);
    m_innerWindow->statusBar()->show();
    m_innerWindow->statusBar()->addWidget(m_inLabel);
    m_innerWindow->statusBar()->addWidget(m_outLabel);
    m_innerWindow->statusBar()->addWidget(m_freeLabel);
    m_innerWindow->addToolBar(m_actionsBar);
    m_innerWindow->addToolBar(m_filtersBar);

    m_innerWindow->setParent(dockFrame);
    // Qt::Widget makes the inner main window an ordinary child of the dock frame instead of a
    // separate top-level window.
    m_innerWindow->setWindowFlags(Qt::Widget);
    auto *layout = new QVBoxLayout(dockFrame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_innerWindow);
}

void TelbusHistoryDockWidget::setupModel(const QSharedPointer<TelbusTableModel> &model)
{
    // With a null model the columns, depth edit, connections and table model are all left unset.
    if (!model)
        return;
    for (int column :
         {TelbusTableModel::ColTimeToSend, TelbusTableModel::ColData, TelbusTableModel::ColModule,
          TelbusTableModel::ColSystem, TelbusTableModel::ColNotes, TelbusTableModel::ColRecordId})
        view()->hideColumn(column);
    view()->verticalHeader()->setDefaultSectionSize(20);
    connect(model.data(), &TelbusTableModel::signalMaxDepthChanged, this,
            &TelbusHistoryDockWidget::slotMaxDepthChanged);
    connect(model.data(), &TelbusTableModel::signalIncomingMsg, this,
            &TelbusHistoryDockWidget::slotIncreaseCounters);
    connect(this, &TelbusHistoryDockWidget::signalUserSelectionChanged, model.data(),
            &TelbusTableModel::slotNewCmdPacketEditFromSel);
    connect(m_clearButton, &QPushButton::pressed, model.data(), &TelbusTableModel::clearTable);
    // The History is always bounded.
    if (model->maxDepth() == 0)
        model->setMaxDepth(HistoryIntakeRules::DefaultDepth);
    m_depthEdit->setText(QString::number(model->maxDepth()));
    m_applyButton->setEnabled(false);
    // The widths apply by position to the first seven columns, hidden ones included.
    const int widths[] = {30, 80, 180, 60, 60, 80, 260};
    for (int c = 0; c < 7; ++c)
        view()->setColumnWidth(c, widths[c]);
    setTableModel(model);
    // Fetched after setTableModel; if the view has no selection model, current-row changes are not
    // relayed.
    if (QItemSelectionModel *selection = view()->selectionModel())
        connect(selection, &QItemSelectionModel::currentChanged, this,
                &TelbusHistoryDockWidget::slotCurrentChanged);
    // setChecked emits toggled only when the state changes; slotRepaintVisibleChanged then starts
    // or stops the repaint timer to match repaintThrottled.
    m_repaintVisible->setChecked(repaintThrottled());
}

// ---- intake ----

void TelbusHistoryDockWidget::slotNewFromUDS(telbus_message msg, QByteArray data, tgs_telbus_to_app_t tgdMsg,
                                             QString callsign)
{
    // A nonzero tag is looked up as the record id of an own command; tag 0 means a message that
    // becomes a new row.
    if (tgdMsg.tag != 0)
        confirmSentRecord(tgdMsg);
    else
        insertServerMessage(msg, data, tgdMsg, callsign);
}

void TelbusHistoryDockWidget::confirmSentRecord(const tgs_telbus_to_app_t &tgdMsg)
{
    TelbusTableModel *m = model();
    if (!m)
        return;
    int row = -1;
    const RecordPtr rec = m->recordAndRowById(int(tgdMsg.tag), &row);
    // Only an own command waits for an echo: a tag never marks a received row.
    if (!rec || rec->direction != TelbusTableRecord::DIR_OUT)
        return;
    QDateTime time;
    // A time_ms above the largest qint64 would turn negative in the cast, so it leaves time
    // invalid and the clock is used instead, as for any value QDateTime rejects.
    if (tgdMsg.time_ms <= quint64(std::numeric_limits<qint64>::max()))
        time = QDateTime::fromMSecsSinceEpoch(qint64(tgdMsg.time_ms), Qt::UTC);
    rec->created = time.isValid() ? time : m_clock();
    // Only status 1 counts as sent; 0, 2 or any other value gives SENTERR.
    rec->status = tgdMsg.status == 1 ? TelbusTableRecord::SENTOK : TelbusTableRecord::SENTERR;
    // The stamp is this message's own; the description is shared by every record
    // of the packet.
    rec->packetHeader.stampId = tgdMsg.stamp_id;
    m->slotCommandChanged(rec, this);
}

void TelbusHistoryDockWidget::insertServerMessage(const telbus_message &, const QByteArray &data,
                                                  const tgs_telbus_to_app_t &tgdMsg, const QString &callsign)
{
    TelbusTableModel *m = model();
    if (!m)
        return;
    // The record is built from the gateway header and data; the telbus_message argument is not
    // used.
    const RecordPtr rec = m->recordFromServer(tgdMsg, data, callsign);
    // Records the map filter rejects are dropped before the clock, the table or the counters are
    // touched.
    if (!HistoryIntakeRules::passesMap(*rec, m->treeModel()))
        return;
    if (m_useLocalTime)
        rec->created = m_clock();
    takeRecord(rec, true);
}

void TelbusHistoryDockWidget::slotNewFromFile(telbus_message msg, QByteArray data, tgs_telbus_to_app_t tgdMsg,
                                              QString callsign)
{
    Q_UNUSED(msg)
    insertFromFile(tgdMsg, data, callsign, true, -1);
}

void TelbusHistoryDockWidget::takeImported(const LogImportMessage &m)
{
    insertFromFile(m.header, m.msg.data, m.callsign, m.outcomeKnown, m.savedStatus);
}

void TelbusHistoryDockWidget::insertFromFile(const tgs_telbus_to_app_t &tgdMsg, const QByteArray &data,
                                             const QString &callsign, bool outcomeKnown, int savedStatus)
{
    TelbusTableModel *m = model();
    if (!m)
        return;
    const RecordPtr rec = m->recordFromServer(tgdMsg, data, callsign);
    // Not live, so announce keeps it off signalIncomingMsg and counts it directly.
    rec->live = false;
    if (!outcomeKnown && rec->status == TelbusTableRecord::SENTERR)
        rec->status = TelbusTableRecord::WAITTX;
    // A length that the data do not bear out stays an error.
    if (savedStatus >= 0 && rec->direction == TelbusTableRecord::DIR_OUT &&
        rec->status != TelbusTableRecord::RXERR)
        rec->status = savedStatus;
    if (!HistoryIntakeRules::passesMap(*rec, m->treeModel()))
        return;
    if (m_useLocalTime)
        rec->created = m_clock();
    takeRecord(rec, true);
}

void TelbusHistoryDockWidget::slotNewFromUTR(const QSharedPointer<TelbusTableRecord> &pRec)
{
    insertTableRecord(pRec);
}

void TelbusHistoryDockWidget::insertTableRecord(const RecordPtr &record)
{
    // A null record is ignored; an already built record skips the map filter and the local-time
    // stamp.
    if (!record || !model())
        return;
    takeRecord(record, true);
}

void TelbusHistoryDockWidget::takeRecord(const RecordPtr &record, bool trimFirst)
{
    TelbusTableModel *m = model();
    // With recording off the record is neither stored nor trimmed for, but is still announced.
    if (m->isHistoryEnabled()) {
        // With repainting enabled the record goes to the model through delayRecord and no trim is
        // done here.
        if (m->repaintEnabled()) {
            m->delayRecord(record);
        } else {
            // trimFirst is true at every call shown, so each direct append is preceded by a trim.
            if (trimFirst)
                trimHistoryTables();
            m->appendRecordCopy(record);
        }
    }
    announce(record);
}

void TelbusHistoryDockWidget::announce(const RecordPtr &record)
{
    // Live records are counted when the model's signalIncomingMsg reaches slotIncreaseCounters
    // (connected in setupModel); counting them here as well would count them twice.
    if (record->live) {
        emit model()->signalIncomingMsg(record);
        return;
    }
    slotIncreaseCounters(record);
    emit signalImportedMsg(record);
}

// ---- counters ----

void TelbusHistoryDockWidget::slotIncreaseCounters(QSharedPointer<TelbusTableRecord> rec_ptr)
{
    if (!rec_ptr)
        return;
    // Every direction other than DIR_IN counts as Out.
    if (rec_ptr->direction == TelbusTableRecord::DIR_IN)
        m_inLabel->setText(tr("In: %1").arg(++m_inCount));
    else
        m_outLabel->setText(tr("Out: %1").arg(++m_outCount));
    updateFreeCounter();
}

void TelbusHistoryDockWidget::updateFreeCounter()
{
    TelbusTableModel *m = model();
    // Without a model the free count is 0; otherwise HistoryIntakeRules::freeRows derives it from
    // the depth and the stored row count.
    m_free = m ? HistoryIntakeRules::freeRows(m->maxDepth(), m->count()) : 0;
    m_freeLabel->setText(tr("Free: %1").arg(m_free));
}

// ---- operator controls ----

void TelbusHistoryDockWidget::slotButtonEnablePressed()
{
    TelbusTableModel *m = model();
    if (!m)
        return;
    // While recording is on the button reads Off, the action its next press takes; autoscroll
    // follows the new state.
    const bool on = !m->isHistoryEnabled();
    m_enableButton->setText(on ? tr("Off") : tr("On"));
    m_autoscroll->setChecked(on);
    m->slotEnableHistory(on);
}

void TelbusHistoryDockWidget::slotButtonShowPressed() {}

void TelbusHistoryDockWidget::slotDepthEditChanged(const QString &)
{
    // Any edit arms Apply; the depth itself changes only when Apply is pressed.
    m_applyButton->setEnabled(true);
}

void TelbusHistoryDockWidget::slotButtonDepthPressed()
{
    TelbusTableModel *m = model();
    if (!m)
        return;
    m->setMaxDepth(HistoryIntakeRules::depthFromText(m_depthEdit->text(), m->maxDepth()));
}

void TelbusHistoryDockWidget::slotMaxDepthChanged(uint maxDepth)
{
    // Runs on the model's signalMaxDepthChanged, so the edit shows the depth the model holds,
    // whatever was typed, and Apply is disarmed.
    m_depthEdit->setText(QString::number(maxDepth));
    m_applyButton->setEnabled(false);
}

void TelbusHistoryDockWidget::slotCurrentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    // Relays the view's current-row change; setupModel connects this signal to the model's
    // slotNewCmdPacketEditFromSel.
    emit signalUserSelectionChanged(current, previous);
}

void TelbusHistoryDockWidget::slotAutoscroll(bool)
{
    slotAutoscroll();
}

void TelbusHistoryDockWidget::slotAutoscroll()
{
    TelbusTableModel *m = model();
    // The model's autoscroll flag limits each setting to one scroll; until the flag is cleared,
    // later ticks return here.
    if (!m || !m_autoscroll->isChecked() || m->autoscrollDone())
        return;
    // A dock that is neither shown docked nor floating, or a widget that is not visible, is not
    // scrolled and keeps the flag unset, so the scroll waits until the dock is shown.
    if (!(dockVisible || isFloating()) || !isVisible())
        return;
    view()->scrollToBottom();
    m->setAutoscrollDone(true);
}

void TelbusHistoryDockWidget::slotRepaintVisibleChanged(bool state)
{
    // Turning the box on uses the base class's repaintPeriod; turning it off passes 0.
    if (state)
        setRepaintTimer(true, repaintPeriod());
    else
        setRepaintTimer(false, 0);
}

void TelbusHistoryDockWidget::slotRepaintVisibleChanged()
{
    slotRepaintVisibleChanged(false);
}

void TelbusHistoryDockWidget::setRepaintTimer(bool on, int ms)
{
    i_ReadOnlyTableWidget::setRepaintTimer(on, ms);
    // Blocking toggled keeps setChecked from calling slotRepaintVisibleChanged, which would call
    // this method again.
    const QSignalBlocker block(m_repaintVisible);
    m_repaintVisible->setChecked(on);
}

void TelbusHistoryDockWidget::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space) {
        event->accept();
        // Auto-repeats are accepted but ignored, so holding Space toggles recording only once.
        if (!event->isAutoRepeat())
            slotButtonEnablePressed();
        return;
    }
    i_ReadOnlyTableWidget::keyPressEvent(event);
}

void TelbusHistoryDockWidget::timerEvent(QTimerEvent *event)
{
    // Only the autoscroll timer is handled here; any other timer id goes to i_ReadOnlyTableWidget.
    if (event->timerId() == m_autoscrollTimer.timerId()) {
        slotAutoscroll();
        return;
    }
    i_ReadOnlyTableWidget::timerEvent(event);
}
