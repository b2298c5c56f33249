#pragma once

#include "frame.h"
#include "frame_builders.h"
#include "telbus_tcp_server.h"

#include <QList>
#include <QStringList>
#include <QtGlobal>

#include <memory>

#include "gateway_test_client.h"

// What the TCP server's tests share: a server on a free port whose messages to the hardware are
// recorded and answered as sent, identified clients, and the message lines captured.
namespace tcp_server_test {

using Client = TestClient;

inline QByteArray appInfo(bool satSim = false, quint32 version = PROTOCOL_VERSION, const QString &name = "cc")
{
    tgs_app_info_t info;
    info.version = version;
    info.setName(name);
    info.sat_sim = satSim ? 1 : 0;
    return buildFrame(info.toBytes(), TYPE_APPINFO);
}

inline telbus_message message(quint16 id, const QByteArray &data)
{
    telbus_message m;
    m.msg_id = id;
    m.src = 1;
    m.dst = 5;
    m.setData(data);
    return m;
}

// The message lines raised while capturing.
inline QStringList g_lines;
inline void captureLine(QtMsgType, const QMessageLogContext &, const QString &text)
{
    g_lines << text;
}

class TcpServerFixture
{
protected:
    std::unique_ptr<zgw::TelbusTCPserver> server;
    QList<telbus_message> toHardware;

    bool startServer()
    {
        server = std::make_unique<zgw::TelbusTCPserver>(0);
        toHardware.clear();
        zgw::TelbusTCPserver *s = server.get();
        QObject::connect(s, &zgw::TelbusTCPserver::signalTelbusToHW, s,
                         [this, s](const telbus_message &m, qulonglong) {
                             toHardware.append(m);
                             s->setLastSendStatus(1);
                         });
        return server->startListening();
    }
    void stopServer()
    {
        stopCapture();
        server.reset();
    }

    // Message lines go to g_lines until stopCapture(). stopServer() calls it too, so a failed
    // check does not leave the handler installed for the tests after it.
    void startCapture()
    {
        g_lines.clear();
        previousHandler = qInstallMessageHandler(captureLine);
        capturing = true;
    }
    void stopCapture()
    {
        if (capturing)
            qInstallMessageHandler(previousHandler);
        capturing = false;
    }

    std::unique_ptr<Client> identified(bool satSim = false)
    {
        auto c = std::make_unique<Client>();
        if (!c->connectTo(server->serverPort()))
            return nullptr;
        c->send(appInfo(satSim));
        if (!c->waitFrames(2))
            return nullptr;
        c->frames.clear();
        return c;
    }

private:
    QtMessageHandler previousHandler = nullptr;
    bool capturing = false;
};

} // namespace tcp_server_test
