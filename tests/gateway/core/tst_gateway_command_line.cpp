// The real gateway and terminal programs on their command lines, with no display at all.

#include "gateway_process.h"
#include "gateway_startup.h"

#include <QApplication>
#include <QStyle>
#include <QtTest>

#include <cstdio>

using namespace zgw;

namespace {
// Removing these three variables leaves Qt no platform to connect to, unless the program's own
// arguments name one.
QProcessEnvironment noDisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    return env;
}

// code stays -1 when the program did not finish in time; -2 means it did not exit normally, such
// as after a crash.
struct Run
{
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// The program is started from the folder given by zelmontBinDir. It gets 15 s to finish; after
// that it is killed and given 2 s to end, and a Run with code -1 and empty output is returned.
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
        // The expected codes differ by program: the gateway exits 2 on a wrong command line, the
        // terminal exits 1.
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("gateway help")
            << "zelmont_server" << QStringList{"--help"} << 0 << QByteArray("--headless");
        QTest::newRow("gateway -h") << "zelmont_server" << QStringList{"-h"} << 0 << QByteArray("Usage:");
        QTest::newRow("gateway unknown")
            << "zelmont_server" << QStringList{"--bogus"} << 2 << QByteArray("Unknown option 'bogus'");
        QTest::newRow("gateway unknown, one dash")
            << "zelmont_server" << QStringList{"-bogus"} << 2 << QByteArray("Unknown option 'bogus'");
        QTest::newRow("gateway Qt option without its value")
            << "zelmont_server" << QStringList{"-platform"} << 2
            << QByteArray("Missing value after '-platform'");
        // Help is still printed when Qt options with values surround it, so "offscreen" and
        // "Windows" are skipped as values, not read as stray arguments.
        QTest::newRow("gateway help among Qt options")
            << "zelmont_server" << QStringList{"-platform", "offscreen", "--help", "-style", "Windows"} << 0
            << QByteArray("--headless");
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
        // The empty temporary folder is the working directory, so the check afterwards shows that
        // the program created no files in it.
        QTemporaryDir dir;
        const Run r = runProgram(program, arguments, dir.path());
        QCOMPARE(r.code, code);
        // Both streams are searched together, and on failure their text becomes the failure
        // message.
        QVERIFY2((r.out + r.err).contains(text), (r.out + r.err).constData());
        QVERIFY(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    }

    // Qt's own options reach Qt: with "-platform" the configured window is shown without a
    // display; the gateway's own options still work beside them.
    void qtOptionsAccepted_data()
    {
        QTest::addColumn<QString>("disableGui");
        QTest::addColumn<QStringList>("arguments");
        // true means the output must say the server runs headless; false means that line must be
        // absent.
        QTest::addColumn<bool>("headless"); // says it runs headless for want of a display
        QTest::newRow("platform") << "0" << QStringList{"-platform", "offscreen"} << false;
        QTest::newRow("platform, two dashes") << "0" << QStringList{"--platform", "offscreen"} << false;
        QTest::newRow("several, with values")
            << "0"
            << QStringList{"-style",        "Windows", "-platform", "offscreen", "-reverse",
                           "-qwindowtitle", "Gateway", "-session",  "s1",        "-stylesheet=none.qss"}
            << false;
        // "-style" gives no platform, so the gateway still finds no display and falls back to
        // headless.
        QTest::newRow("style alone: still no display") << "0" << QStringList{"-style", "Fusion"} << true;
        // Qt reads no platform after "=": with it alone there is still no display
        QTest::newRow("platform=: still no display") << "0" << QStringList{"-platform=offscreen"} << true;
        QTest::newRow("two dashes, platform=: still no display")
            << "0" << QStringList{"--platform=offscreen"} << true;
        QTest::newRow("headless beside Qt's") << "0" << QStringList{"--headless", "-display", ":99"} << false;
        // DisableGUI set to 1 asks for headless in the configuration, so no fallback message is
        // expected even with a platform given.
        QTest::newRow("configured headless") << "1" << QStringList{"-platform", "offscreen"} << false;
        QTest::newRow("X11 options with values")
            << "0" << QStringList{"-platform", "offscreen", "-title",      "Gateway",   "-name",  "gw",
                                  "-icon",     "gw.png",    "-visual",     "TrueColor", "-ncols", "16",
                                  "-im",       "xim",       "-inputstyle", "onthespot"}
            << false;
        QTest::newRow("X11 colours and fonts")
            << "0" << QStringList{"-platform",   "offscreen", "-fn",         "fixed", "-font",   "fixed",
                                  "-bg",         "black",     "-background", "black", "-fg",     "white",
                                  "-foreground", "white",     "-btn",        "grey",  "-button", "grey"}
            << false;
        QTest::newRow("X11 options without values")
            << "0"
            << QStringList{"-platform", "offscreen", "-nograb", "-dograb", "-sync", "-cmap", "-testability"}
            << false;
    }
    void qtOptionsAccepted()
    {
        QFETCH(QString, disableGui);
        QFETCH(QStringList, arguments);
        QFETCH(bool, headless);
        GatewayProcess g;
        g.arguments = arguments;
        // The base parameters are merged with the row's DisableGUI value before the gateway is
        // started in the display-less environment.
        QVERIFY(g.writeConfig(
            GatewayProcess::merged(GatewayProcess::baseParams(), {{"DisableGUI", disableGui}})));
        QVERIFY(g.launch(noDisplay()));
        QVERIFY2(g.waitListening(), g.output.constData());
        QCOMPARE(g.output.contains("the server runs headless"), headless);
        // Any Qt option the gateway failed to pass on to Qt would show up here as "Unknown
        // option".
        QVERIFY2(!g.output.contains("Unknown option"), g.output.constData());
        QCOMPARE(g.stop(), 0);
    }

