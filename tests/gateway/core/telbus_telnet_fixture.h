#pragma once

// The telnet bridge on its own, for its tests: a bridge on a free port whose messages to the device
// are captured by a test send function, and QTcpSocket clients on 127.0.0.1.

#include "telbus_telnet.h"
#include "telnet_test_client.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

using namespace zgw;

struct Capture
{
    QList<telbus_message> sent;
    QList<qint64> sentAtMs;
    QElapsedTimer clock;
    qint64 result = 0; // 0: accept (dlen), else this result
    int refused = 0;   // attempts answered with SendRefused (not in `sent`)
    std::function<void()> onSend;

    Capture() { clock.start(); }
    TelbusTelnet::SendFunction function()
    {
        return [this](const telbus_message &m) -> qint64 {
            if (result == TelbusTelnet::SendRefused) {
                ++refused;
                return result;
            }
            sent << m;
            sentAtMs << clock.elapsed();
            if (onSend)
                onSend();
            return result ? result : qint64(m.dlen);
        };
    }
    QByteArray bytes() const
    {
        QByteArray all;
        for (const telbus_message &m : sent)
            all += m.data;
        return all;
    }
};

struct Bridge
{
    Capture capture;
    quint16 device = freeDeviceAddress(0x1300);
    std::unique_ptr<TelbusTelnet> bridge;

    explicit Bridge(bool deEsc = true, bool crlf = false, quint16 uhfBuffer = 0, quint16 uhfDelay = 0,
                    bool debug = false)
    {
        bridge = std::make_unique<TelbusTelnet>(device, nullptr, 0x1, TelbusTelnet::MessageId, deEsc, crlf,
                                                uhfBuffer, uhfDelay, debug, capture.function());
    }
};

// A connected client socket, once the bridge has approved it.
inline std::unique_ptr<QTcpSocket> connectClient(TelbusTelnet &bridge)
{
    auto s = std::make_unique<QTcpSocket>();
    s->connectToHost(QHostAddress::LocalHost, bridge.port());
    if (!s->waitForConnected(5000))
        return nullptr;
    return s;
}

// A connected client socket that the bridge holds as its client.
inline std::unique_ptr<QTcpSocket> approvedClient(TelbusTelnet &bridge)
{
    auto s = connectClient(bridge);
    if (s && !QTest::qWaitFor([&bridge] { return bridge.hasClient(); }, 5000))
        return nullptr;
    return s;
}

// Reads until `size` bytes arrived (or the time is up) and returns them.
inline QByteArray readBytes(QTcpSocket &s, int size, int timeoutMs = 5000)
{
    QByteArray got;
    QElapsedTimer t;
    t.start();
    while (got.size() < size && t.elapsed() < timeoutMs) {
        got += s.readAll();
        if (got.size() < size)
            QTest::qWait(5);
    }
    return got;
}

// Undoes the bridge's 0xFF doubling as a telnet client does, keeping state across reads.
struct Undoubler
{
    bool pendingFF = false;
    QByteArray out;
    void feed(const QByteArray &in)
    {
        for (char c : in) {
            if (pendingFF) {
                pendingFF = false;
                if (quint8(c) == 0xFF) {
                    out.append(c);
                    continue;
                }
                out.append('\xFF'); // not expected from the bridge
            }
            if (quint8(c) == 0xFF)
                pendingFF = true;
            else
                out.append(c);
        }
    }
};

inline QByteArray ffRichBlob(int size, quint32 seed)
{
    QRandomGenerator rng(seed);
    QByteArray b(size, Qt::Uninitialized);
    for (char &c : b)
        c = char(rng.bounded(256));
    for (int run = 0; run < 20; ++run) { // runs of 0xFF, also at both ends
        const int at = run == 0 ? 0 : run == 1 ? size - 300 : int(rng.bounded(size - 300));
        b.replace(at, 300, QByteArray(300, '\xFF'));
    }
    return b;
}
