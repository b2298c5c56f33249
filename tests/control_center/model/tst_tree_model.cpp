/*
 * Tests TreeModel, which builds a satellite, system, module, device and packet tree from map XML
 * files and device description XML, and TreeProxyModel, which filters that tree. It covers labels
 * and lookups by address and model, warnings for broken or missing map files, cascading check
 * states, writing a map file and reading it back, filtering and the signal that opens a command
 * for editing. init runs before every slot and cleanup after it, so each slot gets freshly written
 * files and a new model and tree. sampleTree uses the bundled sample instead.
 */
#include "limited_lines.h"
#include "model_test_fixture.h"
#include "telbus_data_model.h"
#include "telbus_packet_record.h"
#include "tree_item.h"
#include "tree_model.h"
#include "tree_proxy_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTextDocument>
#include <QtTest>

namespace {

// Model P has a described command 0x10, a received packet 0x11 and a command 0x12 whose name
// contains "~".
const char *const pingDevices = R"(<Device><DevModel>P</DevModel>
<Packet><PacType>command</PacType><PacId>0x10</PacId><PacName>Ping</PacName><PacDesc>ping it</PacDesc><DataLen>0</DataLen></Packet>
<Packet><PacType>datain</PacType><PacId>0x11</PacId><PacName>Pong</PacName><DataLen>0</DataLen></Packet>
<Packet><PacType>command</PacType><PacId>0x12</PacId><PacName>Tilde~Cmd</PacName><DataLen>0</DataLen></Packet>
</Device>)";

// Three devices: model P at 0x0F, model "p" at decimal 26 (0x1A) and model P at address 0, all
// under base address 0x1.
const char *const pingMap = R"(<?xml version="1.0"?>
<Orbitak id="7"><OrbitakName>Sat</OrbitakName><OrbitakDesc>First</OrbitakDesc><CenterAddr>0x1</CenterAddr>
<System><SysName>Sys</SysName><SysDesc>S</SysDesc>
 <Module><ModName>Mod</ModName><ModDesc>M</ModDesc>
  <Device><DevModel>P</DevModel><DevName>Pinger</DevName><DevDesc>D</DevDesc><DevAddress>0x0F</DevAddress></Device>
  <Device><DevModel>p</DevModel><DevName>Second</DevName><DevDesc>E</DevDesc><DevAddress>26</DevAddress></Device>
  <Device><DevModel>P</DevModel><DevName>Zero</DevName><DevDesc>Z</DevDesc><DevAddress>0</DevAddress></Device>
 </Module>
</System></Orbitak>)";

// Labels, check states and device data of the whole tree, one line per node.
QStringList dump(const TreeItem *item, int depth = 0)
{
    QStringList out;
    for (const TreeItem *c : item->children) {
        // Fields are joined by "|", so section('|', 2, 2) reads the check state, as checkCascade
        // does.
        out << QStringLiteral("%1%2|%3|%4|%5|%6|%7")
                   .arg(QString(depth, QLatin1Char(' ')), c->data(0).toString(), c->data(1).toString())
                   .arg(c->checkState())
                   .arg(c->device.DevAddress)
                   .arg(c->device.CenterAddr)
                   .arg(c->device.DevModel);
        out << dump(c, depth + 1);
    }
    return out;
}

// Depth-first walk of column 0 through any model, so through a proxy it lists only the rows the
// filter lets through.
QStringList visibleLabels(const QAbstractItemModel &m, const QModelIndex &parent = QModelIndex())
{
    QStringList out;
    for (int r = 0; r < m.rowCount(parent); ++r) {
        const QModelIndex i = m.index(r, 0, parent);
        out << i.data().toString();
        out << visibleLabels(m, i);
    }
    return out;
}

} // namespace

class TestTreeModel : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void sampleTree();
    void labelsAndLookups();
    void duplicateAddressAndErrors();
    void everyMapFileFaultIsNamed_data();
    void everyMapFileFaultIsNamed();
    void checkCascade();
    void writeReadWrite_data();
    void writeReadWrite();
    void proxyFilter();
    void editSignals();

