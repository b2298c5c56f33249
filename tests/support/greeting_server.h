#pragma once

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

// A loopback server that greets each connection as an FTP server does and counts them: where a
// redirect that must not be followed would lead.
class GreetingServer : public QTcpServer
{
public:
    GreetingServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = nextPendingConnection()) {
                ++connections;
                s->write("220 ready\r\n"); // what an FTP server says first
            }
        });
        listen(QHostAddress::LocalHost, 0);
    }

    int connections = 0;
};
