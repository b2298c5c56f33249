#include "gateway_process.h"
#include "stop_signals.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

// zelmont_telnet itself, offscreen, as run-system.sh, a logout or a shutdown ends it.
class TstTerminalProgram : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void signalEndsProgramNormally_data();
    void signalEndsProgramNormally();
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
    QVERIFY(dir.isValid());
    QFile ini(dir.filePath(QStringLiteral("zelmont_telnet.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[General]\nserver_allow=0\n");
    ini.close();
    QProcess program;
    program.setWorkingDirectory(dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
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

QTEST_GUILESS_MAIN(TstTerminalProgram)
#include "tst_terminal_program.moc"
