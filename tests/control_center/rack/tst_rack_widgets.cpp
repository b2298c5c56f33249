/*
 * Tests the rack's command button and field watch widgets. The button tests check how a title
 * wraps into a label and sets the height. They also check that one click emits every stored
 * command as a new copy in list order, with the button disabled until the send ends, and that the
 * button keeps its own copies of the records it is given. The watch tests build a one-field packet
 * under a tree leaf to check caption and value text for each field type. They then feed received
 * records to check that only a matching device and packet changes the text.
 */
#include "rack_test_records.h"
#include "telbus_field_record.h"
#include "telbus_table_record.h"
#include "tree_item.h"
#include "zmt_command_button.h"
#include "zmt_field_view.h"

#include <QLabel>
#include <QtTest>

// Command buttons and field watches.
class tst_RackWidgets : public QObject
{
    Q_OBJECT

private slots:
    // Registers the shared record pointer type so QSignalSpy can store commandFromButton arguments
    // and value<>() can unpack them later.
    void initTestCase() { qRegisterMetaType<QSharedPointer<TelbusTableRecord>>(); }
    void labelHeights_data();
    void labelHeights();
    void buttonSendsCopiesInOrder();
    void buttonWithoutCommands();
    void buttonKeepsItsOwnCopies();
    void watchText_data();
    void watchText();
    void watchFollowsReceivedMessages();
};

// The rows expect 24 pixels per label line. A 12-character title stays on one line, 13 characters
// break after the twelfth, and 26 characters become lines of 12, 11 and 3.
void tst_RackWidgets::labelHeights_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("height");
    QTest::newRow("12") << "ABCDEFGHIJKL"
                        << "ABCDEFGHIJKL" << 24;
    QTest::newRow("13") << "ABCDEFGHIJKLM"
                        << "ABCDEFGHIJKL\nM" << 48;
    QTest::newRow("26") << "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                        << "ABCDEFGHIJKL\nMNOPQRSTUVW\nXYZ" << 72;
}

void tst_RackWidgets::labelHeights()
{
    QFETCH(QString, title);
    QFETCH(QString, label);
    QFETCH(int, height);
    // The initializer pair is the title, then the description; the title also becomes the object
    // name.
    ZmtCommandButton button({title, QStringLiteral("tip")});
    QCOMPARE(button.label()->text(), label);
    QCOMPARE(button.height(), height);
    QCOMPARE(button.objectName(), title);
    QCOMPARE(button.description(), QStringLiteral("tip"));
    // Setting a hot key appends its digit in parentheses to the label text, after the last line
    // and without a new break.
    button.setHotKey(Qt::Key_3);
    QCOMPARE(button.label()->text(), label + QStringLiteral("(3)"));
}

void tst_RackWidgets::buttonSendsCopiesInOrder()
{
    ModelFixture fx;
    ZmtCommandButton button({QStringLiteral("Go"), QString()});
    button.setCommands(
        {pingCommand(fx, 0x1F, 1, 0), pingCommand(fx, 0x1F, 2, 0), pingCommand(fx, 0x1F, 3, 0)});
    QSignalSpy sent(&button, &ZmtCommandButton::commandFromButton);
    // The send finishes later through the event loop, so the button is disabled straight after the
    // click and QTRY waits for it to come back.
    button.click();
    QVERIFY(!button.isEnabled());
    button.click(); // a running send is not started again
    QTRY_VERIFY(button.isEnabled());
    // Three signals rather than six show that the second click was dropped.
    QCOMPARE(sent.size(), 3);
    QSet<TelbusTableRecord *> distinct;
    for (int i = 0; i < 3; ++i) {
        auto rec = sent.at(i).at(0).value<QSharedPointer<TelbusTableRecord>>();
        QCOMPARE(rec->fieldValues.value(0).toInt(), i + 1);
        // Each emitted pointer differs from the stored command, and the three distinct addresses
        // collected below show that every emission is its own copy, in the order of the list.
        QVERIFY(rec != button.commands().at(i));
        distinct.insert(rec.data());
    }
    QCOMPARE(distinct.size(), 3);
    // Once the button is enabled again, a click sends the whole list again.
    button.click();
    QTRY_COMPARE(sent.size(), 6);
    QTRY_VERIFY(button.isEnabled());
}

void tst_RackWidgets::buttonWithoutCommands()
{
    // With no commands, a click still disables and re-enables the button and emits nothing.
    ZmtCommandButton button({QStringLiteral("Nothing"), QString()});
    QSignalSpy sent(&button, &ZmtCommandButton::commandFromButton);
    button.click();
    QVERIFY(!button.isEnabled());
    QTRY_VERIFY(button.isEnabled());
    QCOMPARE(sent.size(), 0);
}

void tst_RackWidgets::buttonKeepsItsOwnCopies()
{
    ModelFixture fx;
    auto rec = pingCommand(fx, 0x1F, 7, 0);
    TelbusTableRecord *raw = rec.data();
    ZmtCommandButton button({QStringLiteral("Go"), QString()});
    // Records are taken up to the first null, so the raw pointer after it is never copied.
    button.setCommands(QList<TelbusTableRecord *>{raw, nullptr, raw});
    QCOMPARE(button.commands().size(), 1); // up to the first null
    // After the caller's pointer is released, the button's record still reads 7, because the
    // button keeps its own copy.
    rec.reset();
    QCOMPARE(button.commands().first()->fieldValues.value(0).toInt(), 7);
}

