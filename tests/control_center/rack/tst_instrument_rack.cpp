/*
 * Qt Test suite that drives an InstrumentRackDockWidget through a small Rack fixture. Each test
 * builds a fresh rack over the fixture's tree model, with quiet dialogs whose queued answers stand
 * in for operator input. Records from ackRecord and pingCommand go into slotNewData or onto
 * command buttons. The checks then read graph data, replot signals, hot-key tables, submenu
 * actions, saved files and the window-modified flag. The replot tests dock the rack in a shown
 * main window so that its dockVisible flag follows tab changes, while the range test calls
 * PointRangeRules::apply directly with no rack.
 */
#include "instrument_rack_dock_widget.h"
#include "point_range_rules.h"
#include "quiet_operator_dialogs.h"
#include "rack_test_records.h"
#include "tree_item.h"
#include "zmt_command_button.h"
#include "zmt_custom_plot.h"
#include "zmt_field_view.h"
#include "zmt_graph.h"

#include <QGraphicsView>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QtTest>

// The rack dock: live graph routing, the replot timer, hot keys, the submenus other docks show,
// and the modified mark.
class tst_InstrumentRack : public QObject
{
    Q_OBJECT

private slots:
    // Registers the shared-pointer record type with the meta-object system, so signals that carry
    // it can be recorded or queued.
    void initTestCase() { qRegisterMetaType<QSharedPointer<TelbusTableRecord>>(); }
    void liveGraphRouting();
    void recordWithoutValueAddsNoPoint();
    void rangeRules_data();
    void rangeRules();
    void coloursAcrossPlots();
    void replotOnlyChangedVisiblePlots();
    void replotTickReachesEveryChangedPlot();
    void hotKeys_data();
    void hotKeys();
    void hotKeyPress();
    void hotKeyThroughFocusedChild_data();
    void hotKeyThroughFocusedChild();
    void fieldEditorSubmenu();
    void queueSubmenuCopiesRecords();
    void storePointsFromDialog_data();
    void storePointsFromDialog();
    void exportMakesTheRackFolder_data();
    void exportMakesTheRackFolder();
    void modifiedMark_data();
    void modifiedMark();
};

namespace {
// Start of every fixture plot's x window; records are stamped at small offsets from it.
const qint64 T0 = 1714557600000; // 2024-05-01 10:00:00 UTC

// Members are declared fx, prompts, rack, so the rack is built last and destroyed first and never
// outlives the tree model and dialogs it was given.
struct Rack
{
    Rack() : rack(QStringLiteral("Power"))
    {
        rack.setTreeModel(fx.tree());
        rack.setDialogs(&prompts);
    }
    // Builds a plot whose x window runs 60000 past T0, with y up to 100 and a cap of 100 stored
    // points.
    ZmtCustomPlot *plot(const QString &title)
    {
        CustomPlotSettings s;
        s.title = title;
        s.xMin = T0;
        s.xMax = T0 + 60000;
        s.yMax = 100;
        s.maxPoints = 100;
        return rack.createCustomPlot(s);
    }
    ZmtGraph *bind(ZmtCustomPlot *p, quint32 dev)
    {
        // Binds field index 0 of message 0xAA03 on device dev; callers check the result for null
        // before using it.
        return static_cast<ZmtGraph *>(rack.connectFieldToGraphByIds(p, GraphKey{dev, 0xAA03, 0}));
    }
    ModelFixture fx;
    QuietOperatorDialogs prompts;
    InstrumentRackDockWidget rack;
};
} // namespace

