/*
 * Exercises TelbusConfigData end to end: it loads XML parameter files into its values and
 * descriptions maps and typed copies, saves them back, refuses out-of-range numbers, and edits
 * them through a modal table dialog. Each test runs inside a fresh temporary folder that init
 * makes the current directory, so relative names such as "c.xml" and "server_config.xml" never
 * collide and folder listings start empty. The helpers build small config files in memory, write
 * them, and read saved files back. The dialog tests drive the table and buttons directly, then
 * check the paramChanged signal, the in-memory maps and the files left on disk.
 */
#include "telbus_config_data.h"

#include "limited_lines.h"

#include <QDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using namespace zgw;
#endif

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

// Builds one Parameter element by plain concatenation, with no escaping, so callers pass only text
// that is already valid XML.
QByteArray parameter(const char *name, const char *value, const char *desc = "")
{
    return QByteArray("<Parameter><ParmName>") + name + "</ParmName><ParmDesc>" + desc +
           "</ParmDesc><ParmValue>" + value + "</ParmValue></Parameter>\n";
}

QByteArray configFile(const QByteArray &parameters)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Config>\n<ConfigVer>2</ConfigVer>\n" + parameters +
           "</Config>\n";
}

// The ParmName texts of a written file, in file order.
QStringList namesInFile(const QString &path)
{
    QStringList names;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return names;
    QXmlStreamReader reader(&f);
    // readNextStartElement returns false at an end element; the readNext branch steps past it so
    // the walk continues. This way every ParmName at any depth is visited in document order until
    // the end of the file.
    while (reader.readNextStartElement() || !reader.atEnd()) {
        if (reader.isStartElement() && reader.name() == QLatin1String("ParmName"))
            names << reader.readElementText();
        else if (!reader.isStartElement())
            reader.readNext();
    }
    return names;
}

} // namespace

class tst_TelbusConfigData : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void builtInDefault();
    void saveAndReload();
    void typedCopies_data();
    void typedCopies();
    void lookupsAreExact();
    void refusedNumberKeepsEarlierCopy();
    void everyRefusedNumberIsNamed();
    void readerRules();
    void malformedKeepsEarlier_data();
    void malformedKeepsEarlier();
    void unreadablePaths();
    void saveFailureLeavesOldFile();
    void dialogLayout();
    void dialogOneEditOneSignalOneFile();
    void dialogFromBuiltInWritesWorkingCopy();
    void dialogWithoutChangeWritesNothing();

private:
    QString m_oldDir;
    QTemporaryDir *m_dir = nullptr;
};

void tst_TelbusConfigData::init()
{
    // The old folder is kept so cleanup can return to it; every relative path in the tests
    // resolves inside the new temporary folder.
    m_oldDir = QDir::currentPath();
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir::setCurrent(m_dir->path()));
}

void tst_TelbusConfigData::cleanup()
{
    // Leaves the temporary folder before deleting it, so the process is not left with a removed
    // working directory when the next test starts.
    QDir::setCurrent(m_oldDir);
    delete m_dir;
    m_dir = nullptr;
}

