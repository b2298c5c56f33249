// scripts/run-system.sh as an operator starts it (without a display, on a client port and a run
// folder of the test's own): the gateway and the satellite simulator it starts answer a headless
// control center's ping.que, move the PDU telemetry, take the sample firmware image and give the
// terminal's default bridge port a shell; Ctrl-C (SIGINT to the script's whole process group, as a
// terminal sends it) stops everything through the script, in order, and leaves nothing running.
// The script's files never go through a link or onto a pipe put at their names.

#include "can_frames.h"
#include "child_processes.h"
#include "free_loopback_port.h"
#include "gateway_process.h"
#include "script_processes.h"
#include "quiet_operator_dialogs.h"
#include "read_only_table_model.h"
#include "stop_signals.h"
#include "table_model_firmware_port.h"
#include "telbus_data_model.h"
#include "telbus_fw_manager.h"
#include "telbus_fw_manager_dialog.h"
#include "telbus_table_record.h"
#include "tgd_tcp_client.h"
#include "tree_item.h"
#include "tree_model.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QCryptographicHash>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QtTest>

#include <QThread>

#include <atomic>
#include <csignal>
#include <iterator>
#include <memory>
#include <pthread.h>
#include <linux/kcmp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace script_processes;

namespace {

// The bridge of the simulated device with a shell (0x0F), which the run script configures.
constexpr quint16 kShellBridgePort = 60015;

// The process and all its descendants, found through /proc.
QList<qint64> descendants(qint64 pid)
{
    QList<qint64> out;
    for (qint64 c : childProcesses(pid))
        out << c << descendants(c);
    return out;
}

QByteArray command(qint64 pid)
{
    return readFile(QStringLiteral("/proc/%1/comm").arg(pid)).trimmed();
}

// A regular file itself at the path, no link or pipe.
bool regularFile(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// A signal set of the process from its status: "SigIgn" (ignored) or "SigBlk" (blocked).
quint64 signalSet(qint64 pid, const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().toULongLong(nullptr, 16);
    return 0;
}

bool ignores(qint64 pid, int signal)
{
    return (signalSet(pid, "SigIgn") >> (signal - 1)) & 1;
}

bool blocks(qint64 pid, int signal)
{
    return (signalSet(pid, "SigBlk") >> (signal - 1)) & 1;
}

// The script in a session and process group of its own, as a terminal runs it.
bool startScript(ChildProcess &script, const QProcessEnvironment &env, const QStringList &options = {})
{
    script.process.setProcessEnvironment(env);
    script.process.setProcessChannelMode(QProcess::MergedChannels);
    script.process.start(
        "setsid", QStringList{"bash", ZELMONT_SOURCE_DIR "/scripts/run-system.sh", "--no-build"} + options);
    return script.process.waitForStarted(5000);
}

// Signals a careless launcher leaves ignored or blocked, none of which the system's programs set.
const int kLeftIgnored[] = {SIGVTALRM, SIGUSR1, SIGPROF};
const int kLeftBlocked[] = {SIGUSR2, SIGXCPU};

// The script started as by such a launcher: the test's dispositions and the calling thread's mask
// are what the child starts with, so both are changed around the start only.
bool startScriptCarelessly(ChildProcess &script, const QProcessEnvironment &env, const QStringList &options)
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction before[std::size(kLeftIgnored)];
    for (size_t i = 0; i < std::size(kLeftIgnored); ++i)
        ::sigaction(kLeftIgnored[i], &ignore, &before[i]);
    sigset_t block;
    sigset_t mask;
    sigemptyset(&block);
    for (int s : kLeftBlocked)
        sigaddset(&block, s);
    ::pthread_sigmask(SIG_BLOCK, &block, &mask);
    const bool started = startScript(script, env, options);
    ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    for (size_t i = 0; i < std::size(kLeftIgnored); ++i)
        ::sigaction(kLeftIgnored[i], &before[i], nullptr);
    return started;
}

// Ctrl-C at the script's terminal: SIGINT to its whole group, the programs it started among them.
// Each of them ignores SIGINT, so only the script's own stop ends them; the device's real shell, in
// a session of its own, does not: Ctrl-C from the bridge's client reaches it and its commands.
void pressCtrlC(ChildProcess &script, const QList<QByteArray> &programs = {"zelmont_server", "satellite_sim"})
{
    const pid_t pid = pid_t(script.process.processId());
    // setsid did not fork: the script leads a group of its own, never the test's.
    QCOMPARE(::getpgid(pid), pid);
    QVERIFY(::getpgid(pid) != ::getpgrp());
    const QList<qint64> started = descendants(pid);
    QList<QByteArray> names;
    for (qint64 p : started) {
        names << command(p);
        const bool shell = ::getsid(pid_t(p)) != ::getsid(pid);
        QVERIFY2(ignores(p, SIGINT) != shell, qPrintable(QString("%1 (pid %2) %3 SIGINT")
                                                             .arg(QString(names.last()))
                                                             .arg(p)
                                                             .arg(shell ? "ignores" : "does not ignore")));
    }
    for (const QByteArray &program : programs)
        QVERIFY2(names.contains(program), qPrintable(program + " is not running: " + script.output));
    QCOMPARE(::kill(-pid, SIGINT), 0);
    QVERIFY(script.process.waitForFinished(20000));
    script.output += script.process.readAll();
    QVERIFY2(script.output.contains("Stopping the system."), script.output.constData());
    QVERIFY2(!script.output.contains("by force"), script.output.constData());
    QCOMPARE(script.process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(script.process.exitCode() == 0, script.output.constData());
    for (qint64 p : started)
        QTRY_VERIFY2_WITH_TIMEOUT(!alive(p), qPrintable(QString("pid %1 outlived the script").arg(p)), 5000);
}

// Replaces each new entry of a folder that bears a file's name, or a temporary name made from it
// (".name.…"), by a link to a target the moment it appears, as someone who can write in the run
// folder could. The link is renamed over the entry, which no inotify creation reports again.
class LinkPlanter
{
public:
    LinkPlanter(const QString &folder, const QString &name, const QString &target)
        : m_folder(QFile::encodeName(folder)), m_name(QFile::encodeName(name)), m_target(QFile::encodeName(target))
    {
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd >= 0 && ::inotify_add_watch(m_fd, m_folder.constData(), IN_CREATE) >= 0) {
            m_thread = QThread::create([this] { run(); });
            m_thread->start();
        }
    }
    ~LinkPlanter()
    {
        m_stop = true;
        if (m_thread) {
            m_thread->wait();
            delete m_thread;
        }
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool watching() const { return m_thread != nullptr; }
    int planted() const { return m_planted; }

private:
    void run()
    {
        int n = 0;
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            alignas(inotify_event) char buf[8192];
            const ssize_t got = ::read(m_fd, buf, sizeof buf);
            for (ssize_t at = 0; got > 0 && at < got;) {
                const auto *ev = reinterpret_cast<const inotify_event *>(buf + at);
                at += ssize_t(sizeof(inotify_event) + ev->len);
                const QByteArray entry(ev->len ? ev->name : "");
                if (entry != m_name && !entry.startsWith("." + m_name + "."))
                    continue;
                const QByteArray side = m_folder + "/.planted." + QByteArray::number(n++);
                if (::symlink(m_target.constData(), side.constData()) == 0 &&
                    ::rename(side.constData(), (m_folder + "/" + entry).constData()) == 0)
                    ++m_planted;
            }
        }
    }

    QByteArray m_folder, m_name, m_target;
    int m_fd = -1;
    QThread *m_thread = nullptr;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_planted{0};
};

mode_t fileMode(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Entries of the folder under the file's temporary names (".name.…").
QStringList temporaryNames(const QString &path)
{
    const QFileInfo f(path);
    return QDir(f.path()).entryList({"." + f.fileName() + ".*"}, QDir::AllEntries | QDir::Hidden | QDir::System);
}

} // namespace

class TestRunSystem : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void firstStartAnswersAndCtrlCStopsEverything();
    void startRefreshesOnlyTheSamplesNobodyChanged();
    void ctrlCStopsEveryProgramButReachesTheDeviceShell();
    void noFileIsWrittenThroughALinkOrOntoAPipe_data();
    void noFileIsWrittenThroughALinkOrOntoAPipe();
    void aTakenClientPortIsNamed_data();
    void aTakenClientPortIsNamed();

private:
    static QProcessEnvironment scriptEnvironment(const QString &runDir, quint16 port);
};

