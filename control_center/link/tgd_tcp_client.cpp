/*
 * Wraps one TelbusTCPclient and turns its connection and satellite-link states into a tool bar's
 * button text, icons, tool tips and check mark. The state last shown, m_shownState, drives
 * control: the button starts or stops the link from it, a one-second timer restarts the link only
 * while it is ConnError, and a parameter change reconnects unless it is ConnNone. Commands come
 * from the History model as records tagged with their record id. A refused send, or a failure the
 * link reports, goes out both as sendFailed and as a made-up echo, so the History treats it like a
 * failure the gateway reports.
 */
#include "tgd_tcp_client.h"

#include "telbus_table_record.h"
#include "tool_bar.h"

#include <QAction>
#include <QDateTime>
#include <QLabel>
#include <QPushButton>

TgdTcpClient::TgdTcpClient(const QString &address, int port, QObject *parent, bool satSim)
    : QObject(parent), m_address(address), m_port(quint16(port))
{
    // Created without a parent, so the destructor deletes it itself, after cutting its connections
    // to this object.
    m_link = new TelbusTCPclient(m_address, m_port, satSim, nullptr);
    connect(m_link, &TelbusTCPclient::hw_connStateChanged, this, &TgdTcpClient::slotChangeHwStatus);
    connect(m_link, &TelbusTCPclient::connChanged, this, &TgdTcpClient::slotChangeStatus);

    m_iconSatError = QIcon(QStringLiteral("resources/icons/satellite_blockmark_24x24.png"));
    m_iconSatPending = QIcon(QStringLiteral("resources/icons/satellite_refreshmark_24x24.png"));
    m_iconSatOk = QIcon(QStringLiteral("resources/icons/satellite_checkmark_24x24.png"));
    m_iconServerError = QIcon(QStringLiteral("resources/icons/server_cancel.png"));
    m_iconServerPending = QIcon(QStringLiteral("resources/icons/server_remove.png"));
    m_iconServerOk = QIcon(QStringLiteral("resources/icons/server_accept.png"));
    m_iconServerNone = QIcon(QStringLiteral("resources/icons/server_stop.png"));

    m_toolBar = new ToolBar(QStringLiteral("Telbus server connection tool bar"),
                            tr("Telbus server connection tool bar"));
    m_toolBar->setIconSize(QSize(24, 24));
    m_toolBar->addWidget(new QLabel(tr("Server"), m_toolBar));
    m_serverAction = m_toolBar->addAction(tr("TGD server"));
    m_serverAction->setCheckable(true);
    m_satelliteAction = m_toolBar->addAction(m_iconSatPending, tr("Satellite connection"));
    m_toolBar->setFixedHeight(36);
    m_button = new QPushButton(tr("Disconnect"), m_toolBar);
    m_toolBar->addWidget(m_button);
    slotChangeStatus(TelbusTCPclient::ConnPending);

    // Each call fills the button, tool tip, icon and check mark. The state left showing until the
    // link reports is ConnNone, and the satellite action starts disabled as Unknown.
    slotChangeStatus(TelbusTCPclient::ConnNone);
    slotChangeHwStatus(TelbusTCPclient::HwConnUnknown);

    connect(m_button, &QPushButton::released, this, &TgdTcpClient::slotReconnect_toServer);
    // The action only shows the connection ("Disconnect"/"Connect" is the control): a click on it
    // changes nothing, so its tick is put back to what the connection is.
    connect(m_serverAction, &QAction::triggered, this,
            [this] { m_serverAction->setChecked(m_shownState == TelbusTCPclient::ConnOk); });
    connect(m_link, &TelbusTCPclient::signal_telbus_RX_message, this, &TgdTcpClient::slot_telbus_RX_message);
    connect(m_link, &TelbusTCPclient::signal_callsign_received, this, &TgdTcpClient::slot_callsign_received);
    connect(m_link, &TelbusTCPclient::sendFailed, this, &TgdTcpClient::emitFailedEcho);
    connect(&m_reconnectTimer, &QTimer::timeout, this, &TgdTcpClient::handleReconnectTimeout);
    // The timer runs for the object's whole life; handleReconnectTimeout acts only on ConnError,
    // so a stop by the operator (ConnNone) is never undone by it.
    m_reconnectTimer.start(1000);
}