void tst_TelbusConfigData::builtInDefault()
{
    TelbusConfigData config(TelbusConfigData::builtInPath());
    QCOMPARE(config.filePath, TelbusConfigData::builtInPath());
    // The built-in set has 28 parameters, and the test expects each one to have a matching,
    // non-empty description.
    QCOMPARE(config.values.size(), 28);
    QCOMPARE(config.descriptions.keys(), config.values.keys());
    for (const QString &d : config.descriptions)
        QVERIFY2(!d.isEmpty(), "every built-in parameter is described");
    QCOMPARE(config.configVer, 2u);
    QCOMPARE(config.configDate, QDate(2018, 8, 7));

    QCOMPARE(config.getParam("Interface"), QStringLiteral("UsbTin")); // the commented choices are not read
    QCOMPARE(config.getParam("UdpHostName"), QStringLiteral("127.0.0.1"));
    QCOMPARE(config.getParam("TELNET_Devices"), QStringLiteral("0x2,0xFF"));
    QCOMPARE(config.getParam("TELNET_UHF_BUFFER"), QStringLiteral("195"));
    QVERIFY(config.descriptions.value("TELNET_CRLF").contains(QLatin1String("\\r")));

    QCOMPARE(config.tcpPort, quint16(2323));
    QCOMPARE(config.udpPort, quint16(3434));
    QCOMPARE(config.logFolder, QStringLiteral("server_logs/telbus_log"));
    QCOMPARE(config.udpHostName, QStringLiteral("127.0.0.1"));
    QCOMPARE(config.numLogThreads, 0u);
    QCOMPARE(config.restrictFakeSatTelemetry, quint8(0));

    // The built-in file starts with a byte order mark and has Cyrillic descriptions.
    QFile f(TelbusConfigData::builtInPath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().startsWith("\xEF\xBB\xBF<?xml"));
    QVERIFY(config.descriptions.value("TcpPort").contains(QChar(0x043F))); // п
}

void tst_TelbusConfigData::saveAndReload()
{
    TelbusConfigData config(TelbusConfigData::builtInPath());
    config.setParam("Odd", "  a<b & \"c\" ]]> \xC3\xA9 ", "desc <with> & marks");
    // The value has leading and trailing spaces and XML-special characters, including "]]>", so
    // the reload below shows that saving escapes them and keeps the spaces.
    QVERIFY(config.saveToFile("saved.xml"));

    const QByteArray bytes = readAll("saved.xml");
    QVERIFY(bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Config>\n"));
    QVERIFY(bytes.contains("\n    <ConfigVer>2</ConfigVer>\n"));
    QVERIFY(bytes.contains("\n    <Parameter>\n        <ParmName>AGWPE_Hostname</ParmName>\n"
                           "        <ParmDesc>"));
    QVERIFY(bytes.contains("\xD0\xBF")); // Cyrillic kept as UTF-8

    // Code-unit order: upper case before lower case.
    const QStringList names = namesInFile("saved.xml");
    // QMap keys sort by QString comparison, so the file lists the names in the same code-unit
    // order as values.keys().
    QCOMPARE(names, config.values.keys());
    QVERIFY(names.indexOf("AGWPE_Hostname") < names.indexOf("CALLSIGN_BRD"));
    // 'E' (0x45) sorts before 'c' (0x63), which puts "TELNET_UHF_DELAY" ahead of "TcpPort".
    QVERIFY(names.indexOf("TELNET_UHF_DELAY") < names.indexOf("TcpPort"));
    QVERIFY(names.indexOf("TcpPort") < names.indexOf("TelbusLogDisable"));
    // 'S' (0x53) sorts before 'd' (0x64), so "USBtinPortName" comes before "UdpHostName".
    QVERIFY(names.indexOf("USBtinPortName") < names.indexOf("UdpHostName"));

    TelbusConfigData reloaded("saved.xml");
    QCOMPARE(reloaded.values, config.values);
    QCOMPARE(reloaded.descriptions, config.descriptions);
    QCOMPARE(reloaded.configVer, 2u);
    // Saving stamps the file with the current UTC date, so the reloaded date is today's rather
    // than the built-in one.
    QCOMPARE(reloaded.configDate, QDateTime::currentDateTimeUtc().date());
    QCOMPARE(reloaded.tcpPort, config.tcpPort);
    QCOMPARE(reloaded.getParam("Odd"), QStringLiteral("  a<b & \"c\" ]]> \u00e9 "));

    // A second save of the reloaded set gives the same parameters again.
    QVERIFY(reloaded.saveToFile("again.xml"));
    QCOMPARE(namesInFile("again.xml"), names);
}

void tst_TelbusConfigData::typedCopies_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("copy");
    QTest::addColumn<qulonglong>("expected");

    // Numbers are read with their base taken from the prefix: "0x913" is hex, 9*256+1*16+3 = 2323,
    // while "010" has a leading zero and is octal 8.
    QTest::newRow("TcpPort hex") << QByteArray("TcpPort") << QByteArray("0x913") << "tcpPort" << 2323ull;
    QTest::newRow("TcpPort octal") << QByteArray("TcpPort") << QByteArray("010") << "tcpPort" << 8ull;
    // Text that is not a number leaves the copy at 0 without any logged message.
    QTest::newRow("TcpPort not a number") << QByteArray("TcpPort") << QByteArray("abc") << "tcpPort" << 0ull;
    QTest::newRow("TcpPort 65535") << QByteArray("TcpPort") << QByteArray("65535") << "tcpPort" << 65535ull;
    QTest::newRow("UdpPortName hex") << QByteArray("UdpPortName") << QByteArray("0xD6A") << "udpPort"
                                     << 3434ull;
    QTest::newRow("NumLogThreads") << QByteArray("NumLogThreads") << QByteArray("4") << "numLogThreads"
                                   << 4ull;
    // NumLogThreads is matched regardless of case, unlike the exact names checked in
    // lookupsAreExact.
    QTest::newRow("numlogthreads any case")
        << QByteArray("numlogthreads") << QByteArray("3") << "numLogThreads" << 3ull;
    QTest::newRow("NUMLOGTHREADS any case")
        << QByteArray("NUMLOGTHREADS") << QByteArray("0x10") << "numLogThreads" << 16ull;
    QTest::newRow("Restrict on") << QByteArray("RestrictFakeSatTelemetry") << QByteArray("1")
                                 << "restrictFakeSatTelemetry" << 1ull;
    QTest::newRow("Restrict 255") << QByteArray("RestrictFakeSatTelemetry") << QByteArray("0xFF")
                                  << "restrictFakeSatTelemetry" << 255ull;
}