QProcessEnvironment TestRunSystem::scriptEnvironment(const QString &runDir, quint16 port)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.insert("BUILD_DIR", QFileInfo(zelmontBinDir()).path());
    env.insert("ZELMONT_RUN_DIR", runDir);
    env.insert("ZELMONT_PORT", QString::number(port));
    return env;
}

// Both cases start the whole system through the script.
void TestRunSystem::initTestCase()
{
    // As from a terminal's foreground, whatever started the test: a shell started with SIGINT
    // ignored could not trap it.
    stop_signals::startFromTheForeground();
    const QString bin = zelmontBinDir();
    for (const char *p : {"zelmont_server", "zelmont_app", "zelmont_telnet", "satellite_sim"})
        if (!QFile::exists(QDir(bin).filePath(p)))
            QSKIP("the programs are not built in this tree");
}

void TestRunSystem::firstStartAnswersAndCtrlCStopsEverything()
{
    const QString bin = zelmontBinDir();
    QTemporaryDir run;
    const quint16 port = freeLoopbackPort();
    QVERIFY(port != 0);

    // The bridge port follows the simulated shell device, not the client port: while another system
    // holds it, the shell check below would reach that system's shell instead of this one's.
    bool bridgePortFree = false;
    {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, kShellBridgePort);
        bridgePortFree = !probe.waitForConnected(2000);
    }

    const QProcessEnvironment env = scriptEnvironment(run.path(), port);
    ChildProcess script;
    QVERIFY(startScript(script, env));
    QVERIFY2(script.waitOutput("System running", 30000), script.output.constData());

    // The headless control center runs ping.que from the run folder, on the sample configuration
    // as it is, and exits 0.
    QProcess app;
    app.setProcessEnvironment(env);
    app.setWorkingDirectory(run.path());
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(QDir(bin).filePath("zelmont_app"),
              {"DisableGUI", "1", "AutoLoadQueue", "resources/queues/ping.que", "AutoExitQueue", "1",
               "serverAddress", "127.0.0.1", "serverPort", QString::number(port)});
    QVERIFY(app.waitForFinished(60000));
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QVERIFY2(app.exitCode() == 0, app.readAll().constData());

    // Its regular log: the Pong, and PowerStatus moving, within 5 s of its first record. Timed on
    // the program's own stamps: on a busy machine its start alone may take longer than that.
    const QStringList logs = QDir(run.filePath("logs")).entryList({"HistoryLog_*.csv"}, QDir::Files);
    QCOMPARE(logs.size(), 1);
    QFile log(run.filePath("logs/" + logs.first()));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QList<QPair<QDateTime, QList<QByteArray>>> records;
    for (const QByteArray &line : log.readAll().split('\n')) {
        const QList<QByteArray> f = line.split(';');
        if (f.size() < 9)
            continue;
        QDateTime t = QDateTime::fromString(QString::fromLatin1(f[0]), "yy_MM_dd hh:mm:ss.zzz");
        t.setTimeSpec(Qt::UTC);
        t = t.addYears(100); // two-digit years read as 19xx
        if (t.isValid())
            records.append({t, f});
    }
    QVERIFY(!records.isEmpty());
    QDateTime first = records.first().first;
    for (const auto &r : qAsConst(records))
        first = qMin(first, r.first);
    bool pong = false;
    QSet<QByteArray> power;
    for (const auto &[t, f] : qAsConst(records)) {
        if (t > first.addSecs(5) || f[2] != "I")
            continue;
        if (f[3] == "A" && f[5].trimmed() == "11")
            pong = true;
        if (f[3] == "B" && f[5].trimmed() == "41")
            power << f[8].trimmed();
    }
    QVERIFY(pong);
    QVERIFY2(power.size() >= 2, qPrintable(QString::number(power.size())));

    // The terminal's default bridge port reaches the simulated device's shell.
    if (bridgePortFree) {
        QTcpSocket telnet;
        telnet.connectToHost(QHostAddress::LocalHost, kShellBridgePort);
        QVERIFY(telnet.waitForConnected(5000));
        QByteArray shell;
        for (int i = 0; i < 100 && !shell.contains("hello from the test"); ++i) {
            if (i % 20 == 0) // the bridge approves its client first: type again until it answers
                telnet.write("echo hello from the test\r");
            telnet.waitForReadyRead(100);
            shell += telnet.readAll();
        }
        QVERIFY2(shell.contains("hello from the test\r\n"), shell.constData());
        telnet.close();
    } else {
        qInfo("Port %d was taken before the start (another system runs on this machine): the shell "
              "check is skipped.",
              int(kShellBridgePort));
    }

    // A firmware transfer of the sample image, set up by the dialog from the run folder's samples.
    const QString oldCwd = QDir::currentPath();
    QDir::setCurrent(run.path());
    {
        TelbusDataModel descriptions;
        descriptions.loadAllDevices();
        TreeModel tree(&descriptions, {QStringLiteral("resources/maps/map.xml")});
        TgdTcpClient link(QStringLiteral("127.0.0.1"), port);
        link.startClient();
        QTRY_COMPARE_WITH_TIMEOUT(link.shownHwState(), TelbusTCPclient::HwConnOk, 10000);
        ReadOnlyTableModel history(&tree);
        TableModelFirmwarePort firmwarePort(&history);
        QuietOperatorDialogs dialogs;
        TelbusFWManager fw(&tree, &firmwarePort);
        fw.setOperatorDialogs(&dialogs);
        TelbusFWManagerDialog dlg(&tree, &fw, &dialogs);
        connect(&history, &TelbusTableModel::signalSendFromHistory, &link, &TgdTcpClient::can_send_from_que);
        connect(&link, &TgdTcpClient::telbus_RX_message, &history,
                [&history](telbus_message msg, QByteArray data, tgs_telbus_to_app_t head, QString) {
                    if (head.tag == 0 && head.dir == 0)
                        history.slotNewFromTelbus(msg, data);
                });
        dlg.chooseDevice(tree.findPacketItem(0xa, 0x10)->parentItem());
        dlg.fileEdit()->setText(run.filePath("resources/firmware/sample.bin"));
        QSignalSpy done(&fw, &TelbusFWManager::finished);
        QTest::mouseClick(dlg.transmitButton(), Qt::LeftButton);
        const bool finished = done.wait(60000);
        QDir::setCurrent(oldCwd);
        QVERIFY2(finished, qPrintable(fw.statusText()));
        QCOMPARE(done.first().first().toBool(), true);
        QCOMPARE(fw.statusText(), QString("Transfer complete"));
    }
    QDir::setCurrent(oldCwd);

    // The simulator used everything it was sent and sent nothing the bus refused.
    const QByteArray simLog = readFile(run.filePath("logs/satellite_sim.log"));
    for (const char *bad : {"transport error", "rules:", "ignored", "not sent", "did not take"})
        QVERIFY2(!simLog.contains(bad), simLog.constData());

    // Ctrl-C: the script and everything it started end, in order.
    pressCtrlC(script);
}

