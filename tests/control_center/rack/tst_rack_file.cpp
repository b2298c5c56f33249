/*
 * Drives the instrument rack dock widget's rack-file handling through Qt Test slots, several of
 * them fed row by row from a matching _data slot. Each test builds a ModelFixture and a Rack that
 * joins the widget to the fixture's tree model and to QuietOperatorDialogs. The prompts'
 * fileAnswers list supplies what save dialogs return, and shownOf and count report the dialogs
 * that were shown. Files are written into the fixture's folder, read with importRackFromFile or
 * written by export, and then judged by counts of plots, graphs, commands, watches and gadgets,
 * the window-modified mark, critical log lines and the files left on disk. The static RackFileName
 * helpers are checked directly for the file a name maps to, the problem found in a name and its
 * byte length.
 */
#include "gadgets_master.h"
#include "instrument_rack_dock_widget.h"
#include "limited_lines.h"
#include "quiet_operator_dialogs.h"
#include "rack_file_name.h"
#include "rack_file_reader.h"
#include "rack_test_records.h"
#include "zmt_command_button.h"
#include "zmt_custom_plot.h"
#include "zmt_field_view.h"

#include <QGraphicsView>
#include <QtTest>

// Rack files: the round trip, the reader's handling of damaged files, export names and failed
// saves.
class tst_RackFile : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip();
    // Each _data slot adds named rows of columns, and the slot of the same name reads one row per
    // run with QFETCH.
    void reader_data();
    void reader();
    void largeNumbersReadBack();
    void boundsPerRack_data();
    void boundsPerRack();
    void everyFaultOfARackIsNamed_data();
    void everyFaultOfARackIsNamed();
    void exportNames_data();
    void exportNames();
    void failedSaveKeepsMark_data();
    void failedSaveKeepsMark();
    void rackNamesStayInFolder_data();
    void rackNamesStayInFolder();
    void rackSavesBackToItsFile_data();
    void rackSavesBackToItsFile();
};

namespace {
// Pairs a rack widget with the dialogs it uses. prompts is declared before rack, so it is built
// first and destroyed last, and the pointer given to setDialogs stays valid for the widget's whole
// life.
struct Rack
{
    // The default title "rack" is also the name the reader rows expect when a file gives no usable
    // RackName.
    explicit Rack(ModelFixture &fx, const QString &title = QStringLiteral("rack")) : rack(title)
    {
        rack.setTreeModel(fx.tree());
        rack.setDialogs(&prompts);
    }
    QuietOperatorDialogs prompts;
    InstrumentRackDockWidget rack;
};

// Returns the file with every line naming XMin or XMax removed. Those values are not kept across a
// read (roundTrip sees xMin reset to about now), so two saves of one rack can differ only there.
// Splitting on '\n' and appending '\n' to each piece adds one newline to a file that ends with
// one, but both files in a comparison get the same treatment.
QByteArray withoutXRange(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    QByteArray out;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (!line.contains("<XMin>") && !line.contains("<XMax>"))
            out += line + '\n';
    return out;
}

// Gives an empty array when the file cannot be opened, so contains() checks on it simply fail.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns the path so the write can be nested inside the importRackFromFile call.
QString writeFile(const QString &path, const QByteArray &text)
{
    ModelFixture::write(path, text);
    return path;
}
} // namespace

