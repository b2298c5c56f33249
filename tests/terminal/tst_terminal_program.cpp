#include "gateway_process.h"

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
    void signalEndsProgramNormally_data();
    void signalEndsProgramNormally();
};

void TstTerminalProgram::signalEndsProgramNormally_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

// The signal closes the window on the event loop and the program ends the normal way, with 0.
void TstTerminalProgram::signalEndsProgramNormally()
{
    QFETCH(int, signal);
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
    program.start(QDir(zelmontBinDir()).filePath(QStringLiteral("zelmont_telnet")), QStringList());
    QVERIFY(program.waitForStarted(5000));
    // the window makes its folders as it is built, after the handler is in place
    QTRY_VERIFY_WITH_TIMEOUT(QDir(dir.filePath(QStringLiteral("downloads"))).exists(), 10000);
    QCOMPARE(::kill(pid_t(program.processId()), signal), 0);
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TstTerminalProgram)
#include "tst_terminal_program.moc"