// A run folder from an earlier start: files the operator changed stay, files nobody touched since
// they were copied are brought up to date, missing ones come back.
void TestRunSystem::startRefreshesOnlyTheSamplesNobodyChanged()
{
    QTemporaryDir run;
    const QString src = ZELMONT_SOURCE_DIR "/resources/";
    const QString res = run.filePath("resources/");
    // The operator's configuration, and a description the operator edited after it was copied.
    QVERIFY(writeFile(res + "telbus_config.xml", "<Config><!-- mine --></Config>\n"));
    QVERIFY(writeFile(res + "devices/radio.xml", "<Device><!-- edited --></Device>\n"));
    // An older sample nobody touched, as the last start copied it.
    const QByteArray oldMap = "<Orbitak><!-- an older sample --></Orbitak>\n";
    QVERIFY(writeFile(res + "maps/map.xml", oldMap));
    const QByteArray oldSum = QCryptographicHash::hash(oldMap, QCryptographicHash::Sha256).toHex();
    const QByteArray shippedRadio =
        QCryptographicHash::hash(readFile(src + "devices/radio.xml"), QCryptographicHash::Sha256).toHex();
    QVERIFY(writeFile(res + ".samples.sha256",
                      oldSum + " maps/map.xml\n" + shippedRadio + " devices/radio.xml\n"));

    ChildProcess script;
    QVERIFY(startScript(script, scriptEnvironment(run.path(), freeLoopbackPort())));
    QVERIFY2(script.waitOutput("System running", 30000), script.output.constData());
    pressCtrlC(script);
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(readFile(res + "telbus_config.xml"), QByteArray("<Config><!-- mine --></Config>\n"));
    QCOMPARE(readFile(res + "devices/radio.xml"), QByteArray("<Device><!-- edited --></Device>\n"));
    QVERIFY(script.output.contains("Kept your changed files"));
    QCOMPARE(readFile(res + "maps/map.xml"), readFile(src + "maps/map.xml"));
    QCOMPARE(readFile(res + "queues/ping.que"), readFile(src + "queues/ping.que"));
    QCOMPARE(readFile(res + "firmware/sample.bin"), readFile(src + "firmware/sample.bin"));
    // The script's own gateway configuration went to its folder, not over an operator's.
    QVERIFY(!QFile::exists(run.filePath("server_config.xml")));
    QVERIFY(readFile(run.filePath("simulated/server_config.xml")).contains("virtualcan"));
}

