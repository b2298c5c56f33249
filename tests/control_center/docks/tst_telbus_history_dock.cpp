/*
 * Exercises TelbusHistoryDockWidget over its own ReadOnlyTableModel. It covers how gateway
 * messages enter the table and how echoes of sent commands update only their own row. It also
 * covers how the depth limit and the Apply control bound the rows, and how the on/off, clear,
 * time-source and autoscroll controls behave. The History helper owns the window, the dock, a
 * fixed clock and spies on the model's incoming and sent-from-History signals. Its receive and
 * send shortcuts build a gateway header or a queued command.
 */
#include "field_types_fixture.h"
#include "frame_records.h"
#include "read_only_table_model.h"
#include "telbus_history_dock_widget.h"
#include "telbus_table_record.h"
#include "telbus_table_view.h"
#include "tree_item.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using F = FieldTypesFixture;
using RecordPtr = QSharedPointer<TelbusTableRecord>;

namespace {

// The dock's clock in every test, so local-time stamps can be compared exactly.
const QDateTime FixedNow(QDate(2030, 1, 2), QTime(3, 4, 5), Qt::UTC);

// A History dock in a window over its own model, with the fixture's map.
struct History
{
    QSharedPointer<ReadOnlyTableModel> model;
    QMainWindow window;
    TelbusHistoryDockWidget *dock = nullptr;
    QSignalSpy *incoming = nullptr;
    QSignalSpy *sent = nullptr;

    // A depth of 0 leaves the model at its default depth of 100000, as depthBoundsTheTable checks.
    explicit History(TreeModel *tree, uint depth = 0)
    {
        model = QSharedPointer<ReadOnlyTableModel>::create(tree);
        model->setMaxDepth(depth);
        dock = new TelbusHistoryDockWidget(QStringLiteral("History"), model, &window);
        window.addDockWidget(Qt::BottomDockWidgetArea, dock);
        dock->setClock([] { return FixedNow; });
        incoming = new QSignalSpy(model.data(), &TelbusTableModel::signalIncomingMsg);
        sent = new QSignalSpy(model.data(), &TelbusTableModel::signalSendFromHistory);
    }
    // The spies are deleted here; the dock belongs to the window and is destroyed with it.
    ~History()
    {
        delete incoming;
        delete sent;
    }

    // A message of the gateway: the reply packet of the fixture's device unless told otherwise.
    void receive(quint16 msgId = 0x31, quint16 src = 0x2A, quint32 tag = 0, quint32 status = 1,
                 quint64 stamp = 5, quint32 dir = 0)
    {
        // Defaults give a delivered (status 1) incoming (dir 0) reply from 0x2A to 0x01 with a
        // fixed gateway time. The data bytes 34 12 decode to 0x1234 in field 0.
        tgs_telbus_to_app_t head{};
        head.msg_id = msgId;
        head.src = src;
        head.dst = 0x01;
        head.dlen = 2;
        head.dir = dir;
        head.tag = tag;
        head.status = status;
        head.stamp_id = stamp;
        head.time_ms = 1600000000000ULL;
        // The callsign carries markup, which the intake test expects to reach the record
        // unchanged.
        dock->slotNewFromUDS(telbus_message(), QByteArray("\x34\x12", 2), head,
                             QStringLiteral("<b>CALL</b>"));
    }

    // A command through the History's send road, as the field editor sends it; its History id.
    quint32 send(TreeItem *leaf)
    {
        // Mirrors a queued send: the model inserts a History copy and announces it with
        // signalSendFromHistory. That copy's id, not cmd's, is what an echo quotes in its tag.
        auto cmd = RecordPtr::create(leaf);
        cmd->status = TelbusTableRecord::WAITSEND;
        cmd->encodeFields();
        model->slotInsertFromQue(cmd);
        dock->slotIncreaseCounters(cmd);
        return sent->last().at(0).value<RecordPtr>()->recordId;
    }

