// Names and descriptions from files shown where Qt would take them as rich text: tool tips and
// message boxes show them as the text they are, and load nothing a tag names.

#include "dock_tab_tool_tips.h"
#include "gadget_fixture.h"
#include "gadget_graphics_item.h"
#include "gadgets_master.h"
#include "instrument_rack_dock_widget.h"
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
    QStringList asked;

protected:
    QVariant loadResource(int type, const QUrl &name) override
    {
        asked << name.toString();
        return QTextDocument::loadResource(type, name);
    }
};

// What Qt shows for a text in a place that takes rich text when it looks like rich text; the
// resources it asked for go to `asked`.
QString shownText(const QString &text, Qt::TextFormat format, QStringList *asked)
{
    const bool rich = format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
    if (!rich)
        return text;
    ProbeDocument doc;
    doc.setHtml(text);
    doc.documentLayout()->documentSize(); // lays out, loading images
    *asked += doc.asked;
    QString plain = doc.toPlainText();
    plain.replace(QChar::Nbsp, QLatin1Char(' '));
    return plain;
}

struct Shown
{
    QString text;
    Qt::TextFormat format = Qt::AutoText;
};

// The message box that `open` shows through the dialogs, as it stood on screen.
Shown shownBox(const std::function<void()> &open)
{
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
    QTimer::singleShot(5000, [] {
        if (QWidget *w = QApplication::activeModalWidget())
            w->close();
    });
    open();
    if (!found)
        seen.text = QStringLiteral("(no box shown)");
    return seen;
}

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
};

void TstShownAsText::shownAsItReads_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("text");
    const QStringList places{"tree row",    "command button", "gadget",   "views button", "dock tab",
                             "information", "warning",        "critical", "question"};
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
        TreeItem *leaf = f.tree()->findPacketItem(1, 5);
        QVERIFY(leaf && leaf->packet);
        QCOMPARE(leaf->packet->PacName, text);
        if (place == QLatin1String("tree row")) {
            const QModelIndex index = indexOfItem(*f.tree(), leaf, QModelIndex());
            QVERIFY(index.isValid());
            shown = shownText(index.data(Qt::ToolTipRole).toString(), Qt::AutoText, &asked);
            QCOMPARE(shown, text);
        } else {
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
            master.slotNewData(f.record(1, 5, {{0, 7}, {1, 8}}));
            QVERIFY(!gadget->inputItems(0).isEmpty() && gadget->inputItems(0).first());
            shown = shownText(gadget->inputItems(0).first()->toolTip(), Qt::AutoText, &asked);
            // The tip's own lines stay lines; the names read as they are.
            const QStringList lines = shown.split(QLatin1Char('\n'));
            QVERIFY2(lines.size() >= 3, qPrintable(shown));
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
        auto *button = qobject_cast<QToolButton *>(bar.widgetForAction(rack.actionShow));
        QVERIFY(button);
        shown = shownText(button->toolTip(), Qt::AutoText, &asked);
        QCOMPARE(shown, text);
    } else if (place == QLatin1String("dock tab")) {
        // A rack tabbed with another dock: the tab bar's tool tip as it pops up.
        QMainWindow window;
        new DockTabToolTips(&window);
        auto *rack = new InstrumentRackDockWidget(QStringLiteral("rack"), &window);
        rack->setRackName(text);
        auto *other = new QDockWidget(QStringLiteral("History"), &window);
        window.addDockWidget(Qt::RightDockWidgetArea, other);
        window.addDockWidget(Qt::RightDockWidgetArea, rack);
        window.tabifyDockWidget(other, rack);
        // Narrow, so that the tabs are squeezed and the tab bar shows the title as a tool tip.
        window.resize(160, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTabBar *bar = nullptr;
        int tab = -1;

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
        shown = shownText(box.text, box.format, &asked);
        QCOMPARE(shown, message);
    }
    QVERIFY2(asked.isEmpty(), qPrintable(asked.join(QLatin1Char(' '))));
}

QTEST_MAIN(TstShownAsText)
#include "tst_shown_as_text.moc"
