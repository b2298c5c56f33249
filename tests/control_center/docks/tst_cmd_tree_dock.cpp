#include "cmd_tree_dock_widget.h"
#include "telbus_data_model.h"
#include "tree_item.h"
#include "tree_model.h"
#include "tree_proxy_model.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

namespace {

// Two devices with commands and replies, a device that only sends, and one at address 0.
class MapFixture
{
public:
    MapFixture()
    {
        m_oldCwd = QDir::currentPath();
        QDir::setCurrent(m_dir.path());
        write("resources/devices/obc.xml", R"(<?xml version="1.0"?>
<Device><DevModel>OBC</DevModel>
  <Packet><PacType>command</PacType><PacId>0x10</PacId><PacName>Ping</PacName><DataLen>0</DataLen></Packet>
  <Packet><PacType>datain</PacType><PacId>0x11</PacId><PacName>Pong</PacName><DataLen>0</DataLen></Packet>
</Device>)");
        write("resources/devices/sensor.xml", R"(<?xml version="1.0"?>
<Device><DevModel>SNS</DevModel>
  <Packet><PacType>datain</PacType><PacId>0x21</PacId><PacName>Reading</PacName><DataLen>0</DataLen></Packet>
</Device>)");
        write("resources/maps/map.xml", R"(<?xml version="1.0"?>
<Orbitak><OrbitakName>Sat</OrbitakName><OrbitakDesc>t</OrbitakDesc><CenterAddr>0x01</CenterAddr>
  <System><SysName>Sys</SysName><SysDesc>s</SysDesc>
    <Module><ModName>Mod</ModName><ModDesc>m</ModDesc>
      <Device><DevModel>OBC</DevModel><DevName>obc</DevName><DevAddress>0xA</DevAddress></Device>
      <Device><DevModel>OBC</DevModel><DevName>spare</DevName><DevAddress>0xB</DevAddress></Device>
      <Device><DevModel>SNS</DevModel><DevName>sensor</DevName><DevAddress>0xC</DevAddress></Device>
      <Device><DevModel>OBC</DevModel><DevName>unset</DevName><DevAddress>0x0</DevAddress></Device>
    </Module>
  </System>
</Orbitak>)");
        data.loadAllDevices();
        tree.reset(new TreeModel(&data, QStringList{QStringLiteral("resources/maps/map.xml")}));
    }
    ~MapFixture() { QDir::setCurrent(m_oldCwd); }

    static void write(const QString &path, const QByteArray &content)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(content);
    }

    TelbusDataModel data;
    QScopedPointer<TreeModel> tree;

private:
    QTemporaryDir m_dir;
    QString m_oldCwd;
};

// The labels of every node the proxy shows, depth first.
QStringList shownLabels(const QAbstractItemModel *model, const QModelIndex &parent = {})
{
    QStringList labels;
    for (int r = 0; r < model->rowCount(parent); ++r) {
        const QModelIndex i = model->index(r, 0, parent);
        labels << i.data().toString() << shownLabels(model, i);
    }
    return labels;
}

QStringList leafLabels(const QAbstractItemModel *model)
{
    return shownLabels(model).filter(QRegularExpression(QStringLiteral("^~?[0-9A-F]+-[0-9A-F]+ ")));
}

// The proxy index of the first node whose label is text.
QModelIndex findShown(const QAbstractItemModel *model, const QString &text, const QModelIndex &parent = {})
{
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

QList<int> all(int count, int state)
{
    QList<int> states;
    for (int i = 0; i < count; ++i)
        states << state;
    return states;
}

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

    const QStringList all{"A-10 Ping",     "~A-11 Pong", "B-10 Ping", "~B-11 Pong",
                          "~C-21 Reading", "0-10 Ping",  "~0-11 Pong"};
    QTest::newRow("everything") << "" << false << all;
    QTest::newRow("case-insensitive anywhere")
        << "ping" << false << QStringList{"A-10 Ping", "B-10 Ping", "0-10 Ping"};
    QTest::newRow("a regular expression") << "^~[AB]" << false << QStringList{"~A-11 Pong", "~B-11 Pong"};
    QTest::newRow("telemetry hidden") << "" << true << QStringList{"A-10 Ping", "B-10 Ping", "0-10 Ping"};
    QTest::newRow("telemetry hidden, pattern of telemetry") << "reading" << true << QStringList{};
    QTest::newRow("nothing matches") << "xyz" << false << QStringList{};
}

