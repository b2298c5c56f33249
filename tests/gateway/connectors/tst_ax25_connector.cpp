#include "agw_frame_parser.h"
#include "agw_header.h"
#include "agwpe_connector.h"
#include "ax25_frame.h"
#include "can_transport.h"
#include "connector_factory.h"
#include "direwolf_peer.h"
#include "fake_engine.h"
#include "kiss_connector.h"
#include "kiss_decoder.h"
#include "line_capture.h"
#include "note_lines.h"
#include "radio_frame_log.h"
#include "sids_forwarder.h"
#include "sids_peer.h"
#include "telbus_config_data.h"
#include "telbus_payload.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace zgw;

Q_DECLARE_METATYPE(AbstractConnector::HWState)

namespace {

struct Delivered
{
    telbus_message msg;
    std::optional<AX25Header> hdr;
};

// A transport of the test's own whose delivery hook records what the connector hands on.
struct RecordingTransport
{
    RecordingTransport()
    {
        t.on_message = [this](const telbus_message &m, const std::optional<AX25Header> &h) {
            delivered.append({m, h});
        };
    }
    can_transport t;
    QList<Delivered> delivered;
};

telbus_message message(quint16 id, const QByteArray &data)
{
    telbus_message m;
    m.msg_id = id;
    m.src = 2;
    m.dst = 3;
    m.setData(data);
    return m;
}

std::unique_ptr<AX25_connector> makeConnector(const QString &kind, quint16 port)
{
    if (kind == "KISS")
        return std::make_unique<KISS_connector>("127.0.0.1", port, "Q7XKZ", "Q7XKZ", 0, 1);
    return std::make_unique<AGWPE_connector>("127.0.0.1", port, "Q7XKZ", "Q7XKZ", 0, 1);
}

// A connector of `kind` connected to `engine`, which accepts and does not read; `c` stays null
// when it does not connect (the failure is said here).
void connectToEngineThatDoesNotRead(const QString &kind, FakeEngine &engine,
                                    std::unique_ptr<AX25_connector> &c)
{
    engine.reading = false;
    auto made = makeConnector(kind, engine.port());
    made->HW_init();
    QTRY_COMPARE_WITH_TIMEOUT(made->hwState, AbstractConnector::HW_READY, 5000);
    QVERIFY(engine.waitForClient());
    c = std::move(made);
}

QByteArray engineFrame(const QString &kind, const QByteArray &frame)
{
    if (kind == "KISS")
        return kissEncodeFrame(frame);
    AgwHeader h;
    h.dataKind = 'K';
    h.dataLen = quint32(frame.size());
    return h.toBytes() + frame;
}

} // namespace

class tst_Ax25Connector : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void transmitsThroughDirewolf_data();
    void transmitsThroughDirewolf();
    void statesAndHonestSends_data();
    void statesAndHonestSends();
    void receivesAndDelivers_data();
    void receivesAndDelivers();
    void engineThatStopsReading_data();
    void engineThatStopsReading();
    void refusedFramesOfRebuiltConnectorsInOneNote_data();
    void refusedFramesOfRebuiltConnectorsInOneNote();
    void bridgeGetsTheRoomTheEngineFrees_data();
    void bridgeGetsTheRoomTheEngineFrees();
    void bridgeAndClientsTakeTurns_data();
    void bridgeAndClientsTakeTurns();
    void agwOversizedDataLenIsAnError();
    void frameLogsAndSids();

private:
    QTemporaryDir *m_dir = nullptr;
    QString m_oldCwd;
};

void tst_Ax25Connector::initTestCase()
{
    qRegisterMetaType<AbstractConnector::HWState>();
    qRegisterMetaType<QAbstractSocket::SocketError>();
}

void tst_Ax25Connector::init()
{
    m_oldCwd = QDir::currentPath();
    m_dir = new QTemporaryDir;
    QVERIFY(QDir::setCurrent(m_dir->path()));
}

void tst_Ax25Connector::cleanup()
{
    QDir::setCurrent(m_oldCwd);
    delete m_dir;
    m_dir = nullptr;
}

