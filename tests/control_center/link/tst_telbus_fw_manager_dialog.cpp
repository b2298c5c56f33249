// The firmware manager dialog, offscreen, on a unit with memory blocks and a memory access
// description; records go to a recording History port.

#include "firmware_unit_fixture.h"
#include "quiet_operator_dialogs.h"
#include "recording_firmware_port.h"
#include "telbus_fw_manager.h"
#include "telbus_fw_manager_dialog.h"
#include "telbus_memory_desc.h"
#include "telbus_table_record.h"
#include "tree_item.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QtTest>

namespace {

using RecordPtr = QSharedPointer<TelbusTableRecord>;

// Collects the combo box's item texts in display order; an empty combo gives an empty list, so
// comparing against an empty list checks that nothing was filled.
QStringList entries(const QComboBox *c)
{
    QStringList out;
    for (int i = 0; i < c->count(); ++i)
        out << c->itemText(i);
    return out;
}

// Takes each block's MemName in list order, so comparing it with entries() checks both the set of
// names and their order.
QStringList names(const QList<TelbusMemoryDesc *> &blocks)
{
    QStringList out;
    for (const TelbusMemoryDesc *b : blocks)
        out << b->MemName;
    return out;
}

// Records its error boxes without logging them, so the critical lines the rig captures are the
// dialog's own.
struct BoxOnlyDialogs : QuietOperatorDialogs
{
    QStringList boxes;
    // Only the text is kept, and the title and CodePlace are dropped, so lastCritical() and the
    // tests compare message texts alone.
    void critical(const QString &, const QString &text, CodePlace) override { boxes << text; }
};

// A global, because the handler given to qInstallMessageHandler is a plain function pointer and
// its lambda cannot capture the Rig. It is set in Rig's constructor and cleared in its destructor;
// while it is null the handler records nothing. A second live Rig would take it over, so each test
// builds one at a time.
QStringList *capturedCriticals = nullptr;

// Members are built in declaration order: fw needs fx.tree() and port, and dlg needs fw and
// dialogs, so those four must stay declared above fw and dlg. They are destroyed in reverse, the
// dialog before the manager it points to.
struct Rig
{
    FirmwareUnitFixture fx;
    RecordingFirmwarePort port;
    BoxOnlyDialogs dialogs;
    TelbusFWManager fw{fx.tree(), &port};
    TelbusFWManagerDialog dlg{fx.tree(), &fw, &dialogs};
    QStringList criticals;
    QtMessageHandler previous = nullptr;

    Rig()
    {
        // The manager gets the same BoxOnlyDialogs as the dialog, so boxes raised by either end up
        // in one list.
        fw.setOperatorDialogs(&dialogs);
        capturedCriticals = &criticals;
        // Only QtCriticalMsg lines are recorded. Every other message is swallowed here and is not
        // passed on to the previous handler while the Rig lives.
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
            if (type == QtCriticalMsg && capturedCriticals)
                *capturedCriticals << text;
        });
    }
    ~Rig()
    {
        // Restores the earlier handler before the pointer is cleared, so no message arrives with a
        // null target during teardown.
        qInstallMessageHandler(previous);
        capturedCriticals = nullptr;
    }
    void chooseUnit() { dlg.chooseDevice(fx.deviceNode(FirmwareUnitFixture::Unit)); }
    // A refused operation: its critical lines, joined; an error box: its text.
    QString lastCritical() const
    {
        // Logged criticals take precedence over boxes: if any were logged, all of them are
        // returned, joined with newlines. Otherwise the newest box is returned, and an empty
        // QString if there is neither.
        if (!criticals.isEmpty())
            return criticals.join('\n');
        return dialogs.boxes.isEmpty() ? QString() : dialogs.boxes.last();
    }
};

} // namespace

// Each test builds its own Rig, so handlers, recorded messages and sent packets never carry over
// from one test to the next.
class TestTelbusFWManagerDialog : public QObject
{
    Q_OBJECT

private slots:
    void choosingTheUnitFillsDefaults();
    void deviceWithoutMemoryDescriptions();
    void nodeWithoutAddressResetsTheChoice();
    void deviceChosenWithTheMouse();
    void invalidInputs_data();
    void invalidInputs();
    void burnWithoutFileBootNeedsOne();
    void fileChooserShowsSizeAndChecksum();
    void transmitButtonFollowsTheTransfer();
};

