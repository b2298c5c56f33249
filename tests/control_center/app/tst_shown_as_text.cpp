// Names and descriptions from files shown where Qt would take them as rich text: tool tips and
// message boxes show them as the text they are, and load nothing a tag names.

#include "gadget_fixture.h"
#include "gadget_graphics_item.h"
#include "gadgets_master.h"
#include "instrument_rack_dock_widget.h"
#include "main_window.h"
#include "outside_text.h"
#include "quiet_operator_dialogs.h"
#include "telbus_config_data.h"
#include "telbus_history_dock_widget.h"
#include "telbus_packet_record.h"
#include "tree_item.h"
#include "tree_model.h"
#include "visual_gadget.h"
#include "widget_operator_dialogs.h"
#include "zmt_command_button.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QHelpEvent>
#include <QMainWindow>
#include <QMessageBox>
#include <QScreen>
#include <QTabBar>
#include <QTextDocument>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QtTest>

#include <functional>

namespace {

// Records every resource (image, style sheet) that the text asks for while it is laid out.
class ProbeDocument : public QTextDocument
{
public:
    // Every resource name asked for during layout, in the order asked, duplicates included.
    QStringList asked;

protected:
    QVariant loadResource(int type, const QUrl &name) override
    {
        asked << name.toString();
        // Still passes the request on to the base class, so layout goes on as Qt would do it.
        return QTextDocument::loadResource(type, name);
    }
};

// What Qt shows for a text in a place that takes rich text when it looks like rich text; the
// resources it asked for go to `asked`.
QString shownText(const QString &text, Qt::TextFormat format, QStringList *asked)
{
    // Follows Qt's choice: rich text when the format says so, or under AutoText when
    // Qt::mightBeRichText guesses so. Plain text comes back unchanged and asks for nothing.
    const bool rich = format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
    if (!rich)
        return text;
    ProbeDocument doc;
    doc.setHtml(text);
    doc.documentLayout()->documentSize(); // lays out, loading images
    *asked += doc.asked;
    QString plain = doc.toPlainText();
    // Any non-breaking spaces in the plain text become ordinary ones, so the result compares with
    // the source text.
    plain.replace(QChar::Nbsp, QLatin1Char(' '));
    return plain;
}

// A message box's text with the format it was shown in, since the format decides whether it is
// parsed as rich text.
struct Shown
{
    QString text;
    Qt::TextFormat format = Qt::AutoText;
};

// The message box that `open` shows through the dialogs, as it stood on screen.
Shown shownBox(const std::function<void()> &open)
{
    // Polls every 10 ms while open() runs its modal loop: the first message box found is read and
    // closed with Ok, which lets open() return.
    Shown seen;
    bool found = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen = {box->text(), box->textFormat()};
        found = true;
        box->done(QMessageBox::Ok);
    });
    poll.start();
    // After 5 seconds any modal widget still up is closed, so a dialog the poll does not handle
    // cannot keep open() from returning.
    QTimer::singleShot(5000, [] {
        if (QWidget *w = QApplication::activeModalWidget())
            w->close();
    });
    open();
    // A marker text makes the comparison fail and names the cause.
    if (!found)
        seen.text = QStringLiteral("(no box shown)");
    return seen;
}

// Depth-first search over column 0 below parent; returns an invalid index when the item is not in
// the tree.
QModelIndex indexOfItem(const TreeModel &tree, const TreeItem *item, const QModelIndex &parent)
{
    for (int row = 0; row < tree.rowCount(parent); ++row) {
        const QModelIndex index = tree.index(row, 0, parent);
        if (tree.itemFromIndex(index) == item)
            return index;
        const QModelIndex inner = indexOfItem(tree, item, index);
        if (inner.isValid())
            return inner;
    }
    return QModelIndex();
}

} // namespace

class TstShownAsText : public QObject
{
    Q_OBJECT

private slots:
    void shownAsItReads_data();
    void shownAsItReads();
    void longTipsStayOnTheScreen_data();
    void longTipsStayOnTheScreen();
};

