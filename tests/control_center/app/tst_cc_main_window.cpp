#include "command_schedule.h"
#include "control_center_app.h"
#include "dock_titles.h"
#include "editable_table_model.h"
#include "i_editable_table.h"
#include "instrument_rack_dock_widget.h"
#include "limited_lines.h"
#include "log_importer.h"
#include "main_window.h"
#include "model_fixture.h"
#include "output_dock_widget.h"
#include "outside_text.h"
#include "quiet_operator_dialogs.h"
#include "read_only_table_model.h"
#include "telbus_config_data.h"
#include "telbus_fields_za_dock_widget.h"
#include "telbus_fw_manager_dialog.h"
#include "telbus_history_dock_widget.h"
#include "telbus_log.h"
#include "telbus_que_dock_widget.h"
#include "tool_bar.h"

#include <QTableWidget>

#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include <QPointer>
#include <QtTest>

// The main window over the shared fixture map: standard docks, the queue switch, added docks,
// title and layouts; and start-up's layout fallback.
class TstMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void standardDocks();
    void queueSwitch_data();
    void queueSwitch();
    void addedDocks();
    void sendFromAnAddedQueueReachesTheHistory();
    void titleFollowsServerAndCallsign();
    void startUpFallsBackToAnAlternativeLayout();
    void firmwareManagerIsReused();
    void helpWindowsAreNewModalDialogs_data();
    void helpWindowsAreNewModalDialogs();
    void racksLoadInNameOrderAndDestroyOne();
    void rackFilesWhoseNamesClashAreRefused_data();
    void rackFilesWhoseNamesClashAreRefused();
    void everyRackFileRefusedIsNamed();
    void newRackNeverTakesAnotherRacksFile_data();
    void newRackNeverTakesAnotherRacksFile();
    void quitSavesEveryRackAtTheFirstSave_data();
    void quitSavesEveryRackAtTheFirstSave();
    void signalEndNamesUnsavedRacksAndAsksNothing();
    void historyTabRepaintsWhenItsRepaintIsThrottled_data();
    void historyTabRepaintsWhenItsRepaintIsThrottled();
    void historySavedAndImportedNotLive();
    void callsignChooserOpensForALogWithoutCallsigns_data();
    void callsignChooserOpensForALogWithoutCallsigns();
    void racksHoldTheirContent();

private:
    struct Window
    {
        ModelFixture fx;
        QuietOperatorDialogs dialogs;
        QSharedPointer<TelbusConfigData> config{new TelbusConfigData(QStringLiteral("none.xml"))};
        MainWindow window{config, QSharedPointer<TreeModel>(fx.tree(), [](TreeModel *) {}), {}, &dialogs};

        // A message log, as the program gives the window one.
        void addLog()
        {
            window.setMessageLog(QSharedPointer<TelbusLog>(new TelbusLog(fx.tree(), "logs", false, 0)),
                                 nullptr);
        }
        // With the queue off, a Ping prepared in the Fields dock goes out at once and into the History.
        void sendPing()
        {
            QTest::ignoreMessage(
                QtWarningMsg, "Command queue is DISABLED. All comands will be sent directly to satellite!");
            window.setQueueEnabled(false);
            window.fieldsDock()->slotUpdateFromTreeItem(fx.leaf(0x1F, 0xAB00));
            window.fieldsDock()->slotPrepareCmd2Que();
        }
    };
};