void tst_Ax25Connector::transmitsThroughDirewolf_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("KISS") << "KISS";
    QTest::newRow("AGWPE") << "AGWPE";
}

// One message, one frame on the air, with the configured callsigns.
void tst_Ax25Connector::transmitsThroughDirewolf()
{
    QFETCH(QString, kind);
    if (!DirewolfPeer::available())
        QSKIP("direwolf is not installed (scripts/install-deps.sh installs it)");
    DirewolfPeer dw;
    QVERIFY(dw.start());
    auto c = makeConnector(kind, kind == "KISS" ? dw.kissPort : dw.agwPort);
    c->HW_init();
    QTRY_COMPARE_WITH_TIMEOUT(c->hwState, AbstractConnector::HW_READY, 5000);
    QCOMPARE(c->sendMessage(message(0x0123, QByteArray::fromHex("c0dbdd"))), qint64(3));
    QCOMPARE(c->sendMessage(message(0x0456, QByteArray())), qint64(0));
    QVERIFY2(dw.waitFor("010:  23 01 02 00 03 00 03 00 c0 db dd"), dw.output.constData());
    QVERIFY2(dw.waitFor("010:  56 04 02 00 03 00 00 00"), dw.output.constData());
    QCOMPARE(dw.output.count("Q7XKZ>Q7XKZ-1:"), 2);
}

void tst_Ax25Connector::statesAndHonestSends_data()
{
    transmitsThroughDirewolf_data();
}

void tst_Ax25Connector::statesAndHonestSends()
{
    QFETCH(QString, kind);
    FakeEngine engine;
    auto c = makeConnector(kind, engine.port());
    QSignalSpy states(c.get(), &AbstractConnector::stateChanges);
    QCOMPARE(c->hwState, AbstractConnector::HW_NOTINIT);
    QCOMPARE(c->sendMessage(message(1, "abc")), qint64(-1)); // not connected

    QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^Connecting to 127.0.0.1:\\d+...\n$"));
    c->HW_init();
    QCOMPARE(c->hwState, AbstractConnector::HW_NOTINIT); // still connecting
    c->HW_init();                                        // no second connection while one is under way
    QTest::ignoreMessage(QtInfoMsg,
                         kind == "KISS" ? "Connected to KISS server!\n" : "Connected to AGWPE server!\n");
    QTRY_COMPARE_WITH_TIMEOUT(c->hwState, AbstractConnector::HW_READY, 5000);
    QCOMPARE(engine.connections, 1);
    QCOMPARE(c->sendMessage(message(1, "abc")), qint64(3));

    telbus_message inconsistent = message(1, "abc");
    inconsistent.dlen = 10;
    QCOMPARE(c->sendMessage(inconsistent), qint64(-1));

    // The engine goes away: HW_ERROR, and sends fail.
    engine.client->abort();
    QTRY_COMPARE_WITH_TIMEOUT(c->hwState, AbstractConnector::HW_ERROR, 5000);
    QVERIFY(c->hwInfo != 0);
    QCOMPARE(c->sendMessage(message(1, "abc")), qint64(-1));

    c->HW_close();
    QCOMPARE(c->hwState, AbstractConnector::HW_NOTINIT);
    QCOMPARE(c->hwInfo, quint32(0));

    // Reopened: a new connection.
    c->HW_init();
    QTRY_COMPARE_WITH_TIMEOUT(c->hwState, AbstractConnector::HW_READY, 5000);
    QCOMPARE(engine.connections, 2);

    // Refused: HW_ERROR.
    engine.client->abort();
    QTRY_COMPARE_WITH_TIMEOUT(c->hwState, AbstractConnector::HW_ERROR, 5000);
    engine.stopListening();
    c->HW_init();
    QCOMPARE(c->hwState, AbstractConnector::HW_NOTINIT); // trying again
    QTRY_COMPARE_WITH_TIMEOUT(c->hwState, AbstractConnector::HW_ERROR, 5000);
    QCOMPARE(c->hwInfo, quint32(QAbstractSocket::ConnectionRefusedError));
}

void tst_Ax25Connector::receivesAndDelivers_data()
{
    transmitsThroughDirewolf_data();
}

