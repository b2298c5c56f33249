/*
 * Tests TelbusConfigData: loading the XML parameter file, applying command-line overrides, saving,
 * parsing numbers and the parameters dialog. Before each test, init makes a fresh temporary
 * directory the current one and writes the fixture to defaultPath, so relative paths land there
 * and cleanup removes them. The fixture covers edge cases: names that differ only in letter case,
 * a name repeated in two groups, map entries inside and outside groups, an empty value and a
 * parameter with no name. Dialog tests edit the table cells directly, accept or reject the dialog,
 * and then compare the object, the parmChanged signals and a fresh read of the file.
 */
#include "standard_output_capture.h"
#include "telbus_config_data.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// "Dup" appears in both groups with different values, and "OrbitakMap" appears three times in two
// letter cases, to check which occurrences count. Parameters outside any group land in "Other".
const char *const fixture = R"(<?xml version="1.0" encoding="UTF-8"?>
<Config>
    <ConfigVer>2</ConfigVer>
    <ConfigDate>2024-01-01_00-00-00</ConfigDate>
    <Parameter><ParmName>Language</ParmName><ParmDesc>ui language</ParmDesc><ParmValue>en</ParmValue></Parameter>
    <ConfigGroup>
        <ConfigGroupName>Server</ConfigGroupName>
        <Parameter><ParmName>serverAddress</ParmName><ParmDesc>host</ParmDesc><ParmValue>127.0.0.1</ParmValue></Parameter>
        <Parameter><ParmName>ServerPort</ParmName><ParmDesc>port</ParmDesc><ParmValue>2323</ParmValue></Parameter>
        <Parameter><ParmName>Dup</ParmName><ParmDesc>first</ParmDesc><ParmValue>one</ParmValue></Parameter>
    </ConfigGroup>
    <Parameter><ParmName>OrbitakMap</ParmName><ParmDesc/><ParmValue>maps/a.xml</ParmValue></Parameter>
    <Parameter><ParmName>orbitakmap</ParmName><ParmDesc/><ParmValue>maps/lower.xml</ParmValue></Parameter>
    <ConfigGroup>
        <ConfigGroupName>Queue</ConfigGroupName>
        <Parameter><ParmName>Dup</ParmName><ParmDesc>second</ParmDesc><ParmValue>two</ParmValue></Parameter>
        <Parameter><ParmName>OrbitakMap</ParmName><ParmDesc/><ParmValue>maps/b.xml</ParmValue></Parameter>
        <Parameter><ParmName>AutoLoadQueue</ParmName><ParmDesc>queue at start</ParmDesc><ParmValue></ParmValue></Parameter>
    </ConfigGroup>
    <Parameter><ParmDesc>nameless</ParmDesc><ParmValue>x</ParmValue></Parameter>
</Config>
)";

// If the open fails, QVERIFY marks the test failed and returns from this helper only, so the
// caller goes on without the file.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

} // namespace

class tst_TelbusConfigData : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void load();
    void loadFailuresKeepWhatWasRead_data();
    void loadFailuresKeepWhatWasRead();
    void readerMessagesOnStandardOutput_data();
    void readerMessagesOnStandardOutput();
    void commandLine();
    void saveAndReloadLeavesOverridesOut();
    void numbers_data();
    void numbers();
    void numberParmFallsBack();

    void dialogOkAnnouncesInNameOrder();
    void dialogEditBackWritesNothing();
    void dialogCancelRestoresAcrossGroups();
    void dialogOkPersistsOnlyTheAcceptedChange();
    void dialogGroupSelection();
    void acceptHandlerWhileShownKeepsValues();
    void shippedFileLoadsAndRoundTrips();

private:
    // A raw pointer lets init create a new directory for each test and cleanup delete it together
    // with its files.
    QTemporaryDir *m_dir = nullptr;
    QString m_oldCwd;
};

void tst_TelbusConfigData::init()
{
    // The old directory is saved first so cleanup can step out of the temporary one before
    // deleting it.
    m_oldCwd = QDir::currentPath();
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    QDir::setCurrent(m_dir->path());
    writeFile(TelbusConfigData::defaultPath(), fixture);
}

void tst_TelbusConfigData::cleanup()
{
    QDir::setCurrent(m_oldCwd);
    delete m_dir;
    m_dir = nullptr;
}