// Saves a rack holding one of each kind of item, reads it into a fresh rack and saves again, so
// any field the reader or writer drops shows up as a byte difference.
void tst_RackFile::roundTrip()
{
    ModelFixture fx;
    Rack first(fx, QStringLiteral("Power"));
    CustomPlotSettings s;
    s.title = QStringLiteral("Bus");
    s.xName = QStringLiteral("Time");
    s.yName = QStringLiteral("V");
    s.yMin = -5;
    // 5000000000 does not fit in 32 bits, so the Y range must travel as a 64-bit value to come
    // back unchanged.
    s.yMax = 5000000000;
    s.maxPoints = 1234567;
    s.maxVisible = 500;
    s.legend = false;
    ZmtCustomPlot *p1 = first.rack.createCustomPlot(s);
    s.title = QStringLiteral("Other");
    s.legend = true;
    ZmtCustomPlot *p2 = first.rack.createCustomPlot(s);
    // p1 gets two graphs on different devices and p2 reuses the first key, so the later count of 2
    // on plot 0 shows graphs are not shared or merged across plots.
    QVERIFY(first.rack.connectFieldToGraphByIds(p1, {0x1F, 0xAA03, 0}));
    QVERIFY(first.rack.connectFieldToGraphByIds(p1, {0xF, 0xAA03, 0}));
    QVERIFY(first.rack.connectFieldToGraphByIds(p2, {0x1F, 0xAA03, 0})); // the key shared across plots
    first.rack.createCommandButton({QStringLiteral("Two pings"), QStringLiteral("Ping\nPing\n")})
        ->setCommands({pingCommand(fx, 0x1F, 1, 2), pingCommand(fx, 0xF, 3, 4)});
    // The description is kept as the file held it, not as the tool tip shows it.
    first.rack.createCommandButton({QStringLiteral("One"), QStringLiteral("<b>x</b> & y")})
        ->setCommands({pingCommand(fx, 0x1F, 5, 6)});
    // The two watches differ in device, message and field, so neither can be merged into the
    // other.
    QVERIFY(first.rack.addFieldWatchByIds(0x1F, 0xAA03, 0));
    QVERIFY(first.rack.addFieldWatchByIds(0xF, 0xAB00, 1));
    // A gadget view whose class name must appear as <ClassName>Compass</ClassName> in the saved
    // file.
    first.rack.createGadgetView(QStringLiteral("Compass"), {});
    const QString a = fx.path(QStringLiteral("a.zir"));
    QVERIFY(first.rack.writeRackFile(a));

    Rack second(fx);
    // Reads with a GadgetsMaster built around a null tree model pointer, since the gadget entry
    // only has to be recreated and written back.
    second.rack.importRackFromFile(a, QSharedPointer<GadgetsMaster>::create(QSharedPointer<TreeModel>()));
    // Reading a file must not leave the rack marked as changed.
    QVERIFY(!second.rack.isWindowModified());
    QCOMPARE(second.rack.objectName(), QStringLiteral("Power"));
    QCOMPARE(second.rack.plots().size(), 2);
    QCOMPARE(second.rack.plots().at(0)->graphCount(), 2);
    QCOMPARE(second.rack.commandButtons().at(0)->commands().size(), 2);
    // Commands read from a file come back with status WAITSEND, whatever their state was when
    // saved.
    QCOMPARE(second.rack.commandButtons().at(0)->commands().at(1)->status, int(TelbusTableRecord::WAITSEND));
    QCOMPARE(second.rack.commandButtons().at(0)->description(), QStringLiteral("Ping\nPing\n"));
    QCOMPARE(second.rack.commandButtons().at(1)->description(), QStringLiteral("<b>x</b> & y"));
    QCOMPARE(second.rack.fieldWatches().size(), 2);
    QCOMPARE(second.rack.gadgetViews().size(), 1);
    const CustomPlotSettings &read = second.rack.plots().at(0)->settings();
    // The X range is set when the file is read: xMin within a minute of now, and xMax exactly
    // 60000 ms after it.
    QVERIFY(qAbs(read.xMin - QDateTime::currentMSecsSinceEpoch()) < 60000);
    QCOMPARE(read.xMax - read.xMin, qint64(60000));
    const QString b = fx.path(QStringLiteral("b.zir"));
    QVERIFY(second.rack.writeRackFile(b));
    // Saving the rack that was read gives the first file byte for byte, apart from the X range
    // lines.
    QCOMPARE(withoutXRange(b), withoutXRange(a));
    QVERIFY(withoutXRange(a).contains("<ClassName>Compass</ClassName>"));
    QVERIFY(withoutXRange(a).contains("<MaxPoints>1234567</MaxPoints>"));
}

