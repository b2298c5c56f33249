/*
 * Drives TelbusFieldsZADockWidget, the editor that shows one packet from a tree template or from a
 * table row, and checks what it emits. Helpers build encoded rows from fixture leaves and a record
 * built without a leaf. Another helper reads back the record carried by a spied signal. The slots
 * cover which buttons are enabled for each kind of content and how address text is parsed. They
 * also cover which keys and buttons emit which signals, that sent records are separate objects,
 * and that updates reach only the table owning the shown row. Finally, packets whose description
 * cannot be encoded are refused with a warning naming them.
 */
#include "editable_table_model.h"
#include "field_types_fixture.h"
#include "message_address_text.h"
#include "packet_edit_layout.h"
#include "telbus_fields_za_dock_widget.h"
#include "telbus_packet_record.h"
#include "telbus_table_record.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using F = FieldTypesFixture;
using RecordPtr = QSharedPointer<TelbusTableRecord>;

namespace {

// Makes a table row for a fixture leaf with the given id and encodes its field values into data,
// so the bytes match the fields before the dock sees the row.
RecordPtr rowOf(TreeItem *leaf, quint32 id)
{
    auto rec = RecordPtr::create(leaf);
    rec->recordId = id;
    rec->encodeFields();
    return rec;
}

// A record for message 0x99 from 0x2A to 0x01 with two data bytes, created without a leaf; the
// tests use it as a row the dock shows without field editors.
RecordPtr unmappedRecord()
{
    auto rec = RecordPtr::create();
    telbus_message m;
    m.msg_id = 0x99;
    m.src = 0x2A;
    m.dst = 0x01;
    m.setData(QByteArray("\x01\x02", 2));
    rec->setMessage(m);
    rec->srcAddress = 0x2A;
    rec->dstAddress = 0x01;
    rec->packetHeader.PacId = 0x99;
    return rec;
}

// Returns the record passed as the first argument of the i-th emission the spy caught; the spy
// must hold at least i + 1 emissions.
RecordPtr taken(const QSignalSpy &spy, int i = 0)
{
    return spy.at(i).at(0).value<RecordPtr>();
}

// Sets the text of a field editor, which must be a QLineEdit.
void type(QWidget *editor, const QString &text)
{
    qobject_cast<QLineEdit *>(editor)->setText(text);
}

} // namespace

class tst_TelbusFieldsDock : public QObject
{
    Q_OBJECT

private slots:
    void buttonStates_data();
    void buttonStates();
    void addressesReadBack_data();
    void addressesReadBack();
    void enterOnAReceivedPacketBuildsTheExpectedReply();
    void sendsHandCopies();
    void updateWritesIntoTheRowShownOnly();
    void refusedUpdateLeavesTheRowUntouched();
    void onlyTheUpdateCausedBySendingIsIgnored();
    void sameRowShownAgainRebuildsNothing();
    void unmappedRecordGetsNoFieldEditors();
    void keysActOnlyInsideTheEditor();
    void packetThatCannotBeEncodedIsNamed_data();
    void packetThatCannotBeEncodedIsNamed();
};

// shown names the content: template or row, command or reply; history is a command row shown
// read-only, unmapped a row without description. enabled holds one digit per button in the order
// of the comment above. Update needs an editable command row, Create needs the queue, schedule and
// server need a command, and a reply offers only Create.
void tst_TelbusFieldsDock::buttonStates_data()
{
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("queue");
    QTest::addColumn<QString>("enabled"); // Update, Create, To Schedule, To Server

    QTest::newRow("command template, queue off") << "template command" << false << "0011";
    QTest::newRow("command template, queue on") << "template command" << true << "0111";
    QTest::newRow("reply template, queue off") << "template reply" << false << "0000";
    QTest::newRow("reply template, queue on") << "template reply" << true << "0100";
    QTest::newRow("command row, queue off") << "row command" << false << "1011";
    QTest::newRow("command row, queue on") << "row command" << true << "1111";
    QTest::newRow("History command row") << "history command" << true << "0111";
    QTest::newRow("reply row, queue on") << "row reply" << true << "0100";
    QTest::newRow("unmapped row, queue on") << "row unmapped" << true << "0000";
}