void tst_TelbusConfigData::load()
{
    TelbusConfigData cfg(TelbusConfigData::defaultPath());
    // Lookups ignore letter case: "SERVERADDRESS", "serverport" and "serverPort" find the entries
    // written as serverAddress and ServerPort.
    QCOMPARE(cfg.getParmValue("SERVERADDRESS"), QString("127.0.0.1"));
    QVERIFY(cfg.hasParm("serverport"));
    QCOMPARE(cfg.getParmValue("serverPort"), QString("2323"));
    QCOMPARE(cfg.getParmValue("missing"), QString());
    QVERIFY(!cfg.hasParm("missing"));
    // The later of two same-named parameters wins, and only it stays in a group.
    QCOMPARE(cfg.getParmValue("dup"), QString("two"));
    // Groups are keyed by the lower-case name, as the "dup" key shows.
    QVERIFY(!cfg.groups().value("Server").contains("dup"));
    QCOMPARE(cfg.groups().value("Queue").value("dup")->desc, QString("second"));
    // Only the exact letter case adds a map file, in file order.
    QCOMPARE(cfg.mapFiles(), QStringList({"maps/a.xml", "maps/b.xml"}));
    // The lower-case "orbitakmap" entry still sets the value. Because the later grouped
    // "OrbitakMap" is read last, maps/b.xml remains.
    QCOMPARE(cfg.getParmValue("orbitakmap"), QString("maps/b.xml"));
    // The parameter without a ParmName is stored under the empty name.
    QCOMPARE(cfg.getParmValue(""), QString("x"));
    // Group names come back sorted, and "Other" holds the ungrouped parameters such as Language.
    QCOMPARE(cfg.groups().keys(), QStringList({"Other", "Queue", "Server"}));
    QCOMPARE(cfg.groups().value("Other").value("language")->desc, QString("ui language"));
}

// Each row gives file content plus the names that must and must not be present after loading it.
void tst_TelbusConfigData::loadFailuresKeepWhatWasRead_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");

    // Without a Config root nothing is read, even a well-formed parameter.
    QTest::newRow("parameter before root")
        << QByteArray("<Other><Parameter><ParmName>A</ParmName><ParmValue>1</ParmValue></Parameter></Other>")
        << QStringList() << QStringList({"A"});
    // The parameter parsed before the XML error stays; the broken one does not.
    QTest::newRow("xml error midway")
        << QByteArray("<Config><Parameter><ParmName>A</ParmName><ParmValue>1</ParmValue></Parameter>"
                      "<Parameter><ParmName>B</ParmName><ParmValue>2</ParmValue></Oops>")
        << QStringList({"A"}) << QStringList({"B"});
    // Unknown elements are skipped, and the two ParmName elements of one parameter end up as the
    // name "AB", not "A".
    QTest::newRow("unknown elements passed over")
        << QByteArray("<Config><Junk>z</Junk><Parameter><Extra/><ParmName>A</ParmName>"
                      "<ParmName>B</ParmName><ParmValue>1</ParmValue></Parameter></Config>")
        << QStringList({"AB"}) << QStringList({"A"});
}

void tst_TelbusConfigData::loadFailuresKeepWhatWasRead()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    writeFile("other.xml", content);
    TelbusConfigData cfg("other.xml");
    for (const QString &n : present)
        QVERIFY2(cfg.hasParm(n), qPrintable(n));
    for (const QString &n : absent)
        QVERIFY2(!cfg.hasParm(n), qPrintable(n));

    // A missing file leaves no parameters, so numberParm returns its fallback of 7.
    TelbusConfigData none("does-not-exist.xml");
    QVERIFY(none.params().isEmpty());
    QCOMPARE(none.numberParm("serverPort", TelbusConfigData::Decimal, 0, 65535, 7), qint64(7));
}