void tst_InstrumentRack::liveGraphRouting()
{
    Rack r;
    ZmtCustomPlot *p1 = r.plot(QStringLiteral("P1"));
    ZmtCustomPlot *p2 = r.plot(QStringLiteral("P2"));
    ZmtGraph *a = r.bind(p1, 0x1F);
    ZmtGraph *b = r.bind(p2, 0x1F);
    // Same message id as a and b but device 0xF, so 0x1F records must not reach it.
    ZmtGraph *other = r.bind(p2, 0xF);
    QVERIFY(a && b && other);
    QCOMPARE(a->name(), QStringLiteral("obc: Ack - v"));
    // One record from device 0x1F lands in both graphs bound to that device, even though they sit
    // on different plots.
    r.rack.slotNewData(ackRecord(r.fx, 0x1F, 42, T0 + 1000));
    QCOMPARE(a->data()->size(), 1);
    QCOMPARE(b->data()->size(), 1);
    QCOMPARE(other->data()->size(), 0); // same message id, other device
    QCOMPARE(a->data()->at(0)->key, double(T0 + 1000));
    QCOMPARE(a->data()->at(0)->value, 42.0);
    QVERIFY(p1->hasNewData() && p2->hasNewData());

    // Selecting all of a's data and calling removeSelectedGraph drops graph a, so the binding
    // count goes from 3 to 2 and b keeps receiving.
    a->setSelection(QCPDataSelection(a->data()->dataRange()));
    p1->removeSelectedGraph();
    QCOMPARE(r.rack.binding().graphCount(), 2);
    r.rack.slotNewData(ackRecord(r.fx, 0x1F, 43, T0 + 2000));
    QCOMPARE(b->data()->size(), 2);
    r.rack.slotNewData(ackRecord(r.fx, 0xF, 7, T0 + 2000));
    QCOMPARE(other->data()->size(), 1);

    // The rack starts enabled, so this toggles it off and the action now offers "Enable"; a
    // disabled rack neither adds points nor emits signalNewFieldData.
    r.rack.slotEnableRack();
    QCOMPARE(r.rack.enableAction()->text(), QStringLiteral("Enable"));
    QSignalSpy watches(&r.rack, &InstrumentRackDockWidget::signalNewFieldData);
    r.rack.slotNewData(ackRecord(r.fx, 0x1F, 44, T0 + 3000));
    QCOMPARE(b->data()->size(), 2);
    QCOMPARE(watches.size(), 0);

    // Removing P2 takes b and other with it, and every lookup table must then be empty so no stale
    // key or message entry is left.
    r.rack.removeCustomPlot(p2);
    QCOMPARE(r.rack.binding().graphCount(), 0);
    QCOMPARE(r.rack.binding().keyEntries(), 0);
    QCOMPARE(r.rack.binding().messageEntries(), 0);
}

void tst_InstrumentRack::recordWithoutValueAddsNoPoint()
{
    Rack r;
    ZmtGraph *g = r.bind(r.plot(QStringLiteral("P")), 0x1F);
    auto rec = ackRecord(r.fx, 0x1F, 5, T0);
    // With no field values the bound field index 0 is absent, and the rack must skip the record
    // rather than add a point.
    rec->fieldValues.clear();
    r.rack.slotNewData(rec);
    QCOMPARE(g->data()->size(), 0);
}

using Range = QCPRange;
// Lets addColumn and QFETCH carry QCPRange values.
Q_DECLARE_METATYPE(QCPRange)

void tst_InstrumentRack::rangeRules_data()
{
    QTest::addColumn<bool>("first");
    QTest::addColumn<bool>("autoscale");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<Range>("xAfter");
    QTest::addColumn<Range>("yAfter");
    // Before: x 1000 .. 2000, y 0 .. 100.
    QTest::newRow("first point") << true << false << 5000.5 << 500.0 << Range(0, 10000) << Range(0, 100);
    QTest::newRow("inside") << false << true << 1500.0 << 50.0 << Range(1000, 2000) << Range(0, 100);
    // 9000 is past the 1000-wide window, and the window slides by half its width to 1500 .. 2500
    // rather than jumping to the point.
    QTest::newRow("past the window, half on")
        << false << true << 9000.0 << 50.0 << Range(1500, 2500) << Range(0, 100);
    // 150 above the top gives an upper bound of 170, which is 20 past the point; row "y below"
    // mirrors this, -50 giving -70.
    QTest::newRow("y above") << false << true << 1500.0 << 150.0 << Range(1000, 2000) << Range(0, 170);
    QTest::newRow("y below") << false << true << 1500.0 << -50.0 << Range(1000, 2000) << Range(-70, 100);
    // With autoscale off, a point outside both ranges changes neither.
    QTest::newRow("autoscale off") << false << false << 9000.0 << 150.0 << Range(1000, 2000) << Range(0, 100);
}