void tst_TelbusFieldsDock::buttonStates()
{
    QFETCH(QString, shown);
    QFETCH(bool, queue);
    QFETCH(QString, enabled);

    F fx;
    TelbusFieldsZADockWidget dock(QStringLiteral("Fields"));
    dock.setQueueEnabled(queue);
    // Reply cases use the fixture's reply leaf, all others its command leaf. The second argument
    // of slotUpdateFromTableRecord is false only in the history case.
    TreeItem *leaf = shown.endsWith(QLatin1String("reply")) ? fx.replyLeaf() : fx.leaf();
    if (shown.startsWith(QLatin1String("template")))
        dock.slotUpdateFromTreeItem(leaf);
    else if (shown.endsWith(QLatin1String("unmapped")))
        dock.slotUpdateFromTableRecord(unmappedRecord(), true);
    else
        dock.slotUpdateFromTableRecord(rowOf(leaf, 3), !shown.startsWith(QLatin1String("history")));

    QString actual;
    for (QPushButton *b :
         {dock.updateButton(), dock.createButton(), dock.scheduleButton(), dock.serverButton()})
        actual += b->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    QCOMPARE(actual, enabled);
}

// Address text is read like a C integer literal: a leading 0 means octal, 0x or 0X hex, anything
// else decimal. The result must lie in 0 to 0xFFFF, so 010 gives 8 and 0x10010 is refused.
void tst_TelbusFieldsDock::addressesReadBack_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("address"); // -1: refused

    QTest::newRow("octal") << "010" << 8;
    QTest::newRow("hexadecimal") << "0x10" << 16;
    QTest::newRow("upper-case prefix") << "0X10" << 16;
    QTest::newRow("decimal") << "16" << 16;
    QTest::newRow("not a number") << "1O" << -1;
    QTest::newRow("empty") << "" << -1;
    QTest::newRow("beyond 16 bits") << "0x10010" << -1;
    QTest::newRow("negative") << "-1" << -1;
}

void tst_TelbusFieldsDock::addressesReadBack()
{
    QFETCH(QString, text);
    QFETCH(int, address);

    F fx;
    TelbusFieldsZADockWidget dock(QStringLiteral("Fields"));
    dock.slotUpdateFromTreeItem(fx.leaf());
    // Addresses are shown as uppercase hex with an uppercase 0X prefix and no leading zeros, e.g.
    // 31 becomes 0X1F.
    QCOMPARE(dock.destinationEdit()->text(), QStringLiteral("0X2A"));
    QCOMPARE(dock.sourceEdit()->text(), QStringLiteral("0X1"));
    QCOMPARE(MessageAddressText::format(31), QStringLiteral("0X1F"));

    QSignalSpy sent(&dock, &TelbusFieldsZADockWidget::signalCmd2ServerSend);
    dock.destinationEdit()->setText(text);
    // A refused address logs this critical message and the send is dropped, so the spy stays
    // empty.
    if (address < 0)
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression(QStringLiteral("not a number from 0 to 0xFFFF")));
    dock.slotPrepareCmd2Server();
    QCOMPARE(sent.count(), address < 0 ? 0 : 1);
    if (address >= 0) {
        // The parsed address lands both in the record's dstAddress and in its message header.
        QCOMPARE(taken(sent)->dstAddress, address);
        QCOMPARE(int(taken(sent)->msg.dst), address);
    }
}

