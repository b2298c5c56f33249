// The real gateway and terminal programs on their command lines, with no display at all.

#include "gateway_process.h"

#include <QtTest>

namespace {
QProcessEnvironment noDisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    return env;
}

struct Run
{
    int code = -1;
    QByteArray out;
    QByteArray err;
};

Run runProgram(const QString &program, const QStringList &arguments, const QString &workDir)
{
    QProcess p;
    p.setProcessEnvironment(noDisplay());
    p.setWorkingDirectory(workDir);
    p.start(QDir(zelmontBinDir()).filePath(program), arguments);
    Run r;
    if (!p.waitForFinished(15000)) {
        p.kill();
        p.waitForFinished(2000);
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}
} // namespace

class TstGatewayCommandLine : public QObject
{
    Q_OBJECT

private slots:
    // Help and mistakes are answered without a display and without starting anything.
    void answersWithoutStarting_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("gateway help")
            << "zelmont_server" << QStringList{"--help"} << 0 << QByteArray("--headless");
        QTest::newRow("gateway -h") << "zelmont_server" << QStringList{"-h"} << 0 << QByteArray("Usage:");
        QTest::newRow("gateway unknown")
            << "zelmont_server" << QStringList{"--bogus"} << 2 << QByteArray("Unknown option 'bogus'");
        QTest::newRow("gateway argument")
            << "zelmont_server" << QStringList{"extra"} << 2 << QByteArray("Unexpected argument: extra");
        QTest::newRow("terminal help")
            << "zelmont_telnet" << QStringList{"--help"} << 0 << QByteArray("--screenshot");
        QTest::newRow("terminal unknown")
            << "zelmont_telnet" << QStringList{"--bogus"} << 1 << QByteArray("Unknown option 'bogus'");
        QTest::newRow("terminal no display")
            << "zelmont_telnet" << QStringList{} << 1 << QByteArray("DISPLAY is not set");
    }
    void answersWithoutStarting()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(int, code);
        QFETCH(QByteArray, text);
        QTemporaryDir dir;
        const Run r = runProgram(program, arguments, dir.path());
        QCOMPARE(r.code, code);
        QVERIFY2((r.out + r.err).contains(text), (r.out + r.err).constData());
        QVERIFY(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    }

    // With a window configured and no display, the gateway runs headless and says so.
    void gatewayWithoutDisplayRunsHeadless()
    {
        GatewayProcess g;
        QVERIFY(g.writeConfig(GatewayProcess::merged(GatewayProcess::baseParams(), {{"DisableGUI", "0"}})));
        QVERIFY(g.launch(noDisplay()));
        QVERIFY2(g.waitListening(), g.output.constData());
        QVERIFY(g.output.contains("the server runs headless"));
        QCOMPARE(g.stop(), 0);
    }
};

QTEST_GUILESS_MAIN(TstGatewayCommandLine)
#include "tst_gateway_command_line.moc"
