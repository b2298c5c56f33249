#include "control_center_app.h"
#include "dock_titles.h"
#include "free_loopback_port.h"
#include "instrument_rack_dock_widget.h"
#include "main_window.h"
#include "quiet_operator_dialogs.h"
#include "sample_resources.h"
#include "telbus_config_data.h"
#include "telbus_fields_za_dock_widget.h"
#include "telbus_history_dock_widget.h"
#include "telbus_packet_record.h"
#include "telbus_que_dock_widget.h"
#include "telbus_table_record.h"
#include "telbus_table_view.h"
#include "telbus_test_message.h"
#include "tree_item.h"
#include "tree_model.h"
#include "zmt_command_button.h"
#include "zmt_custom_plot.h"
#include "zmt_field_view.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

// The control center as a new operator first sees it, on the project's sample resources, in a
// 1024 x 768 window: nothing squeezed, nothing on top of anything else, the History readable.
class tst_FirstLayout : public QObject
{
    Q_OBJECT

private slots:
    void readableAt1024x768_data();
    void readableAt1024x768();
    void layoutFitsTheScreen();
    void powerRackWholeAt1280x800();
};

namespace {

QString where(const QWidget *w)
{
    QStringList path;
    for (const QWidget *p = w; p; p = p->parentWidget())
        path.prepend(QStringLiteral("%1(%2)").arg(p->metaObject()->className(), p->objectName()));
    return path.join(QLatin1Char('/'));
}

bool isChecked(const QWidget *w)
{
    // A spin box's or combo box's own editor is sized by its owner, which is checked instead.
    if (qobject_cast<const QAbstractSpinBox *>(w->parentWidget()) ||
        qobject_cast<const QComboBox *>(w->parentWidget()))
        return false;
    return qobject_cast<const QPushButton *>(w) || qobject_cast<const QCheckBox *>(w) ||
           qobject_cast<const QLabel *>(w) || qobject_cast<const QLineEdit *>(w);
}

// The command of the map with the most fields: the Fields dock at its fullest.
TreeItem *largestCommand(TreeItem *item)
{
    TreeItem *best =
        item->isPacketLeaf() && item->packet->PacType == TelbusPacketRecord::COMMAND ? item : nullptr;
    for (TreeItem *child : qAsConst(item->children)) {
        TreeItem *found = largestCommand(child);
        if (found && (!best || found->packet->fieldList().size() > best->packet->fieldList().size()))
            best = found;
    }
    return best;
}

// A widget's minimum size hint; where a size is fixed on purpose, the room its text needs.
QSize neededSize(const QWidget *w)
{
    QSize min = w->minimumSizeHint();
    const auto *button = qobject_cast<const QPushButton *>(w);
    const QSize text =
        button ? button->fontMetrics().size(Qt::TextShowMnemonic, button->text()) + QSize(4, 2) : QSize();
    if (w->minimumWidth() == w->maximumWidth())
        min.setWidth(button ? text.width() : 0);
    if (w->minimumHeight() == w->maximumHeight())
        min.setHeight(button ? text.height() : 0);
    return min;
}

} // namespace

void tst_FirstLayout::readableAt1024x768_data()
{
    QTest::addColumn<QString>("queue");
    QTest::addColumn<bool>("layoutFile");
    QTest::addColumn<int>("racks");     // tabbed onto the History at start-up
    QTest::addColumn<QString>("front"); // a dock the operator brings to the front, or none
    QTest::newRow("queue off, shipped layout") << "0" << true << 0 << QString();
    QTest::newRow("queue on, shipped layout") << "1" << true << 0 << QString();
    QTest::newRow("queue off, no layout file") << "0" << false << 0 << QString();
    QTest::newRow("queue on, no layout file") << "1" << false << 0 << QString();
    QTest::newRow("two racks, shipped layout") << "0" << true << 2 << QString();
    QTest::newRow("two racks, no layout file") << "1" << false << 2 << QString();
    QTest::newRow("Queue in front") << "1" << false << 0 << DockTitles::queue();
    QTest::newRow("Command Schedule in front") << "1" << false << 0 << DockTitles::schedule();
    QTest::newRow("Hex View in front") << "0" << true << 0 << DockTitles::hexView();
    QTest::newRow("Repeat command in front") << "0" << true << 0 << DockTitles::repeatCommand();
}

