/*
 * Tests PacketEditLayout, which turns a packet description (a tree item) or a table record into
 * one editor widget per field. updatePacketFields reads the edited widgets back into the layout's
 * own record and returns 0 on success, the failing field id plus 1 on refusal, and -1 when no
 * packet is loaded. The Host fixture installs the layout on a widget with quiet dialogs, file
 * choices and a fixed clock, so file choosers take queued answers and time fields read a known
 * instant. Other cases cover time and file fields, context menus, and the flow geometry shared
 * with FlowArrangement.
 */
#include "field_types_fixture.h"
#include "flow_arrangement.h"
#include "for_time_t_widget.h"
#include "operator_file_choices.h"
#include "packet_edit_layout.h"
#include "quiet_operator_dialogs.h"
#include "telbus_field_record.h"
#include "telbus_table_record.h"

#include <QAction>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextEdit>
#include <QtTest>

using F = FieldTypesFixture;

namespace {

// A fixed instant returned by the layout's clock, so values read back as the current time can be
// compared exactly.
const QDateTime FixedNow(QDate(2031, 5, 6), QTime(7, 8, 9), Qt::UTC);

// A layout installed on a widget, as the field editor installs it.
struct Host
{
    // Owns the layout once setLayout has run.
    QWidget widget;
    PacketEditLayout *layout = new PacketEditLayout(-1, -1, -1);
    QuietOperatorDialogs dialogs;
    OperatorFileChoices choices;

    // Wires the dialogs, file choices and clock before any packet is loaded, since every test
    // loads one after construction.
    Host()
    {
        widget.setLayout(layout);
        layout->setOperatorDialogs(&dialogs);
        layout->setFileChoices(&choices);
        layout->setClock([] { return FixedNow; });
    }
    // Returns null when the field's editor is not of type T, which readBackTypedText uses to tell
    // line edits from text edits.
    template <typename T> T *editor(int id) const { return qobject_cast<T *>(layout->editor(id)); }
    // The value held in the layout's own record for a field id, or an invalid QVariant if the
    // field has none.
    QVariant value(int id) const { return layout->record()->fieldValues.value(id); }
};

} // namespace

class tst_PacketEditLayout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void rowsFollowTheDescription();
    void readBackTypedText_data();
    void readBackTypedText();
    void readOnlyBitFlipsBack();
    void timeFieldsHoldSecondsOrMicroseconds();
    void fileFieldTakesOnlyTheOperatorsChoice();
    void fileLargerThanAMessageIsRefused();
    void contextMenusOfferPasteAndPlot();
    void receivedTextStaysPlain();
    void flowWrapsByWidth_data();
    void flowWrapsByWidth();
};

void tst_PacketEditLayout::initTestCase()
{
    // Registered so QSignalSpy can store the QMenu and TreeItem pointer arguments of
    // signalAddField2Graph.
    qRegisterMetaType<QMenu *>();
    qRegisterMetaType<TreeItem *>();
}

