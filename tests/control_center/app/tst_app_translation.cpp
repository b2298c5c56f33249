/*
 * Starts the whole control center in-process with each Language setting. The test checks that the
 * Russian translation loads only for a case-insensitive "ru" whose .qm file sits in translations/
 * of the working directory. Menus, standard dock titles and the Views tool bar title must switch
 * language, while tool bar object names stay fixed. Each dock's object name is its translated
 * title, and DockTitles must return the same strings. The History depth trim and the Queue's "Add
 * to rack" menu must still work through these translated lookups. A missing translation must write
 * nothing to the error log but its start line.
 */
#include "cmd_repeat_dock_widget.h"
#include "cmd_tree_dock_widget.h"
#include "command_schedule.h"
#include "control_center_app.h"
#include "dock_titles.h"
#include "editable_table_model.h"
#include "gateway_process.h"
#include "instrument_rack_dock_widget.h"
#include "main_window.h"
#include "model_fixture.h"
#include "output_dock_widget.h"
#include "quiet_operator_dialogs.h"
#include "read_only_table_model.h"
#include "telbus_fields_za_dock_widget.h"
#include "telbus_hex_dock_widget.h"
#include "telbus_history_dock_widget.h"
#include "telbus_que_dock_widget.h"
#include "telbus_table_view.h"
#include "tool_bar.h"
#include "zmt_command_button.h"

#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QtTest>

// Start-up's Language: the Russian translation from translations/ in the working directory, and
// every part that finds a dock by its translated title still finding it in Russian.
class TstAppTranslation : public QObject
{
    Q_OBJECT

private slots:
    void language_data();
    void language();
};

void TstAppTranslation::language_data()
{
    // A null string leaves the Language key out of the arguments, unlike an empty value.
    QTest::addColumn<QString>("language"); // null: the key is not given
    QTest::addColumn<bool>("qmPresent");
    QTest::addColumn<bool>("russian");
    QTest::newRow("ru") << QString("ru") << true << true;
    QTest::newRow("RU") << QString("RU") << true << true;
    QTest::newRow("rU") << QString("rU") << true << true;
    // Only the bare language code is looked up, so a country suffix falls back to English.
    QTest::newRow("ru_RU: a country suffix loads nothing") << QString("ru_RU") << true << false;
    QTest::newRow("ru without the .qm") << QString("ru") << false << false;
    QTest::newRow("no Language") << QString() << true << false;
}