// Enter and Return each add one ACK built from the reply template. The third press is flagged
// auto-repeat and adds nothing, so holding the key adds no more. The ACK is marked created and
// incoming, goes from 0x2A to 0x01, and carries the template's two data bytes.
void tst_TelbusFieldsDock::enterOnAReceivedPacketBuildsTheExpectedReply()
{
    F fx;
    TelbusFieldsZADockWidget dock(QStringLiteral("Fields"));
    dock.slotUpdateFromTreeItem(fx.replyLeaf());
    QSignalSpy acks(&dock, &TelbusFieldsZADockWidget::signalAck2QueAdd);
    QSignalSpy commands(&dock, &TelbusFieldsZADockWidget::signalCmd2QueSend);

    QTest::keyClick(&dock, Qt::Key_Enter);
    QTest::keyClick(&dock, Qt::Key_Return);
    QKeyEvent held(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(&dock, &held);

    QCOMPARE(acks.count(), 2);
    QCOMPARE(commands.count(), 0);
    const RecordPtr ack = taken(acks);
    QCOMPARE(ack->status, int(TelbusTableRecord::CREATED));
    QCOMPARE(ack->direction, int(TelbusTableRecord::DIR_IN));
    QCOMPARE(ack->dstAddress, 0x01);
    QCOMPARE(ack->srcAddress, 0x2A);
    QCOMPARE(ack->data, QByteArray("\x03\x00", 2));
    // A reply packet is nothing to schedule or send.
    dock.slotPrepareCmd2Schedule();
    // buildCommand gives no record for a reply template.
    QVERIFY(!dock.buildCommand());
}

// Server, schedule and Create each emit a record distinct from the one held by the field layout,
// each carrying the typed value. -3 in the Int8 field encodes as 0xFD in byte 0, the message
// length is 32, and the send time is 0.
void tst_TelbusFieldsDock::sendsHandCopies()
{
    F fx;
    TelbusFieldsZADockWidget dock(QStringLiteral("Fields"));
    dock.setQueueEnabled(true);
    dock.slotUpdateFromTreeItem(fx.leaf());
    QSignalSpy server(&dock, &TelbusFieldsZADockWidget::signalCmd2ServerSend);
    QSignalSpy schedule(&dock, &TelbusFieldsZADockWidget::signalCmd2ScheduleSend);
    QSignalSpy queue(&dock, &TelbusFieldsZADockWidget::signalCmd2QueSend);

    type(dock.fieldLayout()->editor(F::Int8), QStringLiteral("-3"));
    // Emitting released() directly runs the buttons' handlers without a mouse.
    dock.serverButton()->released();
    dock.scheduleButton()->released();
    dock.createButton()->released();
    // A total of 3, with one record taken from each spy, means each action emitted exactly once.
    QCOMPARE(server.count() + schedule.count() + queue.count(), 3);
    for (const RecordPtr &r : {taken(server), taken(schedule), taken(queue)}) {
        QVERIFY(r != dock.fieldLayout()->record());
        QCOMPARE(r->status, int(TelbusTableRecord::WAITSEND));
        QCOMPARE(r->fieldValues.value(F::Int8), QVariant(-3));
        QCOMPARE(quint8(r->data.at(0)), quint8(0xFD));
        QCOMPARE(r->msg.dlen, quint16(32));
        QCOMPARE(r->sendTime, 0.0);
    }
}

// Two tables over the same tree each hold a row with id 0, since ids are per model, so only the
// owner object passed with the shown row tells them apart. The update carries that owner, and only
// the queue model then reports dataChanged although both models are connected.
void tst_TelbusFieldsDock::updateWritesIntoTheRowShownOnly()
{
    F fx;
    EditableTableModel queue(fx.tree()), schedule(fx.tree());
    QObject queueDock, scheduleDock;
    queue.setOwner(&queueDock);
    schedule.setOwner(&scheduleDock);
    queue.appendRecordCopy(rowOf(fx.leaf(), 0));
    schedule.appendRecordCopy(rowOf(fx.leaf(), 0));
    const RecordPtr queueRow = queue.sharedRecordAtRow(0);
    const RecordPtr scheduleRow = schedule.sharedRecordAtRow(0);
    QCOMPARE(queueRow->recordId, scheduleRow->recordId); // ids are per model

    TelbusFieldsZADockWidget dock(QStringLiteral("Fields"));
    connect(&dock, &TelbusFieldsZADockWidget::signalCmdInQueUpdate, &queue,
            &TelbusTableModel::slotCommandChanged);
    connect(&dock, &TelbusFieldsZADockWidget::signalCmdInQueUpdate, &schedule,
            &TelbusTableModel::slotCommandChanged);
    QSignalSpy queueChanged(&queue, &QAbstractItemModel::dataChanged);
    QSignalSpy scheduleChanged(&schedule, &QAbstractItemModel::dataChanged);
    QSignalSpy updates(&dock, &TelbusFieldsZADockWidget::signalCmdInQueUpdate);

    // The schedule row was shown last before the send; the queue row is the one being edited.
    dock.slotUpdateFromTableRecord(scheduleRow, true, &scheduleDock);
    dock.slotUpdateFromTableRecord(queueRow, true, &queueDock);
    type(dock.fieldLayout()->editor(F::Int8), QStringLiteral("9"));
    dock.sourceEdit()->setText(QStringLiteral("0x2"));
    // The typed 9 and the new source 0x2 must both reach the queue row, which is re-encoded,
    // marked WAITSEND and stays consistent.
    dock.updateButton()->released();

    QCOMPARE(updates.count(), 1);
    QCOMPARE(taken(updates), queueRow);
    QCOMPARE(updates.at(0).at(1).value<QObject *>(), &queueDock);
    QCOMPARE(queueChanged.count(), 1);
    QCOMPARE(scheduleChanged.count(), 0);
    QCOMPARE(queueRow->fieldValues.value(F::Int8), QVariant(9));
    QCOMPARE(queueRow->data.at(0), char(9));
    QCOMPARE(queueRow->srcAddress, 2);
    QCOMPARE(queueRow->status, int(TelbusTableRecord::WAITSEND));
    QVERIFY(queueRow->isConsistent());
    // The schedule row keeps the fixture's Int8 value of 5.
    QCOMPARE(scheduleRow->fieldValues.value(F::Int8), QVariant(5));

    // A History row is shown, never written back.
    dock.slotUpdateFromTableRecord(rowOf(fx.leaf(), 4), false, nullptr);
    // A row shown read-only with no owner gives Update nothing to emit.
    dock.slotUpdateCmdInQue();
    QCOMPARE(updates.count(), 1);
}

// Update is all or nothing: 200 does not fit the Int8 field. Besides the critical message, neither
// the valid new source 0x7 nor the row's status or bytes change.
void tst_TelbusFieldsDock::refusedUpdateLeavesTheRowUntouched()
{
    F fx;
    const RecordPtr row = rowOf(fx.leaf(), 5);
    row->status = TelbusTableRecord::CREATED;
    const QByteArray before = row->data;
    TelbusFieldsZADockWidget dock(QStringLiteral("Fields"));
    QObject owner;
    dock.slotUpdateFromTableRecord(row, true, &owner);
    QSignalSpy updates(&dock, &TelbusFieldsZADockWidget::signalCmdInQueUpdate);

    dock.sourceEdit()->setText(QStringLiteral("0x7"));
    type(dock.fieldLayout()->editor(F::Int8), QStringLiteral("200"));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("incompatible value \\(200\\)")));
    dock.slotUpdateCmdInQue();

    QCOMPARE(updates.count(), 0);
    QCOMPARE(row->status, int(TelbusTableRecord::CREATED));
    QCOMPARE(row->srcAddress, 0x01);
    QCOMPARE(row->data, before);
}

