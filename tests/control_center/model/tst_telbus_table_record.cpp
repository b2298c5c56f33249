/*
 * Tests TelbusTableRecord against the sample satellite, getting each record's packet description
 * from a tree leaf found by device address and message id. It covers how a record is built from a
 * leaf, copied and merged, fed raw messages and bytes, named after the operator and given status
 * and direction words. The last slot encodes and decodes every sample packet and sends it through
 * its text line. initTestCase builds one fixture, data model and tree that all slots share, and
 * cleanupTestCase deletes them in reverse order, so the tree is gone before the model it was built
 * over.
 */
#include "model_test_fixture.h"
#include "telbus_data_model.h"
#include "telbus_field_record.h"
#include "telbus_packet_record.h"
#include "telbus_table_record.h"
#include "tree_item.h"
#include "tree_model.h"

#include <QtTest>

using R = TelbusTableRecord;

class TestTelbusTableRecord : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void fromLeaf_data();
    void fromLeaf();
    void copies();
    void messageAndData();
    void operatorName();
    void words();
    void wholeSampleRoundTrip();

private:
    // Created once in initTestCase and read by every slot; the leaves they hand out stay valid
    // until cleanupTestCase.
    ModelTestFixture *fx = nullptr;
    TelbusDataModel *model = nullptr;
    TreeModel *tree = nullptr;
};

void TestTelbusTableRecord::initTestCase()
{
    fx = new ModelTestFixture;
    // A failing QVERIFY in initTestCase stops the whole test case, so no slot runs against a
    // missing sample.
    QVERIFY(fx->copySample());
    model = new TelbusDataModel;
    model->loadAllDevices();
    // No map files are listed; the slots below still expect this tree to hold the sample's device
    // at 0xA.
    tree = new TreeModel(model, {});
}

void TestTelbusTableRecord::cleanupTestCase()
{
    delete tree;
    delete model;
    delete fx;
}

void TestTelbusTableRecord::fromLeaf_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("msgId");
    QTest::addColumn<int>("preset");
    QTest::addColumn<int>("direction");

    // An undefined preset is replaced by the packet's kind: 0x20 gives DIR_OUT and 0x21 gives
    // DIR_IN. The third row shows that a preset DIR_OUT survives even on the telemetry packet
    // 0x21.
    QTest::newRow("command") << 0xA << 0x20 << int(R::DIR_UNDEFINED) << int(R::DIR_OUT);
    QTest::newRow("telemetry") << 0xA << 0x21 << int(R::DIR_UNDEFINED) << int(R::DIR_IN);
    QTest::newRow("direction kept") << 0xA << 0x21 << int(R::DIR_OUT) << int(R::DIR_OUT);
}

void TestTelbusTableRecord::fromLeaf()
{
    QFETCH(int, address);
    QFETCH(int, msgId);
    QFETCH(int, preset);
    QFETCH(int, direction);

    TreeItem *leaf = tree->findPacketItem(uint(address), uint(msgId));
    QVERIFY(leaf);
    R r;
    // A preset direction and a nonzero id show which members initFromTreeItem overwrites: the id
    // is reset to 0, and the direction changes only when it was undefined.
    r.direction = preset;
    r.recordId = 9;
    r.initFromTreeItem(leaf);
    QCOMPARE(r.direction, direction);
    QCOMPARE(r.recordId, 0u);
    QCOMPARE(r.status, int(R::CREATED));
    // The source is the satellite's base address 1; the destination is the device address the leaf
    // was found under.
    QCOMPARE(r.srcAddress, 1);
    QCOMPARE(r.dstAddress, address);
    QCOMPARE(r.packetDef, leaf->packet);
    QCOMPARE(r.treeLeaf, leaf);
    QCOMPARE(r.packetHeader.PacId, uint(msgId));
    QCOMPARE(r.packetHeader.DataLen, leaf->packet->DataLen);
    QCOMPARE(r.fieldValues.size(), leaf->packet->fields.size());
    // Every field of the description gets an entry keyed by its id and holding its default value.
    for (const TelbusFieldRecord *f : leaf->packet->fields)
        QCOMPARE(r.fieldValues.value(int(f->id)), f->defaultValue);
    QVERIFY(r.created.isValid());
    QCOMPARE(r.created.timeSpec(), Qt::UTC);

    // Building through the constructor fills the same field values as calling initFromTreeItem.
    R fromCtor(leaf);
    QCOMPARE(fromCtor.fieldValues, r.fieldValues);
    r.initFromTreeItem(nullptr); // ignored
    QCOMPARE(r.treeLeaf, leaf);
}

