// The real gateway on the radio link: commands go out through direwolf's KISS and AGW ports;
// frames from an engine reach every client with their AX.25 block, are forwarded to SiDS and
// logged; an engine that stops reading gets no more than the gateway says it sent.

#include "ax25_connector.h"
#include "ax25_frame.h"
#include "direwolf_peer.h"
#include "fake_engine.h"
#include "gateway_process.h"
#include "gateway_test_client.h"
#include "kiss_decoder.h"
#include "lookup_shim_env.h"
#include "note_lines.h"
#include "proc_status.h"
#include "repeated_diagnostic.h"
#include "sids_forwarder.h"
#include "sids_peer.h"
#include "telbus_payload.h"
#include "telbus_telnet.h"
#include "telnet_test_client.h"

#include <QtTest>

using namespace zgw;

namespace {

// The KISS link to the engine, with a SiDS station that forwards the frames of satellite SAT1.
GatewayProcess::Params kissWithSids(const FakeEngine &engine, const QString &sidsUrl)
{
    return {{"Interface", "KISSTCP"},    {"KISSTCP_Port", QString::number(engine.port())},
            {"SiDS_CallSign", "N0CALL"}, {"SiDS_latitude", "55.75"},
            {"SiDS_longitude", "37.61"}, {"SiDS_SatCallSign0", "SAT1"},
            {"SiDS_NORAD_id0", "47963"}, {"SiDS_URL_main", sidsUrl}};
}

} // namespace

class tst_RadioGateway : public QObject
{
    Q_OBJECT

private slots:
    void commandGoesOnTheAir_data();
    void commandGoesOnTheAir();
    void framesReachEveryClient();
    void engineThatStopsReading();
    void stopsWhileASidsReplyIsOpen_data();
    void stopsWhileASidsReplyIsOpen();
    void sidsNoteKeptAcrossRebuilds();
    void answersAndStopsDuringANameServerOutage();
    void engineHostIsAName_data();
    void engineHostIsAName();
};

void tst_RadioGateway::commandGoesOnTheAir_data()
{
    QTest::addColumn<QString>("interface");
    QTest::newRow("KISS") << "KISSTCP";
    QTest::newRow("AGWPE") << "AGWPE";
}

void tst_RadioGateway::commandGoesOnTheAir()
{
    QFETCH(QString, interface);
    if (!DirewolfPeer::available())
        QSKIP("direwolf is not installed (scripts/install-deps.sh installs it)");
    DirewolfPeer dw;
    QVERIFY(dw.start());
    GatewayProcess g;
    QVERIFY2(g.start({{"Interface", interface},
                      {"KISSTCP_Port", QString::number(dw.kissPort)},
                      {"AGWPE_Port", QString::number(dw.agwPort)},
                      {"CALLSIGN_GND", "AB1CD"},
                      {"CALLSIGN_BRD", "Q7XKZ"}}),
             g.output.constData());
    TestClient a;
    QVERIFY(a.connectTo(g.port) && a.identify());
    QVERIFY2(waitHwState(a, 2), g.output.constData());
    a.frames.clear();

    const telbus_message cmd = testMessage(0x0102, QByteArray::fromHex("c0dbc0"), 0x21, 0x05);
    a.send(buildMsg2SatFrame(cmd, 7));
    QVERIFY(a.waitFrames(1));
    const Msg2AppFrame echo = a.records().value(0);
    QCOMPARE(echo.header.status, 1u);
    QCOMPARE(echo.header.tag, 7u);
    QCOMPARE(echo.message, cmd);
    QVERIFY2(dw.waitFor("AB1CD>Q7XKZ-1:"), dw.output.constData());
    QVERIFY2(dw.waitFor("010:  02 01 21 00 05 00 03 00 c0 db c0"), dw.output.constData());
    QTest::qWait(300);
    QCOMPARE(dw.output.count(">Q7XKZ-1:"), 1);
}

