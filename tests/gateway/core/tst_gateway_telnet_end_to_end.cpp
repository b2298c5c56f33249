// Telnet through the real zelmont_server: a telnet client on the bridge of device 0x2 (port 60002)
// talks to the device shell simulator on Qt's virtual CAN bus; and, without a device, the test
// connector's loopback carries typed bytes back to an on-demand bridge.

#include "telnet_test_client.h"

#include <QCanBus>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

using Params = QList<QPair<QString, QString>>;

QString binDir()
{
    return qEnvironmentVariable("ZELMONT_BIN_DIR", QStringLiteral(ZELMONT_BINARY_DIR "/bin"));
}

// A child process with a bounded wait for a line of its output.
struct Child
{
    QProcess process;
    QByteArray output;

    ~Child() { stop(); }
    bool waitOutput(const QByteArray &text, int ms = 10000)
    {
        QElapsedTimer t;
        t.start();
        while (!output.contains(text) && t.elapsed() < ms && process.state() == QProcess::Running) {
            process.waitForReadyRead(50);
            output += process.readAll();
        }
        output += process.readAll();
        return output.contains(text);
    }
    void stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.closeWriteChannel();
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(2000);
        }
        output += process.readAll();
    }
};

struct Gateway : Child
{
    QTemporaryDir dir;

    bool start(const Params &extra)
    {
        Params params = {{"DisableGUI", "1"},
                         {"TcpPort", "0"},
                         {"ErrorLogFile", "logs/error_log"},
                         {"TelbusLogFile", "logs/telbus"},
                         {"TELNET_Devices", "0x2"},
                         {"CC_Address", "0x1"},
                         {"TELNET_deEsc", "1"},
                         {"TELNET_UHF_BUFFER", "0"}};
        params += extra;
        QFile f(dir.filePath("server_config.xml"));
        if (!f.open(QIODevice::WriteOnly))
            return false;
        QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Config>\n";
        for (const auto &p : params)
            xml += "<Parameter><ParmName>" + p.first.toUtf8() + "</ParmName><ParmValue>" +
                   p.second.toHtmlEscaped().toUtf8() + "</ParmValue></Parameter>\n";
        xml += "</Config>\n";
        f.write(xml);
        f.close();
        process.setWorkingDirectory(dir.path());
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QDir(binDir()).filePath("zelmont_server"), QStringList());
        return process.waitForStarted(5000) && waitOutput("started at port");
    }
};

// Connects once the bridge listens (an on-demand one appears a moment later).
bool connectWhenListening(TelnetTestClient &c, quint16 port, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (c.connectTo(port, 500))
            return true;
        c.socket.abort();
        QTest::qWait(50);
    }
    return false;
}

} // namespace

class TestGatewayTelnetEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void negotiationAndLoopback();
    void echoHelloFromTheDeviceShell();
};

void TestGatewayTelnetEndToEnd::negotiationAndLoopback()
{
    // The test connector sends every message back as received: what is typed on 60002 goes out
    // from the gateway's address 0x1 and comes back as telnet data from 0x1, whose on-demand
    // bridge (60001) hands it to its client.
    Gateway g;
    QVERIFY2(g.start({{"Interface", "TEST"}, {"TestConnectorLoopback", "1"}}), g.output.constData());
    QVERIFY2(g.output.contains("Telnet TCP server is started, port: 60002"), g.output.constData());

    TelnetTestClient typing;
    QVERIFY(typing.connectTo(60002));
    typing.socket.write(QByteArray::fromHex("fffb18fffd00"));
    QByteArray answer;
    QTRY_VERIFY_WITH_TIMEOUT((answer += typing.socket.readAll()).size() >= 12, 5000);
    QCOMPARE(answer.toHex(), QByteArray("fffe18fffc18fffd00fffb00"));

    typing.send("first"); // opens the bridge of 0x1; nobody listens there yet
    TelnetTestClient watching;
    QVERIFY(connectWhenListening(watching, 60001));
    QVERIFY(g.waitOutput("Telnet TCP client is approved, port: 60001"));

    QByteArray blob("echo hello\n");
    for (int i = 0; i < 2000; ++i)
        blob.append(char(i % 3 == 0 ? 0xFF : i % 256));
    typing.send(blob);
    QVERIFY(watching.waitFor(blob) == 0);
    QCOMPARE(watching.received, blob);
    QVERIFY(!watching.pendingFF);
}

void TestGatewayTelnetEndToEnd::echoHelloFromTheDeviceShell()
{
    if (!QCanBus::instance()->plugins().contains(QStringLiteral("virtualcan")))
        QSKIP("Qt's virtualcan plugin is not installed");

    QTemporaryDir shellDir;
    Child sim;
    sim.process.setProcessChannelMode(QProcess::MergedChannels);
    sim.process.start(QDir(binDir()).filePath("device_shell_sim"),
                      {"--address", "2", "--peer", "1", "--dir", shellDir.path(), "--exit-with-stdin"});
    QVERIFY(sim.process.waitForStarted(5000));
    QVERIFY2(sim.waitOutput("device shell ready"), sim.output.constData());

    Gateway g;
    QVERIFY2(g.start({{"Interface", "virtualcan"}, {"SocketCANPortName", "can0"}}), g.output.constData());
    if (g.output.contains("not available in this build"))
        QSKIP("this gateway has no virtual CAN connector");
    QVERIFY2(g.waitOutput("Hardware ready"), g.output.constData());

    TelnetTestClient client;
    QVERIFY(client.connectTo(60002));
    // The shell's first prompt went out before anyone listened: an empty line brings the next.
    client.send("\n");
    QVERIFY2(client.waitFor("$ ") >= 0, client.received.constData());
    client.send("echo hello\n");
    const bool hello = client.waitFor("\nhello\r\n") >= 0;
    g.waitOutput("-", 100);
    QVERIFY2(hello, (client.received + "\n--- gateway:\n" + g.output).constData());

    // 0xFF both ways through gateway, bus and shell.
    const int from = client.received.size();
    client.send(QByteArray("printf 'X\xFFY\\377' | od -An -tx1\n", 32));
    QVERIFY2(client.waitFor("58 ff 59 ff", from) >= 0, client.received.mid(from).constData());
    QVERIFY2(!g.output.contains("Telbus error"), g.output.constData());
}

QTEST_GUILESS_MAIN(TestGatewayTelnetEndToEnd)
#include "tst_gateway_telnet_end_to_end.moc"
