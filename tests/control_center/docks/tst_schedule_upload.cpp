// The command schedule's checks and builders: image bytes, the upload message, refusals, save
// names and parameters.

#include "editable_table_model.h"
#include "schedule_upload.h"
#include "telbus_packet_record.h"
#include "telbus_table_record.h"
#include "tree_item.h"

#include <QDateTime>
#include <QtEndian>
#include <QtTest>

namespace {

using RecordPtr = QSharedPointer<TelbusTableRecord>;

// Builds an outgoing row with a packet definition, a field value and notes. The upload record is
// expected to drop all three. Data and delay come from the caller.
RecordPtr command(quint16 id, quint16 dst, const QByteArray &data, double delay = 0)
{
    auto r = RecordPtr::create();
    r->packetDef = QSharedPointer<TelbusPacketRecord>::create();
    r->direction = TelbusTableRecord::DIR_OUT;
    r->msg.msg_id = id;
    r->msg.src = 1;
    r->msg.dst = dst;
    r->packetHeader.PacId = id;
    r->packetHeader.PacName = QStringLiteral("Ping");
    r->setData(data);
    r->delay = delay;
    r->fieldValues.insert(0, 42);
    r->notes = QStringLiteral("row notes");
    return r;
}

// Reads a little-endian signed 32-bit value at offset. The caller keeps offset plus four within b.
qint32 i32At(const QByteArray &b, int offset)
{
    return qFromLittleEndian<qint32>(reinterpret_cast<const uchar *>(b.constData()) + offset);
}

// Reads a little-endian unsigned 16-bit value at offset. The caller keeps offset plus two within
// b.
quint16 u16At(const QByteArray &b, int offset)
{
    return qFromLittleEndian<quint16>(reinterpret_cast<const uchar *>(b.constData()) + offset);
}

} // namespace

class TestScheduleUpload : public QObject
{
    Q_OBJECT

private slots:
    void imageAndUploadMessage();
    void timeShiftAndTimeSettingRow();
    void refusals_data();
    void refusals();
    void saveNames_data();
    void saveNames();
    void boardAddress_data();
    void boardAddress();
};

void TestScheduleUpload::imageAndUploadMessage()
{
    EditableTableModel one(nullptr);
    one.appendRecordCopy(command(0xAB00, 0x1F, QByteArray::fromHex("01020304")));
    // validate returns the built image with its checks. Here a 2-byte row count, then the row's
    // 12-byte head and its 4 data bytes, gives 2 + 12 + 4 = 18.
    TableValidation v = ScheduleUpload::validate(&one);
    QVERIFY(v.ok());
    QCOMPARE(v.length, 18);
    QCOMPARE(v.image.size(), 18);
    QCOMPARE(u16At(v.image, 0), quint16(1));
    // Each row's head starts with its 4-byte send time at offset 2, so offsets 6 to 13 hold the
    // rest of the head. The row's data comes last.
    QCOMPARE(v.image.mid(6, 8), QByteArray::fromHex("00ab01001f000400"));
    QCOMPARE(v.image.right(4), QByteArray::fromHex("01020304"));

    // Without a map leaf the upload comes from address 1; the record is a plain message.
    RecordPtr up = ScheduleUpload::uploadRecord(*one.recordAtRow(0), v.image, 5);
    QCOMPARE(up->msg.msg_id, quint16(0xF030));
    QCOMPARE(up->packetHeader.PacId, quint32(0xF030));
    QCOMPARE(up->packetHeader.PacName, QStringLiteral("Schedule"));
    QCOMPARE(up->msg.src, quint16(1));
    QCOMPARE(up->msg.dst, quint16(5));
    QCOMPARE(up->dstAddress, 5);
    QCOMPARE(up->msg.dlen, quint16(18));
    QCOMPARE(up->data, v.image);
    QCOMPARE(up->status, int(TelbusTableRecord::WAITSEND));
    QCOMPARE(up->direction, int(TelbusTableRecord::DIR_OUT));
    QVERIFY(!up->packetDef);
    QVERIFY(up->fieldValues.isEmpty());
    QVERIFY(up->notes.isEmpty());

    // Rows of 3 and 0 bytes: 2 + 15 + 12 bytes; a map leaf gives its center address.
    EditableTableModel two(nullptr);
    two.appendRecordCopy(command(0xAB00, 0x1F, QByteArray::fromHex("0a0b0c")));
    two.appendRecordCopy(command(0x7, 0x1F, QByteArray()));
    v = ScheduleUpload::validate(&two);
    QVERIFY(v.ok());
    // 2 + (12 + 3) + (12 + 0) = 29.
    QCOMPARE(v.length, 29);
    TreeItem leaf;
    leaf.device.CenterAddr = 0x21;
    // The leaf is set after validation, so it affects only uploadRecord. That call takes the
    // source from the leaf's center address and does not carry the leaf pointer into the new
    // record.
    two.recordAtRow(0)->treeLeaf = &leaf;
    up = ScheduleUpload::uploadRecord(*two.recordAtRow(0), v.image, 0x40);
    QCOMPARE(up->msg.src, quint16(0x21));
    QCOMPARE(up->msg.dst, quint16(0x40));
    QVERIFY(!up->treeLeaf);
    QCOMPARE(up->msg.dlen, quint16(29));
}

