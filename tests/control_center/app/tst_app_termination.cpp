// The program zelmont_app with its window (offscreen) ended by SIGTERM, SIGINT or SIGHUP, as Ctrl-C,
// a closed session and run-system.sh's stop end it: it leaves the normal way, writing its layout as
// File > Quit does, also when the signal comes while start-up shows a box; a question open at that
// moment takes its safe answer. A SIGINT ignored at its start (a background job) stays ignored. With
// the gateway's host a name whose lookup never ends, it still leaves at once.

#include "control_center_app.h"
#include "free_loopback_port.h"
#include "gateway_process.h"
#include "instrument_rack_dock_widget.h"
#include "lookup_shim_env.h"
#include "main_window.h"
#include "model_fixture.h"
#include "stop_signals.h"

#include <QApplication>
#include <QMessageBox>

#include <QtTest>

#include <csignal>
#include <sys/types.h>

class TstAppTermination : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void signalWritesTheLayoutAndExitsZero_data();
    void signalWritesTheLayoutAndExitsZero();
    void gatewayHostIsAName_data();
    void gatewayHostIsAName();
    // Last: leaving every event loop stays in force for this process.
    void openQuestionTakesItsSafeAnswer();
};

// The program starts as from a terminal's foreground, whatever started this test.
void TstAppTermination::initTestCase()
{
    stop_signals::startFromTheForeground();
}

void TstAppTermination::signalWritesTheLayoutAndExitsZero_data()
{
    QTest::addColumn<QList<int>>("sent");
    QTest::addColumn<bool>("intIgnoredAtStart"); // started as `prog &` by a script
    QTest::addColumn<bool>("warningAtStart");    // two rack files of one name: a box during start-up
    QTest::newRow("SIGTERM") << QList<int>{SIGTERM} << false << false;
    QTest::newRow("SIGINT (Ctrl-C)") << QList<int>{SIGINT} << false << false;
    QTest::newRow("SIGHUP (a closed session)") << QList<int>{SIGHUP} << false << false;
    // The second arrives while the first is being handled or the program is ending.
    QTest::newRow("SIGTERM, then SIGINT") << QList<int>{SIGTERM, SIGINT} << false << false;
    // A Ctrl-C meant for another program changes nothing; SIGTERM still ends it.
    QTest::newRow("SIGINT ignored at start, then SIGTERM") << QList<int>{SIGTERM} << true << false;
    // The signal is handled inside the warning's own loop, before the main loop runs.
    QTest::newRow("SIGTERM during a start-up warning") << QList<int>{SIGTERM} << false << true;
}

