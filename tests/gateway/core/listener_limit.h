#pragma once

// Test helper: the listener_limit_child program (the gateway's TCP server and optionally a telnet
// bridge, at a lowered limit of open files), and control-center connections that use up its
// descriptors.

#include "gateway_test_client.h"
#include "proc_status.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <memory>
#include <unistd.h>
#include <vector>

struct LimitedChild
{
    QProcess process;
    quint16 port = 0;
    QByteArray errors; // its standard error so far (collect())

    bool start(int maxOpenFiles, quint16 telnetDevice = 0)
    {
        QStringList args{QString::number(maxOpenFiles)};
        if (telnetDevice != 0)
            args << QString::number(telnetDevice);
        process.start(QStringLiteral(ZELMONT_BINARY_DIR "/tests/listener_limit_child"), args);
        if (!process.waitForStarted(10000))
            return false;
        QByteArray out;
        QElapsedTimer t;
        t.start();
        while (!out.contains('\n') && t.elapsed() < 10000 && process.state() == QProcess::Running) {
            process.waitForReadyRead(100);
            out += process.readAllStandardOutput();
        }
        if (!out.startsWith("port "))
            return false;
        port = quint16(out.mid(5).trimmed().toUInt());
        return port != 0;
    }
    ~LimitedChild()
    {
        process.closeWriteChannel(); // it quits when its input closes
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    void collect() { errors += process.readAllStandardError(); }
    // CPU time used so far (user and system), in seconds.
    double cpuSeconds() const { return procCpuSeconds(process.processId()); }
};

// Connections that identify themselves; those the child accepted are answered.
struct ClientFlood
{
    std::vector<std::unique_ptr<TestClient>> clients;

    void open(quint16 port, int count)
    {
        tgs_app_info_t info;
        info.setName(QStringLiteral("Telbus control center"));
        const QByteArray appInfo = buildFrame(info.toBytes(), TYPE_APPINFO);
        for (int i = 0; i < count; ++i) {
            auto c = std::make_unique<TestClient>();
            c->socket.connectToHost(QHostAddress::LocalHost, port);
            c->socket.write(appInfo);
            clients.push_back(std::move(c));
        }
    }
    void pump()
    {
        for (auto &c : clients)
            if (c->socket.isOpen())
                c->pump();
    }
    int answered() const
    {
        return int(std::count_if(clients.begin(), clients.end(),
                                 [](const std::unique_ptr<TestClient> &c) { return !c->frames.isEmpty(); }));
    }
    // Serves events until no further client has been answered for quietMs (at most maxMs).
    int settle(int quietMs, int maxMs)
    {
        QElapsedTimer total, quiet;
        total.start();
        quiet.start();
        int last = answered();
        while (quiet.elapsed() < quietMs && total.elapsed() < maxMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            pump();
            if (answered() != last) {
                last = answered();
                quiet.restart();
            }
        }
        return last;
    }
    // The child's CPU seconds while events are served and clients pumped for ms (negative when
    // the child's time cannot be read).
    double childCpuWhilePumping(LimitedChild &child, int ms)
    {
        const double before = child.cpuSeconds();
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            pump();
        }
        return before < 0 ? -1 : child.cpuSeconds() - before;
    }
    // Closes n answered clients.
    void closeAnswered(int n)
    {
        for (auto &c : clients) {
            if (n > 0 && !c->frames.isEmpty() && c->socket.state() == QAbstractSocket::ConnectedState) {
                c->socket.abort();
                --n;
            }
        }
    }
};
