// The whole chain with the real programs: zelmont_server with a telnet bridge for device 0x0F on
// Qt's virtual CAN bus, the device shell simulator (a real shell with lrzsz in a pseudo-terminal) as
// that device, and the terminal window offscreen on its default address 127.0.0.1:60015, driven
// through its widgets.

#include "c_telnet_client.h"
#include "c_z_modem.h"
#include "child_processes.h"
#include "headless_terminal_prompt.h"
#include "main_window.h"
#include "virtual_can_bus.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
// The terminal's default bridge port is 60015 (device 0x0F); where another program holds that port
// the test takes the next free device address and tells the terminal.
int freeDevice()
{
    for (int d = 0x0F; d < 0x100; ++d) {
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, quint16(60000 + d)))
            return d;
    }
    return 0x0F;
}

QString binary(const char *name)
{
    return QDir(qEnvironmentVariable("ZELMONT_BIN_DIR", QStringLiteral(ZELMONT_BINARY_DIR "/bin")))
        .filePath(QLatin1String(name));
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// How many programs the children of `pid` run: here, what the device's shell runs in the foreground.
int grandchildren(qint64 pid)
{
    int n = 0;
    for (qint64 child : childProcesses(pid))
        n += childProcesses(child).size();
    return n;
}

void stopProcess(QProcess &p)
{
    if (p.state() == QProcess::NotRunning)
        return;
    p.closeWriteChannel();
    p.terminate();
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(3000);
    }
}
} // namespace

class TstTerminalGatewayEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void echoHello();
    void receiveFile_data();
    void receiveFile();
    void sendFile_data();
    void sendFile();

private:
    void fileRows();
    void typeAndWait(const QString &line, const QString &expect);
    void dumpState();
    void afterTransfer();
    template <class T> T *child(const char *name) { return m_window->findChild<T *>(QLatin1String(name)); }

    QTemporaryDir m_tmp;
    QString m_remote;
    std::unique_ptr<QCanBusDevice> m_bus;
    int m_device = 0x0F;
    QProcess m_sim;
    QProcess m_gateway;
    QByteArray m_gatewayOut;
    HeadlessTerminalPrompt m_prompt;
    MainWindow *m_window = nullptr;
};