// Each row is a file's text with the rack name and the totals of plots, graphs, commands and
// watches it should produce.
void tst_RackFile::reader_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("plots");
    QTest::addColumn<int>("graphs");
    QTest::addColumn<int>("commands");
    QTest::addColumn<int>("watches");

    // Device 31 and message 43523 are 0x1F and 0xAA03, the ids used in roundTrip; the clean row
    // shows the fixture resolves them.
    const QByteArray watch = "<FieldView><FVDevAddress>31</FVDevAddress><FVMsgId>43523</FVMsgId>"
                             "<FVFieldId>0</FVFieldId></FieldView>";
    const QByteArray graph = "<CPGraph><CPGDevAddr>31</CPGDevAddr><CPGMsgId>43523</CPGMsgId>"
                             "<CPGFieldRecId>0</CPGFieldRecId></CPGraph>";
    QTest::newRow("clean") << "<InstrumentRack><RackName>R</RackName><CustomPlot><Title>P</Title>" + graph +
                                  "</CustomPlot>" + watch + "</InstrumentRack>"
                           << "R" << 1 << 1 << 0 << 1;
    // Under a root that is not InstrumentRack nothing is read, and the name stays the widget's
    // title.
    QTest::newRow("wrong root") << QByteArray("<Other><RackName>R</RackName></Other>") << "rack" << 0 << 0
                                << 0 << 0;
    // The RackName X inside Foo is not applied: an unknown element is skipped together with all
    // its children.
    QTest::newRow("unknown element skipped whole")
        << "<InstrumentRack><Foo><RackName>X</RackName><Bar/></Foo><RackName>R</RackName>" + watch +
               "</InstrumentRack>"
        << "R" << 0 << 0 << 0 << 1;
    // A graph without message and field, and a watch without address and field, are dropped, while
    // their plot and the complete watch after them are still made.
    QTest::newRow("missing children")
        << "<InstrumentRack><CustomPlot><CPGraph><CPGDevAddr>31</CPGDevAddr>"
           "</CPGraph></CustomPlot><FieldView><FVMsgId>1</FVMsgId></FieldView>" +
               watch + "</InstrumentRack>"
        << "rack" << 1 << 0 << 0 << 1;
    // A graph and a watch on device 99 fail to resolve and are dropped, and a button whose only
    // packet does not parse keeps no commands; every valid entry next to them is still made.
    QTest::newRow("unresolved entries, the rest reads")
        << "<InstrumentRack><CustomPlot><CPGraph><CPGDevAddr>99</CPGDevAddr><CPGMsgId>43523</CPGMsgId>"
           "<CPGFieldRecId>0</CPGFieldRecId></CPGraph>" +
               graph +
               "</CustomPlot><CommandButton><Title>B</Title><CommandPacket>nonsense</CommandPacket>"
               "</CommandButton><FieldView><FVDevAddress>99</FVDevAddress><FVMsgId>1</FVMsgId>"
               "<FVFieldId>0</FVFieldId></FieldView>" +
               watch + "</InstrumentRack>"
        << "rack" << 1 << 1 << 0 << 1;
    // A device address that is not a number drops the whole watch rather than reading as some
    // value.
    QTest::newRow("watch with a word for a number")
        << QByteArray("<InstrumentRack><FieldView><FVDevAddress>power</FVDevAddress><FVMsgId>17</FVMsgId>"
                      "<FVFieldId>0</FVFieldId></FieldView></InstrumentRack>")
        << "rack" << 0 << 0 << 0 << 0;
    // The InstrumentRack element is found and read even when nested under another root.
    QTest::newRow("rack inside another root")
        << "<Racks><InstrumentRack><RackName>R</RackName>" + watch + "</InstrumentRack></Racks>"
        << "R" << 0 << 0 << 0 << 1;
    // The file ends inside an open FieldView; the name and watch read before the break are kept.
    QTest::newRow("broken xml keeps what was read")
        << "<InstrumentRack><RackName>R</RackName>" + watch + "<FieldView>"
        << "R" << 0 << 0 << 0 << 1;
}

// Imports the row's file and totals graphs over all plots and commands over all buttons; {} passes
// an empty shared pointer as the gadgets master.
void tst_RackFile::reader()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, name);
    QFETCH(int, plots);
    QFETCH(int, graphs);
    QFETCH(int, commands);
    QFETCH(int, watches);
    ModelFixture fx;
    Rack r(fx);
    r.rack.importRackFromFile(writeFile(fx.path(QStringLiteral("r.zir")), xml), {});
    QCOMPARE(r.rack.objectName(), name);
    QCOMPARE(r.rack.plots().size(), plots);
    int graphCount = 0;
    for (ZmtCustomPlot *p : r.rack.plots())
        graphCount += p->graphCount();
    QCOMPARE(graphCount, graphs);
    int commandCount = 0;
    for (ZmtCommandButton *b : r.rack.commandButtons())
        commandCount += b->commands().size();
    QCOMPARE(commandCount, commands);
    QCOMPARE(r.rack.fieldWatches().size(), watches);
    // Also when the file was read with errors: what was read is the rack.
    QVERIFY(!r.rack.isWindowModified());
}