// With a display every program starts, each with SIGINT ignored, and the real shell of the simulated
// device with its own signals at their defaults: started by a launcher that left other signals
// ignored and blocked, a command the shell runs in the foreground ignores and blocks nothing, and a
// Ctrl-C typed to the shell stops it.
void TestRunSystem::ctrlCStopsEveryProgramButReachesTheDeviceShell()
{
    QTemporaryDir run;
    QProcessEnvironment env = scriptEnvironment(run.path(), freeLoopbackPort());
    env.insert("DISPLAY", ":zelmont-test");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    ChildProcess script;
    auto ending = qScopeGuard([&script] { endScriptGroup(script); });
    QVERIFY(startScriptCarelessly(script, env, {"--real-shell"}));
    QVERIFY2(script.waitOutput("System running", 30000), script.output.constData());
    QVERIFY2(script.output.contains("Started the control center"), script.output.constData());
    // The shell starts once the simulator runs; give it until it is there.
    const pid_t pid = pid_t(script.process.processId());
    qint64 shell = 0;
    qint64 simulator = 0;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (qint64 p : descendants(pid)) {
                if (command(p) == "sh")
                    shell = p;
                if (command(p) == "satellite_sim")
                    simulator = p;
            }
            return shell && simulator;
        }(),
        10000);
    // What the launcher left reached the simulator.
    for (int s : kLeftIgnored)
        QVERIFY2(ignores(simulator, s), qPrintable(QString("signal %1 not ignored").arg(s)));
    for (int s : kLeftBlocked)
        QVERIFY2(blocks(simulator, s), qPrintable(QString("signal %1 not blocked").arg(s)));

    // Typed on the simulator's bus as the gateway's bridge passes it on: the bridge port may be
    // another system's on a shared machine, the bus is this one's alone.
    const QRegularExpressionMatch bus =
        QRegularExpression("virtual CAN bus (tcp://[^ )]+)").match(QString::fromLocal8Bit(script.output));
    QVERIFY2(bus.hasMatch(), script.output.constData());
    std::unique_ptr<QCanBusDevice> typist(QCanBus::instance()->createDevice("virtualcan", bus.captured(1)));
    QVERIFY(typist && typist->connectDevice());
    QTRY_COMPARE_WITH_TIMEOUT(typist->state(), QCanBusDevice::ConnectedState, 10000);
    const auto type = [&typist](const QByteArray &text) {
        telbus_message m;
        m.msg_id = 0xFFF0;
        m.src = 0x1;
        m.dst = 0xF;
        m.setData(text);
        return writeMessage(*typist, m);
    };
    QVERIFY(type("sleep 30\r"));
    qint64 sleeping = 0;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (qint64 p : childProcesses(shell))
                if (command(p) == "sleep")
                    sleeping = p;
            return sleeping != 0;
        }(),
        10000);
    QCOMPARE(QString::number(signalSet(sleeping, "SigIgn"), 16), QString("0"));
    QCOMPARE(QString::number(signalSet(sleeping, "SigBlk"), 16), QString("0"));
    QVERIFY(alive(sleeping)); // what was read was its status
    QVERIFY(type("\x03"));
    QTRY_VERIFY_WITH_TIMEOUT(!alive(sleeping), 20000);
    typist.reset();
    pressCtrlC(script, {"zelmont_server", "satellite_sim", "zelmont_app", "zelmont_telnet", "sh"});
}

