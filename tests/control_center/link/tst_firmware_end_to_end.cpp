// The firmware manager against the real zelmont_server on a virtual CAN bus of the test's own,
// with a simulated unit on that bus: records go through the History model and the server link,
// acknowledgements come back the same road. Repeat periods are made short.

#include "firmware_unit_fixture.h"
#include "gateway_process.h"
#include "quiet_operator_dialogs.h"
#include "read_only_table_model.h"
#include "simulated_firmware_unit.h"
#include "table_model_firmware_port.h"
#include "telbus_fw_manager.h"
#include "telbus_table_record.h"
#include "tgd_tcp_client.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

#include <memory>

class TestFirmwareEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void writesWithLostAcknowledgements_data();
    void writesWithLostAcknowledgements();
    void eraseBootAndBurn();
    void pauseResumeAndAbort();

private:
    bool finishTransfer(int ms = 30000);

    SimulatedFirmwareUnit m_unit;
    std::unique_ptr<GatewayProcess> m_gateway;
    std::unique_ptr<TgdTcpClient> m_link;
    // Per test function.
    std::unique_ptr<FirmwareUnitFixture> m_fx;
    std::unique_ptr<ReadOnlyTableModel> m_history;
    std::unique_ptr<TableModelFirmwarePort> m_port;
    std::unique_ptr<TelbusFWManager> m_fw;
    QuietOperatorDialogs m_dialogs;
    FirmwareWriteSettings m_write;
    int m_acksHeard = 0;
};