void TstTerminalGatewayEndToEnd::initTestCase()
{
    if (!QCanBus::instance()->plugins().contains(QStringLiteral("virtualcan")))
        QSKIP("Qt's virtualcan plugin is not installed");
    for (const char *p : {"sz", "rz", "sb", "rb"})
        if (QStandardPaths::findExecutable(QLatin1String(p)).isEmpty())
            QSKIP("lrzsz is not installed (scripts/install-deps.sh installs it)");
    for (const char *b : {"zelmont_server", "device_shell_sim"})
        if (!QFileInfo(binary(b)).isExecutable())
            QSKIP("the gateway or the device shell simulator is not built");
    QVERIFY(m_tmp.isValid());
    m_device = freeDevice();
    QDir root(m_tmp.path());
    root.mkpath(QStringLiteral("remote"));
    root.mkpath(QStringLiteral("gateway"));
    m_remote = root.filePath(QStringLiteral("remote"));

    // A virtual CAN bus of the test's own, served by the first process that opens it: hold it here,
    // so that the bus lives exactly as long as this test.
    const QString bus = ownVirtualBus();
    m_bus.reset(QCanBus::instance()->createDevice(QStringLiteral("virtualcan"), bus));
    QVERIFY(m_bus && m_bus->connectDevice());
    QTRY_COMPARE_WITH_TIMEOUT(m_bus->state(), QCanBusDevice::ConnectedState, 5000);

    m_sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_sim.start(binary("device_shell_sim"), {"--address", QString::number(m_device, 16), "--peer", "1",
                                             "--dir", m_remote, "--interface", bus, "--exit-with-stdin"});
    QVERIFY2(m_sim.waitForStarted(5000), qPrintable(m_sim.errorString()));
    QByteArray simOut;
    QTRY_VERIFY_WITH_TIMEOUT((simOut += m_sim.readAllStandardOutput()).contains("device shell ready"), 10000);

    // The gateway: headless, its bridge for the device unpaced and with its default 0xFF doubling.
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Config>\n";
    const QList<QPair<const char *, QByteArray>> params = {
        {"DisableGUI", "1"},
        {"TcpPort", "0"},
        {"Interface", "virtualcan"},
        {"SocketCANPortName", bus.toUtf8()},
        {"CC_Address", "0x1"},
        {"TELNET_Devices", "0x" + QByteArray::number(m_device, 16)},
        {"TELNET_deEsc", "1"},
        {"TELNET_CRLF", "0"},
        {"TELNET_UHF_BUFFER", "0"},
        {"ErrorLogFile", "logs/error_log"},
        {"TelbusLogFile", "logs/telbus"}};
    for (const auto &p : params)
        xml += QByteArray("<Parameter><ParmName>") + p.first + "</ParmName><ParmValue>" + p.second +
               "</ParmValue></Parameter>\n";
    xml += "</Config>\n";
    QVERIFY(writeFile(root.filePath(QStringLiteral("gateway/server_config.xml")), xml));
    m_gateway.setWorkingDirectory(root.filePath(QStringLiteral("gateway")));
    m_gateway.setProcessChannelMode(QProcess::MergedChannels);
    m_gateway.start(binary("zelmont_server"), {QStringLiteral("--headless")});
    QVERIFY2(m_gateway.waitForStarted(5000), qPrintable(m_gateway.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT((m_gatewayOut += m_gateway.readAll()).contains("started at port"), 10000);
}

void TstTerminalGatewayEndToEnd::cleanupTestCase()
{
    stopProcess(m_gateway);
    stopProcess(m_sim);
    if (m_bus)
        m_bus->disconnectDevice();
}

void TstTerminalGatewayEndToEnd::init()
{
    QVERIFY2(m_sim.state() == QProcess::Running, "the device shell simulator has ended");
    QVERIFY2(m_gateway.state() == QProcess::Running, "the gateway has ended");
    QDir::setCurrent(m_tmp.path());
    // the terminal's own defaults but no pause before each write (the bridge here is not paced)
    QByteArray ini = "[General]\nzmodem_tx_latency=0\n";
    if (m_device != 0x0F)
        ini += "server_address=127.0.0.1:" + QByteArray::number(60000 + m_device) + "\n";
    QVERIFY(writeFile(QStringLiteral("zelmont_telnet.ini"), ini));
    m_prompt = HeadlessTerminalPrompt();
    m_window = new MainWindow(&m_prompt);
    m_window->show();
    QCOMPARE(int(m_window->port()), 60000 + m_device);
    // The bridge serves one terminal at a time and drops a newcomer while it still holds the last
    // test's terminal; the terminal then connects again. Only an answer from the shell shows that
    // the bridge took this one. "End line" first ends whatever partial line an earlier transfer
    // left in the shell (see afterTransfer). The shell's first prompt went out before anyone
    // listened, so the answer to a line is what is waited for.
    auto *pane = child<QPlainTextEdit>("inPlainTextEdit");
    const QRegularExpression ready(QStringLiteral("(^|\\n|\\$ )ready\\n"));
    bool answered = false;
    for (int attempt = 0; attempt < 4 && !answered; ++attempt) {
        QTRY_VERIFY_WITH_TIMEOUT(
            m_window->client() && m_window->client()->connState() == CTelnetClient::ConnOk, 20000);
        const int from = pane->toPlainText().size();
        child<QPushButton>("resetButton")->click();
        child<QLineEdit>("outLineEdit")->setText(QStringLiteral("echo ready"));
        child<QPushButton>("sendButton")->click();
        answered =
            QTest::qWaitFor([&] { return ready.match(pane->toPlainText().mid(from)).hasMatch(); }, 5000);
    }
    QVERIFY2(answered, "the shell never answered through the bridge");
    if (QTest::currentTestFailed())
        dumpState();
}

void TstTerminalGatewayEndToEnd::dumpState()
{
    m_gatewayOut += m_gateway.readAll();
    qInfo("state: connection %d, simulator %d, gateway %d",
          m_window->client() ? int(m_window->client()->connState()) : -1, int(m_sim.state()),
          int(m_gateway.state()));
    const QString paneText = child<QPlainTextEdit>("inPlainTextEdit")->toPlainText();
    qInfo("pane: %s", qUtf8Printable(paneText.right(400).replace(QLatin1Char('\n'), QLatin1String("\\n"))));
    qInfo("log: %s", qUtf8Printable(child<QPlainTextEdit>("logPlainTextEdit")->toPlainText().right(1500)));
    qInfo("gateway: %s", m_gatewayOut.right(6000).constData());
}

void TstTerminalGatewayEndToEnd::cleanup()
{
    if (QTest::currentTestFailed())
        dumpState();
    delete m_window;
    m_window = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Types a line and waits for the shell's output line `answer` (at the start of a line or right after
// a prompt: the pseudo-terminal echoes typed lines before the shell prints its prompt).
void TstTerminalGatewayEndToEnd::typeAndWait(const QString &line, const QString &answer)
{
    auto *pane = child<QPlainTextEdit>("inPlainTextEdit");
    const int from = pane->toPlainText().size();
    const QRegularExpression re(QStringLiteral("(^|\\n|\\$ )") + QRegularExpression::escape(answer) +
                                QStringLiteral("\\n"));
    child<QLineEdit>("outLineEdit")->setText(line);
    child<QPushButton>("sendButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(re.match(pane->toPlainText().mid(from)).hasMatch(), 10000);
}

// The shell answers again once the remote program has ended. The receiver's closing ZFIN may be
// repeated after sz has already left (when "OO" does not come first), and that copy reaches the shell
// as a stray line: "End line" ends it, as an operator would, before the next command.
void TstTerminalGatewayEndToEnd::afterTransfer()
{
    QTRY_VERIFY_WITH_TIMEOUT(grandchildren(m_sim.processId()) == 0, 10000);
    child<QPushButton>("resetButton")->click();
    typeAndWait(QStringLiteral("echo done-$((6*7))"), QStringLiteral("done-42"));
}

void TstTerminalGatewayEndToEnd::echoHello()
{
    typeAndWait(QStringLiteral("echo hello"), QStringLiteral("hello"));
}

void TstTerminalGatewayEndToEnd::fileRows()
{
    QTest::addColumn<bool>("ymodem");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("data");
    QByteArray random(6000, '\0');
    QRandomGenerator gen(60015);
    for (char &c : random)
        c = char(gen.bounded(256));
    const QByteArray ff(3000, '\xff');
    QTest::newRow("zmodem random") << false << "random.bin" << random;
    QTest::newRow("zmodem all 0xFF") << false << "ff.bin" << ff;
    QTest::newRow("ymodem random") << true << "yrandom.bin" << random;
    QTest::newRow("ymodem all 0xFF") << true << "yff.bin" << ff;
}

void TstTerminalGatewayEndToEnd::receiveFile_data()
{
    fileRows();
}

void TstTerminalGatewayEndToEnd::receiveFile()
{
    QFETCH(bool, ymodem);
    QFETCH(QString, name);
    QFETCH(QByteArray, data);
    QVERIFY(writeFile(QDir(m_remote).filePath(name), data));
    child<QCheckBox>("ymodemCheckBox")->setChecked(ymodem);
    child<QLineEdit>("fileLineEdit")->setText(name);
    child<QPushButton>("receiveButton")->click();
    QCOMPARE(m_window->lastTransferResult(), int(CZModem::ResultComplete));
    QVERIFY(m_prompt.failures().isEmpty());
    QVERIFY2(readAll(QDir(m_tmp.path()).filePath("downloads/" + name)) == data, "received file differs");
    afterTransfer();
}

void TstTerminalGatewayEndToEnd::sendFile_data()
{
    fileRows();
}

void TstTerminalGatewayEndToEnd::sendFile()
{
    QFETCH(bool, ymodem);
    QFETCH(QString, name);
    QFETCH(QByteArray, data);
    QDir(m_tmp.path()).mkpath(QStringLiteral("out"));
    const QString local = QDir(m_tmp.path()).filePath("out/" + name);
    QVERIFY(writeFile(local, data));
    m_prompt.setFileToSend(local);
    child<QCheckBox>("ymodemCheckBox")->setChecked(ymodem);
    child<QCheckBox>("overwriteCheckBox")->setChecked(true);
    child<QPushButton>("sendfileButton")->click();
    QCOMPARE(m_window->lastTransferResult(), int(CZModem::ResultComplete));
    QVERIFY(m_prompt.failures().isEmpty());
    QTRY_VERIFY2_WITH_TIMEOUT(readAll(QDir(m_remote).filePath(name)) == data, "sent file differs", 10000);
    afterTransfer();
}

QTEST_MAIN(TstTerminalGatewayEndToEnd)
#include "tst_terminal_gateway_end_to_end.moc"