void TstMainWindow::standardDocks()
{
    Window w;
    const struct
    {
        QString title;
        Qt::DockWidgetArea area;
    } expected[] = {{DockTitles::tree(), Qt::LeftDockWidgetArea},
                    {DockTitles::hexView(), Qt::LeftDockWidgetArea},
                    {DockTitles::queue(), Qt::LeftDockWidgetArea},
                    {DockTitles::schedule(), Qt::LeftDockWidgetArea},
                    {DockTitles::history(), Qt::RightDockWidgetArea},
                    {DockTitles::fields(), Qt::LeftDockWidgetArea},
                    {DockTitles::output(), Qt::RightDockWidgetArea},
                    {DockTitles::repeatCommand(), Qt::LeftDockWidgetArea}};
    w.window.show();
    for (const auto &e : expected) {
        QDockWidget *dock = w.window.docks().find(e.title);
        QVERIFY2(dock, qPrintable(e.title));
        QCOMPARE(dock->objectName(), e.title);
        QCOMPARE(w.window.dockWidgetArea(dock), e.area);
    }
    QVERIFY(!w.window.scheduleDock()->isVisible());
    QVERIFY(w.window.historyDock()->isVisible());
    QVERIFY(!w.window.viewsToolBar()->actions().contains(w.window.scheduleDock()->actionShow));
    QVERIFY(w.window.viewsToolBar()->actions().contains(w.window.queueDock()->actionShow));
    // An absent HistoryDepth still bounds the History.
    QCOMPARE(w.window.historyModel()->maxDepth(), MainWindow::kDefaultHistoryDepth);
    QVERIFY(w.window.repeatModel()->maxDepth() > 0); // the repeat list sets its own bound
}

void TstMainWindow::queueSwitch_data()
{
    QTest::addColumn<QList<bool>>("switches");
    QTest::newRow("on") << QList<bool>{true};
    QTest::newRow("off") << QList<bool>{false};
    QTest::newRow("on, on") << QList<bool>{true, true};
    QTest::newRow("off, off") << QList<bool>{false, false};
    QTest::newRow("on, off") << QList<bool>{true, false};
    QTest::newRow("off, on") << QList<bool>{false, true};
}

void TstMainWindow::queueSwitch()
{
    QFETCH(QList<bool>, switches);
    Window w;
    for (bool on : switches) {
        if (!on)
            QTest::ignoreMessage(
                QtWarningMsg, "Command queue is DISABLED. All comands will be sent directly to satellite!");
        w.window.setQueueEnabled(on);
    }
    const bool on = switches.last();
    // One command from the field editor lands in exactly one table, once.
    w.window.fieldsDock()->slotUpdateFromTreeItem(w.fx.leaf(0x1F, 0xAB00));
    w.window.fieldsDock()->slotPrepareCmd2Que();
    QCOMPARE(w.window.queueModel()->rowCount(), on ? 1 : 0);
    QCOMPARE(w.window.historyModel()->rowCount(), on ? 0 : 1);
    QCOMPARE(w.window.queueDock()->isHidden(),
             switches.contains(false)); // switching on does not show it again
}

void TstMainWindow::addedDocks()
{
    Window w;
    w.window.show();
    for (int i = 0; i < 3; ++i)
        w.window.slotOnAddNewTelbusQueDock();
    QStringList names;
    for (i_EditableTable *dock : w.window.addedQueueDocks())
        names << dock->objectName();
    QCOMPARE(names, QStringList({"Queue.2", "Queue.3", "Queue.4"}));
    QVERIFY(w.window.addedQueueDocks().at(0)->tableModel() != w.window.addedQueueDocks().at(1)->tableModel());
    QVERIFY(w.window.addedQueueDocks().at(0)->tableModel() != w.window.queueModel().data());

    w.window.slotOnCloseTelbusQueDock("Queue.3");
    w.window.slotOnAddNewTelbusQueDock();
    QCOMPARE(w.window.addedQueueDocks().last()->objectName(), QString("Queue.5"));
    // The standard dock never closes this way; a closed dock really leaves the window.
    w.window.slotOnCloseTelbusQueDock(DockTitles::queue());
    QCOMPARE(w.window.docks().find(DockTitles::queue()), w.window.queueDock());
    for (i_EditableTable *dock : w.window.addedQueueDocks())
        w.window.slotOnCloseTelbusQueDock(dock->objectName());
    w.window.slotOnAddNewTelbusQueDock();
    QPointer<TelbusQueDockWidget> added = w.window.addedQueueDocks().last();
    QCOMPARE(added->objectName(), QString("Queue.2"));
    added->onCloseWidget(added->objectName());
    QTRY_VERIFY(added.isNull());
    QVERIFY(w.window.addedQueueDocks().isEmpty());
    QVERIFY(!w.window.docks().find("Queue.2"));
}