void tst_InstrumentRack::rangeRules()
{
    QFETCH(bool, first);
    QFETCH(bool, autoscale);
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(Range, xAfter);
    QFETCH(Range, yAfter);
    // apply takes the ranges before the point, the point, the first-point flag and the autoscale
    // flag, and returns the new x and y ranges.
    const auto r = PointRangeRules::apply({Range(1000, 2000), Range(0, 100)}, x, y, first, autoscale);
    QCOMPARE(r.x, xAfter);
    QCOMPARE(r.y, yAfter);
}

void tst_InstrumentRack::coloursAcrossPlots()
{
    Rack r;
    ZmtGraph *a = r.bind(r.plot(QStringLiteral("P1")), 0x1F);
    ZmtGraph *b = r.bind(r.plot(QStringLiteral("P2")), 0x1F);
    // plots().last() is P2, so c shares a plot with b.
    ZmtGraph *c = r.bind(r.rack.plots().last(), 0xF);
    // Colours follow bind order across the whole rack, not per plot: b is the first graph on P2
    // yet is green, and c is blue.
    QCOMPARE(a->pen().color(), QColor(Qt::red));
    QCOMPARE(b->pen().color(), QColor(Qt::green));
    QCOMPARE(c->pen().color(), QColor(Qt::blue));
    QCOMPARE(b->scatterStyle().shape(), QCPScatterStyle::ssCross);
    // The graph's data cap comes from the plot's maxPoints of 100.
    QCOMPARE(b->maxDataSize(), 100.0);
}

void tst_InstrumentRack::replotOnlyChangedVisiblePlots()
{
    QMainWindow window; // outlives the rack, which is not its to delete
    Rack r;
    auto *other = new QDockWidget(QStringLiteral("History"), &window);
    other->setWidget(new QLabel(QStringLiteral("rows")));
    window.addDockWidget(Qt::RightDockWidgetArea, &r.rack);
    window.addDockWidget(Qt::RightDockWidgetArea, other);
    // Puts the rack and History in one tab group, then raise makes the rack the current tab.
    window.tabifyDockWidget(other, &r.rack);
    r.rack.raise();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ZmtCustomPlot *p1 = r.plot(QStringLiteral("P1"));
    ZmtCustomPlot *p2 = r.plot(QStringLiteral("P2"));
    r.bind(p1, 0x1F);
    r.bind(p2, 0xF);
    // QTRY waits because visibility changes arrive through the event loop.
    QTRY_VERIFY(p1->isVisible() && r.rack.dockVisible);
    QSignalSpy replots1(p1, &QCustomPlot::afterReplot);
    QSignalSpy replots2(p2, &QCustomPlot::afterReplot);

    r.rack.slotNewData(ackRecord(r.fx, 0x1F, 1, T0));
    r.rack.slotNewData(ackRecord(r.fx, 0x1F, 2, T0 + 1));
    // A second tick with nothing new must not redraw again.
    r.rack.handleTimeoutReplot();
    r.rack.handleTimeoutReplot();
    QCOMPARE(replots1.size(), 1); // one redraw for two records, none when nothing came
    QCOMPARE(replots2.size(), 0);

    other->raise(); // the rack tabbed away
    QTRY_VERIFY(!r.rack.dockVisible);
    r.rack.slotNewData(ackRecord(r.fx, 0x1F, 3, T0 + 2));
    // While the rack is tabbed away the tick redraws nothing, but p1 keeps its new-data mark.
    r.rack.handleTimeoutReplot();
    QCOMPARE(replots1.size(), 1);
    r.rack.raise();
    QTRY_VERIFY(r.rack.dockVisible);
    r.rack.handleTimeoutReplot();
    QCOMPARE(replots1.size(), 2); // the mark waited for the rack to show

    // Disabling the rack makes slotNewData drop the record, so no mark is set and the tick redraws
    // nothing.
    r.rack.slotEnableRack();
    r.rack.slotNewData(ackRecord(r.fx, 0x1F, 4, T0 + 3));
    r.rack.handleTimeoutReplot();
    QCOMPARE(replots1.size(), 2);
    QCOMPARE(replots2.size(), 0);
}

