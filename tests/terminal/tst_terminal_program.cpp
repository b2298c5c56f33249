#include "gateway_process.h"
#include "line_limiter.h"
#include "lookup_shim_env.h"
#include "stop_signals.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {
// A folder whose settings want no bridge, and the program set to run there: offscreen, or with no
// display in its environment at all.
bool prepareRun(const QTemporaryDir &dir, QProcess &program, bool offscreen)
{
    QFile ini(dir.filePath(QStringLiteral("zelmont_telnet.ini")));
    if (!dir.isValid() || !ini.open(QIODevice::WriteOnly) || ini.write("[General]\nserver_allow=0\n") < 0)
        return false;
    ini.close();
    program.setWorkingDirectory(dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    if (offscreen)
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    return true;
}
} // namespace

// zelmont_telnet itself, offscreen, as run-system.sh, a logout or a shutdown ends it.
class TstTerminalProgram : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void signalEndsProgramNormally_data();
    void signalEndsProgramNormally();
    void qtOptionsAccepted_data();
    void qtOptionsAccepted();
    void floodFromOnePlaceIsCounted();
    void bridgeHostIsAName_data();
    void bridgeHostIsAName();
};

// The program starts as from a terminal's foreground, whatever started this test.
void TstTerminalProgram::initTestCase()
{
    stop_signals::startFromTheForeground();
}

void TstTerminalProgram::signalEndsProgramNormally_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("intIgnoredAtStart"); // started as `prog &` by a script
    QTest::newRow("SIGTERM") << int(SIGTERM) << false;
    QTest::newRow("SIGINT") << int(SIGINT) << false;
    QTest::newRow("SIGHUP (a closed session)") << int(SIGHUP) << false;
    // A Ctrl-C meant for another program changes nothing; SIGTERM still ends it.
    QTest::newRow("SIGINT ignored at start, then SIGTERM") << int(SIGTERM) << true;
}

// The signal closes the window on the event loop and the program ends the normal way, with 0.
void TstTerminalProgram::signalEndsProgramNormally()
{
    QFETCH(int, signal);
    QFETCH(bool, intIgnoredAtStart);
    QTemporaryDir dir;
    QProcess program;
    QVERIFY(prepareRun(dir, program, true));
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    const QString binary = QDir(zelmontBinDir()).filePath(QStringLiteral("zelmont_telnet"));
    if (intIgnoredAtStart)
        stop_signals::startWithIntIgnored(program, binary, QStringList());
    else
        program.start(binary, QStringList());
    QVERIFY(program.waitForStarted(5000));
    // the window makes its folders as it is built, after the handler is in place
    QTRY_VERIFY_WITH_TIMEOUT(QDir(dir.filePath(QStringLiteral("downloads"))).exists(), 10000);
    if (intIgnoredAtStart) {
        QCOMPARE(::kill(pid_t(program.processId()), SIGINT), 0);
        QVERIFY(!program.waitForFinished(1500));
    }
    QCOMPARE(::kill(pid_t(program.processId()), signal), 0);
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

void TstTerminalProgram::qtOptionsAccepted_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");    // -1: the program runs until it is stopped
    QTest::addColumn<QByteArray>("said"); // on its error output, when it ends
    const QByteArray noDisplay = "zelmont_telnet needs a display: DISPLAY is not set";
    QTest::newRow("-platform offscreen") << QStringList{"-platform", "offscreen"} << -1 << QByteArray();
    QTest::newRow("--platform offscreen") << QStringList{"--platform", "offscreen"} << -1 << QByteArray();
    QTest::newRow("Qt's options with and without values")
        << QStringList{"-style", "fusion", "-reverse", "-platform", "offscreen"} << -1 << QByteArray();
    QTest::newRow("no display and no platform") << QStringList() << 1 << noDisplay;
    QTest::newRow("an unknown option")
        << QStringList{"-platform", "offscreen", "-bogus"} << 1 << QByteArray("Unknown option 'bogus'");
    // Qt reads no value after "=" for its platform: it would find no display and abort
    QTest::newRow("-platform=offscreen") << QStringList{"-platform=offscreen"} << 1 << noDisplay;
    QTest::newRow("--platform=offscreen") << QStringList{"--platform=offscreen"} << 1 << noDisplay;
}