void TstMainWindow::sendFromAnAddedQueueReachesTheHistory()
{
    Window w;
    w.window.show();
    w.window.slotOnAddNewTelbusQueDock();
    TelbusQueDockWidget *added = w.window.addedQueueDocks().value(0);
    QVERIFY(added);
    QCOMPARE(added->objectName(), QString("Queue.2"));
    added->tableModel()->appendRecordCopy(w.fx.command("from Queue.2"));
    QCOMPARE(w.window.queueModel()->rowCount(), 0);

    added->sendButton()->click();
    // The row leaves Queue.2's own model, enters the History once and counts as sent once.
    QCOMPARE(added->tableModel()->rowCount(), 0);
    QCOMPARE(w.window.queueModel()->rowCount(), 0);
    QCOMPARE(ModelFixture::notesOf(w.window.historyModel().data()), QStringList{"from Queue.2"});
    QCOMPARE(w.window.historyDock()->outCount(), 1);
    QCOMPARE(w.window.historyDock()->inCount(), 0);
    QCOMPARE(w.window.historyDock()->outLabel()->text(), QString("Out: 1"));
}

void TstMainWindow::titleFollowsServerAndCallsign()
{
    Window w;
    w.window.changeWindowTitle("10.0.0.1", 2323);
    QCOMPARE(w.window.windowTitle(), QString("Zelmont Application v.220  [10.0.0.1 : 2323]"));
    w.window.slotCallsignReceived("N0CALL");
    QCOMPARE(w.window.windowTitle(), QString("Zelmont Application v.220  [10.0.0.1 : 2323] - [N0CALL]"));
    w.window.slotCallsignReceived("N0CALL");
    w.window.changeWindowTitle();
    QCOMPARE(w.window.windowTitle(), QString("Zelmont Application v.220  [ : 0]"));
}

void TstMainWindow::startUpFallsBackToAnAlternativeLayout()
{
    ModelFixture fx; // its working directory holds the resources start-up reads
    {
        Window w;
        w.window.show();
        QVERIFY(w.window.writeLayoutFile(fx.path("alt3.lay")));
    }
    ControlCenterApp app;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Can't find default layout file"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Command queue is DISABLED"));
    QVERIFY(app.start({"zelmont_app", "StartLayout", fx.path("start.lay"), "AltLayout3", fx.path("alt3.lay"),
                       "serverAddress", "127.0.0.1", "serverPort", "1"}));
    QVERIFY(QFile::exists(fx.path("start.lay")));
    QCOMPARE(app.mainWindow()->windowTitle(), QString("Zelmont Application v.220  [127.0.0.1 : 1]"));
}

void TstMainWindow::helpWindowsAreNewModalDialogs_data()
{
    QTest::addColumn<bool>("hotKeys");
    QTest::addColumn<QString>("title");
    QTest::newRow("hot keys") << true << "Hot keys";
    QTest::newRow("about") << false << "About";
}

// Every call opens a window of its own, modal, whether or not an earlier one is still open.
void TstMainWindow::helpWindowsAreNewModalDialogs()
{
    QFETCH(bool, hotKeys);
    QFETCH(QString, title);
    Window w;
    const auto open = [&] {
        if (hotKeys)
            w.window.slotShowHotKeysDialog();
        else
            w.window.slotShowAboutDialog();
        QList<QDialog *> shown;
        for (QDialog *d : w.window.findChildren<QDialog *>(QString(), Qt::FindDirectChildrenOnly))
            if (d->windowTitle() == title)
                shown << d;
        return shown;
    };
    const QList<QDialog *> one = open();
    QCOMPARE(one.size(), 1);
    QVERIFY(one.first()->isModal());
    QVERIFY(one.first()->isVisible());
    one.first()->findChild<QPushButton *>()->pressed();
    QVERIFY(!one.first()->isVisible());
    const QList<QDialog *> two = open();
    QCOMPARE(two.size(), 2);
    QVERIFY(two.last() != one.first());
    QVERIFY(two.last()->isModal());
    QVERIFY(two.last()->isVisible());
    QCOMPARE(open().size(), 3);
}

