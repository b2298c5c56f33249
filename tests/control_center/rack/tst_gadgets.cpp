/*
 * Tests GadgetsMaster over GadgetFixture's small map. Each test writes .gad descriptions into
 * resources/gadgets and constructs a master, which reads them then, or loads a later file with
 * fromXMLFile. It then feeds records through slotNewData and checks input histories, output
 * histories and graphics items. A record reaches a gadget only through a map leaf of (address,
 * packet id). The table-driven helpers of GadgetFieldDesc and GadgetGraphicsItem are called
 * directly, and some tests render scenes into images so the drawing code runs through its edge
 * cases.
 */
#include "gadget_fixture.h"

#include "gadget_field_desc.h"
#include "gadget_graphics_item.h"
#include "gadget_graphics_scene.h"
#include "gadgets_master.h"
#include "limited_lines.h"
#include "telbus_field_record.h"
#include "telbus_packet_record.h"
#include "visual_gadget_pss.h"

#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QImage>
#include <QPainter>
#include <QtTest>
#include <cmath>

// The gadget registry, description files, expressions and drawing, over a small map.
class TstGadgets : public QObject
{
    Q_OBJECT

private slots:
    void registryLoadsInNameOrderAndFindsTheLaterClass();
    void fanOutByDeviceAndMessage();
    void malformedFileIsReportedAndOthersLoad();
    void everyFaultOfTheGadgetFilesIsNamed_data();
    void everyFaultOfTheGadgetFilesIsNamed();
    void descriptionResolvesInputsAndNumbersOutputs();
    void positionAndWordTables_data();
    void positionAndWordTables();
    void expressions_data();
    void expressions();
    void historyLengthBounds_data();
    void historyLengthBounds();
    void barLengths_data();
    void barLengths();
    void everyStylePaints();
    void clickSelectsAndFeedsLookupPlot();
    void hoverReadsTheNearestSample();
    void unsafeClassNameGetsNoBackground();
    void sampleGadgetsShowOnTheSampleMap();

private:
    static void paintAll(QGraphicsScene *scene)
    {
        // Nothing is read back from the image; rendering only drives each item's paint code.
        QImage image(400, 300, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        scene->render(&painter);
    }
};

void TstGadgets::registryLoadsInNameOrderAndFindsTheLaterClass()
{
    GadgetFixture f;
    const QString in = GadgetFixture::input("<GadDevAddress>1</GadDevAddress>", 5, "x", "x");
    f.write("resources/gadgets/a.gad",
            GadgetFixture::gadgetXml("visual_pss_same", in, QString(), "<HistoryLen>5</HistoryLen>"));
    // In byte order "B.gad" sorts before "a.gad". The expected length of 6 below needs B to be
    // read after a, so the files are ordered without regard to case.
    f.write("resources/gadgets/B.gad",
            GadgetFixture::gadgetXml("visual_pss_same", in, QString(), "<HistoryLen>6</HistoryLen>"));
    f.write("resources/gadgets/c.gad", GadgetFixture::gadgetXml("Copy_field", in, QString()));
    // Not a .gad file, so it adds nothing to the count of two below.
    f.write("resources/gadgets/notes.txt", "not a gadget");
    GadgetsMaster master(f.tree());

    QCOMPARE(master.gadgetsNode()->data(0).toString(), QString("Gadgets"));
    QCOMPARE(master.gadgetsNode()->childCount(), 2); // Copy_field gives no gadget
    // Both gadgets of the class stay registered and subscribed (two for (1, 5)); only the lookup
    // by class name returns the one read later.
    QCOMPARE(master.findGadget("visual_pss_same")->historyLength(), 6);
    QCOMPARE(master.gadgetsOf({1, 5}).size(), 2);
    QVERIFY(!master.findGadget("Copy_field"));
    // Without HistoryLen a gadget keeps 100 samples.
    f.write("resources/gadgets/d.gad", GadgetFixture::gadgetXml("visual_pss_default", in, QString()));
    // A file added after construction is read on request, with the same defaults.
    master.fromXMLFile("resources/gadgets/d.gad");
    QCOMPARE(master.findGadget("visual_pss_default")->historyLength(), 100);
}

void TstGadgets::fanOutByDeviceAndMessage()
{
    GadgetFixture f;
    const QString out =
        GadgetFixture::output("sum", "(function(a, b) { return a + b; })",
                              "<GadVisualStyle>led</GadVisualStyle><GadVisualPos>9,9</GadVisualPos>");
    // One file may define several gadgets.
    QByteArray both =
        GadgetFixture::gadgetXml("visual_pss_one",
                                 GadgetFixture::input("<GadDevAddress>1</GadDevAddress>", 5, "x", "a") +
                                     GadgetFixture::input("<GadDevAddress>1</GadDevAddress>", 5, "y", "b"),
                                 out) +
        GadgetFixture::gadgetXml("visual_pss_two",
                                 GadgetFixture::input("<GadDevAddress>2</GadDevAddress>", 3, "x", "a"),
                                 QString());
    // The declarations are stripped so that both descriptions can sit under one <Gadgets> root; a
    // declaration inside an element would not parse.
    both.replace("<?xml version=\"1.0\"?>", "");
    f.write("resources/gadgets/g.gad", "<Gadgets>" + both + "</Gadgets>");
    GadgetsMaster master(f.tree());
    auto one = GadgetFixture::visual(master, "visual_pss_one");
    auto two = GadgetFixture::visual(master, "visual_pss_two");
    QVERIFY(one && two);
    QCOMPARE(one->subscriptions().size(), 1); // two fields of one packet: one key

    // Packet 3 of address 2 matches only the second gadget's key.
    master.slotNewData(f.record(2, 3, {{0, 9}}));
    QCOMPARE(one->inputHistory(0).size(), 0);
    QCOMPARE(two->inputHistory(0).size(), 1);

    // x = 2 and y = 40 arrive in one record, so the sum is taken once, with both fresh: 2 + 40 =
    // 42.
    master.slotNewData(f.record(1, 5, {{0, 2}, {1, 40}}));
    QCOMPARE(one->inputHistory(0).size(), 1);
    QCOMPARE(one->outputHistory(0).size(), 1); // one computation per record
    QCOMPARE(one->outputHistory(0).last().value.toDouble(), 42.0);
    QCOMPARE(two->inputHistory(0).size(), 1);

    // A record without a map leaf, and a null record, reach nothing.
    QSharedPointer<TelbusTableRecord> noLeaf(new TelbusTableRecord);
    // There is no packet item, so the id alone routes it nowhere.
    noLeaf->packetHeader.PacId = 5;
    master.slotNewData(noLeaf);
    // A null pointer is accepted and ignored.
    master.slotNewData({});
    QCOMPARE(one->inputHistory(0).size(), 1);
}

void TstGadgets::malformedFileIsReportedAndOthersLoad()
{
    GadgetFixture f;
    f.write("resources/gadgets/a.gad", GadgetFixture::gadgetXml("visual_pss_a", QString(), QString()));
    // The text is cut off after the class, so parsing fails part-way through the file.
    f.write("resources/gadgets/b.gad", "<GadgetDescription><GadgetClass>visual_pss_b</GadgetClass><Oops>");
    f.write("resources/gadgets/c.gad", GadgetFixture::gadgetXml("visual_pss_c", QString(), QString()));
    // The message is expected before the master is built, because the files are read during
    // construction.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("fromXMLFile.*Failed to parse file.*b\\.gad"));
    GadgetsMaster master(f.tree());
    QVERIFY(master.findGadget("visual_pss_a"));
    QVERIFY(master.findGadget("visual_pss_b")); // registered before the error, as read so far
    QVERIFY(master.findGadget("visual_pss_c"));
    // A missing file is reported as critical and changes nothing already registered.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Can't open file resources/gadgets/none\\.gad"));
    master.fromXMLFile("resources/gadgets/none.gad");
}

// However many faults the gadget files hold, each is named: the files bound them, so the limit of
// their place in the code (200 lines a minute) sums none of them up.
void TstGadgets::everyFaultOfTheGadgetFilesIsNamed_data()
{
    // An empty "repeated" makes one file per fault; otherwise all faults go into the one file
    // through %1 of "text".
    QTest::addColumn<QString>("file"); // each file's name and text, with the number for %1
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("repeated"); // within the one file, with its number for %1
    QTest::addColumn<QString>("pattern");  // captures the number a line names
    // A lone opening element never closes, so each of the 250 files fails to parse.
    QTest::newRow("files that do not parse")
        << "resources/gadgets/n%1.gad"
        << "<GadgetDescription>" << QString() << "Failed to parse file \" resources/gadgets/n(\\d+)\\.gad";
    QTest::newRow("outputs of a type word that is none")
        << "resources/gadgets/a.gad"
        << QString::fromUtf8(GadgetFixture::gadgetXml("visual_pss_a", QString(), "%1"))
        << "<GadOutField><GadOutFieldName>o%1</GadOutFieldName><GadOutFieldType>T%1</GadOutFieldType>"
           "</GadOutField>"
        << "Unknown string with type: T(\\d+)$";
    // The 250 descriptions in one file each give a HistoryLen that is not a number, and each is
    // named by its gadget.
    QTest::newRow("gadgets with a HistoryLen that is none")
        << "resources/gadgets/a.gad"
        << "<Gadgets>%1</Gadgets>"
        << "<GadgetDescription><GadgetClass>visual_pss_g%1</GadgetClass><GadgetName>g%1</GadgetName>"
           "<HistoryLen>x</HistoryLen></GadgetDescription>"
        << "^Gadget g(\\d+): HistoryLen";
    QTest::newRow("gadget classes that are no plain name")
        << "resources/gadgets/a.gad"
        << "<Gadgets>%1</Gadgets>"
        << "<GadgetDescription><GadgetClass>visual_pss_g.%1</GadgetClass></GadgetDescription>"
        << "^Gadget class \"visual_pss_g\\.(\\d+)\" is not a plain name";
}

void TstGadgets::everyFaultOfTheGadgetFilesIsNamed()
{
    QFETCH(QString, file);
    QFETCH(QString, text);
    QFETCH(QString, repeated);
    QFETCH(QString, pattern);
    // 250 is more than the 200 lines a minute, so every line surviving shows these messages are
    // not bound by that limit.
    const int faults = 250;
    GadgetFixture f;
    if (repeated.isEmpty()) {
        for (int i = 0; i < faults; ++i)
            f.write(file.arg(i), text.toUtf8());
    } else {
        QString all;
        for (int i = 0; i < faults; ++i)
            all += repeated.arg(i);
        f.write(file, text.arg(all).toUtf8());
    }
    LimitedLines limited;
    GadgetsMaster master(f.tree());
    const QStringList lines = LimitedLines::atEnd();
    // Expected empty when the pattern captured every number from 0 to 249 in the lines.
    const QString unnamed = LimitedLines::unnamed(lines, pattern, faults);
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed));
    // One line per fault; none are merged or repeated.
    QCOMPARE(lines.size(), faults);
}