void TstAppTranslation::language()
{
    QFETCH(QString, language);
    QFETCH(bool, qmPresent);
    QFETCH(bool, russian);
    ModelFixture fx; // a working directory of its own with the resources start-up reads
    if (qmPresent) {
        // Relative to the fixture's own working directory, which start-up searches for
        // translations/.
        QVERIFY(QDir().mkpath("translations"));
        QVERIFY(QFile::copy(zelmontBinDir() + "/translations/zelmont_app_ru.qm",
                            "translations/zelmont_app_ru.qm"));
    }
    ControlCenterApp app;
    // A raw pointer is kept after the app takes ownership, so the test can queue a text answer
    // later.
    auto *dialogs = new QuietOperatorDialogs;
    app.setOperatorDialogs(std::unique_ptr<OperatorDialogs>(dialogs));
    QStringList args{"zelmont_app", "EnableQueue", "1", "ErrorLogFile", "err.log", "serverAddress",
                     "127.0.0.1",   "serverPort",  "1"};
    if (!language.isNull())
        args << "Language" << language;
    QVERIFY(app.start(args));
    MainWindow *w = app.mainWindow();

    QStringList menus;
    for (QAction *a : w->menuBar()->actions())
        menus << a->text();
    QCOMPARE(menus, russian ? QStringList({"&Файл", "Вид", "&Окно", "&Утилиты", "&Справка"})
                            : QStringList({"&File", "View", "&Window", "&Utilities", "&Help"}));

    // English names only label a failure when one of the standard docks is missing.
    const QStringList english{"Tree",    "Hex View", "Queue",  "Command Schedule",
                              "History", "Fields",   "Output", "Repeat command"};
    const QStringList titles = russian
                                   ? QStringList{"Дерево",  "Hex-просмотр", "Очередь", "Расписание команд",
                                                 "История", "Поля",         "Вывод",   "Повтор команды"}
                                   : english;
    const QList<QDockWidget *> standard{w->treeDock(),    w->hexDock(),    w->queueDock(),  w->scheduleDock(),
                                        w->historyDock(), w->fieldsDock(), w->outputDock(), w->repeatDock()};
    const QStringList lookedUp{DockTitles::tree(),     DockTitles::hexView(),      DockTitles::queue(),
                               DockTitles::schedule(), DockTitles::history(),      DockTitles::fields(),
                               DockTitles::output(),   DockTitles::repeatCommand()};
    // DockTitles must return exactly the object names the docks were given, in the current
    // language.
    QCOMPARE(lookedUp, titles);
    for (int i = 0; i < titles.size(); ++i) {
        QVERIFY2(standard.at(i), qPrintable(english.at(i)));
        QCOMPARE(standard.at(i)->objectName(), titles.at(i));
        // The dock registry finds each standard dock under its translated title.
        QCOMPARE(w->docks().find(titles.at(i)), standard.at(i));
    }
    // Tool bars keep their names in every language: the saved layout finds them by name.
    QStringList toolBars;
    for (QToolBar *bar : w->findChildren<QToolBar *>(QString(), Qt::FindDirectChildrenOnly))
        toolBars << bar->objectName();
    // These fixed object names let a saved layout restore the tool bars whatever the language.
    for (const char *name : {"Views", "Telbus server connection tool bar", "Log control tool bar"})
        QVERIFY2(toolBars.contains(name), name);
    QCOMPARE(w->viewsToolBar()->windowTitle(), QString(russian ? "Панели" : "Views"));

    // The depth trim finds the History and the repeat list under their translated titles.
    TelbusTableModel *history = w->historyModel().data();
    // Twelve rows against a depth of ten: the trim must drop two even while a History row is
    // current.
    ModelFixture::fill(history, fx, 12);
    history->setMaxDepth(10);
    w->historyDock()->view()->setCurrentIndex(history->index(5, 0));
    w->queueDock()->trimHistoryTables();
    QCOMPARE(history->rowCount(), 10);

    // "Add to rack" is offered by the Queue found by its translated title, and makes the button.
    InstrumentRackDockWidget *rack = w->addNamedRack("Power", Qt::RightDockWidgetArea);
    QVERIFY(rack);
    TelbusTableModel *queue = w->queueModel().data();
    ModelFixture::fill(queue, fx, 2);
    // A selected Queue row is needed for the context menu to offer its rows to a rack.
    w->queueDock()->selectionModel()->select(queue->index(0, 0),
                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QScopedPointer<QMenu> menu(w->queueDock()->buildContextMenu(nullptr));
    QMenu *toRack = nullptr;
    for (QAction *a : menu->actions())
        if (a->menu() && a->text() == (russian ? "Добавить в стойку" : "Add to rack"))
            toRack = a->menu();
    QVERIFY(toRack);
    // The only rack in the window is the one added above, so the submenu has exactly one entry.
    QCOMPARE(toRack->actions().size(), 1);
    QCOMPARE(toRack->actions().first()->text(), QString("Power"));
    // Queued as the answer to the text prompt the rack action raises, so no dialog waits.
    dialogs->textAnswers << QString("Ping");
    toRack->actions().first()->trigger();
    QCOMPARE(rack->findChildren<ZmtCommandButton *>().size(), 1);

    // Not loading the translation is no error: the error log holds its start line only (and the
    // offscreen platform's own notes).
    QFile log("err.log");
    QVERIFY(log.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList lines = QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
    // Drops lines containing propagateSizeHints, which the offscreen platform prints itself.
    lines = lines.filter(QRegularExpression("^(?!.*propagateSizeHints)"));
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.first().contains("Application started at"));
}

QTEST_MAIN(TstAppTranslation)
#include "tst_app_translation.moc"