void TstMainWindow::firmwareManagerIsReused()
{
    Window w;
    w.config->applyCommandLine(QStringList{"zelmont_app", "tempFileFolder", "fwtmp"});
    w.window.slotFWManagerDialog();
    QDialog *first = w.window.firmwareDialog();
    QVERIFY(first && first->isVisible());
    first->close();
    w.window.slotFWManagerDialog();
    QCOMPARE(w.window.firmwareDialog(), first);
    QVERIFY(QDir("fwtmp").exists());
}

void TstMainWindow::racksLoadInNameOrderAndDestroyOne()
{
    Window w;
    QDir().mkpath("racks");
    const QStringList files{"b.zir", "A.zir", "c.zir"}, names{"beta", "Alpha", "Gamma"};
    for (int i = 0; i < 3; ++i) {
        InstrumentRackDockWidget *rack = w.window.addNamedRack(names.at(i), Qt::RightDockWidgetArea);
        QVERIFY(rack);
        QVERIFY(rack->writeRackFile("racks/" + files.at(i)));
    }
    // Names must be non-empty, unique and plain.
    QVERIFY(!w.window.addNamedRack("Alpha", Qt::RightDockWidgetArea));
    QVERIFY(!w.window.addNamedRack("", Qt::RightDockWidgetArea));
    QVERIFY(!w.window.addNamedRack("../up", Qt::RightDockWidgetArea));
    QCOMPARE(w.dialogs.count(OperatorDialogs::Kind::Warning), 3);

    const auto rackNames = [](const MainWindow &window) {
        QStringList loaded;
        for (InstrumentRackDockWidget *rack : window.racks())
            loaded << rack->objectName();
        return loaded;
    };
    const QString folder = QDir::current().absoluteFilePath("racks");
    Window bare; // the folder named without a closing separator
    bare.window.setRackDir(folder);
    bare.window.loadRacks();
    QCOMPARE(rackNames(bare.window), QStringList({"Alpha", "beta", "Gamma"}));

    Window other; // another working directory
    other.window.setRackDir(folder + "/");
    other.window.loadRacks();
    QCOMPARE(rackNames(other.window), QStringList({"Alpha", "beta", "Gamma"}));
    QPointer<InstrumentRackDockWidget> middle = other.window.racks().at(1);
    other.window.destroyDockWidget(other.window.destroyMenu()->actions().at(1));
    QTRY_VERIFY(middle.isNull());
    QStringList actions;
    for (QAction *a : other.window.destroyMenu()->actions())
        actions << a->text();
    QCOMPARE(rackNames(other.window), QStringList({"Alpha", "Gamma"}));
    QCOMPARE(actions, rackNames(other.window));
}

void TstMainWindow::rackFilesWhoseNamesClashAreRefused_data()
{
    QTest::addColumn<QStringList>("rackNames"); // one file each, a.zir, b.zir, ... ; null: no RackName
    QTest::addColumn<QStringList>("loaded");
    QTest::newRow("names of their own, with spaces")
        << QStringList{"Power rack", "Thermal rack"} << QStringList{"Power rack", "Thermal rack"};
    QTest::newRow("a standard dock's name") << QStringList{"History"} << QStringList{};
    QTest::newRow("an empty name") << QStringList{""} << QStringList{};
    QTest::newRow("one name twice") << QStringList{"Power", "Power"} << QStringList{"Power"};
    // Each rack read from a file saves back to that file, so these no longer share one.
    QTest::newRow("names that once saved to one file")
        << QStringList{"Power rack", "Power_rack"} << QStringList{"Power rack", "Power_rack"};
    QTest::newRow("names in other scripts")
        << QStringList{"Питание", "Батарея", "Ισχύς"} << QStringList{"Питание", "Батарея", "Ισχύς"};
    QTest::newRow("two without a name") << QStringList{QString(), QString()} << QStringList{"rack"};
    QTest::newRow("names that differ in case")
        << QStringList{"Power", "power"} << QStringList{"Power", "power"};
    // The warning names the taken name on one line, in its order.
    const QString lines = QString::fromUtf8("Power\nrack \u202e kcar");
    QTest::newRow("a name with a line end and a right-to-left override, twice")
        << QStringList{lines, lines} << QStringList{lines};
}