void tst_TelbusConfigData::typedCopies()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, value);
    QFETCH(QString, copy);
    QFETCH(qulonglong, expected);

    // Each row's file holds only one parameter, so every other typed copy has nothing to read.
    writeFile("c.xml", configFile(parameter(name.constData(), value.constData())));
    TelbusConfigData config("c.xml");
    QCOMPARE(config.getParam(QString::fromLatin1(name)), QString::fromLatin1(value));
    // Gathers the four typed copies under the names used in the data column. Only the copy named
    // by the row may hold the expected number; the others must stay at their zero default.
    const QMap<QString, qulonglong> copies{{"tcpPort", config.tcpPort},
                                           {"udpPort", config.udpPort},
                                           {"numLogThreads", config.numLogThreads},
                                           {"restrictFakeSatTelemetry", config.restrictFakeSatTelemetry}};
    for (auto it = copies.constBegin(); it != copies.constEnd(); ++it)
        QCOMPARE(it.value(), it.key() == copy ? expected : 0ull);
}

void tst_TelbusConfigData::lookupsAreExact()
{
    // Lower-case spellings of TcpPort, UdpHostName and TelbusLogFile do not fill those copies. The
    // raw entries are still kept under the names exactly as written.
    writeFile("c.xml", configFile(parameter("tcpport", "0x913") + parameter("udphostname", "10.0.0.1") +
                                  parameter("telbuslogfile", "logs")));
    TelbusConfigData config("c.xml");
    QCOMPARE(config.getParam("tcpport"), QStringLiteral("0x913"));
    QCOMPARE(config.getParam("TcpPort"), QString());
    QCOMPARE(config.tcpPort, quint16(0));
    QCOMPARE(config.udpHostName, QString());
    QCOMPARE(config.logFolder, QString());
    QCOMPARE(config.values.size(), 3);
}

