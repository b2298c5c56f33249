// A 256 KiB image in 64-byte blocks through the firmware transfer engine: first the engine alone
// (acknowledgements handed straight back, nothing sent anywhere), then through the History
// model, the server link and the real gateway on a virtual CAN bus of its own to a simulated unit
// that acknowledges at once. Prints blocks per second and the engine's own time per block beside
// the round trip per block; the image the unit rebuilt must equal the file.
//
// Usage: bench_firmware_transfer [KiB, default 256]

#include "firmware_history_port.h"
#include "firmware_unit_fixture.h"
#include "gateway_process.h"
#include "read_only_table_model.h"
#include "simulated_firmware_unit.h"
#include "table_model_firmware_port.h"
#include "telbus_fw_manager.h"
#include "telbus_table_record.h"
#include "tgd_tcp_client.h"

#include <QApplication>
#include <QEventLoop>
#include <QTcpServer>
#include <QTextStream>
#include <QTimer>

namespace {

QTextStream out(stdout);

class CountingPort : public FirmwareHistoryPort
{
public:
    int sent = 0;
    quint32 insertOutgoing(const QSharedPointer<TelbusTableRecord> &) override { return quint32(++sent); }
    void deliver(const QSharedPointer<TelbusTableRecord> &r) { emit incomingRecord(r); }
};

FirmwareWriteSettings settingsFor(const FirmwareUnitFixture &fx)
{
    FirmwareWriteSettings w;
    w.fileName = fx.path("image.bin");
    w.blockSize = 64;
    w.baseAddress = FirmwareUnitFixture::AppAddress;
    w.writePeriodMs = 1000;
    return w;
}

// The engine alone: microseconds per block for preparing, and for handling an acknowledgement
// and handing the next record over.
void engineAlone(FirmwareUnitFixture &fx, int blocks)
{
    CountingPort port;
    TelbusFWManager fw(fx.tree(), &port);
    fw.setDevice(fx.deviceNode(FirmwareUnitFixture::Unit)->device);
    fw.setWriteSettings(settingsFor(fx));
    QElapsedTimer t;
    t.start();
    fw.startWrite();
    const qint64 prepNs = t.nsecsElapsed();
    auto ack = QSharedPointer<TelbusTableRecord>::create();
    ack->msg.msg_id = TelbusFWManager::AckId;
    ack->msg.src = FirmwareUnitFixture::Unit;
    ack->msg.dst = FirmwareUnitFixture::Center;
    t.restart();
    while (fw.pendingCount() > 0) {
        ack->fieldValues[0] = QVariant(fw.expectedAck());
        port.deliver(ack);
    }
    const qint64 runNs = t.nsecsElapsed();
    out << QStringLiteral("engine alone: %1 blocks, preparing %2 us/block, per acknowledgement %3 us/block\n")
               .arg(blocks)
               .arg(prepNs / 1000.0 / blocks, 0, 'f', 1)
               .arg(runNs / 1000.0 / blocks, 0, 'f', 1);
}

bool throughGateway(FirmwareUnitFixture &fx, const QByteArray &image)
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const QString bus = QStringLiteral("tcp://127.0.0.1:%1/can0").arg(probe.serverPort());
    probe.close();
    SimulatedFirmwareUnit unit;
    unit.base = FirmwareUnitFixture::AppAddress;
    if (!unit.open(bus)) {
        out << "the virtual CAN bus could not be opened\n";
        return false;
    }
    GatewayProcess gateway;
    if (!gateway.start({{"Interface", "virtualcan"}, {"SocketCANPortName", bus}})) {
        out << "the gateway did not start\n";
        return false;
    }
    TgdTcpClient link(QStringLiteral("127.0.0.1"), gateway.port);
    link.startClient();
    QElapsedTimer wait;
    wait.start();
    while (
        (link.shownState() != TelbusTCPclient::ConnOk || link.shownHwState() != TelbusTCPclient::HwConnOk) &&
        wait.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (link.shownHwState() != TelbusTCPclient::HwConnOk) {
        out << "the gateway's CAN link did not come up\n";
        return false;
    }

    ReadOnlyTableModel history(fx.tree());
    history.setMaxDepth(1000);
    TableModelFirmwarePort port(&history);
    QObject::connect(&history, &TelbusTableModel::signalSendFromHistory, &link,
                     &TgdTcpClient::can_send_from_que);
    QObject::connect(&link, &TgdTcpClient::telbus_RX_message, &history,
                     [&history](telbus_message msg, QByteArray data, tgs_telbus_to_app_t head, QString) {
                         if (head.tag == 0 && head.dir == 0)
                             history.slotNewFromTelbus(msg, data);
                     });
    TelbusFWManager fw(fx.tree(), &port);
    fw.setDevice(fx.deviceNode(FirmwareUnitFixture::Unit)->device);
    fw.setWriteSettings(settingsFor(fx));
    QEventLoop loop;
    bool complete = false;
    QObject::connect(&fw, &TelbusFWManager::finished, &loop, [&](bool ok) {
        complete = ok;
        loop.quit();
    });
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    QElapsedTimer t;
    t.start();
    fw.startWrite();
    loop.exec();
    const double s = t.nsecsElapsed() / 1e9;
    const int blocks = fw.sentCount();
    out << QStringLiteral("through the gateway: %1 records sent for %2 blocks in %3 s: %4 blocks/s, "
                          "round trip %5 ms/block; %6\n")
               .arg(blocks)
               .arg(image.size() / 64)
               .arg(s, 0, 'f', 2)
               .arg(image.size() / 64 / s, 0, 'f', 0)
               .arg(s * 1000 / (image.size() / 64), 0, 'f', 2)
               .arg(complete && unit.image == image ? QStringLiteral("image intact")
                                                    : QStringLiteral("IMAGE WRONG OR INCOMPLETE"));
    return complete && unit.image == image;
}

} // namespace

int main(int argc, char *argv[])
{
    // The server link's tool bar is a widget: no window is shown.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int kib = argc > 1 ? qMax(1, QString(argv[1]).toInt()) : 256;
    FirmwareUnitFixture fx;
    const QByteArray image = FirmwareUnitFixture::image(kib * 1024);
    FirmwareUnitFixture::write(fx.path("image.bin"), image);
    engineAlone(fx, image.size() / 64);
    return throughGateway(fx, image) ? 0 : 1;
}
