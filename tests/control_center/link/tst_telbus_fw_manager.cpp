// The firmware transfer engine against a recording History port, with the clock injected: the
// tests fire the repeat timer themselves and never wait for it.

#include "fifo_reader.h"
#include "firmware_image.h"
#include "firmware_unit_fixture.h"
#include "quiet_operator_dialogs.h"
#include "read_only_table_model.h"
#include "recording_firmware_port.h"
#include "table_model_firmware_port.h"
#include "telbus_fw_manager.h"
#include "telbus_packet_record.h"
#include "telbus_table_record.h"

#include <QSignalSpy>
#include <QtEndian>
#include <QtTest>

#include <sys/stat.h>

namespace {

using RecordPtr = QSharedPointer<TelbusTableRecord>;

// Builds an incoming answer as the engine would see it. The value is stored both as four
// little-endian data bytes and as decoded field 0. Source, destination, message id and live flag
// default to a valid answer from the fixture unit to the center. Each parameter lets a case spoil
// exactly one of these, and the rows below show that a changed value, a cleared fieldValues,
// another source, destination or id, or a false live flag each keep the answer from counting.
RecordPtr ack(quint32 value, quint16 src = FirmwareUnitFixture::Unit,
              quint16 dst = FirmwareUnitFixture::Center, quint16 id = TelbusFWManager::AckId,
              bool live = true)
{
    auto r = RecordPtr::create();
    r->msg.msg_id = id;
    r->msg.src = src;
    r->msg.dst = dst;
    QByteArray d(4, '\0');
    qToLittleEndian<quint32>(value, reinterpret_cast<uchar *>(d.data()));
    r->setData(d);
    r->fieldValues.insert(0, QVariant(value));
    r->live = live;
    return r;
}

// Reads a little-endian 32-bit value from a record's data at a byte offset. Every write puts the
// block address at offset 0, and the write command also puts the size at offset 4.
quint32 u32At(const QByteArray &b, int offset)
{
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(b.constData() + offset));
}

// One engine on the fixture unit, its port, its prompts and its clock.
struct Rig
{
    FirmwareUnitFixture fx;
    RecordingFirmwarePort port;
    QuietOperatorDialogs dialogs;
    // The injected time in milliseconds. Cases move it forward by hand before firing
    // slotTimeoutSend, and nextSendAt is compared against it.
    qint64 clock = 1700000000000;
    // Declared after fx and port because members are built in declaration order, and the engine's
    // constructor already takes fx.tree() and &port.
    TelbusFWManager fw{fx.tree(), &port};
    // The settings the cases edit. Edits reach the engine only through apply(), which is why every
    // case calls apply() after changing a field.
    FirmwareWriteSettings write;

    Rig()
    {
        fw.setOperatorDialogs(&dialogs);
        // The engine reads time only through this lambda, so advancing r.clock is the whole of
        // time passing for it.
        fw.setClock([this] { return clock; });
        TreeItem *node = fx.deviceNode(FirmwareUnitFixture::Unit);
        fw.setDevice(node->device);
        // By default fields 0, 1 and 2 of the fixture's write command hold the address, size and
        // data. Repetitions come every 300 ms, and an erase is repeated after 7000 ms: the values
        // repeatPeriod reports below.
        write.writeCommand =
            fx.tree()->findPacketItem(FirmwareUnitFixture::Unit, FirmwareUnitFixture::WriteCmd)->packet;
        write.addressField = 0;
        write.sizeField = 1;
        write.dataField = 2;
        write.fileName = fx.path("app.bin");
        write.baseAddress = FirmwareUnitFixture::AppAddress;
        write.writePeriodMs = 300;
        write.eraseTimeMs = 7000;
        fw.setWriteSettings(write);
    }
    void setFile(const QByteArray &content) { QVERIFY(FirmwareUnitFixture::write(write.fileName, content)); }
    void apply() { fw.setWriteSettings(write); }
    // Acknowledges the record in flight.
    void ackHead() { port.deliver(ack(fw.expectedAck())); }
};

} // namespace

// Each slot is one Qt Test case, and each _data slot supplies the rows for the case of the same
// name.
class TestTelbusFWManager : public QObject
{
    Q_OBJECT

private slots:
    void writes64ByteBlocks();
    void writesThroughTheWriteCommand();
    void keepsTempFilesWhenAsked();
    void blockFileNameTaken_data();
    void blockFileNameTaken();
    void acknowledgementsThatDoNotCount_data();
    void acknowledgementsThatDoNotCount();
    void lateDuplicateAcknowledgements_data();
    void lateDuplicateAcknowledgements();
    void acknowledgementValueUnderTheAddressFieldId_data();
    void acknowledgementValueUnderTheAddressFieldId();
    void lateAnswersExpire_data();
    void lateAnswersExpire();
    void eraseRepeatsAfterTheEraseTime();
    void bootGoesOnce();
    void updateRepeatsUntilAcknowledged();
    void pauseResumeAbort();
    void refusals_data();
    void refusals();
    void historyModelPort();
};

