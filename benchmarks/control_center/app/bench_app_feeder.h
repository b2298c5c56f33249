#pragma once

// A second gateway client on a thread of its own: sends the received packets of the benchmark
// as commands to the gateway's test connector, whose loopback hands each back as a message
// received from the hardware. The backlog is bounded: it never runs more than `window` messages
// ahead of what the control center has taken, nor more than `inFlight` ahead of its own echoes,
// and with a rate set, never more than that many messages per second since it started.

#include "bench_app_resources.h"
#include "frame.h"
#include "frame_builders.h"
#include "frame_reader.h"
#include "frame_records.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <atomic>

namespace bench_app {

class Feeder : public QObject
{
public:
    Feeder(quint16 port, qint64 total, const std::atomic<qint64> &taken, qint64 window)
        : m_port(port), m_total(total), m_taken(taken), m_window(window)
    {
    }

    std::atomic<qint64> sent{0};
    std::atomic<bool> identified{false};
    std::atomic<bool> failed{false};

    // Runs on the feeder's thread.
    void begin()
    {
        m_socket = new QTcpSocket(this);
        m_pace = new QTimer(this);
        m_pace->setInterval(1);
        connect(m_pace, &QTimer::timeout, this, [this] { fill(); });
        connect(m_socket, &QTcpSocket::readyRead, this, [this] { readFrames(); });
        connect(m_socket, &QTcpSocket::disconnected, this, [this] { failed = true; });
        m_socket->connectToHost(QHostAddress::LocalHost, m_port);
        connect(m_socket, &QTcpSocket::connected, this, [this] {
            m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            tgs_app_info_t info;
            info.setName(QStringLiteral("bench feeder"));
            m_socket->write(buildFrame(info.toBytes(), TYPE_APPINFO));
        });
    }

    // Messages per second at most; 0 (the default): as fast as the window allows. Set before go().
    void setRate(int perSecond) { m_rate = perSecond; }

    // Starts sending (called on the feeder's thread through a queued call).
    void go()
    {
        m_going = true;
        m_since.start();
        m_pace->start();
        fill();
    }

private:
    static constexpr int InFlight = 256;

    void readFrames()
    {
        m_reader.append(m_socket->readAll());
        Frame f;
        while (m_reader.next(&f)) {
            if (f.type == TYPE_SRVSTATE)
                identified = true;
            if (f.type != TYPE_MSG2APP)
                continue;
            const auto *p = reinterpret_cast<const uchar *>(f.payload.constData());
            // Offset 24 holds the tag: non-zero only in the sender's own echo.
            if (f.payload.size() >= 28 && qFromLittleEndian<quint32>(p + 24) != 0)
                --m_inFlight;
        }
        fill();
    }

    void fill()
    {
        if (!m_going)
            return;
        qint64 limit = std::min(m_total, m_taken.load() + m_window);
        if (m_rate > 0)
            limit = std::min(limit, m_since.elapsed() * m_rate / 1000 + 1);
        QByteArray batch;
        qint64 n = sent.load();
        while (n < limit && m_inFlight < InFlight) {
            batch += buildMsg2SatFrame(message(n), quint32(n + 1));
            ++n;
            ++m_inFlight;
        }
        sent = n;
        if (!batch.isEmpty())
            m_socket->write(batch);
        if (n >= m_total)
            m_pace->stop();
    }

    // Message n: one of the fed packets in turn, from the generated device, with changing values.
    static telbus_message message(qint64 n)
    {
        telbus_message msg;
        msg.msg_id = quint16(receivedPacketId(int(n % FedPackets)));
        msg.src = quint16(BenchAddress);
        msg.dst = quint16(CenterAddress);
        QByteArray data(DataBytes, '\0');
        for (int f = 0; f < FieldsPerPacket; ++f)
            qToLittleEndian<quint16>(quint16((n / FedPackets * (f + 1)) % 30000), data.data() + 2 * f);
        msg.setData(data);
        return msg;
    }

    quint16 m_port;
    qint64 m_total;
    const std::atomic<qint64> &m_taken;
    qint64 m_window;
    QTcpSocket *m_socket = nullptr;
    QTimer *m_pace = nullptr;
    FrameReader m_reader = FrameReader::forControlCenter();
    int m_inFlight = 0;
    bool m_going = false;
    int m_rate = 0;
    QElapsedTimer m_since;
};

} // namespace bench_app