void tst_FirstLayout::readableAt1024x768()
{
    QFETCH(QString, queue);
    QFETCH(bool, layoutFile);
    QFETCH(int, racks);
    QFETCH(QString, front);
    // The working folder goes back however the case ends.
    SampleResources sample;
    QVERIFY(sample.copied);
    QDir().mkpath("resources/racks");
    const int shipped = QDir("resources/racks").entryList({"*.zir"}, QDir::Files).size(); // the sample's own
    for (int i = 0; i < racks; ++i) {
        InstrumentRackDockWidget rack(QStringLiteral("Rack%1").arg(i));
        rack.setRackName(QStringLiteral("Rack%1").arg(i));
        QVERIFY(rack.writeRackFile(QStringLiteral("resources/racks/rack%1.zir").arg(i)));
    }
    {
        ControlCenterApp app;
        app.setOperatorDialogs(std::unique_ptr<OperatorDialogs>(new QuietOperatorDialogs));
        QStringList args{"zelmont_app",
                         "EnableQueue",
                         queue,
                         "serverAddress",
                         "127.0.0.1",
                         "serverPort",
                         QString::number(freeLoopbackPort())};
        if (!layoutFile)
            args << "StartLayout"
                 << ""
                 << "AltLayout1"
                 << "";
        QVERIFY(app.start(args));
        MainWindow *w = app.mainWindow();
        QCOMPARE(w->racks().size(), shipped + racks);
        QVERIFY(!w->windowIcon().availableSizes().isEmpty()); // the program's own icon, from its resources
        QVERIFY(QTest::qWaitForWindowExposed(w));
        // A restored state keeps the splitter sizes of the screen it was saved on; a resize lays the
        // docks out again for this screen's fonts.
        w->resize(1100, 800);
        QTRY_COMPARE(w->size(), QSize(1100, 800));
        w->resize(1024, 768);
        QTRY_COMPARE(w->size(), QSize(1024, 768));
        QApplication::processEvents();
        TreeItem *command = largestCommand(app.tree()->rootItem());
        QVERIFY(command);
        w->fieldsDock()->slotUpdateFromTreeItem(command);
        if (!front.isEmpty()) {
            QDockWidget *dock = w->docks().find(front);
            QVERIFY(dock);
            dock->show();
            dock->raise();
        }
        QApplication::processEvents();
        if (layoutFile)
            QVERIFY(QFile::exists(app.config()->getParmValue("StartLayout")));

        // Laid out once the posted layout requests have run: the last fault found, or nothing.
        const auto fault = [w, front]() -> QString {
            int docks = 0;
            for (const QString &title : {DockTitles::tree(), DockTitles::hexView(), DockTitles::queue(),
                                         DockTitles::schedule(), DockTitles::history(), DockTitles::fields(),
                                         DockTitles::output(), DockTitles::repeatCommand()}) {
                QDockWidget *dock = w->docks().find(title);
                if (!dock)
                    return title + QStringLiteral(" missing");
                if (dock->visibleRegion().isEmpty())
                    continue; // hidden, or behind another tab
                ++docks;
                if (!w->rect().contains(QRect(dock->mapTo(w, QPoint()), dock->size())))
                    return title + QStringLiteral(" outside the window");
                for (QWidget *child : dock->findChildren<QWidget *>()) {
                    if (!child->isVisible() || child->isWindow())
                        continue;
                    if (isChecked(child)) {
                        const QSize min = neededSize(child);
                        if (child->width() < min.width() || child->height() < min.height())
                            return QStringLiteral("%1 is %2x%3, needs %4x%5")
                                .arg(where(child))
                                .arg(child->width())
                                .arg(child->height())
                                .arg(min.width())
                                .arg(min.height());
                        // Whole inside its parent (a scrolled field editor excepted).
                        if (!qobject_cast<QAbstractScrollArea *>(child->parentWidget()->parentWidget()) &&
                            !child->parentWidget()->rect().contains(child->geometry()))
                            return where(child) + QStringLiteral(" cut off");
                    }
                    for (QObject *o : child->parentWidget()->children()) {
                        auto *sibling = qobject_cast<QWidget *>(o);
                        if (sibling && sibling != child && sibling->isVisible() && !sibling->isWindow() &&
                            (isChecked(child) || isChecked(sibling)) &&
                            child->geometry().intersects(sibling->geometry()))
                            return where(child) + QStringLiteral(" overlaps ") + where(sibling);
                    }
                }
            }
            if (!front.isEmpty() && w->docks().find(front)->visibleRegion().isEmpty())
                return front + QStringLiteral(" not shown");
            return docks >= 4 ? QString() : QStringLiteral("only %1 docks shown").arg(docks);
        };
        QTRY_COMPARE(fault(), QString());

        TelbusTableView *history = w->historyDock()->view();
        const int rows = history->viewport()->height() / history->verticalHeader()->defaultSectionSize();
        QVERIFY2(rows >= 10, qPrintable(QString::number(rows)));
        QCOMPARE(w->historyDock()->visibleRegion().isEmpty(), false);
    }
}

