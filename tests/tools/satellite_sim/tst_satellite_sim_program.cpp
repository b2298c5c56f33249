// The satellite_sim program on a virtual CAN bus of the test's own, flooded from the bus: its
// telemetry keeps its period whatever floods it (commands it answers, its shell's output), its bus
// never refuses telemetry for the flood's sake, and it stops within a second of SIGTERM.

#include "can_frames.h"
#include "gateway_process.h"
#include "line_limiter.h"
#include "sample_resources.h"
#include "telbus_test_message.h"
#include "virtual_can_peer.h"

#include <QCanBus>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>

#include <vector>

namespace {
constexpr quint16 Tester = 0x2, Obc = 0xa, Pdu = 0xb, Shell = 0xf;
constexpr quint16 PingId = 0x10, PowerStatusId = 0x41;
constexpr int PowerStatusPeriodMs = 500; // resources/simulator/satellite_sim.json

telbus_message message(quint16 id, quint16 dst, const QByteArray &data = QByteArray())
{
    return telbusMessage(id, Tester, dst, data);
}
// Hosts a virtual bus on a thread of its own: its server relays the flood there, so the test's
// thread only writes and times what the simulator sends (a host busy relaying, such as the gateway,
// would delay the simulator's frames and the test would time the host).
class BusHost
{
public:
    bool open(const QString &bus)
    {
        thread.start();
        context.moveToThread(&thread);
        bool ok = false;
        QMetaObject::invokeMethod(
            &context,
            [this, bus, &ok] {
                auto *device = QCanBus::instance()->createDevice(QStringLiteral("virtualcan"), bus);
                if (device) {
                    device->setParent(&context);
                    ok = device->connectDevice();
                }
            },
            Qt::BlockingQueuedConnection);
        return ok;
    }
    ~BusHost()
    {
        QMetaObject::invokeMethod(
            &context, [this] { qDeleteAll(context.children()); }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }

private:
    QThread thread;
    QObject context;
};
} // namespace

class TestSatelliteSimProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void telemetryKeepsItsPeriodUnderAFlood_data();
    void telemetryKeepsItsPeriodUnderAFlood();
    void floodFromOnePlaceIsCounted();
    void cleanupTestCase();

private:
    // One bus server per process: the rows share it.
    QString bus = ownVirtualBus();
    std::unique_ptr<BusHost> host;
};

void TestSatelliteSimProgram::initTestCase()
{
    if (!QFile::exists(QDir(zelmontBinDir()).filePath("satellite_sim")))
        QSKIP("satellite_sim is not built in this tree");
    if (!QCanBus::instance()->plugins().contains(QStringLiteral("virtualcan")))
        QSKIP("Qt's virtualcan plugin is not installed");
    host = std::make_unique<BusHost>();
    QVERIFY(host->open(bus));
}

void TestSatelliteSimProgram::cleanupTestCase()
{
    host.reset();
}

void TestSatelliteSimProgram::telemetryKeepsItsPeriodUnderAFlood_data()
{
    QTest::addColumn<QStringList>("arguments");
    // Written once, or again and again as fast as the bus server takes it.
    QTest::addColumn<telbus_message>("input");
    QTest::addColumn<bool>("repeated");
    QTest::newRow("Ping flood") << QStringList{} << message(PingId, Obc) << true;
    QTest::newRow("shell flood") << QStringList{"--real-shell"} << message(0xFFF0, Shell, "yes\n") << false;
}