    QString statusAt(int row) const
    {
        // Display text of the status column, such as Received, Sent or Error tx.
        return model->data(model->index(row, TelbusTableModel::ColStatus), Qt::DisplayRole).toString();
    }
};

} // namespace

class tst_TelbusHistoryDock : public QObject
{
    Q_OBJECT

private slots:
    void echoMarksOnlyItsOwnRow_data();
    void echoMarksOnlyItsOwnRow();
    void intakeFiltersByTheMap_data();
    void intakeFiltersByTheMap();
    void importedRecordsAreShownButNotMatched();
    void depthBoundsTheTable();
    void onOffClearAndLocalTime();
    void autoscrollsOnlyWhileVisible();
};

// trimmed says whether later receptions push the sent row out of a depth-3 table before its echo
// arrives. status is the echo's delivery flag, and shown is the expected status text of the sent
// row.
void tst_TelbusHistoryDock::echoMarksOnlyItsOwnRow_data()
{
    QTest::addColumn<bool>("trimmed");
    QTest::addColumn<quint32>("status");
    QTest::addColumn<QString>("shown");

    QTest::newRow("present, delivered") << false << 1u << "Sent";
    QTest::newRow("present, not delivered") << false << 0u << "Error tx";
    QTest::newRow("trimmed, delivered") << true << 1u << "";
    QTest::newRow("trimmed, not delivered") << true << 0u << "";
}

void tst_TelbusHistoryDock::echoMarksOnlyItsOwnRow()
{
    QFETCH(bool, trimmed);
    QFETCH(quint32, status);
    QFETCH(QString, shown);

    F fx;
    History h(fx.tree(), 3);
    // At depth 3 the table keeps depth + 1 rows, so six receptions and the send leave 4, with the
    // sent row last.
    for (int i = 0; i < 6; ++i)
        h.receive();
    const quint32 id = h.send(fx.leaf());
    QCOMPARE(h.model->count(), 4);
    if (trimmed)
        for (int i = 0; i < 4; ++i)
            h.receive();
    const int rows = h.model->count();
    const int in = h.dock->inCount(), out = h.dock->outCount();
    h.incoming->clear();

    // The echo is an outgoing (dir 1) message whose tag is the History id. It adds no row, no
    // announcement and no count. It only updates the matching row's status, stamp id and creation
    // time from the gateway time.
    h.receive(0x30, 0x01, id, status, 77, 1);
    QCOMPARE(h.model->count(), rows);
    QCOMPARE(h.incoming->count(), 0);
    QCOMPARE(h.dock->inCount(), in);
    QCOMPARE(h.dock->outCount(), out);
    if (!trimmed) {
        const RecordPtr row = h.model->recordById(int(id));
        QCOMPARE(h.statusAt(rows - 1), shown);
        QCOMPARE(row->packetHeader.stampId, quint64(77));
        QCOMPARE(row->created, QDateTime::fromMSecsSinceEpoch(1600000000000LL, Qt::UTC));
    }
    // Every other row stays Received, whether or not the echo found its row.
    for (int r = 0; r < h.model->count(); ++r)
        if (h.model->recordAtRow(r)->recordId != id)
            QCOMPARE(h.statusAt(r), QStringLiteral("Received"));

    // A tag that names a received row marks nothing.
    const quint32 receivedId = h.model->recordAtRow(0)->recordId;
    h.receive(0x30, 0x01, receivedId, 1, 78, 1);
    QCOMPARE(h.statusAt(0), QStringLiteral("Received"));
}