// wrapStart and wrapEnd enclose the repeated element in its parent for kinds bounded per plot or
// per button. kind is both the key of the count checked and the word expected in the log message.
void tst_RackFile::boundsPerRack_data()
{
    // One element over each bound: the bound is made, the rest reported and not made.
    QTest::addColumn<QByteArray>("element");
    QTest::addColumn<QByteArray>("wrapStart");
    QTest::addColumn<QByteArray>("wrapEnd");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("kind");

    const QByteArray graph = "<CPGraph><CPGDevAddr>31</CPGDevAddr><CPGMsgId>43523</CPGMsgId>"
                             "<CPGFieldRecId>0</CPGFieldRecId></CPGraph>";
    QTest::newRow("plots") << QByteArray("<CustomPlot><Title>P</Title></CustomPlot>") << QByteArray()
                           << QByteArray() << RackFileReader::MaxPlots << "plots";
    QTest::newRow("graphs") << graph << QByteArray("<CustomPlot>") << QByteArray("</CustomPlot>")
                            << RackFileReader::MaxGraphs << "graphs";
    QTest::newRow("buttons") << QByteArray("<CommandButton><Title>B</Title></CommandButton>") << QByteArray()
                             << QByteArray() << RackFileReader::MaxButtons << "command buttons";
    // A packet line that parses, so each copy becomes a command and only the bound stops it.
    QTest::newRow("commands") << QByteArray("<CommandPacket>SRC=0X1, DST=0X1F, MSGID=0XAB00, DLEN=0X2, "
                                            "data:0a0b</CommandPacket>")
                              << QByteArray("<CommandButton><Title>B</Title>")
                              << QByteArray("</CommandButton>") << RackFileReader::MaxCommandsPerButton
                              << "commands of a button";
    QTest::newRow("watches") << QByteArray(
                                    "<FieldView><FVDevAddress>31</FVDevAddress><FVMsgId>43523</FVMsgId>"
                                    "<FVFieldId>0</FVFieldId></FieldView>")
                             << QByteArray() << QByteArray() << RackFileReader::MaxWatches << "field watches";
    QTest::newRow("gadgets") << QByteArray("<Gadget><ClassName>none</ClassName></Gadget>") << QByteArray()
                             << QByteArray() << RackFileReader::MaxGadgets << "gadgets";
}

// Writes count + 3 copies of the element, exactly three past the bound, and checks that one
// critical line reports them and that exactly count are made.
void tst_RackFile::boundsPerRack()
{
    QFETCH(QByteArray, element);
    QFETCH(QByteArray, wrapStart);
    QFETCH(QByteArray, wrapEnd);
    QFETCH(int, count);
    QFETCH(QString, kind);
    ModelFixture fx;
    Rack r(fx);
    QByteArray xml = "<InstrumentRack>" + wrapStart;
    for (int i = 0; i < count + 3; ++i)
        xml += element;
    xml += wrapEnd + "</InstrumentRack>";
    // ignoreMessage makes the test fail if this line is not logged, so the message is required,
    // not merely tolerated.
    QTest::ignoreMessage(QtCriticalMsg,
                         QRegularExpression(QStringLiteral("r\\.zir: 3 %1 beyond the bound of %2 "
                                                           "not made")
                                                .arg(kind)
                                                .arg(count)));
    // Reports how many items of a kind the rack holds right now, so it can be called after each
    // import.
    const auto made = [&r](const QString &what) {
        int graphs = 0, commands = 0;
        for (ZmtCustomPlot *p : r.rack.plots())
            graphs += p->graphCount();
        for (ZmtCommandButton *b : r.rack.commandButtons())
            commands += b->commands().size();
        const QMap<QString, int> counts = {{"plots", r.rack.plots().size()},
                                           {"graphs", graphs},
                                           {"command buttons", r.rack.commandButtons().size()},
                                           {"commands of a button", commands},
                                           {"field watches", r.rack.fieldWatches().size()},
                                           {"gadgets", r.rack.gadgetViews().size()}};
        return counts.value(what);
    };
    r.rack.importRackFromFile(writeFile(fx.path(QStringLiteral("r.zir")), xml), {});
    QCOMPARE(made(kind), count);

    // A second file into the same rack adds nothing more of a kind counted per rack.
    const int perButton = kind == QLatin1String("commands of a button") ? 2 : 1;
    // Only the phrase is matched for the second import, since the number reported over the bound
    // differs there.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("beyond the bound")));
    r.rack.importRackFromFile(writeFile(fx.path(QStringLiteral("again.zir")), xml), {});
    // Commands are bounded per button, so the second file's new button gets a full set of its own
    // and the total doubles; every other kind stays at its per-rack bound.
    QCOMPARE(made(kind), count * perButton);
}

// However many faults a rack file holds, each is named: the file bounds them, so the limit of
// their place in the code (200 lines a minute) sums none of them up.
void tst_RackFile::everyFaultOfARackIsNamed_data()
{
    // %1 is filled with a different number for every copy.
    QTest::addColumn<QByteArray>("element"); // repeated, with its number for %1
    QTest::addColumn<QByteArray>("wrapStart");
    QTest::addColumn<QByteArray>("wrapEnd");
    QTest::addColumn<QString>("pattern"); // captures the number a line names

    // Devices from 1000 up are not in the fixture's map, so every copy gives a "Can't find field"
    // line naming its device.
    QTest::newRow("field watches the map does not hold")
        << QByteArray("<FieldView><FVDevAddress>%1</FVDevAddress><FVMsgId>43523</FVMsgId>"
                      "<FVFieldId>0</FVFieldId></FieldView>")
        << QByteArray() << QByteArray()
        << "^Can't find field 0 in message 43523 for device (\\d+) for a watch";
    QTest::newRow("graphs the map does not resolve")
        << QByteArray("<CPGraph><CPGDevAddr>%1</CPGDevAddr><CPGMsgId>43523</CPGMsgId>"
                      "<CPGFieldRecId>0</CPGFieldRecId></CPGraph>")
        << QByteArray("<CustomPlot><Title>P</Title>") << QByteArray("</CustomPlot>")
        << "^Can't find message 43523 for device (\\d+)\\.";
    QTest::newRow("commands that are no command line")
        << QByteArray("<CommandPacket>command %1</CommandPacket>")
        << QByteArray("<CommandButton><Title>B</Title>") << QByteArray("</CommandButton>")
        << "^Error reading queue file at \"command (\\d+)\", insertion skipped";
    // Every Extra element is unknown to the reader and gets a line of its own.
    QTest::newRow("unknown elements") << QByteArray("<Extra%1/>") << QByteArray() << QByteArray()
                                      << "^Unknown element Extra(\\d+) in InstrumentRack skipped";
}