void tst_PacketEditLayout::rowsFollowTheDescription()
{
    F fx;
    Host h;
    // With no packet loaded, reading back returns -1.
    QCOMPARE(h.layout->updatePacketFields(), -1);
    h.layout->setPacketFromTreeItem(fx.leaf());
    QCOMPARE(h.layout->fieldIds(), (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    QCOMPARE(h.layout->count(), 9);
    // A layout built from a description cannot update a table row, while one built from a record
    // with the flag set can.
    QVERIFY(!h.layout->isUpdateable());
    QCOMPARE(h.editor<QLineEdit>(F::Int8)->text(), QStringLiteral("5"));
    QVERIFY(h.editor<QCheckBox>(F::ReadOnlyBit)->isChecked());
    QVERIFY(h.editor<QTextEdit>(F::Name));
    QVERIFY(h.layout->editor(F::Payload)->findChild<QPushButton *>());

    // A record copy: the layout edits its own object, never the table's.
    auto row = QSharedPointer<TelbusTableRecord>::create(fx.leaf());
    row->fieldValues.insert(F::Int8, 9);
    h.layout->setPacketFromTableRecord(row.data(), true);
    QVERIFY(h.layout->record() != row);
    QVERIFY(h.layout->isUpdateable());
    QCOMPARE(h.layout->count(), 9);
    QCOMPARE(h.editor<QLineEdit>(F::Int8)->text(), QStringLiteral("9"));
}

void tst_PacketEditLayout::readBackTypedText_data()
{
    // result is 0, or the field id plus 1 when the text is refused. value is what the record then
    // holds, which keeps the fixture's earlier value on refusal (5 for Int8, 7 for Uint16). shown
    // is the editor text afterwards.
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("result");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("shown");

    QTest::newRow("int 8 bits takes 127") << int(F::Int8) << "127" << 0 << QVariant(127) << "127";
    // 200 exceeds 8 signed bits, so the record keeps 5 and the typed text stays on screen,
    // selected.
    QTest::newRow("int 8 bits refuses 200") << int(F::Int8) << "200" << F::Int8 + 1 << QVariant(5) << "200";
    // Empty text reads as 0, and the editor is rewritten to show 0.
    QTest::newRow("empty reads 0") << int(F::Int8) << "" << 0 << QVariant(0) << "0";
    // Hexadecimal input is accepted and left as typed.
    QTest::newRow("uint hexadecimal") << int(F::Uint16) << "0x10" << 0 << QVariant(16u) << "0x10";
    QTest::newRow("uint 16 bits refuses 70000")
        << int(F::Uint16) << "70000" << F::Uint16 + 1 << QVariant(7u) << "70000";
    // A comma as the decimal separator is accepted.
    QTest::newRow("float with a comma") << int(F::Float32) << "1,5" << 0 << QVariant(1.5f) << "1,5";
    QTest::newRow("string") << int(F::Name) << "xyz" << 0 << QVariant(QStringLiteral("xyz")) << "xyz";
    QTest::newRow("data") << int(F::Raw) << "0xbeef" << 0 << QVariant(QByteArray::fromHex("beef"))
                          << "0xbeef";
}

void tst_PacketEditLayout::readBackTypedText()
{
    QFETCH(int, field);
    QFETCH(QString, typed);
    QFETCH(int, result);
    QFETCH(QVariant, value);
    QFETCH(QString, shown);

    F fx;
    Host h;
    h.layout->setPacketFromTreeItem(fx.leaf());
    if (auto *line = h.editor<QLineEdit>(field))
        line->setText(typed);
    else
        h.editor<QTextEdit>(field)->setPlainText(typed);
    // Refusals log a critical message that quotes the typed text.
    if (result != 0)
        QTest::ignoreMessage(
            QtCriticalMsg,
            QRegularExpression(QStringLiteral("field .+ has incompatible value \\(%1\\)").arg(typed)));

    QCOMPARE(h.layout->updatePacketFields(), result);
    QCOMPARE(h.value(field), value);
    if (auto *line = h.editor<QLineEdit>(field)) {
        QCOMPARE(line->text(), shown);
        // On refusal the whole text is left selected; on success nothing is.
        QCOMPARE(line->selectedText(), result != 0 ? shown : QString());
    }
}

void tst_PacketEditLayout::readOnlyBitFlipsBack()
{
    F fx;
    Host h;
    h.widget.show();
    h.layout->setPacketFromTreeItem(fx.leaf());
    QCheckBox *box = h.editor<QCheckBox>(F::ReadOnlyBit);
    // The click leaves the read-only box checked.
    QTest::mouseClick(box, Qt::LeftButton);
    QVERIFY(box->isChecked());
    // Writing false into the record directly does not survive reading back, because the box's
    // checked state is written over it.
    h.layout->record()->fieldValues.insert(F::ReadOnlyBit, false);
    QCOMPARE(h.layout->updatePacketFields(), 0);
    QCOMPARE(h.value(F::ReadOnlyBit), QVariant(true));
}

void tst_PacketEditLayout::timeFieldsHoldSecondsOrMicroseconds()
{
    F fx;
    Host h;
    h.layout->setPacketFromTreeItem(fx.leaf());
    // Time fields wrap their editors, so the ForTimeTWidget is found as a child.
    auto *t32 = h.layout->editor(F::Time32)->findChild<ForTimeTWidget *>();
    auto *t64 = h.layout->editor(F::Time64)->findChild<ForTimeTWidget *>();

    // 111 asks for the time of reading back.
    QVERIFY(t32->checkBox()->isChecked());
    QVERIFY(!t32->dateTimeEdit()->isEnabled());
    QCOMPARE(t32->dateTimeEdit()->displayFormat(), QStringLiteral("dd.MM.yyyy hh:mm:ss UTC"));
    QVERIFY(!t64->checkBox()->isChecked());
    QCOMPARE(t64->dateTimeEdit()->displayFormat(), QStringLiteral("dd.MM.yyyy hh:mm:ss.zzz UTC"));
    QCOMPARE(t64->dateTimeEdit()->dateTime(), QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC));

    // 32 signed bits end in 2038; 64 bits take later dates.
    const QDateTime late(QDate(2100, 1, 2), QTime(3, 4, 5, 678), Qt::UTC);
    t64->dateTimeEdit()->setDateTime(late);
    // The 32-bit editor cannot go past the largest signed 32-bit second count.
    QCOMPARE(t32->dateTimeEdit()->maximumDateTime(), QDateTime::fromSecsSinceEpoch(0x7FFFFFFF, Qt::UTC));
    QCOMPARE(h.layout->updatePacketFields(), 0);
    // With its box checked, the 32-bit field reads the clock's time in seconds and ignores the
    // editor.
    QCOMPARE(h.value(F::Time32), QVariant(int(FixedNow.toSecsSinceEpoch())));
    // The 64-bit field stores microseconds: the editor's milliseconds times 1000.
    QCOMPARE(h.value(F::Time64), QVariant(qlonglong(late.toMSecsSinceEpoch()) * 1000));

    t32->checkBox()->setChecked(false);
    t32->dateTimeEdit()->setDateTime(late);
    QCOMPARE(h.layout->updatePacketFields(), 0);
    // Unchecked, the late date is clamped to the editor's maximum of 0x7FFFFFFF seconds.
    QCOMPARE(h.value(F::Time32), QVariant(0x7FFFFFFF));
    QVERIFY(h.layout->record()->encodeFields());
}

void tst_PacketEditLayout::fileFieldTakesOnlyTheOperatorsChoice()
{
    F fx;
    const QByteArray secret("not for the satellite");
    // Two files are written: one whose content must never be read through a text path, and one the
    // chooser will return.
    QVERIFY(F::write(fx.path("secret.txt"), secret));
    const QByteArray chosen("chosen bytes");
    QVERIFY(F::write(fx.path("chosen.bin"), chosen));

    // A path that arrived as a text value (loaded, pasted or defaulted) is refused, not opened.
    auto loaded = QSharedPointer<TelbusTableRecord>::create(fx.leaf());
    loaded->fieldValues.insert(F::Payload, fx.path("secret.txt"));
    Host h;
    h.layout->setPacketFromTableRecord(loaded.data(), true);
    // The path editor is read-only, so only the chooser button can set it.
    QLineEdit *path = h.layout->editor(F::Payload)->findChild<QLineEdit *>();
    QVERIFY(path->isReadOnly());
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("choose the file")));
    // A path arriving as text is refused with a critical log, and the result is Payload plus 1.
    QCOMPARE(h.layout->updatePacketFields(), F::Payload + 1);

    // Received bytes are sent back as they are.
    auto received = QSharedPointer<TelbusTableRecord>::create(fx.leaf());
    received->fieldValues.insert(F::Payload, QByteArray(fx.path("secret.txt").toUtf8()));
    Host r;
    // For a record that is not updateable and holds a byte payload, the bytes are kept as they
    // are. The encoded data must not contain the file's content, which shows the bytes were not
    // opened as a path.
    r.layout->setPacketFromTableRecord(received.data(), false);
    QCOMPARE(r.layout->updatePacketFields(), 0);
    QVERIFY(r.layout->record()->encodeFields());
    QVERIFY(!r.layout->record()->data.contains(secret));

    // The chooser's answer is the file the layout reads: its bytes go into the field.
    h.dialogs.fileAnswers << fx.path("chosen.bin");
    // Emitting released directly runs the chooser, which takes the queued answer.
    h.layout->editor(F::Payload)->findChild<QPushButton *>()->released();
    QCOMPARE(h.dialogs.count(OperatorDialogs::Kind::OpenFile), 1);
    QCOMPARE(path->text(), fx.path("chosen.bin"));
    QCOMPARE(h.layout->updatePacketFields(), 0);
    QVERIFY(h.layout->record()->encodeFields());
    // The chosen file's bytes end the encoded message.
    QVERIFY(h.layout->record()->data.endsWith(chosen));

    // Cancelling the chooser changes nothing.
    h.layout->editor(F::Payload)->findChild<QPushButton *>()->released();
    QCOMPARE(path->text(), fx.path("chosen.bin"));
}