void TestTelbusFWManager::writes64ByteBlocks()
{
    Rig r;
    const QByteArray file = FirmwareUnitFixture::image(300);
    r.setFile(file);
    r.write.blockSize = 64;
    r.write.firstBlock = 3;
    r.apply();
    QSignalSpy done(&r.fw, &TelbusFWManager::finished);
    QVERIFY(r.fw.startWrite());
    QCOMPARE(r.fw.writeState(), TelbusFWManager::WriteState::Sending);
    // A 300-byte file in 64-byte blocks from block 3 starts at offset 3 * 64 = 192. That gives
    // blocks at 192 and 256, so two are pending.
    QCOMPARE(r.fw.pendingCount(), 2);
    QCOMPARE(r.fw.statusText(), QString("Sending packets, 2 remains"));
    QCOMPARE(r.fw.repeatPeriod(), 300u);

    // From block 3: base + 192 with bytes 192 on; then the last block, zero-padded.
    QCOMPARE(r.port.sent.size(), 1);
    const RecordPtr first = r.port.sent.last();
    // At block size 64 the block goes out as a fixed message rather than the write command. Its 68
    // data bytes are the 4-byte address followed by the 64 file bytes.
    QCOMPARE(first->msg.msg_id, quint16(0xAB02));
    QCOMPARE(first->msg.src, quint16(0x01));
    QCOMPARE(first->msg.dst, quint16(0x1F));
    QCOMPARE(first->data.size(), 68);
    QCOMPARE(u32At(first->data, 0), FirmwareUnitFixture::AppAddress + 192);
    QCOMPARE(first->data.mid(4), file.mid(192, 64));
    // The record is stamped with the injected clock, not the system time.
    QCOMPARE(first->created.toMSecsSinceEpoch(), r.clock);

    r.ackHead();
    QCOMPARE(r.port.sent.size(), 2);
    const RecordPtr last = r.port.sent.last();
    QCOMPARE(u32At(last->data, 0), FirmwareUnitFixture::AppAddress + 256);
    // The last block holds 300 - 256 = 44 file bytes, padded with 64 - 44 = 20 zero bytes.
    QCOMPARE(last->data.mid(4), file.mid(256) + QByteArray(20, '\0'));
    QVERIFY(done.isEmpty());
    // The second acknowledgement ends the transfer without a further sending. finished carries
    // true, the state returns to Idle and the timer stops.
    r.ackHead();
    QCOMPARE(r.port.sent.size(), 2);
    QCOMPARE(r.fw.statusText(), QString("Transfer complete"));
    QCOMPARE(r.fw.writeState(), TelbusFWManager::WriteState::Idle);
    QCOMPARE(done.size(), 1);
    QCOMPARE(done.first().first().toBool(), true);
    QVERIFY(!r.fw.isTimerActive());
}

void TestTelbusFWManager::writesThroughTheWriteCommand()
{
    Rig r;
    // 5000 bytes in 2048-byte blocks from block 1 give blocks at 2048 and 4096. The second is 5000
    // - 4096 = 904 bytes long and is sent unpadded.
    const QByteArray file = FirmwareUnitFixture::image(5000);
    r.setFile(file);
    r.write.blockSize = 2048;
    r.write.firstBlock = 1;
    r.apply();
    r.fw.setTempPrefix(QStringLiteral("tmp_"));
    QVERIFY(r.fw.startWrite());
    const QStringList temps = r.fw.tempFiles();
    QCOMPARE(temps.size(), 2);
    // Each block is first written to a temp file. Its name carries the prefix, the block number
    // after _b and the size after _s.
    QVERIFY(temps[0].contains("_b1_") && temps[0].contains("_s2048_") && temps[0].startsWith("tmp_"));
    QVERIFY(temps[1].contains("_b2_") && temps[1].contains("_s904_"));
    for (int i = 0; i < 2; ++i) {
        // Each pass checks the record in flight, then acknowledges it so that the next block goes
        // out.
        const RecordPtr rec = r.port.sent.last();
        const int size = i == 0 ? 2048 : 904;
        QCOMPARE(rec->msg.msg_id, FirmwareUnitFixture::WriteCmd);
        // The write command carries the address at offset 0, the size at 4 and the data from 8,
        // following field ids 0, 1 and 2.
        QCOMPARE(u32At(rec->data, 0), FirmwareUnitFixture::AppAddress + 2048u * quint32(i + 1));
        QCOMPARE(u32At(rec->data, 4), quint32(size));
        QCOMPARE(rec->data.mid(8), file.mid(2048 * (i + 1), size));
        r.ackHead();
    }
    QCOMPARE(r.fw.statusText(), QString("Transfer complete"));
    // With deleteTempFiles left at its default, every block file is gone once the transfer
    // completes.
    for (const QString &t : temps)
        QVERIFY2(!QFile::exists(t), qPrintable(t));
}

void TestTelbusFWManager::keepsTempFilesWhenAsked()
{
    Rig r;
    // 3000 bytes in 1024-byte blocks make three blocks (1024, 1024 and 952), so three
    // acknowledgements finish the transfer.
    r.setFile(FirmwareUnitFixture::image(3000));
    r.write.deleteTempFiles = false;
    r.write.blockSize = 1024;
    r.apply();
    QVERIFY(r.fw.startWrite());
    QStringList temps = r.fw.tempFiles();
    QCOMPARE(temps.size(), 3);
    for (int i = 0; i < 3; ++i)
        r.ackHead();
    QCOMPARE(r.fw.statusText(), QString("Transfer complete"));
    for (const QString &t : temps)
        QVERIFY(QFile::exists(t));
    // And after an abort.
    QVERIFY(r.fw.startWrite());
    temps = r.fw.tempFiles();
    r.fw.slotCancelPressed();
    QCOMPARE(r.fw.statusText(), QString("Canceled by user"));
    for (const QString &t : temps)
        QVERIFY(QFile::exists(t));
}