void tst_RadioGateway::framesReachEveryClient()
{
    SidsPeer sids;
    QVERIFY(sids.start());
    FakeEngine engine;
    GatewayProcess g;
    QVERIFY2(g.start(kissWithSids(engine, sids.url("/telemetry"))), g.output.constData());
    TestClient a, b;
    QVERIFY(a.connectTo(g.port) && a.identify());
    QVERIFY(b.connectTo(g.port) && b.identify());
    QVERIFY(engine.waitForClient(10000));
    QVERIFY(waitHwState(a, 2));
    a.frames.clear();
    b.frames.clear();

    const AX25Header block = ax25_build_header("SAT1", "Q7XKZ", 1, 0);
    const telbus_message m1 = testMessage(0x10, QByteArray::fromHex("c0dbdd"), 5, 0x21);
    const telbus_message m2 = testMessage(0x11, QByteArray(), 5, 0x21);
    const QByteArray frame = block.toBytes() + encodeTelbusMessage(m1) + encodeTelbusMessage(m2);
    const QByteArray stream = kissEncodeFrame(frame);
    engine.sendPieces({stream.left(9), stream.mid(9, 12), stream.mid(21)});

    for (TestClient *c : {&a, &b}) {
        QVERIFY(c->waitFrames(2));
        const QList<Msg2AppFrame> r = c->records();
        QCOMPARE(r.size(), 2);
        QCOMPARE(r.at(0).message, m1);
        QCOMPARE(r.at(1).message, m2);
        for (const Msg2AppFrame &rec : r) {
            QCOMPARE(rec.header.dir, 0u);
            QCOMPARE(rec.header.tag, 0u);
            QVERIFY(rec.ax25);
            QCOMPARE(rec.ax25->toBytes(), block.toBytes());
        }
    }
    QVERIFY(sids.waitForRequests(1));
    QVERIFY(sids.requests.at(0).path.startsWith("/telemetry?noradID=47963&source=N0CALL&"));
    QVERIFY(sids.requests.at(0).body.endsWith("&frame=" + frame.mid(1).toHex().toUpper()));

    g.stop();
    const QDir logs(g.dir.filePath("logs"));
    const QStringList csv = logs.entryList({"*.satnogs.csv"}, QDir::Files);
    QCOMPARE(csv.size(), 1);
    QCOMPARE(logs.entryList({"*.kss"}, QDir::Files).size(), 1);
    QFile f(logs.filePath(csv.at(0)));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray line = f.readAll();
    QVERIFY2(line.endsWith("|" + frame.mid(1).toHex().toUpper() + "\n"), line.constData());
}

// A TNC that accepts and stops reading: once a mebibyte waits for it in the gateway, commands are
// refused and the client's echo says so, the error log says why in a few lines, and a bridge's
// data waits at the head of its queue. Once the TNC reads again, it gets every command echoed as
// sent, in order, and the bridge's data once.
void tst_RadioGateway::engineThatStopsReading()
{
    FakeEngine engine;
    engine.reading = false;
    // A small kernel buffer of its own, fixed: what the kernel takes after the gateway reached its
    // bound stays far below a frame, so the bound holds while the bridge's data comes.
    QVERIFY(engine.fixKernelReceiveBuffer(16 * 1024));
    const quint16 device = freeDeviceAddress(0x1500);
    GatewayProcess g;
    QVERIFY2(g.start({{"Interface", "KISSTCP"},
                      {"KISSTCP_Port", QString::number(engine.port())},
                      {"TELNET_Devices", QString::number(device, 16)},
                      {"TELNET_UHF_BUFFER", "0"}}),
             g.output.constData());
    TestClient a;
    QVERIFY(a.connectTo(g.port) && a.identify());
    QVERIFY2(waitHwState(a, 2), g.output.constData());
    QVERIFY(engine.waitForClient(10000));
    a.frames.clear();

    // Whatever the kernel holds, then the gateway's bound.
    const QByteArray data(60000, 'c');
    QList<quint16> echoedSent;
    bool refused = false;
    int id = 1;
    // Sends `count` commands and takes their echoes; false when they did not all come.
    const auto sendCommands = [&](int count) {
        for (const int end = id + count; id < end; ++id)
            a.send(buildMsg2SatFrame(testMessage(quint16(id), data), quint32(id)));
        QElapsedTimer t;
        t.start();
        while (a.records().size() < id - 1 && t.elapsed() < 20000)
            a.waitFrames(a.frames.size() + 1, 100);
        const QList<Msg2AppFrame> r = a.records();
        if (r.size() != id - 1)
            return false;
        echoedSent.clear();
        refused = false;
        for (const Msg2AppFrame &echo : r) {
            if (echo.header.status == 1)
                echoedSent << quint16(echo.header.tag);
            else
                refused = true;
        }
        return true;
    };
    while (id <= 1000 && !refused)
        QVERIFY(sendCommands(50));
    QVERIFY(refused);
    QVERIFY(g.waitOutput("The radio engine at "));

    TelnetTestClient bridgeClient;
    QVERIFY(bridgeClient.connectTo(TelbusTelnet::portForDevice(device)));
    QVERIFY(g.waitOutput("Telnet TCP client is approved"));
    // Right before the bridge's data, a command refused: the link is at its bound now. The kernel
    // may still take a little of what waits, and a line that then leaves at once proves nothing:
    // such a round is repeated, and every line written must reach the engine once.
    int lsWritten = 0;
    for (int round = 0;; ++round) {
        QVERIFY2(round < 10, g.output.constData());
        for (int tries = 0;; ++tries) {
            QVERIFY2(tries < 20, "the gateway takes commands again");
            QVERIFY(sendCommands(1));
            if (a.records().constLast().header.status != 1)
                break;
        }
        bridgeClient.socket.write("ls\n");
        bridgeClient.socket.flush();
        ++lsWritten;
        if (g.waitOutput(QStringLiteral("TelbusTelnet: the link takes no message to device 0x%1 now")
                             .arg(device, 0, 16)
                             .toUtf8(),
                         3000))
            break;
    }

    engine.readAgain();
    QList<quint16> onAir;
    int bridgeData = 0;
    KissDecoder decoder;
    int taken = 0;
    const auto decodeReceived = [&] {
        for (const QByteArray &frame : decoder.feed(engine.received.mid(taken))) {
            QVector<telbus_message> messages;
            ax25_split_frame(frame, nullptr, &messages);
            for (const telbus_message &m : qAsConst(messages)) {
                if (m.msg_id == TelbusTelnet::MessageId && m.dst == device && m.data.count("ls\n") > 0)
                    bridgeData += m.data.count("ls\n");
                else
                    onAir << m.msg_id;
            }
        }
        taken = engine.received.size();
        return bridgeData >= lsWritten;
    };
    QTRY_VERIFY_WITH_TIMEOUT(decodeReceived(), 20000);
    QTest::qWait(200);
    decodeReceived();
    QCOMPARE(bridgeData, lsWritten);
    QCOMPARE(onAir, echoedSent);
    const int refusalLines = g.output.count("The radio engine at ");
    QVERIFY2(refusalLines >= 1 && refusalLines <= 5, g.output.constData());
}

