/*
 * Base for every link: it stores the state and traffic counters, and provides the protected hooks
 * through which CAN connectors talk to their attached can_transport. Sending runs sendMessage,
 * then sendThroughTransport, then can_transport_send. Received frames run receiveCanFrame, then
 * can_transport_on_frame, and completions and link loss reach the matching transport calls. Every
 * hook does nothing, or returns -1, when no transport is attached.
 */
#include "abstract_connector.h"

#include "can_transport.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace zgw {

AbstractConnector::AbstractConnector(QObject *parent) : QObject(parent) {}

AbstractConnector::~AbstractConnector() = default;

quint32 AbstractConnector::rxCurrentBytesCount()
{
    return rxPendingBytes;
}
quint64 AbstractConnector::rxBytesCount()
{
    return rxBytesCounter;
}
quint64 AbstractConnector::rxCANCount()
{
    return rxCANCounter;
}
quint64 AbstractConnector::txBytesCount()
{
    return txBytesCounter;
}

// Connectors without a port ignore the name.
void AbstractConnector::setPortName(const QString &) {}

int AbstractConnector::sendFrame(const can_message &)
{
    return FrameNotSent;
}

void AbstractConnector::setState(zgw::AbstractConnector::HWState newState)
{
    hwState = newState;
    emit stateChanges(newState);
}

void AbstractConnector::handleReconnectTimeout()
{
    // A connector in HW_NOTINIT, closed on purpose, stays closed.
    if (hwState == HW_ERROR)
        HW_init();
}

void AbstractConnector::abortApplication()
{
    HW_close();
    // Virtual call: a derived override that skips unchanged states still emits here, because
    // HW_close has just left it in HW_NOTINIT.
    setState(HW_ERROR);
    emit abort_app();
    // Leave through the event loop rather than ending the process here, so log writers flush.
    // Queued: before the loop starts, the loop then ends as soon as it runs.
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [] { QCoreApplication::exit(-1); }, Qt::QueuedConnection);
}

qint64 AbstractConnector::sendThroughTransport(const telbus_message &msg)
{
    if (!m_transport)
        return -1;
    // The saved flag tells the transport whether a session or a client is sending.
    return can_transport_send(m_transport, msg,
                              m_sessionSend ? can_transport_sender::Session : can_transport_sender::Client);
}

qint64 AbstractConnector::sendSessionMessage(const telbus_message &msg)
{
    // The outer value is restored, so a nested session send does not clear the flag early for its
    // caller.
    const bool outer = m_sessionSend;
    m_sessionSend = true;
    const qint64 result = sendMessage(msg);
    m_sessionSend = outer;
    return result;
}

bool AbstractConnector::isSendBacklogged() const
{
    return hwState == HW_READY && m_transport && can_transport_send_backlogged(m_transport);
}

void AbstractConnector::receiveCanFrame(const zgw::can_message &frame)
{
    lastFrame = frame;
    ++rxCANCounter;
    emit can_message_ready(frame);
    // Counters and the signal come first, so listeners see the frame even when no transport is
    // attached.
    if (m_transport)
        can_transport_on_frame(m_transport, frame);
}

void AbstractConnector::completeCanFrame(bool ok)
{
    if (m_transport)
        can_transport_frame_done(m_transport, ok);
}

void AbstractConnector::reportLinkDown()
{
    if (m_transport)
        can_transport_link_down(m_transport);
}

void AbstractConnector::deliverMessage(const telbus_message &msg, const std::optional<AX25Header> &hdr)
{
    if (!m_transport)
        return;
    if (hdr)
        hook_deliver_radio_message(m_transport, msg, *hdr);
    else
        hook_deliver_message(m_transport, msg);
}

void registerConnectorTypes()
{
    // The names let both types travel through queued connections.
    qRegisterMetaType<can_message>("can_message");
    qRegisterMetaType<AbstractConnector::HWState>("AbstractConnector::HWState");
}

} // namespace zgw