TgdTcpClient::~TgdTcpClient()
{
    m_reconnectTimer.stop();
    // The main window may own the tool bar by now and have deleted it already.
    delete m_toolBar.data();
    // Done before the delete, so nothing the link emits while it is destroyed reaches this
    // object's slots.
    m_link->disconnect(this);
    delete m_link;
}

quint16 TgdTcpClient::portFromText(const QString &text)
{
    bool ok = false;
    // Base 10 only: "8080" gives 8080, while "70000", "-1", "0x50" or an empty text fail and give
    // 0.
    const ushort v = text.toUShort(&ok, 10);
    return ok ? quint16(v) : quint16(0);
}

void TgdTcpClient::startClient()
{
    m_link->start();
}

bool TgdTcpClient::sendRecord(uint recordId, const telbus_message &msg)
{
    return m_link->sendTelbusToServer(msg, recordId);
}

void TgdTcpClient::can_send_from_que(QSharedPointer<TelbusTableRecord> rec_ptr)
{
    if (!rec_ptr)
        return;
    TelbusTableRecord &rec = *rec_ptr;
    bool sent = false;
    // A record whose data do not match its length is never offered to the link; it is logged and
    // marked SENTERR below.
    if (!rec.isConsistent()) {
        qCritical().noquote()
            << tr("TgdTcpClient: record %1 not sent: its data do not match its length").arg(rec.recordId);
    } else {
        sent = sendRecord(rec.recordId, rec.msg);
    }
    // WAITTX stays until the gateway's echo, or a failure echo, updates the row.
    rec.status = sent ? TelbusTableRecord::WAITTX : TelbusTableRecord::SENTERR;
    // Record id 0 goes untagged, so no failure echo can name its row.
    if (!sent && rec.recordId != 0) {
        // The History row is the model's own copy: tell it through the echo road, once the
        // model has finished handing this record out.
        const uint id = rec.recordId;
        telbus_message header;
        header.msg_id = rec.msg.msg_id;
        header.src = rec.msg.src;
        header.dst = rec.msg.dst;
        // Only the message words are captured, by value, because the echo carries no data.
        QMetaObject::invokeMethod(
            this, [this, id, header] { emitFailedEcho(id, header); }, Qt::QueuedConnection);
    }
}

// Serves both refused sends here and the link's sendFailed. The echo's tag is the record id and it
// has no data (dlen 0, empty array, no callsign), stamped with the present time, so the History
// can find the row by its id.
void TgdTcpClient::emitFailedEcho(uint recordId, const telbus_message &header)
{
    emit sendFailed(recordId);
    tgs_telbus_to_app_t echo;
    echo.dir = 1;
    echo.status = 0;
    echo.time_ms = quint64(QDateTime::currentMSecsSinceEpoch());
    echo.stamp_id = 0;
    echo.tag = recordId;
    echo.msg_id = header.msg_id;
    echo.src = header.src;
    echo.dst = header.dst;
    echo.dlen = 0;
    telbus_message msg;
    msg.msg_id = header.msg_id;
    msg.src = header.src;
    msg.dst = header.dst;
    emit telbus_RX_message(msg, QByteArray(), echo, QString());
}

void TgdTcpClient::slotParmChanged(QString name, QString value)
{
    if (name == QLatin1String("serverAddress")) {
        m_address = value;
        m_link->setHost(value);
    } else if (name == QLatin1String("serverPort")) {
        m_port = portFromText(value);
        m_link->setPort(m_port);
    } else {
        return;
    }
    // Reconnects only if a connection was shown or wanted. Example: shown ConnOk, so false
    // disconnects the open socket and true starts a new one at the new address; shown ConnNone, so
    // the change waits for the next Connect.
    if (m_shownState != TelbusTCPclient::ConnNone) {
        slotActionConnTriggered(false);
        slotActionConnTriggered(true);
    }
}

void TgdTcpClient::slot_telbus_RX_message(telbus_message msg, QByteArray data, tgs_telbus_to_app_t tgdMsg,
                                          QString callsign)
{
    emit telbus_RX_message(msg, data, tgdMsg, callsign);
}

void TgdTcpClient::slot_callsign_received(QString callsign)
{
    emit signal_callsign_received(callsign);
}

