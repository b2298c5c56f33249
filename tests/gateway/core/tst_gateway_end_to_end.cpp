// The real zelmont_server, started in a temporary working directory with a configuration written
// here, and scripted control centers on loopback.

#include "closing_lines.h"
#include "gateway_process.h"
#include "gateway_test_client.h"
#include "paced_records.h"
#include "read_to_the_end.h"
#include "stop_signals.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

#include <sys/stat.h>

namespace {
using Params = GatewayProcess::Params;

class Gateway : public GatewayProcess
{
public:
    // The base parameters with no hardware interface, unless params say otherwise.
    static Params defaults(const Params &extra)
    {
        return merged(merged(baseParams(), {{"Interface", "none"}}), extra);
    }
};

// Puts `standing` at `path`: "dangling link" (to "nowhere" beside it), "link" (to `file`),
// "fifo", "file"; nothing for an empty text.
bool putInTheWay(const QString &standing, const QString &path, const QString &file)
{
    if (standing.isEmpty())
        return true;
    if (standing == "dangling link")
        return QFile::link(QFileInfo(path).dir().filePath("nowhere"), path);
    if (standing == "link")
        return QFile::link(file, path);
    if (standing == "fifo")
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write("a file of another hand\n") > 0;
}

std::unique_ptr<Gateway> startGateway(const Params &extra)
{
    auto g = std::make_unique<Gateway>();
    if (!g->writeConfig(Gateway::defaults(extra)) || !g->launch() || !g->waitListening()) {
        qWarning("gateway output: %s", g->output.constData());
        return nullptr;
    }
    return g;
}
} // namespace

class TstGatewayEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(QDir(qEnvironmentVariable("ZELMONT_BIN_DIR")).filePath("zelmont_server")),
                 "ZELMONT_BIN_DIR must name the folder of zelmont_server");
    }

    // APPINFO is answered by SRVINFO, then SRVSTATE with the connector's state.
    void identification_data()
    {
        QTest::addColumn<QString>("interface");
        QTest::addColumn<quint32>("state");
        QTest::newRow("no hardware") << "none" << 1u;
        QTest::newRow("test connector") << "TEST" << 2u;
    }
    void identification()
    {
        QFETCH(QString, interface);
        QFETCH(quint32, state);
        auto g = startGateway({{"Interface", interface}});
        QVERIFY(g);
        TestClient c;
        QVERIFY(c.connectTo(g->port));
        QVERIFY(c.identify());
        QCOMPARE(c.frames.size(), 2);
        const auto info = c.frames.at(0).srvInfo();
        QVERIFY(info);
        QCOMPARE(info->version, PROTOCOL_VERSION);
        QCOMPARE(info->srv_flags, 1u);
        QCOMPARE(info->nameText(), QString("Telbus dedicated server"));
        QVERIFY(qAbs(qint64(info->time_ms) - QDateTime::currentMSecsSinceEpoch()) < 60000);
        QCOMPARE(c.frames.at(1).srvState()->hw_state, state);
    }

    // A command with tag 7 is echoed to every identified client, the tag only in the sender's
    // copy; the status tells whether the connector took it.
    void commandEcho_data()
    {
        QTest::addColumn<QString>("interface");
        QTest::addColumn<quint32>("status");
        QTest::newRow("not ready") << "none" << 0u;
        QTest::newRow("ready") << "TEST" << 1u;
    }
    void commandEcho()
    {
        QFETCH(QString, interface);
        QFETCH(quint32, status);
        auto g = startGateway({{"Interface", interface}});
        QVERIFY(g);
        TestClient a, b;
        QVERIFY(a.connectTo(g->port) && a.identify());
        QVERIFY(b.connectTo(g->port) && b.identify());
        a.frames.clear();
        b.frames.clear();
        const telbus_message cmd = testMessage(0x0102, QByteArray::fromHex("a1b2c3"));
        a.send(buildMsg2SatFrame(cmd, 7));
        QVERIFY(a.waitFrames(1));
        QVERIFY(b.waitFrames(1));
        const Msg2AppFrame ra = a.records().at(0), rb = b.records().at(0);
        QCOMPARE(ra.header.tag, 7u);
        QCOMPARE(rb.header.tag, 0u);
        for (const Msg2AppFrame &r : {ra, rb}) {
            QCOMPARE(r.header.dir, 1u);
            QCOMPARE(r.header.status, status);
            QCOMPARE(r.message, cmd);
            QVERIFY(!r.ax25);
        }
        QCOMPARE(ra.header.stamp_id, rb.header.stamp_id);
        // The next command gets a larger stamp.
        b.send(buildMsg2SatFrame(cmd, 8));
        QVERIFY(a.waitFrames(2));
        QVERIFY(a.records().at(1).header.stamp_id > ra.header.stamp_id);
        QCOMPARE(a.records().at(1).header.tag, 0u);
    }

    // At the gateway's own bound and grace: a control center that reads steadily, slower than a
    // second one sends, stays connected far beyond the grace (the sender is held to its pace), and
    // both get every record in order, intact.
    void steadyReaderKeptAtDefaults()
    {
        auto g = startGateway({{"Interface", "TEST"}, {"TelbusLogDisable", "1"}});
        QVERIFY(g);
        TestClient sender, reader;
        QVERIFY(sender.connectTo(g->port) && sender.identify());
        QVERIFY(reader.connectTo(g->port) && reader.identify());
        sender.frames.clear();
        reader.frames.clear();
        reader.socket.setReadBufferSize(64 * 1024);
        // 5,000 records/s read in steps of 10 ms, for three graces of 5 s and more. A pass of this
        // loop that came late (a loaded machine) reads the ticks it missed, so the pace holds.
        const int perTick = 50 * 116;
        quint32 sent = 0;
        QByteArray readerBytes;
        QElapsedTimer clock, tick;
        qint64 ticksRead = 0;
        clock.start();
        tick.start();
        while (clock.elapsed() < 17000 && reader.socket.state() == QAbstractSocket::ConnectedState) {
            sender.pump();
            QByteArray burst;
            while (sent < quint32(sender.frames.size()) + 4000)
                burst += buildMsg2SatFrame(testMessage(0x30, pacedData(sent++)), 1);
            if (!burst.isEmpty())
                sender.socket.write(burst);
            if (const qint64 due = tick.elapsed() / 10; due > ticksRead) {
                readerBytes += reader.socket.read(perTick * qMin<qint64>(due - ticksRead, 20));
                ticksRead = due;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            sender.socket.waitForReadyRead(1);
        }
        QCOMPARE(reader.socket.state(), QAbstractSocket::ConnectedState);
        reader.reader.append(readerBytes);
        reader.socket.setReadBufferSize(0);
        QVERIFY(sender.waitFrames(int(sent), 60000));
        QVERIFY(reader.waitFrames(int(sent), 60000));
        QString why;
        QVERIFY2(pacedRecordsIntact(sender.records(), int(sent), &why), qPrintable(why));
        QVERIFY2(pacedRecordsIntact(reader.records(), int(sent), &why), qPrintable(why));
        g->output += g->process.readAll();
        QVERIFY2(!g->output.contains("does not read what it is sent"), g->output.constData());
    }

    // With loopback the test connector answers each command as hardware would: every client gets
    // the received copy with dir 0, status 1, tag 0 and its own, larger stamp.
    void hardwareMessagesReachEveryClient()
    {
        auto g = startGateway({{"Interface", "TEST"}, {"TestConnectorLoopback", "1"}});
        QVERIFY(g);
        TestClient a, b;
        QVERIFY(a.connectTo(g->port) && a.identify());
        QVERIFY(b.connectTo(g->port) && b.identify());
        a.frames.clear();
        b.frames.clear();
        const telbus_message cmd = testMessage(0x33, QByteArray(64, 'q'));
        a.send(buildMsg2SatFrame(cmd, 11));
        QVERIFY(a.waitFrames(2));
        QVERIFY(b.waitFrames(2));
        for (TestClient *c : {&a, &b}) {
            const QList<Msg2AppFrame> r = c->records();
            QCOMPARE(r.at(1).header.dir, 0u);
            QCOMPARE(r.at(1).header.status, 1u);
            QCOMPARE(r.at(1).header.tag, 0u);
            QCOMPARE(r.at(1).message, cmd);
            QVERIFY(r.at(1).header.stamp_id > r.at(0).header.stamp_id);
        }
    }

    // A simulator's command never reaches the connector and is echoed with dir 0, status 0; its
    // telemetry reaches the other clients with tag 0 and not itself.
    void simulatorClient()
    {
        auto g = startGateway({{"Interface", "TEST"}, {"TestConnectorLoopback", "1"}});
        QVERIFY(g);
        TestClient sim, cc;
        QVERIFY(sim.connectTo(g->port) && sim.identify(true));
        QVERIFY(cc.connectTo(g->port) && cc.identify());
        sim.frames.clear();
        cc.frames.clear();
        sim.send(buildMsg2SatFrame(testMessage(0x40, "cmd"), 5));
        QVERIFY(sim.waitFrames(1));
        QVERIFY(cc.waitFrames(1));
        QCOMPARE(sim.records().at(0).header.tag, 5u);
        QCOMPARE(cc.records().at(0).header.tag, 0u);
        for (TestClient *c : {&sim, &cc}) {
            QCOMPARE(c->records().at(0).header.dir, 0u);
            QCOMPARE(c->records().at(0).header.status, 0u);
        }
        // No loopback copy: the connector never saw it.
        QVERIFY(cc.quietFor(300));

        const telbus_message tm = testMessage(0x41, "telemetry", 5, 1);
        sim.send(buildMsg2AppFrame(tm, 0, 1, 0, 9, std::nullopt));
        QVERIFY(cc.waitFrames(2));
        const Msg2AppFrame relayed = cc.records().at(1);
        QCOMPARE(relayed.message, tm);
        QCOMPARE(relayed.header.tag, 0u);
        QCOMPARE(relayed.header.dir, 0u);
        QCOMPARE(relayed.header.status, 1u);
        QVERIFY(sim.quietFor(300));
        QCOMPARE(sim.frames.size(), 1);
    }

    void clientLimit()
    {
        auto g = startGateway({{"MaxTCPClients", "3"}});
        QVERIFY(g);
        TestClient c[4];
        for (int i = 0; i < 3; ++i)
            QVERIFY(c[i].connectTo(g->port) && c[i].identify());
        QVERIFY(c[3].connectTo(g->port));
        QVERIFY(c[3].waitDisconnected());
        QVERIFY(c[3].frames.isEmpty());
        c[1].socket.disconnectFromHost();
        QVERIFY(c[1].waitDisconnected());
        QVERIFY(g->waitOutput("TCP client disconnected"));
        TestClient again;
        QVERIFY(again.connectTo(g->port));
        QVERIFY(again.identify());
    }

    void unidentifiedCommandRefused()
    {
        auto g = startGateway({{"Interface", "TEST"}, {"TestConnectorLoopback", "1"}});
        QVERIFY(g);
        TestClient watcher, raw;
        QVERIFY(watcher.connectTo(g->port) && watcher.identify());
        watcher.frames.clear();
        QVERIFY(raw.connectTo(g->port));
        raw.send(buildMsg2SatFrame(testMessage(0x50, "x"), 3));
        QVERIFY(watcher.quietFor(400));
        QVERIFY(raw.frames.isEmpty());
        QVERIFY(g->waitOutput("has not identified itself refused"));
        QCOMPARE(g->stop(), 0);
        const QStringList csv = g->files("logs/telbus", "*.csv");
        QVERIFY(csv.isEmpty());
    }

    // One CSV line per message, with the stamp the clients saw, in order; written out on quit.
    void messageLogMatchesStamps_data()
    {
        QTest::addColumn<QString>("threads");
        QTest::newRow("written on the GUI thread") << "0";
        QTest::newRow("writer thread") << "2";
    }
    void messageLogMatchesStamps()
    {
        QFETCH(QString, threads);
        auto g =
            startGateway({{"Interface", "TEST"}, {"TestConnectorLoopback", "1"}, {"NumLogThreads", threads}});
        QVERIFY(g);
        TestClient a;
        QVERIFY(a.connectTo(g->port) && a.identify());
        a.frames.clear();
        const int n = 5;
        for (int i = 0; i < n; ++i)
            a.send(buildMsg2SatFrame(testMessage(quint16(0x60 + i), QByteArray(i, char(i))), quint32(i + 1)));
        QVERIFY(a.waitFrames(2 * n));
        QMap<quint64, QByteArray> seen; // stamp -> "O" or "I"
        for (const Msg2AppFrame &r : a.records())
            seen.insert(r.header.stamp_id, r.header.dir == 1 ? "O" : "I");
        QCOMPARE(seen.size(), 2 * n);
        QCOMPARE(g->stop(), 0);

        const QStringList csv = g->files("logs/telbus", "*.csv");
        QCOMPARE(csv.size(), 1);
        QFile f(g->dir.filePath("logs/telbus/" + csv.at(0)));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QList<QByteArray> lines = f.readAll().split('\n');
        lines.removeAll(QByteArray());
        QCOMPARE(lines.size(), 2 * n + 1);
        QVERIFY(lines.at(0).startsWith("Date and Time[ms]; Stamp;"));
        quint64 previous = 0;
        for (int i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> fields = lines.at(i).split(';');
            const quint64 stamp = fields.at(1).toULongLong();
            QVERIFY(stamp > previous);
            previous = stamp;
            QVERIFY2(seen.contains(stamp), lines.at(i).constData());
            QCOMPARE(fields.at(2), seen.take(stamp));
            if (fields.at(2) == "O")
                QCOMPARE(fields.at(7), QByteArray("OK"));
        }
        QVERIFY(seen.isEmpty());
    }

    // SIGTERM, SIGINT and SIGHUP (run-system.sh's stop, Ctrl-C, a closed session) end the gateway the
    // normal way with 0; started in the background of a script (SIGINT ignored), a Ctrl-C meant for
    // another program leaves it serving.
    void signalEndsTheGatewayNormally_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("intIgnoredAtStart");
        QTest::newRow("SIGTERM") << int(SIGTERM) << false;
        QTest::newRow("SIGINT") << int(SIGINT) << false;
        QTest::newRow("SIGHUP") << int(SIGHUP) << false;
        QTest::newRow("SIGINT ignored at start, then SIGTERM") << int(SIGTERM) << true;
    }
    void signalEndsTheGatewayNormally()
    {
        QFETCH(int, signal);
        QFETCH(bool, intIgnoredAtStart);
        // Started as from a terminal's foreground, whatever started this test.
        stop_signals::startFromTheForeground();
        Gateway g;
        QVERIFY(g.writeConfig(Gateway::defaults({})));
        if (intIgnoredAtStart) {
            g.process.setWorkingDirectory(g.dir.path());
            g.process.setProcessChannelMode(QProcess::MergedChannels);
            stop_signals::startWithIntIgnored(g.process, Gateway::serverBinary(), g.arguments);
            QVERIFY(g.process.waitForStarted(5000));
        } else {
            QVERIFY(g.launch());
        }
        QVERIFY2(g.waitListening(), g.output.constData());
        const pid_t pid = pid_t(g.process.processId());
        if (intIgnoredAtStart) {
            QCOMPARE(::kill(pid, SIGINT), 0);
            QVERIFY2(!g.process.waitForFinished(1500), g.output.constData());
            TestClient c;
            QVERIFY(c.connectTo(g.port) && c.identify());
        }
        QCOMPARE(::kill(pid, signal), 0);
        QVERIFY(g.process.waitForFinished(10000));
        g.output += g.process.readAll();
        QCOMPARE(g.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(g.process.exitCode(), 0);
        QByteArray text;
        QVERIFY2(g.readErrorLog(&text), "not one error log");
        QCOMPARE(text.count("Termination signal received"), 1);
    }

    // SIGTERM while a control center is behind (it holds 5.8 MB of records, most of them still in the
    // gateway): one that reads again once the signal is sent gets every record, then the end of the
    // stream (within the gateway's bound of 1.5 s, which is some five times what it needs). One
    // that never reads holds the stop to its bound (1.5 s) and is named in the error log with the
    // bytes it was not sent; the gateway ends with 0 all the same, and once it reads the control
    // center gets all but those bytes.
    void stopDeliversWhatWasRelayed_data()
    {
        QTest::addColumn<bool>("reads");
        QTest::newRow("a control center that pauses") << true;
        QTest::newRow("one that never reads") << false;
    }
    void stopDeliversWhatWasRelayed()
    {
        QFETCH(bool, reads);
        auto g = startGateway({{"Interface", "TEST"}, {"TelbusLogDisable", "1"}});
        QVERIFY(g);
        TestClient sender, reader;
        QVERIFY(sender.connectTo(g->port) && sender.identify());
        QVERIFY(reader.connectTo(g->port) && reader.identify());
        sender.frames.clear();
        reader.frames.clear();
        reader.socket.setReadBufferSize(1024);
        reader.socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 32 * 1024);
        const quint16 readerPort = reader.socket.localPort();
        const int count = 50000;
        QByteArray burst;
        for (int i = 0; i < count; ++i)
            burst += buildMsg2SatFrame(testMessage(0x30, pacedData(quint32(i))), 1);
        sender.socket.write(burst);
        // Every echo back: the reader's copies are in the gateway too.
        QVERIFY(sender.waitFrames(count, 60000));
        const qint64 total =
            qint64(count) * buildMsg2AppFrame(testMessage(0x30, pacedData(0)), 1, 1, 1, 0).size();

        QElapsedTimer sinceTerm;
        sinceTerm.start();
        QCOMPARE(::kill(pid_t(g->process.processId()), SIGTERM), 0);
        if (!reads)
            QVERIFY(g->process.waitForFinished(20000));
        const qint64 stopMs = sinceTerm.elapsed();
        QByteArray got;
        QVERIFY(readToTheEnd(reader.socket, &got, 20000));
        QVERIFY(g->process.state() == QProcess::NotRunning || g->process.waitForFinished(20000));
        QCOMPARE(g->process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(g->process.exitCode(), 0);
        QByteArray errorLog;
        QVERIFY2(g->readErrorLog(&errorLog), "not one error log");
        const QString text = QString::fromUtf8(errorLog);
        reader.reader.append(got);
        reader.pump();
        QString why;
        if (reads) {
            QCOMPARE(got.size(), total);
            QVERIFY2(pacedRecordsIntact(reader.records(), count, &why), qPrintable(why));
            QVERIFY2(!text.contains("did not take"), qPrintable(text));
            return;
        }
        QVERIFY2(stopMs >= 1500, qPrintable(QString::number(stopMs)));
        // The time and ": " stand before the line in the error log.
        const QString who =
            QStringLiteral("TCP client \"Telbus control center\" (127.0.0.1:%1)").arg(readerPort);
        QString line;
        for (const QString &l : text.split('\n'))
            if (l.contains(who))
                line = l.mid(l.indexOf(QStringLiteral(": ")) + 2);
        const QRegularExpressionMatch m = notTakenLine(who, 1500).match(line);
        QVERIFY2(m.hasMatch(), qPrintable(text));
        const qint64 notSent = m.captured(1).toLongLong();
        QVERIFY2(notSent > 0, qPrintable(m.captured(0)));
        QCOMPARE(got.size(), total - notSent);
        const int whole = int((total - notSent) / (total / count));
        QVERIFY2(pacedRecordsIntact(reader.records(), whole, &why), qPrintable(why));
    }

    // No display at all: the headless gateway runs, serves and keeps its error log.
    void headlessWithoutDisplay()
    {
        Gateway g;
        QVERIFY(g.writeConfig(Gateway::defaults({{"ErrorLogFile", "logs/a/b/error_log"}})));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        QVERIFY2(g.launch(env), qPrintable(g.process.errorString()));
        QVERIFY2(g.waitListening(), g.output.constData());
        TestClient c;
        QVERIFY(c.connectTo(g.port) && c.identify());
        QCOMPARE(g.stop(), 0);
        const QStringList logs = g.files("logs/a/b", "error_log*.txt");
        QCOMPARE(logs.size(), 1);
        QVERIFY(QRegularExpression("^error_log\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\\.txt$")
                    .match(logs.at(0))
                    .hasMatch());
        QFile f(g.dir.filePath("logs/a/b/" + logs.at(0)));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        QVERIFY(text.startsWith("Server started at "));
        QVERIFY(text.contains("Incorrect HW interface selected!"));
        // The gateway's own lines as they stand, not quoted.
        QVERIFY2(
            QRegularExpression("\\n\\d\\d:\\d\\d:\\d\\d: Telbus server ver\\.\\d+ started at port \\d+\\n\\n")
                .match(QString::fromUtf8(text))
                .hasMatch(),
            text.constData());
        QVERIFY(text.contains("New TCP connection"));
        QVERIFY(text.contains("Termination signal received"));
        // The missing hardware is reported once, not at every retry.
        QCOMPARE(text.count("Incorrect HW interface selected!"), 1);
    }

    // The error log's name follows from the start time, so anyone who may write into its folder
    // can put pipes at the names of the coming seconds: the start neither waits on one (it would
    // never listen, nor end on SIGTERM) nor takes it, but makes its log under the next suffix.
    void pipesAtTheComingErrorLogNames()
    {
        Gateway g;
        QVERIFY(g.writeConfig(Gateway::defaults({})));
        QVERIFY(QDir(g.dir.path()).mkpath("logs"));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QStringList pipes;
        for (int s = 0; s < 15; ++s) {
            pipes << "error_log" + now.addSecs(s).toString("yyyy-MM-dd_hh-mm-ss") + ".txt";
            QCOMPARE(::mkfifo(QFile::encodeName(g.dir.filePath("logs/" + pipes.last())).constData(), 0600),
                     0);
        }
        QElapsedTimer sinceStart;
        sinceStart.start();
        QVERIFY2(g.launch(), qPrintable(g.process.errorString()));
        QVERIFY2(g.waitListening(), g.output.constData());
        TestClient c;
        QVERIFY(c.connectTo(g.port) && c.identify());
        const qint64 answeredAfter = sinceStart.elapsed();
        // A start that waited on a pipe would never listen (no reader ever comes). The bound is a net
        // only: a start later than the pipes' names would not meet them; on a busy machine the start
        // alone takes seconds.
        QVERIFY2(answeredAfter < 10000, qPrintable(QString::number(answeredAfter)));
        QCOMPARE(g.stop(), 0);
        QCOMPARE(g.process.exitStatus(), QProcess::NormalExit);
        const QStringList logs = g.files("logs", "error_log*-1.txt");
        QCOMPARE(logs.size(), 1);
        QVERIFY2(pipes.contains(QString(logs.at(0)).replace("-1.txt", ".txt")), qPrintable(logs.at(0)));
        for (const QString &pipe : pipes) {
            struct stat st;
            QVERIFY(::lstat(QFile::encodeName(g.dir.filePath("logs/" + pipe)).constData(), &st) == 0);
            QVERIFY(S_ISFIFO(st.st_mode));
        }
        QFile f(g.dir.filePath("logs/" + logs.at(0)));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        QVERIFY(text.startsWith("Server started at "));
        QVERIFY2(text.contains("is taken (a named pipe)"), text.constData());
        QVERIFY(text.contains("New TCP connection"));
    }

    // What stands in the way of the error log's folder is said, as the terminal says it.
    void headlessFailuresEndWithMinusOne_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("standing");   // what stands at server_logs
        QTest::addColumn<QByteArray>("message"); // %1: the working directory
        QTest::newRow("error log") << "ErrorLogFile"
                                   << "blocker/x/error_log" << QString()
                                   << QByteArray(
                                          "Cannot create error log file. %1/blocker is a file, not a folder");
        const QString inLogs = "server_logs/error_log";
        const QByteArray failed = "Cannot create error log file. %1/server_logs is ";
        QTest::newRow("error log, a link to nothing")
            << "ErrorLogFile" << inLogs << "dangling link"
            << failed + "a symbolic link to %1/nowhere that does not exist";
        QTest::newRow("error log, a link to a file")
            << "ErrorLogFile" << inLogs << "link" << failed + "a symbolic link, not a folder";
        QTest::newRow("error log, a FIFO")
            << "ErrorLogFile" << inLogs << "fifo" << failed + "a named pipe, not a folder";
        QTest::newRow("error log, a file")
            << "ErrorLogFile" << inLogs << "file" << failed + "a file, not a folder";
        QTest::newRow("client port") << "TcpPort"
                                     << "busy" << QString()
                                     << QByteArray("Critical : Unable to start the server: ");
    }
    void headlessFailuresEndWithMinusOne()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, standing);
        QFETCH(QByteArray, message);
        QTcpServer occupant;
        QVERIFY(occupant.listen(QHostAddress::Any));
        if (value == "busy")
            value = QString::number(occupant.serverPort());
        Gateway g;
        QFile blocker(g.dir.filePath("blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY(putInTheWay(standing, g.dir.filePath("server_logs"), g.dir.filePath("blocker")));
        QVERIFY(g.writeConfig(Gateway::defaults({{key, value}})));
        QVERIFY2(g.launch(), qPrintable(g.process.errorString()));
        QVERIFY(g.process.waitForFinished(10000));
        g.output += g.process.readAll();
        QCOMPARE(g.process.exitCode(), 255);
        message.replace("%1", QFile::encodeName(QFileInfo(g.dir.path()).canonicalFilePath()));
        QVERIFY2(g.output.contains(message), g.output.constData());
        QCOMPARE(QFileInfo(g.dir.filePath("blocker")).size(), 0);
    }

    // The message log's folder likewise: the gateway says why and runs on.
    void messageLogFolderSaysWhatIsInTheWay_data()
    {
        QTest::addColumn<QString>("standing"); // what stands at msg_logs
        QTest::addColumn<QByteArray>("why");   // %1: the working directory
        QTest::newRow("a link to nothing")
            << "dangling link"
            << QByteArray("%1/msg_logs is a symbolic link to %1/nowhere that does not exist");
        QTest::newRow("a link to a file")
            << "link" << QByteArray("%1/msg_logs is a symbolic link, not a folder");
        QTest::newRow("a FIFO") << "fifo" << QByteArray("%1/msg_logs is a named pipe, not a folder");
        QTest::newRow("a file") << "file" << QByteArray("%1/msg_logs is a file, not a folder");
    }
    void messageLogFolderSaysWhatIsInTheWay()
    {
        QFETCH(QString, standing);
        QFETCH(QByteArray, why);
        Gateway g;
        QFile blocker(g.dir.filePath("blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY(putInTheWay(standing, g.dir.filePath("msg_logs"), g.dir.filePath("blocker")));
        QVERIFY(g.writeConfig(Gateway::defaults({{"TelbusLogFile", "msg_logs/telbus"}})));
        QVERIFY2(g.launch(), qPrintable(g.process.errorString()));
        QVERIFY2(g.waitListening(), g.output.constData());
        QCOMPARE(g.stop(), 0);
        why.replace("%1", QFile::encodeName(QFileInfo(g.dir.path()).canonicalFilePath()));
        QVERIFY2(g.output.contains("Cannot create the message log folder msg_logs/telbus (" + why + ")"),
                 g.output.constData());
        QCOMPARE(QFileInfo(g.dir.filePath("blocker")).size(), 0);
    }

    // No configuration file: the built-in default on 2323, with its window (offscreen here), or
    // headless by the command line, with no display at all.
    void builtInDefaultListensOn2323_data()
    {
        QTest::addColumn<bool>("headless");
        QTest::newRow("window") << false;
        QTest::newRow("--headless") << true;
    }
    void builtInDefaultListensOn2323()
    {
        QFETCH(bool, headless);
        {
            QTcpServer probe;
            if (!probe.listen(QHostAddress::Any, 2323))
                QSKIP("port 2323 is in use on this machine");
        }
        Gateway g;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (headless) {
            env.remove("DISPLAY");
            env.remove("WAYLAND_DISPLAY");
            env.remove("QT_QPA_PLATFORM");
            g.arguments << "--headless";
        } else {
            env.insert("QT_QPA_PLATFORM", "offscreen");
        }
        QVERIFY2(g.launch(env), qPrintable(g.process.errorString()));
        QVERIFY2(g.waitListening(), g.output.constData());
        QCOMPARE(g.port, quint16(2323));
        // The default's adapter is not here: one warning that names the interface and the way to
        // choose another, no error. The status window reports the state it shows, "Hardware not
        // init", at critical level; headless the state report stays a warning.
        QVERIFY2(g.output.contains("The configured interface is UsbTin (USBtinPortName /dev/ttyACM0)"),
                 g.output.constData());
        QStringList criticals;
        for (const QByteArray &line : g.output.split('\n'))
            if (line.contains("Critical"))
                criticals << QString::fromUtf8(line).trimmed();
        criticals.removeDuplicates();
        QCOMPARE(criticals, headless ? QStringList() : QStringList{"Critical : Hardware not init"});
        if (headless)
            QVERIFY2(g.output.contains("Hardware not init"), g.output.constData());
        TestClient c;
        QVERIFY(c.connectTo(2323) && c.identify());
        QCOMPARE(c.frames.at(0).type, TYPE_SRVINFO);
        QCOMPARE(c.frames.at(1).type, TYPE_SRVSTATE);
        QCOMPARE(g.stop(), 0);
        QCOMPARE(g.files("server_logs", "error_log*.txt").size(), 1);
    }
};

QTEST_GUILESS_MAIN(TstGatewayEndToEnd)
#include "tst_gateway_end_to_end.moc"