// Within its time budget one tick redraws every plot that has new data, whichever it starts at.
void tst_InstrumentRack::replotTickReachesEveryChangedPlot()
{
    QMainWindow window; // outlives the rack, which is not its to delete
    Rack r;
    r.rack.setReplotBudget(60000); // the order is checked here, not the time
    QList<ZmtCustomPlot *> plots;
    for (int i = 0; i < 4; ++i) {
        plots << r.plot(QStringLiteral("P%1").arg(i));
        r.bind(plots.last(), 0x1F);
    }
    window.addDockWidget(Qt::RightDockWidgetArea, &r.rack);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(plots.last()->isVisible() && r.rack.dockVisible);
    // Two ticks, so a tick that starts at a different plot than the last one is also covered.
    for (int tick = 0; tick < 2; ++tick) {
        r.rack.slotNewData(ackRecord(r.fx, 0x1F, 1, T0 + tick));
        r.rack.handleTimeoutReplot();
        // The plot's object name serves as the failure message, to show which plot kept its mark.
        for (ZmtCustomPlot *p : qAsConst(plots))
            QVERIFY2(!p->hasNewData(), qPrintable(p->objectName()));
    }
}

void tst_InstrumentRack::hotKeys_data()
{
    QTest::addColumn<int>("added");
    QTest::addColumn<int>("removedIndex");
    QTest::addColumn<QString>("labelOfNew");
    QTest::addColumn<QList<int>>("keys");
    // The ten digit keys; buttons take them in creation order, B1 '0' up to B10 '9'.
    const QList<int> all{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    // The eleventh button finds no digit free, so its label has no key suffix.
    QTest::newRow("eleventh has none") << 11 << -1 << "B11" << all;
    // Removing index 2 (B3, key '2') frees '2', and the next button B12 takes it.
    QTest::newRow("removed key reused") << 11 << 2 << "B12(2)" << all;
    // Removing B1 frees '0', the lowest digit, which B4 then takes.
    QTest::newRow("lowest free key") << 3 << 0 << "B4(0)" << QList<int>{'0', '1', '2'};
    // Index 10 is B11, which had no key, so B12 also gets none.
    QTest::newRow("keyless removed, no key freed") << 11 << 10 << "B12" << all;
}

void tst_InstrumentRack::hotKeys()
{
    QFETCH(int, added);
    QFETCH(int, removedIndex);
    QFETCH(QString, labelOfNew);
    QFETCH(QList<int>, keys);
    Rack r;
    for (int i = 1; i <= added; ++i)
        r.rack.createCommandButton({QStringLiteral("B%1").arg(i), QString()});
    // With nothing removed, the last button created is the one whose label is checked.
    ZmtCommandButton *last = r.rack.commandButtons().last();
    if (removedIndex >= 0) {
        r.rack.removeCommandButton(r.rack.commandButtons().at(removedIndex));
        last = r.rack.createCommandButton({QStringLiteral("B%1").arg(added + 1), QString()});
    }
    QCOMPARE(last->label()->text(), labelOfNew);
    // The key list stays in ascending order even after a freed key is reused out of order.
    QCOMPARE(r.rack.hotKeys().keys(), keys);
    // Every key reaches the button whose label shows it.
    for (int key : keys) {
        ZmtCommandButton *b = r.rack.hotKeys().button(key);
        // QChar(key) turns the key code back into its digit, which the label shows in brackets.
        QVERIFY(b->label()->text().endsWith(QStringLiteral("(%1)").arg(QChar(key))));
    }
}

void tst_InstrumentRack::hotKeyPress()
{
    Rack r;
    r.rack.createCommandButton({QStringLiteral("A"), QString()});
    // A takes '0' and B takes '1', so Key_1 below belongs to B.
    ZmtCommandButton *b = r.rack.createCommandButton({QStringLiteral("B"), QString()});
    b->setCommands({pingCommand(r.fx, 0x1F, 1, 2)});
    QSignalSpy sent(&r.rack, &InstrumentRackDockWidget::signalCommandFromButton);
    // The final true marks the press as auto-repeated.
    QKeyEvent held(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier, QStringLiteral("1"), true);
    QApplication::sendEvent(&r.rack, &held);
    QVERIFY(b->isEnabled()); // an auto-repeated press never sends
    QTest::keyClick(&r.rack, Qt::Key_1);
    // QTRY because the send may complete only through the event loop.
    QTRY_COMPARE(sent.size(), 1);
    // Waits for the button to be enabled again once the send is done.
    QTRY_VERIFY(b->isEnabled());
}

void tst_InstrumentRack::hotKeyThroughFocusedChild_data()
{
    QTest::addColumn<QString>("focused");
    QTest::newRow("plot") << "plot";
    QTest::newRow("button") << "button";
    QTest::newRow("watch") << "watch";
    QTest::newRow("gadget view") << "gadget view";
}

// A digit typed anywhere inside the shown rack travels up the parent chain to the rack's handler:
// the rack's inner window must be an ordinary child, not a window of its own.
void tst_InstrumentRack::hotKeyThroughFocusedChild()
{
    QFETCH(QString, focused);
    Rack r;
    QWidget *target = nullptr;
    ZmtCustomPlot *p = r.plot(QStringLiteral("P"));
    // The only button, so it holds key '0', which the test types later.
    ZmtCommandButton *b = r.rack.createCommandButton({QStringLiteral("A"), QString()});
    b->setCommands({pingCommand(r.fx, 0x1F, 1, 2)});
    ZmtFieldView *watch = r.rack.addFieldWatch(r.fx.tree()->findPacketItem(0x1F, 0xAA03), 0);
    // A gadget view named "none" with an empty list, used only as a focus target.
    QGraphicsView *view = r.rack.createGadgetView(QStringLiteral("none"), {});
    QVERIFY(watch && view);
    target = focused == "plot"     ? static_cast<QWidget *>(p)
             : focused == "button" ? static_cast<QWidget *>(b)
             : focused == "watch"  ? static_cast<QWidget *>(watch)
                                   : view;
    // The inner widget must not be a window of its own, or focus and key events would stop there
    // instead of reaching the rack.
    QVERIFY(r.rack.widget() && !r.rack.widget()->isWindow());
    // Shown undocked here, so the rack itself is the top-level window the target must belong to.
    r.rack.resize(900, 700);
    r.rack.show();
    QVERIFY(QTest::qWaitForWindowExposed(&r.rack));
    QCOMPARE(target->window(), &r.rack);
    r.rack.activateWindow();
    // StrongFocus lets targets that would not take focus by default hold it for the key click.
    target->setFocusPolicy(Qt::StrongFocus);
    target->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), target);
    QSignalSpy sent(&r.rack, &InstrumentRackDockWidget::signalCommandFromButton);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_0);
    QTRY_COMPARE(sent.size(), 1);
}

