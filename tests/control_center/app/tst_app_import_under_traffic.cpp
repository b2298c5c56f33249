// A large log import in the running control center while the real zelmont_server relays live
// telemetry from another client: the event loop keeps turning during the import, and every live
// message reaches the History and the regular log, none of the imported ones the log.

#include "control_center_app.h"
#include "gateway_process.h"
#include "gateway_test_client.h"
#include "main_window.h"
#include "model_fixture.h"
#include "quiet_operator_dialogs.h"
#include "read_only_table_model.h"
#include "regular_log_format.h"
#include "telbus_history_dock_widget.h"
#include "telbus_log.h"
#include "telbus_table_model.h"
#include "telbus_table_record.h"
#include "tgd_tcp_client.h"
#include "thread_lateness.h"

#include <QSet>
#include <QThread>
#include <QtEndian>
#include <QtTest>

#include <algorithm>
#include <atomic>

namespace {

using RecordPtr = QSharedPointer<TelbusTableRecord>;

// The OBC's Ack carrying n, as live traffic and as the imported lines carry it.
QByteArray ackData(quint32 n)
{
    QByteArray data(4, '\0');
    qToLittleEndian(n, data.data());
    return data;
}

quint32 ackNumber(const QByteArray &data)
{
    return data.size() == 4 ? qFromLittleEndian<quint32>(data.constData()) : ~0u;
}

// Another client of the gateway on a thread of its own, so that its pace does not depend on the
// control center's event loop: Acks numbered from 0, about one a millisecond, until stopped.
class LiveSender : public QThread
{
public:
    explicit LiveSender(quint16 port) : m_port(port) {}
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::atomic<bool> failed{false};

protected:
    void run() override
    {
        TestClient client;
        if (!client.connectTo(m_port) || !client.identify(true)) {
            failed = true;
            return;
        }
        QElapsedTimer clock;
        clock.start();
        // Bounded: at most a minute of traffic. At most 20 a turn: a thread that a busy machine kept
        // from a core catches up over several turns, not in one burst.
        while (!stop && sent < 60000) {
            const int due = int(std::min<qint64>({clock.elapsed(), qint64(sent) + 20, 60000}));
            for (; sent < due; ++sent) {
                telbus_message ack = testMessage(quint16(ModelFixture::AckId), ackData(quint32(sent)),
                                                 ModelFixture::ObcAddress, ModelFixture::CenterAddress);
                client.socket.write(buildMsg2AppFrame(ack, 0, 1, 0, 0));
            }
            client.socket.flush();
            // What the gateway sends this client is read and dropped.
            client.socket.waitForReadyRead(1);
            client.socket.readAll();
        }
        QElapsedTimer drain;
        drain.start();
        while (client.socket.bytesToWrite() > 0 && drain.elapsed() < 10000)
            client.socket.waitForBytesWritten(100);
        failed = client.socket.bytesToWrite() > 0;
        client.socket.disconnectFromHost();
        if (client.socket.state() != QAbstractSocket::UnconnectedState)
            client.socket.waitForDisconnected(2000);
    }

private:
    quint16 m_port;
};

} // namespace

class TestAppImportUnderTraffic : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void liveTrafficKeepsFlowingDuringAnImport();
};

void TestAppImportUnderTraffic::initTestCase()
{
    if (!QFile::exists(GatewayProcess::serverBinary()))
        QSKIP("zelmont_server is not built in this tree");
}