void TstGadgets::descriptionResolvesInputsAndNumbersOutputs()
{
    GadgetFixture f;
    // Only the first input resolves. "sensor" matches the model "SENSOR" regardless of case.
    // Address 9 is not on the map, "nope" is not a field of packet 5, and the last input names no
    // field.
    const QString inputs = GadgetFixture::input("<GadDevModel>sensor</GadDevModel>", 5, "y", "y") +
                           GadgetFixture::input("<GadDevAddress>9</GadDevAddress>", 5, "x", "lost") +
                           GadgetFixture::input("<GadDevAddress>1</GadDevAddress>", 5, "nope", "lost2") +
                           GadgetFixture::input("<GadDevAddress>1</GadDevAddress>", 5, "", "lost3");
    const QString outputs = GadgetFixture::output("o1", "(function(y){return y})", QString()) +
                            GadgetFixture::output("o2", "(function(y){return -y})", QString()) +
                            GadgetFixture::output("o3", "(function(y){return 2*y})", QString());
    f.write("resources/gadgets/g.gad", GadgetFixture::gadgetXml("visual_pss_d", inputs, outputs));
    GadgetsMaster master(f.tree());
    auto g = GadgetFixture::visual(master, "visual_pss_d");
    QCOMPARE(g->inputCount(), 1);
    QCOMPARE(g->subscriptions().first().address, 1u); // lowest address of the model, any case
    QCOMPARE(g->outputCount(), 3);
    // The outputs form a packet description: one DATAIN field per output, numbered 0, 1, 2 in file
    // order and named after the outputs.
    const TelbusPacketRecord &packet = g->packetDescription();
    QCOMPARE(packet.PacType, int(TelbusPacketRecord::DATAIN));
    QCOMPARE(packet.fieldList().size(), 3);
    for (int id = 0; id < 3; ++id)
        QCOMPARE(packet.field(id)->FldName, QString("o%1").arg(id + 1));
    // The tree shows the gadget's name, not its class.
    QCOMPARE(g->treeItem()->data(0).toString(), QString("visual_pss_d name"));
}