void tst_Ax25Connector::receivesAndDelivers()
{
    QFETCH(QString, kind);
    FakeEngine engine;
    RecordingTransport rt;
    auto c = makeConnector(kind, engine.port());
    c->setTransport(&rt.t);
    c->HW_init();
    QTRY_COMPARE_WITH_TIMEOUT(c->hwState, AbstractConnector::HW_READY, 5000);

    const AX25Header block = ax25_build_header("AB1CD", "Q7XKZ", 1, 0);
    const telbus_message m1 = message(0x10, QByteArray::fromHex("c0db0102"));
    const telbus_message m2 = message(0x11, QByteArray::fromHex("aabb"));
    const QByteArray twoMessages = block.toBytes() + encodeTelbusMessage(m1) + encodeTelbusMessage(m2);
    const QByteArray truncated = twoMessages.left(twoMessages.size() - 1);
    const QByteArray shortFrame = block.toBytes().left(10);
    const QByteArray stream = engineFrame(kind, twoMessages) + engineFrame(kind, truncated) +
                              engineFrame(kind, shortFrame) + engineFrame(kind, block.toBytes());
    engine.sendPieces({stream.left(20), stream.mid(20, 50), stream.mid(70)});
    QTRY_COMPARE_WITH_TIMEOUT(c->rxBytesCounter,
                              quint64(twoMessages.size() + truncated.size() + shortFrame.size() + 17), 5000);
    QCOMPARE(c->rxPendingBytes, quint32(17));
    QCOMPARE(rt.delivered.size(), 3);
    QCOMPARE(rt.delivered.at(0).msg, m1);
    QCOMPARE(rt.delivered.at(1).msg, m2);
    QCOMPARE(rt.delivered.at(2).msg, m1);
    for (const Delivered &d : rt.delivered) {
        QVERIFY(d.hdr.has_value());
        QCOMPARE(d.hdr->toBytes(), block.toBytes());
    }
    QCOMPARE(c->hwState, AbstractConnector::HW_READY);
    QVERIFY(!c->logsFrames());
    QVERIFY(!QDir("logs").exists()); // no station keys: no frame logs
}

void tst_Ax25Connector::engineThatStopsReading_data()
{
    transmitsThroughDirewolf_data();
}