// Writes 500 faulty elements, each with its own number, and checks that every one is named in the
// log and that the log holds exactly one line per fault.
void tst_RackFile::everyFaultOfARackIsNamed()
{
    QFETCH(QByteArray, element);
    QFETCH(QByteArray, wrapStart);
    QFETCH(QByteArray, wrapEnd);
    QFETCH(QString, pattern);
    // Within every bound of a rack: commands go to two buttons.
    const int faults = 500;
    QByteArray xml = "<InstrumentRack>" + wrapStart;
    for (int i = 0; i < faults; ++i) {
        // Halfway through, the wrapper is closed and reopened, so commands land in two buttons of
        // 250 each, inside the per-button bound; rows with no wrapper are unaffected.
        if (i == faults / 2)
            xml += wrapEnd + wrapStart;
        // Numbers run from 1000 to 1499, the range given to unnamed below.
        xml += QString::fromLatin1(element).arg(1000 + i).toUtf8();
    }
    xml += wrapEnd + "</InstrumentRack>";
    ModelFixture fx;
    Rack r(fx);
    LimitedLines limited;
    r.rack.importRackFromFile(writeFile(fx.path(QStringLiteral("r.zir")), xml), {});
    // unnamed is handed the captured lines, the pattern, the fault count and the first number,
    // 1000; an empty result passes, and otherwise it becomes the failure message.
    const QStringList lines = LimitedLines::atEnd();
    const QString unnamed = LimitedLines::unnamed(lines, pattern, faults, 1000);
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed));
    // Exactly 500 lines: no summary line in place of the faults and no fault logged twice.
    QCOMPARE(lines.size(), faults);
}

void tst_RackFile::largeNumbersReadBack()
{
    ModelFixture fx;
    Rack r(fx);
    // The first plot repeats Title, writes Legend as "true", holds Y bounds beyond 32 bits and
    // gives MaxPoints in exponent form; the second writes Legend as "1" and a negative MaxPoints.
    r.rack.importRackFromFile(writeFile(fx.path(QStringLiteral("r.zir")),
                                        "<InstrumentRack><CustomPlot><Title>A</Title><Title>B</Title>"
                                        "<Legend>true</Legend><YMin>-5000000000</YMin><YMax>5000000000</YMax>"
                                        "<MaxPoints>1e+06</MaxPoints></CustomPlot>"
                                        "<CustomPlot><Legend>1</Legend><MaxPoints>-5</MaxPoints></CustomPlot>"
                                        "</InstrumentRack>"),
                              {});
    QCOMPARE(r.rack.plots().size(), 2);
    const CustomPlotSettings &a = r.rack.plots().at(0)->settings();
    // Repeated Title elements are joined in order, giving "AB".
    QCOMPARE(a.title, QStringLiteral("AB"));
    // Legend "true" reads as false while "1" below reads as true, so only "1" turns the legend on.
    QVERIFY(!a.legend);
    QCOMPARE(a.yMin, qint64(-5000000000));
    QCOMPARE(a.yMax, qint64(5000000000));
    // "1e+06" is accepted as one million.
    QCOMPARE(a.maxPoints, 1e6);
    const CustomPlotSettings &b = r.rack.plots().at(1)->settings();
    QVERIFY(b.legend);
    QCOMPARE(b.maxPoints, 3000.0); // a refused cap falls back to the new-plot default
    QVERIFY(!r.rack.isWindowModified());
}

// answer is what the save dialog returns; written is the file expected in the fixture's folder,
// empty when nothing should be written.
void tst_RackFile::exportNames_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("written");
    QTest::newRow("plain") << "a"
                           << "a.zir";
    QTest::newRow("upper case suffix") << "a.ZIR"
                                       << "a.ZIR";
    QTest::newRow("only the suffix") << ".zir"
                                     << "";
    QTest::newRow("cancel") << ""
                            << "";
    // 251 letters plus the appended ".zir" make 255 UTF-8 bytes, which still fits.
    QTest::newRow("255 bytes with the .zir appended") << QString(251, 'a') << QString(251, 'a') + ".zir";
    // 252 letters plus ".zir" make 256 bytes, so nothing is written.
    QTest::newRow("256 bytes with the .zir appended") << QString(252, 'a') << "";
}

