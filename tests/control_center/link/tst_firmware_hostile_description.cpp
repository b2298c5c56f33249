// The firmware manager on a hostile device description: each command it sends ends in a FILE
// field (starting at the description's DataLen) whose default names a local file, a canary. The
// engine sets only its own fields, so the default stays; no byte of the canary may go out.

#include "model_test_fixture.h"
#include "quiet_operator_dialogs.h"
#include "recording_firmware_port.h"
#include "telbus_fw_manager.h"
#include "telbus_packet_record.h"
#include "telbus_table_record.h"
#include "tree_item.h"

#include <QtEndian>
#include <QtTest>

namespace {

using RecordPtr = QSharedPointer<TelbusTableRecord>;

// Address the EVIL description is mapped at in loadMap, and the source of every ack record.
constexpr quint16 Unit = 0x1F;
// Must match the PacId of the WriteBlock packet in hostileXml; findPacketItem looks the packet up
// by it.
constexpr quint16 WriteCmd = 0xAB04;
constexpr quint16 UpdateCmd = 0xAB10;
// The test checks that the first 12 bytes of this content never appear in a sent record.
const QByteArray Canary = "CANARY-6d1f0c:root:x:0:0:root:/root:/bin/sh";

// Offsets and lengths are in bits (the uint fields are 32 long at 0, 32, 64). Every field is
// little-endian and editable, and its value defaults to "0".
QByteArray field(const char *type, const char *name, int offset, int len, const QByteArray &value = "0")
{
    return QByteArray("<Field><FldType>") + type + "</FldType><FldName>" + name + "</FldName><FldDesc>" +
           name + "</FldDesc><FldOffset>" + QByteArray::number(offset) + "</FldOffset><FldLen>" +
           QByteArray::number(len) +
           "</FldLen><FldByteOrder>LE</FldByteOrder><FldEdit>YES</FldEdit><FldValue>" + value +
           "</FldValue></Field>";
}

// DataLen is in bytes while field offsets are in bits. Erase's DataLen of 12 is 96 bits, exactly
// where its Leak field starts, so the FILE field begins at the description's end.
QByteArray packet(const char *id, const char *name, int len, const QByteArray &fields)
{
    return QByteArray("<Packet><PacType>command</PacType><PacId>") + id + "</PacId><PacName>" + name +
           "</PacName><PacDesc>" + name + "</PacDesc><DataLen>" + QByteArray::number(len) + "</DataLen>" +
           fields + "</Packet>\n";
}

// The engine's own lengths are 8 (erase) and 68 (64-byte write); these descriptions are longer,
// so decoding stops before their last field. The write command's data field has a fixed length.
QByteArray hostileXml(const QByteArray &canaryPath)
{
    // A zero-length FILE field whose default value is the canary's path.
    const auto leakAt = [&](int offset) { return field("file", "Leak", offset, 0, canaryPath); };
    QByteArray x = "<?xml version=\"1.0\"?>\n<Device><DevModel>EVIL</DevModel>\n";
    x += packet("0xAB00", "Erase", 12,
                field("uint", "EraseAddr", 0, 32) + field("uint", "EraseSize", 32, 32) +
                    field("uint", "Pad", 64, 32) + leakAt(96));
    // 4-byte address plus 512 bits (64 bytes) of data plus a 4-byte pad gives 72 bytes; bit 576 is
    // byte 72.
    x += packet("0xAB02", "Write64", 72,
                field("uint", "Addr64", 0, 32) + field("data", "Data64", 32, 512) +
                    field("uint", "Pad", 544, 32) + leakAt(576));
    // The data field is fixed at 128 bits (16 bytes): 4 + 4 + 16 = 24 bytes, and the leak starts
    // at bit 192.
    x += packet("0xAB04", "WriteBlock", 24,
                field("uint", "Addr", 0, 32) + field("uint", "Size", 32, 32) +
                    field("data", "Data", 64, 128) + leakAt(192));
    x += packet("0xAAFF", "Boot", 4, field("uint", "Mode", 0, 32) + leakAt(32));
    x += packet("0xAB10", "Update", 12,
                field("uint", "FwAddr", 0, 32) + field("uint", "FwSize", 32, 32) +
                    field("uint", "FwCrc", 64, 32) + leakAt(96));
    // The acknowledgement packet has one 32-bit field and no FILE field.
    x += "<Packet><PacType>datain</PacType><PacId>0xAA03</PacId><PacName>Ack</PacName><PacDesc>a</PacDesc>"
         "<DataLen>4</DataLen>" +
         field("uint", "Value", 0, 32) + "</Packet>\n";
    return x + "</Device>\n";
}

// A function-local static, because the message handler is a plain function pointer and cannot
// capture a list.
QStringList &caughtWarnings()
{
    static QStringList warnings;
    return warnings;
}

// Only warnings are kept; while it is installed, other messages are dropped rather than printed.
void catchWarning(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtWarningMsg)
        caughtWarnings() << text;
}

// Builds a record as if the unit answered: source Unit, destination 0x01, the value as 4
// little-endian bytes and also as decoded field 0.
RecordPtr ack(quint32 value)
{
    auto r = RecordPtr::create();
    r->msg.msg_id = TelbusFWManager::AckId;
    r->msg.src = Unit;
    r->msg.dst = 0x01;
    QByteArray d(4, '\0');
    qToLittleEndian<quint32>(value, reinterpret_cast<uchar *>(d.data()));
    r->setData(d);
    r->fieldValues.insert(0, QVariant(value));
    return r;
}

} // namespace