// An engine that accepts and stops reading: while the bytes waiting for it in the socket are at the
// bound, every frame is refused (sendMessage fails), a frame of one byte too, and said in a few
// lines and a summary; memory stays at the bound. A frame larger than the bound still goes when
// nothing waits. Once the engine reads again, frames go out again, and the engine got exactly the
// frames reported as sent.
void tst_Ax25Connector::engineThatStopsReading()
{
    QFETCH(QString, kind);
    FakeEngine engine;
    std::unique_ptr<AX25_connector> c;
    connectToEngineThatDoesNotRead(kind, engine, c);
    if (!c)
        return;
    QTcpSocket *socket = c->interface()->socket();
    const QByteArray large(60000, 'm');
    QList<quint16> sent;

    c->interface()->setMaxUnsentBytes(1000);
    QCOMPARE(socket->bytesToWrite(), qint64(0));
    QCOMPARE(c->sendMessage(message(0, large)), qint64(large.size()));
    sent << 0;

    const qint64 bound = 256 * 1024;
    c->interface()->setMaxUnsentBytes(bound);
    std::unique_ptr<LineCapture> lines(
        new LineCapture(QtCriticalMsg, QStringLiteral("The radio engine at ")));
    // Whatever the kernel holds, then the bound; after a refusal a frame of one byte. The kernel may
    // take more at any flush before the judgement (it grows a socket's send buffer as
    // acknowledgements arrive), so each frame is checked against what waited when it was judged: a
    // refusal writes nothing, so what waits after it is what was judged; a frame taken was judged
    // below the bound, so what waits after it is below the bound and the frame.
    const auto frameSize = [&](const telbus_message &m) {
        const QByteArray block = c->interface()->currentHeader().toBytes() + encodeTelbusMessage(m);
        return kind == "KISS" ? kissEncodeFrame(block).size() : AgwHeader::Size + block.size();
    };
    int refusedSize = 0;
    int refusals = 0;
    bool lastRefused = false;
    for (quint16 id = 1; id < 2000 && refusals < 21; ++id) {
        const telbus_message m = message(id, lastRefused ? QByteArray("x") : large);
        const qint64 result = c->sendMessage(m);
        const qint64 waiting = socket->bytesToWrite();
        lastRefused = result < 0;
        if (lastRefused) {
            QVERIFY2(waiting >= bound,
                     qPrintable(QStringLiteral("refused with %1 bytes waiting").arg(waiting)));
            if (!refusedSize)
                refusedSize = frameSize(m);
            ++refusals;
        } else {
            QCOMPARE(result, qint64(m.dlen));
            QVERIFY2(waiting < bound + frameSize(m),
                     qPrintable(QStringLiteral("a frame of %1 bytes taken, %2 bytes wait")
                                    .arg(frameSize(m))
                                    .arg(waiting)));
            sent << id;
        }
    }
    QCOMPARE(refusals, 21);
    QVERIFY(c->isSendBacklogged());
    QVERIFY2(socket->bytesToWrite() >= bound && socket->bytesToWrite() < bound + 2 * large.size(),
             qPrintable(QString::number(socket->bytesToWrite())));
    QCOMPARE(LineCapture::lines.size(), RepeatedDiagnostic::DefaultFreeLines);
    QVERIFY2(LineCapture::lines.at(0).startsWith(
                 QStringLiteral("The radio engine at 127.0.0.1:%1 does not take what it is sent: ")
                     .arg(engine.port())),
             qPrintable(LineCapture::lines.at(0)));
    QVERIFY2(
        LineCapture::lines.at(0).endsWith(QStringLiteral("a frame of %1 bytes refused").arg(refusedSize)),
        qPrintable(LineCapture::lines.at(0)));

    engine.readAgain();
    QTRY_VERIFY_WITH_TIMEOUT(!c->isSendBacklogged(), 10000);
    QCOMPARE(c->sendMessage(message(7777, "after")), qint64(5));
    sent << 7777;

    // The engine's stream holds the frames reported as sent, once each and in order.
    QList<quint16> got;
    KissDecoder kiss;
    AgwFrameParser agw;
    int taken = 0;
    const auto decodeReceived = [&] {
        const QByteArray fresh = engine.received.mid(taken);
        taken = engine.received.size();
        QVector<QByteArray> frames;
        if (kind == "KISS")
            frames = kiss.feed(fresh);
        else
            for (const AgwFrame &f : agw.feed(fresh))
                if (f.header.dataKind == 'K')
                    frames << f.data;
        for (const QByteArray &f : qAsConst(frames)) {
            QVector<telbus_message> messages;
            ax25_split_frame(f, nullptr, &messages);
            got << (messages.size() == 1 ? messages.at(0).msg_id : quint16(0xFFFF));
        }
        return got.size() >= sent.size();
    };
    QTRY_VERIFY_WITH_TIMEOUT(decodeReceived(), 20000);
    QCOMPARE(got, sent);

    c.reset(); // writes what is counted
    QCOMPARE(LineCapture::lines.size(), RepeatedDiagnostic::DefaultFreeLines + 1);
    QVERIFY2(LineCapture::lines.last().endsWith(QStringLiteral("\u2026 and 15 more in the last minute")),
             qPrintable(LineCapture::lines.last()));
}

void tst_Ax25Connector::refusedFramesOfRebuiltConnectorsInOneNote_data()
{
    transmitsThroughDirewolf_data();
}