void TstGadgets::positionAndWordTables_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::newRow("pair") << "120,45" << 120 << 45;
    // A lone number is used for both coordinates.
    QTest::newRow("one number") << "7" << 7 << 7;
    // An unreadable part reads as 0, and the part that parses is kept.
    QTest::newRow("bad y") << "10,abc" << 10 << 0;
    QTest::newRow("negative") << "-3,4" << -3 << 4;
    QTest::newRow("empty") << "" << 0 << 0;
}

void TstGadgets::positionAndWordTables()
{
    QFETCH(QString, text);
    QFETCH(int, x);
    QFETCH(int, y);
    int gotX = -1, gotY = -1;
    GadgetFieldDesc::parsePosition(text, &gotX, &gotY);
    QCOMPARE(gotX, x);
    QCOMPARE(gotY, y);

    using D = GadgetFieldDesc;
    // Style words are matched by case; an unknown word gives back the default that was passed in.
    QCOMPARE(D::styleFromWord("led", D::StyleNone, false), int(D::StyleLed));
    QCOMPARE(D::styleFromWord("LED", D::StyleNone, false), int(D::StyleNone));
    // The last argument allows "graph", which only outputs may have.
    QCOMPARE(D::styleFromWord("graph", D::StyleBar, false), int(D::StyleBar)); // inputs have no graph
    QCOMPARE(D::styleFromWord("graph", D::StyleBar, true), int(D::StyleGraph));
    QCOMPARE(D::scaleFromWord("ln"), int(D::ScaleLn));
    // Only "ln" names the log scale; any other word means linear.
    QCOMPARE(D::scaleFromWord("log"), int(D::ScaleLinear));
}