void TestSatelliteSimProgram::telemetryKeepsItsPeriodUnderAFlood()
{
    QFETCH(QStringList, arguments);
    QFETCH(telbus_message, input);
    QFETCH(bool, repeated);
    SampleResources res;
    QVERIFY(res.copied);
    // PowerStatus messages as the bus carries them, timed as they arrive.
    QElapsedTimer clock;
    clock.start();
    QList<qint64> telemetryAt;
    can_transport fromPdu;
    fromPdu.online = true;
    fromPdu.budget = TRANSPORT_BUDGET;
    fromPdu.on_message = [&](const telbus_message &m, const std::optional<AX25Header> &) {
        if (m.msg_id == PowerStatusId)
            telemetryAt << clock.elapsed();
    };
    VirtualCanPeer peer;
    peer.onFrame = [&](const QCanBusFrame &f) {
        if (frameSender(f) == Pdu)
            can_transport_on_frame(&fromPdu, toCanMessage(f));
    };
    QVERIFY(peer.open(bus));

    // Its log goes to a file: a pipe nobody reads would stop it.
    QTemporaryDir scratch;
    ChildProcess sim;
    sim.process.setStandardOutputFile(scratch.filePath("sim.log"));
    sim.process.setProcessChannelMode(QProcess::MergedChannels);
    sim.process.start(QDir(zelmontBinDir()).filePath("satellite_sim"),
                      QStringList{"--bus", bus, "--dir", res.dir.path(), "--seed", "5", "--scratch",
                                  scratch.filePath("files")} +
                          arguments);
    QVERIFY(sim.process.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(telemetryAt.size() >= 2, 20000);

    std::vector<can_message> frames;
    QVERIFY(can_transport_build_frames(input, frames));
    QTcpSocket *socket = peer.device->findChild<QTcpSocket *>();
    QVERIFY(socket);
    const auto write = [&] {
        for (const can_message &f : frames)
            peer.device->writeFrame(toBusFrame(f));
    };
    QTimer flood;
    connect(&flood, &QTimer::timeout, [&] {
        // Bounded here, so the test's own memory stays small; the bus server takes the rest.
        for (int i = 0; i < 500 && socket->bytesToWrite() < 256 * 1024; ++i)
            write();
    });
    const qint64 from = clock.elapsed();
    write();
    if (repeated)
        flood.start(0);
    constexpr qint64 FloodMs = 20000;
    QTest::qWait(int(FloodMs));
    const qint64 to = clock.elapsed();

    // The longest time without telemetry, the flood's ends counted: twenty periods, for a loaded
    // machine (where the simulator's own log writes stall it for a second at times), and half of
    // what a starved or crowded-out simulator goes without (the whole flood).
    QList<qint64> times{from};
    for (qint64 t : qAsConst(telemetryAt))
        if (t > from && t <= to)
            times << t;
    times << to;
    qint64 longestGap = 0;
    for (int i = 1; i < times.size(); ++i)
        longestGap = qMax(longestGap, times[i] - times[i - 1]);
    const int count = times.size() - 2;
    qInfo("%d PowerStatus in %lld ms of flood, longest gap %lld ms", count, to - from, longestGap);
    QVERIFY2(longestGap < 20 * PowerStatusPeriodMs, QByteArray::number(longestGap));
    QVERIFY2(count >= FloodMs / PowerStatusPeriodMs / 2, QByteArray::number(count));

    // Still flooded, it ends within a second.
    QElapsedTimer stopping;
    stopping.start();
    sim.process.terminate();
    QVERIFY(sim.process.waitForFinished(10000));
    const qint64 stopMs = stopping.elapsed();
    qInfo("stopped %lld ms after SIGTERM", stopMs);
    QVERIFY2(stopMs < 1000, QByteArray::number(stopMs));
    QCOMPARE(sim.process.exitStatus(), QProcess::NormalExit);
    flood.stop();

    // Telemetry the simulator meant to send and its bus refused, as its log says where it decides.
    QFile log(scratch.filePath("sim.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    static const QRegularExpression refused(
        QStringLiteral("\\b(Status|PowerStatus|RadioStatus) to \\S+: the bus did not take it"));
    int refusals = 0;
    QString first;
    while (!log.atEnd()) {
        const QString line = QString::fromUtf8(log.readLine());
        if (refused.match(line).hasMatch() && refusals++ == 0)
            first = line.trimmed();
    }
    QVERIFY2(refusals == 0, qPrintable(QStringLiteral("%1 refused, the first: %2").arg(refusals).arg(first)));
}

// The simulator reads the operator's device descriptions as the control center does: each fault of
// a description is named, however many there are (the file bounds them). A line the running
// simulator repeats from one place (a file path given to a file field, at each telemetry message)
// has that place's lines as many times as the limit allows, then one count when it ends.
void TestSatelliteSimProgram::floodFromOnePlaceIsCounted()
{
    const int faults = LineLimiter::DefaultFreeLines + 100;
    SampleResources res([faults] {
        QFile noisy(QStringLiteral("resources/devices/noisy.xml"));
        QVERIFY(noisy.open(QIODevice::WriteOnly));
        noisy.write(
            "<Device><DevModel>NOISY</DevModel><Packet><PacType>telemetry</PacType><PacId>0x70</PacId>"
            "<PacName>Noise</PacName><DataLen>1</DataLen>");
        for (int i = 0; i < faults; ++i)
            noisy.write("<Field><FldType>bit</FldType><FldName>F" + QByteArray::number(i) +
                        "</FldName><FldOffset>x</FldOffset><FldLen>1</FldLen><FldValue>0</FldValue></Field>");
        noisy.write("</Packet></Device>\n");
        QFile files(QStringLiteral("resources/devices/files.xml"));
        QVERIFY(files.open(QIODevice::WriteOnly));
        files.write(
            "<Device><DevModel>OBC-2</DevModel><Packet><PacType>datain</PacType><PacId>0x71</PacId>"
            "<PacName>Files</PacName><DataLen>0</DataLen><Field><FldType>file</FldType><FldName>Path"
            "</FldName><FldOffset>0</FldOffset><FldLen>0</FldLen><FldValue></FldValue></Field></Packet>"
            "</Device>\n");
        QFile rules(QStringLiteral("resources/simulator/satellite_sim.json"));
        QVERIFY(rules.open(QIODevice::ReadWrite));
        QJsonObject root = QJsonDocument::fromJson(rules.readAll()).object();
        QJsonObject devices = root.value("devices").toObject();
        QJsonObject obc = devices.value("OBC").toObject();
        QJsonArray telemetry = obc.value("telemetry").toArray();
        telemetry.append(
            QJsonObject{{"packet", "Files"},
                        {"periodMs", 50},
                        {"fields", QJsonObject{{"Path", QJsonObject{{"value", "/etc/hostname"}}}}}});
        obc.insert("telemetry", telemetry);
        devices.insert("OBC", obc);
        root.insert("devices", devices);
        QVERIFY(rules.resize(0));
        rules.write(QJsonDocument(root).toJson());
    });
    QVERIFY(res.copied);
    int filesSent = 0;
    can_transport fromObc;
    fromObc.online = true;
    fromObc.budget = TRANSPORT_BUDGET;
    fromObc.on_message = [&](const telbus_message &m, const std::optional<AX25Header> &) {
        filesSent += m.msg_id == 0x71 ? 1 : 0;
    };
    VirtualCanPeer peer;
    peer.onFrame = [&](const QCanBusFrame &f) {
        if (frameSender(f) == Obc)
            can_transport_on_frame(&fromObc, toCanMessage(f));
    };
    QVERIFY(peer.open(bus));
    QTemporaryDir scratch;
    ChildProcess sim;
    sim.process.setStandardOutputFile(scratch.filePath("sim.log"));
    sim.process.setProcessChannelMode(QProcess::MergedChannels);
    sim.process.start(
        QDir(zelmontBinDir()).filePath("satellite_sim"),
        QStringList{"--bus", bus, "--dir", res.dir.path(), "--scratch", scratch.filePath("files")});
    QVERIFY(sim.process.waitForStarted(5000));
    // Past the limit of the place, within its minute.
    QTRY_VERIFY_WITH_TIMEOUT(filesSent >= LineLimiter::DefaultFreeLines + 20, 45000);
    sim.process.terminate();
    QVERIFY(sim.process.waitForFinished(10000));
    QFile log(scratch.filePath("sim.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QList<QByteArray> described, sent;
    for (const QByteArray &line : log.readAll().split('\n')) {
        if (line.contains("FldOffset \"x\" is not a number"))
            described << line;
        if (line.contains("the file \"/etc/hostname\" was not chosen by the operator"))
            sent << line;
    }
    QCOMPARE(described.size(), faults);
    QVERIFY2(described.last().endsWith("field F" + QByteArray::number(faults - 1) + ")"),
             described.last().constData());
    QCOMPARE(sent.size(), LineLimiter::DefaultFreeLines + 1);
    QVERIFY2(sent.last().contains(" more in the last minute"), sent.last().constData());
}

QTEST_MAIN(TestSatelliteSimProgram)
#include "tst_satellite_sim_program.moc"
