// The program zelmont_app, headless, against the real zelmont_server on a virtual CAN bus of this
// test's own, with a device on the bus that answers: the automatic queue run and its exit codes.

#include "can_transport.h"
#include "gateway_process.h"
#include "model_fixture.h"
#include "queue_file_format.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QTcpServer>
#include <QtTest>

#include <cstring>
#include <memory>
#include <vector>

namespace {

quint16 freePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// The fixture's OBC at 0x1F on the bus: reassembles what the control center (0x01) sends it and
// answers Ping with Ack.
class ObcDevice
{
public:
    std::unique_ptr<QCanBusDevice> device;
    can_transport transport;
    QList<telbus_message> heard;
    QElapsedTimer clock;
    qint64 lastHeardAt = -1;
    qint64 lastReplyAt = -1;
    bool answer = true;

    bool open(const QString &interface)
    {
        transport.online = true;
        transport.budget = TRANSPORT_BUDGET;
        transport.on_message = [this](const telbus_message &m, const std::optional<AX25Header> &) {
            if (m.src != ModelFixture::CenterAddress || m.dst != ModelFixture::ObcAddress)
                return;
            heard << m;
            lastHeardAt = clock.elapsed();
            if (answer && m.msg_id == ModelFixture::PingId) {
                telbus_message reply;
                reply.msg_id = ModelFixture::AckId;
                reply.src = ModelFixture::ObcAddress;
                reply.dst = ModelFixture::CenterAddress;
                reply.setData(QByteArray::fromHex("01000000"));
                if (send(reply))
                    lastReplyAt = clock.elapsed();
            }
        };
        clock.start();
        device.reset(QCanBus::instance()->createDevice(QStringLiteral("virtualcan"), interface));
        if (!device)
            return false;
        QObject::connect(device.get(), &QCanBusDevice::framesReceived, device.get(), [this] {
            while (device->framesAvailable()) {
                const QCanBusFrame x = device->readFrame();
                can_message f;
                f.id = x.frameId();
                f.ext = x.hasExtendedFrameFormat() ? 1 : 0;
                f.dlc = quint8(qMin(x.payload().size(), 8));
                memcpy(f.data, x.payload().constData(), f.dlc);
                can_transport_on_frame(&transport, f);
            }
        });
        if (!device->connectDevice())
            return false;
        return QTest::qWaitFor([this] { return device->state() == QCanBusDevice::ConnectedState; }, 5000);
    }

    bool send(const telbus_message &msg)
    {
        std::vector<can_message> frames;
        if (!can_transport_build_frames(msg, frames))
            return false;
        for (const can_message &f : frames) {
            QCanBusFrame out(f.id, QByteArray(reinterpret_cast<const char *>(f.data), f.dlc));
            out.setExtendedFrameFormat(f.ext != 0);
            if (!device->writeFrame(out))
                return false;
        }
        return true;
    }

    // The message ids heard, with resends of the same message folded into one.
    QList<quint16> commandOrder() const
    {
        QList<quint16> out;
        for (const telbus_message &m : heard)
            if (out.isEmpty() || out.last() != m.msg_id)
                out << m.msg_id;
        return out;
    }
};

// The program in a working directory of its own: the fixture's devices and map, a configuration
// that names the map, and a queue file.
class AppRun
{
public:
    ModelFixture fx; // also the test process's working directory while it lives
    QProcess process;
    QElapsedTimer clock;