void TgdTcpClient::disconnectLink()
{
    m_link->stop();
    // Set here as well, so once stop returns the shown state is ConnNone and the retry timer will
    // not start the link again.
    slotChangeStatus(TelbusTCPclient::ConnNone);
}

void TgdTcpClient::slotReconnect_toServer()
{
    // Starts exactly in the states whose button reads "Connect"; Pending, Ok and Restrict
    // disconnect.
    if (m_shownState == TelbusTCPclient::ConnNone || m_shownState == TelbusTCPclient::ConnError)
        m_link->start();
    else
        disconnectLink();
}

void TgdTcpClient::slotActionConnTriggered(bool checked)
{
    // Acts only when the socket's state differs from the click; otherwise it only puts the tick
    // back.
    if (checked && !m_link->isSocketOpen()) {
        m_link->start();
    } else if (!checked && m_link->isSocketOpen()) {
        disconnectLink();
    }
    // The check mark shows the connection, not the last click.
    m_serverAction->setChecked(m_shownState == TelbusTCPclient::ConnOk);
}

void TgdTcpClient::handleReconnectTimeout()
{
    // ConnRestrict, Pending and Ok are left alone, so a gateway too old for commands is not
    // retried.
    if (m_shownState == TelbusTCPclient::ConnError)
        m_link->start();
}

void TgdTcpClient::slotChangeStatus(TelbusTCPclient::ConnState newStatus)
{
    QString button;
    QString tip;
    const QIcon *icon = nullptr;
    bool checked = false;
    switch (newStatus) {
    case TelbusTCPclient::ConnNone:
        button = tr("Connect");
        tip = tr("Server connection status: No connection");
        icon = &m_iconServerNone;
        break;
    case TelbusTCPclient::ConnPending:
        button = tr("Disconnect");
        tip = tr("Server connection status: Pending...");
        icon = &m_iconServerPending;
        break;
    case TelbusTCPclient::ConnOk:
        button = tr("Disconnect");
        tip = tr("Server connection status: Connected");
        icon = &m_iconServerOk;
        checked = true;
        break;
    case TelbusTCPclient::ConnError:
        button = tr("Connect");
        tip = tr("Server connection status: Error!");
        icon = &m_iconServerError;
        break;
    case TelbusTCPclient::ConnRestrict:
        // Connected to a gateway too old to take commands: no retries, the operator decides.
        button = tr("Disconnect");
        tip = tr("Server connection status: Restricted, server update required");
        icon = &m_iconServerError;
        break;
    // An unknown value returns before m_shownState changes, leaving the display and the retry
    // logic as they were.
    default:
        return;
    }
    // The value that slotReconnect_toServer, handleReconnectTimeout, slotParmChanged and the
    // action's tick all read.
    m_shownState = newStatus;
    m_button->setText(button);
    m_serverAction->setToolTip(tip);
    m_serverAction->setIcon(*icon);
    m_serverAction->setChecked(checked);
}

void TgdTcpClient::slotChangeHwStatus(TelbusTCPclient::HwConnState newStatus)
{
    switch (newStatus) {
    case TelbusTCPclient::HwConnPending:
        m_satelliteAction->setIcon(m_iconSatPending);
        m_satelliteAction->setToolTip(tr("Satellite connection status: Pending..."));
        m_satelliteAction->setEnabled(true);
        break;
    case TelbusTCPclient::HwConnOk:
        m_satelliteAction->setIcon(m_iconSatOk);
        m_satelliteAction->setToolTip(tr("Satellite connection status: Connected"));
        m_satelliteAction->setEnabled(true);
        break;
    case TelbusTCPclient::HwConnError:
        m_satelliteAction->setIcon(m_iconSatError);
        m_satelliteAction->setToolTip(tr("Satellite connection status: Error!"));
        m_satelliteAction->setEnabled(true);
        break;
    // The icon last set stays; only the tool tip and the disabled action show that the state is
    // unknown.
    case TelbusTCPclient::HwConnUnknown:
        m_satelliteAction->setToolTip(tr("Satellite connection status: Unknown"));
        m_satelliteAction->setEnabled(false);
        break;
    default:
        return;
    }
    // Recorded only for a state that was shown; an unknown value returned above.
    m_shownHwState = newStatus;
}
