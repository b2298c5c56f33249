// The program zelmont_app, headless, against the real zelmont_server on a virtual CAN bus of this
// test's own, with a device on the bus that answers: the automatic queue run and its exit codes.

#include "free_loopback_port.h"
#include "gateway_process.h"
#include "model_fixture.h"
#include "queue_file_format.h"
#include "regular_log_reader.h"
#include "virtual_can_peer.h"

#include <QDirIterator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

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
        ModelFixture::writeAppConfig(R"(  <ConfigGroup><ConfigGroupName>Queue</ConfigGroupName>
    <Parameter><ParmName>Queue_Timer_ms</ParmName><ParmDesc>t</ParmDesc><ParmValue>250</ParmValue></Parameter>
    <Parameter><ParmName>MinTimeGap_ms</ParmName><ParmDesc>g</ParmDesc><ParmValue>100</ParmValue></Parameter>
  </ConfigGroup>
)");
    }
    ~AppRun()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(2000);
        }
    }

    // A Ping that the device answers with Ack, then Empty and, half a second later, SetTime. With
    // ackTwice a second Ack row follows the first: a table that fails validation.
    void writeQueue(bool ackTwice = false)
    {
        QList<ModelFixture::RecordPtr> rows{fx.command(QStringLiteral("ping")),
                                            fx.reply(QStringLiteral("ack")),
                                            fx.record(ModelFixture::ObcAddress, ModelFixture::EmptyId),
                                            fx.record(ModelFixture::ObcAddress, ModelFixture::SetTimeId)};
        if (ackTwice) {
            rows.insert(2, fx.reply(QStringLiteral("ack")));
            rows.at(2)->msg.src = rows.at(2)->srcAddress = ModelFixture::ObcAddress;
            rows.at(2)->msg.dst = rows.at(2)->dstAddress = ModelFixture::CenterAddress;
        }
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

    bool start(quint16 port, const QStringList &extra = {})
    {
        process.setWorkingDirectory(fx.path(QString()));
        process.setProcessChannelMode(QProcess::MergedChannels);
        clock.start();
        const QStringList arguments{"-platform",     "offscreen",
                                    "DisableGUI",    "1",
                                    "EnableQueue",   "1",
                                    "AutoLoadQueue", "q.que",
                                    "AutoExitQueue", "1",
                                    "serverAddress", "127.0.0.1",
                                    "serverPort",    QString::number(port),
                                    "ErrorLogFile",  "err.log"};
        process.start(QDir(zelmontBinDir()).filePath(QStringLiteral("zelmont_app")), arguments + extra);
        return process.waitForStarted(5000);
    }

    // Exactly these arguments, in an environment without any display or Qt platform.
    bool startWithoutDisplay(const QStringList &arguments)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(fx.path(QString()));
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QDir(zelmontBinDir()).filePath(QStringLiteral("zelmont_app")), arguments);
        return process.waitForStarted(5000);
    }

    // Waits with the event loop running: this process serves the bus and the device.
    bool waitFinished(int ms)
    {
        return QTest::qWaitFor([this] { return process.state() == QProcess::NotRunning; }, ms);
    }

    QString errorLog(const QString &name = QStringLiteral("err.log")) const
    {
        QFile f(fx.path(name));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // The time of the last line of the program's message log, as the program stamped it (UTC ms); -1
    // when there is none.
    qint64 lastLoggedAt() const
    {
        qint64 last = -1;
        QDirIterator logs(fx.path(QStringLiteral("logs")), {QStringLiteral("HistoryLog*.csv")}, QDir::Files,
                          QDirIterator::Subdirectories);
        while (logs.hasNext()) {
            QFile f(logs.next());
            if (!f.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray &line : f.readAll().split('\n')) {
                LogImportMessage m;
                if (RegularLogReader::parseLine(line, &m))
                    last = std::max(last, qint64(m.header.time_ms));
            }
        }
        return last;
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
    void withoutADisplay_data();
    void withoutADisplay();
    void fileMessagesAreWrittenOnce();

private:
    // The fixture's OBC on the bus: it hears what the control center sends and answers Ping with Ack.
    std::unique_ptr<VirtualCanPeer> m_device;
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
    const QString bus = ownVirtualBus();
    m_device = std::make_unique<VirtualCanPeer>();
    m_device->listenTo = ModelFixture::CenterAddress;
    telbus_message ack;
    ack.msg_id = ModelFixture::AckId;
    ack.src = ModelFixture::ObcAddress;
    ack.dst = ModelFixture::CenterAddress;
    ack.setData(QByteArray::fromHex("01000000"));
    m_device->answer(ModelFixture::PingId, ack);
    QVERIFY(m_device->open(bus));
    m_gateway = std::make_unique<GatewayProcess>();
    QVERIFY(m_gateway->start({{"Interface", "virtualcan"}, {"SocketCANPortName", bus}}));
}

void TestAppEndToEnd::init()
{
    m_device->forget();
    m_device->silent = false;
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
    const qint64 endedAt = QDateTime::currentMSecsSinceEpoch();
    QCOMPARE(app.process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(app.process.exitCode() == 0, qPrintable(app.errorLog() + app.process.readAll()));
    const QList<quint16> order{quint16(ModelFixture::PingId), quint16(ModelFixture::EmptyId),
                               quint16(ModelFixture::SetTimeId)};
    QCOMPARE(m_device->idsInOrder(), order);
    QVERIFY(m_device->lastReplyAt >= 0);
    // AutoExitQueue leaves two seconds after the run. The run ends at the gateway's echo of the last
    // command, the last line the program logs, stamped by the program as it took the echo; the exit is
    // stamped when this test saw it, later still. (Where the device heard the command says nothing:
    // this process may hear it after the program ended the run.)
    const qint64 lastLogged = app.lastLoggedAt();
    QVERIFY(lastLogged > 0);
    const qint64 afterLast = endedAt - lastLogged;
    QVERIFY2(afterLast >= 1500 && afterLast < 5000, qPrintable(QString::number(afterLast)));
}

namespace {
enum class Gateway
{
    Real,      // the gateway, with the device on its bus
    Nobody,    // nothing listens on the port
    Mute,      // a server that takes the connection and never says a word
    NoHardware // a gateway of its own with no hardware behind it: every command is echoed not sent
};
}
Q_DECLARE_METATYPE(Gateway)

void TestAppEndToEnd::failedRunsExitNonZeroWithADiagnostic_data()
{
    QTest::addColumn<QByteArray>("queue"); // null: no queue file; "q": the queue of the success run
    QTest::addColumn<Gateway>("gateway");
    QTest::addColumn<bool>("deviceSilent");
    QTest::addColumn<int>("exitCode");
    // A net from the program's start to its end, far above what the run needs (2 to 4 s here) and
    // below the shortest wait the fault would add: the link's own 15 s bound, or the 60 s reply bound.
    // A timer never fires early, so the fault cannot pass however fast the machine; a busy machine
    // that slows start-up fourfold still finishes well inside.
    QTest::addColumn<int>("withinMs");
    QTest::addColumn<QStringList>("diagnostics");
    const QByteArray none;
    const QStringList notLoaded{"wasn't loaded"};
    const QStringList linkDown{"did not come up"};
    const int belowLinkWait = 14000;  // the default link wait is 15 s
    const int belowReplyWait = 45000; // the default reply bound is 60 s
    QTest::newRow("missing queue file")
        << none << Gateway::Real << false << 255 << belowLinkWait << notLoaded;
    QTest::newRow("empty queue file")
        << QByteArray("") << Gateway::Real << false << 255 << belowLinkWait << notLoaded;
    QTest::newRow("invalid queue file")
        << QByteArray("hello world\r\n") << Gateway::Real << false << 255 << belowLinkWait << notLoaded;
    // Refused before any wait for the link (after it, the code would be the link's).
    QTest::newRow("queue that fails validation, nobody listens")
        << QByteArray("ack twice") << Gateway::Nobody << false << 255 << belowLinkWait << notLoaded;
    // The link wait is shortened to 1.5 s on the command line.
    QTest::newRow("nobody listens on the port")
        << QByteArray("q") << Gateway::Nobody << false << 2 << belowLinkWait << linkDown;
    QTest::newRow("gateway accepts and never answers")
        << QByteArray("q") << Gateway::Mute << false << 2 << belowLinkWait << linkDown;
    // The reply bound is shortened to 1.5 s (the diagnostic names it); the program leaves 2 s after
    // the failed run.
    QTest::newRow("device never replies")
        << QByteArray("q") << Gateway::Real << true << 3 << belowReplyWait
        << QStringList{"did not come within 1.5 s", "ended without completing"};
    // The Ping awaits its Ack under the full 60 s reply bound; its refusal ends the run at once.
    QTest::newRow("gateway without hardware refuses the first command")
        << QByteArray("q") << Gateway::NoHardware << false << 3 << belowReplyWait
        << QStringList{"A command of the queue was not sent: message 0x"};
}

void TestAppEndToEnd::failedRunsExitNonZeroWithADiagnostic()
{
    QFETCH(QByteArray, queue);
    QFETCH(Gateway, gateway);
    QFETCH(bool, deviceSilent);
    QFETCH(int, exitCode);
    QFETCH(int, withinMs);
    QFETCH(QStringList, diagnostics);
    m_device->silent = deviceSilent;
    QTcpServer mute;
    QList<QTcpSocket *> held; // children of `mute`: kept open and silent
    GatewayProcess bare;
    quint16 port = m_gateway->port;
    if (gateway == Gateway::NoHardware) {
        QVERIFY(bare.start({{"Interface", "none"}}));
        port = bare.port;
    } else if (gateway == Gateway::Nobody) {
        port = freeLoopbackPort();
    } else if (gateway == Gateway::Mute) {
        QVERIFY(mute.listen(QHostAddress::LocalHost, 0));
        connect(&mute, &QTcpServer::newConnection, &mute, [&] { held << mute.nextPendingConnection(); });
        port = mute.serverPort();
    }
    AppRun app;
    if (queue == "q" || queue == "ack twice")
        app.writeQueue(queue == "ack twice");
    else if (!queue.isNull())
        ModelFixture::write("q.que", queue);
    QStringList shortBounds;
    if (gateway != Gateway::NoHardware)
        shortBounds << "QueueReplyTimeoutMs"
                    << "1500";
    if (gateway == Gateway::Nobody || gateway == Gateway::Mute)
        shortBounds << "QueueLinkWaitMs"
                    << "1500";
    QVERIFY(app.start(port, shortBounds));
    QVERIFY2(
        app.waitFinished(withinMs),
        qPrintable(QStringLiteral("not finished after %1 ms: ").arg(app.clock.elapsed()) + app.errorLog()));
    QCOMPARE(app.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.process.exitCode(), exitCode);
    const QString log = app.errorLog();
    for (const QString &diagnostic : diagnostics)
        QVERIFY2(log.contains(diagnostic), qPrintable(log));
    if (gateway == Gateway::Mute)
        QVERIFY(!held.isEmpty()); // the program did reach the mute server
    if (deviceSilent) {
        // Ping was repeated until the bound, and nothing after it went out.
        QVERIFY2(m_device->count(ModelFixture::PingId) >= 2, qPrintable(log));
        QCOMPARE(m_device->idsInOrder(), QList<quint16>{quint16(ModelFixture::PingId)});
        QCOMPARE(m_device->lastReplyAt, qint64(-1));
    } else {
        QVERIFY(m_device->heard.isEmpty());
    }
}

void TestAppEndToEnd::withoutADisplay_data()
{
    QTest::addColumn<QString>("disableGui"); // "argument", "configuration" or "" (a window is wanted)
    QTest::addColumn<QStringList>("qtOptions");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("DisableGUI on the command line") << "argument" << QStringList() << 255;
    QTest::newRow("DisableGUI in the configuration") << "configuration" << QStringList() << 255;
    QTest::newRow("a window wanted") << "" << QStringList() << 4;
    // Qt reads no platform after "=": it would find no display and abort
    QTest::newRow("a window wanted, -platform=offscreen") << "" << QStringList{"-platform=offscreen"} << 4;
    QTest::newRow("a window wanted, --platform=offscreen") << "" << QStringList{"--platform=offscreen"} << 4;
}

// No DISPLAY, no WAYLAND_DISPLAY, no QT_QPA_PLATFORM and no -platform Qt takes. Headless it runs offscreen:
// the missing queue file then ends it (255) with its line in an error log whose folder does not
// exist yet. Wanting a window it says how to run headless and ends with a code of its own.
void TestAppEndToEnd::withoutADisplay()
{
    QFETCH(QString, disableGui);
    QFETCH(QStringList, qtOptions);
    QFETCH(int, exitCode);
    AppRun app;
    if (disableGui == QLatin1String("configuration")) {
        ModelFixture::writeAppConfig(R"(  <ConfigGroup><ConfigGroupName>Application</ConfigGroupName>
    <Parameter><ParmName>DisableGUI</ParmName><ParmDesc>d</ParmDesc><ParmValue>1</ParmValue></Parameter>
  </ConfigGroup>
)");
    }
    QStringList arguments{"EnableQueue",   "1",
                          "AutoLoadQueue", "missing.que",
                          "serverAddress", "127.0.0.1",
                          "serverPort",    QString::number(freeLoopbackPort()),
                          "ErrorLogFile",  "logs/error.log"};
    if (disableGui == QLatin1String("argument"))
        arguments << "DisableGUI"
                  << "1";
    arguments << qtOptions;
    QVERIFY(app.startWithoutDisplay(arguments));
    QVERIFY(app.waitFinished(10000));
    const QString output = QString::fromLocal8Bit(app.process.readAll());
    QCOMPARE(app.process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(app.process.exitCode() == exitCode, qPrintable(output));
    if (exitCode == 4) {
        QVERIFY2(output.contains("DisableGUI 1"), qPrintable(output));
        QVERIFY(!output.contains("qt.qpa"));
        return;
    }
    const QString log = app.errorLog(QStringLiteral("logs/error.log"));
    QVERIFY2(log.startsWith("Application started at "), qPrintable(output));
    QVERIFY2(log.contains("wasn't loaded"), qPrintable(log));
}

// The configuration and description readers write to the standard output. The display probe reads
// the configuration before start-up reads it again: each message comes once.
void TestAppEndToEnd::fileMessagesAreWrittenOnce()
{
    AppRun app;
    QFile config(app.fx.path(QStringLiteral("resources/telbus_config.xml")));
    QVERIFY(config.open(QIODevice::ReadOnly));
    QByteArray text = config.readAll();
    config.close();
    QVERIFY(text.contains("</Config>"));
    text.replace("</Config>", "</Konfig>");
    ModelFixture::write(QStringLiteral("resources/telbus_config.xml"), text);
    // A description that cannot be opened, also by root: a link whose target is gone.
    QVERIFY(
        QFile::link(QStringLiteral("gone.xml"), app.fx.path(QStringLiteral("resources/devices/gone.xml"))));

    QVERIFY(app.startWithoutDisplay({"DisableGUI", "1", "EnableQueue", "1", "AutoLoadQueue", "missing.que",
                                     "serverAddress", "127.0.0.1", "serverPort",
                                     QString::number(freeLoopbackPort())}));
    QVERIFY(app.waitFinished(10000));
    const QString output = QString::fromLocal8Bit(app.process.readAll());
    QCOMPARE(output.count(QStringLiteral("\"Error: Opening and ending tag mismatch. in file "
                                         "resources/telbus_config.xml")),
             1);
    QCOMPARE(output.count(QStringLiteral("Failed to open file resources/devices/gone.xml.\n")), 1);
}

QTEST_MAIN(TestAppEndToEnd)
#include "tst_app_end_to_end.moc"
