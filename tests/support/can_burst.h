#pragma once

// Whether a CAN reader hands on a burst in turns: a burst of one-frame messages numbered 0, 1, ...
// is let into the reader's device while the reader cannot see it, then reported at once, and a
// watch records when a 0 ms timer started at the first message fires.

#include "virtual_can_peer.h"

#include <QMetaType>
#include <QSignalBlocker>
#include <QTcpSocket>
#include <QTimer>

// How a device reports a burst: all of it in one signal (as SocketCAN does), or one signal per frame
// from inside its socket's read slot (as Qt's virtual bus does).
enum class BurstReport
{
    AtOnce,
    FrameByFrame,
};
Q_DECLARE_METATYPE(BurstReport)

// One frame each: number `n` as the message id, from 40 to `dst`.
inline telbus_message burstMessage(quint16 n, quint16 dst)
{
    telbus_message m;
    m.msg_id = n;
    m.src = 40;
    m.dst = dst;
    m.setData(QByteArray(2, char(n)));
    return m;
}

// Sends messages 0 .. count-1 from `peer` to `dst` and reports them to the reader of `device` as
// `how` says, once they are all in the device (or in its socket, as far as the socket takes them).
inline bool sendBurst(VirtualCanPeer &peer, QCanBusDevice *device, quint16 dst, int count, BurstReport how)
{
    if (!device)
        return false;
    if (how == BurstReport::AtOnce) {
        {
            const QSignalBlocker quiet(device);
            for (int i = 0; i < count; ++i)
                if (!peer.send(burstMessage(quint16(i), dst)))
                    return false;
            if (!QTest::qWaitFor([device, count] { return device->framesAvailable() >= count; }, 5000))
                return false;
        }
        emit device->framesReceived();
        return true;
    }
    QTcpSocket *socket = device->findChild<QTcpSocket *>();
    if (!socket)
        return false;
    {
        const QSignalBlocker quiet(socket);
        for (int i = 0; i < count; ++i)
            if (!peer.send(burstMessage(quint16(i), dst)))
                return false;
        // One line a frame; a socket with a bounded buffer holds only what fits.
        const auto full = [socket, count] {
            const qint64 bound = socket->readBufferSize();
            return (bound > 0 && socket->bytesAvailable() >= bound) ||
                   socket->peek(socket->bytesAvailable()).count('\n') >= count;
        };
        if (!QTest::qWaitFor(full, 5000))
            return false;
    }
    emit socket->readyRead(); // as the socket does when bytes come
    return true;
}

// Message numbers as a reader hands them on, and how many had come when a 0 ms timer, started at
// the first one, fired.
struct TurnWatch
{
    QList<int> got;
    int gotWhenTimerFired = -1;
    QTimer timer;

    TurnWatch()
    {
        timer.setSingleShot(true);
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, [this] { gotWhenTimerFired = got.size(); });
    }
    void arrived(int n)
    {
        got << n;
        // Due at once, from inside the burst: it fires when the reader lets the event loop run.
        if (got.size() == 1)
            timer.start();
    }
    // Empty when all `count` came once and in order and the timer fired before the last one.
    QString verdict(int count) const
    {
        if (got.size() != count)
            return QStringLiteral("%1 of %2 came").arg(got.size()).arg(count);
        for (int i = 0; i < count; ++i)
            if (got.at(i) != i)
                return QStringLiteral("message %1 came as number %2").arg(got.at(i)).arg(i);
        if (gotWhenTimerFired < 0 || gotWhenTimerFired >= count)
            return QStringLiteral("the timer fired after %1 of %2").arg(gotWhenTimerFired).arg(count);
        return QString();
    }
};
