#pragma once

// A scripted telnet client for the bridge tests: doubles 0xFF in what it sends and turns FF FF back
// into one 0xFF in what it receives, with state across reads, as a telnet client does. Bounded
// waits only.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

// A device address from `from` on whose bridge port (60000 + address) is free right now, so tests
// run beside other programs (or another run of themselves) that hold some of these ports.
inline quint16 freeDeviceAddress(quint16 from)
{
    for (quint32 a = from; a <= 5535; ++a) {
        QTcpServer probe;
        if (probe.listen(QHostAddress::Any, quint16(60000 + a)))
            return quint16(a);
    }
    return from;
}

struct TelnetTestClient
{
    QTcpSocket socket;
    QByteArray received; // undoubled
    bool pendingFF = false;

    bool connectTo(quint16 port, int ms = 5000)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(ms);
    }
    void pump()
    {
        for (char c : socket.readAll()) {
            if (pendingFF) {
                pendingFF = false;
                if (quint8(c) == 0xFF) {
                    received.append(c);
                    continue;
                }
                received.append('\xFF'); // a command from the bridge: not expected here
            }
            if (quint8(c) == 0xFF)
                pendingFF = true;
            else
                received.append(c);
        }
    }
    void send(const QByteArray &raw)
    {
        QByteArray escaped = raw;
        escaped.replace(QByteArray("\xFF", 1), QByteArray("\xFF\xFF", 2));
        socket.write(escaped);
        socket.flush();
    }
    // Waits until the received bytes (from `from` on) contain `needle`; returns its position or -1.
    int waitFor(const QByteArray &needle, int from = 0, int ms = 10000)
    {
        QElapsedTimer t;
        t.start();
        for (;;) {
            pump();
            const int at = received.indexOf(needle, from);
            if (at >= 0 || t.elapsed() > ms)
                return at;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            socket.waitForReadyRead(10);
        }
    }
    // Waits for the shell's output line `line` (CR LF ended) at the start of a line or right after
    // a prompt: the pseudo-terminal echoes a typed line before the shell prints the prompt of the
    // line before it, so "$ " may come just ahead of the output. True when it came.
    bool waitForShellLine(const QByteArray &line, int ms = 10000)
    {
        QElapsedTimer t;
        t.start();
        for (;;) {
            pump();
            if (received.contains("\n" + line + "\r\n") || received.contains("$ " + line + "\r\n"))
                return true;
            if (t.elapsed() > ms)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            socket.waitForReadyRead(10);
        }
    }
};