// A show request made from inside the server send is ignored, so the edited record stays current.
// The same request made afterwards switches the dock to the other row, whose editor then shows 8.
void tst_TelbusFieldsDock::onlyTheUpdateCausedBySendingIsIgnored()
{
    F fx;
    TelbusFieldsZADockWidget dock(QStringLiteral("Fields"));
    const RecordPtr edited = rowOf(fx.leaf(), 1);
    const RecordPtr other = rowOf(fx.leaf(), 2);
    // other differs from edited only in Int8, re-encoded so its bytes follow.
    other->fieldValues.insert(F::Int8, 8);
    other->encodeFields();
    dock.slotUpdateFromTableRecord(edited, false);

    // The History's reaction to the send (its current row moving) is no choice of the operator.
    connect(&dock, &TelbusFieldsZADockWidget::signalCmd2ServerSend, &dock,
            [&] { dock.slotUpdateFromTableRecord(other, false); });
    QSignalSpy sent(&dock, &TelbusFieldsZADockWidget::signalCmd2ServerSend);
    dock.slotPrepareCmd2Server();
    QCOMPARE(sent.count(), 1);
    QCOMPARE(dock.currentRecord(), edited);

    // The operator's next click is taken.
    dock.slotUpdateFromTableRecord(other, false);
    QCOMPARE(dock.currentRecord(), other);
    QCOMPARE(qobject_cast<QLineEdit *>(dock.fieldLayout()->editor(F::Int8))->text(), QStringLiteral("8"));
}