void TstShownAsText::shownAsItReads_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("text");
    // Nine places times three texts give 27 rows, each named "place: text".
    const QStringList places{"tree row",    "command button", "gadget",   "views button", "dock tab",
                             "information", "warning",        "critical", "question"};
    // One text asks for an image, one mixes a tag with a bare and an escaped ampersand, and one
    // would draw a huge font and a very wide table if parsed.
    const QList<QPair<const char *, QString>> texts{
        {"image", QStringLiteral("<img src=\"probe.png\">Computer and power")},
        {"bold and ampersand", QStringLiteral("<b>x</b> & y &amp; z")},
        {"box over the window",
         QStringLiteral("<font size=100 color=red>FORGED</font><table width=3000 border=1>")},
    };
    for (const QString &place : places)
        for (const auto &t : texts)
            QTest::newRow(qPrintable(place + QStringLiteral(": ") + QLatin1String(t.first)))
                << place << t.second;
}

void TstShownAsText::shownAsItReads()
{
    QFETCH(QString, place);
    QFETCH(QString, text);
    QStringList asked;
    QString shown;
    if (place == QLatin1String("tree row") || place == QLatin1String("gadget")) {
        // The description file names the packet and describes it.
        GadgetFixture f(text, text, text);
        // The fixture's packet, found by 1 and 5, must carry the text as its name unchanged.
        TreeItem *leaf = f.tree()->findPacketItem(1, 5);
        QVERIFY(leaf && leaf->packet);
        QCOMPARE(leaf->packet->PacName, text);
        if (place == QLatin1String("tree row")) {
            const QModelIndex index = indexOfItem(*f.tree(), leaf, QModelIndex());
            QVERIFY(index.isValid());
            // Read as Qt reads a tool tip under AutoText, so a tip that only looks like rich text
            // fails both the comparison and the resource check.
            shown = shownText(index.data(Qt::ToolTipRole).toString(), Qt::AutoText, &asked);
            QCOMPARE(shown, text);
        } else {
            // Style and position for the gadget's input, which below names address 1 and 5, the
            // packet found above.
            const QString look =
                QStringLiteral("<GadVisualStyle>led</GadVisualStyle><GadVisualPos>9,9</GadVisualPos>");
            f.write("resources/gadgets/g.gad",
                    GadgetFixture::gadgetXml(
                        "visual_pss_probe",
                        GadgetFixture::input("<GadDevAddress>1</GadDevAddress>", 5, "x", "x", look),
                        QString()));
            GadgetsMaster master(f.tree());
            auto gadget = master.findGadget(QStringLiteral("visual_pss_probe")).objectCast<VisualGadget>();
            QVERIFY(gadget);
            // A record for 1, 5 whose pairs include 0 with 7; the tip's Value line below must then
            // read 7.
            master.slotNewData(f.record(1, 5, {{0, 7}, {1, 8}}));
            QVERIFY(!gadget->inputItems(0).isEmpty() && gadget->inputItems(0).first());
            shown = shownText(gadget->inputItems(0).first()->toolTip(), Qt::AutoText, &asked);
            // The tip's own lines stay lines; the names read as they are.
            const QStringList lines = shown.split(QLatin1Char('\n'));
            QVERIFY2(lines.size() >= 3, qPrintable(shown));
            // The tip's first line is the packet's own first text line and ends with " 5 " plus
            // the name, so the name is neither escaped nor dropped.
            QCOMPARE(lines.first(), leaf->packet->toText().section(QLatin1Char('\n'), 0, 0));
            QVERIFY2(lines.first().endsWith(QStringLiteral(" 5 ") + text), qPrintable(lines.first()));
            QVERIFY2(lines.contains(QStringLiteral("   Value: 7")), qPrintable(shown));
        }
    } else if (place == QLatin1String("command button")) {
        ZmtCommandButton button({QStringLiteral("Power"), text});
        shown = shownText(button.toolTip(), Qt::AutoText, &asked);
        QCOMPARE(shown, text);
    } else if (place == QLatin1String("views button")) {
        InstrumentRackDockWidget rack(QStringLiteral("rack"));
        rack.setRackName(text);
        QToolBar bar;
        bar.addAction(rack.actionShow);
        // The tool tip is read from the button Qt makes for the action, where the rack's name
        // shows.
        auto *button = qobject_cast<QToolButton *>(bar.widgetForAction(rack.actionShow));
        QVERIFY(button);
        shown = shownText(button->toolTip(), Qt::AutoText, &asked);
        QCOMPARE(shown, text);
    } else if (place == QLatin1String("dock tab")) {
        // A rack tabbed with the History in the program's own window: the tab bar's tool tip as it
        // pops up.
        GadgetFixture f;
        QuietOperatorDialogs dialogs;
        MainWindow window(QSharedPointer<TelbusConfigData>(new TelbusConfigData(QStringLiteral("none.xml"))),
                          f.tree(), {}, &dialogs);
        // Parented to the window, which deletes it.
        auto *rack = new InstrumentRackDockWidget(QStringLiteral("rack"), &window);
        rack->setRackName(text);
        window.addDockWidget(Qt::RightDockWidgetArea, rack);
        window.tabifyDockWidget(window.historyDock(), rack);
        // Two more tabs of long titles squeeze the tabs, and the tab bar then shows the title as a
        // tool tip.
        for (const QString &title : {QString(60, QLatin1Char('w')), QString(60, QLatin1Char('m'))}) {
            auto *dock = new QDockWidget(title, &window);
            dock->setObjectName(title);
            window.addDockWidget(Qt::RightDockWidgetArea, dock);
            window.tabifyDockWidget(window.historyDock(), dock);
        }
        window.resize(800, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTabBar *bar = nullptr;
        int tab = -1;

        // Found once the layout has made the rack's tab visible; if several bars show it, the last
        // match is used.
        QTRY_VERIFY([&] {
            for (QTabBar *b : window.findChildren<QTabBar *>())
                for (int i = 0; i < b->count(); ++i)
                    if (b->isVisible() && b->tabText(i).trimmed() == text) {
                        bar = b;
                        tab = i;
                    }
            return bar != nullptr;
        }());
        const QPoint at = bar->tabRect(tab).center();
        // A tool-tip help event at the tab's centre, as a mouse resting there would send.
        QHelpEvent help(QEvent::ToolTip, at, bar->mapToGlobal(at));
        QApplication::sendEvent(bar, &help);
        QTRY_VERIFY(QToolTip::isVisible());
        shown = shownText(QToolTip::text(), Qt::AutoText, &asked);
        QToolTip::hideText();
        // The tab reads as the dock's title: the name and the space before the hidden "[*]".
        QCOMPARE(shown, text + QLatin1Char(' '));
    } else {
        // Message boxes, checked on the box the dialogs put on screen.
        WidgetOperatorDialogs dialogs;
        // The name sits inside a sentence, as in a real message, so the whole sentence must read
        // back unchanged.
        const QString message =
            QStringLiteral("Memory map description was not found for device %1").arg(text);
        const Shown box = shownBox([&] {
            if (place == QLatin1String("information"))
                dialogs.information(QStringLiteral("t"), message);
            else if (place == QLatin1String("warning"))
                dialogs.warning(QStringLiteral("t"), message);
            else if (place == QLatin1String("critical"))
                dialogs.critical(QStringLiteral("t"), message);
            else
                dialogs.question(QStringLiteral("t"), message);
        });
        // The box's own format decides the parsing: a box set to plain text gives back the message
        // as it is.
        shown = shownText(box.text, box.format, &asked);
        QCOMPARE(shown, message);
    }
    // No place may load anything a tag names, in any row.
    QVERIFY2(asked.isEmpty(), qPrintable(asked.join(QLatin1Char(' '))));
}

void TstShownAsText::longTipsStayOnTheScreen_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<int>("length");
    // Per place, a text of 420 characters and one of 100 KB.
    for (const char *place : {"tree row", "command button", "gadget"}) {
        QTest::addRow("%s, 420 characters", place) << place << 420;
        QTest::addRow("%s, 100 KB", place) << place << 100 * 1024;
    }
}

