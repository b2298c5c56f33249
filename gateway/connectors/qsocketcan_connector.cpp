#include "qsocketcan_connector.h"

#include "can_transport.h"
#include "operator_prompt.h"
#include "outside_text.h"

#include <QCanBus>
#include <QDebug>
#include <QUrl>

namespace zgw {

QSocketCAN_connector::QSocketCAN_connector(const QString &pluginName, const QString &interfaceName,
                                           QObject *parent)
    : AbstractConnector(parent), m_pluginName(pluginName), m_interfaceName(interfaceName),
      m_paced(pacedFor(pluginName))
{
    m_frameTimer.setInterval(WriteTimeoutMs);
    m_frameTimer.setSingleShot(true);
    connect(&m_frameTimer, &QTimer::timeout, this, &QSocketCAN_connector::onFrameTimeout);
    m_nextReadTurn.setSingleShot(true);
    m_nextReadTurn.setInterval(0);
    connect(&m_nextReadTurn, &QTimer::timeout, this, &QSocketCAN_connector::onFramesReceived);
    m_pacer.onWritten = [this](bool ok) { onPacedWrite(ok); };
    setState(HW_NOTINIT);
    // Only a check: HW_init picks the device (after the owner has set the prompt). No message
    // box here: the factory builds connectors on the one-second retry path.
    if (QCanBus::instance()->availableDevices(searchPluginFor(m_pluginName)).isEmpty())
        qCritical().noquote() << tr("No socket CAN interfaces found. Connection failed.");
}

QSocketCAN_connector::~QSocketCAN_connector()
{
    if (transport())
        can_transport_release(transport(), this); // closes this one (HW_close) and detaches it
    m_frameTimer.stop();
    releaseDevice();
}

QString QSocketCAN_connector::searchPluginFor(const QString &pluginName)
{
    return pluginName.contains(QLatin1String("socketcan"), Qt::CaseInsensitive)
               ? QStringLiteral("socketcan")
               : QStringLiteral("virtualcan");
}

bool QSocketCAN_connector::isVirtualBusUrl(const QString &interfaceName)
{
    const QUrl url(interfaceName, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("tcp") && !url.host().isEmpty() && url.port() > 0;
}

bool QSocketCAN_connector::pacedFor(const QString &pluginName)
{
    return creationPluginFor(pluginName) == QLatin1String("virtualcan");
}

QString QSocketCAN_connector::creationPluginFor(const QString &pluginName)
{
    if (!pluginName.contains(QLatin1String("socketcan"), Qt::CaseInsensitive))
        return pluginName;
    const QString maker = QStringLiteral("ob-qt-socketcan");
    return QCanBus::instance()->plugins().contains(maker) ? maker : QStringLiteral("socketcan");
}

int QSocketCAN_connector::chooseDevice(const QList<QCanBusDeviceInfo> &devices, const QString &interfaceName,
                                       OperatorPrompt *prompt, QString *diagnostic)
{
    QList<int> candidates;
    for (int i = 0; i < devices.size(); ++i) {
        const QCanBusDeviceInfo &d = devices.at(i);
        if (d.name().compare(interfaceName, Qt::CaseInsensitive) == 0)
            return i;
        if (d.description().contains(QLatin1String("CAN"), Qt::CaseInsensitive))
            candidates.append(i);
    }
    if (candidates.isEmpty())
        return -1;
    int chosen = candidates.size() - 1;
    QStringList items;
    for (int i : qAsConst(candidates))
        items << QStringLiteral("%1, %2").arg(devices.at(i).name(),
                                              escapeOutsideText(devices.at(i).description()));
    if (prompt) {
        chosen = prompt->chooseDevice(QString(), items);
        if (chosen < 0 || chosen >= candidates.size())
            chosen = 0;
    }
    if (diagnostic)
        *diagnostic =
            QStringLiteral("No CAN interface named %1; taking %2").arg(interfaceName, items.at(chosen));
    return candidates.at(chosen);
}

bool QSocketCAN_connector::findDevice(const QString &searchPlugin)
{
    // A virtual bus of its own ("tcp://127.0.0.1:PORT/can0") is not among the listed devices
    // (the plugin lists only can0 and can1 of the shared bus): the plugin takes the name as it is.
    if (searchPlugin == QLatin1String("virtualcan") && isVirtualBusUrl(m_interfaceName))
        return true;
    QString error;
    const QList<QCanBusDeviceInfo> devices = QCanBus::instance()->availableDevices(searchPlugin, &error);
    if (devices.isEmpty()) {
        qCritical() << "No CAN devices available!";
        return false;
    }
    for (const QCanBusDeviceInfo &d : devices)
        qInfo().noquote() << "Device info: " + escapeOutsideText(d.description());
    QString note;
    const int i = chooseDevice(devices, m_interfaceName, guiEnabled ? m_prompt : nullptr, &note);
    if (i < 0)
        return false;
    if (!note.isEmpty())
        qWarning().noquote() << note;
    m_interfaceName = devices.at(i).name();
    return true;
}

void QSocketCAN_connector::HW_init()
{
    m_closePending = false;
    finishFrame(false);
    const QString searchPlugin = searchPluginFor(m_pluginName);
    const QString creationPlugin = creationPluginFor(m_pluginName);
    // Every failure ends in HW_ERROR, which the routing core's retry rebuilds; HW_NOTINIT is left
    // alone there, as it means "still connecting".
    if (!findDevice(searchPlugin)) {
        setState(HW_ERROR);
        return;
    }
    if (!m_device || m_device->state() == QCanBusDevice::UnconnectedState) {
        if (!createDevice(creationPlugin))
            return;
    }
    if (m_device->state() == QCanBusDevice::UnconnectedState)
        m_device->connectDevice();
    if (!m_device || m_closePending)
        return; // the device's own error report fails the link
    // A device still connecting refuses frames: HW_READY waits for its ConnectedState.
    if (m_device->state() == QCanBusDevice::ConnectedState) {
        hwInfo = 0;
        setState(HW_READY);
        qInfo().noquote() << m_pluginName + " connected, port: " + m_interfaceName;
    } else if (m_device->state() == QCanBusDevice::ConnectingState) {
        hwInfo = 0;
        setState(HW_NOTINIT);
    } else {
        qCritical() << "Error: QSocketCAN_connector::HW_init: Socket wasn't initialized!";
        hwInfo = quint32(m_device->error());
        setState(HW_ERROR);
    }
}

bool QSocketCAN_connector::createDevice(const QString &creationPlugin)
{
    releaseDevice();
    QString error;
    QCanBusDevice *device = QCanBus::instance()->createDevice(creationPlugin, m_interfaceName, &error);
    if (!device) {
        qCritical() << "Error: QSocketCAN_connector::HW_init: Socket wasn't initialized!";
        qCritical().noquote() << error;
        qInfo().noquote() << "Plugin: " + creationPlugin + " Port" + m_interfaceName;
        setState(HW_ERROR);
        return false;
    }
    m_device = device;
    if (m_paced)
        m_pacer.setDevice(device);
    connect(device, &QCanBusDevice::errorOccurred, this, &QSocketCAN_connector::onErrorOccurred);
    connect(device, &QCanBusDevice::framesReceived, this, &QSocketCAN_connector::onFramesReceived);
    connect(device, &QCanBusDevice::framesWritten, this, &QSocketCAN_connector::processFramesWritten);
    connect(device, &QCanBusDevice::stateChanged, this, &QSocketCAN_connector::onStateChanged);
    return true;
}

// Disconnects the device from this connector first, so none of its signals reaches us any more,
// then lets the event loop delete it (this may run inside one of its own signals).
void QSocketCAN_connector::releaseDevice()
{
    QCanBusDevice *device = m_device;
    m_device = nullptr;
    m_nextReadTurn.stop();
    m_pacer.setDevice(nullptr); // drops a frame that waits for the bus
    if (!device)
        return;
    disconnect(device, nullptr, this, nullptr);
    if (device->state() != QCanBusDevice::UnconnectedState)
        device->disconnectDevice();
    device->deleteLater();
}

void QSocketCAN_connector::HW_close()
{
    m_closePending = false;
    hwInfo = 0;
    setState(HW_NOTINIT);
    qInfo() << "Socket CAN disconnected";
    finishFrame(false);
    releaseDevice();
}

qint64 QSocketCAN_connector::sendMessage(const telbus_message &msg)
{
    if (hwState != HW_READY || !m_device)
        return -1;
    return sendThroughTransport(msg);
}

void QSocketCAN_connector::setPortName(const QString &name)
{
    m_interfaceName = name;
}

int QSocketCAN_connector::sendFrame(const can_message &f)
{
    // A device that failed is released in a moment and said so once; the frames still queued are
    // refused without a line each.
    if (hwState != HW_READY || !m_device || m_frameInFlight || m_closePending)
        return FrameFailed;
    const bool extended = f.ext != 0;
    if (f.id > (extended ? 0x1FFFFFFFu : 0x7FFu)) {
        qCritical() << "CAN identifier out of range:" << Qt::hex << f.id;
        return FrameFailed;
    }
    QCanBusFrame frame;
    frame.setExtendedFrameFormat(extended);
    frame.setFrameId(f.id);
    frame.setPayload(QByteArray(reinterpret_cast<const char *>(f.data), f.dlc > 8 ? 8 : f.dlc));
    if (f.rtr)
        frame.setFrameType(QCanBusFrame::RemoteRequestFrame);

    // Set before writing: a device may report the frame written from inside writeFrame.
    m_frameInFlight = true;
    m_frameClock.start();
    m_frameTimer.start();
    if (m_paced) {
        m_pacer.enqueue(frame); // may write it, and complete it, before it returns
        return FramePending;
    }
    const QPointer<QCanBusDevice> device = m_device;
    if (!device->writeFrame(frame)) {
        if (m_frameInFlight) {
            m_frameInFlight = false;
            m_frameTimer.stop();
        }
        qCritical().noquote() << tr("Failed to write the data to port %1, error: %2")
                                     .arg(m_interfaceName, device ? device->errorString() : QString());
        return FrameFailed;
    }
    txBytesCounter += BytesPerFrame;
    return FramePending;
}

// The pacer handed the frame to the device: written, the device's framesWritten completes it.
void QSocketCAN_connector::onPacedWrite(bool ok)
{
    if (ok) {
        txBytesCounter += BytesPerFrame;
        return;
    }
    if (!m_frameInFlight)
        return;
    qCritical().noquote() << tr("Failed to write the data to port %1, error: %2")
                                 .arg(m_interfaceName, m_device ? m_device->errorString() : QString());
    finishFrame(false);
}

void QSocketCAN_connector::processFramesWritten(qint64 framesCount)
{
    if (framesCount < 1)
        qCritical() << "Error at QSocketCAN_connector::processFramesWritten: framesCount = " << framesCount;
    finishFrame(true);
}

void QSocketCAN_connector::finishFrame(bool ok)
{
    if (!m_frameInFlight)
        return;
    m_frameInFlight = false;
    m_frameTimer.stop();
    completeCanFrame(ok);
}

void QSocketCAN_connector::onFrameTimeout()
{
    if (!m_frameInFlight)
        return;
    qWarning().noquote() << QStringLiteral("CAN device %1 did not report a frame written within %2 ms")
                                .arg(m_interfaceName)
                                .arg(m_frameClock.elapsed());
    finishFrame(false);
}

void QSocketCAN_connector::onFramesReceived()
{
    const QPointer<QCanBusDevice> device = m_device;
    // Delivery reaches the routing core, which may close this connector meanwhile.
    for (int taken = 0; device && device == m_device && device->framesAvailable(); ++taken) {
        if (taken == FramesPerTurn) {
            m_nextReadTurn.start();
            return;
        }
        receiveBusFrame(device->readFrame());
    }
}

void QSocketCAN_connector::receiveBusFrame(const QCanBusFrame &frame)
{
    rxBytesCounter += BytesPerFrame;
    rxPendingBytes = BytesPerFrame;
    if (frame.frameType() == QCanBusFrame::ErrorFrame) {
        ++rxCANCounter;
        ++m_errorFrames;
        sayErrorFrame(frame);
        return;
    }
    if (frame.frameType() == QCanBusFrame::InvalidFrame)
        return;
    can_message f;
    f.ext = frame.hasExtendedFrameFormat() ? 1 : 0;
    f.id = frame.frameId() & (f.ext ? 0x1FFFFFFFu : 0x7FFu);
    f.rtr = frame.frameType() == QCanBusFrame::RemoteRequestFrame ? 1 : 0;
    const QByteArray payload = frame.payload();
    f.dlc = quint8(qMin(payload.size(), 255)); // a longer (FD) payload keeps its size: refused later
    memcpy(f.data, payload.constData(), size_t(qMin(payload.size(), 8)));
    receiveCanFrame(f);
    emit signalCANRx();
}

void QSocketCAN_connector::sayErrorFrame(const QCanBusFrame &frame)
{
    const quint32 classes = quint32(frame.error());
    QString text = m_device ? m_device->interpretErrorFrame(frame) : QString();
    // A device that does not interpret error frames (Qt's virtual bus) still says which class.
    if (text.isEmpty())
        text = QStringLiteral("CAN error frame, error class 0x%1").arg(classes, 0, 16);
    m_errorFrameNotes->report(classes, text);
}

void QSocketCAN_connector::onStateChanged(QCanBusDevice::CanBusDeviceState state)
{
    if (state == QCanBusDevice::UnconnectedState && hwState != HW_NOTINIT) {
        failLater(QCanBusDevice::ConnectionError);
    } else if (state == QCanBusDevice::UnconnectedState && hwState == HW_NOTINIT && m_device) {
        failLater(QCanBusDevice::ConnectionError); // the connection attempt itself failed
    } else if (state == QCanBusDevice::ConnectedState && hwState != HW_READY) {
        hwInfo = 0;
        setState(HW_READY);
        qInfo().noquote() << m_pluginName + " connected, port: " + m_interfaceName;
    }
}

void QSocketCAN_connector::onErrorOccurred(QCanBusDevice::CanBusError error)
{
    const QCanBusDevice *device = qobject_cast<QCanBusDevice *>(sender());
    qCritical().noquote() << (device ? device->errorString() : QString());
    failLater(error);
}

// The device failed or dropped its connection: release it and report HW_ERROR (the routing
// core's retry rebuilds the link). Not here and now: this runs inside the device's own signal.
// Frames are refused from here on, and the transport hears of it before the frame in flight is
// given up: the link still reads HW_READY, and a failed frame alone would fail the messages behind
// it one by one.
void QSocketCAN_connector::failLater(int error)
{
    const bool first = !m_closePending;
    m_closePending = true;
    m_frameInFlight = false;
    m_frameTimer.stop();
    m_pacer.clear(); // the device is not written again
    reportLinkDown();
    if (!first)
        return;
    QTimer::singleShot(0, this, [this, error] {
        if (!m_closePending)
            return; // closed or re-opened meanwhile
        m_closePending = false;
        qInfo() << "Socket CAN disconnected";
        releaseDevice();
        hwInfo = quint32(error);
        setState(HW_ERROR);
    });
}

} // namespace zgw