// A link to a file with known text, a link to nothing or a pipe without a reader at the name of a
// file the script or the simulator makes: the start neither waits nor writes where the link points;
// the script's files take the name themselves, the simulator's readme is left out with one line.
// A link planted at each new name the moment the script makes it (under the file's own name or a
// temporary one) gets nothing written through it either, and no name is left a link: the start
// goes on or stops with its line. A folder at a file's name stops the start with its line.
void TestRunSystem::noFileIsWrittenThroughALinkOrOntoAPipe_data()
{
    QTest::addColumn<QString>("file");
    // 'l' a link to a file, 'd' a link to nothing, 'p' a pipe, all put there before the start;
    // 'w' a link to a file planted at each new name while the script writes; 'D' a folder
    QTest::addColumn<char>("kind");
    QTest::addColumn<bool>("replaced");
    const struct
    {
        const char *name;
        const char *file;
    } scriptFiles[] = {{"lock", ".run-system.pid"},
                       {"samples' manifest", "resources/.samples.sha256"},
                       {"gateway configuration", "simulated/server_config.xml"},
                       {"sample", "resources/queues/ping.que"},
                       {"simulator log", "logs/satellite_sim.log"}};
    for (const auto &f : scriptFiles) {
        QTest::addRow("%s, link", f.name) << f.file << 'l' << true;
        QTest::addRow("%s, pipe", f.name) << f.file << 'p' << true;
        QTest::addRow("%s, link planted while written", f.name) << f.file << 'w' << true;
    }
    QTest::newRow("simulator readme, link to nothing") << "satellite_files/readme.txt" << 'd' << false;
    QTest::newRow("gateway configuration, folder") << "simulated/server_config.xml" << 'D' << false;
    QTest::newRow("simulator log, folder") << "logs/satellite_sim.log" << 'D' << false;
}

