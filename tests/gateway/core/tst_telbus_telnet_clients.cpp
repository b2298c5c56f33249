// The telnet bridge on its own: one client at a time, clients that go, and the lines a client or a
// device can make the bridge repeat.

#include "line_capture.h"
#include "listener_limit.h"
#include "socket_option.h"
#include "telbus_telnet_fixture.h"

#include <QElapsedTimer>

class TestTelbusTelnetClients : public QObject
{
    Q_OBJECT
private slots:
    void oneClientAtATime();
    void deadClientFreesTheBridge();
    void missingClientReportedOnce();
    void escapedFFSummarised();
    void notReadingLinesSummarised();
    void byteTotalIsPerClient();
    void descriptorLimitDoesNotSpin();
};

void TestTelbusTelnetClients::oneClientAtATime()
{
    Bridge b;
    QSignalSpy added(b.bridge.get(), &TelbusTelnet::newClientAdded);
    QSignalSpy gone(b.bridge.get(), &TelbusTelnet::clientDisconnected);
    auto first = connectClient(*b.bridge);
    QVERIFY(first);
    QTRY_COMPARE_WITH_TIMEOUT(added.count(), 1, 5000);
    const auto info = added.at(0).at(0).value<tgd_client_info_t>();
    QCOMPARE(info.id, quint32(b.bridge->port()));
    QCOMPARE(info.type_text, QStringLiteral("Telnet Client"));
    QCOMPARE(info.name, QStringLiteral("Zelmont Telnet Client"));
    QVERIFY(info.manager);
    QVERIFY(!info.sat_sim);
    QPointer<QTcpSocket> firstAtBridge = info.socket;
    QVERIFY(firstAtBridge);

    QTest::ignoreMessage(QtCriticalMsg, "Telnet TCP client is already approved, new client rejected");
    auto second = connectClient(*b.bridge);
    QVERIFY(second);
    QTRY_COMPARE_WITH_TIMEOUT(second->state(), QAbstractSocket::UnconnectedState, 5000);
    QCOMPARE(added.count(), 1);

    // The first client still owns the bridge.
    first->write("still here");
    QTRY_COMPARE_WITH_TIMEOUT(b.capture.bytes(), QByteArray("still here"), 5000);
    QVERIFY(b.bridge->writeToClient("reply") > 0);
    QCOMPARE(readBytes(*first, 5), QByteArray("reply"));

    // A partial command of the first client is not carried over to the next one.
    first->write("\xFF\xFB", 2);
    first->flush();
    QTest::qWait(50);
    first->disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(gone.count(), 1, 5000);
    QCOMPARE(gone.at(0).at(0).toUInt(), uint(b.bridge->port()));
    QVERIFY(!b.bridge->hasClient());
    QTRY_VERIFY_WITH_TIMEOUT(firstAtBridge.isNull(), 5000); // the socket was deleted

    QTest::ignoreMessage(QtCriticalMsg, "TelbusTelnet client is not initialized!");
    QCOMPARE(b.bridge->writeToClient("nobody"), qint64(-1));

    auto third = connectClient(*b.bridge);
    QVERIFY(third);
    QTRY_COMPARE_WITH_TIMEOUT(added.count(), 2, 5000);
    third->write("A");
    QTRY_COMPARE_WITH_TIMEOUT(b.capture.bytes(), QByteArray("still hereA"), 5000);
}

void TestTelbusTelnetClients::deadClientFreesTheBridge()
{
    // A terminal whose network went away gives the bridge back within about two minutes.
    Bridge b;
    QSignalSpy added(b.bridge.get(), &TelbusTelnet::newClientAdded);
    auto client = connectClient(*b.bridge);
    QVERIFY(client);
    QTRY_COMPARE_WITH_TIMEOUT(added.size(), 1, 5000);
    QTcpSocket *s = added.at(0).at(0).value<tgd_client_info_t>().socket;
    QVERIFY(s);
    auto option = [s](int level, int name) { return socketOption(s, level, name); };
    QCOMPARE(option(SOL_SOCKET, SO_KEEPALIVE), 1);
    const int total = option(IPPROTO_TCP, TCP_KEEPIDLE) +
                      option(IPPROTO_TCP, TCP_KEEPINTVL) * option(IPPROTO_TCP, TCP_KEEPCNT);
    QVERIFY2(total > 0 && total <= 130, qPrintable(QString::number(total)));
    const int userTimeout = option(IPPROTO_TCP, TCP_USER_TIMEOUT);
    QVERIFY(userTimeout > 0 && userTimeout <= 130000);
}