void tst_CmdTreeDock::filterShowsMatchingLabels()
{
    QFETCH(QString, pattern);
    QFETCH(bool, hideTelemetry);
    QFETCH(QStringList, leaves);

    MapFixture fx;
    CmdTreeDockWidget dock(QStringLiteral("Tree"));
    dock.setModel(fx.tree.data());
    dock.hideTelemetryBox()->setChecked(hideTelemetry);
    dock.filterEdit()->setText(pattern);
    QCOMPARE(leafLabels(dock.proxyModel()), leaves);
    // A device whose packets are all hidden goes with them.
    QCOMPARE(findShown(dock.proxyModel(), QStringLiteral("C sensor (SNS)")).isValid(),
             leaves.contains(QStringLiteral("~C-21 Reading")));
    if (!pattern.isEmpty() && !leaves.isEmpty())
        QVERIFY(dock.treeView()->isExpanded(dock.proxyModel()->index(0, 0)));
}

void tst_CmdTreeDock::gestures_data()
{
    QTest::addColumn<QString>("node");
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<bool>("queue");
    QTest::addColumn<QStringList>("signals_");

    const QStringList editQueue{"edit", "queue"};
    const QStringList editAck{"edit", "ack"};
    const QStringList edit{"edit"};
    QTest::newRow("command, click") << "A-10 Ping"
                                    << "click" << true << edit;
    for (const char *g : {"double click", "Return", "Enter", "Right"}) {
        QTest::newRow(qPrintable(QStringLiteral("command, %1").arg(QLatin1String(g))))
            << "A-10 Ping" << g << true << editQueue;
        QTest::newRow(qPrintable(QStringLiteral("reply, %1").arg(QLatin1String(g))))
            << "~A-11 Pong" << g << true << editAck;
        QTest::newRow(qPrintable(QStringLiteral("command, %1, queue off").arg(QLatin1String(g))))
            << "A-10 Ping" << g << false << edit;
        QTest::newRow(qPrintable(QStringLiteral("address 0, %1").arg(QLatin1String(g))))
            << "0-10 Ping" << g << true << QStringList{};
    }
    QTest::newRow("command, Right held down") << "A-10 Ping"
                                              << "Right held" << true << QStringList{};
    QTest::newRow("command, Right in the view") << "A-10 Ping"
                                                << "Right in view" << true << editQueue;
    QTest::newRow("device, double click") << "A obc (OBC)"
                                          << "double click" << true << QStringList{};
    QTest::newRow("system, Return") << "Sys"
                                    << "Return" << true << QStringList{};
}

void tst_CmdTreeDock::gestures()
{
    QFETCH(QString, node);
    QFETCH(QString, gesture);
    QFETCH(bool, queue);
    QFETCH(QStringList, signals_);

    MapFixture fx;
    CmdTreeDockWidget dock(QStringLiteral("Tree"));
    dock.setModel(fx.tree.data());
    dock.setQueueEnabled(queue);
    dock.show();
    Recorder rec;
    rec.attach(&dock, fx.tree.data());
    const QModelIndex index = findShown(dock.proxyModel(), node);
    QVERIFY(index.isValid());
    dock.treeView()->setCurrentIndex(index);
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
    } else {
        const Qt::Key key = gesture == QLatin1String("Return")  ? Qt::Key_Return
                            : gesture == QLatin1String("Enter") ? Qt::Key_Enter
                                                                : Qt::Key_Right;
        QTest::keyClick(&dock, key);
    }
    QCOMPARE(rec.seen, signals_);
}