void TestFirmwareEndToEnd::initTestCase()
{
    if (!QFile::exists(GatewayProcess::serverBinary()))
        QSKIP("zelmont_server is not built in this tree");
    if (!QCanBus::instance()->plugins().contains(QStringLiteral("virtualcan")))
        QSKIP("Qt's virtualcan plugin is not installed");
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const QString bus = QStringLiteral("tcp://127.0.0.1:%1/can0").arg(probe.serverPort());
    probe.close();
    // The unit first: this process then runs the bus's server, and the gateway joins it.
    QVERIFY(m_unit.open(bus));
    m_gateway = std::make_unique<GatewayProcess>();
    QVERIFY(
        m_gateway->start({{"Interface", "virtualcan"}, {"SocketCANPortName", bus}, {"MaxTCPClients", "0"}}));
    m_link = std::make_unique<TgdTcpClient>(QStringLiteral("127.0.0.1"), m_gateway->port);
    m_link->startClient();
    QTRY_COMPARE_WITH_TIMEOUT(m_link->shownState(), TelbusTCPclient::ConnOk, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(m_link->shownHwState(), TelbusTCPclient::HwConnOk, 10000);
}

void TestFirmwareEndToEnd::init()
{
    m_fx = std::make_unique<FirmwareUnitFixture>();
    m_history = std::make_unique<ReadOnlyTableModel>(m_fx->tree());
    m_port = std::make_unique<TableModelFirmwarePort>(m_history.get());
    m_fw = std::make_unique<TelbusFWManager>(m_fx->tree(), m_port.get());
    m_fw->setOperatorDialogs(&m_dialogs);
    m_fw->setDevice(m_fx->deviceNode(FirmwareUnitFixture::Unit)->device);
    // The History's send road to the link, and received records back (the History dock's part).
    connect(m_history.get(), &TelbusTableModel::signalSendFromHistory, m_link.get(),
            &TgdTcpClient::can_send_from_que);
    connect(m_link.get(), &TgdTcpClient::telbus_RX_message, m_history.get(),
            [this](telbus_message msg, QByteArray data, tgs_telbus_to_app_t head, QString) {
                if (head.tag != 0 || head.dir != 0)
                    return;
                if (msg.msg_id == TelbusFWManager::AckId)
                    ++m_acksHeard;
                m_history->slotNewFromTelbus(msg, data);
            });
    m_unit.reset();
    m_unit.base = FirmwareUnitFixture::AppAddress;
    m_write = FirmwareWriteSettings();
    m_write.writeCommand =
        m_fx->tree()->findPacketItem(FirmwareUnitFixture::Unit, FirmwareUnitFixture::WriteCmd)->packet;
    m_write.addressField = 0;
    m_write.sizeField = 1;
    m_write.dataField = 2;
    m_write.fileName = m_fx->path("app.bin");
    m_write.baseAddress = FirmwareUnitFixture::AppAddress;
    m_write.writePeriodMs = 150;
    m_write.eraseTimeMs = 300;
    m_acksHeard = 0;
}

void TestFirmwareEndToEnd::cleanup()
{
    m_fw.reset();
    m_port.reset();
    m_history.reset();
    m_fx.reset();
}

void TestFirmwareEndToEnd::cleanupTestCase()
{
    m_link.reset();
    m_gateway.reset();
}

bool TestFirmwareEndToEnd::finishTransfer(int ms)
{
    QSignalSpy done(m_fw.get(), &TelbusFWManager::finished);
    return (!done.isEmpty() || done.wait(ms)) && done.first().first().toBool();
}

void TestFirmwareEndToEnd::writesWithLostAcknowledgements_data()
{
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<int>("fileSize");
    QTest::addColumn<int>("padding");
    QTest::newRow("64-byte writes") << 64 << 1000 << 24;
    QTest::newRow("write command, 1024-byte blocks") << 1024 << 5000 << 0;
}

// Every third acknowledgement is lost: the block goes again and the image is still whole.
void TestFirmwareEndToEnd::writesWithLostAcknowledgements()
{
    QFETCH(int, blockSize);
    QFETCH(int, fileSize);
    QFETCH(int, padding);
    const QByteArray file = FirmwareUnitFixture::image(fileSize, blockSize);
    QVERIFY(FirmwareUnitFixture::write(m_write.fileName, file));
    m_write.blockSize = blockSize;
    m_write.deleteTempFiles = false;
    m_fw->setWriteSettings(m_write);
    m_unit.dropEvery = 3;

    QSignalSpy done(m_fw.get(), &TelbusFWManager::finished);
    QVERIFY(m_fw->startWrite());
    QVERIFY(done.wait(30000));
    QCOMPARE(done.first().first().toBool(), true);
    QCOMPARE(m_fw->statusText(), QString("Transfer complete"));
    QCOMPARE(m_unit.badWrites, 0);
    QVERIFY(m_unit.acksDropped > 0);
    QCOMPARE(m_unit.image.size(), fileSize + padding);
    QVERIFY(m_unit.image == file + QByteArray(padding, '\0'));
    QCOMPARE(m_dialogs.count(OperatorDialogs::Kind::Critical), 0);
    // "Delete temp files" off: the block files stay.
    const QStringList temps = QDir(m_fx->path(".")).entryList({"_b*_app.bin"}, QDir::Files);
    QCOMPARE(temps.size(), blockSize == 64 ? 0 : 5);
}

void TestFirmwareEndToEnd::eraseBootAndBurn()
{
    const QByteArray file = FirmwareUnitFixture::image(3000);
    QVERIFY(FirmwareUnitFixture::write(m_write.fileName, file));
    m_write.blockSize = 1024;
    m_fw->setWriteSettings(m_write);

    // The first erase acknowledgement is lost: the erase goes again after the erase time.
    m_unit.dropEvery = 1;
    QVERIFY(m_fw->sendErase());
    QCOMPARE(m_fw->repeatPeriod(), 300u);
    QTRY_COMPARE_WITH_TIMEOUT(m_unit.erases, 1, 5000);
    m_unit.dropEvery = 0;
    QVERIFY(finishTransfer());
    QCOMPARE(m_unit.erases, 2);
    QCOMPARE(m_unit.eraseAddress, FirmwareUnitFixture::AppAddress);
    QCOMPARE(m_unit.eraseSize, 3000u);

    // Boot goes once, and nothing waits for it.
    QVERIFY(m_fw->sendBootMode());
    QVERIFY(!m_fw->isTimerActive());
    QTRY_COMPARE_WITH_TIMEOUT(m_unit.boots, 1, 5000);

    // Burn without a file: the update goes every period until the unit answers the third.
    FirmwareUpdateSettings u;
    u.updateCommand =
        m_fx->tree()->findPacketItem(FirmwareUnitFixture::Unit, FirmwareUnitFixture::UpdateCmd)->packet;
    u.addressField = 0;
    u.sizeField = 1;
    u.checksumField = 2;
    u.ackField = 0; // the write command's address field
    u.address = FirmwareUnitFixture::AppAddress;
    u.size = quint32(file.size());
    u.checksum = TelbusFWManager::crc32(file);
    m_fw->setUpdateSettings(u);
    m_fw->setUpdatePeriod(250);
    m_unit.updatesBeforeAck = 2;
    // Each update stamped as the manager hands it to the History: the bus's pace and a slow
    // reader would only bring two receptions closer together than the manager sent them.
    QElapsedTimer clock;
    clock.start();
    QList<qint64> updateSentAt;
    m_port->beforeInsert = [&](const QSharedPointer<TelbusTableRecord> &rec) {
        if (rec->msg.msg_id == FirmwareUnitFixture::UpdateCmd)
            updateSentAt << clock.elapsed();
    };
    QVERIFY(m_fw->sendFirmwareUpdate());
    QVERIFY(finishTransfer());
    // The update goes to the erased address: its first answer cannot be told from the answer to
    // the first erase, which may still come, so it is set aside and the next answer counts.
    // Four at least: a loaded machine may carry the answer to the fourth past the next period.
    QVERIFY2(m_unit.updates >= 4, qPrintable(QString::number(m_unit.updates)));
    QCOMPARE(m_unit.updateAddress, FirmwareUnitFixture::AppAddress);
    QCOMPARE(m_unit.updateSize, 3000u);
    QCOMPARE(m_unit.updateCrc, TelbusFWManager::crc32(file));
    // Sent no sooner than the period (later is fine on a busy machine).
    m_port->beforeInsert = nullptr;
    QTRY_COMPARE_WITH_TIMEOUT(m_unit.updates, updateSentAt.size(), 5000);
    for (int i = 1; i < updateSentAt.size(); ++i)
        QVERIFY2(updateSentAt[i] - updateSentAt[i - 1] >= 250 - 5,
                 qPrintable(QStringLiteral("updates %1 and %2 sent %3 ms apart")
                                .arg(i - 1)
                                .arg(i)
                                .arg(updateSentAt[i] - updateSentAt[i - 1])));
    QCOMPARE(m_unit.boots, 1);
}

void TestFirmwareEndToEnd::pauseResumeAndAbort()
{
    const QByteArray file = FirmwareUnitFixture::image(4096, 9);
    QVERIFY(FirmwareUnitFixture::write(m_write.fileName, file));
    m_write.blockSize = 512;
    m_fw->setWriteSettings(m_write);

    QVERIFY(m_fw->startWrite());
    m_fw->pause();
    QCOMPARE(m_fw->writeState(), TelbusFWManager::WriteState::Paused);
    // The acknowledgement of the block in flight arrives while paused and is not taken.
    QTRY_COMPARE_WITH_TIMEOUT(m_acksHeard, 1, 5000);
    QCOMPARE(m_fw->pendingCount(), 8);
    QCOMPARE(m_fw->sentCount(), 1);
    m_fw->resume();
    QVERIFY(finishTransfer());
    QVERIFY(m_unit.image == file);

    // Abort while the unit does not answer: the block went again, then nothing more goes and the
    // block files are removed.
    m_unit.reset();
    m_unit.base = FirmwareUnitFixture::AppAddress;
    m_unit.dropEvery = 1;
    QVERIFY(m_fw->startWrite());
    QTRY_VERIFY_WITH_TIMEOUT(m_unit.writes >= 2, 10000);
    QCOMPARE(m_fw->pendingCount(), 8);
    const QStringList temps = m_fw->tempFiles();
    QSignalSpy done(m_fw.get(), &TelbusFWManager::finished);
    m_fw->slotCancelPressed();
    QCOMPARE(done.size(), 1);
    QCOMPARE(done.first().first().toBool(), false);
    QCOMPARE(m_fw->statusText(), QString("Canceled by user"));
    QVERIFY(!m_fw->isTimerActive());
    for (const QString &t : temps)
        QVERIFY(!QFile::exists(t));
}

QTEST_MAIN(TestFirmwareEndToEnd)
#include "tst_firmware_end_to_end.moc"