// A long description wraps at the tip's usual width; a huge one is cut, so that the tip cannot
// run off the screen to the right or downwards.
void TstShownAsText::longTipsStayOnTheScreen()
{
    QFETCH(QString, place);
    QFETCH(int, length);
    const QString sentence = QStringLiteral("Battery pack voltage, measured at the charge regulator input "
                                            "after the protection diode; ");
    // Repeats the sentence enough times to pass length, then cuts to exactly length characters:
    // the sentence has 89, so 420 gives 420 / 89 + 1 = 5 repeats, 445 characters, cut to 420.
    const QString text = sentence.repeated(length / sentence.size() + 1).left(length);
    QString tip;
    if (place == QLatin1String("tree row")) {
        // Here the long text is only the third fixture argument; the name stays short.
        GadgetFixture f(QStringLiteral("SENSOR"), QStringLiteral("Readings"), text);
        const QModelIndex index = indexOfItem(*f.tree(), f.tree()->findPacketItem(1, 5), QModelIndex());
        QVERIFY(index.isValid());
        tip = index.data(Qt::ToolTipRole).toString();
    } else if (place == QLatin1String("command button")) {
        ZmtCommandButton button({QStringLiteral("Power"), text});
        tip = button.toolTip();
    } else {
        // The packet's name, from its description file, comes before the value in the tip.
        GadgetFixture f(QStringLiteral("SENSOR"), text);
        const QString look =
            QStringLiteral("<GadVisualStyle>led</GadVisualStyle><GadVisualPos>9,9</GadVisualPos>");
        f.write("resources/gadgets/g.gad",
                GadgetFixture::gadgetXml(
                    "visual_pss_probe",
                    GadgetFixture::input("<GadDevAddress>1</GadDevAddress>", 5, "x", "x", look), QString()));
        GadgetsMaster master(f.tree());
        auto gadget = master.findGadget(QStringLiteral("visual_pss_probe")).objectCast<VisualGadget>();
        QVERIFY(gadget);
        master.slotNewData(f.record(1, 5, {{0, 7}, {1, 8}}));
        QVERIFY(!gadget->inputItems(0).isEmpty() && gadget->inputItems(0).first());
        tip = gadget->inputItems(0).first()->toolTip();
    }
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Shown near the top left corner, so its size, not its position, decides whether it stays on
    // the screen.
    QToolTip::showText(screen.topLeft() + QPoint(10, 10), tip);
    QTRY_VERIFY(QToolTip::isVisible());
    QWidget *label = nullptr;
    // QTipLabel is the widget Qt uses for tool tips; its frame size is what appears on the screen.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->inherits("QTipLabel") && w->isVisible())
            label = w;
    QVERIFY(label);
    const QSize size = label->frameGeometry().size();
    QStringList asked;
    const QString shown = shownText(QToolTip::text(), Qt::AutoText, &asked);
    QToolTip::hideText();
    const QString where = QStringLiteral("tip %1 x %2 on a screen of %3 x %4")
                              .arg(size.width())
                              .arg(size.height())
                              .arg(screen.width())
                              .arg(screen.height());
    QVERIFY2(size.width() <= screen.width(), qPrintable(where));
    QVERIFY2(size.height() <= screen.height(), qPrintable(where));
    if (place == QLatin1String("gadget")) {
        // Whatever is cut, the value the tip is for stays.
        QVERIFY2(shown.endsWith(QStringLiteral("\n   Value: 7\n")), qPrintable(shown.right(100)));
        // At most MaxTipCharacters plus one, the room of one ellipsis.
        QVERIFY(shown.size() <= OutsideText::MaxTipCharacters + 1);
        // Only a text under half the limit is sure to appear whole beside the tip's other lines.
        if (text.size() < OutsideText::MaxTipCharacters / 2)
            QVERIFY(shown.contains(text));
        return;
    }
    // A cut text keeps MaxTipCharacters characters and gains one ellipsis (U+2026), so a 100 KB
    // text shows MaxTipCharacters + 1 characters, while a text within the limit shows itself.
    QCOMPARE(shown.size(), qMin(text.size(), int(OutsideText::MaxTipCharacters) + 1));
    if (text.size() > OutsideText::MaxTipCharacters)
        QCOMPARE(shown, text.left(OutsideText::MaxTipCharacters) + QChar(0x2026));
    else
        QCOMPARE(shown, text);
}

QTEST_MAIN(TstShownAsText)
#include "tst_shown_as_text.moc"