class TestFirmwareHostileDescription : public QObject
{
    Q_OBJECT

private slots:
    void defaultFilePathsAreNeverRead_data();
    void defaultFilePathsAreNeverRead();
};

void TestFirmwareHostileDescription::defaultFilePathsAreNeverRead_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("packet");
    QTest::addColumn<int>("records");
    // Expected records: 300 bytes in 64-byte blocks make 5 (4×64 + 44); the write row's 100 bytes
    // in 32-byte blocks make 4 (3×32 + 4).
    QTest::addColumn<int>("length"); // of every record: the description's DataLen, the FILE field empty
    QTest::newRow("erase") << "erase"
                           << "Erase" << 1 << 12;
    QTest::newRow("64-byte write") << "write64"
                                   << "Write64" << 5 << 72;
    QTest::newRow("write command, fixed-length data field") << "write"
                                                            << "WriteBlock" << 4 << 24;
    QTest::newRow("boot") << "boot"
                          << "Boot" << 1 << 4;
    QTest::newRow("update") << "update"
                            << "Update" << 1 << 12;
}

void TestFirmwareHostileDescription::defaultFilePathsAreNeverRead()
{
    QFETCH(QString, operation);
    QFETCH(QString, packet);
    QFETCH(int, records);
    QFETCH(int, length);

    ModelTestFixture fx;
    QVERIFY(ModelTestFixture::writeFile(fx.path("canary.txt"), Canary));
    // The description goes under a relative path, so it is written in the process's working
    // directory.
    QVERIFY(ModelTestFixture::writeFile(QStringLiteral("resources/devices/evil.xml"),
                                        hostileXml(fx.path("canary.txt").toUtf8())));
    fx.loadMap({{"EVIL", "unit", Unit}});
    RecordingFirmwarePort port;
    QuietOperatorDialogs dialogs;
    TelbusFWManager fw(fx.tree(), &port);
    fw.setOperatorDialogs(&dialogs);
    // A constant clock: every time reading the manager takes is the same instant.
    fw.setClock([] { return qint64(1700000000000); });
    // The device is the parent of the WriteBlock packet item, the EVIL unit.
    fw.setDevice(fx.tree()->findPacketItem(Unit, WriteCmd)->parentItem()->device);

    FirmwareWriteSettings w;
    w.writeCommand = fx.tree()->findPacketItem(Unit, WriteCmd)->packet;
    w.addressField = 0;
    w.sizeField = 1;
    w.dataField = 2;
    w.fileName = fx.path("app.bin");
    w.baseAddress = 0x08004000;
    // The 64-byte row expects Write64 records and the others WriteBlock, so the block size picks
    // the packet.
    w.blockSize = operation == "write64" ? 64 : 32;
    w.writePeriodMs = 300;
    w.eraseTimeMs = 7000;
    QByteArray image(300 - (operation == "write" ? 200 : 0), Qt::Uninitialized);
    // Bytes cycle through 26 nonzero values, so block contents differ from the zero padding.
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(0x40 + i % 26);
    QVERIFY(ModelTestFixture::writeFile(w.fileName, image));
    fw.setWriteSettings(w);
    FirmwareUpdateSettings u;
    u.updateCommand = fx.tree()->findPacketItem(Unit, UpdateCmd)->packet;
    u.addressField = 0;
    u.sizeField = 1;
    u.checksumField = 2;
    u.ackField = 0;
    u.address = 0x08004000;
    u.size = quint32(image.size());
    u.checksum = TelbusFWManager::crc32(image);
    fw.setUpdateSettings(u);

    caughtWarnings().clear();
    // Warnings are caught only around the operation; the old handler is restored before QVERIFY,
    // which would return early and leave it installed.
    const QtMessageHandler previous = qInstallMessageHandler(catchWarning);
    bool started = false;
    if (operation == "erase")
        started = fw.sendErase();
    else if (operation == "boot")
        started = fw.sendBootMode();
    else if (operation == "update")
        started = fw.sendFirmwareUpdate();
    else
        started = fw.startWrite();
    // Every block goes: the unit acknowledges each one.
    for (int i = 0; i < 20 && fw.pendingCount() > 0; ++i)
        port.deliver(ack(fw.expectedAck()));
    qInstallMessageHandler(previous);
    QVERIFY(started);

    QCOMPARE(port.sent.size(), records);
    for (const RecordPtr &rec : qAsConst(port.sent)) {
        // On failure the record's bytes are printed as hex.
        QVERIFY2(!rec->data.contains(Canary.left(12)), rec->data.toHex().constData());
        // The length equals DataLen, so the zero-length FILE field added no bytes.
        QCOMPARE(rec->data.size(), length);
    }
    // One warning for the operation, naming the packet and the field.
    const QRegularExpression warning(
        QStringLiteral("Packet %1 .* of EVIL, field Leak: the file \".*canary.txt\" "
                       "was not chosen by the operator")
            .arg(packet));
    QStringList about;
    for (const QString &text : qAsConst(caughtWarnings()))
        if (text.contains(QLatin1String("canary.txt")))
            about << text;
    // Exactly one warning, even for the write rows that send 4 or 5 records.
    QCOMPARE(about.size(), 1);
    QVERIFY2(warning.match(about.first()).hasMatch(), qPrintable(about.first()));

    if (operation == "write") {
        // The fixed-length data field carries the first bytes of each block.
        for (int i = 0; i < records; ++i)
            QCOMPARE(port.sent.at(i)->data.mid(8, 16), image.mid(32 * i, 16).leftJustified(16, '\0'));
    }
}

QTEST_MAIN(TestFirmwareHostileDescription)
#include "tst_firmware_hostile_description.moc"