void TestTelbusTableRecord::copies()
{
    TreeItem *leaf = tree->findPacketItem(0xA, 0x20);
    R source(leaf);
    source.recordId = 42;
    // Field 0 is set before encodeFields, so the bytes compared below hold 1234 rather than only
    // defaults.
    source.fieldValues.insert(0, 1234);
    QVERIFY(source.encodeFields());
    source.timeOk = false;
    source.ackOrderOk = false;
    source.notes = QStringLiteral("n");
    source.delay = 3;

    R copy(source);
    QCOMPARE(copy.recordId, 42u);
    QCOMPARE(copy.fieldValues, source.fieldValues);
    QCOMPARE(copy.data, source.data);
    // Both flags were false in the source but are true in the copy, so copy construction does not
    // carry them over.
    QVERIFY(copy.timeOk && copy.ackOrderOk);
    QCOMPARE(copy.notes, QStringLiteral("n"));
    QCOMPARE(copy.delay, 3.0);
    QCOMPARE(copy.packetDef, source.packetDef);
    QVERIFY(copy.isConsistent());
    copy.data[0] = 'x';
    // setData is called so the edited bytes and the message length stay consistent before the
    // source is checked.
    copy.setData(copy.data);
    QVERIFY(source.data.at(0) != 'x'); // the copy owns its bytes
    QVERIFY(source.isConsistent());

    // A source without description leaves the copy's own; its length is the bytes it holds.
    R bare;
    // Four bytes, while the length below claims 9, and one field id that the leaf's description
    // need not define.
    bare.setData(QByteArray("\x01\x02\x03\x04", 4));
    bare.msg.dlen = 9;
    bare.fieldValues.insert(5, 7);
    R target(leaf);
    target.copyFrom(bare);
    QCOMPARE(target.packetDef, leaf->packet);
    QCOMPARE(target.msg.dlen, quint16(4));
    QVERIFY(target.isConsistent());
    // Field values still come over from a source that has no description.
    QCOMPARE(target.fieldValues.value(5), QVariant(7));
    R bareCopy(bare);
    // A record copied from one without a description gets no description and no default fields,
    // only the source's single key 5.
    QVERIFY(bareCopy.packetDef.isNull());
    QCOMPARE(bareCopy.fieldValues.keys(), QList<int>({5}));
    target.copyFrom(target); // harmless

    R merged(leaf);
    R other;
    other.fieldValues.insert(1, qlonglong(5));
    // Key 1 overwrites an existing field of the leaf rather than adding a new one, so the count
    // stays at the description's field count.
    merged.mergeFieldValues(other);
    QCOMPARE(merged.fieldValues.value(1), QVariant(qlonglong(5)));
    QCOMPARE(merged.fieldValues.size(), leaf->packet->fields.size());
}

void TestTelbusTableRecord::messageAndData()
{
    R r;
    telbus_message m;
    m.msg_id = 7;
    m.dlen = 6; // claims bytes it does not carry
    r.setMessage(m);
    // The claimed length of 6 falls to 0 because the message carries no bytes.
    QCOMPARE(r.msg.dlen, quint16(0));
    QVERIFY(r.data.isEmpty());
    QVERIFY(r.isConsistent());

    m.data = QByteArray("abcdef");
    m.dlen = 4;
    r.setMessage(m);
    // With 6 bytes and a length of 4, only the first 4 bytes ("abcd") are kept.
    QCOMPARE(r.data, QByteArray("abcd"));
    QVERIFY(r.isConsistent());
    // 0x10000 is 65536 bytes, one more than a 16-bit length can hold, so setData refuses and the
    // earlier bytes stay.
    QVERIFY(!r.setData(QByteArray(0x10000, 'x')));
    QCOMPARE(r.data, QByteArray("abcd"));

    r.sendTime = r.delay = r.absTime = 5;
    r.isAbsTime = true;
    r.timeOk = false;
    r.notes = "keep";
    // clearTimes zeroes all three times and the absolute flag; timeOk is still false afterwards,
    // and the notes are untouched.
    r.clearTimes();
    QCOMPARE(r.sendTime + r.delay + r.absTime, 0.0);
    QVERIFY(!r.isAbsTime);
    QVERIFY(!r.timeOk);
    QCOMPARE(r.notes, QStringLiteral("keep"));

    r.freeData();
    QVERIFY(r.data.isEmpty());
    QVERIFY(r.isConsistent());
}