// Showing the same record with the same owner again keeps the existing layout, and with it text
// typed but not yet applied. A new record object with the same id under another owner gets a new
// layout.
void tst_TelbusFieldsDock::sameRowShownAgainRebuildsNothing()
{
    F fx;
    TelbusFieldsZADockWidget dock(QStringLiteral("Fields"));
    QObject owner;
    const RecordPtr row = rowOf(fx.leaf(), 1);
    dock.slotUpdateFromTableRecord(row, true, &owner);
    PacketEditLayout *first = dock.fieldLayout();
    type(first->editor(F::Int8), QStringLiteral("12"));

    dock.slotUpdateFromTableRecord(row, true, &owner);
    QCOMPARE(dock.fieldLayout(), first);
    QCOMPARE(qobject_cast<QLineEdit *>(first->editor(F::Int8))->text(), QStringLiteral("12"));

    // Another table's row with the same id and message is another row.
    QObject otherOwner;
    dock.slotUpdateFromTableRecord(rowOf(fx.leaf(), 1), true, &otherOwner);
    QVERIFY(dock.fieldLayout() != first);
    QCOMPARE(dock.recordOwner(), &otherOwner);
}

// After a template, an undescribed record clears the field layout and group title but still fills
// the id and source boxes. Both send requests then produce no server send.
void tst_TelbusFieldsDock::unmappedRecordGetsNoFieldEditors()
{
    F fx;
    TelbusFieldsZADockWidget dock(QStringLiteral("Fields"));
    dock.slotUpdateFromTreeItem(fx.leaf());
    dock.slotUpdateFromTableRecord(unmappedRecord(), true);
    QVERIFY(!dock.fieldLayout());
    QCOMPARE(dock.mainGroup()->title(), QString());
    QCOMPARE(dock.messageIdEdit()->text(), QStringLiteral("0X99"));
    QCOMPARE(dock.sourceEdit()->text(), QStringLiteral("0X2A"));
    QSignalSpy sent(&dock, &TelbusFieldsZADockWidget::signalCmd2ServerSend);
    dock.slotPrepareCmd2Server();
    dock.slotPrepareCmd2Que();
    QCOMPARE(sent.count(), 0);
}