// Something put at a coming block's name before the write: the block file is made new under the
// next suffix without waiting, said in one line; what stands at the name is left as it is, byte
// for byte, also when the files are removed at the end; the block goes out with its own bytes.
void TestTelbusFWManager::blockFileNameTaken_data()
{
    QTest::addColumn<QString>("standing");
    QTest::addColumn<QString>("what");
    QTest::newRow("a link to a file") << "link"
                                      << "a symbolic link";
    QTest::newRow("a FIFO without a reader") << "fifo"
                                             << "a named pipe";
}

void TestTelbusFWManager::blockFileNameTaken()
{
    QFETCH(QString, standing);
    QFETCH(QString, what);
    Rig r;
    const QByteArray file = FirmwareUnitFixture::image(3000);
    r.setFile(file);
    r.write.blockSize = 2048;
    r.apply();
    // The name block 0 gets with no prefix. It is occupied before the write starts.
    const QString name =
        FirmwareImage::tempFileName(QString(), 0, FirmwareUnitFixture::AppAddress, 2048, "app.bin");
    const QString target = r.fx.path("precious.txt");
    const QByteArray kept("precious line 1\nprecious line 2\n");
    QVERIFY(FirmwareUnitFixture::write(target, kept));
    // Places at that name either a symbolic link to a file of known lines, or a FIFO that nobody
    // reads.
    QVERIFY(standing == "link" ? QFile::link(target, name)
                               : ::mkfifo(QFile::encodeName(name).constData(), 0600) == 0);
    // The expected replacement name: the last four characters are dropped and "-1.bin" is
    // appended.
    const QString made = name.chopped(4) + "-1.bin";
    // The renaming must be reported as exactly this warning, once, naming the new file, the taken
    // name and what stands there.
    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable(QStringLiteral("1 block files written under other names, the "
                                                   "first to %1: %2 is taken (%3)")
                                        .arg(made, name, what)));
    // The open never waits for a FIFO's reader: had it waited, the rescue let it go on.
    FifoReader rescue(name);
    const bool started = r.fw.startWrite();
    // Called off as soon as the start returns, so rescued() is true only if the start could not
    // have returned without the reader.
    rescue.callOff();
    QVERIFY2(!rescue.rescued(), "the block file's open waited for a reader of the FIFO");
    QVERIFY(started);

    QCOMPARE(r.fw.tempFiles().value(0), made);
    QCOMPARE(FirmwareUnitFixture::readFile(made), file.left(2048));
    QCOMPARE(r.port.sent.last()->data.mid(8), file.left(2048));
    // 3000 bytes in 2048-byte blocks make two blocks, so two acknowledgements end the transfer.
    r.ackHead();
    r.ackHead();
    QCOMPARE(r.fw.statusText(), QString("Transfer complete"));
    QVERIFY(!QFile::exists(made));
    // The link's target keeps its content. lstat inspects the name itself, not what a link points
    // to, so it shows that the link or FIFO still stands there.
    QCOMPARE(FirmwareUnitFixture::readFile(target), kept);
    struct stat st;
    QCOMPARE(::lstat(QFile::encodeName(name).constData(), &st), 0);
    QVERIFY(standing == "link" ? S_ISLNK(st.st_mode) : S_ISFIFO(st.st_mode));
}

void TestTelbusFWManager::acknowledgementsThatDoNotCount_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("delays");
    // kind picks how the answer is spoiled in the switch below. Only the two rows whose answer
    // still matches the unit, the station, the id and the live flag put off the next repetition.
    QTest::newRow("wrong value") << 0 << true;
    QTest::newRow("no field values") << 1 << true;
    QTest::newRow("from another device") << 2 << false;
    QTest::newRow("to another station") << 3 << false;
    QTest::newRow("imported from a log") << 4 << false;
    QTest::newRow("another message id") << 5 << false;
    QTest::newRow("null record") << 6 << false;
}