// While the link fails the routing core rebuilds the connector every second: the connectors the
// factory builds count their refused frames in one note, so ten built within a minute, each refusing
// three frames, write the note's few lines and one with the count of the others (written when the
// note goes), not three lines each.
void tst_Ax25Connector::refusedFramesOfRebuiltConnectorsInOneNote()
{
    QFETCH(QString, kind);
    FakeEngine engine;
    engine.reading = false;
    QVERIFY(engine.fixKernelReceiveBuffer(4096));
    const QString prefix = kind == "KISS" ? "KISSTCP" : "AGWPE";
    auto factory = std::make_unique<ConnectorFactory>();
    TelbusConfigData config(TelbusConfigData::builtInPath());
    config.setParam("Interface", prefix, QString());
    config.setParam(prefix + "_Hostname", "127.0.0.1", QString());
    config.setParam(prefix + "_Port", QString::number(engine.port()), QString());
    const QByteArray large(60000, 'm');
    const int builds = 10, refusedEach = 3;
    const LineCapture capture(QtCriticalMsg, QStringLiteral("The radio engine at "));
    for (int b = 0; b < builds; ++b) {
        std::unique_ptr<AbstractConnector> made(factory->createConnector(config, false, nullptr).connector);
        auto *c = qobject_cast<AX25_connector *>(made.get());
        QVERIFY(c);
        QTRY_COMPARE_WITH_TIMEOUT(c->hwState, AbstractConnector::HW_READY, 5000);
        c->interface()->setMaxUnsentBytes(1000);
        int refused = 0;
        for (quint16 id = 0; id < 2000 && refused < refusedEach; ++id)
            if (c->sendMessage(message(id, large)) < 0)
                ++refused;
        QCOMPARE(refused, refusedEach);
    }
    factory.reset(); // the note goes, with what it counted
    const QStringList lines = capture.lines;
    QCOMPARE(lines.size(), RepeatedDiagnostic::DefaultFreeLines + 1);
    QVERIFY2(lines.last().endsWith(noteSummaryEnd(builds * refusedEach)), qPrintable(lines.last()));
}

void tst_Ax25Connector::bridgeGetsTheRoomTheEngineFrees_data()
{
    transmitsThroughDirewolf_data();
}

// Clients keep an engine that stopped reading at its bound while a bridge's line waits: once the
// engine takes bytes again, the line goes before the clients' next frame (the room is offered to
// the bridge, and the clients are held back meanwhile), and the clients' frames go on after it.
void tst_Ax25Connector::bridgeGetsTheRoomTheEngineFrees()
{
    QFETCH(QString, kind);
    FakeEngine engine;
    std::unique_ptr<AX25_connector> c;
    connectToEngineThatDoesNotRead(kind, engine, c);
    if (!c)
        return;
    c->interface()->setMaxUnsentBytes(64 * 1024);
    LineCapture quiet(QtCriticalMsg, QStringLiteral("The radio engine at "));

    constexpr int Line = -1;
    int nextClient = 1;
    QList<int> taken; // in the order the connector took them: the clients' asks by number, or Line
    const auto clientAsks = [&] {
        if (c->sendMessage(message(0x30, QByteArray(4000, 'c'))) > 0)
            taken << nextClient;
        ++nextClient;
    };
    while (taken.isEmpty() || taken.last() == nextClient - 1)
        clientAsks(); // to the bound, whatever the kernel holds first
    const telbus_message line = message(0xFFF1, "echo hi\n");
    QCOMPARE(c->sendSessionMessage(line), qint64(-1));
    QVERIFY(c->isSendBacklogged());
    const int takenBefore = taken.size();
    int offers = 0;
    connect(c.get(), &AbstractConnector::sendRoom, this, [&] {
        ++offers;
        if (c->sendSessionMessage(line) > 0)
            taken << Line;
        clientAsks(); // a client's frame in the same turn
    });
    QTimer flood; // the clients go on asking, for a while
    connect(&flood, &QTimer::timeout, this, [&] {
        if (taken.size() < takenBefore + 50)
            clientAsks();
    });
    flood.start(0);
    QTest::qWait(50); // the kernel may take a little meanwhile: that room is the bridge's too
    engine.readAgain();
    QTRY_VERIFY_WITH_TIMEOUT(taken.contains(Line) && taken.size() > takenBefore + 2, 10000);
    flood.stop();
    QCOMPARE(offers, 1);
    QCOMPARE(taken.at(takenBefore), Line);
}