void TestTelbusFWManagerDialog::choosingTheUnitFillsDefaults()
{
    Rig r;
    QCOMPARE(r.dlg.windowTitle(), QString("Telbus firmware manager"));
    // Before a device is chosen the device combo shows no text.
    QVERIFY(r.dlg.deviceList()->currentText().isEmpty());
    r.chooseUnit();
    TreeItem *unit = r.fx.deviceNode(FirmwareUnitFixture::Unit);
    // One entry per child of the unit's tree node, in both command lists.
    QCOMPARE(r.dlg.writeCommandList()->count(), unit->childCount());
    QCOMPARE(r.dlg.updateCommandList()->count(), unit->childCount());
    QCOMPARE(r.dlg.writeCommandList()->currentText(), QString("1F-AB04 WriteBlock"));
    QCOMPARE(r.dlg.updateCommandList()->currentText(), QString("1F-AB10 Update"));
    // In the order the device descriptions give them.
    QCOMPARE(entries(r.dlg.memoryList()), names(r.fx.data()->memoryBlocks("FWU")));
    QCOMPARE(r.dlg.memoryList()->currentText(), QString("App"));
    QCOMPARE(r.dlg.addressFieldList()->currentText(), QString("Addr"));
    QCOMPARE(r.dlg.sizeFieldList()->currentText(), QString("Size"));
    QCOMPARE(r.dlg.dataFieldList()->currentText(), QString("Data"));
    QCOMPARE(r.dlg.firmwareAddressFieldList()->currentText(), QString("FwAddr"));
    QCOMPARE(r.dlg.firmwareSizeFieldList()->currentText(), QString("FwSize"));
    QCOMPARE(r.dlg.checksumFieldList()->currentText(), QString("FwCrc"));
    QCOMPARE(r.dlg.blockSizeEdit()->text(), QString("1024"));
    QCOMPARE(r.dlg.repeatTimeEdit()->text(), QString("200"));
    QCOMPARE(r.dlg.baseAddressEdit()->text(), QString("0x8004000"));
    QCOMPARE(r.dlg.firmwareAddressEdit()->text(), QString("0x8004000"));
    // Filling the defaults for a fully described unit raises no information dialog, unlike the
    // bare device in the next test.
    QCOMPARE(r.dialogs.count(OperatorDialogs::Kind::Information), 0);

    // Another memory block moves both addresses.
    r.dlg.memoryList()->setCurrentIndex(r.dlg.memoryList()->findText("Boot"));
    // The slot is called by hand after the index change, and the test then expects Boot's address
    // in both edits.
    r.dlg.slotMemorySelected(0);
    QCOMPARE(r.dlg.baseAddressEdit()->text(), QString("0x8000000"));
    QCOMPARE(r.dlg.firmwareAddressEdit()->text(), QString("0x8000000"));
}

void TestTelbusFWManagerDialog::deviceWithoutMemoryDescriptions()
{
    Rig r;
    r.chooseUnit();
    // Choosing another device after the unit replaces the lists rather than adding to them.
    r.dlg.chooseDevice(r.fx.deviceNode(FirmwareUnitFixture::Bare));
    QCOMPARE(entries(r.dlg.writeCommandList()), QStringList({"1E-10 Ping"}));
    QCOMPARE(entries(r.dlg.updateCommandList()), QStringList({"1E-10 Ping"}));
    QCOMPARE(r.dlg.memoryList()->count(), 0);
    const auto info = r.dialogs.shownOf(OperatorDialogs::Kind::Information);
    // One dialog for the missing map and one for the missing access block, in that order, each
    // text naming the device and ending in a newline.
    QCOMPARE(info.size(), 2);
    QCOMPARE(info[0].title, QString("Memory map not found"));
    QCOMPARE(info[0].text, QString("Memory map description was not found for device BARE\n"));
    QCOMPARE(info[1].title, QString("Memory descriptor not found"));
    QCOMPARE(info[1].text, QString("Memory access description block was not found for device BARE\n"));
}