void TestTelbusFWManager::acknowledgementsThatDoNotCount()
{
    QFETCH(int, kind);
    QFETCH(bool, delays);
    Rig r;
    r.setFile(FirmwareUnitFixture::image(200));
    r.write.blockSize = 64;
    r.apply();
    // 200 bytes in 64-byte blocks make four blocks (64, 64, 64 and 8). Block 0 expects the base
    // address, and its repetition is due one 300 ms period after the start.
    QVERIFY(r.fw.startWrite());
    const quint32 expected = r.fw.expectedAck();
    QCOMPARE(expected, FirmwareUnitFixture::AppAddress);
    QCOMPARE(r.fw.nextSendAt(), r.clock + 300);

    // The answer arrives 120 ms into the 300 ms period.
    r.clock += 120;
    RecordPtr a;
    switch (kind) {
    case 0:
        // Carries the next block's address instead of the one in flight.
        a = ack(expected + 64);
        break;
    case 1:
        a = ack(expected);
        a->fieldValues.clear();
        break;
    case 2:
        a = ack(expected, 0x1E);
        break;
    case 3:
        a = ack(expected, FirmwareUnitFixture::Unit, 0x02);
        break;
    case 4:
        a = ack(expected, FirmwareUnitFixture::Unit, FirmwareUnitFixture::Center, TelbusFWManager::AckId,
                false);
        break;
    case 5:
        a = ack(expected, FirmwareUnitFixture::Unit, FirmwareUnitFixture::Center, 0xAA04);
        break;
    // Kind 6 delivers a null pointer, which the engine must take without advancing.
    default:
        break;
    }
    r.port.deliver(a);
    // Nothing advanced: four are still pending, nothing extra went out and the expected value is
    // unchanged.
    QCOMPARE(r.fw.pendingCount(), 4);
    QCOMPARE(r.port.sent.size(), 1);
    QCOMPARE(r.fw.expectedAck(), expected);
    // A wrong answer from the unit puts the next repetition off by one full period.
    QCOMPARE(r.fw.nextSendAt(), delays ? r.clock + 300 : r.clock - 120 + 300);
    // The repetition still goes, and the right answer still counts.
    r.fw.slotTimeoutSend();
    QCOMPARE(r.port.sent.size(), 2);
    QCOMPARE(u32At(r.port.sent.last()->data, 0), expected);
    r.ackHead();
    QCOMPARE(r.fw.pendingCount(), 3);
}

void TestTelbusFWManager::lateDuplicateAcknowledgements_data()
{
    QTest::addColumn<bool>("afterErase");
    QTest::addColumn<bool>("lateArrives");
    QTest::newRow("erase answered twice, block 0 at the erase address") << true << true;
    QTest::newRow("erase's second answer lost, block 0 at the erase address") << true << false;
    QTest::newRow("block 0 answered twice, block 1 in flight") << false << true;
}

// A record that went twice may be answered twice. The second answer, late, carries the same value
// as the first: it never counts for the record in flight, even where that record expects the same
// value (block 0 written at the erased address would otherwise be taken as written).
void TestTelbusFWManager::lateDuplicateAcknowledgements()
{
    QFETCH(bool, afterErase);
    QFETCH(bool, lateArrives);
    Rig r;
    r.setFile(FirmwareUnitFixture::image(200));
    r.write.blockSize = 64;
    r.apply();
    const quint32 base = FirmwareUnitFixture::AppAddress;
    if (afterErase) {
        // On the erase path the erase is repeated once after the 7000 ms erase time, so it went
        // out twice, and one answer ends it. The write then starts with block 0 expecting the same
        // base address the erase did.
        QVERIFY(r.fw.sendErase());
        r.clock += 7000;
        r.fw.slotTimeoutSend();
        r.ackHead();
        QCOMPARE(r.fw.statusText(), QString("Transfer complete"));
        QVERIFY(r.fw.startWrite());
    } else {
        // On the write path block 0 is repeated once and answered once. Block 1 is left in flight
        // expecting base + 64, while a second answer to block 0 may still be on its way.
        QVERIFY(r.fw.startWrite());
        r.clock += 300;
        r.fw.slotTimeoutSend();
        r.ackHead();
    }
    const int pending = r.fw.pendingCount();
    const quint32 expected = r.fw.expectedAck();
    QCOMPARE(expected, afterErase ? base : base + 64);
    const int sent = r.port.sent.size();
    const qint64 nextSend = r.fw.nextSendAt();

    // The answer lands 100 ms later, still inside the 300 ms period.
    r.clock += 100;
    // The late duplicate, or the block's own answer where the duplicate was lost (the two cannot be
    // told apart): nothing advances, and the repetition stays due.
    r.port.deliver(ack(base));
    QCOMPARE(r.fw.pendingCount(), pending);
    QCOMPARE(r.fw.expectedAck(), expected);
    QCOMPARE(r.port.sent.size(), sent);
    QCOMPARE(r.fw.nextSendAt(), nextSend);
    if (!lateArrives) {
        // With the late answer lost, the repetition fires at its unchanged time and goes out.
        r.clock = nextSend;
        r.fw.slotTimeoutSend();
        QCOMPARE(r.port.sent.size(), sent + 1);
    }
    r.ackHead(); // an answer that the earlier record cannot have sent
    QCOMPARE(r.fw.pendingCount(), pending - 1);
}