// Row data for one field: type code, radix and length in bits, declared as a metatype so a QTest
// column can hold it.
struct FieldSpec
{
    int type;
    int radix;
    quint32 bits;
};
Q_DECLARE_METATYPE(FieldSpec)

void tst_RackWidgets::watchText_data()
{
    QTest::addColumn<FieldSpec>("field");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");
    using F = TelbusFieldRecord;
    QTest::newRow("uint 1234567") << FieldSpec{F::UINT, F::RadixDec, 32} << QVariant(1234567u) << "1234567";
    QTest::newRow("uint hex") << FieldSpec{F::UINT, F::RadixHex, 32} << QVariant(0x12345678u) << "0x12345678";
    // A negative value in hex puts the sign before the 0x prefix.
    QTest::newRow("int hex negative") << FieldSpec{F::INT, F::RadixHex, 16} << QVariant(-5) << "-0x5";
    QTest::newRow("time_t") << FieldSpec{F::TIME_T, F::RadixDec, 32} << QVariant(1714557600u) << "1714557600";
    // Data bytes print as 0x followed by lowercase hex pairs.
    QTest::newRow("data") << FieldSpec{F::DATA, F::RadixDec, 24} << QVariant(QByteArray("\x01\xAB\xFF", 3))
                          << "0x01abff";
    QTest::newRow("bit set") << FieldSpec{F::BIT, F::RadixDec, 1} << QVariant(1) << "Set";
    QTest::newRow("bit unset") << FieldSpec{F::BIT, F::RadixDec, 1} << QVariant(0) << "Unset";
    // String values come back unchanged, with markup not escaped.
    QTest::newRow("string") << FieldSpec{F::STRING, F::RadixDec, 64} << QVariant(QStringLiteral("<b>x</b>"))
                            << "<b>x</b>";
    QTest::newRow("double") << FieldSpec{F::DOUBLE, F::RadixDec, 64} << QVariant(27.5) << "27.5";
}

void tst_RackWidgets::watchText()
{
    QFETCH(FieldSpec, field);
    QFETCH(QVariant, value);
    QFETCH(QString, text);
    TelbusPacketRecord packet;
    packet.PacId = 0x10;
    packet.PacName = QStringLiteral("Status");
    TelbusFieldRecord f;
    f.FldType = field.type;
    f.radix = field.radix;
    f.FldLen = field.bits;
    f.FldName = QStringLiteral("v");
    packet.addFieldCopy(f);
    // The leaf points at the local packet. The caption joins the device name with the packet and
    // field names, as in obc Status-v.
    TreeItem leaf({QStringLiteral("1F-10 Status")}, &packet, nullptr);
    leaf.device.DevAddress = 0x1F;
    leaf.device.DevName = QStringLiteral("obc");
    ZmtFieldView watch(&leaf, 0);
    // Before any data arrives, the watch shows the field name and cannot be edited.
    QCOMPARE(watch.text(), QStringLiteral("v"));
    QVERIFY(watch.isReadOnly());
    QCOMPARE(watch.caption(), QStringLiteral("obc Status-v"));
    // valueText formats a given value by the field's type and radix, without needing a received
    // record.
    QCOMPARE(watch.valueText(value), text);
}

void tst_RackWidgets::watchFollowsReceivedMessages()
{
    ModelFixture fx;
    // The arguments are the device address, then the packet id; the caption check below expects
    // this leaf's packet to be named Ack.
    TreeItem *leaf = fx.tree()->findPacketItem(0x1F, 0xAA03);
    QVERIFY(leaf);
    ZmtFieldView watch(leaf, 0);
    QVERIFY(watch.caption().startsWith(QStringLiteral("obc Ack-v")));
    auto rec = receivedRecord(fx, 0x1F, 0xAA03, QByteArray::fromHex("87d61200")); // 1234567, little-endian
    QCOMPARE(rec->status, int(TelbusTableRecord::RXOK));
    watch.slotNewData(rec);
    QCOMPARE(watch.text(), QStringLiteral("1234567"));
    watch.slotNewData(receivedRecord(fx, 0xF, 0xAA03, QByteArray::fromHex("01000000"))); // another device
    QCOMPARE(watch.text(), QStringLiteral("1234567"));
    watch.slotNewData(receivedRecord(fx, 0x1F, 0x7777, QByteArray::fromHex("01000000"))); // unknown packet
    QCOMPARE(watch.text(), QStringLiteral("1234567"));
    // An empty record pointer is passed, and the valid record after it still updates the text, so
    // the watch stays usable after a null.
    watch.slotNewData({});
    watch.slotNewData(receivedRecord(fx, 0x1F, 0xAA03, QByteArray::fromHex("02000000")));
    QCOMPARE(watch.text(), QStringLiteral("2"));
}

QTEST_MAIN(tst_RackWidgets)
#include "tst_rack_widgets.moc"