// Each row pairs a path and its content with the exact standard output expected from a normal
// read.
void tst_TelbusConfigData::readerMessagesOnStandardOutput_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("content"); // written to the path; "folder" makes it a folder
    QTest::addColumn<QByteArray>("output");

    QTest::newRow("empty path") << QString() << QByteArray()
                                << QByteArray("\"Usage: xmlstreamlint <path to XML file>\"\n");
    QTest::newRow("missing") << "none.xml" << QByteArray()
                             << QByteArray("\"File none.xml does not exist.\"\n");
    // Running as root, a file without read permission still opens; a folder does not.
    QTest::newRow("not readable") << "folder.xml" << QByteArray("folder")
                                  << QByteArray("\"Failed to open file folder.xml.\"\n");
    QTest::newRow("parameter before root")
        << "other.xml" << QByteArray("<Other><Parameter><ParmName>A</ParmName></Parameter></Other>")
        << QByteArray("\"Bad file format\"\n");
    QTest::newRow("xml error")
        << "other.xml" << QByteArray("<Config><Parameter></Oops>")
        << QByteArray(
               "\"Error: Opening and ending tag mismatch. in file other.xml at line 1, column 26.\"\n");
    QTest::newRow("good file") << "other.xml" << QByteArray(fixture) << QByteArray();
}

// The reader writes its messages to the standard output, quoted, one a line; read silently (as the
// start-up's display probe reads the file a second time) it writes nothing.
void tst_TelbusConfigData::readerMessagesOnStandardOutput()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, output);
    // Empty content writes nothing, which leaves the path missing.
    if (content == "folder")
        QVERIFY(QDir().mkpath(path));
    else if (!content.isEmpty())
        writeFile(path, content);

    QStringList handled;
    // The handler is swapped for one that collects any Qt log text, proving the messages went only
    // to standard output. The static pointer is needed because QtMessageHandler takes a lambda
    // without captures.
    const QtMessageHandler previous = qInstallMessageHandler(nullptr);
    static QStringList *sink = nullptr;
    sink = &handled;
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) { *sink << m; });
    QByteArray loud;
    QByteArray silent;
    {
        StandardOutputCapture out;
        TelbusConfigData cfg(path);
        loud = out.text();
    }
    {
        StandardOutputCapture out;
        TelbusConfigData cfg(path, TelbusConfigData::Reporting::Silent);
        silent = out.text();
    }
    // The previous handler is restored before the checks, because a failing QCOMPARE returns from
    // the function early.
    qInstallMessageHandler(previous);
    QCOMPARE(loud, output);
    QCOMPARE(silent, QByteArray());
    QCOMPARE(handled, QStringList());
}

void tst_TelbusConfigData::commandLine()
{
    TelbusConfigData cfg(TelbusConfigData::defaultPath());
    // The first element is the program name and is skipped. The rest are read as name/value pairs,
    // so the trailing "Dangling" has no value and is dropped.
    cfg.applyCommandLine(QStringList(
        {"zelmont_app", "SERVERADDRESS", "10.0.0.1", "NewKey", "v", "OrbitakMap", "maps/c.xml", "Dangling"}));
    // A name that differs only in letter case takes over the command line's form.
    const auto p = cfg.params().value("serveraddress");
    QCOMPARE(p->name, QString("SERVERADDRESS"));
    QCOMPARE(p->value, QString("10.0.0.1"));
    // The description from the file is kept; only the name form and the value change.
    QCOMPARE(p->desc, QString("host"));
    QVERIFY(cfg.groups().value("Server").contains("serveraddress"));
    // A new name joins "Other".
    QCOMPARE(cfg.groups().value("Other").value("newkey")->value, QString("v"));
    QVERIFY(!cfg.hasParm("Dangling"));
    // A map given on the command line is appended after the file's map files.
    QCOMPARE(cfg.mapFiles(), QStringList({"maps/a.xml", "maps/b.xml", "maps/c.xml"}));

    // The char** form: only complete pairs count.
    QByteArray a0("app"), a1("Language"), a2("ru"), a3("Odd");
    char *argv[] = {a0.data(), a1.data(), a2.data(), a3.data()};
    cfg.applyCommandLine(4, argv);
    QCOMPARE(cfg.getParmValue("language"), QString("ru"));
    QVERIFY(!cfg.hasParm("Odd"));
}