void TestTelbusFWManagerDialog::nodeWithoutAddressResetsTheChoice()
{
    Rig r;
    r.chooseUnit();
    QVERIFY(r.dlg.writeCommandList()->count() > 0);
    // The unit's parent node has DevAddress 0, which is what makes it a node without an address.
    TreeItem *module = r.fx.deviceNode(FirmwareUnitFixture::Unit)->parentItem();
    QCOMPARE(module->device.DevAddress, 0);
    r.dlg.chooseDevice(module);
    // Choosing it empties both command lists and puts the device combo back at index 0 with empty
    // text, so the earlier choice is gone.
    QCOMPARE(r.dlg.writeCommandList()->count(), 0);
    QCOMPARE(r.dlg.updateCommandList()->count(), 0);
    QVERIFY(r.dlg.deviceList()->currentText().isEmpty());
    QCOMPARE(r.dlg.deviceList()->currentIndex(), 0);
}

// The drop-down opens with the devices in sight; a click on a branch arrow opens that branch and
// keeps the drop-down open, a click on a device chooses it and shows its name.
void TestTelbusFWManagerDialog::deviceChosenWithTheMouse()
{
    Rig r;
    // The dialog must be shown so the popup and its tree view get geometry for visualRect and the
    // mouse clicks.
    r.dlg.show();
    QComboBox *list = r.dlg.deviceList();
    auto *view = qobject_cast<QTreeView *>(list->view());
    QVERIFY(view);
    TreeItem *unit = r.fx.deviceNode(FirmwareUnitFixture::Unit);
    list->showPopup();
    QTRY_VERIFY(view->isVisible());
    QModelIndex index;
    // indexBelow walks only rows that are currently shown, following expanded branches, so finding
    // the unit this way proves it is in sight when the popup opens.
    for (QModelIndex i = view->model()->index(0, 0); i.isValid(); i = view->indexBelow(i))
        if (i.data().toString() == unit->data(0).toString())
            index = i;
    QVERIFY2(index.isValid(), "the device is not in sight when the list opens");
    QVERIFY(!view->isExpanded(index));
    const QRect row = view->visualRect(index);
    // Half an indentation left of the row's left edge is where the tree view draws the branch
    // arrow, so this click expands the row instead of choosing it.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(row.left() - view->indentation() / 2, row.center().y()));
    QVERIFY(view->isExpanded(index));
    QVERIFY(view->isVisible());
    // The arrow click chose nothing: the command lists are still empty.
    QVERIFY(r.dlg.writeCommandList()->count() == 0);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(index).center());
    // QTRY_VERIFY polls, because the popup may hide only after further events are processed.
    QTRY_VERIFY(!view->isVisible());
    QCOMPARE(r.dlg.writeCommandList()->count(), unit->childCount());
    QCOMPARE(list->currentText(), unit->data(0).toString());
}