// leafState is the check state of the reply leaf, or -1 to switch intake off. row and announced
// say whether a row appears and whether signalIncomingMsg fires. An unchecked leaf drops the
// message entirely, and an unknown id is dropped only while filterUnknown is set. With intake off
// the message is still announced and counted, but no row is added.
void tst_TelbusHistoryDock::intakeFiltersByTheMap_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("leafState"); // -1: intake switched off
    QTest::addColumn<bool>("filterUnknown");
    QTest::addColumn<bool>("row");
    QTest::addColumn<bool>("announced");

    QTest::newRow("leaf checked") << "mapped" << int(Qt::Checked) << true << true << true;
    QTest::newRow("leaf partly checked") << "mapped" << int(Qt::PartiallyChecked) << true << true << true;
    QTest::newRow("leaf unchecked") << "mapped" << int(Qt::Unchecked) << false << false << false;
    QTest::newRow("unmapped, filter unknown on") << "unmapped" << int(Qt::Checked) << true << false << false;
    QTest::newRow("unmapped, filter unknown off") << "unmapped" << int(Qt::Checked) << false << true << true;
    QTest::newRow("intake off") << "mapped" << -1 << true << false << true;
}

void tst_TelbusHistoryDock::intakeFiltersByTheMap()
{
    QFETCH(QString, source);
    QFETCH(int, leafState);
    QFETCH(bool, filterUnknown);
    QFETCH(bool, row);
    QFETCH(bool, announced);

    F fx;
    History h(fx.tree());
    fx.tree()->filterUnknown = filterUnknown;
    if (leafState >= 0)
        fx.replyLeaf()->setCheckState(leafState);
    else
        h.dock->slotButtonEnablePressed();

    if (source == QLatin1String("mapped"))
        h.receive();
    else
        h.receive(0x77, 0x33);

    QCOMPARE(h.model->count(), row ? 1 : 0);
    QCOMPARE(h.incoming->count(), announced ? 1 : 0);
    QCOMPARE(h.dock->inCount(), announced ? 1 : 0);
    QCOMPARE(h.dock->inLabel()->text(), QStringLiteral("In: %1").arg(announced ? 1 : 0));
    if (announced) {
        const RecordPtr rec = h.incoming->at(0).at(0).value<RecordPtr>();
        QVERIFY(rec->live);
        QCOMPARE(rec->callsign, QStringLiteral("<b>CALL</b>"));
    }
    // Field 0 decodes the bytes 34 12 as 0x1234, low byte first.
    if (row && source == QLatin1String("mapped"))
        QCOMPARE(h.model->recordAtRow(0)->fieldValues.value(0).toUInt(), 0x1234u);
}

// A message read from a file is added as a row that is not live and is counted in In. It is
// announced through signalImportedMsg instead of signalIncomingMsg, and its tag is not taken as an
// echo.
void tst_TelbusHistoryDock::importedRecordsAreShownButNotMatched()
{
    F fx;
    History h(fx.tree());
    QSignalSpy imported(h.dock, &TelbusHistoryDockWidget::signalImportedMsg);
    tgs_telbus_to_app_t head{};
    head.msg_id = 0x31;
    head.src = 0x2A;
    head.dst = 0x01;
    head.dlen = 2;
    head.tag = 9; // whatever the log says, it is a message to show
    h.dock->slotNewFromFile(telbus_message(), QByteArray("\x01\x00", 2), head, QString());

    QCOMPARE(h.model->count(), 1);
    QVERIFY(!h.model->recordAtRow(0)->live);
    QCOMPARE(h.incoming->count(), 0);
    QCOMPARE(imported.count(), 1);
    QCOMPARE(h.dock->inCount(), 1);
}