// A device that talks while no terminal is connected: one line in the error log, not one per chunk;
// a client that comes and goes re-arms it.
namespace {
int g_noClientLines = 0;
void countNoClient(QtMsgType, const QMessageLogContext &, const QString &text)
{
    if (text == QLatin1String("TelbusTelnet client is not initialized!"))
        ++g_noClientLines;
}
} // namespace

void TestTelbusTelnetClients::missingClientReportedOnce()
{
    Bridge b;
    g_noClientLines = 0;
    const QtMessageHandler previous = qInstallMessageHandler(countNoClient);
    QCOMPARE(b.bridge->writeToClient("one"), qint64(-1));
    QCOMPARE(b.bridge->writeToClient("two"), qint64(-1));
    const int beforeClient = g_noClientLines;
    {
        auto client = connectClient(*b.bridge);
        QVERIFY(client);
        QTRY_VERIFY(b.bridge->writeToClient("three") >= 0);
    }
    QTRY_VERIFY_WITH_TIMEOUT(b.bridge->writeToClient("four") == -1, 5000);
    b.bridge->writeToClient("five");
    qInstallMessageHandler(previous);
    QCOMPARE(beforeClient, 1);
    QCOMPARE(g_noClientLines, 2);
}

// Each FF FF pair a client sends is told as "DeESC index: " with its position, an info line;
// a binary transfer is full of them, so only the first few of a minute are written.
void TestTelbusTelnetClients::escapedFFSummarised()
{
    Bridge b;
    auto client = connectClient(*b.bridge);
    QVERIFY(client);
    QTRY_VERIFY_WITH_TIMEOUT(b.bridge->hasClient(), 5000);
    QStringList deEscLines;
    {
        const LineCapture capture(QtInfoMsg, QStringLiteral("DeESC index: "));
        QByteArray typed = "A";
        for (int i = 0; i < 40; ++i)
            typed += "\xFF\xFF";
        client->write(typed + "#");
        QTRY_VERIFY_WITH_TIMEOUT(b.capture.bytes().endsWith('#'), 5000);
        deEscLines = capture.lines;
    }
    QCOMPARE(b.capture.bytes(), QByteArray("A") + QByteArray(40, '\xFF') + "#");
    QCOMPARE(deEscLines.size(), RepeatedDiagnostic::DefaultFreeLines);
    QCOMPARE(deEscLines.first(), QString("DeESC index: 1"));
}

