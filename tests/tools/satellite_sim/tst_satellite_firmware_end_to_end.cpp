// The firmware manager, as its dialog sets it up from the sample descriptions, against the real
// zelmont_server and the real satellite_sim program on a virtual CAN bus of the test's own: the
// sample image is written and burnt, also when the simulator drops or holds back acknowledgements.
// The simulator decides its acknowledgements by itself, so this catches an engine that expects
// something else.

#include "gateway_process.h"
#include "quiet_operator_dialogs.h"
#include "read_only_table_model.h"
#include "sample_resources.h"
#include "table_model_firmware_port.h"
#include "telbus_fw_manager.h"
#include "telbus_fw_manager_dialog.h"
#include "telbus_table_record.h"
#include "tgd_tcp_client.h"
#include "tree_item.h"
#include "virtual_can_bus.h"

#include <QCanBus>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

class TestSatelliteFirmwareEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sampleImageIsWrittenAndBurnt_data();
    void sampleImageIsWrittenAndBurnt();
};

void TestSatelliteFirmwareEndToEnd::initTestCase()
{
    if (!QFile::exists(GatewayProcess::serverBinary()))
        QSKIP("zelmont_server is not built in this tree");
    if (!QFile::exists(QDir(zelmontBinDir()).filePath("satellite_sim")))
        QSKIP("satellite_sim is not built in this tree");
    if (!QCanBus::instance()->plugins().contains(QStringLiteral("virtualcan")))
        QSKIP("Qt's virtualcan plugin is not installed");
}

void TestSatelliteFirmwareEndToEnd::sampleImageIsWrittenAndBurnt_data()
{
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<QString>("seen");  // in the simulator's log
    QTest::addColumn<int>("blockSize"); // 0: the description's default (128)
    QTest::newRow("every acknowledgement") << QStringList{} << "wrote 128 bytes at 0x08005780" << 0;
    // Each block's bytes reach the write command's file field, whatever the block size.
    QTest::newRow("2048-byte blocks") << QStringList{} << "wrote 2048 bytes at 0x08005000" << 2048;
    QTest::newRow("a quarter dropped, some held back")
        << QStringList{"--drop-acks", "25", "--delay-acks", "10", "--ack-delay-ms", "300"} << "dropped" << 0;
}

void TestSatelliteFirmwareEndToEnd::sampleImageIsWrittenAndBurnt()
{
    QFETCH(QStringList, faults);
    QFETCH(QString, seen);
    QFETCH(int, blockSize);
    SampleResources res;
    QVERIFY(res.copied);
    const QString bus = ownVirtualBus();
    GatewayProcess gateway;
    QVERIFY(gateway.start({{"Interface", "virtualcan"}, {"SocketCANPortName", bus}, {"MaxTCPClients", "0"}}));
    ChildProcess sim;
    sim.process.setProcessChannelMode(QProcess::MergedChannels);
    sim.process.start(
        QDir(zelmontBinDir()).filePath("satellite_sim"),
        QStringList{"--bus", bus, "--dir", res.dir.path(), "--seed", "31", "--exit-with-stdin"} + faults);
    QVERIFY(sim.process.waitForStarted(5000));
    QVERIFY2(sim.waitOutput("satellite simulator ready"), sim.output.constData());

    TgdTcpClient link(QStringLiteral("127.0.0.1"), gateway.port);
    link.startClient();
    QTRY_COMPARE_WITH_TIMEOUT(link.shownState(), TelbusTCPclient::ConnOk, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(link.shownHwState(), TelbusTCPclient::HwConnOk, 10000);

    ReadOnlyTableModel history(res.tree.data());
    TableModelFirmwarePort port(&history);
    QuietOperatorDialogs dialogs;
    TelbusFWManager fw(res.tree.data(), &port);
    fw.setOperatorDialogs(&dialogs);
    TelbusFWManagerDialog dlg(res.tree.data(), &fw, &dialogs);
    // The History dock's part: commands to the link, received records back into the model.
    connect(&history, &TelbusTableModel::signalSendFromHistory, &link, &TgdTcpClient::can_send_from_que);
    connect(&link, &TgdTcpClient::telbus_RX_message, &history,
            [&history](telbus_message msg, QByteArray data, tgs_telbus_to_app_t head, QString) {
                if (head.tag == 0 && head.dir == 0)
                    history.slotNewFromTelbus(msg, data);
            });

    // The operator chooses "OBC" and the sample file and presses "Transmit file".
    TreeItem *obc = res.tree->findPacketItem(0xa, 0x10)->parentItem();
    dlg.chooseDevice(obc);
    QCOMPARE(dialogs.count(OperatorDialogs::Kind::Information), 0);
    const QString file = res.path("resources/firmware/sample.bin");
    const QByteArray image = SampleResources::read(file);
    QVERIFY(image.size() > 0 && image.size() < 64 * 1024);
    dlg.fileEdit()->setText(file);
    QCOMPARE(dlg.blockSizeEdit()->text(), QString("128"));
    if (blockSize)
        dlg.blockSizeEdit()->setText(QString::number(blockSize));
    QSignalSpy done(&fw, &TelbusFWManager::finished);
    QTest::mouseClick(dlg.transmitButton(), Qt::LeftButton);
    QVERIFY2(done.wait(60000), qPrintable(fw.statusText()));
    QCOMPARE(done.first().first().toBool(), true);
    QCOMPARE(fw.statusText(), QString("Transfer complete"));

    // "Burn" with the file's size and checksum, as "Select..." fills them in.
    dlg.firmwareSizeEdit()->setText(QString::number(image.size()));
    dlg.checksumEdit()->setText(QString::asprintf("0x%08x", TelbusFWManager::crc32(image)));
    done.clear();
    QTest::mouseClick(dlg.burnButton(), Qt::LeftButton);
    QVERIFY2(done.wait(60000), qPrintable(fw.statusText()));
    QCOMPARE(done.first().first().toBool(), true);
    const QByteArray checked =
        "firmware update of " + QByteArray::number(image.size()) + " bytes at 0x08004000";
    QVERIFY2(sim.waitOutput(checked, 5000), sim.output.constData());
    QVERIFY2(!sim.output.contains("out of order") && !sim.output.contains("refused"), sim.output.constData());
    QCOMPARE(dialogs.count(OperatorDialogs::Kind::Critical), 0);
    QCOMPARE(sim.stop(), 0);
    // Lines of one kind beyond the first few of a minute are summarised, the last of them named
    // in the summary the simulator writes at the latest when it ends.
    QVERIFY2(sim.output.contains(seen.toUtf8()), sim.output.constData());
}

QTEST_MAIN(TestSatelliteFirmwareEndToEnd)
#include "tst_satellite_firmware_end_to_end.moc"
