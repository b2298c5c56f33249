#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>

// Reads `socket` until the peer ends the stream, within `ms`, with the event loop running (a server
// in this process goes on closing meanwhile); true when the stream ended in time.
inline bool readToTheEnd(QTcpSocket &socket, QByteArray *got, int ms)
{
    socket.setReadBufferSize(0);
    QElapsedTimer t;
    t.start();
    while (socket.state() != QAbstractSocket::UnconnectedState && t.elapsed() < ms) {
        *got += socket.readAll();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        socket.waitForReadyRead(10);
    }
    *got += socket.readAll();
    return socket.state() == QAbstractSocket::UnconnectedState;
}
