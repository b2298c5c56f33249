/*
 * Tests the command tree dock over the ModelFixture tree. It checks which leaves the filter proxy
 * shows for a pattern and the hide-telemetry box, and which requests each gesture on which node
 * raises. It also covers Ctrl+G, All on and All off with their interplay with hiding telemetry and
 * the filter, emptying the filter, and the filter-unknown box's link to the model. Helpers walk
 * the proxy depth first to list or find labels. Recorder logs the dock's and the tree model's
 * signals in one ordered list, so each test compares a single QStringList.
 */
#include "cmd_tree_dock_widget.h"
#include "model_fixture.h"
#include "tree_item.h"
#include "tree_model.h"
#include "tree_proxy_model.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeView>
#include <QtTest>

namespace {

// The labels of every node the proxy shows, depth first.
QStringList shownLabels(const QAbstractItemModel *model, const QModelIndex &parent = {})
{
    // Each row's label is followed at once by its subtree's labels, so the order is depth first.
    QStringList labels;
    for (int r = 0; r < model->rowCount(parent); ++r) {
        const QModelIndex i = model->index(r, 0, parent);
        labels << i.data().toString() << shownLabels(model, i);
    }
    return labels;
}

QStringList leafLabels(const QAbstractItemModel *model)
{
    // Keeps labels shaped like packet leaves: an optional "~", then hex, "-", hex and a space, as
    // in "~1F-AA03 Ack" or "0-10 Switch". Device and system labels such as "1F obc (OBC)" or "Sys"
    // have no hex-dash-hex start and drop out.
    return shownLabels(model).filter(QRegularExpression(QStringLiteral("^~?[0-9A-F]+-[0-9A-F]+ ")));
}

// The proxy index of the first node whose label is text.
QModelIndex findShown(const QAbstractItemModel *model, const QString &text, const QModelIndex &parent = {})
{
    // Searches in preorder and returns the first match, or an invalid index if no shown node has
    // the label.
    for (int r = 0; r < model->rowCount(parent); ++r) {
        const QModelIndex i = model->index(r, 0, parent);
        if (i.data().toString() == text)
            return i;
        const QModelIndex below = findShown(model, text, i);
        if (below.isValid())
            return below;
    }
    return {};
}

// Builds a list of count copies of state, to compare against checkStates.
QList<int> all(int count, int state)
{
    QList<int> states;
    for (int i = 0; i < count; ++i)
        states << state;
    return states;
}

// Lists the item's own state and then its descendants' in preorder. It reads the TreeItems
// directly rather than the proxy, so nodes the filter hides are counted too.
QList<int> checkStates(const TreeItem *item)
{
    QList<int> states{item->checkState()};
    for (const TreeItem *c : item->children)
        states << checkStates(c);
    return states;
}

// Every request of the dock, in order.
struct Recorder
{
    QStringList seen;
    // The edit request comes from the tree model and the three sends come from the dock, so both
    // must be attached.
    void attach(CmdTreeDockWidget *dock, TreeModel *tree)
    {
        QObject::connect(tree, &TreeModel::signalNewCmdPacketTreeItemEdit, [this] { seen << "edit"; });
        QObject::connect(dock, &CmdTreeDockWidget::signalForce2Que, [this] { seen << "queue"; });
        QObject::connect(dock, &CmdTreeDockWidget::signalForce2QueACK, [this] { seen << "ack"; });
        QObject::connect(dock, &CmdTreeDockWidget::signalForce2Server, [this] { seen << "server"; });
    }
};

} // namespace

class tst_CmdTreeDock : public QObject
{
    Q_OBJECT

private slots:
    void filterShowsMatchingLabels_data();
    void filterShowsMatchingLabels();
    void gestures_data();
    void gestures();
    void ctrlGAsksForAServerSendOnly();
    void allOnAllOffAndHideTelemetry();
    void escapeAndClearButtonEmptyTheFilter();
    void filterUnknownFollowsTheModel();
};

void tst_CmdTreeDock::filterShowsMatchingLabels_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("hideTelemetry");
    QTest::addColumn<QStringList>("leaves");

    const QStringList commands{"1F-AB00 Ping", "1F-1 SetTime", "1F-7 Empty", "F-AB00 Ping",
                               "F-1 SetTime",  "F-7 Empty",    "0-10 Switch"};
    // All ten leaves of the fixture, in the depth-first order the proxy shows them.
    QStringList all{"1F-AB00 Ping", "1F-1 SetTime", "1F-7 Empty",  "~1F-AA03 Ack", "F-AB00 Ping",
                    "F-1 SetTime",  "F-7 Empty",    "~F-AA03 Ack", "0-10 Switch",  "~0-11 State"};
    QTest::newRow("everything") << "" << false << all;
    // "ping" matches "Ping", so the match ignores case and may fall anywhere in the label.
    QTest::newRow("case-insensitive anywhere")
        << "ping" << false << QStringList{"1F-AB00 Ping", "F-AB00 Ping"};
    // Anchored at the start: "~F-AA03 Ack" and "~0-11 State" match, but "~1F-AA03 Ack" does not,
    // since after "~" comes "1".
    QTest::newRow("a regular expression") << "^~[0F]" << false << QStringList{"~F-AA03 Ack", "~0-11 State"};
    QTest::newRow("telemetry hidden") << "" << true << commands;
    // "state" matches only "~0-11 State", which is telemetry and hidden, so nothing is left.
    QTest::newRow("telemetry hidden, pattern of telemetry") << "state" << true << QStringList{};
    QTest::newRow("nothing matches") << "xyz" << false << QStringList{};
}