void TestScheduleUpload::timeShiftAndTimeSettingRow()
{
    EditableTableModel model(nullptr);
    model.appendRecordCopy(command(0xAB00, 0x1F, QByteArray::fromHex("0102"), 2));
    model.appendRecordCopy(command(0x1, 0xF, QByteArray::fromHex("630000000000"), 3));
    // With a shift of 100 plus the first row's delay of 2, its send time must land 102 seconds
    // after the clock readings that bracket validate.
    model.setTimeShift(100);
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    TableValidation v = ScheduleUpload::validate(&model);
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    QVERIFY(v.ok());
    const qint32 first = i32At(v.image, 2);
    QVERIFY(first >= before + 102 && first <= after + 102);
    const int second = 2 + 12 + 2; // the second row's record
    // Each row's time is the previous row's time plus its own delay, 3 here.
    QCOMPARE(i32At(v.image, second), first + 3);
    // The time-setting row carries its send time in the image only.
    const QByteArray stamped = v.image.mid(second + 12, 6);
    QCOMPARE(u16At(stamped, 0), quint16(99));
    QCOMPARE(i32At(stamped, 2), first + 3);
    // The stamping happens only in the image; the model row keeps its original bytes.
    QCOMPARE(model.recordAtRow(1)->data, QByteArray::fromHex("630000000000"));

    // A second upload carries the new time.
    model.setTimeShift(1000);
    // Times are recomputed from the shift on each validation. Raising the shift from 100 to 1000
    // moves the stamp up by at least 900, and the row's data keeps matching its send time.
    v = ScheduleUpload::validate(&model);
    QVERIFY(v.ok());
    QCOMPARE(i32At(v.image, second + 12 + 2), i32At(v.image, second));
    QVERIFY(i32At(v.image, second) >= first + 900);
}

void TestScheduleUpload::refusals_data()
{
    QTest::addColumn<QList<RecordPtr>>("rows");
    QTest::addColumn<bool>("timeOk");
    // A row with isAbsTime set takes absTime seconds as its send time.
    auto absolute = [](double seconds) {
        RecordPtr r = command(0xAB00, 0x1F, QByteArray::fromHex("0102"));
        r->isAbsTime = true;
        r->absTime = seconds;
        return r;
    };
    QTest::newRow("empty") << QList<RecordPtr>{} << true;
    // Two 40000-byte rows make an image well above 65535 bytes.
    QTest::newRow("image over 65535 bytes") << QList<RecordPtr>{command(0xAB00, 0x1F, QByteArray(40000, 'a')),
                                                                command(0xAB00, 0x1F, QByteArray(40000, 'b'))}
                                            << true;
    // 3.0e9 exceeds 2147483647, the largest signed 32-bit value.
    QTest::newRow("send time past a signed 32-bit count") << QList<RecordPtr>{absolute(3.0e9)} << true;
    // Second 1000 lies in the past, so only this case has timeOk false.
    QTest::newRow("send time in the past") << QList<RecordPtr>{absolute(1000)} << false;
}