void TestTelbusFWManagerDialog::invalidInputs_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");
    // Refused by the dialog's own checks, not by the engine once they passed.
    QTest::addColumn<bool>("dialogCheck");

    // These suffixes follow the check's own message after a newline, matching the two criticals
    // expected per dialog check.
    const QString write = "write operation aborted";
    const QString update = "firmware update operation aborted";
    QTest::newRow("no file (boot)") << "boot"
                                    << "file"
                                    << ""
                                    << "File not found.\n" + write << true;
    QTest::newRow("no file (erase)") << "erase"
                                     << "file"
                                     << ""
                                     << "File not found.\n" + update << true;
    QTest::newRow("block size text") << "transmit"
                                     << "block"
                                     << "12k"
                                     << "Wrong block size format.\n" + write << true;
    QTest::newRow("block size 0") << "transmit"
                                  << "block"
                                  << "0"
                                  << "Block size must be between 1 and 65527 bytes." << true;
    QTest::newRow("block size negative") << "transmit"
                                         << "block"
                                         << "-64"
                                         << "Block size must be between" << true;
    // 65528 is one past the top of the allowed range of 1 to 65527.
    QTest::newRow("block size beyond a message") << "transmit"
                                                 << "block"
                                                 << "65528"
                                                 << "Block size must be between" << true;
    QTest::newRow("period text") << "transmit"
                                 << "period"
                                 << "1s"
                                 << "Wrong write cmd period input." << true;
    QTest::newRow("period 0") << "transmit"
                              << "period"
                              << "0"
                              << "Repeat time must be at least 50 ms." << true;
    QTest::newRow("period 49") << "transmit"
                               << "period"
                               << "49"
                               << "Repeat time must be at least 50 ms." << true;
    // 4294967296 is 2^32, one past the largest unsigned 32-bit value; the next row's 2147483648 is
    // 2^31, one past the largest signed 32-bit value.
    QTest::newRow("period overflows") << "transmit"
                                      << "period"
                                      << "4294967296"
                                      << "Wrong write cmd period input." << true;
    QTest::newRow("period above a timer") << "transmit"
                                          << "period"
                                          << "2147483648"
                                          << "Wrong write cmd period input." << true;
    // 4294968 s is the smallest whole number of seconds whose count in milliseconds, 4294968000,
    // exceeds 4294967295.
    QTest::newRow("erase time overflows") << "erase"
                                          << "erase"
                                          << "4294968"
                                          << "Wrong erase timer input.\n" + update << true;
    QTest::newRow("erase time 0") << "erase"
                                  << "erase"
                                  << "0"
                                  << "Erase time must be at least 1 s." << true;
    QTest::newRow("first block above 16 bits") << "transmit"
                                               << "first"
                                               << "65537"
                                               << "Wrong block number input." << true;
    QTest::newRow("first block negative") << "transmit"
                                          << "first"
                                          << "-1"
                                          << "Wrong block number input." << true;
    QTest::newRow("base address above 32 bits") << "transmit"
                                                << "base"
                                                << "0x100000000"
                                                << "Wrong address format." << true;
    QTest::newRow("base address text") << "erase"
                                       << "base"
                                       << "start"
                                       << "Wrong address format." << true;
    QTest::newRow("write past the memory block") << "transmit"
                                                 << "base"
                                                 << "0x8083800"
                                                 << "does not fit memory block App" << false;
    QTest::newRow("erase past the memory block") << "erase"
                                                 << "base"
                                                 << "0x80000000"
                                                 << "does not fit memory block App" << false;
    // With the 4000-byte file and 1024-byte blocks the data fills four blocks (3 × 1024 = 3072 <
    // 4000 ≤ 4096), and the row expects block 4 to lie past the end.
    QTest::newRow("first block past the file") << "transmit"
                                               << "first"
                                               << "4"
                                               << "past the end of file" << false;
    QTest::newRow("firmware address") << "burn"
                                      << "fwaddr"
                                      << "0x1FFFFFFFF"
                                      << "wrong firmware address format\n" + update << true;
    QTest::newRow("firmware size") << "burn"
                                   << "fwsize"
                                   << "big"
                                   << "wrong firmware size format" << true;
    QTest::newRow("checksum") << "burn"
                              << "crc"
                              << "-1"
                              << "wrong crc32 format" << true;
    // The value is unused: invalidInputs() clears this field's combo selection instead of typing
    // into an edit.
    QTest::newRow("no firmware address field") << "burn"
                                               << "fwfield"
                                               << ""
                                               << "firmware address field not found" << true;
}