void tst_Ax25Connector::bridgeAndClientsTakeTurns_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("clientsGoQuiet");
    for (const QString &kind : {QStringLiteral("KISS"), QStringLiteral("AGWPE")}) {
        QTest::newRow(
            qPrintable(kind + QStringLiteral(": room for several frames at once, a little passed on "
                                             "at every write")))
            << kind << false;
        QTest::newRow(qPrintable(kind + QStringLiteral(": clients quiet while the engine took everything")))
            << kind << true;
    }
}

// Clients keep the engine at its bound. Where room for several frames comes at once, a bridge that
// sends until refused and clients asking between its sends take the frames in turns: neither a
// client's frame nor the socket passing bytes on from inside a write (its flush says so when the
// kernel takes a little) ends the clients' claim to every other one. That claim holds while bytes
// wait unsent, so each bridge frame is judged by what waited when the code judged it. Clients
// refused and then quiet while the engine takes everything, the last frame the bridge's: nothing
// waits, so no room will free for the clients, and the bridge's next frame is taken at once.
void tst_Ax25Connector::bridgeAndClientsTakeTurns()
{
    QFETCH(QString, kind);
    QFETCH(bool, clientsGoQuiet);
    FakeEngine engine;
    QVERIFY(engine.fixKernelReceiveBuffer(16 * 1024)); // so the kernel takes little beyond it
    std::unique_ptr<AX25_connector> c;
    connectToEngineThatDoesNotRead(kind, engine, c);
    if (!c)
        return;
    const qint64 bound = 64 * 1024;
    c->interface()->setMaxUnsentBytes(bound);
    QTcpSocket *socket = c->interface()->socket();
    LineCapture quiet(QtCriticalMsg, QStringLiteral("The radio engine at "));
    // In the order the connector took them: C a client's frame, S the bridge's, s the bridge's taken
    // while nothing waited unsent.
    QString taken;
    bool passOnAtEveryWrite = false;
    const auto record = [&](bool took, char who) {
        if (took)
            taken += QLatin1Char(who);
        if (took && passOnAtEveryWrite)
            emit socket->bytesWritten(0);
        return took;
    };
    const auto clientAsks = [&] {
        return record(c->sendMessage(message(0x30, QByteArray(4000, 'c'))) > 0, 'C');
    };
    const auto bridgeAsks = [&](const QByteArray &data) {
        const bool waited = socket->bytesToWrite() > 0;
        return record(c->sendSessionMessage(message(0xFFF1, data)) > 0, waited ? 'S' : 's');
    };
    while (clientAsks())
        ; // to the bound, whatever the kernel holds first

    if (!clientsGoQuiet) {
        c->interface()->setMaxUnsentBytes(socket->bytesToWrite() + 12 * 4000);
        taken.clear();
        passOnAtEveryWrite = true;
        for (bool asked = true; asked;) {
            asked = false;
            while (bridgeAsks(QByteArray(1000, 'b')))
                asked = true;
            asked = clientAsks() || asked;
        }
        QVERIFY2(!taken.contains(QRegularExpression("[Ss]S")) && taken.count(QLatin1Char('C')) >= 5,
                 qPrintable(taken));
        return;
    }
    // The bridge takes the last frame and a client is refused after it; then nobody asks.
    c->interface()->setMaxUnsentBytes(bound + 64 * 1024);
    QVERIFY(bridgeAsks(QByteArray(1000, 'b')));
    c->interface()->setMaxUnsentBytes(1);
    QVERIFY(!clientAsks());
    c->interface()->setMaxUnsentBytes(bound);
    engine.readAgain();
    QTRY_COMPARE_WITH_TIMEOUT(socket->bytesToWrite(), qint64(0), 10000);
    const QByteArray line("echo hi\n");
    QCOMPARE(c->sendSessionMessage(message(0xFFF1, line)), qint64(line.size()));
    QTRY_VERIFY_WITH_TIMEOUT(engine.received.contains(line), 10000);
}