void TstGadgets::expressions_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QVariant>("x");
    QTest::addColumn<QVariant>("y");
    QTest::addColumn<double>("expected"); // NaN: the output is NaN
    const double nan = std::nan("");
    QTest::newRow("double") << "(function(x){return x*2})" << QVariant(21) << QVariant(1) << 42.0;
    QTest::newRow("trimmed names") << "(function( a , b ){return a+b})" << QVariant(2) << QVariant(3) << 5.0;
    QTest::newRow("negative stays negative")
        << "(function(a){return a})" << QVariant(-1) << QVariant() << -1.0;
    QTest::newRow("fraction kept") << "(function(a){return a})" << QVariant(21.7) << QVariant() << 21.7;
    // The function's parameter is b, which is bound to field y. The row gives no y, so b has no
    // sample and the result is NaN.
    QTest::newRow("no sample is NaN") << "(function(b){return b})" << QVariant(5) << QVariant() << nan;
    // The script does not compile, so the expected 0.0 is the item's initial value, which is
    // checked again below.
    QTest::newRow("syntax error") << "(function(a){return a+})" << QVariant(5) << QVariant(1) << 0.0;
}

void TstGadgets::expressions()
{
    QFETCH(QString, expression);
    QFETCH(QVariant, x);
    QFETCH(QVariant, y);
    QFETCH(double, expected);
    GadgetFixture f;
    // Aliases x/a on field x, y/b on field y of (1, 5); each alias reads its own input.
    QString params = expression.contains("function(x") ? "x" : "a";
    const QString inputs = GadgetFixture::input("<GadDevAddress>1</GadDevAddress>", 5, "x", params) +
                           GadgetFixture::input("<GadDevAddress>1</GadDevAddress>", 5, "y",
                                                expression.contains("(x") ? "y" : "b");
    f.write("resources/gadgets/g.gad",
            GadgetFixture::gadgetXml("visual_pss_e", inputs,
                                     GadgetFixture::output("out", expression,
                                                           "<GadVisualStyle>bar</GadVisualStyle>"
                                                           "<GadVisualPos>50,50</GadVisualPos>")));
    GadgetsMaster master(f.tree());
    auto g = GadgetFixture::visual(master, "visual_pss_e");
    // Field 0 is always sent; field 1 is sent only when the row gives y, which leaves the second
    // input empty otherwise.
    QMap<int, QVariant> values{{0, x}};
    if (y.isValid())
        values.insert(1, y);
    // value(0) gives null rather than failing when the output has no item, so the check below can
    // report it.
    GadgetGraphicsItem *item = g->outputItems(0).value(0);
    QVERIFY(item);
    const QVariant initial = item->value();
    master.slotNewData(f.record(1, 5, values));
    if (std::isnan(expected))
        QVERIFY2(std::isnan(item->value().toDouble()), qPrintable(item->value().toString()));
    else
        QCOMPARE(item->value().toDouble(), expected);
    if (QTest::currentDataTag() == QLatin1String("syntax error")) {
        // Never computed: the output keeps its initial value and gets no sample.
        QCOMPARE(item->value(), initial);
        QCOMPARE(g->outputHistory(0).size(), 0);
    }
    if (QTest::currentDataTag() == QLatin1String("trimmed names"))
        QCOMPARE(item->parameters(), QStringList({"a", "b"}));
}

