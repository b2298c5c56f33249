/*
 * Tests for the message view: how its check boxes filter messages by type, the colour each type
 * gets, the cap on kept history and the count in the title, how raw text is escaped before
 * display, and the output dock that hosts it. The view keeps every message in a history whether or
 * not it is shown, and any filter change rebuilds the visible lines from that history. So each
 * test feeds messages, clicks buttons found by object name, and then compares the visible list,
 * the history and the window title.
 */
#include "output_dock_widget.h"
#include "scroll_message_dlg.h"

#include <QAction>
#include <QCheckBox>
#include <QMainWindow>
#include <QPushButton>
#include <QTextBlock>
#include <QTextEdit>
#include <QtTest>

class TestScrollMessageDlg : public QObject
{
    Q_OBJECT

private slots:
    void filters_data();
    void filters();
    void colours();
    void filterCheckBoxesExcludeEachOther();
    void hiddenMessageReturnsInOrder();
    void lineCapAndTitle();
    void clearKeepsTitleUntilNextMessage();
    void textIsShownLiterally_data();
    void textIsShownLiterally();
    void escapeDoesNotHide();
    void outputDock();

private:
    static void click(ScrollMessageDlg &dlg, const char *name)
    {
        auto *box = dlg.findChild<QAbstractButton *>(QLatin1String(name));
        QVERIFY(box);
        box->click();
    }
    // Five messages in a fixed order, one per type plus a second info message, so every filter row
    // below can be stated as a subset of d, w, c, i, "i ERROR: x".
    static void feed(ScrollMessageDlg &dlg)
    {
        dlg.appendMessage(QStringLiteral("d"), QtDebugMsg);
        dlg.appendMessage(QStringLiteral("w"), QtWarningMsg);
        dlg.appendMessage(QStringLiteral("c"), QtCriticalMsg);
        dlg.appendMessage(QStringLiteral("i"), QtInfoMsg);
        // An info message that merely mentions an error word is still an info message.
        dlg.appendMessage(QStringLiteral("i ERROR: x"), QtInfoMsg);
    }
};

// Unchecked, debug is hidden. Warnings shows warnings and criticals. Errors shows only criticals.
// Debug adds to either of these. Warnings and errors exclude each other, so the last one clicked
// wins, and clicking warnings twice returns to the default view.
void TestScrollMessageDlg::filters_data()
{
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QStringList>("visible");
    QTest::newRow("default") << QStringList{} << QStringList{"w", "c", "i", "i ERROR: x"};
    QTest::newRow("debug") << QStringList{"checkDebug"} << QStringList{"d", "w", "c", "i", "i ERROR: x"};
    QTest::newRow("warnings") << QStringList{"checkWarnings"} << QStringList{"w", "c"};
    QTest::newRow("errors") << QStringList{"checkErrors"} << QStringList{"c"};
    QTest::newRow("errors+debug") << QStringList{"checkErrors", "checkDebug"} << QStringList{"d", "c"};
    QTest::newRow("warnings then errors") << QStringList{"checkWarnings", "checkErrors"} << QStringList{"c"};
    QTest::newRow("warnings off again")
        << QStringList{"checkWarnings", "checkWarnings"} << QStringList{"w", "c", "i", "i ERROR: x"};
}

void TestScrollMessageDlg::filters()
{
    QFETCH(QStringList, clicks);
    QFETCH(QStringList, visible);

    // Filter set before the messages arrive, and after: both give the same view.
    ScrollMessageDlg before(nullptr, QStringLiteral("Messages"));
    for (const QString &c : clicks)
        click(before, c.toLatin1().constData());
    feed(before);
    QCOMPARE(before.visibleMessages(), visible);

    ScrollMessageDlg after(nullptr, QStringLiteral("Messages"));
    feed(after);
    for (const QString &c : clicks)
        click(after, c.toLatin1().constData());
    QCOMPARE(after.visibleMessages(), visible);
    // Filters never drop history: all five entries stay, whichever boxes are checked.
    QCOMPARE(after.historySize(), 5);
}