void TestScheduleUpload::refusals()
{
    QFETCH(QList<RecordPtr>, rows);
    QFETCH(bool, timeOk);
    EditableTableModel model(nullptr);
    for (const RecordPtr &r : rows)
        model.appendRecordCopy(r);
    // The expected log is chosen from the row's shape. Only the oversize case has data over 1000
    // bytes, and only the 3.0e9 case has absTime over 1e9.
    if (model.count() > 0 && model.recordAtRow(0)->data.size() > 1000)
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("does not fit one message")));
    if (model.count() > 0 && model.recordAtRow(0)->absTime > 1e9)
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression(QStringLiteral("does not fit the binary image")));
    const TableValidation v = ScheduleUpload::validate(&model);
    QVERIFY(!v.ok());
    QCOMPARE(v.timeOk, timeOk);
    // A refused table carries no image unless its time check failed. The past-time case may still
    // return one.
    QVERIFY(v.image.isEmpty() || !timeOk);
}

void TestScheduleUpload::saveNames_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("binary");
    // A name without a suffix gets .sch. A .bin suffix in any case is kept and saved as binary,
    // and .sch in any case is kept. Any other suffix gets .sch appended.
    QTest::newRow("plain") << "plan"
                           << "plan.sch" << false;
    QTest::newRow("binary, upper case") << "plan.BIN"
                                        << "plan.BIN" << true;
    QTest::newRow("text, mixed case") << "plan.Sch"
                                      << "plan.Sch" << false;
    QTest::newRow("other suffix") << "plan.txt"
                                  << "plan.txt.sch" << false;
}

void TestScheduleUpload::saveNames()
{
    QFETCH(QString, chosen);
    QFETCH(QString, name);
    QFETCH(bool, binary);
    QCOMPARE(ScheduleUpload::saveName(chosen), name);
    QCOMPARE(ScheduleUpload::savesBinary(name), binary);
}

void TestScheduleUpload::boardAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<uint>("address");
    QTest::newRow("decimal") << "7" << true << 7u;
    QTest::newRow("hexadecimal") << "0x1F" << true << 0x1Fu;
    // A leading 0 reads as octal, so "010" gives 8.
    QTest::newRow("octal") << "010" << true << 8u;
    QTest::newRow("not a number") << "junk" << false << 99u;
    // 0x10000 is one past the 16-bit range.
    QTest::newRow("beyond 16 bits") << "0x10000" << false << 99u;
    QTest::newRow("negative") << "-1" << false << 99u;
}

void TestScheduleUpload::boardAddress()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(uint, address);
    // On failure the output keeps 99, which the failing rows expect.
    quint32 kept = 99;
    QCOMPARE(ScheduleUpload::parseBoardAddress(text, &kept), ok);
    QCOMPARE(kept, quint32(address));
    int shift = 10;
    // parseTimeShift accepts a sign with the same prefixes. On failure, the earlier -16 stays.
    QCOMPARE(ScheduleUpload::parseTimeShift(QStringLiteral("-0x10"), &shift), true);
    QCOMPARE(shift, -16);
    QCOMPARE(ScheduleUpload::parseTimeShift(QStringLiteral("ten"), &shift), false);
    QCOMPARE(shift, -16);
}

QTEST_MAIN(TestScheduleUpload)
#include "tst_schedule_upload.moc"