void TestTelbusFWManager::acknowledgementValueUnderTheAddressFieldId_data()
{
    const quint32 base = FirmwareUnitFixture::AppAddress;
    // The address, size and checksum the update rows expect, equal to what the update settings
    // below are given.
    const quint32 fwAddress = 0x08010000, fwSize = 5000, fwCrc = 0xCBF43926;
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("field");     // the write command's chosen address field id
    QTest::addColumn<quint32>("value"); // what the unit's acknowledgement must carry
    QTest::addColumn<quint32>("settingsValue");
    QTest::addColumn<bool>("alike"); // consecutive records expect one value
    // The 200-byte file starts with the text 4660: the first 64-byte block's data field reads as
    // that number, the others (binary) as 0.
    QTest::newRow("erase, field 0: base address") << "erase" << 0 << base << base << false;
    // The erase's field 1 is the file size: 4 + 60 + 136 = 200 bytes.
    QTest::newRow("erase, field 1: file size") << "erase" << 1 << 200u << base << false;
    // The erase has no field 2, so its expected value is 0.
    QTest::newRow("erase, no field 2") << "erase" << 2 << 0u << base << false;
    QTest::newRow("64-byte write, field 0: block address") << "write64" << 0 << base << base << false;
    QTest::newRow("64-byte write, field 1: the data as a number") << "write64" << 1 << 4660u << base << true;
    QTest::newRow("64-byte write, no field 2") << "write64" << 2 << 0u << base << true;
    for (int k = 0; k < 3; ++k)
        QTest::addRow("write command, field %d: block address", k) << "command" << k << base << base << false;
    QTest::newRow("update, field 0: firmware address") << "update" << 0 << fwAddress << fwAddress << false;
    QTest::newRow("update, field 1: firmware size") << "update" << 1 << fwSize << fwAddress << false;
    // For the update, ackField picks which of address, size and checksum the answer must carry.
    // settingsValue is the configured address, which must not count when it differs.
    QTest::newRow("update, field 2: checksum") << "update" << 2 << fwCrc << fwAddress << false;
}

// The unit answers every record with the record's value under the write command's address field
// id, whatever the record: erase, 64-byte write and update included.
void TestTelbusFWManager::acknowledgementValueUnderTheAddressFieldId()
{
    QFETCH(QString, kind);
    QFETCH(int, field);
    QFETCH(quint32, value);
    QFETCH(quint32, settingsValue);
    QFETCH(bool, alike);
    Rig r;
    // 4 + 60 + 136 = 200 bytes. A block size of 64 gives the fixed 64-byte write, while 100 goes
    // through the write command.
    QByteArray file = "4660" + QByteArray(60, '\0') + FirmwareUnitFixture::image(136);
    r.setFile(file);
    r.write.addressField = field;
    r.write.blockSize = kind == "write64" ? 64 : 100;
    if (kind == "command") {
        r.write.writeCommand =
            r.fx.tree()->findPacketItem(FirmwareUnitFixture::Unit, FirmwareUnitFixture::WideWriteCmd)->packet;
        r.write.sizeField = (field + 1) % 3;
        r.write.dataField = 3;
    }
    r.apply();
    // Where consecutive records expect the same value, the engine must warn that they cannot be
    // told apart.
    if (alike)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot be told apart"));
    if (kind == "erase") {
        QVERIFY(r.fw.sendErase());
    } else if (kind == "update") {
        FirmwareUpdateSettings u;
        u.updateCommand =
            r.fx.tree()->findPacketItem(FirmwareUnitFixture::Unit, FirmwareUnitFixture::UpdateCmd)->packet;
        u.addressField = 0;
        u.sizeField = 1;
        u.checksumField = 2;
        u.ackField = field;
        u.address = 0x08010000;
        u.size = 5000;
        u.checksum = 0xCBF43926;
        r.fw.setUpdateSettings(u);
        QVERIFY(r.fw.sendFirmwareUpdate());
    } else {
        QVERIFY(r.fw.startWrite());
    }
    if (kind == "command")
        QCOMPARE(u32At(r.port.sent.last()->data, 4 * field), value);
    QCOMPARE(r.fw.expectedAck(), value);
    const int pending = r.fw.pendingCount();
    // An answer carrying the configured address instead of the record's own value must leave the
    // pending count unchanged. It arrives 10 ms in.
    if (settingsValue != value) {
        r.clock += 10;
        r.port.deliver(ack(settingsValue));
        QCOMPARE(r.fw.pendingCount(), pending);
    }
    r.port.deliver(ack(value));
    QCOMPARE(r.fw.pendingCount(), pending - 1);
}

namespace {
// Drives a transfer to its end with a unit that answers every sending at once with the address
// it carries; returns the number of sendings since the record at index `from`.
int sendingsToComplete(Rig &r, int from)
{
    // Capped at 1000 rounds, so a transfer that never ends fails the comparison instead of
    // hanging.
    for (int i = 0; i < 1000 && r.fw.pendingCount() > 0; ++i) {
        const int sent = r.port.sent.size();
        // Answers the last record sent with the address held in its first four bytes.
        r.port.deliver(ack(u32At(r.port.sent.last()->data, 0)));
        // If that answer brought no new sending while work remains, the engine is holding the
        // record back. One repeat period passes and the timer fires so that the record goes again.
        if (r.port.sent.size() == sent && r.fw.pendingCount() > 0) {
            r.clock += r.fw.repeatPeriod();
            r.fw.slotTimeoutSend();
        }
    }
    return r.port.sent.size() - from;
}
} // namespace

void TestTelbusFWManager::lateAnswersExpire_data()
{
    // LateAnswerPeriods is the number of repeat periods after which an unanswered sending is no
    // longer awaited.
    const int n = TelbusFWManager::LateAnswerPeriods;
    QTest::addColumn<bool>("aborted");
    QTest::addColumn<int>("restartAfter"); // repeat periods after the last sending of block 0
    QTest::addColumn<int>("sendings");     // of the next write
    // Restarting n periods after block 0 was last sent, every earlier sending has expired, so each
    // of the four blocks goes out once.
    QTest::newRow("unit back after 200 periods, next write later") << false << n << 4;
    QTest::newRow("aborted after 200 periods, next write later") << true << n << 4;
    // The answers of the last periods may still come: at most one repetition each.
    QTest::newRow("aborted after 200 periods, next write at once") << true << 0 << 4 + n;
}

