/*
 * A connector with no device: HW_init and HW_close only set the state, and sendMessage counts the
 * messages it accepts.
 */
#include "test_connector.h"

#include <QTimer>

namespace zgw {

TestConnector::TestConnector(bool loopback_, QObject *parent) : AbstractConnector(parent), loopback(loopback_)
{
}

void TestConnector::HW_init()
{
    setState(HW_READY);
}

void TestConnector::HW_close()
{
    setState(HW_NOTINIT);
}

qint64 TestConnector::sendMessage(const telbus_message &msg)
{
    // Nothing is counted for a refused message.
    if (hwState != HW_READY || !msg.isConsistent())
        return -1;
    ++accepted;
    txBytesCounter += msg.dlen;
    if (loopback) {
        // Later, as real hardware would answer: never from inside the send.
        QTimer::singleShot(0, this, [this, msg] {
            rxBytesCounter += msg.dlen;
            deliverMessage(msg);
        });
    }
    return msg.dlen;
}

} // namespace zgw