void tst_CmdTreeDock::filterShowsMatchingLabels()
{
    QFETCH(QString, pattern);
    QFETCH(bool, hideTelemetry);
    QFETCH(QStringList, leaves);

    ModelFixture fx;
    CmdTreeDockWidget dock(QStringLiteral("Tree"));
    dock.setModel(fx.tree());
    dock.hideTelemetryBox()->setChecked(hideTelemetry);
    dock.filterEdit()->setText(pattern);
    QCOMPARE(leafLabels(dock.proxyModel()), leaves);
    // A device whose packets are all hidden goes with them.
    QCOMPARE(findShown(dock.proxyModel(), QStringLiteral("0 power (PWR)")).isValid(),
             !leaves.filter(QRegularExpression(QStringLiteral("^~?0-"))).isEmpty());
    // A non-empty pattern that leaves anything shown expands the first top-level row so the
    // matches are visible.
    if (!pattern.isEmpty() && !leaves.isEmpty())
        QVERIFY(dock.treeView()->isExpanded(dock.proxyModel()->index(0, 0)));
}

// Each row gives a node label, a gesture and the exact ordered list of requests it must raise.
void tst_CmdTreeDock::gestures_data()
{
    QTest::addColumn<QString>("node");
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<QStringList>("signals_");

    const QStringList editQueue{"edit", "queue"};
    const QStringList editAck{"edit", "ack"};
    const QStringList edit{"edit"};
    QTest::newRow("command, click") << "1F-AB00 Ping" << QString("click") << edit;
    // Each of the four gestures asks for an edit and then the queue on a command, an edit and then
    // ack on a reply, and nothing on the address-0 leaf.
    for (const char *g : {"double click", "Return", "Enter", "Right"}) {
        QTest::newRow(qPrintable(QStringLiteral("command, %1").arg(QLatin1String(g))))
            << "1F-AB00 Ping" << g << editQueue;
        QTest::newRow(qPrintable(QStringLiteral("reply, %1").arg(QLatin1String(g))))
            << "~1F-AA03 Ack" << g << editAck;
        QTest::newRow(qPrintable(QStringLiteral("address 0, %1").arg(QLatin1String(g))))
            << "0-10 Switch" << g << QStringList{};
    }
    // An auto-repeated Right raises nothing.
    QTest::newRow("command, Right held down") << "1F-AB00 Ping" << QString("Right held") << QStringList{};
    // The view's own key handling must not swallow the dock's keys.
    QTest::newRow("command, Return in the view") << "1F-AB00 Ping" << QString("Return in view") << editQueue;
    QTest::newRow("command, Right in the view") << "1F-AB00 Ping" << QString("Right in view") << editQueue;
    // Non-leaf nodes, such as a device or the system node, raise nothing.
    QTest::newRow("device, double click") << "1F obc (OBC)" << QString("double click") << QStringList{};
    QTest::newRow("system, Return") << "Sys" << QString("Return") << QStringList{};
}