void TestAppImportUnderTraffic::liveTrafficKeepsFlowingDuringAnImport()
{
    GatewayProcess gateway;
    QVERIFY(gateway.start({{"Interface", "TEST"}, {"RestrictFakeSatTelemetry", "0"}, {"MaxTCPClients", "0"}}));

    ModelFixture fx;
    ModelFixture::writeAppConfig();
    // An old log of 200,000 Acks, numbered from 1,000,000 on.
    const int importLines = 200000;
    {
        QFile old(fx.path("old.csv"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        QByteArray text = RegularLogFormat::header().toUtf8() + '\n';
        for (int i = 0; i < importLines; ++i)
            text += "24_05_01 10:20:30.123;;I;1F;1;AA03;4;RXOK;" + ackData(quint32(1000000 + i)).toHex() + '\n';
        QCOMPARE(old.write(text), qint64(text.size()));
    }

    auto *dialogs = new QuietOperatorDialogs;
    ControlCenterApp app;
    app.setOperatorDialogs(std::unique_ptr<OperatorDialogs>(dialogs));
    QVERIFY(app.start({"zelmont_app", "HistoryLog", fx.path("logs"), "HistoryDepth", "400000", "serverAddress",
                       "127.0.0.1", "serverPort", QString::number(gateway.port)}));
    MainWindow *w = app.mainWindow();
    QVERIFY(QTest::qWaitFor([&] { return app.link()->shownState() == TelbusTCPclient::ConnOk; }, 10000));

    QSet<quint32> live;
    int imported = 0;
    connect(w->historyModel().data(), &TelbusTableModel::signalIncomingMsg, this,
            [&](const RecordPtr &rec) { live.insert(ackNumber(rec->data)); });
    connect(w->historyDock(), &TelbusHistoryDockWidget::signalImportedMsg, this, [&] { ++imported; });

    LiveSender sender(gateway.port);
    sender.start();
    QTRY_VERIFY_WITH_TIMEOUT(!live.isEmpty() || sender.failed, 10000);
    QVERIFY(!sender.failed);

    const int liveBefore = live.size();
    dialogs->multiFileAnswers = {QStringList{fx.path("old.csv")}};
    QElapsedTimer importClock;
    importClock.start();
    const QByteArray guiThread = ThreadTimes::thisTask();
    const qint64 importRunStart = ThreadTimes::of(guiThread).runNs;
    // A 10 ms timer beside the import: how late its ticks come of the GUI thread's own doing,
    // whether the import works or blocks in a turn; the time a busy machine kept the thread from a
    // core is no turn of the import's.
    LatenessProbe probe(10);
    w->openLog();
    // A net only: 5 s alone, 110 s beside eight busy loops (each slice is 15 ms of the wall clock).
    QTRY_COMPARE_WITH_TIMEOUT(imported, importLines, 480000);
    probe.stop();
    qInfo("import of %d lines: about %lld ms (%lld ms of the GUI thread's processor time); beside it %s",
          importLines, importClock.elapsed(), (ThreadTimes::of(guiThread).runNs - importRunStart) / 1000000,
          qUtf8Printable(probe.summary()));
    const int liveDuringImport = live.size() - liveBefore;

    sender.stop = true;
    QVERIFY(sender.wait(15000));
    QVERIFY(!sender.failed);
    const int sent = sender.sent;
    qInfo("live messages: %d sent, %d of them while the import ran", sent, liveDuringImport);
    QTRY_COMPARE_WITH_TIMEOUT(live.size(), sent, 15000);
    QVERIFY(!live.contains(~0u));
    QVERIFY(live.contains(0) && live.contains(quint32(sent - 1)));
    QCOMPARE(w->historyModel()->count(), importLines + sent);
    QVERIFY2(probe.worst() <= 90, qPrintable(probe.summary()));
    QVERIFY2(liveDuringImport > 0, "no live message came in during the import");
    QVERIFY(app.link()->shownState() == TelbusTCPclient::ConnOk);

    // The regular log holds every live message, and no imported one.
    QFile logFile(app.messageLog()->regularLogPath());
    QVERIFY(logFile.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = logFile.readAll().split('\n');
    QVERIFY(lines.size() > 1);
    lines.removeFirst(); // the header
    QSet<quint32> logged;
    for (const QByteArray &line : lines)
        if (!line.isEmpty())
            logged.insert(ackNumber(QByteArray::fromHex(line.split(';').last())));
    QCOMPARE(logged, live);
}

QTEST_MAIN(TestAppImportUnderTraffic)
#include "tst_app_import_under_traffic.moc"
