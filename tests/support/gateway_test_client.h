#pragma once

// A scripted control center for the gateway tests: a socket plus the shared frame reader, with
// bounded waits only.

#include "frame.h"
#include "frame_builders.h"
#include "frame_reader.h"
#include "telbus_test_message.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>

struct TestClient
{
    QTcpSocket socket;
    FrameReader reader = FrameReader::forControlCenter();
    QList<Frame> frames;

    bool connectTo(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(5000);
    }
    void pump()
    {
        reader.append(socket.readAll());
        Frame f;
        while (reader.next(&f))
            frames.append(f);
    }
    bool waitFrames(int n, int ms = 5000)
    {
        QElapsedTimer t;
        t.start();
        while (frames.size() < n && t.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            socket.waitForReadyRead(10);
            pump();
        }
        return frames.size() >= n;
    }
    // True when nothing more arrives for ms milliseconds.
    bool quietFor(int ms)
    {
        const int before = frames.size();
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            socket.waitForReadyRead(10);
            pump();
        }
        return frames.size() == before;
    }
    bool waitDisconnected(int ms = 5000)
    {
        QElapsedTimer t;
        t.start();
        while (socket.state() != QAbstractSocket::UnconnectedState && t.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            socket.waitForReadyRead(10);
            pump();
        }
        return socket.state() == QAbstractSocket::UnconnectedState;
    }
    void send(const QByteArray &bytes)
    {
        socket.write(bytes);
        socket.flush();
    }
    // Identifies itself and waits for SRVINFO and SRVSTATE (which stay in frames).
    bool identify(bool satSim = false)
    {
        tgs_app_info_t info;
        info.setName(QStringLiteral("Telbus control center"));
        info.sat_sim = satSim ? 1 : 0;
        send(buildFrame(info.toBytes(), TYPE_APPINFO));
        return waitFrames(frames.size() + 2);
    }
    // The message records received, in order.
    QList<Msg2AppFrame> records() const
    {
        QList<Msg2AppFrame> out;
        for (const Frame &f : frames)
            if (auto r = f.msg2App())
                out.append(*r);
        return out;
    }
};

// Waits (bounded) until a SRVSTATE with the given hardware state (0 error, 1 not open, 2 ready)
// has reached the client.
inline bool waitHwState(TestClient &c, quint32 state, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    int seen = 0;
    while (t.elapsed() < ms) {
        for (; seen < c.frames.size(); ++seen) {
            const auto s = c.frames.at(seen).srvState();
            if (s && s->hw_state == state)
                return true;
        }
        c.waitFrames(c.frames.size() + 1, 50);
    }
    return false;
}

inline telbus_message testMessage(quint16 id, const QByteArray &data, quint16 src = 1, quint16 dst = 5)
{
    return telbusMessage(id, src, dst, data);
}