// At depth 10 the table caps at 11 rows while In keeps counting all 14 receptions; Free shows 0
// once the table is full.
void tst_TelbusHistoryDock::depthBoundsTheTable()
{
    F fx;
    History unbounded(fx.tree(), 0);
    QCOMPARE(unbounded.model->maxDepth(), 100000u);

    History h(fx.tree(), 10);
    for (int i = 0; i < 11; ++i)
        h.receive();
    QCOMPARE(h.model->count(), 11);
    for (int i = 0; i < 3; ++i)
        h.receive();
    QCOMPARE(h.model->count(), 11);
    QCOMPARE(h.dock->inCount(), 14);
    QCOMPARE(h.dock->freeCount(), 0);
    QCOMPARE(h.dock->freeLabel()->text(), QStringLiteral("Free: 0"));

    // Apply: a number sets the depth, 0 the default one, other text keeps it.
    QVERIFY(!h.dock->applyButton()->isEnabled());
    const struct
    {
        const char *text;
        uint depth;
    } cases[] = {{"25", 25}, {"abc", 25}, {"-3", 25}, {"0", 100000}, {" 40 ", 40}};
    // Each round types into the depth box to enable Apply, then applies a text. The box is
    // rewritten to the depth in effect and Apply is disabled again; -3 keeps 25, and spaces around
    // 40 are ignored.
    for (const auto &c : cases) {
        QTest::keyClicks(h.dock->depthEdit(), QStringLiteral("x"));
        QVERIFY(h.dock->applyButton()->isEnabled());
        h.dock->depthEdit()->setText(QLatin1String(c.text));
        h.dock->slotButtonDepthPressed();
        QCOMPARE(h.model->maxDepth(), c.depth);
        QCOMPARE(h.dock->depthEdit()->text(), QString::number(c.depth));
        QVERIFY(!h.dock->applyButton()->isEnabled());
    }
    // Twelve rows at depth 40 leave 28 free, so Free is depth minus rows.
    h.receive();
    QCOMPARE(h.dock->freeCount(), 40 - 12);
}

// The enable button is labelled with the action it takes, Off while intake is on. Switching off
// also clears autoscroll, and Space in the view switches both back. Rows take the gateway time by
// default and the dock's clock once local time is chosen. Clear empties the table but keeps the In
// count.
void tst_TelbusHistoryDock::onOffClearAndLocalTime()
{
    F fx;
    History h(fx.tree());
    QCOMPARE(h.dock->enableButton()->text(), QStringLiteral("Off"));
    QVERIFY(h.dock->autoscrollBox()->isChecked());

    h.dock->enableButton()->pressed();
    QCOMPARE(h.dock->enableButton()->text(), QStringLiteral("On"));
    QVERIFY(!h.dock->autoscrollBox()->isChecked());
    QVERIFY(!h.model->isHistoryEnabled());
    QTest::keyClick(h.dock->view(), Qt::Key_Space);
    QCOMPARE(h.dock->enableButton()->text(), QStringLiteral("Off"));
    QVERIFY(h.dock->autoscrollBox()->isChecked());
    QVERIFY(h.model->isHistoryEnabled());

    h.receive();
    QCOMPARE(h.model->recordAtRow(0)->created, QDateTime::fromMSecsSinceEpoch(1600000000000LL, Qt::UTC));
    h.dock->setUseLocalTime(true);
    h.receive();
    QCOMPARE(h.model->recordAtRow(1)->created, FixedNow);

    h.dock->clearButton()->pressed();
    QCOMPARE(h.model->count(), 0);
    QCOMPARE(h.dock->inCount(), 2);
    QCOMPARE(h.dock->inLabel()->text(), QStringLiteral("In: 2"));
}

// With another dock tabbed in front, the History is not visible and an autoscroll tick does
// nothing. Raising it lets autoscroll finish, which QTRY_VERIFY waits for while events run.
void tst_TelbusHistoryDock::autoscrollsOnlyWhileVisible()
{
    F fx;
    History h(fx.tree());
    auto *other = new ZADockWidget(QStringLiteral("Other"), &h.window);
    h.window.addDockWidget(Qt::BottomDockWidgetArea, other);
    h.window.tabifyDockWidget(h.dock, other);
    h.window.show();
    other->raise();
    QTRY_VERIFY(!h.dock->dockVisible);

    h.receive();
    h.dock->slotAutoscroll(); // what each tick does
    QVERIFY(!h.model->autoscrollDone());

    h.dock->raise();
    QTRY_VERIFY(h.model->autoscrollDone());
}

QTEST_MAIN(tst_TelbusHistoryDock)
#include "tst_telbus_history_dock.moc"