void TestRunSystem::noFileIsWrittenThroughALinkOrOntoAPipe()
{
    QFETCH(QString, file);
    QFETCH(char, kind);
    QFETCH(bool, replaced);
    QTemporaryDir run;
    QTemporaryDir elsewhere;
    const QString path = run.filePath(file);
    const QString target = elsewhere.filePath("target");
    const QByteArray known = "not the script's: left as it is\n";
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    if (kind == 'l' || kind == 'w') {
        QVERIFY(writeFile(target, known));
        QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner));
    }
    if (kind == 'p')
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == 'D')
        QVERIFY(QDir().mkpath(path));
    else if (kind != 'w')
        QVERIFY(QFile::link(target, path));
    // What an interrupted start left under a temporary name: this start clears it.
    const QString left = QFileInfo(path).path() + "/." + QFileInfo(path).fileName() + ".run-system.0123456789abcdef";
    if (kind == 'w')
        QVERIFY(writeFile(left, "half a file\n"));
    std::unique_ptr<LinkPlanter> planter;
    if (kind == 'w') {
        planter.reset(new LinkPlanter(QFileInfo(path).path(), QFileInfo(path).fileName(), target));
        QVERIFY(planter->watching());
    }

    ChildProcess script;
    auto ending = qScopeGuard([&script] { endScriptGroup(script); });
    QVERIFY(startScript(script, scriptEnvironment(run.path(), freeLoopbackPort())));
    const pid_t group = pid_t(script.process.processId());

    if (kind == 'D') {
        QVERIFY(script.process.waitForFinished(60000));
        script.output += script.process.readAll();
        // Nothing starts after the line.
        const QByteArray line = "run-system.sh: cannot write " + QFile::encodeName(path) + ": ";
        const int at = script.output.indexOf(line);
        QVERIFY2(at >= 0, script.output.constData());
        const QByteArray after = script.output.mid(at);
        QVERIFY2(!after.contains("Started") && !after.contains("System running"), script.output.constData());
        QCOMPARE(script.process.exitCode(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(groupEnded(group), 10000);
        QVERIFY(QFileInfo(path).isDir());
        return;
    }

    const bool running = script.waitOutput("System running", 30000);
    if (kind == 'w') {
        // A row that planted nothing (the temporary names changed) would show nothing.
        QVERIFY2(planter->planted() > 0, qPrintable(file + ": no link was planted"));
        planter.reset();
        QCOMPARE(readFile(target), known);
        QCOMPARE(fileMode(target), mode_t(0600));
        QVERIFY2(!QFileInfo(path).isSymLink(), qPrintable(file + " is left a link"));
        if (!running) { // the script saw the name swapped and stopped
            QVERIFY2(!script.running() || script.process.waitForFinished(20000), script.output.constData());
            script.output += script.process.readAll();
            QVERIFY2(script.output.contains("run-system.sh: cannot write " + QFile::encodeName(path) + ": "),
                     script.output.constData());
            QCOMPARE(script.process.exitCode(), 1);
            QTRY_VERIFY_WITH_TIMEOUT(groupEnded(group), 10000);
            QVERIFY2(temporaryNames(path).isEmpty(), qPrintable(temporaryNames(path).join(' ')));
            return;
        }
    }
    QVERIFY2(running, script.output.constData());

    if (kind == 'l')
        QCOMPARE(readFile(target), known);
    else if (kind == 'd')
        QVERIFY(!somethingAt(target));
    if (file == "logs/satellite_sim.log") {
        // The simulator writes through the script's own open of its log (descriptor 3), never
        // through one of its name, which can be swapped after the script has put it there.
        const pid_t pid = pid_t(script.process.processId());
        qint64 sim = 0;
        for (qint64 p : descendants(pid))
            if (command(p) == "satellite_sim")
                sim = p;
        QVERIFY(sim != 0);
        for (int fd : {1, 2})
            QVERIFY2(::syscall(SYS_kcmp, pid, pid_t(sim), KCMP_FILE, 3, fd) == 0,
                     qPrintable(QString("the simulator's descriptor %1 is an open of its own").arg(fd)));
    }
    if (replaced) {
        QVERIFY2(regularFile(path), qPrintable(file + " is no file of its own"));
    } else {
        QVERIFY(QFileInfo(path).isSymLink());
        const QByteArray simLog = readFile(run.filePath("logs/satellite_sim.log"));
        QCOMPARE(simLog.count("readme.txt not made: " + QFile::encodeName(path) + " is taken"), 1);
    }
    pressCtrlC(script);
    if (kind == 'w') {
        QCOMPARE(readFile(target), known);
        QVERIFY2(temporaryNames(path).isEmpty(), qPrintable(temporaryNames(path).join(' ')));
    }
}

// A client port another program holds, from before the start or from the moment the script has
// written the gateway's configuration (the gateway then cannot listen on it): the start stops and
// says so, and nothing it started runs on.
void TestRunSystem::aTakenClientPortIsNamed_data()
{
    QTest::addColumn<bool>("beforeTheStart");
    QTest::newRow("held before the start") << true;
    QTest::newRow("taken while the gateway starts") << false;
}

void TestRunSystem::aTakenClientPortIsNamed()
{
    QFETCH(bool, beforeTheStart);
    const quint16 port = freeLoopbackPort();
    QVERIFY(port != 0);
    QTemporaryDir run;
    const QByteArray config = QFile::encodeName(run.filePath("simulated/server_config.xml"));
    std::atomic<int> holder{-1};
    std::atomic<bool> done{false};
    auto take = [&holder, port] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && ::listen(fd, 5) == 0)
            holder = fd;
        else
            ::close(fd);
    };
    QThread *taker = nullptr;
    if (beforeTheStart) {
        take();
        QVERIFY(holder >= 0);
    } else {
        taker = QThread::create([&] {
            for (int i = 0; i < 60000 && !done; ++i) {
                struct stat st;
                if (::stat(config.constData(), &st) == 0) {
                    take();
                    return;
                }
                ::usleep(1000);
            }
        });
        taker->start();
    }
    auto release = qScopeGuard([&] {
        done = true;
        if (taker) {
            taker->wait();
            delete taker;
        }
        if (holder >= 0)
            ::close(holder);
    });

    ChildProcess script;
    auto ending = qScopeGuard([&script] { endScriptGroup(script); });
    QVERIFY(startScript(script, scriptEnvironment(run.path(), port)));
    const pid_t group = pid_t(script.process.processId());
    QVERIFY2(script.waitOutput("(the gateway's client port) is taken", 60000), script.output.constData());
    QVERIFY(!script.running() || script.process.waitForFinished(20000));
    script.output += script.process.readAll();
    QVERIFY2(holder >= 0, "the port was not taken in time");
    QVERIFY2(script.output.contains(
                 QString("run-system.sh: port %1 (the gateway's client port) is taken\n").arg(port).toUtf8()),
             script.output.constData());
    QVERIFY2(!script.output.contains("System running"), script.output.constData());
    if (beforeTheStart)
        QVERIFY2(!script.output.contains("Started"), script.output.constData());
    QCOMPARE(script.process.exitCode(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(groupEnded(group), 10000);
}

QTEST_MAIN(TestRunSystem)
#include "tst_run_system.moc"