private:
    ModelTestFixture *fx = nullptr;
    TelbusDataModel *model = nullptr;
    TreeModel *tree = nullptr;
};

void TestTreeModel::init()
{
    fx = new ModelTestFixture;
    QVERIFY(ModelTestFixture::writeFile("resources/devices/p.xml", pingDevices));
    QVERIFY(ModelTestFixture::writeFile("resources/maps/map.xml", pingMap));
    model = new TelbusDataModel;
    model->loadAllDevices();
    // No map files are listed; the slots below still expect this tree to hold the satellite from
    // map.xml.
    tree = new TreeModel(model, {});
}

void TestTreeModel::cleanup()
{
    delete tree;
    delete model;
    delete fx;
}

void TestTreeModel::sampleTree()
{
    ModelTestFixture sample;
    QVERIFY(sample.copySample());
    // A message handler is a plain function pointer, so the lambda cannot capture; the counter is
    // static instead.
    static int diagnostics = 0;
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) { ++diagnostics; });
    TelbusDataModel descriptions;
    descriptions.loadAllDevices();
    TreeModel map(&descriptions, {QStringLiteral("resources/maps/map.xml")});
    // The previous handler is restored before any check, so a failing check cannot leave messages
    // swallowed.
    qInstallMessageHandler(previous);
    QCOMPARE(diagnostics, 0);
    // The testers watch the model and the proxy through the filter and check changes below; they
    // report through QtTest.
    QAbstractItemModelTester tester(&map, QAbstractItemModelTester::FailureReportingMode::QtTest);
    TreeProxyModel proxy;
    proxy.setSourceModel(&map);
    QAbstractItemModelTester proxyTester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
    proxy.setFilterRegularExpression(QRegularExpression("status", QRegularExpression::CaseInsensitiveOption));
    map.setData(map.index(0, 0), Qt::Unchecked, Qt::CheckStateRole);

    QCOMPARE(map.rowCount(), 1);
    QCOMPARE(map.index(0, 0).data().toString(), QStringLiteral("Zelmont-1 (Base address 1)"));
    QVERIFY(map.findPacketItem(0xA, 0x21));
    QVERIFY(map.findPacketItem(0xB, 0x41));
    QVERIFY(map.findPacketItem(0x1A, 0x53));
    // The model names are taken as they appear in the sample.
    QCOMPARE(map.deviceAddressByModel("uhf-2"), 0x1A);
    // Status, PowerStatus, ChannelStatus, RadioStatus
    QCOMPARE(visibleLabels(proxy).filter(QStringLiteral("~")).size(), 4);
}