void tst_InstrumentRack::fieldEditorSubmenu()
{
    Rack r;
    ZmtCustomPlot *p1 = r.plot(QStringLiteral("P1"));
    r.plot(QStringLiteral("P2"));
    // This queued answer feeds the text prompt that the title double-click opens.
    r.prompts.textAnswers << QStringLiteral("Renamed");
    p1->titleDoubleClick(nullptr);
    QCOMPARE(p1->settings().title, QStringLiteral("Renamed"));
    TreeItem *leaf = r.fx.tree()->findPacketItem(0x1F, 0xAA03);
    QMenu menu;
    // Builds the submenu for field index 0 of the tree leaf.
    r.rack.slotConnectField2GraphSubmenu(&menu, leaf, 0);
    QStringList texts;
    for (QAction *a : menu.actions()) {
        texts << a->text();
        // Submenu actions carry no shortcuts that could clash with the digit hot keys.
        QVERIFY(a->shortcut().isEmpty());
    }
    // "To watch" comes first, then one entry per plot in creation order, each prefixed with the
    // rack's name.
    QCOMPARE(texts, (QStringList{"Power - To watch", "Power - P1", "Power - P2"}));
    r.rack.setWindowModified(false);
    // Cleared first so that the watch action has to set the mark itself.
    menu.actions().at(0)->trigger();
    QCOMPARE(r.rack.fieldWatches().size(), 1);
    // The watch label is a shorter form than the graph name "obc: Ack - v".
    QCOMPARE(r.rack.fieldWatches().first()->label()->text(), QStringLiteral("obc Ack-v"));
    QVERIFY(r.rack.isWindowModified());
    // Action 2 is P2, so the graph lands on plots().at(1) and P1 stays empty.
    menu.actions().at(2)->trigger();
    QCOMPARE(r.rack.plots().at(1)->graphCount(), 1);
    QCOMPARE(r.rack.plots().at(0)->graphCount(), 0);

    r.rack.slotNewData(ackRecord(r.fx, 0x1F, 77, T0));
    // The watch shows the latest value as plain text.
    QCOMPARE(r.rack.fieldWatches().first()->text(), QStringLiteral("77"));
}