// Ctrl+G sends to the server and Shift+Right to the schedule only while focus is inside the dock;
// the same keys in the window's central line edit do nothing.
void tst_TelbusFieldsDock::keysActOnlyInsideTheEditor()
{
    F fx;
    QMainWindow window;
    auto *dock = new TelbusFieldsZADockWidget(QStringLiteral("Fields"), &window);
    auto *elsewhere = new QLineEdit(&window);
    window.setCentralWidget(elsewhere);
    window.addDockWidget(Qt::RightDockWidgetArea, dock);
    dock->slotUpdateFromTreeItem(fx.leaf());
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QSignalSpy server(dock, &TelbusFieldsZADockWidget::signalCmd2ServerSend);
    QSignalSpy schedule(dock, &TelbusFieldsZADockWidget::signalCmd2ScheduleSend);

    elsewhere->setFocus();
    QTest::keyClick(elsewhere, Qt::Key_G, Qt::ControlModifier);
    QTest::keyClick(elsewhere, Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(server.count(), 0);
    QCOMPARE(schedule.count(), 0);

    dock->serverButton()->setFocus();
    QTest::keyClick(dock->serverButton(), Qt::Key_G, Qt::ControlModifier);
    QTest::keyClick(dock->serverButton(), Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(server.count(), 1);
    QCOMPARE(schedule.count(), 1);
}

// Packets that a description keeps, with a warning, although no values can encode them.
class UnencodableFixture : public ModelTestFixture
{
public:
    // Writes two device descriptions and loads them, BAD at address 0x2B and the odd one at 0x2C.
    UnencodableFixture()
    {
        // Each packet breaks one encoding rule: a field past DataLen, data without fields, a byte
        // gap before a variable-length field, or a variable-length field starting inside the fixed
        // part.
        writeFile("resources/devices/bad.xml", R"(<?xml version="1.0"?>
<Device>
  <DevModel>BAD</DevModel>
  <SchemeVersion>2</SchemeVersion>
  <Packet>
    <PacType>command</PacType><PacId>0x40</PacId><PacName>Beyond</PacName><PacDesc>b</PacDesc>
    <DataLen>1</DataLen>
    <Field><FldType>uint</FldType><FldOffset>0</FldOffset><FldLen>8</FldLen><FldName>a</FldName><FldValue>1</FldValue><FldEdit>YES</FldEdit></Field>
    <Field><FldType>uint</FldType><FldOffset>8</FldOffset><FldLen>8</FldLen><FldName>b</FldName><FldValue>2</FldValue><FldEdit>YES</FldEdit></Field>
  </Packet>
  <Packet>
    <PacType>command</PacType><PacId>0x41</PacId><PacName>Fieldless</PacName><PacDesc>f</PacDesc>
    <DataLen>2</DataLen>
  </Packet>
  <Packet>
    <PacType>command</PacType><PacId>0x42</PacId><PacName>Gap</PacName><PacDesc>g</PacDesc>
    <DataLen>1</DataLen>
    <Field><FldType>uint</FldType><FldOffset>0</FldOffset><FldLen>8</FldLen><FldName>a</FldName><FldValue>1</FldValue><FldEdit>YES</FldEdit></Field>
    <Field><FldType>string</FldType><FldOffset>16</FldOffset><FldLen>0</FldLen><FldName>tail</FldName><FldValue></FldValue><FldEdit>YES</FldEdit></Field>
  </Packet>
  <Packet>
    <PacType>command</PacType><PacId>0x43</PacId><PacName>Inside</PacName><PacDesc>i</PacDesc>
    <DataLen>4</DataLen>
    <Field><FldType>uint</FldType><FldOffset>0</FldOffset><FldLen>16</FldLen><FldByteOrder>BE</FldByteOrder><FldName>A</FldName><FldValue>0x1122</FldValue><FldEdit>YES</FldEdit></Field>
    <Field><FldType>uint</FldType><FldOffset>16</FldOffset><FldLen>16</FldLen><FldByteOrder>BE</FldByteOrder><FldName>B</FldName><FldValue>0x3344</FldValue><FldEdit>YES</FldEdit></Field>
    <Field><FldType>string</FldType><FldOffset>16</FldOffset><FldLen>0</FldLen><FldName>S</FldName><FldValue>ab</FldValue><FldEdit>YES</FldEdit></Field>
  </Packet>
  <Packet>
    <PacType>command</PacType><PacId>0x44</PacId><PacName>Inside32</PacName><PacDesc>i</PacDesc>
    <DataLen>4</DataLen>
    <Field><FldType>uint</FldType><FldOffset>0</FldOffset><FldLen>32</FldLen><FldByteOrder>BE</FldByteOrder><FldName>A</FldName><FldValue>0x11223344</FldValue><FldEdit>YES</FldEdit></Field>
    <Field><FldType>string</FldType><FldOffset>8</FldOffset><FldLen>0</FldLen><FldName>S</FldName><FldValue>xy</FldValue><FldEdit>YES</FldEdit></Field>
  </Packet>
</Device>
)");
        // Names with a line end and a right-to-left override, which the warning must keep on its line.
        writeFile("resources/devices/odd.xml", R"(<?xml version="1.0"?>
<Device>
  <DevModel>Odd&#10;model&#x202E;</DevModel>
  <SchemeVersion>2</SchemeVersion>
  <Packet>
    <PacType>command</PacType><PacId>0x46</PacId><PacName>Two&#10;lines</PacName><PacDesc>b</PacDesc>
    <DataLen>1</DataLen>
    <Field><FldType>uint</FldType><FldOffset>0</FldOffset><FldLen>8</FldLen><FldName>a</FldName><FldValue>1</FldValue><FldEdit>YES</FldEdit></Field>
    <Field><FldType>uint</FldType><FldOffset>8</FldOffset><FldLen>8</FldLen><FldName>b</FldName><FldValue>2</FldValue><FldEdit>YES</FldEdit></Field>
  </Packet>
</Device>
)");
        loadMap({{"BAD", "bad", 0x2B}, {"Odd&#10;model&#x202E;", "odd", 0x2C}});
    }
    // Looks the id up under the BAD device first, then under the odd one, since the packet ids are
    // split between them.
    TreeItem *leaf(quint32 msgId) const
    {
        TreeItem *leaf = tree()->findPacketItem(0x2B, msgId);
        return leaf ? leaf : tree()->findPacketItem(0x2C, msgId);
    }
};

// Each of the three actions is paired with each of the six packets, giving 18 rows. A warning
// quotes the packet name, id and model, then the reason with its numbers. For example, field b at
// bit 8 plus 8 bits needs 2 bytes while DataLen is 1.
void tst_TelbusFieldsDock::packetThatCannotBeEncodedIsNamed_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("msgId");
    QTest::addColumn<QString>("warning");

    const struct
    {
        const char *name;
        int msgId;
        const char *warning;
    } packets[] = {
        {"a field beyond DataLen", 0x40,
         "Packet Beyond (0x40) of BAD cannot be encoded, so no command is made: field b (offset 8 + "
         "length 8 bits) lies beyond DataLen 1 bytes"},
        {"no fields, yet data", 0x41,
         "Packet Fieldless (0x41) of BAD cannot be encoded, so no command is made: it has no fields, "
         "yet DataLen is 2 bytes"},
        {"a gap before the variable-length field", 0x42,
         "Packet Gap (0x42) of BAD cannot be encoded, so no command is made: field tail (offset 16, 8 "
         "bits) does not fit in a message of 2 bytes"},
        // Placed at its offset, the string would overwrite B (or A's low bytes) and leave stray zeros.
        {"a variable-length field over a later fixed field", 0x43,
         "Packet Inside (0x43) of BAD cannot be encoded, so no command is made: field S has a variable "
         "length but starts at bit 16, inside DataLen 4 bytes"},
        {"a variable-length field inside a fixed field", 0x44,
         "Packet Inside32 (0x44) of BAD cannot be encoded, so no command is made: field S has a variable "
         "length but starts at bit 8, inside DataLen 4 bytes"},
        {"names with a line end and a right-to-left override", 0x46,
         "Packet Two\\nlines (0x46) of Odd\\nmodel\\u202e cannot be encoded, so no command is made: field b "
         "(offset 8 + length 8 bits) lies beyond DataLen 1 bytes"},
    };
    for (const char *action : {"Create", "To Schedule", "Ctrl+G"})
        for (const auto &p : packets)
            QTest::addRow("%s, %s", action, p.name) << action << p.msgId << p.warning;
}

// "Create", the schedule and the server key each say which packet could not be built, and why.
void tst_TelbusFieldsDock::packetThatCannotBeEncodedIsNamed()
{
    QFETCH(QString, action);
    QFETCH(int, msgId);
    QFETCH(QString, warning);

    UnencodableFixture fx;
    QMainWindow window;
    auto *dock = new TelbusFieldsZADockWidget(QStringLiteral("Fields"), &window);
    window.addDockWidget(Qt::RightDockWidgetArea, dock);
    dock->setQueueEnabled(true);
    QVERIFY(fx.leaf(quint32(msgId)));
    dock->slotUpdateFromTreeItem(fx.leaf(quint32(msgId)));
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QSignalSpy queue(dock, &TelbusFieldsZADockWidget::signalCmd2QueSend);
    QSignalSpy schedule(dock, &TelbusFieldsZADockWidget::signalCmd2ScheduleSend);
    QSignalSpy server(dock, &TelbusFieldsZADockWidget::signalCmd2ServerSend);

    // ignoreMessage makes the exact warning both silent and required; the test fails if it is not
    // logged.
    QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    if (action == QLatin1String("Create")) {
        QTest::mouseClick(dock->createButton(), Qt::LeftButton);
    } else if (action == QLatin1String("To Schedule")) {
        QTest::mouseClick(dock->scheduleButton(), Qt::LeftButton);
    } else {
        // Ctrl+G acts only with focus inside the dock, hence the focus on the server button first.
        dock->serverButton()->setFocus();
        QTest::keyClick(dock->serverButton(), Qt::Key_G, Qt::ControlModifier);
    }
    // Whatever the action, no record reaches the queue, the schedule or the server.
    QCOMPARE(queue.count() + schedule.count() + server.count(), 0);
}

QTEST_MAIN(tst_TelbusFieldsDock)
#include "tst_telbus_fields_dock.moc"