// A client that does not read while the device keeps talking: a few lines and one summary, not a
// line per message, and the last line written gives the exact number of bytes dropped since the
// client connected, also over two stalls in one window.
void TestTelbusTelnetClients::notReadingLinesSummarised()
{
    Bridge b;
    b.bridge->setClientQueueLimit(1000);
    auto client = approvedClient(*b.bridge);
    QVERIFY(client);
    const LineCapture capture(QtCriticalMsg, QStringLiteral("TelbusTelnet: the client of port"));
    const QStringList &lines = capture.lines;
    // Without the event loop nothing is reported written: after ten blocks the queue is full.
    const auto deviceSends = [&b](int blocks) {
        for (int i = 0; i < blocks; ++i)
            b.bridge->writeToClient(QByteArray(100, 'd'));
    };
    deviceSends(11);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.at(0).endsWith("100 bytes from the device dropped (100 bytes in all since it connected)"),
             qPrintable(lines.at(0)));
    // The client catches up and stalls again within the window: the total goes on.
    QCOMPARE(readBytes(*client, 1000).size(), 1000);
    QTRY_COMPARE_WITH_TIMEOUT(b.bridge->bytesWaitingForClient(), qint64(0), 5000);
    deviceSends(50);
    b.bridge->on_IAC_occured(QByteArray::fromHex("fffd18")); // a six-byte answer, dropped too
    QCOMPARE(lines.size(), RepeatedDiagnostic::DefaultFreeLines);
    QVERIFY2(lines.at(1).endsWith("100 bytes from the device dropped (200 bytes in all since it connected)"),
             qPrintable(lines.at(1)));
    b.bridge.reset(); // writes what is counted
    QCOMPARE(lines.size(), RepeatedDiagnostic::DefaultFreeLines + 1);
    const int dropped = 100 + 40 * 100 + 6;
    QCOMPARE(lines.last(),
             QStringLiteral("TelbusTelnet: the client of port %1 does not read; an option answer dropped "
                            "(%2 bytes in all since it connected) \u2026 and 36 more in the last minute")
                 .arg(TelbusTelnet::portForDevice(b.device))
                 .arg(dropped));
}

// The total is the client's: one that takes the bridge after another starts from nothing.
void TestTelbusTelnetClients::byteTotalIsPerClient()
{
    Bridge b;
    b.bridge->setClientQueueLimit(1000);
    const LineCapture capture(QtCriticalMsg, QStringLiteral("TelbusTelnet: the client of port"));
    const QString ofOne =
        QStringLiteral("100 bytes from the device dropped (100 bytes in all since it connected)");
    for (int round = 0; round < 2; ++round) {
        auto client = approvedClient(*b.bridge);
        QVERIFY(client);
        for (int i = 0; i < 11; ++i)
            b.bridge->writeToClient(QByteArray(100, 'd'));
        QCOMPARE(capture.lines.size(), round + 1);
        QVERIFY2(capture.lines.last().endsWith(ofOne), qPrintable(capture.lines.last()));
        client->abort();
        QTRY_VERIFY_WITH_TIMEOUT(!b.bridge->hasClient(), 5000);
    }
}

// At the limit of open files the bridge's listener does not spin either: a terminal that connects
// waits in the kernel's backlog while the CPU stays low, and is approved once descriptors are free.
void TestTelbusTelnetClients::descriptorLimitDoesNotSpin()
{
    const quint16 device = freeDeviceAddress(0x1340);
    LimitedChild child;
    QVERIFY(child.start(64, device));
    // The gateway's client port uses up the descriptors.
    ClientFlood flood;
    const int count = 80;
    flood.open(child.port, count);
    const int taken = flood.settle(1500, 20000);
    QVERIFY2(taken > 0 && taken < count, qPrintable(QString::number(taken)));

    QTcpSocket terminal;
    terminal.connectToHost(QHostAddress::LocalHost, TelbusTelnet::portForDevice(device));
    QVERIFY(terminal.waitForConnected(5000)); // the kernel's backlog takes it
    const double used = flood.childCpuWhilePumping(child, 2000);
    QVERIFY2(used >= 0 && used < 0.3, qPrintable(QStringLiteral("%1 s of CPU in 2 s").arg(used)));
    const QByteArray approved =
        "Telnet TCP client is approved, port: " + QByteArray::number(TelbusTelnet::portForDevice(device));
    child.collect();
    QVERIFY(!child.errors.contains(approved));

    // Room for every connection that waits, the terminal's among them.
    flood.closeAnswered(count - taken + 5);
    QTRY_VERIFY_WITH_TIMEOUT((child.collect(), child.errors.contains(approved)), 10000);
    QCOMPARE(terminal.state(), QAbstractSocket::ConnectedState);
    QCOMPARE(child.errors.count("No file descriptor free for a new connection on the telnet port"), 1);
}

QTEST_GUILESS_MAIN(TestTelbusTelnetClients)
#include "tst_telbus_telnet_clients.moc"