// A SiDS server whose replies never end, fast or slow, while a satellite's frames keep coming: with
// such a request open, the gateway's memory stays small and it ends within a second of SIGTERM.
void tst_RadioGateway::stopsWhileASidsReplyIsOpen_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("chunked body without end, 100 MiB/s") << "/endless-chunked";
    QTest::newRow("Content-Length 2^50, 100 MiB/s") << "/endless-length";
    QTest::newRow("a byte a second") << "/drip";
    QTest::newRow("header lines without end, full speed") << "/endless-headers";
}

void tst_RadioGateway::stopsWhileASidsReplyIsOpen()
{
    QFETCH(QString, path);
    SidsPeer sids;
    QVERIFY(sids.start());
    FakeEngine engine;
    GatewayProcess g;
    QVERIFY2(g.start(kissWithSids(engine, sids.url(path))), g.output.constData());
    QVERIFY(engine.waitForClient(10000));
    const QByteArray frame =
        kissEncodeFrame(ax25_build_header("SAT1", "Q7XKZ", 1, 0).toBytes() +
                        encodeTelbusMessage(testMessage(0x41, QByteArray(64, 'r'), 0x0B, 1)));
    int framesSent = 0;
    QTimer frames;
    connect(&frames, &QTimer::timeout, [&] {
        if (engine.client && engine.client->write(frame) == frame.size())
            ++framesSent;
    });
    frames.start(50);
    // 80 frames (4 s at their pace) and every slot taken once, then the stop while frames keep
    // posting. A fast reply's request lives for milliseconds, so an open one is not awaited; the
    // slow row always holds its slots.
    QTRY_VERIFY_WITH_TIMEOUT(framesSent >= 80 && sids.requests.size() >= SidsForwarder::DefaultMaxPending,
                             60000);
    // What the replies brought is not kept, and each ends where its bytes are read once past its
    // bound (the gateway alone takes about 25 MB). Kept, the replies take well over a gigabyte in
    // these 4 s.
    const qint64 peakKb = procStatusKb("VmHWM:", g.process.processId());
    QVERIFY2(peakKb > 0 && peakKb < 64 * 1024,
             qPrintable(QStringLiteral("peak resident size %1 KiB").arg(peakKb)));
    QElapsedTimer stopping;
    stopping.start();
    g.process.terminate();
    QVERIFY(g.process.waitForFinished(20000));
    const qint64 stopMs = stopping.elapsed();
    frames.stop();
    g.output += g.process.readAll();
    qInfo("%d requests, %d replies ended; peak resident size %lld KiB; stopped %lld ms after SIGTERM",
          int(sids.requests.size()), int(sids.ended.size()), peakKb, stopMs);
    // No transfer holds the stop back, whatever it is doing: one that did would hold it to the
    // request's deadline of 15 s; the net is far above what the stop needs.
    QVERIFY2(stopMs < 10000, QByteArray::number(stopMs));
    QCOMPARE(g.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(g.process.exitCode(), 0);
}

// A SiDS URL that is not valid while the link fails again and again: the connector, and its
// forwarder with it, is rebuilt every second, and the line of the bad URL keeps its five a minute
// across them.
void tst_RadioGateway::sidsNoteKeptAcrossRebuilds()
{
    FakeEngine engine;
    const QString url = "http://127.0.0.1:99999/telemetry";
    GatewayProcess g;
    QVERIFY2(g.start(kissWithSids(engine, url)), g.output.constData());
    TestClient a;
    QVERIFY(a.connectTo(g.port) && a.identify());
    const QByteArray frame =
        kissEncodeFrame(ax25_build_header("SAT1", "Q7XKZ", 1, 0).toBytes() +
                        encodeTelbusMessage(testMessage(0x41, QByteArray(16, 'r'), 0x0B, 1)));
    constexpr int Connectors = 8;
    constexpr int FramesEach = 3;
    for (int i = 0; i < Connectors; ++i) {
        // Each connector's connection takes its frames and is closed: that connector fails.
        QTRY_VERIFY_WITH_TIMEOUT(engine.connections > i && engine.client, 10000);
        engine.client->write(frame.repeated(FramesEach));
        engine.client->disconnectFromHost();
    }
    // Every frame was delivered, and so forwarded, and the last connector has failed too.
    QTRY_VERIFY_WITH_TIMEOUT((a.pump(), a.records().size() >= Connectors * FramesEach), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(engine.connections > Connectors, 10000);
    g.process.waitForReadyRead(200);
    g.output += g.process.readAll();
    QCOMPARE(a.records().size(), Connectors * FramesEach);
    QCOMPARE(g.output.count("SiDS: invalid URL " + url.toUtf8()), RepeatedDiagnostic::DefaultFreeLines);
    // The lines held back are counted in the error log when the gateway stops.
    QCOMPARE(g.stop(), 0);
    QByteArray errorLog;
    QVERIFY2(g.readErrorLog(&errorLog), "not one error log");
    const QString held = noteLines("SiDS: invalid URL " + url, Connectors * FramesEach).last();
    QVERIFY2(QString::fromUtf8(errorLog).contains(held), qPrintable(held));
}

// The SiDS server's name is never found, as when the station's name servers do not answer (a
// lookup shim in the gateway), while a satellite sends 5 frames a second: each post ends at its
// deadline without waiting for its lookup, a new client is answered after that, and SIGTERM ends
// the gateway at once.
void tst_RadioGateway::answersAndStopsDuringANameServerOutage()
{
    FakeEngine engine;
    GatewayProcess g;
    const QString url = "http://sids.hang.test:8080/telemetry";
    const QProcessEnvironment env = withLookupShim(QProcessEnvironment::systemEnvironment(), LOOKUP_SHIM);
    QVERIFY(g.writeConfig(GatewayProcess::merged(GatewayProcess::baseParams(), kissWithSids(engine, url))));
    QVERIFY(g.launch(env));
    QVERIFY2(g.waitListening(), g.output.constData());
    QVERIFY(engine.waitForClient(10000));
    const QByteArray frame =
        kissEncodeFrame(ax25_build_header("SAT1", "Q7XKZ", 1, 0).toBytes() +
                        encodeTelbusMessage(testMessage(0x41, QByteArray(64, 'r'), 0x0B, 1)));
    QTimer frames;
    connect(&frames, &QTimer::timeout, [&] {
        if (engine.client)
            engine.client->write(frame);
    });
    frames.start(200);
    // The first post's deadline (15 s) has passed: the gateway says so.
    const QByteArray ended = "SiDS: no whole reply from " + url.toUtf8() + " within 15000 ms";
    QTRY_VERIFY2_WITH_TIMEOUT((g.output += g.process.readAll()).contains(ended),
                              "the first post's deadline passed without its end", 60000);
    // Nets far above what the gateway needs: before, the end of that post waited for its lookup,
    // and the gateway with it.
    TestClient client;
    QVERIFY(client.connectTo(g.port));
    QVERIFY2(client.identify(), "no SRVINFO within 5 s");
    QElapsedTimer stopping;
    stopping.start();
    g.process.terminate();
    QVERIFY2(g.process.waitForFinished(20000), "not ended 20 s after SIGTERM");
    const qint64 stopMs = stopping.elapsed();
    frames.stop();
    qInfo("stopped %lld ms after SIGTERM", stopMs);
    QCOMPARE(g.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(g.process.exitCode(), 0);
}

void tst_RadioGateway::engineHostIsAName_data()
{
    QTest::addColumn<QString>("interface");
    QTest::addColumn<QString>("host");
    QTest::newRow("KISS, name never found") << "KISSTCP"
                                            << "tnc.hang.test";
    QTest::newRow("AGWPE, name never found") << "AGWPE"
                                             << "agw.hang.test";
    QTest::newRow("KISS, name found") << "KISSTCP"
                                      << "tnc.loop.test";
    QTest::newRow("AGWPE, name found") << "AGWPE"
                                       << "agw.loop.test";
    QTest::newRow("KISS, no such name") << "KISSTCP"
                                        << "tnc.none.test";
}

// The engine's host is a name, and the station's name servers do not answer (a lookup shim in the
// gateway): the gateway serves its clients meanwhile, an attempt ends at its time-out and the next
// connector looks the name up again, and SIGTERM ends the gateway at once. A name found connects; a
// name that does not exist is said as the socket's error.
void tst_RadioGateway::engineHostIsAName()
{
    QFETCH(QString, interface);
    QFETCH(QString, host);
    const bool found = host.endsWith(QLatin1String(".loop.test"));
    FakeEngine engine;
    GatewayProcess g;
    const QString lookups = g.dir.filePath("lookups.txt");
    QVERIFY(g.writeConfig(GatewayProcess::merged(GatewayProcess::baseParams(),
                                                 {{"Interface", interface},
                                                  {interface + "_Hostname", host},
                                                  {interface + "_Port", QString::number(engine.port())}})));
    QVERIFY(g.launch(withLookupShim(QProcessEnvironment::systemEnvironment(), LOOKUP_SHIM, lookups)));
    QVERIFY2(g.waitListening(), g.output.constData());
    QTRY_VERIFY_WITH_TIMEOUT(lookupBegun(lookups, host), 10000);
    TestClient client;
    QVERIFY(client.connectTo(g.port));
    QVERIFY2(client.identify(), "no SRVINFO within 5 s");
    if (found) {
        QVERIFY(engine.waitForClient(10000));
        QVERIFY2(waitHwState(client, 2), g.output.constData());
    } else {
        // The attempt ends at its time-out with the lookup still under way, or with the name not
        // found, and the connector is rebuilt; a client that comes after that is served as the
        // first was.
        const QByteArray said =
            host.endsWith(QLatin1String(".hang.test"))
                ? "Connecting to " + host.toUtf8() + ':' + QByteArray::number(engine.port()) + " timed out"
                : QByteArray("Socket error QAbstractSocket::HostNotFoundError");
        QTRY_VERIFY_WITH_TIMEOUT((g.output += g.process.readAll()).contains(said),
                                 AX25_connector::DefaultConnectTimeoutMs + 15000);
        TestClient later;
        QVERIFY(later.connectTo(g.port));
        QVERIFY2(later.identify(), "no SRVINFO within 5 s");
        QCOMPARE(engine.connections, 0);
    }
    QElapsedTimer stopping;
    stopping.start();
    g.process.terminate();
    // A net far above what the gateway needs: waiting for the lookup, it never ends.
    QVERIFY2(g.process.waitForFinished(10000), "not ended 10 s after SIGTERM");
    const qint64 stopMs = stopping.elapsed();
    qInfo("stopped %lld ms after SIGTERM", stopMs);
    QCOMPARE(g.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(g.process.exitCode(), 0);
}

QTEST_GUILESS_MAIN(tst_RadioGateway)
#include "tst_radio_gateway.moc"