void TestTelbusTableRecord::operatorName()
{
    // Both variables are saved first so the test can put back whatever the environment held.
    const QByteArray user = qgetenv("USER"), username = qgetenv("USERNAME");
    qunsetenv("USERNAME");
    qunsetenv("USER");
    // With neither variable set the name is a null string, not an empty one.
    QVERIFY(R::operatorName().isNull());
    qputenv("USER", "ops");
    QCOMPARE(R::operatorName(), QStringLiteral("ops"));
    // USER is still set here, so USERNAME takes precedence over it; the value is non-ASCII UTF-8
    // and must come back decoded.
    qputenv("USERNAME", "\xC3\xA9va");
    QCOMPARE(R::operatorName(), QString::fromUtf8("\xC3\xA9va"));
    R r(tree->findPacketItem(0xA, 0x10));
    // A record built from a leaf records the operator name as it reads at that moment.
    QCOMPARE(r.userName, QString::fromUtf8("\xC3\xA9va"));
    qunsetenv("USERNAME");
    if (!user.isNull())
        qputenv("USER", user);
    if (!username.isNull())
        qputenv("USERNAME", username);
}

void TestTelbusTableRecord::words()
{
    QCOMPARE(R::statusText(R::WAITSEND), QStringLiteral("Ready"));
    QCOMPARE(R::statusText(R::SENTERR), QStringLiteral("Error tx"));
    // MAPERR has no word of its own and reads like the out-of-range 42.
    QCOMPARE(R::statusText(R::MAPERR), QStringLiteral("UNKNOWN"));
    QCOMPARE(R::statusText(42), QStringLiteral("UNKNOWN"));
    QCOMPARE(R::directionText(R::DIR_IN), QStringLiteral("In"));
    // Only DIR_IN reads "In"; an undefined direction reads the same as an outgoing one.
    QCOMPARE(R::directionText(R::DIR_UNDEFINED), QStringLiteral("Out"));
}

// Every packet of the sample encodes from its default values and decodes back to them.
void TestTelbusTableRecord::wholeSampleRoundTrip()
{
    int packets = 0;
    for (TelbusPacketRecord *p : model->allPackets()) {
        {
            // A packet description knows only its device model, so the address comes from the
            // tree's device of that model.
            const int a = tree->deviceAddressByModel(p->DevModel);
            TreeItem *leaf = tree->findPacketItem(uint(a), p->PacId);
            QVERIFY(leaf);
            R cmd(leaf);
            // The packet name is the failure message, so a failing packet is named.
            QVERIFY2(cmd.encodeFields(), qPrintable(p->PacName));
            QVERIFY(cmd.isConsistent());

            R rx;
            telbus_message m = cmd.msg;
            if (p->PacType == TelbusPacketRecord::DATAIN) // as the device sends it
                std::swap(m.src, m.dst);
            rx.setMessage(m);
            // An empty string from decodeMessage means it matched a leaf and decoded without
            // error.
            QCOMPARE(rx.decodeMessage(tree, false), QString());
            QCOMPARE(rx.treeLeaf, leaf);
            // Received packets decode as RXOK; all other kinds come back as commands waiting to be
            // sent.
            QCOMPARE(rx.status, int(p->PacType == TelbusPacketRecord::DATAIN ? R::RXOK : R::WAITSEND));
            for (const TelbusFieldRecord *f : leaf->packet->fields)
                QVERIFY2(f->valueToText(rx.fieldValues.value(int(f->id))) == f->valueToText(f->defaultValue),
                         qPrintable(p->PacName + "." + f->FldName));

            // The same message through its text line.
            R line;
            // The text line is printed as the failure message when parsing fails.
            QVERIFY2(line.parseTextLine(cmd.messageText(), tree), qPrintable(cmd.messageText()));
            QCOMPARE(line.data, cmd.data);
            ++packets;
        }
    }
    // The number of packets in the sample descriptions; adding or removing one there changes this
    // count.
    QCOMPARE(packets, 21);
}

QTEST_GUILESS_MAIN(TestTelbusTableRecord)
#include "tst_telbus_table_record.moc"