void TestTelbusFWManagerDialog::invalidInputs()
{
    QFETCH(QString, button);
    QFETCH(QString, edit);
    QFETCH(QString, value);
    QFETCH(QString, message);
    QFETCH(bool, dialogCheck);
    Rig r;
    r.chooseUnit();
    // A real 4000-byte file, together with the firmware size and checksum set below, lets every
    // check except the one a row breaks pass, so each row fails for one reason only.
    QVERIFY(FirmwareUnitFixture::write(r.fx.path("app.bin"), FirmwareUnitFixture::image(4000)));
    r.dlg.fileEdit()->setText(r.fx.path("app.bin"));
    r.dlg.firmwareSizeEdit()->setText("4000");
    r.dlg.checksumEdit()->setText("0x12345678");
    const QMap<QString, QLineEdit *> edits = {{"file", r.dlg.fileEdit()},
                                              {"block", r.dlg.blockSizeEdit()},
                                              {"period", r.dlg.repeatTimeEdit()},
                                              {"erase", r.dlg.eraseTimeEdit()},
                                              {"first", r.dlg.firstBlockEdit()},
                                              {"base", r.dlg.baseAddressEdit()},
                                              {"fwaddr", r.dlg.firmwareAddressEdit()},
                                              {"fwsize", r.dlg.firmwareSizeEdit()},
                                              {"crc", r.dlg.checksumEdit()}};
    // "fwfield" sets the address field combo to index -1, which leaves it with no selection.
    if (edit == "fwfield")
        r.dlg.firmwareAddressFieldList()->setCurrentIndex(-1);
    else
        edits.value(edit)->setText(value);
    const QMap<QString, QPushButton *> buttons = {{"boot", r.dlg.bootButton()},
                                                  {"erase", r.dlg.eraseButton()},
                                                  {"transmit", r.dlg.transmitButton()},
                                                  {"burn", r.dlg.burnButton()}};
    QTest::mouseClick(buttons.value(button), Qt::LeftButton);
    // The message is matched as a substring, and the full text is printed when it is missing.
    QVERIFY2(r.lastCritical().contains(message), qPrintable(r.lastCritical()));
    // Checks that fail in the dialog log two criticals; those that fail in the engine raise
    // exactly one message, either a box or a critical.
    if (dialogCheck) {
        // Through the critical diagnostic, the check's message first, then the operation's; no box.
        QCOMPARE(r.criticals.size(), 2);
        QVERIFY(r.dialogs.boxes.isEmpty());
    } else {
        QCOMPARE(r.dialogs.boxes.size() + r.criticals.size(), 1);
    }
    // No refused operation puts anything on the port, and the transmit button still shows its idle
    // label, so no transfer began.
    QCOMPARE(r.port.sent.size(), 0);
    QCOMPARE(r.dlg.transmitButton()->text(), QString("Transmit file"));
}

void TestTelbusFWManagerDialog::burnWithoutFileBootNeedsOne()
{
    Rig r;
    r.chooseUnit();
    // No file is set; the burn still goes, because it sends only the update command built from the
    // edits.
    r.dlg.firmwareSizeEdit()->setText("5000");
    r.dlg.checksumEdit()->setText("0xCBF43926");
    QTest::mouseClick(r.dlg.burnButton(), Qt::LeftButton);
    QVERIFY(r.criticals.isEmpty());
    QVERIFY(r.dialogs.boxes.isEmpty());
    QCOMPARE(r.port.sent.size(), 1);
    QCOMPARE(r.port.sent.first()->msg.msg_id, FirmwareUnitFixture::UpdateCmd);
    // Three little-endian 32-bit values: 00400008 is 0x08004000, the default firmware address;
    // 88130000 is 0x1388 = 5000, the size typed above; 2639f4cb is 0xCBF43926, the checksum typed
    // above.
    QCOMPARE(r.port.sent.first()->data, QByteArray::fromHex("00400008"
                                                            "88130000"
                                                            "2639f4cb"));
    QCOMPARE(r.fw.repeatPeriod(), 5000u);
    // The unit answers with the update's value under the write command's address field id.
    QCOMPARE(r.fw.expectedAck(), 0x08004000u);
    // With the field at index 1 selected, the expected ack becomes 5000, the value that was sent
    // as the firmware size.
    r.dlg.addressFieldList()->setCurrentIndex(1);
    QTest::mouseClick(r.dlg.burnButton(), Qt::LeftButton);
    QCOMPARE(r.port.sent.size(), 2);
    QCOMPARE(r.fw.expectedAck(), 5000u);
    // Restores the first field and cancels the pending update, so the boot clicks below start with
    // no transfer in progress.
    r.dlg.addressFieldList()->setCurrentIndex(0);
    r.fw.slotCancelPressed();

    // Boot is refused while the file edit is empty, and nothing more is sent.
    QTest::mouseClick(r.dlg.bootButton(), Qt::LeftButton);
    QCOMPARE(r.lastCritical(), QString("File not found.\nwrite operation aborted"));
    QCOMPARE(r.port.sent.size(), 2);
    // With a file, boot goes (once).
    r.dlg.fileEdit()->setText(r.fx.path("any.bin"));
    QTest::mouseClick(r.dlg.bootButton(), Qt::LeftButton);
    QCOMPARE(r.port.sent.size(), 3);
    QCOMPARE(r.port.sent.last()->msg.msg_id, quint16(0xAAFF));
}