void tst_TelbusConfigData::saveAndReloadLeavesOverridesOut()
{
    TelbusConfigData cfg(TelbusConfigData::defaultPath());
    // AutoLoadQueue and DisableGUI are set only from the command line here, and the save must
    // leave these overrides out.
    cfg.applyCommandLine(QStringList({"app", "autoloadqueue", "q/once.que", "DisableGUI", "1"}));
    QCOMPARE(cfg.getParmValue("AutoLoadQueue"), QString("q/once.que"));
    QVERIFY(cfg.saveConfig("saved.xml"));

    TelbusConfigData again("saved.xml");
    QCOMPARE(again.params().keys(), TelbusConfigData("resources/telbus_config.xml").params().keys());
    // Every saved value equals the one a fresh read of the original file gives, so no override
    // leaked into the file.
    for (const auto &p : again.params())
        QCOMPARE(p->value,
                 TelbusConfigData(TelbusConfigData::defaultPath()).params().value(p->name.toLower())->value);
    // The file keeps its own name form and value; the one-off command line is not persisted.
    QCOMPARE(again.params().value("autoloadqueue")->name, QString("AutoLoadQueue"));
    QCOMPARE(again.getParmValue("AutoLoadQueue"), QString());
    QVERIFY(!again.hasParm("DisableGUI"));
    QCOMPARE(again.getParmValue("dup"), QString("two"));
    QCOMPARE(again.mapFiles(), QStringList({"maps/a.xml", "maps/b.xml"}));

    QFile f("saved.xml");
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    QVERIFY(text.contains("<ConfigVer>2</ConfigVer>"));
    // ConfigDate is the save time, so only its shape is checked.
    QVERIFY(QRegularExpression("<ConfigDate>\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d</ConfigDate>")
                .match(QString::fromUtf8(text))
                .hasMatch());
    // "Other" is written unwrapped between the groups that sort before and after it.
    const int language = text.indexOf("<ParmName>Language</ParmName>");
    const int queueGroup = text.indexOf("<ConfigGroupName>Queue</ConfigGroupName>");
    QVERIFY(language > 0 && queueGroup > language);
    QVERIFY(text.lastIndexOf("<ConfigGroup>", language) < 0);

    // A folder that cannot take the file: refused, nothing left behind.
    QVERIFY(!cfg.saveConfig("no/such/folder/x.xml"));
}

// Each row gives the text, syntax, bounds, whether parsing succeeds and the value expected when it
// does.
void tst_TelbusConfigData::numbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("syntax");
    QTest::addColumn<qint64>("min");
    QTest::addColumn<qint64>("max");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("value");

    const int dec = TelbusConfigData::Decimal, c = TelbusConfigData::CPrefixed,
              hex = TelbusConfigData::Hexadecimal;
    QTest::newRow("port") << "2323" << dec << 0LL << 65535LL << true << 2323LL;
    QTest::newRow("port too big") << "70000" << dec << 0LL << 65535LL << false << 0LL;
    QTest::newRow("negative refused") << "-1" << dec << 0LL << 65535LL << false << 0LL;
    // Surrounding spaces are accepted, and so is a minus sign when the range allows negatives.
    QTest::newRow("negative shift") << " -5 " << dec << -86400LL << 86400LL << true << -5LL;
    QTest::newRow("decimal takes no prefix") << "0x10" << dec << 0LL << 100LL << false << 0LL;
    QTest::newRow("junk") << "12ab" << dec << 0LL << 100000LL << false << 0LL;
    QTest::newRow("double sign") << "--1" << dec << -10LL << 10LL << false << 0LL;
    // CPrefixed follows C literal rules: 0x means hex, a leading 0 means octal (017 is 15), and
    // anything else is decimal.
    QTest::newRow("c hex") << "0x1F" << c << 0LL << 0x3FFFLL << true << 31LL;
    QTest::newRow("c octal") << "017" << c << 0LL << 0x3FFFLL << true << 15LL;
    QTest::newRow("c decimal") << "15" << c << 0LL << 0x3FFFLL << true << 15LL;
    QTest::newRow("c address too big") << "0x10000" << c << 0LL << 0xFFFFLL << false << 0LL;
    // Hexadecimal accepts digits with or without 0x, but the prefix alone is not a number.
    QTest::newRow("hex bare") << "ff" << hex << 0LL << 0xFFFFLL << true << 255LL;
    QTest::newRow("hex prefixed") << "0xFF" << hex << 0LL << 0xFFFFLL << true << 255LL;
    QTest::newRow("hex prefix only") << "0x" << hex << 0LL << 0xFFFFLL << false << 0LL;
    QTest::newRow("empty") << "" << dec << 0LL << 10LL << false << 0LL;
    // A value too big for 64 bits fails instead of wrapping round.
    QTest::newRow("beyond 64 bits") << "99999999999999999999" << dec << 0LL << 10LL << false << 0LL;
}