void tst_TelbusConfigData::refusedNumberKeepsEarlierCopy()
{
    // 70000 cut to 16 bits would be 4464: refused, and the earlier port stays.
    writeFile("c.xml", configFile(parameter("TcpPort", "2323") + parameter("TcpPort", "70000") +
                                  parameter("RestrictFakeSatTelemetry", "256")));
    // Expected messages must be registered before the load that prints them; an unmatched critical
    // message would fail the test.
    QTest::ignoreMessage(QtCriticalMsg,
                         "Parameter TcpPort value \"70000\" is out of range (0..65535), ignored");
    QTest::ignoreMessage(
        QtCriticalMsg, "Parameter RestrictFakeSatTelemetry value \"256\" is out of range (0..255), ignored");
    TelbusConfigData config("c.xml");
    QCOMPARE(config.tcpPort, quint16(2323));
    QCOMPARE(config.restrictFakeSatTelemetry, quint8(0));
    // The raw value map keeps the later refused text even though the typed copy kept 2323, so the
    // two can disagree.
    QCOMPARE(config.getParam("TcpPort"), QStringLiteral("70000"));
}

// However many numbers of the file are refused, each is named: the file bounds them, so the limit
// of their place in the code (200 lines a minute) sums none of them up.
void tst_TelbusConfigData::everyRefusedNumberIsNamed()
{
    // Ports 70000 to 70499 are all above 65535, so each of the 500 parameters should be refused
    // with its own message.
    const int refused = 500;
    QByteArray parameters;
    for (int i = 0; i < refused; ++i)
        parameters += parameter("TcpPort", QByteArray::number(70000 + i));
    writeFile("c.xml", configFile(parameters));
    // Created before the load so the messages printed during it are captured for atEnd.
    LimitedLines limited;
    TelbusConfigData config("c.xml");
    const QStringList lines = LimitedLines::atEnd();
    const QString unnamed =
        LimitedLines::unnamed(lines, "^Parameter TcpPort value \"(\\d+)\" is out of range", refused, 70000);
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed));
    // Exactly one line per refused value, so no summary or extra line is allowed.
    QCOMPARE(lines.size(), refused);
}

void tst_TelbusConfigData::readerRules()
{
    // Namespaces ignored, repeated elements concatenate, comments skipped, a later name replaces.
    writeFile("c.xml", "<?xml version=\"1.0\"?>\n"
                       "<c:Config xmlns:c=\"telbus_config_schema\">"
                       "<c:ConfigVer>7</c:ConfigVer><c:ConfigDate>2024-05-01_13-45-00</c:ConfigDate>"
                       "<c:Parameter><c:ParmName>Tcp</c:ParmName><c:ParmName>Port</c:ParmName>"
                       "<c:ParmValue>23</c:ParmValue><!-- note --><c:ParmValue>23</c:ParmValue></c:Parameter>"
                       "<c:Parameter><c:ParmName>A</c:ParmName><c:ParmValue>1</c:ParmValue></c:Parameter>"
                       "<c:Parameter><c:ParmName>A</c:ParmName><c:ParmDesc>d</c:ParmDesc>"
                       "<c:ParmValue><![CDATA[x<y]]>&amp;z</c:ParmValue></c:Parameter>"
                       "<c:Parameter><c:ParmName>Empty</c:ParmName><c:ParmValue/></c:Parameter>"
                       "</c:Config>");
    TelbusConfigData config("c.xml");
    // The stamp is read as a date only; its time part after the underscore is not checked.
    QCOMPARE(config.configVer, 7u);
    QCOMPARE(config.configDate, QDate(2024, 5, 1));
    // The two ParmName pieces join into "TcpPort", and the two ParmValue pieces join across the
    // comment into "2323".
    QCOMPARE(config.getParam("TcpPort"), QStringLiteral("2323"));
    QCOMPARE(config.tcpPort, quint16(2323));
    // The second "A" replaces both value and description of the first. The CDATA text and the
    // decoded &amp; join into "x<y&z".
    QCOMPARE(config.getParam("A"), QStringLiteral("x<y&z"));
    QCOMPARE(config.descriptions.value("A"), QStringLiteral("d"));
    QVERIFY(config.values.contains("Empty"));
    QCOMPARE(config.values.size(), 3);
    // Three descriptions for three parameters: a parameter without ParmDesc still gets an entry.
    QCOMPARE(config.descriptions.size(), 3);
}

