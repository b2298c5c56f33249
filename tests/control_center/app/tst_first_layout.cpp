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
#include "telbus_table_view.h"
#include "tree_item.h"
#include "tree_model.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

// The control center as a new operator first sees it, on the project's sample resources, in a
// 1024 x 768 window: nothing squeezed, nothing on top of anything else, the History readable.
class tst_FirstLayout : public QObject
{
    Q_OBJECT

private slots:
    void readableAt1024x768_data();
    void readableAt1024x768();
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

QTEST_MAIN(tst_FirstLayout)
#include "tst_first_layout.moc"