// A rack's name is its layout key and its file name: a clash would replace a dock in the layout,
// give a dock the layout cannot save, or let two racks overwrite one file.
void TstMainWindow::rackFilesWhoseNamesClashAreRefused()
{
    QFETCH(QStringList, rackNames);
    QFETCH(QStringList, loaded);
    Window w;
    QDir().mkpath("racks");
    QList<QByteArray> contents;
    for (int i = 0; i < rackNames.size(); ++i) {
        const QString &name = rackNames.at(i);
        const QByteArray xml = "<?xml version=\"1.0\"?>\n<InstrumentRack>" +
                               (name.isNull() ? QByteArray() : "<RackName>" + name.toUtf8() + "</RackName>") +
                               "</InstrumentRack>\n";
        ModelFixture::write(QStringLiteral("racks/%1.zir").arg(QChar('a' + i)), xml);
        contents << xml;
    }
    w.window.setRackDir(QStringLiteral("racks/"));
    w.window.loadRacks();
    QStringList names;
    for (InstrumentRackDockWidget *rack : w.window.racks())
        names << rack->objectName();
    QCOMPARE(names, loaded);
    QCOMPARE(w.dialogs.count(OperatorDialogs::Kind::Warning), rackNames.size() - loaded.size());
    for (const QuietOperatorDialogs::Shown &warning : w.dialogs.shownOf(OperatorDialogs::Kind::Warning))
        QCOMPARE(OutsideText::escaped(warning.text), warning.text);
    QCOMPARE(w.window.docks().find(DockTitles::history()), w.window.historyDock());
    QCOMPARE(w.window.destroyMenu()->actions().size(), loaded.size());
    // Saving every rack leaves the refused files as they were.
    for (InstrumentRackDockWidget *rack : w.window.racks())
        rack->slotExportRackToFile(true);
    for (int i = loaded.size(); i < rackNames.size(); ++i) {
        QFile f(QStringLiteral("racks/%1.zir").arg(QChar('a' + i)));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), contents.at(i));
    }
}

// However many rack files are refused, each is named: the folder bounds them, so the limit of their
// place in the code (200 lines a minute) sums none of them up.
void TstMainWindow::everyRackFileRefusedIsNamed()
{
    Window w;
    const int refused = 250;
    for (int i = 0; i <= refused; ++i)
        ModelFixture::write(QStringLiteral("racks/r%1.zir").arg(i),
                            "<InstrumentRack><RackName>Power</RackName></InstrumentRack>");
    w.window.setRackDir(QStringLiteral("racks/"));
    LimitedLines limited;
    w.window.loadRacks();
    QCOMPARE(w.window.racks().size(), 1);
    const QStringList lines = LimitedLines::atEnd();
    const QString unnamed = LimitedLines::unnamed(
        lines, "The rack file \"racks/r(\\d+)\\.zir\" was not loaded: its rack name", refused, 1);
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed));
}