void tst_RackFile::exportNames()
{
    QFETCH(QString, answer);
    QFETCH(QString, written);
    ModelFixture fx;
    Rack r(fx, QStringLiteral("Power"));
    // The rack folder differs from where the answers point, so files are looked for where the
    // answer put them.
    r.rack.setRackDir(fx.path(QStringLiteral("racks")));
    // Adding a button marks the rack as changed, so the checks below can see whether a save
    // cleared the mark.
    r.rack.createCommandButton({QStringLiteral("B"), QString()});
    QVERIFY(r.rack.isWindowModified());
    // A cancelled dialog is an empty answer, queued as a null string rather than a path.
    r.prompts.fileAnswers << (answer.isEmpty() ? QString() : fx.path(answer));
    r.rack.slotExportRackToFile();
    const auto asked = r.prompts.shownOf(OperatorDialogs::Kind::SaveFile);
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first().title, QStringLiteral("Save instrumental rack to file"));
    // The mark is cleared only when a file was actually written.
    QCOMPARE(r.rack.isWindowModified(), written.isEmpty());
    if (!written.isEmpty())
        QVERIFY(QFileInfo::exists(fx.path(written)));
    // Exactly one rack file in either case of suffix when a save succeeded, none otherwise.
    QCOMPARE(QDir(fx.path(QString())).entryList({QStringLiteral("*.zir"), QStringLiteral("*.ZIR")}).size(),
             written.isEmpty() ? 0 : 1);
    // A name no file can have is said to be so, not only that the file could not be written.
    const auto criticals = r.prompts.shownOf(OperatorDialogs::Kind::Critical);
    // Only the 252-letter row goes over 255 bytes once normalised, and only that row must show one
    // critical dialog giving the reason.
    const bool tooLong = RackFileName::normalise(answer).toUtf8().size() > 255;
    QCOMPARE(criticals.size(), tooLong ? 1 : 0);
    if (tooLong)
        QVERIFY(criticals.first().text.contains("its file name takes 256 bytes, more than 255"));
}

void tst_RackFile::failedSaveKeepsMark_data()
{
    QTest::addColumn<QString>("folder");
    // The folder lies under a regular file, so it can never be created.
    QTest::newRow("folder under a file") << "plain.txt/racks";
    // The folder exists, but a directory named Power.zir stands where the rack's file would go.
    QTest::newRow("a folder in place of the file") << "racks";
}

void tst_RackFile::failedSaveKeepsMark()
{
    QFETCH(QString, folder);
    ModelFixture fx;
    Rack r(fx, QStringLiteral("Power"));
    writeFile(fx.path(QStringLiteral("plain.txt")), "x");
    // This directory is made in both rows; only the second row points the rack at its folder.
    QDir().mkpath(fx.path(QStringLiteral("racks/Power.zir")));
    r.rack.setRackDir(fx.path(folder));
    r.rack.createCommandButton({QStringLiteral("B"), QString()});
    // The quiet export still has to report its failure as one critical dialog and keep the changed
    // mark.
    r.rack.slotExportRackToFile(true);
    QVERIFY(r.rack.isWindowModified());
    QCOMPARE(r.prompts.count(OperatorDialogs::Kind::Critical), 1);
}

namespace {
// Builds a string from a UTF-8 literal repeated times; "ж" is 2 bytes and "电" 3 bytes in UTF-8, so
// byte lengths can be set exactly.
QString repeated(const char *utf8, int times)
{
    return QString::fromUtf8(utf8).repeated(times);
}
} // namespace

