#include "auto_queue_run.h"

#include "control_center_app.h"
#include "table_validation.h"
#include "telbus_que_dock_widget.h"
#include "telbus_table_model.h"
#include "telbus_table_record.h"
#include "tgd_tcp_client.h"

#include <QtDebug>

AutoQueueRun::AutoQueueRun(TelbusQueDockWidget *queue, TgdTcpClient *link, TelbusTableModel *history,
                           QObject *parent)
    : QObject(parent), m_queue(queue), m_link(link)
{
    m_linkTimer.setSingleShot(true);
    connect(&m_linkTimer, &QTimer::timeout, this, [this] {
        qCritical().noquote() << tr("The gateway link did not come up: the queue was not sent");
        finish(ControlCenterApp::ExitLinkDown);
    });
    m_confirmTimer.setSingleShot(true);
    connect(&m_confirmTimer, &QTimer::timeout, this, [this] {
        qCritical().noquote() << tr("The gateway did not confirm every command of the queue");
        finish(ControlCenterApp::ExitRunFailed);
    });
    connect(queue, &TelbusQueDockWidget::signalQueueCompleted, this, &AutoQueueRun::onCompleted);
    // The History stores a copy of each command sent; the gateway's echo marks that row's status.
    // The record handed out is a further copy tagged with the row's id, and nobody marks it.
    connect(history, &TelbusTableModel::signalSendFromHistory, this,
            [this, history](QSharedPointer<TelbusTableRecord> rec) {
                if (!m_running || !rec || rec->recordId == 0)
                    return;
                if (const QSharedPointer<TelbusTableRecord> row = history->recordById(int(rec->recordId)))
                    m_sent.append(row);
            });
    connect(history, &QAbstractItemModel::dataChanged, this, [this] {
        if (!m_running)
            return;
        // A command the gateway could not send ends the run at once: resending it until the
        // reply bound would only blame a missing reply for it.
        if (const QSharedPointer<TelbusTableRecord> refused = firstRefused())
            failRefused(*refused);
        else if (m_confirmTimer.isActive())
            checkConfirmed();
    });
}

bool AutoQueueRun::load(const QString &path)
{
    if (!m_queue || !m_queue->slotOpenQueueFromFile(path) || m_queue->tableModel()->rowCount() == 0)
        return false;
    // Checked before the link wait, so a file that cannot be sent fails at once.
    const TableValidation validation = TableValidation::of(m_queue->tableModel());
    if (!validation.ok()) {
        m_queue->showValidationResult(validation);
        return false;
    }
    return true;
}

bool AutoQueueRun::linkReady() const
{
    const TelbusTCPclient *client = m_link ? m_link->link() : nullptr;
    return client && client->connState() == TelbusTCPclient::ConnOk &&
           client->hwConnState() != TelbusTCPclient::HwConnUnknown;
}

void AutoQueueRun::start(int linkWaitMs)
{
    if (!m_link) {
        finish(ControlCenterApp::ExitLinkDown);
        return;
    }
    connect(m_link->link(), &TelbusTCPclient::connChanged, this, &AutoQueueRun::tryRun);
    connect(m_link->link(), &TelbusTCPclient::hw_connStateChanged, this, &AutoQueueRun::tryRun);
    m_linkTimer.start(linkWaitMs);
    tryRun();
}

void AutoQueueRun::tryRun()
{
    if (m_running || m_done || !linkReady())
        return;
    m_linkTimer.stop();
    m_running = true;
    if (!m_queue || !m_queue->slotBtnAutoSendPressed()) {
        qCritical().noquote() << tr("The queue could not be sent");
        finish(ControlCenterApp::ExitQueueUnusable);
    }
}

void AutoQueueRun::onCompleted(bool success)
{
    if (!m_running || m_done)
        return;
    if (!success) {
        qCritical().noquote() << tr(
            "The queue run ended without completing: a reply did not come or the run was stopped");
        finish(ControlCenterApp::ExitRunFailed);
        return;
    }
    m_confirmTimer.start(kConfirmWaitMs);
    checkConfirmed();
}

QSharedPointer<TelbusTableRecord> AutoQueueRun::firstRefused() const
{
    for (const QSharedPointer<TelbusTableRecord> &rec : m_sent)
        if (rec->status == TelbusTableRecord::SENTERR)
            return rec;
    return {};
}

void AutoQueueRun::failRefused(const TelbusTableRecord &rec)
{
    qCritical().noquote()
        << tr("A command of the queue was not sent: message 0x%1").arg(rec.msg.msg_id, 0, 16);
    finish(ControlCenterApp::ExitRunFailed);
    // The rest of the queue stays in its table, as after Pause.
    if (m_queue && m_queue->isRunning())
        m_queue->slotPauseAutoSend();
}

void AutoQueueRun::checkConfirmed()
{
    if (const QSharedPointer<TelbusTableRecord> refused = firstRefused()) {
        failRefused(*refused);
        return;
    }
    for (const QSharedPointer<TelbusTableRecord> &rec : qAsConst(m_sent))
        if (rec->status != TelbusTableRecord::SENTOK)
            return; // still waiting for the gateway's echo
    finish(ControlCenterApp::ExitOk);
}

void AutoQueueRun::finish(int code)
{
    if (m_done)
        return;
    m_done = true;
    m_running = false;
    m_linkTimer.stop();
    m_confirmTimer.stop();
    emit finished(code);
}