void tst_TelbusConfigData::numbers()
{
    QFETCH(QString, text);
    QFETCH(int, syntax);
    QFETCH(qint64, min);
    QFETCH(qint64, max);
    QFETCH(bool, ok);
    QFETCH(qint64, value);
    // v is preset to -12345, so the test sees that a failed parse leaves the output untouched.
    qint64 v = -12345;
    QCOMPARE(TelbusConfigData::parseNumber(text, TelbusConfigData::NumberSyntax(syntax), min, max, &v), ok);
    QCOMPARE(v, ok ? value : qint64(-12345));
}

void tst_TelbusConfigData::numberParmFallsBack()
{
    writeFile("n.xml",
              "<Config><Parameter><ParmName>serverPort</ParmName><ParmValue>99999</ParmValue></Parameter>"
              "<Parameter><ParmName>HistoryDepth</ParmName><ParmValue>500</ParmValue></Parameter>"
              "<Parameter><ParmName>Queue_Timer_ms</ParmName><ParmValue></ParmValue></Parameter>"
              "</Config>");
    TelbusConfigData cfg("n.xml");
    // The out-of-range 99999 must produce a warning naming the parameter and the value.
    // ignoreMessage also fails the test if that warning never appears.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("serverPort.*99999"));
    QCOMPARE(cfg.numberParm("serverport", TelbusConfigData::Decimal, 0, 65535, 2323), qint64(2323));
    QCOMPARE(cfg.numberParm("historydepth", TelbusConfigData::Decimal, 0, 1000000, 0), qint64(500));
    // An empty value falls back to the default, just as a missing name does.
    QCOMPARE(cfg.numberParm("Queue_Timer_ms", TelbusConfigData::Decimal, 1, 3600000, 1000), qint64(1000));
    QCOMPARE(cfg.numberParm("absent", TelbusConfigData::Decimal, 1, 3600000, 42), qint64(42));
}