// Each name with its rack file, and what the check of a name given to a new rack says of it.
void tst_RackFile::rackNamesStayInFolder_data()
{
    // name is the rack's name, file the name of the file it maps to, given the problem nameProblem
    // should report.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("given"); // as a new rack's name: "yes", "not a file name", "too long"
    QTest::newRow("plain") << "Power"
                           << "Power.zir"
                           << "yes";
    // Separators become '_', so the name cannot climb out of the rack folder.
    QTest::newRow("parent") << "../../evil"
                            << ".._.._evil.zir"
                            << "not a file name";
    QTest::newRow("parent, Windows separators") << "..\\..\\evil"
                                                << ".._.._evil.zir"
                                                << "not a file name";
    QTest::newRow("absolute") << "/etc/passwd"
                              << "_etc_passwd.zir"
                              << "not a file name";
    QTest::newRow("drive") << "C:evil"
                           << "C_evil.zir"
                           << "not a file name";
    // A name of dots only, like the empty one, maps to the fallback rack.zir.
    QTest::newRow("dots only") << ".."
                               << "rack.zir"
                               << "not a file name";
    QTest::newRow("empty") << ""
                           << "rack.zir"
                           << "empty";
    // Letters of every script stay: "Питание" and "Батарея" are two files, not "_______" twice.
    QTest::newRow("spaces and letters") << "Rack 2 é"
                                        << "Rack 2 é.zir"
                                        << "yes";
    QTest::newRow("Cyrillic") << "Питание"
                              << "Питание.zir"
                              << "yes";
    QTest::newRow("Greek and CJK") << "Ισχύς 電源"
                                   << "Ισχύς 電源.zir"
                                   << "yes";
    QTest::newRow("beyond the BMP") << QString::fromUtf8("Power \xF0\x9F\x94\x8B")
                                    << QString::fromUtf8("Power \xF0\x9F\x94\x8B.zir") << "yes";
    QTest::newRow("characters Windows refuses") << "a<b>c:d\"e|f?g*h"
                                                << "a_b_c_d_e_f_g_h.zir"
                                                << "not a file name";
    // The tab, DEL (0x7F) and NEL (0x85) each become '_', giving "a_b__c".
    QTest::newRow("control characters") << QString("a\tb") + QChar(0x7F) + QChar(0x85) + "c"
                                        << "a_b__c.zir"
                                        << "not a file name";
    // A trailing dot and a trailing space each become '_'.
    QTest::newRow("trailing dot and space") << "Power. "
                                            << "Power__.zir"
                                            << "not a file name";
    // Device names get a leading '_', matched without regard to case and on the part before the
    // first dot, as the nul.txt and conout$.log rows show.
    QTest::newRow("device name") << "CON"
                                 << "_CON.zir"
                                 << "not a file name";
    QTest::newRow("device name in lower case, with an extension") << "nul.txt"
                                                                  << "_nul.txt.zir"
                                                                  << "not a file name";
    QTest::newRow("numbered device") << "com7"
                                     << "_com7.zir"
                                     << "not a file name";
    QTest::newRow("console input") << "CONIN$"
                                   << "_CONIN$.zir"
                                   << "not a file name";
    QTest::newRow("console output, lower case, with an extension") << "conout$.log"
                                                                   << "_conout$.log.zir"
                                                                   << "not a file name";
    // Only numbered devices up to 9 count; COM10 stays as it is.
    QTest::newRow("not a device") << "COM10"
                                  << "COM10.zir"
                                  << "yes";
    QTest::newRow("device name within a name") << "CONSOLE"
                                               << "CONSOLE.zir"
                                               << "yes";
    QTest::newRow("console name within a name") << "CONIN$2"
                                                << "CONIN$2.zir"
                                                << "yes";
    // A file name takes at most 255 bytes; the rack's counts its ".zir" and any '_' put before it.
    QTest::newRow("Latin, 255 bytes") << QString(251, 'a') << QString(251, 'a') + ".zir"
                                      << "yes";
    QTest::newRow("Latin, 256 bytes") << QString(252, 'a') << QString(252, 'a') + ".zir"
                                      << "too long";
    // 1 + 125 × 2 = 251 bytes, plus ".zir" is 255.
    QTest::newRow("Cyrillic, 255 bytes") << "a" + repeated("ж", 125) << "a" + repeated("ж", 125) + ".zir"
                                         << "yes";
    QTest::newRow("Cyrillic, 256 bytes") << repeated("ж", 126) << repeated("ж", 126) + ".zir"
                                         << "too long";
    // 2 + 83 × 3 = 251 bytes, plus ".zir" is 255; 84 × 3 = 252 gives 256 in the next row.
    QTest::newRow("Chinese, 255 bytes") << "ab" + repeated("电", 83) << "ab" + repeated("电", 83) + ".zir"
                                        << "yes";
    QTest::newRow("Chinese, 256 bytes") << repeated("电", 84) << repeated("电", 84) + ".zir"
                                        << "too long";
    QTest::newRow("300 Latin letters") << QString(300, 'a') << QString(300, 'a') + ".zir"
                                       << "too long";
    QTest::newRow("130 Cyrillic letters") << repeated("ж", 130) << repeated("ж", 130) + ".zir"
                                          << "too long";
    QTest::newRow("90 Chinese characters") << repeated("电", 90) << repeated("电", 90) + ".zir"
                                           << "too long";
    // '_' + "CON." + 246 letters + ".zir" is 1 + 4 + 246 + 4 = 255 bytes. At 256 in the next row
    // the expected problem is "too long", so length is reported ahead of a device name.
    QTest::newRow("device name, 255 bytes with its '_'")
        << "CON." + QString(246, 'a') << "_CON." + QString(246, 'a') + ".zir"
        << "not a file name";
    QTest::newRow("device name, 256 bytes with its '_'")
        << "CON." + QString(247, 'a') << "_CON." + QString(247, 'a') + ".zir"
        << "too long";
}