void tst_TelbusConfigData::malformedKeepsEarlier_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("xmlError");

    const QByteArray head = "<?xml version=\"1.0\"?>\n<Config><ConfigVer>2</ConfigVer>\n";
    // Parameters closed before the error are kept, while the unfinished "Third" is dropped.
    QTest::newRow("unclosed tag") << head + parameter("First", "1") + parameter("Second", "2") +
                                         "<Parameter><ParmName>Third</ParmName><ParmValue>3</Parm"
                                  << QStringList{"Earlier", "First", "Second"} << true;
    QTest::newRow("mismatched end") << head + parameter("First", "1") +
                                           "<Parameter><ParmName>X</ParmName></ParmValue></Parameter>"
                                    << QStringList{"Earlier", "First"} << true;
    QTest::newRow("truncated file") << head + parameter("First", "1") + "<Parameter><ParmName>Cut"
                                    << QStringList{"Earlier", "First"} << true;
    // A Parameter outside any Config is not an XML syntax error, so no message is expected, yet
    // loading still fails and adds nothing.
    QTest::newRow("Parameter before Config")
        << QByteArray("<Parameter><ParmName>P</ParmName></Parameter>") << QStringList{"Earlier"} << false;
}

void tst_TelbusConfigData::malformedKeepsEarlier()
{
    QFETCH(QByteArray, contents);
    QFETCH(QStringList, names);
    QFETCH(bool, xmlError);

    writeFile("good.xml", configFile(parameter("Earlier", "e", "kept")));
    writeFile("bad.xml", contents);
    // Loaded first so the test can show that a failing loadFromFile adds to the earlier maps
    // instead of clearing them.
    TelbusConfigData config("good.xml");
    if (xmlError)
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Error: .* in file bad\\.xml at line \\d+, "
                                                               "column \\d+\\.\\n$"));
    QVERIFY(!config.loadFromFile("bad.xml"));
    // Keys come back sorted, and "Earlier" < "First" < "Second" alphabetically matches each row's
    // list.
    QCOMPARE(config.values.keys(), names);
    QCOMPARE(config.descriptions.keys(), names);
    QCOMPARE(config.getParam("Earlier"), QStringLiteral("e"));
}

void tst_TelbusConfigData::unreadablePaths()
{
    QTest::ignoreMessage(QtCriticalMsg, "Usage: xmlstreamlint <path to XML file>\n");
    // An empty path logs the usage text and leaves the maps empty.
    TelbusConfigData empty(QString{});
    QVERIFY(empty.values.isEmpty());

    QTest::ignoreMessage(QtCriticalMsg, "File missing.xml does not exist.\n");
    TelbusConfigData missing("missing.xml");
    QVERIFY(missing.values.isEmpty());
    // The path is remembered even when the file does not exist.
    QCOMPARE(missing.filePath, QStringLiteral("missing.xml"));
}