void tst_InstrumentRack::queueSubmenuCopiesRecords()
{
    Rack r;
    auto first = pingCommand(r.fx, 0x1F, 1, 2);
    auto second = pingCommand(r.fx, 0xF, 3, 4);
    QMenu menu;
    // Only raw pointers are passed, so the rack has to copy the records while building the menu if
    // later changes are not to reach the button.
    r.rack.slotCreateButtonFromQueueSubmenu(&menu, {first.data(), second.data()});
    QCOMPARE(menu.actions().size(), 1);
    QCOMPARE(menu.actions().first()->text(), QStringLiteral("Power"));
    first->fieldValues[0] = 99; // the queue changes, or drops its rows, before the choice
    first.reset();
    second.reset();
    r.prompts.textAnswers << QStringLiteral("Both");
    menu.actions().first()->trigger();
    // Answering the name prompt is what creates the button.
    QCOMPARE(r.prompts.shownOf(OperatorDialogs::Kind::Text).first().text, QStringLiteral("Command name:"));
    QCOMPARE(r.rack.commandButtons().size(), 1);
    ZmtCommandButton *b = r.rack.commandButtons().first();
    // The description is each command's name followed by a newline.
    QCOMPARE(b->description(), QStringLiteral("Ping\nPing\n"));
    QCOMPARE(b->commands().size(), 2);
    // Still 1 despite the change to 99 above, so the button holds the copy taken when the menu was
    // built.
    QCOMPARE(b->commands().at(0)->fieldValues.value(0).toInt(), 1);
    QCOMPARE(b->commands().at(1)->dstAddress, 0xF);

    // An empty optional stands for a cancelled prompt, and no button may be created.
    r.prompts.textAnswers << std::optional<QString>();
    menu.actions().first()->trigger(); // cancelled
    QCOMPARE(r.rack.commandButtons().size(), 1);
}

void tst_InstrumentRack::storePointsFromDialog_data()
{
    QTest::addColumn<QString>("store");
    QTest::addColumn<bool>("made");
    QTest::addColumn<double>("cap");
    QTest::newRow("3000") << "3000" << true << 3000.0;
    // A 0x prefix is read as hex and a leading 0 as octal, giving 16 and 8.
    QTest::newRow("0x10") << "0x10" << true << 16.0;
    QTest::newRow("010") << "010" << true << 8.0;
    // Non-numeric or negative input makes no plot and shows exactly one warning.
    QTest::newRow("abc") << "abc" << false << 0.0;
    QTest::newRow("-5") << "-5" << false << 0.0;
}

void tst_InstrumentRack::storePointsFromDialog()
{
    QFETCH(QString, store);
    QFETCH(bool, made);
    QFETCH(double, cap);
    Rack r;
    AddPlotDialog dialog;
    dialog.storePointsEdit->setText(store);
    // addCustomPlotFrom returns whether a plot was made.
    QCOMPARE(r.rack.addCustomPlotFrom(dialog.input()), made);
    QCOMPARE(r.rack.plots().size(), made ? 1 : 0);
    QCOMPARE(r.prompts.count(OperatorDialogs::Kind::Warning), made ? 0 : 1);
    if (made) {
        const CustomPlotSettings &s = r.rack.plots().first()->settings();
        QCOMPARE(s.maxPoints, cap);
        // Every other setting comes from the dialog's defaults: this title, a 60000-wide x window,
        // and y from 0 to 100.
        QCOMPARE(s.title, QStringLiteral("Values plot"));
        QCOMPARE(s.xMax - s.xMin, qint64(60000));
        QCOMPARE(s.yMin, qint64(0));
        QCOMPARE(s.yMax, qint64(100));
    }
}

void tst_InstrumentRack::exportMakesTheRackFolder_data()
{
    QTest::addColumn<bool>("quiet");
    QTest::newRow("Export menu") << false;
    QTest::newRow("saved at quit") << true;
}

