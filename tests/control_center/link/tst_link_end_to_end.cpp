// The connection tool bar against the real zelmont_server, started in a temporary working
// directory with a configuration written here (headless, test connector, loopback).

#include "telbus_table_record.h"
#include "telbus_tcp_client.h"
#include "tgd_tcp_client.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

QString serverBinary()
{
    return QDir(qEnvironmentVariable("ZELMONT_BIN_DIR")).filePath(QStringLiteral("zelmont_server"));
}

class Gateway
{
public:
    QTemporaryDir dir;
    QProcess process;
    QByteArray output;
    quint16 port = 0;

    ~Gateway() { stop(); }

    bool start(quint16 wantedPort)
    {
        QFile f(dir.filePath(QStringLiteral("server_config.xml")));
        if (!f.open(QIODevice::WriteOnly))
            return false;
        const QList<QPair<QString, QString>> params = {{"DisableGUI", "1"},
                                                       {"TcpPort", QString::number(wantedPort)},
                                                       {"Interface", "TEST"},
                                                       {"RestrictFakeSatTelemetry", "0"},
                                                       {"MaxTCPClients", "0"},
                                                       {"ErrorLogFile", "logs/error_log"},
                                                       {"TelbusLogFile", "logs/telbus"}};
        QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Config>\n";
        for (const auto &p : params)
            xml += "<Parameter><ParmName>" + p.first.toUtf8() + "</ParmName><ParmValue>" + p.second.toUtf8() +
                   "</ParmValue></Parameter>\n";
        xml += "</Config>\n";
        f.write(xml);
        f.close();

        process.setWorkingDirectory(dir.path());
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(serverBinary(), QStringList());
        if (!process.waitForStarted(5000))
            return false;
        static const QRegularExpression re(QStringLiteral("started at port (\\d+)"));
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000 && process.state() == QProcess::Running) {
            process.waitForReadyRead(50);
            output += process.readAll();
            const auto m = re.match(QString::fromUtf8(output));
            if (m.hasMatch()) {
                port = quint16(m.captured(1).toUInt());
                return true;
            }
        }
        qWarning("gateway output: %s", output.constData());
        return false;
    }

    void stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(2000);
        }
    }
};

} // namespace

class TestLinkEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void commandsTelemetryAndRestart();
};

void TestLinkEndToEnd::initTestCase()
{
    if (!QFile::exists(serverBinary()))
        QSKIP("zelmont_server is not built in this tree");
}

void TestLinkEndToEnd::commandsTelemetryAndRestart()
{
    auto gw = std::make_unique<Gateway>();
    QVERIFY(gw->start(0));
    const quint16 port = gw->port;

    TgdTcpClient cc(QStringLiteral("127.0.0.1"), port);
    QSignalSpy rx(&cc, &TgdTcpClient::telbus_RX_message);
    cc.startClient();
    QTRY_COMPARE_WITH_TIMEOUT(cc.shownState(), TelbusTCPclient::ConnOk, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(cc.shownHwState(), TelbusTCPclient::HwConnOk, 5000);

    // A command from the History's send road leaves tagged with its record id; the gateway's
    // echo carries that tag back with the outcome.
    auto rec = QSharedPointer<TelbusTableRecord>::create();
    rec->recordId = 42;
    rec->msg.msg_id = 0x0102;
    rec->msg.src = 0x01;
    rec->msg.dst = 0x22;
    rec->setData(QByteArray::fromHex("a1b2c3"));
    cc.can_send_from_que(rec);
    QCOMPARE(rec->status, int(TelbusTableRecord::WAITTX));
    QTRY_COMPARE_WITH_TIMEOUT(rx.count(), 1, 5000);
    auto echo = rx.at(0).at(2).value<tgs_telbus_to_app_t>();
    QCOMPARE(echo.tag, 42u);
    QCOMPARE(echo.dir, 1u);
    QCOMPARE(echo.status, 1u);
    QCOMPARE(echo.msg_id, quint16(0x0102));
    QCOMPARE(rx.at(0).at(1).toByteArray(), QByteArray::fromHex("a1b2c3"));
    QCOMPARE(cc.link()->awaitingEcho(), 0);

    // Telemetry injected by a simulator client reaches the control center with its header.
    TelbusTCPclient sim(QStringLiteral("127.0.0.1"), port, true);
    sim.start();
    QTRY_COMPARE_WITH_TIMEOUT(sim.connState(), TelbusTCPclient::ConnOk, 5000);
    telbus_message tm;
    tm.msg_id = 0x0A0B;
    tm.src = 0x22;
    tm.dst = 0x01;
    tm.setData(QByteArray("telemetry"));
    rx.clear();
    QVERIFY(sim.sendTelbusToServerFake(tm, 0, 1, 0, 0));
    QTRY_COMPARE_WITH_TIMEOUT(rx.count(), 1, 5000);
    const auto msg = rx.at(0).at(0).value<telbus_message>();
    const auto head = rx.at(0).at(2).value<tgs_telbus_to_app_t>();
    QCOMPARE(msg.msg_id, quint16(0x0A0B));
    QCOMPARE(msg.src, quint16(0x22));
    QCOMPARE(rx.at(0).at(1).toByteArray(), QByteArray("telemetry"));
    QCOMPARE(head.dir, 0u);
    QCOMPARE(head.tag, 0u);
    QVERIFY(head.stamp_id > 0);
    QVERIFY(rx.at(0).at(3).toString().isEmpty());

    // The gateway restarts on the same port: the tool bar is back within about a second.
    sim.stop();
    gw.reset();
    QTRY_COMPARE_WITH_TIMEOUT(cc.shownState(), TelbusTCPclient::ConnError, 5000);
    auto again = std::make_unique<Gateway>();
    QVERIFY(again->start(port));
    QElapsedTimer t;
    t.start();
    QTRY_COMPARE_WITH_TIMEOUT(cc.shownState(), TelbusTCPclient::ConnOk, 5000);
    QVERIFY2(t.elapsed() < 2500, qPrintable(QString::number(t.elapsed())));

    // And commands go out again.
    rec->recordId = 43;
    rx.clear();
    cc.can_send_from_que(rec);
    QTRY_COMPARE_WITH_TIMEOUT(rx.count(), 1, 5000);
    QCOMPARE(rx.at(0).at(2).value<tgs_telbus_to_app_t>().tag, 43u);
}

QTEST_MAIN(TestLinkEndToEnd)
#include "tst_link_end_to_end.moc"