void TstMainWindow::newRackNeverTakesAnotherRacksFile_data()
{
    QTest::addColumn<QString>(
        "name"); // of a new panel, beside "Питание" in "_______.zir" and "Beta" in "b.zir"
    QTest::addColumn<QString>("file"); // the file it saves to, or empty when the name is refused
    QTest::newRow("Cyrillic") << "Батарея"
                              << "Батарея.zir";
    QTest::newRow("spaces and accents") << "Rack 2 é"
                                        << "Rack 2 é.zir";
    QTest::newRow("the file of a rack saved under the old rule") << "_______" << QString();
    QTest::newRow("another rack's file, in another case") << "B" << QString();
    QTest::newRow("another rack's name") << "Питание" << QString();
    QTest::newRow("not a file name") << "Power?" << QString();
    QTest::newRow("a device name") << "nul" << QString();
    QTest::newRow("a console device name") << "CONOUT$" << QString();
    QTest::newRow("255 bytes with its .zir") << QString(251, 'a') << QString(251, 'a') + ".zir";
    QTest::newRow("too long for a file name") << QString(252, 'a') << QString();
}

namespace {
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

// Rack names keep letters of any script; a new rack never takes the name or the file of another.
void TstMainWindow::newRackNeverTakesAnotherRacksFile()
{
    QFETCH(QString, name);
    QFETCH(QString, file);
    Window w;
    ModelFixture::write("racks/_______.zir", "<InstrumentRack><RackName>Питание</RackName></InstrumentRack>");
    ModelFixture::write("racks/b.zir", "<InstrumentRack><RackName>Beta</RackName></InstrumentRack>");
    w.window.setRackDir(QStringLiteral("racks/"));
    w.window.loadRacks();
    QCOMPARE(w.window.racks().size(), 2);
    InstrumentRackDockWidget *rack = w.window.addNamedRack(name, Qt::RightDockWidgetArea);
    QCOMPARE(rack != nullptr, !file.isEmpty());
    QCOMPARE(w.dialogs.count(OperatorDialogs::Kind::Warning), file.isEmpty() ? 1 : 0);
    QStringList files{"_______.zir", "b.zir"};
    if (rack) {
        QCOMPARE(rack->objectName(), name);
        files << file;
    }
    // Saving every rack writes each back to its own file, and no other.
    for (InstrumentRackDockWidget *each : w.window.racks())
        each->slotExportRackToFile(true);
    QStringList written = QDir("racks").entryList(QDir::Files);
    written.sort();
    files.sort();
    QCOMPARE(written, files);
    QVERIFY(fileBytes("racks/_______.zir").contains("<RackName>Питание</RackName>"));
}

void TstMainWindow::quitSavesEveryRackAtTheFirstSave_data()
{
    QTest::addColumn<QString>("name");     // of the rack
    QTest::addColumn<QString>("fromFile"); // the rack file it is read from; empty: a new panel
    QTest::addColumn<bool>("made");
    QTest::newRow("new panel, 255 bytes with its .zir") << QString(251, 'a') << QString() << true;
    QTest::newRow("new panel, too long for a file name") << QString(252, 'a') << QString() << false;
    QTest::newRow("new panel, 130 Cyrillic letters") << QString(130, QChar(0x436)) << QString() << false;
    // Kept: it was saved under a name of its own choosing and saves back there, whatever its name.
    QTest::newRow("rack file naming a rack too long for a file name")
        << QString(300, 'a') << "long.zir" << true;
}

// A rack whose file cannot be written would be offered for saving again at every Save, for ever:
// no rack gets a name that is too long for its file.
void TstMainWindow::quitSavesEveryRackAtTheFirstSave()
{
    QFETCH(QString, name);
    QFETCH(QString, fromFile);
    QFETCH(bool, made);
    Window w;
    QDir().mkpath("racks");
    w.window.setRackDir(QStringLiteral("racks/"));
    if (!fromFile.isEmpty()) {
        ModelFixture::write("racks/" + fromFile,
                            "<InstrumentRack><RackName>" + name.toUtf8() + "</RackName></InstrumentRack>");
        w.window.loadRacks();
    } else if (!w.window.addNamedRack(name, Qt::RightDockWidgetArea)) {
        QCOMPARE(w.dialogs.count(OperatorDialogs::Kind::Warning), 1);
        QVERIFY(w.dialogs.shownOf(OperatorDialogs::Kind::Warning).at(0).text.contains("too long"));
    }
    for (InstrumentRackDockWidget *rack : w.window.racks()) {
        QCOMPARE(rack->objectName(), name);
        rack->createCommandButton({QStringLiteral("B"), QString()});
        QVERIFY(rack->isWindowModified());
        w.dialogs.fileAnswers = QVector<QString>(3, rack->rackFile()).toList(); // the proposal taken
    }
    w.dialogs.questionAnswers = {QMessageBox::Save, QMessageBox::Save, QMessageBox::Save};
    w.window.close();
    QCOMPARE(w.dialogs.count(OperatorDialogs::Kind::Question), made ? 1 : 0);
    QCOMPARE(w.dialogs.count(OperatorDialogs::Kind::Critical), 0);
    QCOMPARE(w.window.racks().size(), made ? 1 : 0);
    for (InstrumentRackDockWidget *rack : w.window.racks()) {
        QVERIFY(!rack->isWindowModified());
        QVERIFY(fileBytes(rack->rackFile()).contains("<Title>B</Title>"));
    }
}

// Ended by a termination signal, the window asks nothing: a rack with unsaved changes is named in
// the error log and its file stays as it was; the layout is still written at quit, and a failure to
// write it is a warning rather than a box.
void TstMainWindow::signalEndNamesUnsavedRacksAndAsksNothing()
{
    Window w;
    QDir().mkpath("racks");
    ModelFixture::write("racks/a.zir", "<InstrumentRack><RackName>Power\nrack</RackName></InstrumentRack>");
    ModelFixture::write("racks/b.zir", "<InstrumentRack><RackName>Thermal</RackName></InstrumentRack>");
    w.window.setRackDir(QStringLiteral("racks/"));
    w.window.loadRacks();
    QCOMPARE(w.window.racks().size(), 2);
    InstrumentRackDockWidget *changed = w.window.racks().at(0);
    changed->createCommandButton({QStringLiteral("B"), QString()});
    const QByteArray before = fileBytes(QStringLiteral("racks/a.zir"));
    QTest::ignoreMessage(QtWarningMsg, "The changes to instrument rack \"Power\\nrack\" were not saved: the "
                                       "control center was stopped by a signal");
    w.window.endOnSignal();
    w.window.setLayoutPath(QStringLiteral("gone/layout.bin"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Error: Failed to open gone/layout.bin"));
    w.window.slotOnClose();
    QCOMPARE(w.dialogs.shown.size(), 0);
    QVERIFY(changed->isWindowModified());
    QCOMPARE(fileBytes(QStringLiteral("racks/a.zir")), before);

    QDir().mkpath("gone");
    w.window.slotOnClose();
    QVERIFY(QFileInfo(QStringLiteral("gone/layout.bin")).size() > 1);
}

void TstMainWindow::historyTabRepaintsWhenItsRepaintIsThrottled_data()
{
    QTest::addColumn<bool>("dockThrottled"); // TableRepaintTimer
    QTest::addColumn<bool>("modelDelayed");  // HistoryDelayedTimer
    QTest::newRow("dock throttled") << true << false;
    QTest::newRow("model delayed only") << false << true;
    QTest::newRow("neither") << false << false;
}

void TstMainWindow::historyTabRepaintsWhenItsRepaintIsThrottled()
{
    QFETCH(bool, dockThrottled);
    QFETCH(bool, modelDelayed);
    Window w;
    w.window.show();
    w.window.tabifyDockWidget(w.window.outputDock(), w.window.historyDock());
    w.window.historyDock()->setRepaintTimer(dockThrottled, 600000);
    w.window.historyModel()->setRepaintTimer(modelDelayed, 600000);
    w.window.historyModel()->setRepaintDone(false);
    emit w.window.tabifiedDockWidgetActivated(w.window.historyDock());
    QCOMPARE(w.window.historyModel()->repaintDone(), dockThrottled);
}

// A rack's panel lives inside its dock whichever way the rack came: made from the Window menu,
// read from its file at start-up, or placed by a restored layout. No "Instruments" window of its own.
void TstMainWindow::racksHoldTheirContent()
{
    const auto insideTheirDocks = [](const MainWindow &window) {
        for (InstrumentRackDockWidget *rack : window.racks()) {
            QWidget *panel = rack->widget();
            if (!panel || panel->isWindow() || panel->parentWidget() != rack || panel->window() != &window)
                return false;
        }
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->isVisible() && top->windowTitle() == QLatin1String("Instruments"))
                return false;
        return !window.racks().isEmpty();
    };
    Window w;
    w.window.show();
    QDir().mkpath("racks");
    InstrumentRackDockWidget *made = w.window.addNamedRack("Panel", Qt::RightDockWidgetArea);
    QVERIFY(made);
    QVERIFY(insideTheirDocks(w.window));
    QVERIFY(made->writeRackFile("racks/Panel.zir"));
    QVERIFY(w.window.writeLayoutFile("panel.lay"));
    const QDir first = QDir::current(); // the next fixture moves to a folder of its own

    Window loaded;
    loaded.window.setRackDir(first.absoluteFilePath("racks"));
    loaded.window.loadRacks();
    loaded.window.show();
    QVERIFY(insideTheirDocks(loaded.window));
    QVERIFY(loaded.window.readLayoutFile(first.absoluteFilePath("panel.lay")));
    QVERIFY(insideTheirDocks(loaded.window));
}

void TstMainWindow::historySavedAndImportedNotLive()
{
    Window w;
    w.addLog();
    w.sendPing();
    QCOMPARE(w.window.historyModel()->rowCount(), 1);
    const QString path = QDir::current().absoluteFilePath("history.csv");
    w.dialogs.fileAnswers = QStringList{path};
    w.window.saveLog();
    QVERIFY(QFile::exists(path));

    Window other;
    other.addLog();
    other.dialogs.multiFileAnswers = {QStringList{path}};
    other.window.openLog();
    QTRY_COMPARE(other.window.historyModel()->rowCount(), 1);
    QVERIFY(!other.window.historyModel()->sharedRecordAtRow(0)->live);
}

void TstMainWindow::callsignChooserOpensForALogWithoutCallsigns_data()
{
    QTest::addColumn<QString>("file"); // "saved": the History saved by this window's own log format
    QTest::addColumn<bool>("chooser");
    QTest::newRow("log without callsigns") << "saved" << true;
    QTest::newRow("not a log") << "junk" << false;
    QTest::newRow("missing file") << "missing" << false;
}

void TstMainWindow::callsignChooserOpensForALogWithoutCallsigns()
{
    QFETCH(QString, file);
    QFETCH(bool, chooser);
    Window w;
    w.addLog();
    w.sendPing();
    const QString path = QDir::current().absoluteFilePath(file + ".csv");
    if (file == "saved") {
        w.dialogs.fileAnswers = QStringList{path};
        w.window.saveLog();
    } else if (file == "junk") {
        ModelFixture::write(file + ".csv", "not a log\n");
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("invalid format"));
    }

    Window other;
    other.addLog();
    other.window.show();
    other.dialogs.multiFileAnswers = {QStringList{path}};
    other.window.openLogCallsign();
    // The scan reads in slices; its end opens the chooser.
    QTRY_VERIFY(!other.window.logImporter()->isScanning());
    QDialog *dialog = other.window.callsignDialog();
    QCOMPARE(dialog && dialog->isVisible(), chooser);
    if (!chooser)
        return;
    QCOMPARE(dialog->findChild<QTableWidget *>()->rowCount(), 0);
    dialog->accept();
    QTRY_COMPARE(other.window.historyModel()->rowCount(), 1); // the import reads in slices
}

QTEST_MAIN(TstMainWindow)
#include "tst_cc_main_window.moc"