void TestTreeModel::labelsAndLookups()
{
    QCOMPARE(tree->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Packets"));
    const QStringList nodes = dump(tree->rootItem());
    // Satellites read "Name (Base address N)", devices read "hex address Name (Model)" and leaves
    // read "address-id Name", with "~" for received packets. Check state 2 is Qt::Checked. Only
    // device and leaf rows carry the address 15 and base address 1; the rows above carry 0.
    QCOMPARE(nodes.mid(0, 6), QStringList({"Sat (Base address 1)|First|2|0|0|", " Sys|S|2|0|0|",
                                           "  Mod|M|2|0|0|", "   F Pinger (P)|D|2|15|1|P",
                                           "    F-10 Ping|ping it|2|15|1|P", "    ~F-11 Pong||2|15|1|P"}));
    QCOMPARE(nodes.at(7),
             QStringLiteral("   1A Second (p)|E|2|26|1|p")); // model names are case-sensitive: no leaves
    QCOMPARE(tree->lastModuleItem()->data(0).toString(), QStringLiteral("Mod"));

    const TreeItem *ping = tree->findPacketItem(0xF, 0x10);
    QVERIFY(ping && ping->packet);
    QCOMPARE(ping->packet->PacName, QStringLiteral("Ping"));
    QVERIFY(!tree->findPacketItem(0xF, 0x99));
    QVERIFY(!tree->findPacketItem(0x55, 0x10));
    QCOMPARE(tree->deviceAddressByModel("p"), 0); // address 0 is the lowest with model P
    // An unknown model also gives 0, so 0 cannot tell a missing model from the device at address
    // 0.
    QCOMPARE(tree->deviceAddressByModel("nothing"), 0);

    // Root, then satellite, system, module and the first device, Pinger.
    const QModelIndex device = tree->index(0, 0, tree->index(0, 0, tree->index(0, 0, tree->index(0, 0))));
    const QModelIndex leaf = tree->index(0, 0, device);
    QTextDocument tip;
    // The tooltip is HTML; its plain text is the packet description.
    tip.setHtml(leaf.data(Qt::ToolTipRole).toString());
    QCOMPARE(tip.toPlainText(), QStringLiteral("ping it"));
    QCOMPARE(leaf.data(Qt::CheckStateRole).toInt(), 2);
    QVERIFY(tree->flags(leaf) & Qt::ItemIsUserCheckable);
}

void TestTreeModel::duplicateAddressAndErrors()
{
    // Two files: the second places another device at 0x0F and breaks off inside its satellite.
    QVERIFY(ModelTestFixture::writeFile(
        "resources/maps/second.xml",
        R"(<Orbitak><OrbitakName>Two</OrbitakName><CenterAddr>2</CenterAddr><System><SysName>S2</SysName>
<Module><ModName>M2</ModName><Device><DevModel>P</DevModel><DevName>Later</DevName><DevAddress>0xF</DevAddress></Device>
</Module></System><System><Bad></System></Orbitak>)"));
    // The expected warning must be registered before the constructor that emits it.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("File read error: .* in file resources/maps/second.xml"));
    TreeModel two(model, {"resources/maps/map.xml", "resources/maps/second.xml"});
    QCOMPARE(two.rowCount(), 1); // the broken satellite is not attached
    const TreeItem *leaf = two.findPacketItem(0xF, 0x10);
    QVERIFY(leaf);
    QCOMPARE(leaf->device.CenterAddr, 2); // the device read last wins, and stays alive
    QCOMPARE(leaf->parentItem()->device.DevName, QStringLiteral("Later"));

    // The text must match exactly, trailing newline included.
    QTest::ignoreMessage(QtWarningMsg, "File resources/maps/none.xml does not exist.\n");
    TreeModel none(model, {"resources/maps/none.xml"});
    QCOMPARE(none.rowCount(), 0);
}

// However many map files the configuration lists, each one's fault is named: the limit of a place
// in the code (200 lines a minute) sums none of them up.
void TestTreeModel::everyMapFileFaultIsNamed_data()
{
    QTest::addColumn<QString>("stands");  // at each file's path: "nothing", "a folder" or the text
    QTest::addColumn<QString>("pattern"); // captures the number of the file a line names
    QTest::newRow("missing") << "nothing"
                             << "^File resources/maps/n(\\d+)\\.xml does not exist";
    QTest::newRow("not readable") << "a folder"
                                  << "^Failed to open file resources/maps/n(\\d+)\\.xml";
    QTest::newRow("broken") << "<Orbitak><Bad></Orbitak>"
                            << "^File read error: .* in file resources/maps/n(\\d+)\\.xml";
}

void TestTreeModel::everyMapFileFaultIsNamed()
{
    QFETCH(QString, stands);
    QFETCH(QString, pattern);
    // 500 files are far more than the 200 lines a minute, so a message summed up by that limit
    // would leave file numbers out.
    const int files = 500;
    QStringList paths;
    for (int i = 0; i < files; ++i) {
        paths << QStringLiteral("resources/maps/n%1.xml").arg(i);
        // A folder at the file's path exists but cannot be opened as a file.
        if (stands == QLatin1String("a folder"))
            QVERIFY(QDir().mkpath(paths.last()));
        else if (stands != QLatin1String("nothing"))
            QVERIFY(ModelTestFixture::writeFile(paths.last(), stands.toUtf8()));
    }
    LimitedLines limited;
    TreeModel many(model, paths);
    const QStringList lines = LimitedLines::atEnd();
    const QString unnamed = LimitedLines::unnamed(lines, pattern, files);
    // On failure the message lists what unnamed returned; the count check then demands exactly one
    // line per file.
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed));
    QCOMPARE(lines.size(), files);
}