// A sending the unit never received is not an answer to wait for for ever: after an outage the
// next write of the same image goes at the unit's pace.
void TestTelbusFWManager::lateAnswersExpire()
{
    QFETCH(bool, aborted);
    QFETCH(int, restartAfter);
    QFETCH(int, sendings);
    Rig r;
    r.setFile(FirmwareUnitFixture::image(256));
    r.write.blockSize = 64;
    r.apply();
    QVERIFY(r.fw.startWrite());
    // Block 0 goes out at the start and 199 more times, 300 ms apart, for 200 sendings.
    for (int i = 1; i < 200; ++i) { // the unit hears none of them
        r.clock += 300;
        r.fw.slotTimeoutSend();
    }
    QCOMPARE(r.port.sent.size(), 200);
    if (aborted) {
        r.fw.slotCancelPressed();
    } else {
        r.clock += 300;
        r.fw.slotTimeoutSend(); // heard, and answered
        // Counted from the 201st sending: block 0's answered repetition and the three blocks after
        // it.
        QCOMPARE(sendingsToComplete(r, 200), 4);
    }
    QCOMPARE(r.fw.pendingCount(), 0);
    // The next write starts restartAfter periods after the last sending of block 0.
    r.clock += 300 * restartAfter;
    const int from = r.port.sent.size();
    QVERIFY(r.fw.startWrite());
    QCOMPARE(sendingsToComplete(r, from), sendings);
    QCOMPARE(r.fw.statusText(), QString("Transfer complete"));
}

void TestTelbusFWManager::eraseRepeatsAfterTheEraseTime()
{
    Rig r;
    // An empty file still allows an erase.
    r.setFile(QByteArray());
    QVERIFY(r.fw.sendErase());
    QCOMPARE(r.port.sent.size(), 1);
    const RecordPtr e = r.port.sent.first();
    QCOMPARE(e->msg.msg_id, quint16(0xAB00));
    QCOMPARE(u32At(e->data, 0), FirmwareUnitFixture::AppAddress);
    QCOMPARE(u32At(e->data, 4), 0u); // an empty file is still erased, with size 0
    // The erase repeats on eraseTimeMs rather than writePeriodMs, and it leaves the write state
    // Idle.
    QCOMPARE(r.fw.repeatPeriod(), 7000u);
    QCOMPARE(r.fw.nextSendAt(), r.clock + 7000);
    QCOMPARE(r.fw.writeState(), TelbusFWManager::WriteState::Idle);
    r.clock += 7000;
    r.fw.slotTimeoutSend();
    QCOMPARE(r.port.sent.size(), 2);
    // The repetition carries data identical to the first sending.
    QCOMPARE(r.port.sent.last()->data, e->data);
    QSignalSpy done(&r.fw, &TelbusFWManager::finished);
    r.ackHead();
    QCOMPARE(done.size(), 1);
    QCOMPARE(r.fw.statusText(), QString("Transfer complete"));
}

void TestTelbusFWManager::bootGoesOnce()
{
    Rig r;
    QVERIFY(r.fw.sendBootMode());
    QCOMPARE(r.port.sent.size(), 1);
    QCOMPARE(r.port.sent.first()->msg.msg_id, quint16(0xAAFF));
    QCOMPARE(r.port.sent.first()->data.size(), 0);
    // The boot command is sent once: no timer runs, nothing is pending, and an answer brings no
    // further sending.
    QVERIFY(!r.fw.isTimerActive());
    QCOMPARE(r.fw.pendingCount(), 0);
    r.port.deliver(ack(0));
    QCOMPARE(r.port.sent.size(), 1);
}

void TestTelbusFWManager::updateRepeatsUntilAcknowledged()
{
    Rig r;
    FirmwareUpdateSettings u;
    u.updateCommand =
        r.fx.tree()->findPacketItem(FirmwareUnitFixture::Unit, FirmwareUnitFixture::UpdateCmd)->packet;
    u.addressField = 0;
    u.sizeField = 1;
    u.checksumField = 2;
    // With ackField 0 the answer must carry the address.
    u.ackField = 0;
    u.address = 0x08004000;
    u.size = 5000;
    u.checksum = 0xCBF43926;
    r.fw.setUpdateSettings(u);
    QVERIFY(r.fw.sendFirmwareUpdate());
    // The update repeats every 5000 ms, which is neither the 300 ms write period nor the 7000 ms
    // erase time in the settings.
    QCOMPARE(r.fw.repeatPeriod(), 5000u);
    // Three identical sendings go out, each due 5000 ms after the one before, before any answer
    // arrives.
    for (int i = 1; i <= 3; ++i) {
        QCOMPARE(r.port.sent.size(), i);
        QCOMPARE(r.fw.nextSendAt(), r.clock + 5000);
        const RecordPtr rec = r.port.sent.last();
        QCOMPARE(rec->msg.msg_id, FirmwareUnitFixture::UpdateCmd);
        QCOMPARE(rec->data, QByteArray::fromHex("00400008"
                                                "88130000"
                                                "2639f4cb"));
        r.clock += 5000;
        r.fw.slotTimeoutSend();
    }
    // An answer carrying the address completes the update and stops the timer.
    r.port.deliver(ack(0x08004000));
    QCOMPARE(r.fw.statusText(), QString("Transfer complete"));
    QVERIFY(!r.fw.isTimerActive());
}