void tst_InstrumentRack::exportMakesTheRackFolder()
{
    QFETCH(bool, quiet);
    Rack r;
    const QString folder = r.fx.path("resources/racks/");
    // The folder must not exist yet, so the export itself has to create it.
    QVERIFY(!QDir(folder).exists());
    r.rack.setRackDir(folder);
    // Queued answer for a file prompt, naming the rack's file inside the new folder.
    r.prompts.fileAnswers << folder + "Power.zir";
    r.rack.createCommandButton({QStringLiteral("A"), QString()});
    // Both the menu export and the quiet save at quit must write the file, clear the modified mark
    // and show no critical dialog.
    r.rack.slotExportRackToFile(quiet);
    QVERIFY(QFile::exists(folder + "Power.zir"));
    QVERIFY(!r.rack.isWindowModified());
    QCOMPARE(r.prompts.count(OperatorDialogs::Kind::Critical), 0);
}

void tst_InstrumentRack::modifiedMark_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("modified");
    QTest::newRow("plot from the dialog") << "dialog plot" << true;
    QTest::newRow("plot made by code") << "create plot" << false;
    QTest::newRow("bind a graph") << "bind" << true;
    QTest::newRow("unbind a graph") << "unbind" << true;
    QTest::newRow("remove a plot") << "remove plot" << true;
    QTest::newRow("watch from the submenu") << "watch" << true;
    QTest::newRow("remove a watch") << "remove watch" << true;
    QTest::newRow("create a button") << "button" << true;
    QTest::newRow("remove a button") << "remove button" << true;
    QTest::newRow("received data") << "data" << false;
    QTest::newRow("export") << "export" << false;
}

void tst_InstrumentRack::modifiedMark()
{
    QFETCH(QString, operation);
    QFETCH(bool, modified);
    Rack r;
    QTemporaryDir dir;
    r.rack.setRackDir(dir.path());
    ZmtCustomPlot *p = r.plot(QStringLiteral("P"));
    ZmtGraph *g = r.bind(p, 0x1F);
    ZmtFieldView *w = r.rack.addFieldWatch(r.fx.tree()->findPacketItem(0x1F, 0xAA03), 0);
    ZmtCommandButton *b = r.rack.createCommandButton({QStringLiteral("B"), QString()});
    // Every row starts unmarked except export, which starts marked so that clearing it can be
    // seen.
    r.rack.setWindowModified(operation == QLatin1String("export"));

    // Plots made by code do not set the mark, while the same plot added from the dialog does.
    if (operation == QLatin1String("dialog plot"))
        r.rack.addCustomPlotFrom(AddPlotDialog().input());
    else if (operation == QLatin1String("create plot"))
        r.plot(QStringLiteral("Q"));
    else if (operation == QLatin1String("bind"))
        r.bind(p, 0xF);
    else if (operation == QLatin1String("unbind"))
        r.rack.unbindGraph(g);
    else if (operation == QLatin1String("remove plot"))
        r.rack.removeCustomPlot(p);
    else if (operation == QLatin1String("watch")) {
        QMenu menu;
        // A field on device 0xF; the first action is "To watch".
        r.rack.slotConnectField2GraphSubmenu(&menu, r.fx.tree()->findPacketItem(0xF, 0xAA03), 0);
        menu.actions().first()->trigger();
    } else if (operation == QLatin1String("remove watch"))
        r.rack.removeFieldWatch(w);
    else if (operation == QLatin1String("button"))
        r.rack.createCommandButton({QStringLiteral("C"), QString()});
    else if (operation == QLatin1String("remove button"))
        r.rack.removeCommandButton(b);
    else if (operation == QLatin1String("data"))
        r.rack.slotNewData(ackRecord(r.fx, 0x1F, 1, T0));
    else if (operation == QLatin1String("export"))
        r.rack.slotExportRackToFile(true);
    // Received data changes only values, so it leaves the mark as it was.
    QCOMPARE(r.rack.isWindowModified(), modified);
}

// Creates the application object and runs every private slot in order, each data row separately.
QTEST_MAIN(tst_InstrumentRack)
#include "tst_instrument_rack.moc"
