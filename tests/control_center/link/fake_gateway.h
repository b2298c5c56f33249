#pragma once

// A small stand-in for the gateway's client port, on 127.0.0.1: it reads the client's frames
// with the shared reader and answers with the shared builders.

#include "frame_builders.h"
#include "frame_reader.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

class FakeGateway : public QObject
{
    Q_OBJECT

public:
    // Answer an identification with SRVINFO (this version) and SRVSTATE (this state).
    bool autoIdentify = true;
    quint32 version = PROTOCOL_VERSION;
    quint32 hwState = 2;
    // Echo each command back to its sender, tag included, with this status.
    bool autoEcho = false;
    quint32 echoStatus = 1;
    // Close every connection at once (a full gateway).
    bool refuse = false;

    QList<Frame> frames;
    int connections = 0;

    bool listen(quint16 port = 0)
    {
        connect(&m_server, &QTcpServer::newConnection, this, &FakeGateway::onNewConnection,
                Qt::UniqueConnection);
        return m_server.listen(QHostAddress::LocalHost, port);
    }
    void close() { m_server.close(); }
    quint16 port() const { return m_server.serverPort(); }
    QTcpSocket *client() const { return m_client; }
    bool hasClient() const { return m_client && m_client->state() == QAbstractSocket::ConnectedState; }

    void send(const QByteArray &bytes)
    {
        QVERIFY(m_client);
        m_client->write(bytes);
        m_client->flush();
    }
    // Everything written has left this side (Qt's buffer and the kernel's unsent bytes), so a
    // close now sends its FIN at once.
    bool sentAll() const
    {
        int unsent = -1;
        return m_client && m_client->bytesToWrite() == 0 &&
               ::ioctl(int(m_client->socketDescriptor()), SIOCOUTQNSD, &unsent) == 0 && unsent == 0;
    }
    void dropClient()
    {
        if (m_client)
            m_client->disconnectFromHost();
    }
    // Ends the connection with a reset: what it still had to send is thrown away.
    void resetClient()
    {
        if (!m_client)
            return;
        const linger now{1, 0};
        ::setsockopt(int(m_client->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
        m_client->abort();
    }

    static QByteArray srvInfo(quint32 version,
                              const QString &name = QStringLiteral("Telbus dedicated server"))
    {
        tgs_srv_info_t info;
        info.version = version;
        info.time_ms = 1700000000000ULL;
        info.setName(name);
        return buildFrame(info.toBytes(), TYPE_SRVINFO);
    }

    QList<Frame> framesOfType(quint16 type) const
    {
        QList<Frame> out;
        for (const Frame &f : frames) {
            if (f.type == type)
                out << f;
        }
        return out;
    }

private slots:
    void onNewConnection()
    {
        while (QTcpSocket *s = m_server.nextPendingConnection()) {
            ++connections;
            if (refuse) {
                s->close();
                s->deleteLater();
                continue;
            }
            if (m_client)
                m_client->deleteLater();
            m_client = s;
            m_reader.clear();
            connect(s, &QTcpSocket::readyRead, this, [this, s] {
                if (s != m_client)
                    return;
                m_reader.append(s->readAll());
                Frame f;
                while (m_reader.next(&f))
                    onFrame(f);
            });
        }
    }

private:
    void onFrame(const Frame &f)
    {
        frames << f;
        if (f.type == TYPE_APPINFO && autoIdentify) {
            send(srvInfo(version) + buildSrvStateFrame(hwState, 0));
        } else if (f.type == TYPE_MSG2SAT && autoEcho) {
            const auto cmd = f.msg2Sat();
            if (cmd)
                send(buildMsg2AppFrame(cmd->message, 1, echoStatus, 1, cmd->tag));
        }
    }

    QTcpServer m_server;
    QPointer<QTcpSocket> m_client;
    FrameReader m_reader = FrameReader::forGateway();
};