void tst_CmdTreeDock::ctrlGAsksForAServerSendOnly()
{
    MapFixture fx;
    CmdTreeDockWidget dock(QStringLiteral("Tree"));
    dock.setModel(fx.tree.data());
    Recorder rec;
    rec.attach(&dock, fx.tree.data());
    QTest::keyClick(&dock, Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(&dock, Qt::Key_G);
    QCOMPARE(rec.seen, QStringList());
    QTest::keyClick(&dock, Qt::Key_G, Qt::ControlModifier);
    QCOMPARE(rec.seen, QStringList{"server"});
}

void tst_CmdTreeDock::allOnAllOffAndHideTelemetry()
{
    MapFixture fx;
    CmdTreeDockWidget dock(QStringLiteral("Tree"));
    dock.setModel(fx.tree.data());
    TreeItem *satellite = fx.tree->rootItem()->child(0);
    auto *extra = new TreeItem({QStringLiteral("gadgets")}, nullptr, nullptr);
    fx.tree->appendTopLevelItem(extra);
    extra->setCheckState(Qt::Checked);
    const int nodes = checkStates(satellite).size();

    dock.treeView()->setCurrentIndex(findShown(dock.proxyModel(), QStringLiteral("A-10 Ping")));
    dock.slotActionAllOff();
    QCOMPARE(checkStates(satellite), all(nodes, Qt::Unchecked));
    QVERIFY(!dock.treeView()->selectionModel()->hasSelection());
    QCOMPARE(extra->checkState(), int(Qt::Checked));

    // A display filter leaves what the History keeps alone.
    dock.hideTelemetryBox()->setChecked(true);
    dock.hideTelemetryBox()->setChecked(false);
    QCOMPARE(checkStates(satellite), all(nodes, Qt::Unchecked));

    // With nothing shown there is nothing to switch.
    dock.filterEdit()->setText(QStringLiteral("xyz"));
    dock.slotActionAllOn();
    QCOMPARE(checkStates(satellite), all(nodes, Qt::Unchecked));

    dock.filterEdit()->setText(QString());
    dock.slotActionAllOn();
    QCOMPARE(checkStates(satellite), all(nodes, Qt::Checked));

    QScopedPointer<QMenu> menu(dock.createContextMenu());
    QStringList texts;
    for (QAction *a : menu->actions())
        texts << a->text();
    QCOMPARE(texts,
             (QStringList{"All on", "All off", "", "Collapse all", "Expand all", "Expand 1", "Expand 2"}));
}

void tst_CmdTreeDock::escapeAndClearButtonEmptyTheFilter()
{
    MapFixture fx;
    CmdTreeDockWidget dock(QStringLiteral("Tree"));
    dock.setModel(fx.tree.data());
    dock.filterEdit()->setText(QStringLiteral("pong"));
    QCOMPARE(leafLabels(dock.proxyModel()).size(), 3);
    QTest::keyClick(&dock, Qt::Key_Escape);
    QCOMPARE(dock.filterEdit()->text(), QString());
    QCOMPARE(leafLabels(dock.proxyModel()).size(), 7);

    dock.filterEdit()->setText(QStringLiteral("pong"));
    dock.clearButton()->pressed();
    QCOMPARE(dock.filterEdit()->text(), QString());
    QCOMPARE(leafLabels(dock.proxyModel()).size(), 7);
}

void tst_CmdTreeDock::filterUnknownFollowsTheModel()
{
    MapFixture fx;
    CmdTreeDockWidget dock(QStringLiteral("Tree"));
    QVERIFY(dock.filterUnknownBox()->isChecked());
    dock.setModel(fx.tree.data());
    QVERIFY(!dock.filterUnknownBox()->isChecked());
    QCOMPARE(dock.model(), fx.tree.data());
    dock.filterUnknownBox()->setChecked(true);
    QVERIFY(fx.tree->filterUnknown);
    dock.filterUnknownBox()->setChecked(false);
    QVERIFY(!fx.tree->filterUnknown);
}

QTEST_MAIN(tst_CmdTreeDock)
#include "tst_cmd_tree_dock.moc"