void TestTelbusFWManager::pauseResumeAbort()
{
    Rig r;
    // 5000 bytes in 1024-byte blocks make five blocks. After the first acknowledgement, four
    // remain.
    r.setFile(FirmwareUnitFixture::image(5000));
    r.write.blockSize = 1024;
    r.apply();
    QSignalSpy states(&r.fw, &TelbusFWManager::writeStateChanged);
    QVERIFY(r.fw.startWrite());
    r.ackHead();
    QCOMPARE(r.fw.pendingCount(), 4);
    const quint32 expected = r.fw.expectedAck();

    r.fw.pause();
    QCOMPARE(r.fw.writeState(), TelbusFWManager::WriteState::Paused);
    QVERIFY(!r.fw.isTimerActive());
    r.port.deliver(ack(expected)); // not handled while paused
    QCOMPARE(r.fw.pendingCount(), 4);
    // A new write is refused while one is paused.
    QVERIFY(!r.fw.startWrite());

    // Resume takes the period from the settings checked again, and the head goes one period later.
    // Another device chosen meanwhile does not take over the transfer's records.
    r.write.writePeriodMs = 800;
    r.apply();
    r.fw.setDevice(r.fx.deviceNode(FirmwareUnitFixture::Bare)->device);
    r.clock += 1000;
    const int sentBefore = r.port.sent.size();
    // Resume sends nothing at once; it only sets the next repetition one period ahead.
    r.fw.resume();
    QCOMPARE(r.fw.writeState(), TelbusFWManager::WriteState::Sending);
    QCOMPARE(r.port.sent.size(), sentBefore);
    QCOMPARE(r.fw.nextSendAt(), r.clock + 800);
    r.fw.slotTimeoutSend();
    QCOMPARE(r.port.sent.size(), sentBefore + 1);
    // The repetition still goes to the fixture unit after the device change.
    QCOMPARE(r.port.sent.last()->msg.dst, FirmwareUnitFixture::Unit);
    r.ackHead();
    QCOMPARE(r.fw.pendingCount(), 3);

    const QStringList temps = r.fw.tempFiles();
    QSignalSpy done(&r.fw, &TelbusFWManager::finished);
    // Cancel clears what is pending, stops the timer, returns to Idle and emits finished(false).
    // It also removes the block files, since deleteTempFiles keeps its default.
    r.fw.slotCancelPressed();
    QCOMPARE(r.fw.statusText(), QString("Canceled by user"));
    QCOMPARE(r.fw.pendingCount(), 0);
    QVERIFY(!r.fw.isTimerActive());
    QCOMPARE(r.fw.writeState(), TelbusFWManager::WriteState::Idle);
    QCOMPARE(done.size(), 1);
    QCOMPARE(done.first().first().toBool(), false);
    for (const QString &t : temps)
        QVERIFY(!QFile::exists(t));
    QCOMPARE(states.size(), 4); // Sending, Paused, Sending, Idle
    const int sent = r.port.sent.size();
    // An answer after the cancel brings no sending.
    r.ackHead();
    QCOMPARE(r.port.sent.size(), sent);
}

void TestTelbusFWManager::refusals_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("message");
    QTest::newRow("file missing") << "missing"
                                  << "Can't open file";
    QTest::newRow("empty file") << "empty"
                                << "is empty";
    // With 1024-byte blocks, block 4 starts at byte 4096, past the end of the 4000-byte file.
    QTest::newRow("first block past the end") << "first"
                                              << "past the end of file";
    QTest::newRow("block size 0") << "bs0"
                                  << "leaves no room";
    // 65535 - 8 + 1 = 65528 bytes. With the 8 bytes of address and size, that makes 65536, one
    // more than a message holds.
    QTest::newRow("block size beyond a message") << "bsbig"
                                                 << "leaves no room";
    QTest::newRow("past the memory block") << "mem"
                                           << "does not fit memory block App";
    QTest::newRow("past the address space") << "wrap"
                                            << "passes the end of the address space";
    QTest::newRow("temp file not writable") << "temp"
                                            << "Can't create file";
    // The Bare device does not describe the write command.
    QTest::newRow("command not described") << "nocmd"
                                           << "doesn't exist";
    QTest::newRow("field not described") << "nofield"
                                         << "Field 1 not found";
}