void TestTelbusFWManagerDialog::fileChooserShowsSizeAndChecksum()
{
    Rig r;
    QVERIFY(FirmwareUnitFixture::write(r.fx.path("a.bin"), "123456789"));
    QVERIFY(FirmwareUnitFixture::write(r.fx.path("empty.bin"), QByteArray()));
    // Each call to slotHandleFileDialog takes the next answer in turn; the empty QString stands
    // for a cancelled chooser.
    r.dialogs.fileAnswers << r.fx.path("a.bin") << QString() << r.fx.path("empty.bin")
                          << r.fx.path("gone.bin");
    r.dlg.slotHandleFileDialog();
    QCOMPARE(r.dlg.fileEdit()->text(), r.fx.path("a.bin"));
    QCOMPARE(r.dlg.firmwareSizeEdit()->text(), QString("9"));
    // "123456789" is the standard CRC-32 check input, and its check value 0xCBF43926 is shown in
    // lowercase with eight hex digits.
    QCOMPARE(r.dlg.checksumEdit()->text(), QString("0xcbf43926"));
    r.dlg.slotHandleFileDialog(); // cancelled: nothing changes
    QCOMPARE(r.dlg.fileEdit()->text(), r.fx.path("a.bin"));
    r.dlg.slotHandleFileDialog();
    QCOMPARE(r.dlg.firmwareSizeEdit()->text(), QString("0"));
    // An empty file still gives a checksum, zero-padded to eight digits.
    QCOMPARE(r.dlg.checksumEdit()->text(), QString("0x00000000"));
    r.dlg.slotHandleFileDialog();
    QCOMPARE(r.lastCritical(), "Can't open file " + r.fx.path("gone.bin"));
    // A file that cannot be opened leaves the fields as the previous choice set them.
    QCOMPARE(r.dlg.fileEdit()->text(), r.fx.path("empty.bin"));
}

void TestTelbusFWManagerDialog::transmitButtonFollowsTheTransfer()
{
    Rig r;
    r.chooseUnit();
    QVERIFY(FirmwareUnitFixture::write(r.fx.path("app.bin"), FirmwareUnitFixture::image(2000)));
    r.dlg.fileEdit()->setText(r.fx.path("app.bin"));
    QPushButton *b = r.dlg.transmitButton();
    // The first click starts the transfer, and one packet goes out at once.
    QTest::mouseClick(b, Qt::LeftButton);
    QCOMPARE(b->text(), QString("Pause"));
    QCOMPARE(r.port.sent.size(), 1);
    QCOMPARE(r.dlg.statusLabel()->text(), QString("Sending packets, 2 remains"));
    QTest::mouseClick(b, Qt::LeftButton);
    QCOMPARE(b->text(), QString("Resume"));
    // A bad value typed while paused keeps it paused.
    r.dlg.repeatTimeEdit()->setText("10");
    QTest::mouseClick(b, Qt::LeftButton);
    // endsWith is used because lastCritical() joins every critical line, and the refusal is the
    // last of them.
    QVERIFY(r.lastCritical().endsWith("You are trying to start FW update with incorrect parameters!"));
    QCOMPARE(b->text(), QString("Resume"));
    r.dlg.repeatTimeEdit()->setText("500");
    // A valid period lets the resume go through, and the engine takes the new value.
    QTest::mouseClick(b, Qt::LeftButton);
    QCOMPARE(b->text(), QString("Pause"));
    QCOMPARE(r.fw.repeatPeriod(), 500u);
    // Abort returns the button to its idle label, reports the cancel in the status label and
    // leaves no packets pending.
    QTest::mouseClick(r.dlg.abortButton(), Qt::LeftButton);
    QCOMPARE(b->text(), QString("Transmit file"));
    QCOMPARE(r.dlg.statusLabel()->text(), QString("Canceled by user"));
    QCOMPARE(r.fw.pendingCount(), 0);
}

QTEST_MAIN(TestTelbusFWManagerDialog)
#include "tst_telbus_fw_manager_dialog.moc"