    // The default style is set before the application object exists, so "-style" wins; the
    // application is built by this test program itself, started again as the probe.
    void styleFromCommandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("style");
        QTest::newRow("default") << QStringList{} << "fusion";
        QTest::newRow("-style Windows") << QStringList{"-style", "Windows"} << "windows";
        QTest::newRow("-style=Windows") << QStringList{"-style=Windows"} << "windows";
    }
    void styleFromCommandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, style);
        // This same test binary is started again. The probe variable makes main build the
        // gateway's application and print its style name, for example "windows" for "-style
        // Windows".
        QProcess p;
        QProcessEnvironment env = noDisplay();
        env.insert(QStringLiteral("ZELMONT_STYLE_PROBE"), QStringLiteral("1"));
        p.setProcessEnvironment(env);
        // "-platform offscreen" comes first so the application can be built without a display. The
        // row's arguments follow it.
        p.start(QCoreApplication::applicationFilePath(), QStringList{"-platform", "offscreen"} + arguments);
        QVERIFY(p.waitForFinished(15000));
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(QString::fromLatin1(p.readAllStandardOutput()).trimmed(), style);
    }

    // With a window configured and no display, the gateway runs headless and says so.
    void gatewayWithoutDisplayRunsHeadless()
    {
        // DisableGUI 0 asks for a window, but the environment has no display, so the fallback
        // message must appear.
        GatewayProcess g;
        QVERIFY(g.writeConfig(GatewayProcess::merged(GatewayProcess::baseParams(), {{"DisableGUI", "0"}})));
        QVERIFY(g.launch(noDisplay()));
        QVERIFY2(g.waitListening(), g.output.constData());
        QVERIFY(g.output.contains("the server runs headless"));
        QCOMPARE(g.stop(), 0);
    }
};

int main(int argc, char *argv[])
{
    // The probe: the gateway's application object on these arguments, and the style it took.
    if (qEnvironmentVariableIsSet("ZELMONT_STYLE_PROBE")) {
        // The probe exits before any test runs. It prints the object name of the style that the
        // command line left in force.
        const auto app = createGatewayApplication(argc, argv, true);
        std::printf("%s\n", qPrintable(QApplication::style()->objectName()));
        return 0;
    }
    // The test runner needs only a core application. The gateway's GUI application is built only
    // in the probe process.
    QCoreApplication app(argc, argv);
    TstGatewayCommandLine test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_gateway_command_line.moc"