void tst_PacketEditLayout::fileLargerThanAMessageIsRefused()
{
    F fx;
    // A 70000-byte file, which the layout refuses as too large.
    QVERIFY(F::write(fx.path("big.bin"), QByteArray(70000, 'x')));
    Host h;
    h.layout->setPacketFromTreeItem(fx.leaf());
    QLineEdit *path = h.layout->editor(F::Payload)->findChild<QLineEdit *>();
    h.dialogs.fileAnswers << fx.path("big.bin");
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("too large")));
    h.layout->editor(F::Payload)->findChild<QPushButton *>()->released();
    // The refused file leaves the path empty, and the encoded message stays 32 bytes.
    QCOMPARE(path->text(), QString());
    QCOMPARE(h.layout->updatePacketFields(), 0);
    QVERIFY(h.layout->record()->encodeFields());
    QCOMPARE(h.layout->record()->data.size(), 32);
}

void tst_PacketEditLayout::contextMenusOfferPasteAndPlot()
{
    F fx;
    Host h;
    h.layout->setPacketFromTreeItem(fx.leaf());
    QSignalSpy plot(h.layout, &PacketEditLayout::signalAddField2Graph);
    // Collects a menu's action texts for comparison.
    const auto texts = [](QMenu *menu) {
        QStringList t;
        for (QAction *a : menu->actions())
            t << a->text();
        return t;
    };

    // Creating a menu for a field editor emits signalAddField2Graph once, with the tree item and
    // the field id as the second and third arguments.
    QScopedPointer<QMenu> lineMenu(h.layout->createContextMenu(h.layout->editor(F::Uint16)));
    QVERIFY(texts(lineMenu.data()).contains(QStringLiteral("Paste UTC")));
    QVERIFY(texts(lineMenu.data()).contains(QStringLiteral("Add to plot")));
    QCOMPARE(plot.count(), 1);
    QCOMPARE(plot.at(0).at(1).value<TreeItem *>(), fx.leaf());
    QCOMPARE(plot.at(0).at(2).toUInt(), uint(F::Uint16));
    // Paste UTC writes the clock's seconds into the editor the menu was built for.
    h.layout->slotOnActionPasteUtc();
    QCOMPARE(h.editor<QLineEdit>(F::Uint16)->text(), QString::number(FixedNow.toSecsSinceEpoch()));

    // A check box offers plotting but not Paste UTC.
    QScopedPointer<QMenu> boxMenu(h.layout->createContextMenu(h.layout->editor(F::ReadOnlyBit)));
    QCOMPARE(texts(boxMenu.data()).filter(QStringLiteral("Paste UTC")), QStringList());
    QVERIFY(texts(boxMenu.data()).contains(QStringLiteral("Add to plot")));
    QCOMPARE(plot.at(1).at(2).toUInt(), uint(F::ReadOnlyBit));

    // A widget that is not a field editor gets no menu.
    QVERIFY(!h.layout->createContextMenu(h.layout->editor(F::Name)->parentWidget()));
}