// Whatever the layout file says, and whatever room the racks asked for while they were put back,
// the window fits the screen it starts on: a first start, then a start that reads the layout the
// first one wrote at quit, on the sample resources with the "Power" rack.
void tst_FirstLayout::layoutFitsTheScreen()
{
    SampleResources sample;
    QVERIFY(sample.copied);
    QVERIFY(QFile::exists("resources/racks/power.zir"));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    for (const char *start : {"first start", "second start", "third start"}) {
        ControlCenterApp app;
        app.setOperatorDialogs(std::unique_ptr<OperatorDialogs>(new QuietOperatorDialogs));
        QVERIFY(app.start({"zelmont_app", "serverAddress", "127.0.0.1", "serverPort",
                           QString::number(freeLoopbackPort())}));
        MainWindow *w = app.mainWindow();
        QCOMPARE(w->racks().size(), 1);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QApplication::processEvents();
        const auto where = [&] {
            const QRect f = w->frameGeometry();
            return QStringLiteral("%1: window %2x%3 at %4,%5 on a screen of %6x%7")
                .arg(QLatin1String(start))
                .arg(f.width())
                .arg(f.height())
                .arg(f.x())
                .arg(f.y())
                .arg(screen.width())
                .arg(screen.height());
        };
        // On the screen, and no larger than the screen, or than the docks' own minimum where
        // that is larger (on the offscreen test screen, 800 x 600 with large fonts).
        const QSize frame = w->frameGeometry().size() - w->size();
        const QSize most = screen.size().expandedTo(w->minimumSize() + frame);
        QVERIFY2(w->frameGeometry().size().boundedTo(most) == w->frameGeometry().size(), qPrintable(where()));
        QVERIFY2(screen.contains(w->frameGeometry().topLeft()), qPrintable(where()));
        QVERIFY2(w->frameGeometry().intersected(screen) == w->frameGeometry() ||
                     w->frameGeometry().size() == most,
                 qPrintable(where()));
        // The restored docks keep their tabs: the window is not the height of docks stacked up.
        QVERIFY2(w->minimumSize().height() < 800, qPrintable(where()));
        w->slotOnClose(); // File > Quit writes the start layout
        QVERIFY(QFile::exists(app.config()->getParmValue("StartLayout")));
    }
}

// The sample rack "Power" in the shipped layout at 1280 x 800: its plots, watches and Ping button
// all within the rack's view, nothing to scroll to; the OBC's voltage in decimal.
void tst_FirstLayout::powerRackWholeAt1280x800()
{
    SampleResources sample;
    QVERIFY(sample.copied);
    ControlCenterApp app;
    app.setOperatorDialogs(std::unique_ptr<OperatorDialogs>(new QuietOperatorDialogs));
    QVERIFY(app.start(
        {"zelmont_app", "serverAddress", "127.0.0.1", "serverPort", QString::number(freeLoopbackPort())}));
    MainWindow *w = app.mainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    // The offscreen test screen is smaller: the window is made 1280 x 800 by hand.
    w->resize(1280, 800);
    QTRY_COMPARE(w->size(), QSize(1280, 800));
    QCOMPARE(w->racks().size(), 1);
    InstrumentRackDockWidget *rack = w->racks().first();
    QCOMPARE(rack->objectName(), QStringLiteral("Power"));
    rack->raise();

    QByteArray status(20, '\0');
    status[0] = char(0x1E); // Voltage_mV 7800, big-endian
    status[1] = char(0x78);
    auto rec = QSharedPointer<TelbusTableRecord>::create();
    rec->setMessage(telbusMessage(0x21, 10, 1, status));
    rec->decodeMessage(app.tree().data(), true);
    w->slotIncomingMsgHandle(rec);
    QCOMPARE(rack->fieldWatches().size(), 3);
    QCOMPARE(rack->fieldWatches().first()->text(), QStringLiteral("7800"));

    QScrollArea *view = rack->form().scrollArea;
    QList<QWidget *> parts;
    for (ZmtCustomPlot *plot : rack->plots())
        parts << plot;
    for (ZmtFieldView *watch : rack->fieldWatches())
        parts << watch;
    for (ZmtCommandButton *button : rack->commandButtons())
        parts << button;
    QCOMPARE(parts.size(), 2 + 3 + 1);
    const auto fault = [&]() -> QString {
        if (rack->visibleRegion().isEmpty())
            return QStringLiteral("the rack is not in front");
        if (view->horizontalScrollBar()->maximum() > 0 || view->verticalScrollBar()->maximum() > 0)
            return QStringLiteral("the rack scrolls: view %1x%2, content %3x%4")
                .arg(view->viewport()->width())
                .arg(view->viewport()->height())
                .arg(view->widget()->width())
                .arg(view->widget()->height());
        for (QWidget *part : qAsConst(parts)) {
            const QRect inView(part->mapTo(view->viewport(), QPoint()), part->size());
            if (!part->isVisible() || !view->viewport()->rect().contains(inView))
                return part->metaObject()->className() +
                       QStringLiteral(" %1 outside the view").arg(part->objectName());
        }
        return QString();
    };
    QTRY_COMPARE(fault(), QString());
}

QTEST_MAIN(tst_FirstLayout)
#include "tst_first_layout.moc"
