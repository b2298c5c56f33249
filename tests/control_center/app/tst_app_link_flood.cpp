// The program zelmont_app with its window (offscreen) under a telemetry flood that the real
// zelmont_server relays from another client, for 20 s. The control center reads the gateway in
// turns, so what it has not taken waits in TCP and in the gateway. Stopped for a while (SIGSTOP), it
// falls behind and the gateway drops it as a client that does not read: going on, it shows the drop
// at once, before the backlog it still holds, and connects again. SIGTERM that comes while it is
// behind ends it at once with exit 0. "At once" is counted in the program's own processor time, from
// the gateway's drop line and from the signal, so a busy machine's delays do not decide it.

#include "gateway_process.h"
#include "gateway_test_client.h"
#include "model_fixture.h"
#include "proc_status.h"
#include "stop_signals.h"

#include <QThread>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

constexpr int FloodMs = 20000;
// The most processor time the program may spend between an event and its answer.
constexpr qint64 AnswerCpuMs = 1000;

// Processor time of a running process so far (ms), -1 when it cannot be read.
qint64 processCpuMs(qint64 pid)
{
    const double seconds = procCpuSeconds(pid);
    return seconds < 0 ? -1 : qint64(seconds * 1000);
}

// Processor time of the children this process has waited for (ms).
qint64 reapedChildrenCpuMs()
{
    rusage u{};
    ::getrusage(RUSAGE_CHILDREN, &u);
    return (qint64(u.ru_utime.tv_sec) + u.ru_stime.tv_sec) * 1000 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000;
}

// A simulator client on a thread of its own: telemetry of 16 data bytes as fast as the gateway
// takes it, until stopped; what the gateway sends it is read and dropped.
class FloodSender : public QThread
{
public:
    explicit FloodSender(quint16 port) : m_port(port) {}
    std::atomic<bool> stop{false};
    std::atomic<bool> failed{false};
    std::atomic<qint64> sent{0};

protected:
    void run() override
    {
        TestClient client;
        if (!client.connectTo(m_port) || !client.identify(true)) {
            failed = true;
            return;
        }
        QByteArray batch;
        for (int i = 0; i < 1024; ++i)
            batch += buildMsg2AppFrame(testMessage(quint16(ModelFixture::AckId), QByteArray(16, char(i)),
                                                   ModelFixture::ObcAddress, ModelFixture::CenterAddress),
                                       0, 1, 0, 0);
        while (!stop && client.socket.state() == QAbstractSocket::ConnectedState) {
            if (client.socket.bytesToWrite() < 4 * 1024 * 1024) {
                client.socket.write(batch);
                sent += 1024;
            }
            client.socket.waitForBytesWritten(5);
            if (client.socket.bytesAvailable() > 0 || client.socket.waitForReadyRead(0))
                client.socket.readAll();
        }
        client.socket.abort();
    }

private:
    quint16 m_port;
};

} // namespace

class TstAppLinkFlood : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void dropShownAndStopUnderRelayedFlood();
};

void TstAppLinkFlood::initTestCase()
{
    stop_signals::startFromTheForeground();
    if (!QFile::exists(GatewayProcess::serverBinary()) ||
        !QFile::exists(QDir(zelmontBinDir()).filePath(QStringLiteral("zelmont_app"))))
        QSKIP("zelmont_server or zelmont_app is not built in this tree");
}