void TstGadgets::historyLengthBounds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("warns");
    QTest::addColumn<int>("records");
    QTest::newRow("within") << "3" << 3 << false << 5;
    QTest::newRow("10 of 15 records") << "10" << 10 << false << 15;
    QTest::newRow("the largest") << "100000" << 100000 << false << 5;
    // A length below 1 would leave items nothing to show, so 0 and negative values keep one
    // sample.
    QTest::newRow("0 keeps the newest sample") << "0" << 1 << true << 5;
    QTest::newRow("negative keeps the newest sample") << "-4" << 1 << true << 5;
    // Every warning row expects the "is not a number" text, including the out-of-range ones.
    QTest::newRow("not a number") << "ten" << 1 << true << 5;
    QTest::newRow("above the bound") << "100001" << 100000 << true << 5;
    // 4294967297 is 2^32 + 1 and would be 1 if cut to 32 bits; the expected 100000 shows it is
    // bounded as a large number instead.
    QTest::newRow("beyond int") << "4294967297" << 100000 << true << 5;
}

// Items show the newest sample of a history, so at least that one stays; the upper bound keeps a
// mistyped length from growing the histories without end. Either is reported. A history keeps
// the newest samples.
void TstGadgets::historyLengthBounds()
{
    QFETCH(QString, text);
    QFETCH(int, length);
    QFETCH(bool, warns);
    QFETCH(int, records);
    GadgetFixture f;
    f.write("resources/gadgets/g.gad",
            GadgetFixture::gadgetXml(
                "visual_pss_h", GadgetFixture::input("<GadDevAddress>1</GadDevAddress>", 5, "x", "a"),
                GadgetFixture::output("o", "(function(a){return a})",
                                      "<GadVisualStyle>led</GadVisualStyle><GadVisualPos>9,9</GadVisualPos>"),
                "<HistoryLen>" + text + "</HistoryLen>"));
    if (warns)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("HistoryLen \"" + text + "\" is not a number"));
    GadgetsMaster master(f.tree());
    auto g = GadgetFixture::visual(master, "visual_pss_h");
    QCOMPARE(g->historyLength(), length);
    for (int i = 1; i <= records; ++i)
        master.slotNewData(f.record(1, 5, {{0, i}}, 1000 * i));
    // For example, 15 records with a length of 10 keep 10 samples, holding the values 6 to 15.
    const int kept = qMin(records, length);
    QCOMPARE(g->inputHistory(0).size(), kept);
    QCOMPARE(g->inputHistory(0).first().value.toInt(), records - kept + 1);
    QCOMPARE(g->inputHistory(0).last().value.toInt(), records);
    QCOMPARE(g->outputHistory(0).size(), kept);
    QCOMPARE(g->outputHistory(0).last().time, qint64(1000 * records));
    QCOMPARE(g->outputItems(0).first()->value().toDouble(), double(records));
}

