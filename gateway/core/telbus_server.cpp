/*
 * Implements the gateway's hub around one replaceable connector. Commands from TCP clients arrive
 * at slotRxMsg2Sat and telnet-bridge sends at sendFromTelnet; both go to the connector only while
 * it is HW_READY. Hardware messages come through the transport hook into onTransportMessage, then
 * to the clients, the telnet bridges and the log under one stamp id. Any reopen or rebuild of the
 * connector goes through request/runPending, which hold it back while sendDepth is above zero or a
 * rebuild runs. A retry timer rebuilds a NullReader or errored connector, and stop() counts down
 * the two parts that must close before stopped() is emitted.
 */
#include "telbus_server.h"

#include "abstract_connector_factory.h"
#include "can_transport.h"
#include "config_number.h"
#include "gateway_version.h"
#include "null_reader.h"
#include "outside_text.h"
#include "repeated_diagnostic.h"
#include "telbus_config_data.h"
#include "telbus_server_widget.h"
#include "telbus_tcp_server.h"
#include "telnet_bridge_set.h"

#include <QDebug>
#include <QMessageBox>

namespace zgw {

namespace {
// Compares case-insensitively against each listed name; an empty list gives false.
bool isOneOf(const QString &name, std::initializer_list<const char *> names)
{
    for (const char *n : names)
        if (name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}
} // namespace

// Order matters: clientServer and telnetSet must exist before buildConnector, because
// wireConnector connects the connector's sendRoom to telnetSet and start() uses clientServer.
TelbusServer::TelbusServer(AbstractConnectorFactory *factory_, TelbusConfigData *config_, quint16 tcpPort_,
                           TelbusServerWidget *statusWindow_, can_transport *transport_, QObject *parent)
    : QObject(parent), factory(factory_), transport(transport_), statusWindow(statusWindow_),
      tcpPort(tcpPort_), config(config_)
{
    clientServer = new TelbusTCPserver(tcpPort, this);
    clientServer->setRestrictFakeSatTelemetry(config->restrictFakeSatTelemetry != 0);
    connect(clientServer, &TelbusTCPserver::signalTelbusToHW, this, &TelbusServer::slotRxMsg2Sat);
    connect(clientServer, &TelbusTCPserver::newClientAdded, this, &TelbusServer::slotAddClient);
    connect(clientServer, &TelbusTCPserver::signalDisconnected, this, &TelbusServer::slotDisconnected);

    telnetSet = new TelnetBridgeSet(this);
    // Telnet sends go through sendFromTelnet, so they follow the same readiness and sendDepth
    // rules as client commands.
    telnetSet->setSendFunction([this](const telbus_message &msg) { return sendFromTelnet(msg); });
    connect(this, &TelbusServer::signalTelnetData, telnetSet, &TelnetBridgeSet::onTelnetData);
    connect(telnetSet, &TelnetBridgeSet::newClientAdded, this, &TelbusServer::slotAddClient);
    connect(telnetSet, &TelnetBridgeSet::clientDisconnected, this, &TelbusServer::slotDisconnected);
    // Each of the two parts (client port, bridges) calls this once when closed; stopped() fires
    // when stop()'s count of 2 reaches 0.
    const auto partStopped = [this] {
        if (--stopsPending == 0)
            emit stopped();
    };
    connect(clientServer, &TelbusTCPserver::stopped, this, partStopped);
    connect(telnetSet, &TelnetBridgeSet::stopped, this, partStopped);
    connect(telnetSet, &TelnetBridgeSet::signalLogData, this,
            [this](const telbus_message &msg, qulonglong stampId, bool dirToSat, uint status) {
                // Bridge traffic has no AX.25 block, so its log line carries none.
                emit signalLogData(msg, stampId, dirToSat, status, std::nullopt);
            });

    if (transport) {
        transport->on_message = [this](const telbus_message &msg, const std::optional<AX25Header> &hdr) {
            onTransportMessage(msg, hdr);
        };
        transport->on_error = [this](can_transport_error code) { onTransportError(int(code)); };
        transport->on_send_dropped = [this](int dropped) { onSendDropped(dropped); };
        // The transport's send-room hook and the connector's sendRoom signal both end in the
        // bridges' offerSendRoom.
        transport->on_send_room = [this] { telnetSet->offerSendRoom(); };
    }

    buildConnector();

    connect(&nullReaderTimer, &QTimer::timeout, this, &TelbusServer::slotOnNullReaderTimer);
    // Each tick runs slotOnNullReaderTimer, which rebuilds only a NullReader or a connector in
    // HW_ERROR.
    nullReaderTimer.start(retryIntervalMs);
    if (statusWindow)
        connect(statusWindow, &TelbusServerWidget::reconnect_from_button, this,
                &TelbusServer::slotReconnectClicked);
}

TelbusServer::~TelbusServer()
{
    // The transport hooks capture this; clearing them keeps later deliveries from reaching an
    // object being destroyed.
    nullReaderTimer.stop();
    if (transport) {
        transport->on_message = nullptr;
        transport->on_error = nullptr;
        transport->on_send_dropped = nullptr;
        transport->on_send_room = nullptr;
    }
    if (connector) {
        // Disconnected first, so state changes emitted by HW_close no longer reach
        // hardwareStatusHandler.
        disconnect(connector, nullptr, this, nullptr);
        // When can_transport_release returns false, the server closes and deletes the connector
        // itself, at once rather than with deleteLater.
        if (!can_transport_release(transport, connector)) {
            connector->HW_close();
            delete connector;
        }
        connector = nullptr;
    }
}

bool TelbusServer::start()
{
    if (clientServer->startListening()) {
        // lastReportedState starts at -1, so this first report always reaches the clients and the
        // window.
        hardwareStatusHandler(connector->hwState);
        qInfo().noquote() << QStringLiteral("Telbus server ver.%1 started at port %2")
                                 .arg(kGatewayVersion)
                                 .arg(clientServer->serverPort());
        return true;
    }
    const QString error = clientServer->errorString();
    if (statusWindow) {
        const auto answer = QMessageBox::critical(statusWindow, tr("Zelmont Server"),
                                                  tr("Unable to start the server: %1").arg(error),
                                                  QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel);
        if (answer == QMessageBox::Cancel) {
            clientServer->slotCloseServer();
            // Cancel closes the listening port before the connector ends the program.
            connector->abortApplication();
        }
    } else {
        qCritical().noquote() << QStringLiteral("Server Error: Unable to start the server: %1").arg(error);
    }
    return false;
}

void TelbusServer::stop()
{
    // A repeated stop() starts nothing new: it repeats stopped() only when both parts have already
    // closed; otherwise the countdown lambda emits it later.
    if (stopRequested) {
        if (stopsPending == 0)
            emit stopped();
        return;
    }
    stopRequested = true;
    // No rebuild of the link while the connections close: the program is about to quit.
    nullReaderTimer.stop();
    // Set before the parts' stop() calls, so a part that reports stopped at once still counts down
    // from 2.
    stopsPending = 2;
    clientServer->stop();
    telnetSet->stop();
}

void TelbusServer::setMaxTcpClients(quint32 max)
{
    maxTcpClients = max;
    clientServer->setMaxClients(max);
}

void TelbusServer::setRetryInterval(int ms)
{
    retryIntervalMs = ms;
    // Only a running timer is restarted: after stop() or a close from the reconnect button it
    // stays stopped, and the new interval applies when it next starts.
    if (nullReaderTimer.isActive())
        nullReaderTimer.start(ms);
}

bool TelbusServer::isNullConnector() const
{
    return qobject_cast<NullReader *>(connector) != nullptr;
}

// Without a factory, or when the factory gives no connector, a NullReader takes its place, so
// connector is never null afterwards. The trimmed diagnostic is logged only when it differs from
// the last build's: build 1 null with text A gives the linkNotThereText warning, build 2 with A
// again logs nothing, build 3 with B logs B as critical (for a critical or warning severity) or as
// info.
void TelbusServer::buildConnector()
{
    AbstractConnectorFactory::Result built;
    if (factory)
        built = factory->createConnector(*config, statusWindow != nullptr, transport);
    if (!built.connector) {
        built.connector = new NullReader;
        built.connector->guiEnabled = statusWindow != nullptr;
    }
    connector = built.connector;
    ++buildCount;
    wireConnector();
    const QString diagnostic = built.diagnostic.trimmed();
    if (diagnostic != lastBuildDiagnostic) {
        lastBuildDiagnostic = diagnostic;
        // Only the very first build gets the guidance text; a later NullReader with new text takes
        // the severity branch.
        if (buildCount == 1 && isNullConnector()) {
            // A first start on a link that is not there (e.g. the built-in default's adapter):
            // one line that says what to change, not an error.
            qWarning().noquote() << linkNotThereText(diagnostic);
        } else if (!diagnostic.isEmpty()) {
            // The connectors' many failures pass through here: keyed by their text, not this line.
            if (built.severity == QtCriticalMsg || built.severity == QtWarningMsg)
                QMessageLogger().critical().noquote() << diagnostic;
            else
                QMessageLogger().info().noquote() << diagnostic;
        }
    }
    // Emitted on every build, even when the diagnostic is unchanged.
    emit connectorChanged(connector);
}

// Each deviceKeys word is looked for as a case-insensitive substring of Interface, and the last
// match whose key is configured wins. Example: Interface "virtualcan" with SocketCANPortName set
// to X gives " (SocketCANPortName X)".
QString TelbusServer::linkNotThereText(const QString &diagnostic) const
{
    const QString iface = config ? config->getParam(QStringLiteral("Interface")) : QString();
    // The key that names the device of the configured link, where there is one.
    static const struct
    {
        const char *word;
        const char *key;
    } deviceKeys[] = {{"UsbTin", "USBtinPortName"},
                      {"SocketCAN", "SocketCANPortName"},
                      {"VirtualCAN", "SocketCANPortName"},
                      {"AGWPE", "AGWPE_Hostname"},
                      {"KISSTCP", "KISSTCP_Hostname"}};
    QString keys;
    for (const auto &k : deviceKeys) {
        const QString key = QLatin1String(k.key);
        if (config && iface.contains(QLatin1String(k.word), Qt::CaseInsensitive) &&
            config->values.contains(key))
            keys = QStringLiteral(" (%1 %2)").arg(key, config->getParam(key));
    }
    QString lead = diagnostic.isEmpty() ? QStringLiteral("The hardware link is not available.") : diagnostic;
    // A diagnostic without a closing '.' or '!' gets a '.', so the fixed text after it starts a
    // new sentence.
    if (!lead.endsWith(QLatin1Char('.')) && !lead.endsWith(QLatin1Char('!')))
        lead += QLatin1Char('.');
    return QStringLiteral("%1 The configured interface is %2%3; the server tries again every second. To "
                          "choose another, set Interface in server_config.xml to UsbTin, SocketCAN, "
                          "VirtualCAN, UDP, AGWPE, KISSTCP or TEST, with the keys of that link (listed "
                          "in the README, \"Interfaces\").")
        .arg(lead, iface.isEmpty() ? QStringLiteral("not set") : iface, keys);
}

void TelbusServer::wireConnector()
{
    // UniqueConnection keeps a second wiring of the same connector from doubling each slot call.
    connect(connector, &AbstractConnector::stateChanges, this, &TelbusServer::hardwareStatusHandler,
            Qt::UniqueConnection);
    connect(connector, &AbstractConnector::signalCANRx, this, &TelbusServer::slotRxCANfromSat,
            Qt::UniqueConnection);
    connect(connector, &AbstractConnector::sendRoom, telnetSet, &TelnetBridgeSet::offerSendRoom,
            Qt::UniqueConnection);
}

// While deferred, Rebuild replaces whatever is stored, and Reopen is stored only when nothing is:
// Reopen then Rebuild keeps Rebuild, and Rebuild then Reopen keeps Rebuild too.
void TelbusServer::request(PendingAction action)
{
    if (sendDepth > 0 || rebuilding) {
        // Applied once the running send (or rebuild) is over.
        if (action == PendingAction::Rebuild || pending == PendingAction::None)
            pending = action;
        return;
    }
    if (action == PendingAction::Rebuild)
        rebuildConnector();
    else
        reopenConnector();
}

// Pending is cleared before request(), so an action that can run now runs once and is not stored
// again.
void TelbusServer::runPending()
{
    if (sendDepth > 0 || rebuilding || pending == PendingAction::None)
        return;
    const PendingAction action = pending;
    pending = PendingAction::None;
    request(action);
}

void TelbusServer::rebuildConnector()
{
    // While set, request(), the retry timer and the reconnect button all hold back, since
    // connector is being swapped.
    rebuilding = true;
    AbstractConnector *old = connector;
    // The old connector's signals, including those from its HW_close, no longer reach this server.
    disconnect(old, nullptr, this, nullptr);
    // The old link is closed before the new one opens the same hardware; the object itself goes
    // with deleteLater, since its own code may still be on the stack.
    if (!can_transport_release(transport, old)) {
        old->HW_close();
        old->deleteLater();
    }
    buildConnector();
    rebuilding = false;
    // After the swap: report the new state, show the new connector's counters, then run anything
    // requested during the rebuild.
    hardwareStatusHandler(connector->hwState);
    refreshRxCounters();
    refreshTxCounters();
    runPending();
}

void TelbusServer::reopenConnector()
{
    // Keeps the same object, so settings already given to it (such as setPortName) take effect on
    // the next init.
    connector->HW_close();
    connector->HW_init();
}

void TelbusServer::slotRxMsg2Sat(const telbus_message &msg, qulonglong stampId)
{
    // Every command is counted, also when the hardware is not ready and nothing is sent.
    ++txMessageCount;
    quint32 status = 0;
    if (connector->hwState == AbstractConnector::HW_READY) {
        // sendDepth stays raised during sendMessage, so any reopen or rebuild requested meanwhile
        // is only stored.
        ++sendDepth;
        const qint64 result = connector->sendMessage(msg);
        --sendDepth;
        // Status is 1 only for a full send: dlen 8 with result 8 gives 1; result 5 or -1 gives 0.
        status = result == qint64(msg.dlen) ? 1 : 0;
    }
    refreshTxCounters();
    emit signalLogData(msg, stampId, true, status, std::nullopt);
    clientServer->setLastSendStatus(status);
    // Run from a zero-delay timer, after this slot and the send have returned, not from inside
    // them.
    if (pending != PendingAction::None && sendDepth == 0)
        QTimer::singleShot(0, this, &TelbusServer::runPending);
}

TelbusTelnet *TelbusServer::addTelnetDevice(quint16 deviceAddress, quint16 ccAddress, quint16 messageId,
                                            bool deEsc, bool crlf, quint16 uhfBuffer, quint16 uhfDelay,
                                            bool debug)
{
    return telnetSet->addTelnetDevice(deviceAddress, ccAddress, messageId, deEsc, crlf, uhfBuffer, uhfDelay,
                                      debug);
}

qint64 TelbusServer::sendFromTelnet(const telbus_message &msg)
{
    // As for the clients' commands: nothing goes to hardware that is not ready, and no rebuild
    // runs while the connector is sending.
    if (!connector || connector->hwState != AbstractConnector::HW_READY)
        return -1;
    ++sendDepth;
    // Bridge traffic uses sendSessionMessage rather than sendMessage.
    const qint64 result = connector->sendSessionMessage(msg);
    --sendDepth;
    refreshTxCounters();
    if (pending != PendingAction::None && sendDepth == 0)
        QTimer::singleShot(0, this, &TelbusServer::runPending);
    // The bridge keeps such a message and tries it again.
    if (result < 0 && connector->isSendBacklogged())
        return TelbusTelnet::SendRefused;
    return result;
}

void TelbusServer::onTransportMessage(const telbus_message &msg, const std::optional<AX25Header> &hdr)
{
    // Status 1 marks a message received while the connector is ready; the stamp comes from the
    // client server, so clients and the log share it.
    const quint32 status = connector && connector->hwState == AbstractConnector::HW_READY ? 1 : 0;
    ++rxMessageCount;
    slotSendTelbusToClient(msg, clientServer->nextStampId(), status, 0, hdr);
}

void TelbusServer::slotSendTelbusToClient(const telbus_message &msg, qulonglong stampId, uint status,
                                          uint dir, const std::optional<AX25Header> &hdr)
{
    // Clients first, then the telnet bridges for telnet ids, then the log line (not towards the
    // satellite), then the counters.
    clientServer->broadcastRecord(msg, stampId, status, dir, hdr);
    if (msg.msg_id == 0xFFF0 || msg.msg_id == 0xFFF1)
        emit signalTelnetData(msg);
    emit signalLogData(msg, stampId, false, status, hdr);
    refreshRxCounters();
}

void TelbusServer::onTransportError(int code)
{
    // A node on the bus repeats an error at the rate it sends frames: each code keeps its own
    // few lines a minute and a count.
    RepeatedDiagnostic *&note = transportErrorNotes[code];
    // Made at a code's first error with this server as parent; later errors of that code reuse it.
    if (!note)
        note = new RepeatedDiagnostic(QtCriticalMsg, this);
    note->report(QStringLiteral("Telbus error occured %1: %2")
                     .arg(code)
                     .arg(QString::fromLatin1(can_transport_error_name(code))));
}

void TelbusServer::onSendDropped(int dropped)
{
    if (!sendDroppedNote)
        sendDroppedNote = new RepeatedDiagnostic(QtCriticalMsg, this);
    // The summary of a flapping link keeps only its last line: the total says what all of them lost.
    sendDroppedTotal += quint64(qMax(dropped, 0));
    const int code = int(can_transport_error::CANT_HW_ERROR);
    // The code shown is always CANT_HW_ERROR. Example: dropped 3 gives "3 messages were dropped
    // before they left", and the total grows by 3.
    sendDroppedNote->report(
        QStringLiteral("Telbus error occured %1: %2: the link closed; %3 echoed as sent %4 "
                       "dropped before %5 left (%6 in all since the gateway started)")
            .arg(code)
            .arg(QString::fromLatin1(can_transport_error_name(code)))
            .arg(dropped == 1 ? QStringLiteral("1 message") : QStringLiteral("%1 messages").arg(dropped))
            .arg(dropped == 1 ? QStringLiteral("was") : QStringLiteral("were"))
            .arg(dropped == 1 ? QStringLiteral("it") : QStringLiteral("they"))
            .arg(sendDroppedTotal));
}

void TelbusServer::hardwareStatusHandler(zgw::AbstractConnector::HWState newState)
{
    const quint32 info = connector ? connector->hwInfo : 0;
    // Any state other than HW_NOTINIT ends the retry; during a retry after an error, HW_NOTINIT is
    // not reported, so the error stays visible until the link is ready.
    if (newState != AbstractConnector::HW_NOTINIT)
        retryingAfterError = false;
    else if (retryingAfterError)
        return;
    // Connectors announce every setState, also unchanged ones; clients and the window hear changes.
    if (int(newState) == lastReportedState && info == lastReportedInfo)
        return;
    lastReportedState = int(newState);
    lastReportedInfo = info;
    clientServer->setHwState(quint32(newState), info);
    if (statusWindow) {
        statusWindow->hardwareStatusHandler(int(newState));
    } else {
        // Without the window the same texts go to the error log.
        switch (newState) {
        case AbstractConnector::HW_NOTINIT:
            // Not connected yet (the retry goes on): no error.
            qWarning("Hardware not init");
            break;
        case AbstractConnector::HW_READY:
            qInfo("Hardware ready");
            break;
        case AbstractConnector::HW_ERROR:
            qCritical("Hardware error occured");
            break;
        }
    }
    // Clients get the new state after it is stored in the client server and shown or logged.
    clientServer->broadcastHwState();
}

void TelbusServer::slotParamChanged(const QString &name, const QString &value)
{
    // The value is stored in the config before any check, also when it is refused below.
    config->setParam(name, value, config->descriptions.value(name));

    if (isOneOf(name, {"TcpPort"})) {
        // A port that does not parse or exceeds 0xFFFF leaves tcpPort as it was and restarts
        // nothing.
        const ConfigNumber port = parseConfigNumberMax(name, value, ConfigNumberSyntax::CNumber, 0xFFFF);
        if (port.ok()) {
            tcpPort = quint16(port.value);
            clientServer->setPort(tcpPort);
            if (clientServer->restart())
                qInfo().noquote() << QStringLiteral("Telbus server ver.%1 started at port %2")
                                         .arg(kGatewayVersion)
                                         .arg(clientServer->serverPort());
        }
        return;
    }
    if (isOneOf(name, {"RestrictFakeSatTelemetry"})) {
        const ConfigNumber flag = parseConfigNumberMax(name, value, ConfigNumberSyntax::CNumber, 0xFF);
        // Text that is no number switches it off; a number out of range is refused.
        if (flag.status != ConfigNumber::OutOfRange)
            clientServer->setRestrictFakeSatTelemetry(flag.value != 0);
        request(PendingAction::Reopen);
        return;
    }
    if (isOneOf(name, {"SSID_BRD", "SSID_GND"})) {
        // An SSID has four bits in the AX.25 address byte.
        const ConfigNumber ssid = parseConfigNumberMax(name, value, ConfigNumberSyntax::Decimal, 15);
        // Only unparsable text is logged; any status other than ok returns before any reopen or
        // rebuild. A valid SSID goes on to the connector-kind check below.
        if (!ssid.ok()) {
            if (ssid.status == ConfigNumber::Invalid)
                qCritical().noquote()
                    << QStringLiteral("%1: \"%2\" is no SSID (0 to 15), not applied")
                           .arg(name, escapeOutsideText(value, OutsideTextQuoting::InQuotes));
            return;
        }
    }
    if (isOneOf(name, {"Interface", "USBtinPortName"})) {
        // For USBtinPortName the current connector gets the name first; an Interface change only
        // rebuilds.
        if (name.compare(QLatin1String("USBtinPortName"), Qt::CaseInsensitive) == 0)
            connector->setPortName(value);
        request(PendingAction::Rebuild);
        return;
    }
    if (isOneOf(name, {"SocketCANPortName"})) {
        connector->setPortName(value);
        request(PendingAction::Reopen);
        return;
    }
    // Settings of the message-level connectors are read by the factory: a rebuild applies the
    // operator's current values (a connector of another kind is only reopened).
    const QString kind = connector->connectorName;
    // Rebuild when the current connector's own keys change; any other name, including a valid SSID
    // on another kind, only reopens.
    if ((kind == QLatin1String("UDP") && isOneOf(name, {"UdpPortName", "UdpHostName"})) ||
        ((kind == QLatin1String("AGWPE") || kind == QLatin1String("KISSTCP")) &&
         isOneOf(name, {"KISSTCP_Port", "AGWPE_Port", "KISSTCP_Hostname", "AGWPE_Hostname", "CALLSIGN_BRD",
                        "CALLSIGN_GND", "SSID_BRD", "SSID_GND"}))) {
        request(PendingAction::Rebuild);
        return;
    }
    request(PendingAction::Reopen);
}

void TelbusServer::slotOnNullReaderTimer()
{
    if (sendDepth > 0 || rebuilding)
        return;
    // A connector still connecting (HW_NOTINIT) is left to finish; only a missing or failed link
    // is rebuilt.
    if (isNullConnector() || connector->hwState == AbstractConnector::HW_ERROR) {
        // After an error, the next connector's HW_NOTINIT is hidden; after a NullReader not in
        // error, it is reported.
        retryingAfterError = lastReportedState == int(AbstractConnector::HW_ERROR);
        request(PendingAction::Rebuild);
    }
}

void TelbusServer::slotReconnectClicked()
{
    if (sendDepth > 0 || rebuilding)
        return;
    // Toggles: a ready link is closed and retries stop; otherwise it is opened again and retries
    // resume.
    if (connector->hwState == AbstractConnector::HW_READY) {
        connector->HW_close();
        nullReaderTimer.stop();
    } else {
        connector->HW_init();
        nullReaderTimer.start(retryIntervalMs);
    }
}

void TelbusServer::slotCloseServer()
{
    nullReaderTimer.stop();
    // The timer stops first, so no rebuild opens the link again after this close.
    if (connector)
        connector->HW_close();
}

void TelbusServer::slotAddClient(const zgw::tgd_client_info_t &client)
{
    if (statusWindow)
        statusWindow->slotAddClient(client);
}

void TelbusServer::slotDisconnected(uint clientId)
{
    if (statusWindow)
        statusWindow->slotDisconnected(clientId);
}

void TelbusServer::slotRxCANfromSat()
{
    // Only refreshes the window's counters; the messages themselves arrive through the transport
    // hook.
    refreshRxCounters();
}

void TelbusServer::refreshRxCounters()
{
    // Without the window no counter is read.
    if (!statusWindow)
        return;
    statusWindow->setRxBytesCount(connector->rxBytesCount());
    statusWindow->setRxCurrentBytesCount(connector->rxCurrentBytesCount());
    // The message count is the server's own; the byte and CAN counts are read from the current
    // connector.
    statusWindow->setRxTelbusCount(rxMessageCount);
    statusWindow->setRxCANCount(connector->rxCANCount());
}

void TelbusServer::refreshTxCounters()
{
    if (!statusWindow)
        return;
    statusWindow->setTxBytesCount(connector->txBytesCount());
    statusWindow->setTxTelbusCount(txMessageCount);
}

} // namespace zgw