void TestTelbusFWManager::refusals()
{
    QFETCH(QString, what);
    QFETCH(QString, message);
    Rig r;
    // 4000 bytes in 1024-byte blocks leave four blocks pending while the refused call is tried.
    r.setFile(FirmwareUnitFixture::image(4000));
    r.write.blockSize = 1024;
    r.write.hasMemoryBlock = true;
    r.write.memoryName = "App";
    r.write.memoryAddress = FirmwareUnitFixture::AppAddress;
    r.write.memorySize = FirmwareUnitFixture::AppSize;
    // A transfer in progress is left as it was by a refused operation.
    r.apply();
    QVERIFY(r.fw.startWrite());
    const QStringList runningTemps = r.fw.tempFiles();

    if (what == "missing")
        r.write.fileName = r.fx.path("nothing.bin");
    else if (what == "empty")
        r.setFile(QByteArray());
    else if (what == "first")
        r.write.firstBlock = 4;
    else if (what == "bs0")
        r.write.blockSize = 0;
    else if (what == "bsbig")
        r.write.blockSize = 65535 - 8 + 1;
    else if (what == "mem")
        r.write.baseAddress = FirmwareUnitFixture::AppAddress + FirmwareUnitFixture::AppSize - 3999;
    else if (what == "wrap") {
        // The memory block check is turned off so that the address space check is the one that
        // refuses. 0xFFFFFF00 leaves only 256 bytes below the top of the 32-bit space.
        r.write.hasMemoryBlock = false;
        r.write.baseAddress = 0xFFFFFF00u;
    } else if (what == "temp")
        r.fw.setTempPrefix(r.fx.path("no_such_folder/"));
    else if (what == "nocmd")
        r.fw.setDevice(r.fx.deviceNode(FirmwareUnitFixture::Bare)->device);
    else if (what == "nofield")
        r.write.writeCommand = r.fx.tree()->findPacketItem(FirmwareUnitFixture::Unit, 0xAB11)->packet;
    r.apply();
    // Clears the prompts shown so far, so that only the refusal's dialog is counted.
    r.dialogs.clear();
    const int sent = r.port.sent.size();
    // The refusal must bring exactly one critical dialog and no sending, and the running
    // transfer's count, files and state must be untouched.
    QVERIFY(!r.fw.sendBlocksViaTempFiles());
    QCOMPARE(r.port.sent.size(), sent);
    QCOMPARE(r.dialogs.count(OperatorDialogs::Kind::Critical), 1);
    QVERIFY2(r.dialogs.shown.first().text.contains(message), qPrintable(r.dialogs.shown.first().text));
    QCOMPARE(r.fw.pendingCount(), 4);
    QCOMPARE(r.fw.tempFiles(), runningTemps);
    QCOMPARE(r.fw.writeState(), TelbusFWManager::WriteState::Sending);
    // No block file of the refused operation is left behind.
    QCOMPARE(QDir(r.fx.path(".")).entryList({"_b*"}, QDir::Files).size(), runningTemps.size());
}

// The port over the History model: the trim and counters run first, the History stores a copy
// and sends it on with its id, and the History's announcements reach the engine.
void TestTelbusFWManager::historyModelPort()
{
    FirmwareUnitFixture fx;
    ReadOnlyTableModel history(fx.tree());
    TableModelFirmwarePort port(&history);
    QList<RecordPtr> onTheLink;
    // Collects every record the History sends on toward the link.
    connect(&history, &TelbusTableModel::signalSendFromHistory, &history,
            [&](QSharedPointer<TelbusTableRecord> r) { onTheLink << r; });
    int before = 0;
    // Runs once per insertion and checks that the History has not yet grown, showing the hook runs
    // before the row is added.
    port.beforeInsert = [&](const RecordPtr &) { QCOMPARE(history.count(), before++); };
    TelbusFWManager fw(fx.tree(), &port);
    fw.setDevice(fx.deviceNode(FirmwareUnitFixture::Unit)->device);
    // Two boot commands produce two rows and two records on the link.
    QVERIFY(fw.sendBootMode());
    QVERIFY(fw.sendBootMode());
    QCOMPARE(before, 2);
    QCOMPARE(history.count(), 2);
    QCOMPARE(onTheLink.size(), 2);
    // The record on the link carries the id the History gave its row, and that id is never 0.
    QCOMPARE(onTheLink.last()->recordId, history.recordAtRow(1)->recordId);
    QVERIFY(onTheLink.last()->recordId != 0);
    // A copy inserted directly through the port gets the id of the new third row.
    auto copy = RecordPtr::create(*onTheLink.last());
    const quint32 id = port.insertOutgoing(copy);
    QCOMPARE(history.count(), 3);
    QCOMPARE(id, history.recordAtRow(2)->recordId);

    QSignalSpy heard(&port, &FirmwareHistoryPort::incomingRecord);
    telbus_message m;
    m.msg_id = TelbusFWManager::AckId;
    m.src = FirmwareUnitFixture::Unit;
    m.dst = FirmwareUnitFixture::Center;
    m.setData(QByteArray(4, '\0'));
    // An acknowledgement of four zero bytes arriving from the link must reach the port's
    // incomingRecord once, with field 0 decoded as 0.
    history.slotNewFromTelbus(m, m.data);
    QCOMPARE(heard.size(), 1);
    QCOMPARE(heard.first().first().value<RecordPtr>()->fieldValues.value(0).toUInt(), 0u);
}

// QTEST_GUILESS_MAIN runs the cases on a QCoreApplication, with no widgets.
QTEST_GUILESS_MAIN(TestTelbusFWManager)
#include "tst_telbus_fw_manager.moc"