    AppRun()
    {
        ModelFixture::write("resources/telbus_config.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<Config>
  <ConfigGroup><ConfigGroupName>Files</ConfigGroupName>
    <Parameter><ParmName>OrbitakMap</ParmName><ParmDesc>map</ParmDesc><ParmValue>resources/maps/map.xml</ParmValue></Parameter>
  </ConfigGroup>
  <ConfigGroup><ConfigGroupName>Queue</ConfigGroupName>
    <Parameter><ParmName>Queue_Timer_ms</ParmName><ParmDesc>t</ParmDesc><ParmValue>250</ParmValue></Parameter>
    <Parameter><ParmName>MinTimeGap_ms</ParmName><ParmDesc>g</ParmDesc><ParmValue>100</ParmValue></Parameter>
  </ConfigGroup>
</Config>
)");
    }
    ~AppRun()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(2000);
        }
    }

    // A Ping that the device answers with Ack, then Empty and, half a second later, SetTime.
    void writeQueue()
    {
        QList<ModelFixture::RecordPtr> rows{fx.command(QStringLiteral("ping")),
                                            fx.reply(QStringLiteral("ack")),
                                            fx.record(ModelFixture::ObcAddress, ModelFixture::EmptyId),
                                            fx.record(ModelFixture::ObcAddress, ModelFixture::SetTimeId)};
        // A reply row names the device as its sender, as the field editor's reply rows do.
        TelbusTableRecord &ack = *rows.at(1);
        ack.msg.src = ack.srcAddress = ModelFixture::ObcAddress;
        ack.msg.dst = ack.dstAddress = ModelFixture::CenterAddress;
        rows.last()->sendTime = 0.5;
        QByteArray text;
        for (const auto &r : rows)
            text += QueueFileFormat::textLine(*r).toUtf8();
        ModelFixture::write("q.que", text);
    }

    bool start(quint16 port)
    {
        process.setWorkingDirectory(fx.path(QString()));
        process.setProcessChannelMode(QProcess::MergedChannels);
        clock.start();
        process.start(QDir(zelmontBinDir()).filePath(QStringLiteral("zelmont_app")),
                      {"-platform", "offscreen", "DisableGUI", "1", "EnableQueue", "1", "AutoLoadQueue",
                       "q.que", "AutoExitQueue", "1", "serverAddress", "127.0.0.1", "serverPort",
                       QString::number(port), "ErrorLogFile", "err.log"});
        return process.waitForStarted(5000);
    }

    // Waits with the event loop running: this process serves the bus and the device.
    bool waitFinished(int ms)
    {
        return QTest::qWaitFor([this] { return process.state() == QProcess::NotRunning; }, ms);
    }

    QString errorLog() const
    {
        QFile f(fx.path(QStringLiteral("err.log")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

} // namespace

class TestAppEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void queueIsSentInRowOrderAndExitsZero();
    void failedRunsExitNonZeroWithADiagnostic_data();
    void failedRunsExitNonZeroWithADiagnostic();

private:
    std::unique_ptr<ObcDevice> m_device;
    std::unique_ptr<GatewayProcess> m_gateway;
};

void TestAppEndToEnd::initTestCase()
{
    if (!QFile::exists(GatewayProcess::serverBinary()))
        QSKIP("zelmont_server is not built in this tree");
    if (!QFile::exists(QDir(zelmontBinDir()).filePath(QStringLiteral("zelmont_app"))))
        QSKIP("zelmont_app is not built in this tree");
    if (!QCanBus::instance()->plugins().contains(QStringLiteral("virtualcan")))
        QSKIP("Qt's virtualcan plugin is not installed");
    // A bus of this test's own: the device opens it first, so this process serves it.
    const QString bus = QStringLiteral("tcp://127.0.0.1:%1/can0").arg(freePort());
    m_device = std::make_unique<ObcDevice>();
    QVERIFY(m_device->open(bus));
    m_gateway = std::make_unique<GatewayProcess>();
    QVERIFY(m_gateway->start({{"Interface", "virtualcan"}, {"SocketCANPortName", bus}}));
}

void TestAppEndToEnd::init()
{
    m_device->heard.clear();
    m_device->lastHeardAt = m_device->lastReplyAt = -1;
    m_device->answer = true;
}

void TestAppEndToEnd::cleanupTestCase()
{
    m_gateway.reset();
    m_device.reset();
}

void TestAppEndToEnd::queueIsSentInRowOrderAndExitsZero()
{
    AppRun app;
    app.writeQueue();
    QVERIFY(app.start(m_gateway->port));
    const bool ended = app.waitFinished(30000);
    QVERIFY2(ended, qPrintable(app.errorLog()));
    const qint64 endedAt = m_device->clock.elapsed();
    QCOMPARE(app.process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(app.process.exitCode() == 0, qPrintable(app.errorLog() + app.process.readAll()));
    const QList<quint16> order{quint16(ModelFixture::PingId), quint16(ModelFixture::EmptyId),
                               quint16(ModelFixture::SetTimeId)};
    QCOMPARE(m_device->commandOrder(), order);
    QVERIFY(m_device->lastReplyAt >= 0);
    // AutoExitQueue leaves two seconds after the run; the last command is the run's end.
    const qint64 afterLast = endedAt - m_device->lastHeardAt;
    QVERIFY2(afterLast >= 1500 && afterLast < 5000, qPrintable(QString::number(afterLast)));
}

void TestAppEndToEnd::failedRunsExitNonZeroWithADiagnostic_data()
{
    QTest::addColumn<QByteArray>("queue"); // null: no queue file
    QTest::addColumn<bool>("gatewayListens");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("withinMs");
    QTest::addColumn<QString>("diagnostic");
    const QByteArray none;
    QTest::newRow("missing queue file") << none << true << 255 << 3000 << "wasn't loaded";
    QTest::newRow("empty queue file") << QByteArray("") << true << 255 << 3000 << "wasn't loaded";
    QTest::newRow("invalid queue file")
        << QByteArray("hello world\r\n") << true << 255 << 3000 << "wasn't loaded";
    // The link wait is 15 s.
    QTest::newRow("nobody listens on the port")
        << QByteArray("q") << false << 2 << 25000 << "did not come up";
}

void TestAppEndToEnd::failedRunsExitNonZeroWithADiagnostic()
{
    QFETCH(QByteArray, queue);
    QFETCH(bool, gatewayListens);
    QFETCH(int, exitCode);
    QFETCH(int, withinMs);
    QFETCH(QString, diagnostic);
    AppRun app;
    if (queue == "q")
        app.writeQueue();
    else if (!queue.isNull())
        ModelFixture::write("q.que", queue);
    QVERIFY(app.start(gatewayListens ? m_gateway->port : freePort()));
    QVERIFY2(app.waitFinished(withinMs), qPrintable(app.errorLog()));
    QCOMPARE(app.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.process.exitCode(), exitCode);
    QVERIFY2(app.errorLog().contains(diagnostic), qPrintable(app.errorLog()));
    QVERIFY(m_device->heard.isEmpty());
}

QTEST_MAIN(TestAppEndToEnd)
#include "tst_app_end_to_end.moc"