void tst_TelbusConfigData::saveFailureLeavesOldFile()
{
    TelbusConfigData config(TelbusConfigData::builtInPath());

    // A folder that does not exist.
    QTest::ignoreMessage(QtCriticalMsg, "Can't create file no/such/folder/server_config.xml");
    QVERIFY(!config.saveToFile("no/such/folder/server_config.xml"));
    // Saving does not create missing folders.
    QVERIFY(!QFileInfo::exists("no"));

    // The resource is read-only.
    QTest::ignoreMessage(QtCriticalMsg, "Can't create file :/config_filename/server_config.xml");
    QVERIFY(!config.saveToFile(TelbusConfigData::builtInPath()));

    // A directory where the file should be: the new contents cannot replace it.
    QVERIFY(QDir().mkdir("taken.xml"));
    // Either the open or the write may fail depending on the platform, so both wordings are
    // accepted; the directory must survive.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Can't (create|write) file taken\\.xml"));
    QVERIFY(!config.saveToFile("taken.xml"));
    QVERIFY(QFileInfo("taken.xml").isDir());

#ifdef Q_OS_UNIX
    // The disk fills up in the middle of the write: the old file must survive whole.
    const QByteArray old = configFile(parameter("Old", "1"));
    // Written before the size limit is lowered; the old content is well under 512 bytes.
    writeFile("server_config.xml", old);
    struct rlimit saved;
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    // 512 bytes is far smaller than the 28 described parameters, so the save must fail partway
    // through.
    small.rlim_cur = 512;
    // Without ignoring SIGXFSZ, going past the file size limit would kill the test process instead
    // of making the write return an error.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Can't write file server_config\\.xml"));
    const bool saved512 = config.saveToFile("server_config.xml");
    // The limit and signal handler are restored before any check, because a failing QVERIFY
    // returns at once and would leave them in force.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    QVERIFY(!saved512);
    QCOMPARE(readAll("server_config.xml"), old);
    // Only the original file is left, so a failed save leaves no partial or temporary file behind.
    QCOMPARE(QDir().entryList(QDir::Files), QStringList{"server_config.xml"});

    // A folder without write permission (root ignores permissions).
    if (geteuid() != 0) {
        QVERIFY(QDir().mkdir("ro"));
        writeFile("ro/server_config.xml", old);
        QVERIFY(QFile::setPermissions("ro", QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression("^Can't (create|write) file ro/server_config\\.xml"));
        const bool savedRo = config.saveToFile("ro/server_config.xml");
        // Write permission is restored before the check so QTemporaryDir can still remove the
        // folder if the test fails.
        QFile::setPermissions("ro", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY(!savedRo);
        QCOMPARE(readAll("ro/server_config.xml"), old);
    }
#endif
}

void tst_TelbusConfigData::dialogLayout()
{
    writeFile("server_config.xml", configFile(parameter("Alpha", "1", "first") + parameter("Beta", "2") +
                                              parameter("alpha", "3")));
    TelbusConfigData config("server_config.xml");
    config.slotShowDialog();
    QVERIFY(config.dialog);
    QVERIFY(config.table);
    QVERIFY(config.dialog->isVisible());
    QVERIFY(config.dialog->isModal());
    QCOMPARE(config.dialog->windowTitle(), QStringLiteral("Parameters"));

    QTableWidget *table = config.table;
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(table->columnCount(), 3);
    QStringList shown;
    for (int row = 0; row < table->rowCount(); ++row)
        shown << table->item(row, 0)->text();
    // Keys sort as "Alpha", "Beta", "alpha", and the table lists them in reverse. Columns hold
    // name, value and description, so row 2 column 2 is Alpha's description.
    QCOMPARE(shown, (QStringList{"alpha", "Beta", "Alpha"}));
    QCOMPARE(table->item(2, 2)->text(), QStringLiteral("first"));
    // Names are read-only in the table; values can be edited.
    QVERIFY(!(table->item(0, 0)->flags() & Qt::ItemIsEditable));
    QVERIFY(table->item(0, 1)->flags() & Qt::ItemIsEditable);

    auto *cancel = config.dialog->findChild<QPushButton *>("cancelButton");
    QVERIFY(cancel);
    QVERIFY(!cancel->isEnabled());

    // A second dialog replaces the first, which goes away.
    QPointer<QDialog> first = config.dialog;
    config.slotShowDialog();
    // The replaced dialog may be destroyed only once events are processed, so the check polls for
    // up to two seconds.
    QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), 2000);
    QVERIFY(config.dialog);

    // Closing by the window frame applies nothing.
    QSignalSpy spy(&config, &TelbusConfigData::paramChanged);
    // The edit is made in the second dialog. Closing by the frame instead of OK must leave alpha
    // at "3" and emit nothing.
    config.table->item(0, 1)->setText("changed");
    config.dialog->close();
    QTRY_VERIFY_WITH_TIMEOUT(config.dialog.isNull(), 2000);
    QCOMPARE(spy.count(), 0);
    QCOMPARE(config.getParam("alpha"), QStringLiteral("3"));
}