void TstGadgets::barLengths_data()
{
    QTest::addColumn<int>("scale");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<int>("length");
    const int lin = GadgetFieldDesc::ScaleLinear, ln = GadgetFieldDesc::ScaleLn;
    // Linear scale: 50 of 0..100 is half of 40 px, so 20.
    QTest::newRow("half") << lin << 50.0 << 0.0 << 100.0 << 20;
    QTest::newRow("below") << lin << -5.0 << 0.0 << 100.0 << 0;
    QTest::newRow("above clamps") << lin << 500.0 << 0.0 << 100.0 << 40;
    // NaN gives a full bar, not an empty one.
    QTest::newRow("nan full") << lin << std::nan("") << 0.0 << 100.0 << 40;
    // When the span is zero, nothing is drawn rather than dividing by it.
    QTest::newRow("no span") << lin << 5.0 << 5.0 << 5.0 << 0;
    // ln 10 is half of ln 100, so 10 of 0..100 fills half: 20 px.
    QTest::newRow("ln 10 of 100") << ln << 10.0 << 0.0 << 100.0 << 20;
    QTest::newRow("ln above clamps") << ln << 1e6 << 0.0 << 100.0 << 40;
    // ln 1 is 0, so a maximum of 1 leaves no span on the log scale, yet the bar is full; below, a
    // maximum of 0.5 with a value of 0 gives nothing.
    QTest::newRow("ln max 1") << ln << 5.0 << 0.0 << 1.0 << 40;
    QTest::newRow("ln max 0.5 zero") << ln << 0.0 << 0.0 << 0.5 << 0;
}

void TstGadgets::barLengths()
{
    QFETCH(int, scale);
    QFETCH(double, value);
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(int, length);
    QCOMPARE(GadgetGraphicsItem::barLengthFor(value, 40, scale, minimum, maximum), length);
}