void TstAppTermination::signalWritesTheLayoutAndExitsZero()
{
    QFETCH(QList<int>, sent);
    QFETCH(bool, intIgnoredAtStart);
    QFETCH(bool, warningAtStart);
    if (!QFile::exists(QDir(zelmontBinDir()).filePath(QStringLiteral("zelmont_app"))))
        QSKIP("zelmont_app is not built in this tree");
    ModelFixture fx;
    ModelFixture::writeAppConfig();
    // A layout file from long ago that the program cannot read: it must be seen written anew.
    const QByteArray old("not a layout");
    ModelFixture::write(QStringLiteral("layout.bin"), old);
    {
        QFile f(fx.path(QStringLiteral("layout.bin")));
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC),
                              QFileDevice::FileModificationTime));
    }
    QStringList arguments{
        "-platform", "offscreen",     "StartLayout", "layout.bin", "ErrorLogFile",
        "err.log",   "serverAddress", "127.0.0.1",   "serverPort", QString::number(freeLoopbackPort())};
    if (warningAtStart) {
        const QByteArray rack =
            "<?xml version=\"1.0\"?>\n<InstrumentRack><RackName>Power</RackName></InstrumentRack>\n";
        ModelFixture::write(fx.path(QStringLiteral("racks/a.zir")), rack);
        ModelFixture::write(fx.path(QStringLiteral("racks/b.zir")), rack);
        arguments << QStringList{"InstrumentRackDir", "racks/"};
    }
    const QDateTime started = QDateTime::currentDateTimeUtc().addSecs(-1);

    QProcess app;
    app.setWorkingDirectory(fx.path(QString()));
    app.setProcessChannelMode(QProcess::MergedChannels);
    const QString program = QDir(zelmontBinDir()).filePath(QStringLiteral("zelmont_app"));
    if (intIgnoredAtStart)
        stop_signals::startWithIntIgnored(app, program, arguments);
    else
        app.start(program, arguments);
    QVERIFY(app.waitForStarted(5000));
    const auto errorLog = [&fx] {
        QFile f(fx.path(QStringLiteral("err.log")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    // Start-up has begun, and with it the handling of the signals.
    QTRY_VERIFY_WITH_TIMEOUT(errorLog().contains(QLatin1String("Application started at")), 15000);
    if (intIgnoredAtStart) {
        QCOMPARE(::kill(pid_t(app.processId()), SIGINT), 0);
        QVERIFY2(!app.waitForFinished(1500), app.readAll().constData());
    }
    for (int s : sent)
        QCOMPARE(::kill(pid_t(app.processId()), s), 0);
    QVERIFY2(app.waitForFinished(15000), app.readAll().constData());
    const QByteArray output = app.readAll();
    QVERIFY2(app.exitStatus() == QProcess::NormalExit, output.constData());
    QCOMPARE(app.exitCode(), 0);

    const QFileInfo layout(fx.path(QStringLiteral("layout.bin")));
    QVERIFY2(layout.lastModified().toUTC() >= started, qPrintable(layout.lastModified().toString()));
    QFile f(layout.filePath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray written = f.readAll();
    // One byte of the geometry's length, the geometry, then the window's state.
    QVERIFY(written != old);
    QVERIFY(written.size() > 1 + uchar(written.at(0)));
    const QString lines = errorLog();
    QVERIFY2(lines.count(QLatin1String("Termination signal received")) == 1, qPrintable(lines));
}

void TstAppTermination::gatewayHostIsAName_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QByteArray>("said"); // in the error log, before the stop
    QTest::newRow("name never found") << "gw.hang.test" << QByteArray();
    QTest::newRow("name found") << "gw.loop.test" << QByteArray("Connected to server");
    QTest::newRow("no such name") << "gw.none.test" << QByteArray("TCP error: host not found");
}

// Headless, with the gateway's host a name and the station's name servers not answering (a lookup
// shim in the program): it runs on, and SIGTERM ends it at once while the link waits for the name.
// A name found connects; a name that does not exist is said as the socket's error.
void TstAppTermination::gatewayHostIsAName()
{
    QFETCH(QString, host);
    QFETCH(QByteArray, said);
    const bool found = host.endsWith(QLatin1String(".loop.test"));
    if (!QFile::exists(QDir(zelmontBinDir()).filePath(QStringLiteral("zelmont_app"))))
        QSKIP("zelmont_app is not built in this tree");
    ModelFixture fx;
    ModelFixture::writeAppConfig();
    GatewayProcess gateway;
    if (found)
        QVERIFY(gateway.start({}));
    QProcess app;
    const QString lookups = fx.path(QStringLiteral("lookups.txt"));
    app.setProcessEnvironment(withLookupShim(QProcessEnvironment::systemEnvironment(), LOOKUP_SHIM, lookups));
    app.setWorkingDirectory(fx.path(QString()));
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(QDir(zelmontBinDir()).filePath(QStringLiteral("zelmont_app")),
              {"-platform", "offscreen", "DisableGUI", "1", "ErrorLogFile", "err.log", "serverAddress", host,
               "serverPort", QString::number(found ? gateway.port : freeLoopbackPort())});
    QVERIFY(app.waitForStarted(5000));
    const auto read = [&fx](const char *name) {
        QFile f(fx.path(QLatin1String(name)));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    QTRY_VERIFY_WITH_TIMEOUT(lookupBegun(lookups, host), 20000);
    if (!said.isEmpty())
        QTRY_VERIFY_WITH_TIMEOUT(read("err.log").contains(said), 20000);
    QVERIFY2(app.state() == QProcess::Running, app.readAll().constData());
    QElapsedTimer stopping;
    stopping.start();
    QCOMPARE(::kill(pid_t(app.processId()), SIGTERM), 0);
    // A net far above what the program needs: waiting for the lookup, it never ends.
    QVERIFY2(app.waitForFinished(10000), "not ended 10 s after SIGTERM");
    qInfo("stopped %lld ms after SIGTERM", stopping.elapsed());
    const QByteArray output = app.readAll();
    QVERIFY2(app.exitStatus() == QProcess::NormalExit, output.constData());
    QCOMPARE(app.exitCode(), 0);
}

// Quitting with an unsaved rack asks whether to save it; the signal comes while the box waits.
void TstAppTermination::openQuestionTakesItsSafeAnswer()
{
    ModelFixture fx;
    ControlCenterApp app;
    QList<int> exits;
    app.setExitHandler([&exits](int code) {
        exits << code;
        QCoreApplication::exit(code);
    });
    QVERIFY(app.start(
        {"zelmont_app", "serverAddress", "127.0.0.1", "serverPort", QString::number(freeLoopbackPort())}));
    MainWindow *window = app.mainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    InstrumentRackDockWidget *rack = window->addNamedRack(QStringLiteral("Power"), Qt::RightDockWidgetArea);
    QVERIFY(rack);
    rack->createCommandButton({QStringLiteral("B"), QString()});
    QVERIFY(rack->isWindowModified());

    bool asked = false;
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, [&] {
        if (!asked && qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            asked = true;
            app.endOnSignal();
        }
    });
    poll.start();
    // Without an answer the box would stay open: give up after a while rather than hang.
    QTimer::singleShot(10000, [] {
        if (QWidget *box = QApplication::activeModalWidget())
            box->close();
    });
    QTest::ignoreMessage(QtWarningMsg, "The changes to instrument rack \"Power\" were not saved: the control "
                                       "center was stopped by a signal");
    window->close();
    QVERIFY(asked);
    QCOMPARE(exits, QList<int>{ControlCenterApp::ExitOk});
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(!window->isVisible());
    QVERIFY(rack->isWindowModified()); // nothing was saved
}

QTEST_MAIN(TstAppTermination)
#include "tst_app_termination.moc"