void TestScrollMessageDlg::colours()
{
    ScrollMessageDlg dlg(nullptr, QStringLiteral("Messages"));
    click(dlg, "checkDebug");
    feed(dlg);
    const QStringList lines = dlg.historyLines();
    // Each history line wraps the text in a font tag whose colour comes from the message type.
    // Fatal shares red with critical.
    QCOMPARE(lines.at(0), QStringLiteral("<font color=\"Green\">d</font>"));
    QCOMPARE(lines.at(1), QStringLiteral("<font color=\"SaddleBrown\">w</font>"));
    QCOMPARE(lines.at(2), QStringLiteral("<font color=\"Red\">c</font>"));
    QCOMPARE(lines.at(3), QStringLiteral("<font color=\"Black\">i</font>"));
    QCOMPARE(ScrollMessageDlg::colourName(QtFatalMsg), QStringLiteral("Red"));

    // The view paints them in those colours.
    auto *view = dlg.findChild<QTextEdit *>(QStringLiteral("messageView"));
    const QColor expected[] = {QColor("green"), QColor("saddlebrown"), QColor("red"), QColor("black")};
    // The view holds one block per message. Moving one character in reads the format of the first
    // character, which shows the colour the view painted.
    QTextBlock b = view->document()->begin();
    for (const QColor &c : expected) {
        QVERIFY(b.isValid());
        QTextCursor cur(b);
        cur.movePosition(QTextCursor::NextCharacter);
        QCOMPARE(cur.charFormat().foreground().color(), c);
        b = b.next();
    }
}

void TestScrollMessageDlg::filterCheckBoxesExcludeEachOther()
{
    ScrollMessageDlg dlg(nullptr, QStringLiteral("Messages"));
    auto *warn = dlg.findChild<QCheckBox *>(QStringLiteral("checkWarnings"));
    auto *err = dlg.findChild<QCheckBox *>(QStringLiteral("checkErrors"));
    // Mode 2 is errors only and mode 1 is warnings. Checking one box unchecks the other, and
    // unchecking the last one gives mode 0.
    err->click();
    QCOMPARE(dlg.mode(), 2);
    warn->click();
    QVERIFY(warn->isChecked());
    QVERIFY(!err->isChecked());
    QCOMPARE(dlg.mode(), 1);
    warn->click();
    QCOMPARE(dlg.mode(), 0);
}

void TestScrollMessageDlg::hiddenMessageReturnsInOrder()
{
    ScrollMessageDlg dlg(nullptr, QStringLiteral("Messages"));
    // The warning that arrives while the errors filter is on is hidden but still kept. When the
    // filter is removed it reappears between e1 and e2, in arrival order.
    dlg.appendMessage(QStringLiteral("e1"), QtCriticalMsg);
    click(dlg, "checkErrors");
    dlg.appendMessage(QStringLiteral("w1"), QtWarningMsg);
    dlg.appendMessage(QStringLiteral("e2"), QtCriticalMsg);
    QCOMPARE(dlg.visibleMessages(), (QStringList{"e1", "e2"}));
    click(dlg, "checkErrors");
    QCOMPARE(dlg.visibleMessages(), (QStringList{"e1", "w1", "e2"}));
}

void TestScrollMessageDlg::lineCapAndTitle()
{
    ScrollMessageDlg dlg(nullptr, QStringLiteral("Messages"));
    for (int i = 1; i <= 1000; ++i)
        dlg.appendMessage(QString::number(i), QtInfoMsg);
    QCOMPARE(dlg.historySize(), 1000);
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Messages: 1000"));

    // History holds 1000 entries. The 1001st trims it down to its newest 668, which runs from 334
    // to 1001 (1001 − 668 + 1 = 334). The title counts every message since the last clear, not the
    // number kept.
    dlg.appendMessage(QStringLiteral("1001"), QtInfoMsg);
    QCOMPARE(dlg.historySize(), 668);
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Messages: 1001"));
    const QStringList vis = dlg.visibleMessages();
    QCOMPARE(vis.size(), 668);
    QCOMPARE(vis.first(), QStringLiteral("334"));
    QCOMPARE(vis.last(), QStringLiteral("1001"));
}

