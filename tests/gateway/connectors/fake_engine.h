#pragma once

// Test helper: a packet-radio engine on loopback that the test drives by hand: it records what
// the client writes and sends whatever the test gives it, in as many pieces as the test likes.

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <sys/socket.h>

class FakeEngine : public QObject
{
public:
    FakeEngine()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                ++connections;
                client = s;
                if (!reading)
                    s->setReadBufferSize(4096); // so what it does not read waits in the kernel
                QObject::connect(s, &QTcpSocket::readyRead, this, [this, s] {
                    if (reading)
                        received += s->readAll();
                });
            }
        });
    }

    quint16 port() const { return m_server.serverPort(); }
    // The kernel's receive buffer of the client's connection, fixed at about `bytes` (the kernel
    // doubles it and no longer tunes it); before the client connects.
    bool fixKernelReceiveBuffer(int bytes)
    {
        return ::setsockopt(int(m_server.socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof(bytes)) ==
               0;
    }
    bool waitForClient(int timeoutMs = 5000)
    {
        for (int waited = 0; !client && waited < timeoutMs; waited += 20)
            QTest::qWait(20);
        return client;
    }
    bool waitForBytes(int count, int timeoutMs = 5000)
    {
        for (int waited = 0; received.size() < count && waited < timeoutMs; waited += 20)
            QTest::qWait(20);
        return received.size() >= count;
    }
    // Writes each piece separately, letting the client read between them.
    void sendPieces(const QList<QByteArray> &pieces)
    {
        for (const QByteArray &p : pieces) {
            client->write(p);
            client->flush();
            QTest::qWait(30);
        }
    }
    void stopListening() { m_server.close(); }
    // An engine that stopped reading takes what waits for it again.
    void readAgain()
    {
        reading = true;
        if (!client)
            return;
        client->setReadBufferSize(0);
        received += client->readAll();
    }

    QPointer<QTcpSocket> client;
    QByteArray received;
    int connections = 0;
    // False before the client connects: the engine accepts and never reads, until readAgain().
    bool reading = true;

private:
    QTcpServer m_server;
};
