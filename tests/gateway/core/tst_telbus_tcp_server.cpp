#include "frame_reader.h"
#include "tcp_server_fixture.h"

#include <QSignalSpy>
#include <QTcpSocket>
#include <QtTest>

#include "listener_limit.h"
#include "socket_option.h"

using namespace zgw;
using namespace tcp_server_test;

// The client port as a protocol endpoint: framing, identification, the client limit, dead peers,
// the descriptor limit and restarts. Slow clients and held senders are in tst_tcp_slow_clients.

class TstTelbusTcpServer : public QObject, private TcpServerFixture
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(startServer()); }
    void cleanup() { stopServer(); }

    void identificationAnswered()
    {
        Client c;
        QVERIFY(c.connectTo(server->serverPort()));
        QSignalSpy added(server.get(), &TelbusTCPserver::newClientAdded);
        server->setHwState(2, 7);
        c.send(appInfo(false, 0x10065, "Telbus control center"));
        QVERIFY(c.waitFrames(2));
        QCOMPARE(c.frames.at(0).type, TYPE_SRVINFO);
        QCOMPARE(c.frames.at(0).srvInfo()->version, PROTOCOL_VERSION);
        QCOMPARE(c.frames.at(1).srvState()->hw_state, 2u);
        QCOMPARE(c.frames.at(1).srvState()->hw_info, 7u);
        QCOMPARE(added.count(), 1);
        const tgd_client_info_t rec = added.at(0).at(0).value<tgd_client_info_t>();
        QCOMPARE(rec.id, 0u);
        QCOMPARE(rec.type_text, QString("Unknown client! (ver: 65637)"));
        QCOMPARE(rec.name, QString("Telbus control center"));
        QVERIFY(rec.manager);
    }

    // A frame cut anywhere, the header included, is taken once the rest arrives.
    void partialFramesAcrossReads_data()
    {
        QTest::addColumn<int>("cut");
        for (int cut : {1, 2, 4, 6, 9, 10, 11, 20, 46, 55})
            QTest::addRow("cut at %d", cut) << cut;
    }
    void partialFramesAcrossReads()
    {
        QFETCH(int, cut);
        Client c;
        QVERIFY(c.connectTo(server->serverPort()));
        const QByteArray frame = appInfo();
        c.send(frame.left(cut));
        QVERIFY(c.quietFor(60));
        c.send(frame.mid(cut));
        QVERIFY(c.waitFrames(2));
        QCOMPARE(c.frames.at(0).type, TYPE_SRVINFO);

        // A command cut the same way, followed by a second one in the same write.
        const QByteArray cmd = buildMsg2SatFrame(message(0x10, QByteArray(40, 'x')), 3);
        const int at = qMin(cut, cmd.size() - 1);
        c.send(cmd.left(at));
        QVERIFY(c.quietFor(60));
        c.send(cmd.mid(at) + buildMsg2SatFrame(message(0x11, "y"), 4));
        QVERIFY(c.waitFrames(4));
        QCOMPARE(toHardware.size(), 2);
        QCOMPARE(toHardware.at(0).data, QByteArray(40, 'x'));
        QCOMPARE(c.frames.at(2).msg2App()->header.tag, 3u);
        QCOMPARE(c.frames.at(3).msg2App()->header.tag, 4u);
    }

    // Records of every size reach every client whole and in order: small ones gathered, one
    // larger than a client's staging buffer, and small ones after it. The sender's are tagged.
    void recordsOfEverySizeArriveInOrder()
    {
        auto a = identified();
        auto b = identified();
        QVERIFY(a && b);
        const QList<int> sizes = {10, 65535, 3, 64, 40000, 30000, 65535, 1};
        QByteArray burst;
        for (int i = 0; i < sizes.size(); ++i)
            burst +=
                buildMsg2SatFrame(message(quint16(0x20 + i), QByteArray(sizes.at(i), char('a' + i))), 50 + i);
        a->send(burst);
        QVERIFY(a->waitFrames(sizes.size()));
        QVERIFY(b->waitFrames(sizes.size()));
        for (int i = 0; i < sizes.size(); ++i) {
            for (Client *c : {a.get(), b.get()}) {
                const std::optional<Msg2AppFrame> r = c->frames.at(i).msg2App();
                QVERIFY(r);
                QCOMPARE(r->message.msg_id, quint16(0x20 + i));
                QCOMPARE(r->message.data, QByteArray(sizes.at(i), char('a' + i)));
                QCOMPARE(r->header.tag, c == a.get() ? quint32(50 + i) : 0u);
            }
        }
    }

    // Junk, impossible lengths and a frame of the wrong size are passed over; what follows works.
    void badInputIsHuntedPast()
    {
        Client c;
        QVERIFY(c.connectTo(server->serverPort()));
        QByteArray junk("\x01\x02\x03", 3);
        QByteArray huge = appInfo();
        huge[6] = huge[7] = huge[8] = huge[9] = char(0xFF);
        QByteArray zero = appInfo();
        zero[6] = zero[7] = zero[8] = zero[9] = 0;
        QByteArray shortCmd = buildMsg2SatFrame(message(1, "abcd"), 1);
        shortCmd[20] = 100; // dlen beyond the frame
        c.send(junk + huge + zero + shortCmd + appInfo());
        QVERIFY(c.waitFrames(2));
        QCOMPARE(c.frames.at(0).type, TYPE_SRVINFO);
        QVERIFY(toHardware.isEmpty());
        QCOMPARE(server->clientList().size(), 1);
    }

    void unidentifiedCommandsRefused()
    {
        auto watcher = identified();
        QVERIFY(watcher);
        Client raw;
        QVERIFY(raw.connectTo(server->serverPort()));
        QTest::ignoreMessage(QtWarningMsg,
                             "Command from a TCP client that has not identified itself refused");
        raw.send(buildMsg2SatFrame(message(0x10, "abc"), 9));
        QVERIFY(watcher->quietFor(300));
        QVERIFY(raw.frames.isEmpty());
        QVERIFY(toHardware.isEmpty());
        QCOMPARE(server->currentStampId(), 0u);
    }

    void unidentifiedSocketClosedAfterTimeout()
    {
        server->setIdentificationTimeout(200);
        auto watcher = identified();
        QVERIFY(watcher);
        Client raw;
        QVERIFY(raw.connectTo(server->serverPort()));
        QTRY_COMPARE_WITH_TIMEOUT(raw.socket.state(), QAbstractSocket::UnconnectedState, 3000);
        QCOMPARE(watcher->socket.state(), QAbstractSocket::ConnectedState);
        QTRY_COMPARE_WITH_TIMEOUT(server->connectionCount(), 1, 3000);
    }

    // The identification limit is never cut short, wherever in a second its timer starts (a
    // coarse timer fires up to 5 % early for some starts).
    void identificationLimitNeverEarly()
    {
        const int limit = 1000;
        const int count = 25;
        server->setIdentificationTimeout(limit);
        QElapsedTimer clock;
        clock.start();
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        QVector<qint64> startedNs(count, -1);
        QVector<qint64> closedNs(count, -1);
        for (int i = 0; i < count; ++i) {
            auto s = std::make_unique<QTcpSocket>();
            connect(s.get(), &QTcpSocket::disconnected, this,
                    [&closedNs, &clock, i] { closedNs[i] = clock.nsecsElapsed(); });
            startedNs[i] = clock.nsecsElapsed();
            s->connectToHost(QHostAddress::LocalHost, server->serverPort());
            sockets.push_back(std::move(s));
            // Starts spread over half a second, so some fall where a coarse timer rounds down.
            QTest::qWait(21);
        }
        QTRY_VERIFY_WITH_TIMEOUT(
            std::all_of(closedNs.begin(), closedNs.end(), [](qint64 t) { return t >= 0; }), 15000);
        for (int i = 0; i < count; ++i) {
            const double ms = (closedNs.at(i) - startedNs.at(i)) / 1e6;
            QVERIFY2(ms >= limit,
                     qPrintable(QStringLiteral("connection %1 closed after %2 ms").arg(i).arg(ms)));
        }
    }

    // Many connections at once, none identifying itself: no wait piles up, an identified client is
    // served at once, and every silent one is closed after the timeout.
    void connectionStorm()
    {
        server->setIdentificationTimeout(3000);
        std::vector<std::unique_ptr<QTcpSocket>> storm;
        for (int i = 0; i < 100; ++i) {
            storm.push_back(std::make_unique<QTcpSocket>());
            storm.back()->connectToHost(QHostAddress::LocalHost, server->serverPort());
        }
        // Client and server share this thread: let the server take them all in first.
        QTRY_COMPARE_WITH_TIMEOUT(server->connectionCount(), 100, 5000);
        QElapsedTimer t;
        t.start();
        auto c = identified();
        QVERIFY(c);
        QVERIFY(t.elapsed() < 2000);
        QTRY_COMPARE_WITH_TIMEOUT(server->connectionCount(), 1, 8000);
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(storm.begin(), storm.end(),
                                             [](const std::unique_ptr<QTcpSocket> &s) {
                                                 return s->state() == QAbstractSocket::UnconnectedState;
                                             }),
                                 5000);
        QCOMPARE(c->socket.state(), QAbstractSocket::ConnectedState);
    }

    void secondIdentificationUpdatesTheRecord()
    {
        auto c = identified();
        QVERIFY(c);
        QSignalSpy added(server.get(), &TelbusTCPserver::newClientAdded);
        c->send(appInfo(true, PROTOCOL_VERSION, "again"));
        QVERIFY(c->waitFrames(2));
        QCOMPARE(added.count(), 0);
        QCOMPARE(server->clientList().size(), 1);
        QCOMPARE(server->clientList().at(0).name, QString("again"));
        QVERIFY(server->clientList().at(0).sat_sim);
        // One record: a broadcast reaches it once.
        c->frames.clear();
        server->broadcastRecord(message(1, "a"), server->nextStampId(), 1, 0, std::nullopt);
        QVERIFY(c->waitFrames(1));
        QVERIFY(c->quietFor(200));
        QCOMPARE(c->frames.size(), 1);
    }

    // Limit 3: a fourth identification is refused, and a place freed by a disconnect is reused.
    void clientLimit()
    {
        server->setMaxClients(3);
        auto a = identified();
        auto b = identified();
        auto c = identified();
        QVERIFY(a && b && c);
        Client d;
        QVERIFY(d.connectTo(server->serverPort()));
        QTest::ignoreMessage(QtCriticalMsg, "Connection limit (3) reached, client rejected");
        d.send(appInfo());
        QTRY_COMPARE_WITH_TIMEOUT(d.socket.state(), QAbstractSocket::UnconnectedState, 3000);
        QVERIFY(d.frames.isEmpty());
        QSignalSpy gone(server.get(), &TelbusTCPserver::signalDisconnected);
        b->socket.disconnectFromHost();
        QVERIFY(gone.wait(3000));
        QCOMPARE(gone.at(0).at(0).toUInt(), 1u);
        auto e = identified();
        QVERIFY(e);
        QCOMPARE(server->clientList().size(), 3);
        QCOMPARE(server->clientList().last().id, 3u);
    }

    // A control center whose network went away frees its slot within about two minutes.
    void deadPeerFreedWithinTwoMinutes()
    {
        auto c = identified();
        QVERIFY(c);
        QTcpSocket *s = server->clientList().first().socket;
        QVERIFY(s);
        QCOMPARE(socketOption(s, SOL_SOCKET, SO_KEEPALIVE), 1);
        const int idle = socketOption(s, IPPROTO_TCP, TCP_KEEPIDLE);
        const int probing =
            socketOption(s, IPPROTO_TCP, TCP_KEEPINTVL) * socketOption(s, IPPROTO_TCP, TCP_KEEPCNT);
        QVERIFY2(idle > 0 && probing > 0 && idle + probing <= 130,
                 qPrintable(QString::number(idle + probing)));
        const int userTimeout = socketOption(s, IPPROTO_TCP, TCP_USER_TIMEOUT);
        QVERIFY(userTimeout > 0 && userTimeout <= 130000);
    }

    // Peers that connect and never identify write a few lines, not two or three per connection.
    void unidentifiedFloodIsSummarised()
    {
        server->setIdentificationTimeout(20);
        startCapture();
        const int count = 60;
        for (int i = 0; i < count; ++i) {
            Client c;
            QVERIFY(c.connectTo(server->serverPort()));
            if (i % 2)
                QVERIFY(c.waitDisconnected());
        }
        QTRY_COMPARE_WITH_TIMEOUT(server->connectionCount(), 0, 10000);
        stopCapture();
        QVERIFY2(g_lines.size() <= 3 * RepeatedDiagnostic::DefaultFreeLines,
                 qPrintable(g_lines.join(QLatin1Char('\n'))));
        QVERIFY(g_lines.contains(QStringLiteral("New TCP connection")));
    }

    // At the limit of open files the listener does not spin (this Qt's QTcpServer retries a failing
    // accept in every pass of the event loop): the connections the gateway cannot take wait, its
    // CPU stays low, one summarised line says so, and waiting clients are served once others close.
    void descriptorLimitDoesNotSpin()
    {
#ifdef __SANITIZE_ADDRESS__
        // The sanitizer's runtime holds descriptors and time of its own, so neither the limit nor
        // the CPU figure is the plain program's.
        QSKIP("descriptor limits and CPU time are not measured under the address sanitizer");
#endif
        LimitedChild child;
        QVERIFY(child.start(64));
        ClientFlood flood;
        const int count = 80;
        flood.open(child.port, count);
        const int taken = flood.settle(1500, 20000);
        QVERIFY2(taken > 0 && taken < count, qPrintable(QString::number(taken)));

        const double used = flood.childCpuWhilePumping(child, 2000);
        QVERIFY2(used >= 0 && used < 0.3, qPrintable(QStringLiteral("%1 s of CPU in 2 s").arg(used)));
        QCOMPARE(flood.answered(), taken);

        flood.closeAnswered(5);
        QTRY_VERIFY_WITH_TIMEOUT((flood.pump(), flood.answered() > taken), 10000);
        child.collect();
        QCOMPARE(child.errors.count("No file descriptor free for a new connection on the TCP client port"),
                 1);
    }

    void restartDropsEveryone()
    {
        auto a = identified();
        auto b = identified();
        QVERIFY(a && b);
        QSignalSpy gone(server.get(), &TelbusTCPserver::signalDisconnected);
        QVERIFY(server->restart());
        QCOMPARE(gone.count(), 2);
        QVERIFY(server->clientList().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(a->socket.state(), QAbstractSocket::UnconnectedState, 3000);
        QVERIFY(identified());
    }
};

QTEST_GUILESS_MAIN(TstTelbusTcpServer)
#include "tst_telbus_tcp_server.moc"