void TestScrollMessageDlg::clearKeepsTitleUntilNextMessage()
{
    ScrollMessageDlg dlg(nullptr, QStringLiteral("Messages"));
    dlg.appendMessage(QStringLiteral("a"), QtInfoMsg);
    dlg.appendMessage(QStringLiteral("b"), QtInfoMsg);
    // Clear empties the history but leaves the title at 2. The next message restarts the count at
    // 1.
    click(dlg, "buttonClear");
    QCOMPARE(dlg.historySize(), 0);
    QVERIFY(dlg.visibleMessages().isEmpty());
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Messages: 2"));
    dlg.appendMessage(QStringLiteral("c"), QtInfoMsg);
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Messages: 1"));
    QCOMPARE(dlg.visibleMessages(), QStringList{"c"});
}

void TestScrollMessageDlg::textIsShownLiterally_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("shown");
    // Markup is shown as typed, not rendered.
    QTest::newRow("tags and entities") << "<b>bold</b> a<b & \"q\" <img src=\"x.png\">"
                                       << QStringList{"<b>bold</b> a<b & \"q\" <img src=\"x.png\">"};
    // An entry's own line breaks still read as lines, within the one entry.
    QTest::newRow("own lines") << "decode failed:\nfield 1\nfield 2"
                               << QStringList{"decode failed:\nfield 1\nfield 2"};
    // CR LF becomes a plain line break inside the one entry.
    QTest::newRow("own CR LF lines") << "a\r\nb" << QStringList{"a\nb"};
    // A lone CR would put what follows on a line that looks like an entry of its own.
    QTest::newRow("lone CR") << "404 Not Found\r12:00:00: ERROR: forged"
                             << QStringList{"404 Not Found\\r12:00:00: ERROR: forged"};
    // ESC, DEL and the C1 character are written as \xNN, so no terminal sequence or stray control
    // character reaches the view.
    QTest::newRow("escape sequence") << "\x1b[31mRED\x1b[0m \x7f \u009b"
                                     << QStringList{"\\x1b[31mRED\\x1b[0m \\x7f \\x9b"};
    // A backslash in the text is not doubled, so only characters that were escaped show as \r or
    // \xNN.
    QTest::newRow("backslash kept") << "C:\\dir\\n" << QStringList{"C:\\dir\\n"};
}

void TestScrollMessageDlg::textIsShownLiterally()
{
    QFETCH(QString, text);
    QFETCH(QStringList, shown);
    ScrollMessageDlg dlg(nullptr, QStringLiteral("Messages"));
    dlg.appendMessage(text, QtCriticalMsg);
    dlg.appendMessage(QStringLiteral("after"), QtWarningMsg);
    QCOMPARE(dlg.historySize(), 2);
    QCOMPARE(dlg.visibleMessages(), shown + QStringList{"after"});
    // A rebuild shows the entry the same way, whole and under its own type.
    click(dlg, "checkErrors");
    QCOMPARE(dlg.visibleMessages(), shown);
}

void TestScrollMessageDlg::escapeDoesNotHide()
{
    QMainWindow mw;
    auto *dock = new OutputDockWidget(QStringLiteral("Output"), &mw);
    auto *dlg = new ScrollMessageDlg(nullptr, QStringLiteral("Messages"));
    dock->setWidget(dlg);
    mw.addDockWidget(Qt::BottomDockWidgetArea, dock);
    mw.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mw));
    QVERIFY(dlg->isVisible());
    // Escape leaves the docked view shown, and its result stays 0.
    QTest::keyClick(dlg, Qt::Key_Escape);
    QVERIFY(dlg->isVisible());
    QCOMPARE(dlg->result(), 0);
}

void TestScrollMessageDlg::outputDock()
{
    QMainWindow mw;
    OutputDockWidget dock(QStringLiteral("Output"), &mw);
    // The dock takes its title as its object name and as the text of its show action.
    QCOMPARE(dock.objectName(), QStringLiteral("Output"));
    QCOMPARE(dock.actionShow->text(), QStringLiteral("Output"));
}

QTEST_MAIN(TestScrollMessageDlg)
#include "tst_scroll_message_dlg.moc"
