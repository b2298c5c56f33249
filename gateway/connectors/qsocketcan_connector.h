#pragma once

#include "abstract_connector.h"
#include "can_bus_pacer.h"
#include "can_error_frame_notes.h"

#include <QCanBusDevice>
#include <QCanBusDeviceInfo>
#include <QCanBusFrame>
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace zgw {

class OperatorPrompt;

// Reaches the CAN bus through a Qt Serial Bus device: a SocketCAN interface or Qt's virtual CAN
// bus. One frame is with the device at a time: sendFrame hands it over and returns FramePending,
// and the device's framesWritten (or 500 ms without it) completes it, so the CAN transport sends
// the next. A virtual bus reports every frame written at once, so there a pacer hands the frame
// over only when a 1 Mbit/s bus would be free, and what does not fit waits in the transport's
// bounded send queue. The device is released with deleteLater and never from inside its own signals.
class QSocketCAN_connector : public AbstractConnector
{
    Q_OBJECT
public:
    static constexpr int WriteTimeoutMs = 500;
    static constexpr int BytesPerFrame = 16; // nominal size counted per frame
    // Frames read in one turn; the device does not signal again for frames left in its queue, so
    // a 0 ms timer brings the next turn after the event loop has run.
    static constexpr int FramesPerTurn = 64;

    QSocketCAN_connector(const QString &pluginName, const QString &interfaceName, QObject *parent = nullptr);
    ~QSocketCAN_connector() override;

    // True for a virtual CAN bus named in URL form, "tcp://HOST:PORT/canN".
    static bool isVirtualBusUrl(const QString &interfaceName);
    // The Qt Serial Bus plugins used to list and to create the devices for `pluginName`: the
    // maker's "ob-qt-socketcan" creates SocketCAN devices when it is installed, else "socketcan".
    static QString searchPluginFor(const QString &pluginName);
    static QString creationPluginFor(const QString &pluginName);
    // True where the device sets no pace of its own (Qt's virtual bus); a real interface or
    // adapter keeps its controller's.
    static bool pacedFor(const QString &pluginName);
    // Chooses among `devices`: the one named `interfaceName` (any letter case), else one whose
    // description contains "CAN": the prompt picks (even the only one), or without a prompt the
    // last is taken. Returns the index, -1 when none fits; `diagnostic` tells what was taken and why.
    static int chooseDevice(const QList<QCanBusDeviceInfo> &devices, const QString &interfaceName,
                            OperatorPrompt *prompt, QString *diagnostic);

    // Asked when devices match by description and none is named. Not owned; null: the last is taken.
    void setOperatorPrompt(OperatorPrompt *prompt) { m_prompt = prompt; }
    void setWriteTimeout(int ms) { m_frameTimer.setInterval(ms); }
    // The notes its error frames are counted in; the factory hands every connector it builds the
    // same ones. Until then the connector has notes of its own.
    void setErrorFrameNotes(std::shared_ptr<CanErrorFrameNotes> notes)
    {
        m_errorFrameNotes = std::move(notes);
    }

    QString pluginName() const { return m_pluginName; }
    QString interfaceName() const { return m_interfaceName; }
    QCanBusDevice *device() const { return m_device; }
    const CanBusPacer &pacer() const { return m_pacer; }
    quint64 errorFrames() const { return m_errorFrames; }
    // One frame read from the device. Public so that a test can hand it a frame no bus of its
    // own carries (Qt's virtual bus has no error frames).
    void receiveBusFrame(const QCanBusFrame &frame);

public slots:
    void HW_init() override;
    void HW_close() override;
    qint64 sendMessage(const telbus_message &msg) override;
    void setPortName(const QString &name) override;
    int sendFrame(const can_message &frame) override;

private slots:
    void onFramesReceived();
    void processFramesWritten(qint64 framesCount);
    void onStateChanged(QCanBusDevice::CanBusDeviceState state);
    void onErrorOccurred(QCanBusDevice::CanBusError error);
    void onFrameTimeout();

private:
    bool findDevice(const QString &searchPlugin);
    bool createDevice(const QString &creationPlugin);
    void releaseDevice();
    void finishFrame(bool ok);
    void failLater(int error);
    void onPacedWrite(bool ok);
    void sayErrorFrame(const QCanBusFrame &frame);

    QString m_pluginName;
    QString m_interfaceName;
    const bool m_paced;
    OperatorPrompt *m_prompt = nullptr;
    QPointer<QCanBusDevice> m_device;
    bool m_frameInFlight = false;
    QTimer m_frameTimer;
    QTimer m_nextReadTurn;
    QElapsedTimer m_frameClock;
    CanBusPacer m_pacer; // has the device only when m_paced
    quint64 m_errorFrames = 0;
    // A controller on a faulty bus reports thousands of error frames a second.
    std::shared_ptr<CanErrorFrameNotes> m_errorFrameNotes = std::make_shared<CanErrorFrameNotes>();
    bool m_closePending = false;
};

} // namespace zgw