// Qt's own options go to Qt as in the other programs, and -platform stands for a display: with no
// display in the environment the window still comes up.
void TstTerminalProgram::qtOptionsAccepted()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, said);
    QTemporaryDir dir;
    QProcess program;
    QVERIFY(prepareRun(dir, program, false));
    program.start(QDir(zelmontBinDir()).filePath(QStringLiteral("zelmont_telnet")), arguments);
    QVERIFY(program.waitForStarted(5000));
    if (exitCode >= 0) {
        QVERIFY(program.waitForFinished(10000));
        const QByteArray error = program.readAllStandardError();
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QVERIFY2(program.exitCode() == exitCode, error.constData());
        QVERIFY2(error.contains(said), error.constData());
        QVERIFY(!QDir(dir.filePath(QStringLiteral("downloads"))).exists());
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(QDir(dir.filePath(QStringLiteral("downloads"))).exists() ||
                                 program.state() == QProcess::NotRunning,
                             10000);
    QVERIFY2(program.state() == QProcess::Running, program.readAllStandardError().constData());
    QCOMPARE(::kill(pid_t(program.processId()), SIGTERM), 0);
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

// A device that sends a subnegotiation too long to keep, again and again: the program's error
// output has the line of that place as many times as the limit allows, then one count when it ends.
void TstTerminalProgram::floodFromOnePlaceIsCounted()
{
    QTemporaryDir dir;
    QProcess program;
    QVERIFY(prepareRun(dir, program, true));
    QTcpServer device;
    QVERIFY(device.listen(QHostAddress::LocalHost));
    QFile ini(dir.filePath(QStringLiteral("zelmont_telnet.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[General]\nserver_address=127.0.0.1:" + QByteArray::number(device.serverPort()) + "\n");
    ini.close();
    program.start(QDir(zelmontBinDir()).filePath(QStringLiteral("zelmont_telnet")), QStringList());
    QVERIFY(program.waitForStarted(5000));
    QVERIFY(device.waitForNewConnection(10000));
    QTcpSocket *peer = device.nextPendingConnection();
    const int sent = LineLimiter::DefaultFreeLines + 300;
    const QByteArray oneTooLong = QByteArray("\xff\xfa") + QByteArray(1025, 'a');
    for (int i = 0; i < sent; ++i)
        peer->write(oneTooLong);
    // The close comes after every byte: its line says they were all read.
    peer->disconnectFromHost();
    QByteArray error;
    QTRY_VERIFY_WITH_TIMEOUT(
        (error += program.readAllStandardError(), error.contains("remote host is closed")), 30000);
    QCOMPARE(::kill(pid_t(program.processId()), SIGTERM), 0);
    QVERIFY(program.waitForFinished(10000));
    error += program.readAllStandardError();
    QList<QByteArray> place;
    for (const QByteArray &line : error.split('\n'))
        if (line.contains("TelnetCodec: a subnegotiation of more than 1024 bytes given up"))
            place << line;
    QCOMPARE(place.size(), LineLimiter::DefaultFreeLines + 1);
    const QByteArray count =
        " \xe2\x80\xa6 and " +
        QLocale(QLocale::English).toString(sent - LineLimiter::DefaultFreeLines - 1).toUtf8() +
        " more in the last minute";
    QVERIFY2(place.last().endsWith(count), place.last().constData());
}

void TstTerminalProgram::bridgeHostIsAName_data()
{
    QTest::addColumn<QString>("host");
    QTest::newRow("name never found") << "bridge.hang.test";
    QTest::newRow("name found") << "bridge.loop.test";
    QTest::newRow("no such name") << "bridge.none.test";
}

// The bridge's host is a name and the station's name servers do not answer (a lookup shim in the
// program): the window runs on, trying again every second, and SIGTERM ends the program at once.
// A name found connects; a name that does not exist is said as the socket's error.
void TstTerminalProgram::bridgeHostIsAName()
{
    QFETCH(QString, host);
    QTemporaryDir dir;
    QProcess program;
    QVERIFY(prepareRun(dir, program, true));
    const QString lookups = dir.filePath(QStringLiteral("lookups.txt"));
    program.setProcessEnvironment(withLookupShim(program.processEnvironment(), LOOKUP_SHIM, lookups));
    QTcpServer device;
    QVERIFY(device.listen(QHostAddress::LocalHost));
    QFile ini(dir.filePath(QStringLiteral("zelmont_telnet.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[General]\nserver_address=" + host.toUtf8() + ':' + QByteArray::number(device.serverPort()) +
              "\n");
    ini.close();
    program.start(QDir(zelmontBinDir()).filePath(QStringLiteral("zelmont_telnet")), QStringList());
    QVERIFY(program.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(lookupBegun(lookups, host), 10000);
    QByteArray error;
    if (host.endsWith(QLatin1String(".loop.test")))
        QTRY_VERIFY_WITH_TIMEOUT(device.hasPendingConnections(), 10000);
    if (host.endsWith(QLatin1String(".none.test")))
        QTRY_VERIFY_WITH_TIMEOUT(
            (error += program.readAllStandardError()).contains("TCP error: host not found"), 10000);
    QVERIFY2(program.state() == QProcess::Running, error.constData());
    QElapsedTimer stopping;
    stopping.start();
    QCOMPARE(::kill(pid_t(program.processId()), SIGTERM), 0);
    // A net far above what the program needs: waiting for the lookup, it never ends.
    QVERIFY2(program.waitForFinished(10000), "not ended 10 s after SIGTERM");
    qInfo("stopped %lld ms after SIGTERM", stopping.elapsed());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TstTerminalProgram)
#include "tst_terminal_program.moc"
