/*
 * Tests the main window's stand-alone helpers without starting the application. LayoutFile writes
 * a window's layout as one length byte, the saved geometry, then the window state, and reads it
 * back. A callback reports an opened file whose records were refused. MessageHandler routes the
 * missing-layout warning both to the console and to an Output dialog. AddedDockNames numbers added
 * docks, AppTexts builds titles and help texts, and CreateDockWidgetDialog maps its location combo
 * to dock areas. Each layout test builds its own two-dock Window, and QuietOperatorDialogs counts
 * prompts instead of showing them.
 */
#include "added_dock_names.h"
#include "app_texts.h"
#include "create_dock_widget_dialog.h"
#include "layout_file.h"
#include "message_handler.h"
#include "quiet_operator_dialogs.h"
#include "scroll_message_dlg.h"

#include <QComboBox>
#include <QDockWidget>
#include <QLineEdit>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QtTest>

// The main window's parts that stand alone: layout files, added-dock names, texts.
class TstAppParts : public QObject
{
    Q_OBJECT

private slots:
    void layoutRoundTrip();
    void layoutFailures_data();
    void layoutFailures();
    void layoutWarningReadsAsText_data();
    void layoutWarningReadsAsText();
    void addedDockNumbers_data();
    void addedDockNumbers();
    void titles();
    void newPanelDialogLocations();
};

namespace {
// Every console message caught by keepConsole while it is installed; cleared before each use.
QStringList g_console;
void keepConsole(QtMsgType, const QMessageLogContext &, const QString &text)
{
    g_console << text;
}

// A shown main window with dock A on the left and dock B on the right, the layout the layout tests
// save and then restore.
struct Window
{
    QMainWindow window;
    // Owned by the main window once addDockWidget below reparents it, so no delete is needed.
    QDockWidget *a = new QDockWidget("A");
    QDockWidget *b = new QDockWidget("B");
    Window()
    {
        // The saved state identifies docks by object name, so both need one for a read to place
        // them again.
        a->setObjectName("A");
        b->setObjectName("B");
        window.addDockWidget(Qt::LeftDockWidgetArea, a);
        window.addDockWidget(Qt::RightDockWidgetArea, b);
        window.resize(640, 480);
        window.show();
    }
};
} // namespace

void TstAppParts::layoutRoundTrip()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("layout.bin");
    QuietOperatorDialogs dialogs;
    Window w;
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    QVERIFY(LayoutFile::write(&w.window, path, &dialogs));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The first byte holds the geometry's length, so it must equal the size of what saveGeometry
    // returns now.
    QCOMPARE(uchar(bytes.at(0)), uchar(w.window.saveGeometry().size()));

    // The layout is changed after writing: B hidden and A added again, so only a real restore
    // makes B visible on the right again.
    w.b->hide();
    w.window.addDockWidget(Qt::LeftDockWidgetArea, w.a);
    bool refused = false;
    // The callback runs only when an opened file's records are refused; a good file must not call
    // it.
    QVERIFY(LayoutFile::read(&w.window, path, [&] { refused = true; }));
    QVERIFY(!refused);
    QVERIFY(w.b->isVisibleTo(&w.window));
    QCOMPARE(w.window.dockWidgetArea(w.b), Qt::RightDockWidgetArea);

    // An empty path writes nothing; a folder that does not exist is reported.
    QVERIFY(!LayoutFile::write(&w.window, QString(), &dialogs));
    QVERIFY(!LayoutFile::write(&w.window, dir.filePath("no/such/dir/l.bin"), &dialogs));
    // Only the missing folder counts: the empty path returns false without showing a warning.
    QCOMPARE(dialogs.count(OperatorDialogs::Kind::Warning), 1);
}

void TstAppParts::layoutFailures_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("refused"); // opened, but its records were not taken
    // A zero length byte leaves no geometry to restore.
    QTest::newRow("zero geometry") << QByteArray(1, '\0') << true;
    // The length byte announces 64 bytes of geometry while only three follow.
    QTest::newRow("length past the end") << QByteArray("\x40"
                                                       "abc")
                                         << true;
    // An empty content stands for a file built in the test: a correct length byte and geometry,
    // with no state after them.
    QTest::newRow("geometry without state") << QByteArray() << true; // filled in below
    // The marker text selects a path with no file behind it, so the callback must not run.
    QTest::newRow("missing file") << QByteArray("missing") << false;
}

void TstAppParts::layoutFailures()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, refused);
    QTemporaryDir dir;
    Window w;
    QString path = dir.filePath("layout.bin");
    if (content == "missing") {
        path = dir.filePath("none.bin");
    } else {
        // The content is built from this run's window, so only the missing state can make the read
        // refuse it.
        if (content.isEmpty()) {
            const QByteArray geometry = w.window.saveGeometry();
            content = QByteArray(1, char(geometry.size())) + geometry;
        }
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    bool called = false;
    // A refused file and a missing file log different warnings; the expected one is matched so it
    // is not printed as a failure.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(refused ? "Default layout file" : "Can't find default layout"));
    // Every row fails to read; the callback tells a refused file from one that could not be
    // opened.
    QVERIFY(!LayoutFile::read(&w.window, path, [&] { called = true; }));
    QCOMPARE(called, refused);
}