// Checks the mapped path and the reported problem, then exports a rack with that name and checks
// the file appears inside the folder or not at all.
void tst_RackFile::rackNamesStayInFolder()
{
    QFETCH(QString, name);
    QFETCH(QString, file);
    QFETCH(QString, given);
    // A folder given with a trailing slash gets no second separator.
    QCOMPARE(RackFileName::pathInFolder(QStringLiteral("/r/racks/"), name),
             QStringLiteral("/r/racks/") + file);
    const QHash<QString, RackFileName::Problem> problems{
        {QStringLiteral("yes"), RackFileName::Problem::None},
        {QStringLiteral("empty"), RackFileName::Problem::Empty},
        {QStringLiteral("not a file name"), RackFileName::Problem::NotAFileName},
        {QStringLiteral("too long"), RackFileName::Problem::TooLong}};
    QVERIFY(problems.contains(given));
    QCOMPARE(RackFileName::nameProblem(name), problems.value(given));
    // Whether a name fits is judged from the bytes of its mapped file, ".zir" and any added '_'
    // included.
    const bool fits = file.toUtf8().size() <= 255;
    QCOMPARE(RackFileName::fileNameBytes(name) <= RackFileName::MaxFileNameBytes, fits);

    // A rack that got the name anyway (only a rack read from its own file can) saves to exactly that
    // file; a name too long for one gives no file at all.
    ModelFixture fx;
    Rack r(fx);
    // setRackName takes the name without the check that a new rack's name goes through.
    r.rack.setRackName(name);
    QDir().mkpath(fx.path(QStringLiteral("in/racks")));
    r.rack.setRackDir(fx.path(QStringLiteral("in/racks")));
    r.rack.slotExportRackToFile(true);
    // Hidden files are listed too, so a name mapped to a dot file would still be counted.
    QCOMPARE(QDir(fx.path(QStringLiteral("in/racks"))).entryList(QDir::Files | QDir::Hidden),
             fits ? QStringList{file} : QStringList());
    QCOMPARE(r.prompts.count(OperatorDialogs::Kind::Critical), fits ? 0 : 1);
    // Nothing may land in the parent folder, which is where the "../" rows would write if their
    // separators were kept.
    QVERIFY(QDir(fx.path(QStringLiteral("in"))).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// A rack read from a file saves back to that file, also when its name would give another one (a
// file saved under an older rule, or renamed by hand): no second file with the same RackName.
void tst_RackFile::rackSavesBackToItsFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("quiet");
    // Seven underscores, one for each letter of the rack name in the file.
    QTest::newRow("saved under the old rule, quiet") << "_______.zir" << true;
    QTest::newRow("saved under the old rule, dialog") << "_______.zir" << false;
    QTest::newRow("renamed by hand") << "my rack.zir" << true;
}

void tst_RackFile::rackSavesBackToItsFile()
{
    QFETCH(QString, file);
    QFETCH(bool, quiet);
    ModelFixture fx;
    Rack r(fx);
    const QString path = writeFile(fx.path(QStringLiteral("racks/") + file),
                                   "<InstrumentRack><RackName>Питание</RackName></InstrumentRack>");
    // The file lies in racks/ under a name other than the one its RackName would map to.
    r.rack.importRackFromFile(path, {});
    QCOMPARE(r.rack.objectName(), QStringLiteral("Питание"));
    r.rack.setRackDir(fx.path(QStringLiteral("racks/")));
    // After setRackDir the rack still reports the file it was read from as its own.
    QCOMPARE(r.rack.rackFile(), path);
    r.rack.createCommandButton({QStringLiteral("B"), QString()});
    // The answer is queued for the dialog row; the quiet rows check the same result without a
    // dialog.
    r.prompts.fileAnswers << path; // the dialog proposes the rack's file; the operator takes it
    r.rack.slotExportRackToFile(quiet);
    QVERIFY(!r.rack.isWindowModified());
    // The save went back to the file that was read: it is the only file in the folder.
    QCOMPARE(QDir(fx.path(QStringLiteral("racks"))).entryList(QDir::Files), QStringList{file});
    QVERIFY(fileBytes(path).contains("<Title>B</Title>"));
    // The save dialog is shown with the rack's own file path as its text.
    if (!quiet)
        QCOMPARE(r.prompts.shownOf(OperatorDialogs::Kind::SaveFile).value(0).text, path);
}

// QTEST_MAIN creates the application object the widgets need and runs every private slot in turn.
QTEST_MAIN(tst_RackFile)
#include "tst_rack_file.moc"