namespace {
// Sets the Value cell of the parameter table's row whose Name cell reads `name`, as the operator would.
bool editCell(TelbusConfigData &cfg, const QString &name, const QString &value)
{
    QTableWidget *t = cfg.paramsTable();
    // Only the first row with the name is edited. False means the group on screen does not show
    // that name.
    for (int r = 0; r < t->rowCount(); ++r) {
        if (t->item(r, 0)->text() == name) {
            t->item(r, 1)->setText(value);
            return true;
        }
    }
    return false;
}

void selectGroup(TelbusConfigData &cfg, const QString &group)
{
    // Selecting the group's row makes the parameter table show that group.
    QTableWidget *t = cfg.groupsTable();
    for (int r = 0; r < t->rowCount(); ++r)
        if (t->item(r, 0)->text() == group)
            t->selectRow(r);
}

QByteArray fileContent(const QString &path)
{
    // An unreadable file gives an empty array, so a before-and-after comparison also notices a
    // vanished file.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

void tst_TelbusConfigData::dialogOkAnnouncesInNameOrder()
{
    TelbusConfigData cfg(TelbusConfigData::defaultPath());
    QDialog *dlg = cfg.parametersDialog();
    QVERIFY(dlg);
    QCOMPARE(dlg->windowTitle(), QString("Parameters"));
    // Row 0 of the groups table is "All", ahead of the file's own groups.
    QCOMPARE(cfg.groupsTable()->item(0, 0)->text(), QString("All"));
    dlg->show();

    // Edited out of name order; announced in lower-case name order.
    QVERIFY(editCell(cfg, "serverAddress", "192.168.1.2"));
    QVERIFY(editCell(cfg, "Language", "ru"));
    QCOMPARE(cfg.getParmValue("language"), QString("en")); // pending edits stay invisible

    QStringList seen;
    // Each signal reads serverAddress. It is still the old value even while its own change is
    // announced, which shows that every signal goes out before any value is applied.
    connect(&cfg, &TelbusConfigData::parmChanged, this, [&](const QString &n, const QString &v) {
        seen << n + "=" + v + " address-then:" + cfg.getParmValue("serverAddress");
    });
    QSignalSpy spy(&cfg, &TelbusConfigData::parmChanged);
    dlg->findChild<QPushButton *>("okButton")->click();

    QCOMPARE(spy.count(), 2);
    QCOMPARE(seen, QStringList({"Language=ru address-then:127.0.0.1",
                                "serverAddress=192.168.1.2 address-then:127.0.0.1"}));
    QVERIFY(!dlg->isVisible());
    QVERIFY(!cfg.hasPendingEdits());
    QCOMPARE(cfg.getParmValue("serveraddress"), QString("192.168.1.2"));

    // A fresh object reading the file proves OK also saved both changes.
    TelbusConfigData reread(TelbusConfigData::defaultPath());
    QCOMPARE(reread.getParmValue("serverAddress"), QString("192.168.1.2"));
    QCOMPARE(reread.getParmValue("language"), QString("ru"));
}

void tst_TelbusConfigData::dialogEditBackWritesNothing()
{
    const QByteArray before = fileContent(TelbusConfigData::defaultPath());
    TelbusConfigData cfg(TelbusConfigData::defaultPath());
    QDialog *dlg = cfg.parametersDialog();
    QSignalSpy spy(&cfg, &TelbusConfigData::parmChanged);

    // Editing to a new value and back to the original leaves no net change, so accept emits
    // nothing.
    QVERIFY(editCell(cfg, "Language", "de"));
    QVERIFY(editCell(cfg, "Language", "en"));
    dlg->accept();
    QCOMPARE(spy.count(), 0);

    dlg->accept(); // no edit at all
    QCOMPARE(spy.count(), 0);
    // The file bytes are unchanged, so neither accept rewrote it.
    QCOMPARE(fileContent(TelbusConfigData::defaultPath()), before);
}

void tst_TelbusConfigData::dialogCancelRestoresAcrossGroups()
{
    TelbusConfigData cfg(TelbusConfigData::defaultPath());
    QDialog *dlg = cfg.parametersDialog();
    QSignalSpy spy(&cfg, &TelbusConfigData::parmChanged);
    selectGroup(cfg, "Server");
    // The Server group shows two rows because its Dup was replaced by the later one in Queue.
    QCOMPARE(cfg.paramsTable()->rowCount(), 2);
    QVERIFY(editCell(cfg, "ServerPort", "1"));
    selectGroup(cfg, "Queue");
    QVERIFY(editCell(cfg, "AutoLoadQueue", "x.que"));
    // params() already holds the value from the cell edit while that edit is pending.
    QCOMPARE(cfg.params().value("serverport")->value, QString("1"));

    // reject restores edits in every group, not only the one on screen, and emits nothing.
    dlg->reject();
    QCOMPARE(spy.count(), 0);
    QCOMPARE(cfg.params().value("serverport")->value, QString("2323"));
    QCOMPARE(cfg.params().value("autoloadqueue")->value, QString());
    QVERIFY(!cfg.hasPendingEdits());
    // The group shown again holds the restored values.
    QTableWidget *t = cfg.paramsTable();
    // After reject the Queue group is shown again, with its three rows.
    QCOMPARE(t->rowCount(), 3);
    for (int r = 0; r < t->rowCount(); ++r)
        if (t->item(r, 0)->text() == "AutoLoadQueue")
            QCOMPARE(t->item(r, 1)->text(), QString());
}

void tst_TelbusConfigData::dialogOkPersistsOnlyTheAcceptedChange()
{
    TelbusConfigData cfg(TelbusConfigData::defaultPath());
    // AutoLoadQueue overrides a file parameter, while NewKey and Temp are new names.
    cfg.applyCommandLine(QStringList({"app", "AutoLoadQueue", "once.que", "NewKey", "n", "Temp", "t"}));
    QDialog *dlg = cfg.parametersDialog();
    QVERIFY(editCell(cfg, "Language", "ru"));
    // Editing NewKey in the dialog turns an override into an accepted value, so it is saved. Temp
    // is never edited and is not saved.
    QVERIFY(editCell(cfg, "NewKey", "kept"));
    dlg->accept();
    QCOMPARE(cfg.getParmValue("AutoLoadQueue"), QString("once.que")); // still in effect for this run

    TelbusConfigData reread(TelbusConfigData::defaultPath());
    QCOMPARE(reread.getParmValue("Language"), QString("ru"));
    QCOMPARE(reread.getParmValue("NewKey"), QString("kept")); // accepted in the dialog: persisted
    QCOMPARE(reread.getParmValue("AutoLoadQueue"), QString());
    QVERIFY(!reread.hasParm("Temp"));
}

void tst_TelbusConfigData::dialogGroupSelection()
{
    // This file has no groups, so every parameter falls under "Other" and the groups table holds
    // only All and Other.
    writeFile("flat.xml", "<Config><Parameter><ParmName>B</ParmName><ParmValue>2</ParmValue></Parameter>"
                          "<Parameter><ParmName>a</ParmName><ParmValue>1</ParmValue></Parameter></Config>");
    TelbusConfigData cfg("flat.xml");
    cfg.buildDialog();
    QTableWidget *groups = cfg.groupsTable();
    QCOMPARE(groups->rowCount(), 2);
    QCOMPARE(groups->item(1, 0)->text(), QString("Other"));
    QCOMPARE(cfg.paramsTable()->rowCount(), 2);
    // Rows are ordered by lower-case name, so "a" comes before "B".
    QCOMPARE(cfg.paramsTable()->item(0, 0)->text(), QString("a"));
    selectGroup(cfg, "Other");
    QCOMPARE(cfg.paramsTable()->rowCount(), 2);
    // The name column is read-only; only values can be edited.
    QVERIFY(!(cfg.paramsTable()->item(0, 0)->flags() & Qt::ItemIsEditable));
    QVERIFY(cfg.paramsTable()->item(0, 1)->flags() & Qt::ItemIsEditable);

    // The command line refills both tables.
    cfg.applyCommandLine(QStringList({"app", "c", "3"}));
    QCOMPARE(cfg.paramsTable()->rowCount(), 3);
    QCOMPARE(groups->item(0, 0)->text(), QString("All"));
    QVERIFY(groups->item(0, 0)->isSelected());
}

void tst_TelbusConfigData::acceptHandlerWhileShownKeepsValues()
{
    TelbusConfigData cfg(TelbusConfigData::defaultPath());
    QDialog *dlg = cfg.parametersDialog();
    dlg->show();
    QSignalSpy spy(&cfg, &TelbusConfigData::parmChanged);
    QVERIFY(editCell(cfg, "Language", "ru"));
    cfg.dlgCloseAccept(); // the handler itself closes the window: that must not undo the change
    // Exactly one signal: the close started from inside the handler neither undid the change nor
    // announced it twice.
    QCOMPARE(spy.count(), 1);
    QVERIFY(!dlg->isVisible());
    QCOMPARE(cfg.getParmValue("language"), QString("ru"));
}

void tst_TelbusConfigData::shippedFileLoadsAndRoundTrips()
{
    // The path is built on ZELMONT_SOURCE_DIR, so the shipped file is read from there instead of
    // the temporary working directory.
    const QString shipped = QStringLiteral(ZELMONT_SOURCE_DIR "/resources/telbus_config.xml");
    TelbusConfigData cfg(shipped);
    QCOMPARE(cfg.params().size(), 24);
    QCOMPARE(cfg.getParmValue("AltLayout1"), QString("resources/layouts/default.lay")); // shipped beside it
    QCOMPARE(cfg.numberParm("serverPort", TelbusConfigData::Decimal, 0, 65535, 0), qint64(2323));
    QCOMPARE(cfg.mapFiles().size(), 1);
    // Saving to copy.xml and reading it back must return every parameter's value and the same map
    // files.
    QVERIFY(cfg.saveConfig("copy.xml"));
    TelbusConfigData copy("copy.xml");
    for (const auto &p : cfg.params())
        QCOMPARE(copy.getParmValue(p->name), p->value);
    QCOMPARE(copy.mapFiles(), cfg.mapFiles());
}

// QTEST_MAIN creates the application the dialog needs and runs each test slot, with init and
// cleanup around each one.
QTEST_MAIN(tst_TelbusConfigData)
#include "tst_cc_telbus_config_data.moc"