void TstAppParts::layoutWarningReadsAsText_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("quoted");
    QTest::newRow("plain path") << "none.lay"
                                << "none.lay";
    // A path is outside text: its line feed must not start a line of its own.
    QTest::newRow("path with a line feed") << "none\n12:00:00: ERROR: forged.lay"
                                           << "none\\n12:00:00: ERROR: forged.lay";
}

void TstAppParts::layoutWarningReadsAsText()
{
    QFETCH(QString, name);
    QFETCH(QString, quoted);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    Window w;
    ScrollMessageDlg output(nullptr, QStringLiteral("Output"));
    g_console.clear();
    // keepConsole is installed first and restored last, around MessageHandler, because the test
    // expects the same warning both in g_console and in the Output dialog.
    const QtMessageHandler saved = qInstallMessageHandler(keepConsole);
    MessageHandler::install(&output);
    const bool read = LayoutFile::read(&w.window, path, [] {});
    MessageHandler::uninstall();
    qInstallMessageHandler(saved);
    QVERIFY(!read);
    // The first-start warning is its text: not quoted, its own line breaks real ones.
    QCOMPARE(g_console.size(), 1);
    const QString text = g_console.first();
    const QStringList lines = text.split(QLatin1Char('\n'));
    // The warning has five lines: the path, a note in brackets, two lines of first-start advice,
    // and the menu to use.
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines.at(0),
             QStringLiteral("Can't find default layout file ") + dir.path() + QLatin1Char('/') + quoted);
    QVERIFY(lines.at(1).startsWith(QLatin1Char('(')));
    QCOMPARE(lines.at(2), QStringLiteral("If this is the first time you start application,"));
    QCOMPARE(lines.at(4), QStringLiteral("\"File - Save layout\" menu."));
    // The Output dock shows the same lines in one entry.
    QCOMPARE(output.visibleMessages().size(), 1);
    QVERIFY(output.visibleMessages().first().endsWith(text));
}

void TstAppParts::addedDockNumbers_data()
{
    QTest::addColumn<QStringList>("live");
    QTest::addColumn<int>("next");
    // With no added docks the numbering starts at 2.
    QTest::newRow("none") << QStringList() << 2;
    QTest::newRow("after 2 and 3") << QStringList{"Queue.2", "Queue.3"} << 4;
    // The next number is one above the highest in use, so the gap left by a closed 3 is not
    // reused.
    QTest::newRow("3 closed, 4 open") << QStringList{"Queue.2", "Queue.4"} << 5;
    // Names whose suffix is not a number, or that have nothing before the dot, are ignored, so the
    // numbering still starts at 2.
    QTest::newRow("unreadable") << QStringList{"Queue.x"} << 2;
    QTest::newRow("dot first") << QStringList{".7"} << 2;
}

void TstAppParts::addedDockNumbers()
{
    QFETCH(QStringList, live);
    QFETCH(int, next);
    QCOMPARE(AddedDockNames::nextNumber(live), next);
    QCOMPARE(AddedDockNames::name("Queue", 5), QString("Queue.5"));
}

void TstAppParts::titles()
{
    const QString base = AppTexts::windowTitle("127.0.0.1", 2323);
    QCOMPARE(base, QString("Zelmont Application v.220  [127.0.0.1 : 2323]"));
    // An empty host and port zero still fill the bracket, leaving only the spaces around the
    // colon.
    QCOMPARE(AppTexts::windowTitle(QString(), 0), QString("Zelmont Application v.220  [ : 0]"));
    QCOMPARE(AppTexts::titleWithCallsign(base, "N0CALL"), base + " - [N0CALL]");
    const QString keys = AppTexts::hotKeysText();
    QVERIFY(keys.startsWith("Application hot keys:\n\n   Tree tool:\n"));
    QVERIFY(keys.contains("       \"Ctrl+T\" - send command with no drop from table view\n"));
    QVERIFY(keys.contains("       \"Space\" - Enable/Disable history filling\"\n"));
    QVERIFY(keys.endsWith("   Repeat command tool:\n       \"`\" - send the last command\n"));
    QVERIFY(AppTexts::aboutText().endsWith("Version: 220"));
}

void TstAppParts::newPanelDialogLocations()
{
    CreateDockWidgetDialog dialog;
    // Combo entries 0 to 4, in order, map to these areas; the last one is no area at all.
    const Qt::DockWidgetArea expected[] = {Qt::TopDockWidgetArea, Qt::LeftDockWidgetArea,
                                           Qt::RightDockWidgetArea, Qt::BottomDockWidgetArea,
                                           Qt::NoDockWidgetArea};
    for (int i = 0; i < 5; ++i) {
        dialog.locationBox()->setCurrentIndex(i);
        QCOMPARE(dialog.dockLocation(), expected[i]);
    }
    dialog.nameEdit()->setText("Power");
    QCOMPARE(dialog.dockObjectName(), QString("Power"));
}

QTEST_MAIN(TstAppParts)
#include "tst_app_parts.moc"