void tst_PacketEditLayout::receivedTextStaysPlain()
{
    F fx;
    auto rec = QSharedPointer<TelbusTableRecord>::create(fx.leaf());
    // Received bytes that contain markup.
    rec->fieldValues.insert(F::Name, QByteArray("<b>x</b>"));
    Host h;
    h.layout->setPacketFromTableRecord(rec.data(), false);
    // The text edit shows the markup literally instead of rendering it.
    QCOMPARE(h.editor<QTextEdit>(F::Name)->toPlainText(), QStringLiteral("<b>x</b>"));
}

void tst_PacketEditLayout::flowWrapsByWidth_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    // Three items of 100 x 20, gaps 5 across and 7 down, margins 3.
    QTest::newRow("narrow: one item a line") << 110 << 3 + 20 + 7 + 20 + 7 + 20 + 3;
    QTest::newRow("two a line") << 220 << 3 + 20 + 7 + 20 + 3;
    QTest::newRow("wide: one line") << 400 << 3 + 20 + 3;
}

void tst_PacketEditLayout::flowWrapsByWidth()
{
    QFETCH(int, width);
    QFETCH(int, height);
    PacketEditLayout layout(3, 5, 7);
    for (int i = 0; i < 3; ++i)
        layout.addItem(new QSpacerItem(100, 20, QSizePolicy::Fixed, QSizePolicy::Fixed));
    // The height follows the wrapped lines, and the minimum size is one item plus margins, 106 by
    // 26.
    QCOMPARE(layout.heightForWidth(width), height);
    QCOMPARE(layout.minimumSize(), QSize(106, 26));

    QVector<QRect> places;
    // FlowArrangement places the items with the same margins and gaps. Its first rect sits at the
    // margin. The last rect's bottom, plus 1 because QRect::bottom is inclusive, plus the margin
    // equals the layout's height.
    FlowArrangement::arrange(QRect(0, 0, width, 0), QMargins(3, 3, 3, 3), 5, 7,
                             QVector<QSize>(3, QSize(100, 20)), &places);
    QCOMPARE(places.first(), QRect(3, 3, 100, 20));
    QCOMPARE(places.last().bottom() + 1 + 3, height);
}

QTEST_MAIN(tst_PacketEditLayout)
#include "tst_packet_edit_layout.moc"