void TstGadgets::everyStylePaints()
{
    // A vertical bar of 0..100 at 50 fills 18 px of its 40 (16 when selected).
    GadgetFieldDesc bar;
    bar.visualStyle = GadgetFieldDesc::StyleBar;
    bar.vertical = true;
    bar.posX = 50;
    bar.posY = 10;
    // The item is a stack object added to a scene, so it must be taken out again before it is
    // destroyed.
    GadgetGraphicsItem item(bar, nullptr);
    item.setValue(50.0, 0);
    QGraphicsScene scene;
    scene.addItem(&item);
    auto greenRows = [&] {
        QImage image(200, 100, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        scene.render(&p, QRectF(0, 0, 200, 100), QRectF(0, 0, 200, 100));
        int rows = 0;
        for (int y = 0; y < 100; ++y)
            rows += image.pixelColor(50, y) == QColor(Qt::green);
        return rows;
    };
    QCOMPARE(greenRows(), 18 + 1); // the filled rectangle and its outline row
    item.setSelectedMark(true);
    QCOMPARE(greenRows(), 16 + 1);
    // QGraphicsScene deletes the items it still holds when it is destroyed; it is destroyed before
    // this stack item, so the item is removed first.
    scene.removeItem(&item);

    // Every style, including graphs with one sample, equal times and no trail.
    GadgetFixture f;
    const QString inputs =
        GadgetFixture::input("<GadDevAddress>1</GadDevAddress>", 5, "x", "a",
                             "<GadVisualStyle>led</GadVisualStyle><GadVisualPos>10,10</GadVisualPos>") +
        GadgetFixture::input("<GadDevAddress>1</GadDevAddress>", 5, "y", "b",
                             "<GadVisualStyle>frame</GadVisualStyle><GadVisualPos>20,10</GadVisualPos>"
                             "<GadVisualPosEx>60,30</GadVisualPosEx>");
    // These outputs cover edge cases. The bar is on the ln scale with a maximum of 1, so it has no
    // log span. g0 is a vertical graph bounded to 3..5 while its values fall outside. g1's time
    // trail is the largest int of seconds.
    const QString outputs =
        GadgetFixture::output(
            "bar", "(function(a){return a})",
            "<GadVisualStyle>bar</GadVisualStyle><GadVisualPos>100,10</GadVisualPos>"
            "<GadScale>ln</GadScale><GadMaxValue>1</GadMaxValue><GadDecimals>1</GadDecimals>") +
        GadgetFixture::output("g0", "(function(a){return a})",
                              "<GadVisualStyle>graph</GadVisualStyle><GadVisualPos>10,50</GadVisualPos>"
                              "<GadVisualPosEx>390,290</GadVisualPosEx><GadVisualVert>1</GadVisualVert>"
                              "<GadMinValue>3</GadMinValue><GadMaxValue>5</GadMaxValue>") +
        GadgetFixture::output(
            "g1", "(function(a){return a})",
            "<GadVisualStyle>graph</GadVisualStyle><GadVisualPos>10,50</GadVisualPos>"
            "<GadVisualPosEx>30,60</GadVisualPosEx><GadTimeTrailSec>2147483647</GadTimeTrailSec>");
    f.write("resources/gadgets/g.gad", GadgetFixture::gadgetXml("visual_pss_p", inputs, outputs));
    GadgetsMaster master(f.tree());
    auto g = GadgetFixture::visual(master, "visual_pss_p");
    paintAll(g->scene()); // no samples
    // Both records share 5000 ms, so a graph gets two samples with no time between them.
    master.slotNewData(f.record(1, 5, {{0, 4}, {1, 1}}, 5000));
    paintAll(g->scene()); // one sample
    master.slotNewData(f.record(1, 5, {{0, 2}, {1, 0}}, 5000));
    paintAll(g->scene()); // equal times
    master.slotNewData(f.record(1, 5, {{0, 9}, {1, 0}}, 9000));
    paintAll(g->scene());
    GadgetGraphicsItem *graph = g->outputItems(g->outputIndex("g0")).first();
    QCOMPARE(graph->value().toInt(), 9); // drawing walks the history to its last sample
}

void TstGadgets::clickSelectsAndFeedsLookupPlot()
{
    GadgetFixture f;
    // The lookup plot has no expression; it only draws the history of whatever item is selected.
    const QString outputs =
        GadgetFixture::output("a_bar", "(function(a){return a})",
                              "<GadVisualStyle>bar</GadVisualStyle><GadVisualPos>50,10</GadVisualPos>"
                              "<GadVisualVert>1</GadVisualVert><GadMaxValue>77</GadMaxValue>") +
        "<GadOutField><GadOutFieldName>gadget_lookup_plot</GadOutFieldName><GadVisualStyle>graph</"
        "GadVisualStyle>"
        "<GadVisualPos>10,100</GadVisualPos><GadVisualPosEx>300,200</GadVisualPosEx></GadOutField>";
    f.write("resources/gadgets/g.gad",
            GadgetFixture::gadgetXml("visual_pss_c",
                                     GadgetFixture::input("<GadDevAddress>1</GadDevAddress>", 5, "x", "a"),
                                     outputs));
    GadgetsMaster master(f.tree());
    auto g = GadgetFixture::visual(master, "visual_pss_c");
    master.slotNewData(f.record(1, 5, {{0, 7}}, 1000));
    master.slotNewData(f.record(1, 5, {{0, 8}}, 2000));

    // The scene's signal is emitted directly, so the test does not need a view to deliver real
    // mouse events.
    auto press = [&](QPointF at, Qt::MouseButtons buttons) {
        QGraphicsSceneMouseEvent event(QEvent::GraphicsSceneMousePress);
        event.setScenePos(at);
        event.setButtons(buttons);
        emit g->scene()->signalMousePress(&event);
    };
    // The test connects the scene's signals to the gadget here, before any press.
    connect(g->scene(), &GadgetGraphicsScene::signalMousePress, g.data(), &AbstractGadget::slotMousePress);
    connect(g->scene(), &GadgetGraphicsScene::signalMouseMove, g.data(), &AbstractGadget::slotMouseMove);
    // Only the left button selects.
    press(QPointF(50, 30), Qt::RightButton);
    QVERIFY(!g->selectedItem());
    // A click on the plot does not select it.
    press(QPointF(150, 150), Qt::LeftButton); // the graph itself
    QVERIFY(!g->selectedItem());
    // The bar starts at (50, 10) and is vertical, so (50, 30) falls inside it.
    press(QPointF(50, 30), Qt::LeftButton);
    GadgetGraphicsItem *bar = g->outputItems(0).first();
    QCOMPARE(g->selectedItem(), bar);
    QVERIFY(bar->selectedMark());

    // The lookup plot now draws the bar's history: hovering reads its samples.
    GadgetGraphicsItem *plot = g->outputItems(g->outputIndex("gadget_lookup_plot")).first();
    paintAll(g->scene());
    QGraphicsSceneMouseEvent move(QEvent::GraphicsSceneMouseMove);
    // The right edge of the plot area lies nearest the newest of the bar's samples, at 2000 ms.
    move.setScenePos(QPointF(plot->plotArea(nullptr).right(), 150));
    emit g->scene()->signalMouseMove(&move);
    QVERIFY(plot->hasHoveredTime());
    QCOMPARE(plot->hoveredTime(), qint64(2000));
}

void TstGadgets::hoverReadsTheNearestSample()
{
    GadgetFieldDesc desc;
    desc.visualStyle = GadgetFieldDesc::StyleGraph;
    desc.posX = 0;
    desc.posY = 0;
    desc.cornerX = 100;
    desc.cornerY = 50;
    desc.timeTrailSec = 10;
    GadgetGraphicsItem item(desc, nullptr);
    auto history = QSharedPointer<GadgetHistory>::create();
    *history << GadgetSample{1, 0} << GadgetSample{2, 1000} << GadgetSample{3, 3000};
    item.setLookupHistory(history);
    const QRect area = item.plotArea(nullptr);
    item.hoverAt(area.left() + area.width() / 3, 10); // nearest to the sample at 1000 ms
    QCOMPARE(item.hoveredTime(), qint64(1000));
    // Paint with the hover, so the readout's label is drawn and sized.
    QImage image(120, 60, QImage::Format_ARGB32);
    QPainter painter(&image);
    // The option and widget are null, so paint must draw with the item alone.
    item.paint(&painter, nullptr, nullptr);
}

void TstGadgets::unsafeClassNameGetsNoBackground()
{
    // The path is the class name with "_bkgr.png", under resources/gadgets.
    QCOMPARE(VisualGadgetPss::backgroundPath("visual_pss_x"),
             QString("resources/gadgets/visual_pss_x_bkgr.png"));
    // A class holding ".." or a slash gets no path, so it cannot reach outside that folder.
    QVERIFY(VisualGadgetPss::backgroundPath("visual_pss_../../etc/x").isEmpty());
    QVERIFY(VisualGadgetPss::backgroundPath("visual_pss_/abs").isEmpty());
}

void TstGadgets::sampleGadgetsShowOnTheSampleMap()
{
    // The shipped sample gadgets on the shipped sample devices and map.
    QTemporaryDir dir;
    const QString old = QDir::currentPath();
    // The copies and the models below all resolve against this directory, which is set back to the
    // old one at the end.
    QDir::setCurrent(dir.path());
    for (const QString sub : {"devices", "maps", "gadgets"}) {
        QDir().mkpath("resources/" + sub);
        const QDir from(QStringLiteral(ZELMONT_SOURCE_DIR "/resources/") + sub);
        for (const QString &name : from.entryList(QDir::Files))
            QVERIFY(QFile::copy(from.filePath(name), "resources/" + sub + "/" + name));
    }
    {
        TelbusDataModel data;
        data.loadAllDevices();
        QSharedPointer<TreeModel> tree(new TreeModel(&data, {"resources/maps/map.xml"}));
        GadgetsMaster master(tree);
        auto power = GadgetFixture::visual(master, "visual_pss_power");
        QVERIFY(power);
        QCOMPARE(power->inputCount(), 6);
        QSet<int> styles;
        for (int i = 0; i < power->outputCount(); ++i)
            for (GadgetGraphicsItem *item : power->outputItems(i))
                styles.insert(item->style());
        // Inputs without a visual style have null items, so only those present are counted.
        for (int i = 0; i < power->inputCount(); ++i)
            for (GadgetGraphicsItem *item : power->inputItems(i))
                if (item)
                    styles.insert(item->style());
        QCOMPARE(styles.size(), 4);                  // led, frame, bar, graph
        QVERIFY(power->scene()->items().size() > 8); // the items and the background picture
        QGraphicsView view(power->scene());
        view.resize(400, 260);
        view.show();
        // Needs a display that can expose a window.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QPixmap shot = view.grab();
        QVERIFY(!shot.isNull());
    }
    QDir::setCurrent(old);
}

QTEST_MAIN(TstGadgets)
#include "tst_gadgets.moc"