void TestTreeModel::checkCascade()
{
    QAbstractItemModelTester tester(tree, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const QModelIndex system = tree->index(0, 0, tree->index(0, 0));
    const QModelIndex module = tree->index(0, 0, system);
    int layoutChanges = 0;
    connect(tree, &QAbstractItemModel::layoutChanged, this, [&layoutChanges] { ++layoutChanges; });
    // Unchecking the module sends a single layoutChanged for the whole subtree.
    QVERIFY(tree->setData(module, Qt::Unchecked, Qt::CheckStateRole));
    QCOMPARE(layoutChanges, 1);
    // dump starts below the module, so these lines cover only its devices and leaves, and each
    // must be unchecked.
    for (const QString &line : dump(tree->itemFromIndex(module)))
        QVERIFY2(line.section('|', 2, 2) == "0", qPrintable(line));
    // The change does not spread upward: the system above stays checked.
    QCOMPARE(system.data(Qt::CheckStateRole).toInt(), 2);
    QVERIFY(tree->setData(module, Qt::Checked, Qt::CheckStateRole));
    // Checking the module again checks its descendants, here the first device's first leaf.
    QCOMPARE(tree->index(0, 0, tree->index(0, 0, module)).data(Qt::CheckStateRole).toInt(), 2);
    // Only the check state role is editable, and only on a valid index.
    QVERIFY(!tree->setData(module, "x", Qt::DisplayRole));
    QVERIFY(!tree->setData(QModelIndex(), 0, Qt::CheckStateRole));
}

void TestTreeModel::writeReadWrite_data()
{
    QTest::addColumn<bool>("allDevices");
    QTest::newRow("checked devices") << false;
    QTest::newRow("all devices") << true;
}

void TestTreeModel::writeReadWrite()
{
    QFETCH(bool, allDevices);
    // The label may be translated: the name written is the satellite's own.
    TreeItem *sat = tree->rootItem()->child(0);
    sat->setItemData({QStringLiteral("Спутник (Базовый адрес 1)"), sat->data(1), sat->data(2)});
    // A node appended by another component is not a satellite.
    auto *gadgets = new TreeItem({QStringLiteral("Gadgets"), QString()}, nullptr, nullptr);
    tree->appendTopLevelItem(gadgets);
    // Uncheck the second device.
    const QModelIndex module = tree->index(0, 0, tree->index(0, 0, tree->index(0, 0)));
    // Row 1 of the module is the device Second at 0x1A.
    tree->setData(tree->index(1, 0, module), Qt::Unchecked, Qt::CheckStateRole);

    // writeMapFile returns 0 on success and -1 when the file cannot be created.
    QCOMPARE(tree->writeMapFile("out.xml", allDevices), 0);
    QFile f("out.xml");
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray xml = f.readAll();
    QVERIFY(xml.contains("<Orbitak id=\"7\">"));
    QVERIFY(xml.contains("<OrbitakName>Sat</OrbitakName>"));
    // The base address is written with two hex digits and the device address in lowercase hex
    // without padding.
    QVERIFY(xml.contains("<CenterAddr>0x01</CenterAddr>"));
    QVERIFY(xml.contains("<DevAddress>0xf</DevAddress>"));
    QVERIFY(!xml.contains("Gadgets"));
    // An unchecked device is written only when all devices are asked for.
    QCOMPARE(xml.contains("<DevAddress>0x1a</DevAddress>"), allDevices);

    TreeModel again(model, {"out.xml"});
    QCOMPARE(again.writeMapFile("out2.xml", true), 0);
    QFile f2("out2.xml");
    QVERIFY(f2.open(QIODevice::ReadOnly));
    // Reading the written file and writing it again gives the same bytes in both rows, so nothing
    // written is lost on the way back.
    QCOMPARE(f2.readAll(), xml);

    QTest::ignoreMessage(QtCriticalMsg, "Can't create file no/such/dir/out.xml");
    QCOMPARE(tree->writeMapFile("no/such/dir/out.xml", true), -1);
}

void TestTreeModel::proxyFilter()
{
    TreeProxyModel proxy;
    proxy.setSourceModel(tree);
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(proxy.treeModel(), tree);
    // With no filter every row is visible.
    QCOMPARE(visibleLabels(proxy).size(), visibleLabels(*tree).size());

    proxy.setFilterRegularExpression(QRegularExpression("PING", QRegularExpression::CaseInsensitiveOption));
    // A matching row keeps its ancestors visible, but a matching device does not bring in its
    // other leaves: Pong stays hidden. Second has no leaves and is not shown.
    QCOMPARE(visibleLabels(proxy), QStringList({"Sat (Base address 1)", "Sys", "Mod", "F Pinger (P)",
                                                "F-10 Ping", "0 Zero (P)", "0-10 Ping"}));

    proxy.setFilterRegularExpression(QRegularExpression());
    proxy.hideReceived = true;
    // hideReceived is a plain field, so the proxy must be invalidated before it filters again.
    proxy.invalidate();
    const QStringList shown = visibleLabels(proxy);
    QVERIFY(!shown.contains("~F-11 Pong"));
    QVERIFY(shown.contains("F-10 Ping"));
    QVERIFY(shown.contains("F-12 Tilde~Cmd")); // a command whose name holds "~" stays
    QVERIFY(shown.contains("1A Second (p)"));  // a device without leaves is judged by its label

    // The other pattern interface works too.
    proxy.hideReceived = false;
    // setFilterFixedString matches case-sensitively by default, so the case sensitivity is set
    // after it.
    proxy.setFilterFixedString("pong");
    proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
    QVERIFY(visibleLabels(proxy).contains("~F-11 Pong"));
    QVERIFY(!visibleLabels(proxy).contains("F-10 Ping"));
}

void TestTreeModel::editSignals()
{
    // QSignalSpy can only store arguments of registered types.
    qRegisterMetaType<TreeItem *>();
    TreeProxyModel proxy;
    proxy.setSourceModel(tree);
    QSignalSpy spy(tree, &TreeModel::signalNewCmdPacketTreeItemEdit);
    const QModelIndex module = proxy.index(0, 0, proxy.index(0, 0, proxy.index(0, 0)));
    // The device Zero sits in row 2 of the module; its first leaf is Ping.
    const QModelIndex zeroLeaf = proxy.index(0, 0, proxy.index(2, 0, module));
    const QModelIndex pingLeaf = proxy.index(0, 0, proxy.index(0, 0, module));
    QCOMPARE(zeroLeaf.data().toString(), QStringLiteral("0-10 Ping"));

    proxy.slotNewCmdPacketEditFromSel(QItemSelection(zeroLeaf, zeroLeaf), QItemSelection());
    QCOMPARE(spy.count(), 0); // address 0 is not edited from a selection
    // Asked for directly by index, the same address-0 leaf is edited.
    proxy.slotNewCmdPacketEditFromIndex(zeroLeaf);
    QCOMPARE(spy.count(), 1);
    proxy.slotNewCmdPacketEditFromSel(QItemSelection(pingLeaf, pingLeaf), QItemSelection());
    QCOMPARE(spy.count(), 2);
    // The signal's first argument is the leaf item itself.
    QCOMPARE(spy.last().first().value<TreeItem *>()->packet->PacName, QStringLiteral("Ping"));
    // Neither an empty selection nor a non-leaf index emits.
    proxy.slotNewCmdPacketEditFromSel(QItemSelection(), QItemSelection());
    proxy.slotNewCmdPacketEditFromIndex(module); // not a leaf
    QCOMPARE(spy.count(), 2);
    // The tree's own slot takes a source index, so the proxy index is mapped first.
    tree->slotNewCmdPacketEdit(proxy.mapToSource(pingLeaf));
    QCOMPARE(spy.count(), 3);
}

QTEST_GUILESS_MAIN(TestTreeModel)
#include "tst_tree_model.moc"
