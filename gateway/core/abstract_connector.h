#pragma once

#include "ax25_header.h"
#include "can_message.h"
#include "telbus_message.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

namespace zgw {

struct can_transport;

// The gateway reaches its hardware only through this interface. Concrete links (CAN adapters,
// UDP, radio) derive from it; NullReader is the connector without hardware.
//
// Everything runs on the GUI thread. Connectors never wait in a nested event loop: a send that
// completes later reports back through completeCanFrame().
//
// A CAN connector belongs to the CAN transport it is attached to (set_transport_connector), which
// opens it, closes it and releases it with deleteLater; any other connector belongs to the routing
// core. Never delete a connector directly while it may be on the stack. A CAN connector hands every
// received frame to receiveCanFrame() (not to can_transport_on_frame itself) and implements
// sendMessage() as `return sendThroughTransport(msg);`.
class AbstractConnector : public QObject
{
    Q_OBJECT
public:
    enum HWState
    {
        HW_ERROR = 0,   // the link failed; hwInfo may carry a detail code
        HW_NOTINIT = 1, // not opened yet, or closed; the state of every new connector
        HW_READY = 2,   // open; messages are sent
    };
    Q_ENUM(HWState)

    // Result of sendFrame(). The CAN transport sends a message frame by frame and starts the next
    // frame only when the previous one is done, so frames of two messages never interleave.
    enum FrameResult
    {
        FrameFailed = -1, // refused or failed: the rest of the message is dropped
        FrameNotSent = 0, // nothing was written (the base and NullReader): counts as a failure
        FrameSent = 1,    // written; the transport continues at once
        FramePending = 2, // accepted; the connector calls completeCanFrame(ok) once it is done
    };
    Q_ENUM(FrameResult)

    explicit AbstractConnector(QObject *parent = nullptr);
    ~AbstractConnector() override;

    // Not used by the base; a value member so no timer is leaked per connector.
    QTimer reconnectTimer;
    quint32 hwInfo = 0; // detail code given with HW_ERROR, 0 otherwise
    QString connectorName = QStringLiteral("nullreader");
    quint64 rxCANCounter = 0;
    quint64 rxBytesCounter = 0;
    quint64 txBytesCounter = 0;
    quint32 rxPendingBytes = 0;
    HWState hwState = HW_NOTINIT;
    bool guiEnabled = true; // false when the gateway runs without its window
    can_message lastFrame;  // the last CAN frame received

    // The CAN transport this connector sends through and delivers to; set by
    // set_transport_connector() for CAN connectors (cleared when detached), or by whoever builds
    // a message-level connector (UDP, radio) for the delivery hooks. Not owned.
    can_transport *transport() const { return m_transport; }
    void setTransport(can_transport *t) { m_transport = t; }

public slots:
    // Opens / connects the hardware; the outcome is reported through setState().
    virtual void HW_init() = 0;
    virtual void HW_close() = 0;
    virtual quint32 rxCurrentBytesCount();
    virtual quint64 rxBytesCount();
    virtual quint64 rxCANCount();
    virtual quint64 txBytesCount();
    // Sends one whole message. Returns msg.dlen when the message went out (or was accepted into
    // the transport's send queue), -1 on any failure. Never returns dlen for a message it dropped.
    virtual qint64 sendMessage(const telbus_message &msg) = 0;
    // Asked after sendMessage refused a message: true when it was refused because the peer has
    // not yet taken what already waits for it, or because the room was another sender's turn
    // (send_turns.h); either ends by itself once the peer takes what waits. For a connector that
    // sends through the CAN transport, while that transport's send share holds messages still
    // going out.
    virtual bool isSendBacklogged() const;
    // sendMessage for a session that keeps what is refused (a telnet bridge): it takes turns with
    // the clients' messages for the link's room (send_turns.h).
    qint64 sendSessionMessage(const telbus_message &msg);
    // CAN connectors store the new port or interface name for their next HW_init.
    virtual void setPortName(const QString &name);
    // Writes one CAN frame; see FrameResult. The base writes nothing and returns FrameNotSent.
    virtual int sendFrame(const can_message &frame);
    // Stores the state and emits stateChanges, also when it did not change.
    virtual void setState(zgw::AbstractConnector::HWState newState);
    // Re-opens the hardware, but only from HW_ERROR.
    void handleReconnectTimeout();
    // Closes the hardware, enters HW_ERROR, emits abort_app, then asks the application to leave
    // its event loop with exit code -1 (queued, so it also works before the loop has started and
    // buffered logs are flushed on the normal way out).
    void abortApplication();

signals:
    void can_message_ready(zgw::can_message msg);
    void stateChanges(zgw::AbstractConnector::HWState newState);
    void signalCANRx();
    void abort_app();
    // A received message for every client. Everything travels by value (the AX.25 block only
    // when hasHeader is true), so a queued connection never reads freed memory.
    void signalSendTelbusToClient(telbus_message msg, QByteArray data, qulonglong stampId, uint status,
                                  uint dir, uint tag, AX25Header hdr, bool hasHeader);
    // A message-level link has room for the message a session waits with, on the session's turn
    // (send_turns.h); the CAN transport says the same through its on_send_room hook.
    void sendRoom();

protected:
    // True while sendMessage runs for sendSessionMessage.
    bool sendingForSession() const { return m_sessionSend; }
    // For CAN connectors: send a message through the attached transport and return its result
    // (dlen or -1; -1 when no transport is attached).
    qint64 sendThroughTransport(const telbus_message &msg);
    // For CAN connectors, once per received frame: updates lastFrame and rxCANCounter, emits
    // can_message_ready, then hands the frame to the attached transport.
    void receiveCanFrame(const zgw::can_message &frame);
    // For CAN connectors whose sendFrame returned FramePending: the frame is done (ok) or failed
    // (including an acknowledgement timeout). Safe to call from a slot or timer.
    void completeCanFrame(bool ok);
    // For CAN connectors whose link went down or is closing, before anything completes: the
    // transport drops what waits to be sent with one report, rather than failing it message by
    // message while hwState still says HW_READY. No frame is pending with the connector afterwards.
    void reportLinkDown();
    // For message-level connectors (UDP, radio): hand a whole received message to the routing core
    // through the transport's delivery hooks.
    void deliverMessage(const telbus_message &msg, const std::optional<AX25Header> &hdr = std::nullopt);

private:
    can_transport *m_transport = nullptr;
    bool m_sessionSend = false; // sendMessage runs for sendSessionMessage
};

// Registers can_message and AbstractConnector::HWState for queued connections and QVariant.
void registerConnectorTypes();

} // namespace zgw