void tst_CmdTreeDock::gestures()
{
    QFETCH(QString, node);
    QFETCH(QString, gesture);
    QFETCH(QStringList, signals_);

    ModelFixture fx;
    CmdTreeDockWidget dock(QStringLiteral("Tree"));
    dock.setModel(fx.tree());
    dock.show();
    Recorder rec;
    rec.attach(&dock, fx.tree());
    const QModelIndex index = findShown(dock.proxyModel(), node);
    QVERIFY(index.isValid());
    dock.treeView()->setCurrentIndex(index);
    // Cleared after making the node current, so only the gesture's own requests are compared.
    rec.seen.clear();

    if (gesture == QLatin1String("click")) {
        dock.slotItemClicked(index);
    } else if (gesture == QLatin1String("double click")) {
        dock.slotItemDoubleClicked(index);
    } else if (gesture == QLatin1String("Right held")) {
        QKeyEvent held(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(&dock, &held);
    } else if (gesture == QLatin1String("Return in view")) {
        QTest::keyClick(dock.treeView(), Qt::Key_Return);
    } else if (gesture == QLatin1String("Right in view")) {
        QTest::keyClick(dock.treeView(), Qt::Key_Right);
    } else {
        const Qt::Key key = gesture == QLatin1String("Return")  ? Qt::Key_Return
                            : gesture == QLatin1String("Enter") ? Qt::Key_Enter
                                                                : Qt::Key_Right;
        QTest::keyClick(&dock, key);
    }
    QCOMPARE(rec.seen, signals_);
}

// Ctrl+Shift+G and a bare G raise nothing. Only Ctrl+G raises a server send, with no edit before
// it.
void tst_CmdTreeDock::ctrlGAsksForAServerSendOnly()
{
    ModelFixture fx;
    CmdTreeDockWidget dock(QStringLiteral("Tree"));
    dock.setModel(fx.tree());
    Recorder rec;
    rec.attach(&dock, fx.tree());
    QTest::keyClick(&dock, Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(&dock, Qt::Key_G);
    QCOMPARE(rec.seen, QStringList());
    QTest::keyClick(&dock, Qt::Key_G, Qt::ControlModifier);
    QCOMPARE(rec.seen, QStringList{"server"});
}

// An extra checked top-level item, "gadgets", shows that All off, All on and the hide-telemetry
// switch act only under the satellite, the root's child 0.
void tst_CmdTreeDock::allOnAllOffAndHideTelemetry()
{
    ModelFixture fx;
    CmdTreeDockWidget dock(QStringLiteral("Tree"));
    dock.setModel(fx.tree());
    TreeItem *satellite = fx.tree()->rootItem()->child(0);
    auto *extra = new TreeItem({QStringLiteral("gadgets")}, nullptr, nullptr);
    fx.tree()->appendTopLevelItem(extra);
    extra->setCheckState(Qt::Checked);
    // The number of nodes is the satellite plus all its descendants, which is the length
    // checkStates returns.
    const int nodes = checkStates(satellite).size();

    // A node is made current so the test can see All off clear the selection.
    dock.treeView()->setCurrentIndex(findShown(dock.proxyModel(), QStringLiteral("1F-AB00 Ping")));
    dock.slotActionAllOff();
    QCOMPARE(checkStates(satellite), all(nodes, Qt::Unchecked));
    QVERIFY(!dock.treeView()->selectionModel()->hasSelection());
    QCOMPARE(extra->checkState(), int(Qt::Checked));

    // Switching "Hide telemetry" either way runs "All on" under the satellite, undoing "All off".
    dock.hideTelemetryBox()->setChecked(true);
    QCOMPARE(checkStates(satellite), all(nodes, Qt::Checked));
    dock.slotActionAllOff();
    dock.hideTelemetryBox()->setChecked(false);
    QCOMPARE(checkStates(satellite), all(nodes, Qt::Checked));
    QCOMPARE(extra->checkState(), int(Qt::Checked));
    dock.slotActionAllOff();

    // With nothing shown there is nothing to switch.
    dock.filterEdit()->setText(QStringLiteral("xyz"));
    dock.slotActionAllOn();
    QCOMPARE(checkStates(satellite), all(nodes, Qt::Unchecked));
    dock.hideTelemetryBox()->setChecked(true);
    QCOMPARE(checkStates(satellite), all(nodes, Qt::Unchecked));
    dock.hideTelemetryBox()->setChecked(false);

    // An empty filter shows everything again, so All on checks every node under the satellite.
    dock.filterEdit()->setText(QString());
    dock.slotActionAllOn();
    QCOMPARE(checkStates(satellite), all(nodes, Qt::Checked));

    // The test deletes the menu when the scope ends.
    QScopedPointer<QMenu> menu(dock.createContextMenu());
    QStringList texts;
    for (QAction *a : menu->actions())
        texts << a->text();
    QCOMPARE(texts,
             (QStringList{"All on", "All off", "", "Collapse all", "Expand all", "Expand 1", "Expand 2"}));
}

// "ack" leaves the two Ack leaves. Escape and the clear button each empty the filter, which brings
// back all ten leaves.
void tst_CmdTreeDock::escapeAndClearButtonEmptyTheFilter()
{
    ModelFixture fx;
    CmdTreeDockWidget dock(QStringLiteral("Tree"));
    dock.setModel(fx.tree());
    dock.filterEdit()->setText(QStringLiteral("ack"));
    QCOMPARE(leafLabels(dock.proxyModel()).size(), 2);
    QTest::keyClick(&dock, Qt::Key_Escape);
    QCOMPARE(dock.filterEdit()->text(), QString());
    QCOMPARE(leafLabels(dock.proxyModel()).size(), 10);

    dock.filterEdit()->setText(QStringLiteral("ack"));
    // The signal is emitted directly, without a real click.
    dock.clearButton()->pressed();
    QCOMPARE(dock.filterEdit()->text(), QString());
    QCOMPARE(leafLabels(dock.proxyModel()).size(), 10);
}

// The box starts checked. setModel sets it from the model's filterUnknown, which is false in the
// fixture, and after that each toggle writes back into the model.
void tst_CmdTreeDock::filterUnknownFollowsTheModel()
{
    ModelFixture fx;
    CmdTreeDockWidget dock(QStringLiteral("Tree"));
    QVERIFY(dock.filterUnknownBox()->isChecked());
    dock.setModel(fx.tree());
    QVERIFY(!dock.filterUnknownBox()->isChecked());
    QCOMPARE(dock.model(), fx.tree());
    dock.filterUnknownBox()->setChecked(true);
    QVERIFY(fx.tree()->filterUnknown);
    dock.filterUnknownBox()->setChecked(false);
    QVERIFY(!fx.tree()->filterUnknown);
}

QTEST_MAIN(tst_CmdTreeDock)
#include "tst_cmd_tree_dock.moc"
