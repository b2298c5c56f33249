// Telnet through the real zelmont_server: a telnet client on the bridge of device 0x2 (port 60002)
// talks to the device shell simulator on Qt's virtual CAN bus; and, without a device, the test
// connector's loopback carries typed bytes back to an on-demand bridge.
//
// Device 0x2 is taken when its port is free; where another program holds 60002 (another gateway
// on this machine) the next free address stands in for it, and the gateway's own address is an
// unusual one, so two runs on the shared virtual bus do not answer each other.

#include "gateway_process.h"
#include "telnet_test_client.h"
#include "virtual_can_bus.h"

#include <QCanBus>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The bridge of one device (port 60000 + address) and telnet data through the gateway's own
// address.
struct Gateway : GatewayProcess
{
    quint16 device = freeDeviceAddress(0x2);
    quint16 cc = freeDeviceAddress(0x1360);
    quint16 bridgePort() const { return quint16(60000 + device); }
    QByteArray portText() const { return QByteArray::number(bridgePort()); }

    bool start(const Params &extra)
    {
        return GatewayProcess::start(merged({{"TELNET_Devices", QString::number(device, 16)},
                                             {"CC_Address", QString::number(cc, 16)},
                                             {"TELNET_deEsc", "1"},
                                             {"TELNET_UHF_BUFFER", "0"}},
                                            extra));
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
    void connectCloseLoopIsSummarised();
};

void TestGatewayTelnetEndToEnd::negotiationAndLoopback()
{
    // The test connector sends every message back as received: what is typed on the device's
    // bridge goes out from the gateway's own address and comes back as telnet data from that
    // address, whose on-demand bridge hands it to its client.
    Gateway g;
    QVERIFY2(g.start({{"Interface", "TEST"}, {"TestConnectorLoopback", "1"}}), g.output.constData());
    QVERIFY2(g.output.contains("Telnet TCP server is started, port: " + g.portText()), g.output.constData());

    TelnetTestClient typing;
    QVERIFY(typing.connectTo(g.bridgePort()));
    typing.socket.write(QByteArray::fromHex("fffb18fffd00"));
    QByteArray answer;
    QTRY_VERIFY_WITH_TIMEOUT((answer += typing.socket.readAll()).size() >= 12, 5000);
    QCOMPARE(answer.toHex(), QByteArray("fffe18fffc18fffd00fffb00"));

    typing.send("first"); // opens the bridge of the gateway's address; nobody listens there yet
    TelnetTestClient watching;
    const quint16 ccPort = quint16(60000 + g.cc);
    QVERIFY(connectWhenListening(watching, ccPort));
    QVERIFY(g.waitOutput("Telnet TCP client is approved, port: " + QByteArray::number(ccPort)));

    // 64 KiB of random bytes with runs of 0xFF, typed at once.
    QRandomGenerator rng(99);
    QByteArray blob(64 * 1024, Qt::Uninitialized);
    for (char &c : blob)
        c = char(rng.bounded(256));
    for (int run = 0; run < 16; ++run)
        blob.replace(run * 4000, 500, QByteArray(500, '\xFF'));
    typing.send(blob);
    QVERIFY(watching.waitFor(blob.right(64), blob.size() - 64, 20000) == blob.size() - 64);
    QCOMPARE(watching.received, blob);
    QVERIFY(!watching.pendingFF);
}

void TestGatewayTelnetEndToEnd::echoHelloFromTheDeviceShell()
{
    if (!QCanBus::instance()->plugins().contains(QStringLiteral("virtualcan")))
        QSKIP("Qt's virtualcan plugin is not installed");

    // The gateway first, so that its bridge holds the device's port before the device speaks.
    Gateway g;
    const QString bus = ownVirtualBus();
    QVERIFY2(g.start({{"Interface", "virtualcan"}, {"SocketCANPortName", bus}}), g.output.constData());
    if (g.output.contains("not available in this build"))
        QSKIP("this gateway has no virtual CAN connector");
    QVERIFY2(g.output.contains("Telnet TCP server is started, port: " + g.portText()), g.output.constData());
    QTemporaryDir shellDir;
    ChildProcess sim;
    sim.process.setProcessChannelMode(QProcess::MergedChannels);
    sim.process.start(QDir(zelmontBinDir()).filePath("device_shell_sim"),
                      {"--address", QString::number(g.device, 16), "--peer", QString::number(g.cc, 16),
                       "--dir", shellDir.path(), "--interface", bus, "--exit-with-stdin"});
    QVERIFY(sim.process.waitForStarted(5000));
    QVERIFY2(sim.waitOutput("device shell ready"), sim.output.constData());

    QVERIFY2(g.waitOutput("Hardware ready"), g.output.constData());

    TelnetTestClient client;
    QVERIFY(client.connectTo(g.bridgePort()));
    // The shell's first prompt went out before anyone listened: an empty line brings the next.
    client.send("\n");
    QVERIFY2(client.waitFor("$ ") >= 0, client.received.constData());
    client.send("echo hello\n");
    const bool hello = client.waitForShellLine("hello");
    g.waitOutput("-", 100);
    QVERIFY2(hello, (client.received + "\n--- gateway:\n" + g.output).constData());

    // 0xFF both ways through gateway, bus and shell.
    const int from = client.received.size();
    client.send(QByteArray("printf 'X\xFFY\\377' | od -An -tx1\n", 32));
    QVERIFY2(client.waitFor("58 ff 59 ff", from) >= 0, client.received.mid(from).constData());
    QVERIFY2(!g.output.contains("Telbus error"), g.output.constData());

    // The same with a stock telnet client: python3's telnetlib (which answers option requests and
    // handles 0xFF on its own) once the first client has left.
    client.socket.disconnectFromHost();
    QVERIFY2(g.waitOutput("Telnet TCP client disconnected, port: " + g.portText()), g.output.constData());
    const QString python = QFile::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    QProcess py;
    py.setProcessChannelMode(QProcess::MergedChannels);
    py.start(python, {"-W", "ignore", "-", QString::number(g.bridgePort())});
    QVERIFY(py.waitForStarted(5000));
    py.write(R"(
import sys
try:
    import telnetlib
except ImportError:
    print("no telnetlib"); sys.exit(3)
tn = telnetlib.Telnet("127.0.0.1", int(sys.argv[1]), 10)
tn.write(b"\n")
tn.read_until(b"$ ", 10)
tn.write(b"echo hello; printf 'a\\377b\\n'\n")
out = tn.read_until(b"a\xffb\r\n", 10)
sys.exit(0 if b"\nhello\r\n" in out and out.endswith(b"a\xffb\r\n") else 1)
)");
    py.closeWriteChannel();
    QVERIFY(py.waitForFinished(30000));
    const QByteArray pyOut = py.readAll();
    if (py.exitCode() == 3)
        QSKIP("python3 has no telnetlib");
    QVERIFY2(py.exitStatus() == QProcess::NormalExit && py.exitCode() == 0, pyOut.constData());
}

// A loop of connections opened and closed at once on a bridge, two at a time (the second is refused
// while the first holds the bridge), for a few seconds: the error log and standard error get a few
// lines of each text (the first five of a minute), not one or two per connection, and the bridge
// still serves afterwards.
void TestGatewayTelnetEndToEnd::connectCloseLoopIsSummarised()
{
    Gateway g;
    QVERIFY2(g.start({{"Interface", "TEST"}}), g.output.constData());
    QElapsedTimer t;
    t.start();
    int connections = 0;
    while (t.elapsed() < 3000 && connections < 4000) {
        QTcpSocket first, second;
        first.connectToHost(QHostAddress::LocalHost, g.bridgePort());
        second.connectToHost(QHostAddress::LocalHost, g.bridgePort());
        QVERIFY(first.waitForConnected(5000));
        QVERIFY(second.waitForConnected(5000));
        connections += 2;
        first.abort();
        second.abort();
    }
    QVERIFY2(connections >= 40, qPrintable(QString::number(connections)));
    qInfo("%d connections in %lld ms", connections, t.elapsed());

    // Serving goes on: once the gateway has seen the last ones go, a client gets its answers.
    QByteArray answer;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            TelnetTestClient c;
            if (!c.connectTo(g.bridgePort()))
                return false;
            c.socket.write(QByteArray::fromHex("fffd00"));
            for (int i = 0; i < 20 && answer.size() < 6; ++i)
                if (c.socket.waitForReadyRead(50))
                    answer += c.socket.readAll();
            return answer == QByteArray::fromHex("fffd00fffb00");
        }(),
        10000);
    QCOMPARE(g.stop(), 0);

    QByteArray errorLog;
    QVERIFY2(g.readErrorLog(&errorLog), "not one error log");
    const QByteArray port = g.portText();
    // A few lines of each, and the count of the rest written before the gateway ended: the first
    // five as they come, then the last one held back, as itself when it was the only one or with
    // the count of the others. How many a busy gateway approved (one of each batch it takes at
    // once) is up to the machine, but the refused are most of the connections, so there is a count
    // at least for those.
    int summaries = 0;
    for (const QByteArray &text :
         {"Telnet TCP client is approved, port: " + port, "Telnet TCP client disconnected, port: " + port,
          QByteArray("Telnet TCP client is already approved, new client rejected")}) {
        const QByteArray summary = text + " \u2026 and ";
        const int inLog = errorLog.count(text), inOutput = g.output.count(text);
        const int counts = errorLog.count(summary);
        const int plain = inLog - counts;
        QVERIFY2(inLog >= 1 && ((plain <= 5 && counts <= 1) || (plain == 6 && counts == 0)),
                 text + ": " + QByteArray::number(plain) + " lines, " + QByteArray::number(counts) +
                     " counts");
        QCOMPARE(inOutput, inLog);
        summaries += counts;
    }
    QVERIFY2(summaries >= 1, errorLog.constData());
    // Nothing else per connection either.
    QVERIFY2(errorLog.count('\n') < 200, errorLog.constData());
}

QTEST_GUILESS_MAIN(TestGatewayTelnetEndToEnd)
#include "tst_gateway_telnet_end_to_end.moc"