void tst_Ax25Connector::agwOversizedDataLenIsAnError()
{
    FakeEngine engine;
    AGWPE_connector c("127.0.0.1", engine.port(), "Q7XKZ", "Q7XKZ", 0, 1);
    c.HW_init();
    QTRY_COMPARE_WITH_TIMEOUT(c.hwState, AbstractConnector::HW_READY, 5000);
    AgwHeader h;
    h.dataKind = 'K';
    h.dataLen = 0xFFFFFFFF;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("AGWPE: a frame announces"));
    engine.sendPieces({h.toBytes()});
    QTRY_COMPARE_WITH_TIMEOUT(c.hwState, AbstractConnector::HW_ERROR, 5000);
    QCOMPARE(c.sendMessage(message(1, "x")), qint64(-1));
}

// With the station keys: frames of a known satellite are posted, every frame is logged in one
// pair of files per run (also across rebuilt connectors), and short frames are logged but neither
// delivered nor posted.
void tst_Ax25Connector::frameLogsAndSids()
{
    SidsPeer sids;
    QVERIFY(sids.start());
    TelbusConfigData cfg(TelbusConfigData::builtInPath());
    cfg.setParam("SiDS_CallSign", "N0CALL", QString());
    cfg.setParam("SiDS_latitude", "55.75", QString());
    cfg.setParam("SiDS_longitude", "37.61", QString());
    cfg.setParam("SiDS_SatCallSign0", "AB1CD", QString());
    cfg.setParam("SiDS_NORAD_id0", "47963", QString());
    cfg.setParam("SiDS_URL_main", sids.url("/main"), QString());

    FakeEngine engine;
    RecordingTransport rt;
    const QByteArray fromSat =
        ax25_build_header("AB1CD", "Q7XKZ", 1, 0).toBytes() + encodeTelbusMessage(message(7, "hi"));
    const QByteArray fromOther = ax25_build_header("ZZ9ZZ", "Q7XKZ", 1, 0).toBytes();
    const QByteArray shortFrame = QByteArray::fromHex("00c0db");

    QVERIFY(!QDir("logs").exists());
    for (int round = 0; round < 2; ++round) {
        KISS_connector c("127.0.0.1", engine.port(), "Q7XKZ", "Q7XKZ", 0, 1);
        c.setTransport(&rt.t);
        c.readConfig(cfg);
        QVERIFY(c.logsFrames());
        c.HW_init();
        QTRY_COMPARE_WITH_TIMEOUT(c.hwState, AbstractConnector::HW_READY, 5000);
        engine.sendPieces(
            {kissEncodeFrame(fromSat) + kissEncodeFrame(fromOther) + kissEncodeFrame(shortFrame)});
        QTRY_COMPARE_WITH_TIMEOUT(c.rxBytesCounter,
                                  quint64(fromSat.size() + fromOther.size() + shortFrame.size()), 5000);
        QVERIFY(sids.waitForRequests(round + 1));
        QTRY_COMPARE(c.sids()->pendingRequests(), 0);
        c.HW_close();
        QTRY_COMPARE(engine.client.isNull() || engine.client->state() != QAbstractSocket::ConnectedState,
                     true);
        engine.client.clear();
    }
    QTest::qWait(100);
    QCOMPARE(sids.requests.size(), 2);
    QCOMPARE(rt.delivered.size(), 2);
    QVERIFY(sids.requests.at(0).body.endsWith("&frame=" + fromSat.mid(1).toHex().toUpper()));

    const QStringList files = QDir("logs").entryList(QDir::Files, QDir::Name);
    QCOMPARE(files.size(), 2);
    QVERIFY(files.at(0).endsWith(".kss"));
    QVERIFY(files.at(1).endsWith(".satnogs.csv"));
    QFile csv("logs/" + files.at(1));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csv.readAll().split('\n');
    QCOMPARE(lines.size(), 7); // six frames and the empty rest after the last line end
    QVERIFY(lines.at(0).endsWith("|" + fromSat.mid(1).toHex().toUpper()));
    QVERIFY(lines.at(2).endsWith("|C0DB"));
    QVERIFY(lines.at(5).endsWith("|C0DB"));
    RadioFrameLog::shared().close();
}

QTEST_GUILESS_MAIN(tst_Ax25Connector)
#include "tst_ax25_connector.moc"