void TstAppLinkFlood::dropShownAndStopUnderRelayedFlood()
{
    GatewayProcess gateway;
    QVERIFY(
        gateway.start({{"Interface", "TEST"}, {"RestrictFakeSatTelemetry", "0"}, {"MaxTCPClients", "0"}}));
    ModelFixture fx;
    ModelFixture::writeAppConfig();
    const auto errorLog = [&fx] {
        QFile f(fx.path(QStringLiteral("err.log")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    const auto gatewaySays = [&gateway](const QByteArray &text) {
        gateway.output += gateway.process.readAll();
        return gateway.output.contains(text);
    };

    // Its console goes to a file: a pipe read only now and then would hold it back.
    QProcess app;
    app.setWorkingDirectory(fx.path(QString()));
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.setStandardOutputFile(fx.path(QStringLiteral("console.txt")));
    const qint64 reapedBefore = reapedChildrenCpuMs();
    app.start(QDir(zelmontBinDir()).filePath(QStringLiteral("zelmont_app")),
              {"-platform", "offscreen", "ErrorLogFile", "err.log", "serverAddress", "127.0.0.1",
               "serverPort", QString::number(gateway.port)});
    QVERIFY(app.waitForStarted(5000));
    const pid_t pid = pid_t(app.processId());
    QTRY_VERIFY_WITH_TIMEOUT(errorLog().contains(QLatin1String("Connected to server")), 20000);

    FloodSender sender(gateway.port);
    sender.start();
    QElapsedTimer flood;
    flood.start();
    QTest::qWait(2000); // the flood under way

    // A control center that falls behind: stopped, it takes nothing while the flood goes on, and the
    // gateway drops it. Going on, it must show the drop before anything else it still holds.
    QCOMPARE(::kill(pid, SIGSTOP), 0);
    const bool dropped = QTest::qWaitFor([&] { return gatewaySays("connection dropped"); }, 30000);
    const qint64 cpuAtDrop = processCpuMs(pid);
    QCOMPARE(::kill(pid, SIGCONT), 0);
    QVERIFY2(dropped, gateway.output.right(2000).constData());
    const QString closed = QStringLiteral("TCP error: remote host is closed");
    QVERIFY2(QTest::qWaitFor([&] { return errorLog().contains(closed); }, 60000), qPrintable(errorLog()));
    const qint64 dropCpu = processCpuMs(pid) - cpuAtDrop;
    // It tries again, as after any error.
    QVERIFY2(
        QTest::qWaitFor([&] { return errorLog().count(QLatin1String("Connected to server")) >= 2; }, 20000),
        qPrintable(errorLog()));

    // A stop that comes while it is behind: stopped for less than the gateway's grace, the signal
    // waits with the backlog.
    while (flood.elapsed() < FloodMs - 3000 && !sender.failed)
        QTest::qWait(100);
    QCOMPARE(::kill(pid, SIGSTOP), 0);
    QTest::qWait(3000);
    QVERIFY2(app.state() == QProcess::Running, "the control center ended during the flood");
    QVERIFY(!sender.failed);
    const qint64 cpuAtSignal = processCpuMs(pid);
    QElapsedTimer stopClock;
    stopClock.start();
    QCOMPARE(::kill(pid, SIGTERM), 0);
    QCOMPARE(::kill(pid, SIGCONT), 0);
    const bool ended = app.waitForFinished(30000);
    const qint64 stopWallMs = stopClock.elapsed();
    if (!ended) {
        app.kill();
        app.waitForFinished(5000);
    }
    const qint64 stopCpu = reapedChildrenCpuMs() - reapedBefore - cpuAtSignal;
    sender.stop = true;
    QVERIFY(sender.wait(10000));

    qInfo("flood: %lld messages sent in %lld ms; the drop showed after %lld ms of the program's processor "
          "time; "
          "SIGTERM to exit: %lld ms of its processor time (%lld ms on the clock)",
          qint64(sender.sent), flood.elapsed(), dropCpu, stopCpu, stopWallMs);
    QVERIFY2(ended, "SIGTERM did not end the control center within 30 s");
    QVERIFY2(app.exitStatus() == QProcess::NormalExit, "the control center crashed");
    QCOMPARE(app.exitCode(), 0);
    QVERIFY2(dropCpu <= AnswerCpuMs,
             qPrintable(
                 QStringLiteral("the drop showed after %1 ms of the program's processor time").arg(dropCpu)));
    QVERIFY2(stopCpu <= AnswerCpuMs,
             qPrintable(
                 QStringLiteral("SIGTERM to exit took %1 ms of the program's processor time").arg(stopCpu)));
}

QTEST_MAIN(TstAppLinkFlood)
#include "tst_app_link_flood.moc"