void tst_TelbusConfigData::dialogOneEditOneSignalOneFile()
{
    writeFile("server_config.xml",
              configFile(parameter("Alpha", "1", "first") + parameter("Beta", "2", "second")));
    TelbusConfigData config("server_config.xml");
    QSignalSpy spy(&config, &TelbusConfigData::paramChanged);
    config.slotShowDialog();
    QTableWidget *table = config.table;
    QVERIFY(table);
    // Rows are Beta, Alpha. Change Alpha's value and Beta's description.
    table->item(1, 1)->setText("10");
    table->item(0, 2)->setText("ignored");

    auto *ok = config.dialog->findChild<QPushButton *>("okButton");
    QVERIFY(ok);
    QTest::mouseClick(ok, Qt::LeftButton);

    // Only the value edit produces a signal, carrying the name and the new value. The description
    // edit is dropped, both in memory and in the file.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("Alpha"));
    QCOMPARE(spy.at(0).at(1).toString(), QStringLiteral("10"));
    QCOMPARE(config.getParam("Alpha"), QStringLiteral("10"));
    QCOMPARE(config.descriptions.value("Beta"), QStringLiteral("second"));
    QTRY_VERIFY_WITH_TIMEOUT(config.dialog.isNull(), 2000);

    // The file is rewritten in place at the loaded path, with no extra file left beside it.
    QCOMPARE(QDir().entryList(QDir::Files), QStringList{"server_config.xml"});
    TelbusConfigData reloaded("server_config.xml");
    QCOMPARE(reloaded.values, config.values);
    QCOMPARE(reloaded.descriptions.value("Beta"), QStringLiteral("second"));
}

void tst_TelbusConfigData::dialogFromBuiltInWritesWorkingCopy()
{
    // With no working copy in the current folder, the startup path falls back to the built-in
    // resource.
    QCOMPARE(TelbusConfigData::startupConfigPath(), TelbusConfigData::builtInPath());
    TelbusConfigData config(TelbusConfigData::startupConfigPath());
    QSignalSpy spy(&config, &TelbusConfigData::paramChanged);
    config.slotShowDialog();
    QTableWidget *table = config.table;
    int row = -1;
    for (int r = 0; r < table->rowCount(); ++r)
        if (table->item(r, 0)->text() == QLatin1String("TcpPort"))
            row = r;
    QVERIFY(row >= 0);
    table->item(row, 1)->setText("4000");

    // Saving to the read-only resource fails and is logged. The changes still end up in
    // server_config.xml in the current folder.
    QTest::ignoreMessage(QtCriticalMsg, "Can't create file :/config_filename/server_config.xml");
    config.slotOkButtonPressed();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(QDir().entryList(QDir::Files), QStringList{"server_config.xml"});

    // The next start reads the working copy.
    QCOMPARE(TelbusConfigData::startupConfigPath(), QStringLiteral("server_config.xml"));
    TelbusConfigData next(TelbusConfigData::startupConfigPath());
    QCOMPARE(next.values.size(), 28);
    QCOMPARE(next.tcpPort, quint16(4000));
    // Typed copies follow the file, not the dialog.
    QCOMPARE(config.tcpPort, quint16(2323));
}

void tst_TelbusConfigData::dialogWithoutChangeWritesNothing()
{
    TelbusConfigData config(TelbusConfigData::builtInPath());
    QSignalSpy spy(&config, &TelbusConfigData::paramChanged);
    config.slotShowDialog();
    QVERIFY(config.dialog);
    // Only a description edited: still no change.
    config.table->item(0, 2)->setText("something else");
    QTest::mouseClick(config.dialog->findChild<QPushButton *>("okButton"), Qt::LeftButton);
    QCOMPARE(spy.count(), 0);
    // Nothing at all is written to the folder when no value changed.
    QVERIFY(QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(config.dialog.isNull(), 2000);
    // The test expects 0 from readDialogTable once the dialog is gone.
    QCOMPARE(config.readDialogTable(), 0);
}

// QTEST_MAIN creates the application object the dialogs need and runs each private slot in
// declaration order, with init and cleanup around every test.
QTEST_MAIN(tst_TelbusConfigData)
#include "tst_telbus_config_data.moc"
