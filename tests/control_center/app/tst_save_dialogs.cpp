// Every save dialog of the control center, in a running control center (headless, its prompts
// scripted): a name typed without its ending asks before the completed name replaces a file, and
// a name that is only its ending writes nothing.

#include "command_schedule.h"
#include "control_center_app.h"
#include "free_loopback_port.h"
#include "instrument_rack_dock_widget.h"
#include "log_tool_bar.h"
#include "main_window.h"
#include "model_fixture.h"
#include "quiet_operator_dialogs.h"
#include "read_only_table_model.h"
#include "telbus_log.h"
#include "telbus_que_dock_widget.h"
#include "telbus_table_model.h"
#include "zmt_custom_plot.h"

#include <QtTest>

#include <functional>

namespace {

// Returns the marker "(missing)" when the file cannot be opened, so a comparison with expected
// content fails instead of matching an empty array.
QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

// One started control center per test row. dialogs is made on the heap because start() hands it to
// the app in a unique_ptr, while the raw pointer stays for scripting answers and reading what was
// shown.
struct Running
{
    ModelFixture fx;
    QuietOperatorDialogs *dialogs = new QuietOperatorDialogs;
    ControlCenterApp app;

    bool start()
    {
        app.setOperatorDialogs(std::unique_ptr<OperatorDialogs>(dialogs));
        // Arguments after the program name go in name, value pairs: the GUI disabled, the history
        // log under the fixture's folder, and a loopback server address with a free port.
        return app.start({"zelmont_app", "DisableGUI", "1", "HistoryLog", fx.path("logs"), "serverAddress",
                          "127.0.0.1", "serverPort", QString::number(freeLoopbackPort())});
    }

    // Each entry point with something to save, as the operator reaches it.
    void save(const QString &entry)
    {
        MainWindow *w = app.mainWindow();
        if (entry == QLatin1String("Save log as")) {
            // The history gets a record first, so the save has something to write.
            w->historyModel()->appendRecordCopy(fx.command(QStringLiteral("kept")));
            w->saveLog();
        } else if (entry == QLatin1String("message log's Save log")) {
            app.messageLog()->toolBarWidgets()->fileAction->trigger();
        } else if (entry == QLatin1String("device profile")) {
            w->saveProfile();
        } else if (entry == QLatin1String("queue")) {
            w->queueDock()->tableModel()->appendRecordCopy(fx.command(QStringLiteral("q")));
            w->queueDock()->slotBtnSavePressed();
        } else if (entry == QLatin1String("schedule")) {
            w->scheduleDock()->tableModel()->appendRecordCopy(fx.command(QStringLiteral("s")));
            w->scheduleDock()->slotBtnSavePressed();
        } else if (entry == QLatin1String("rack")) {
            // A new rack named Panel is exported at once, with no content added.
            w->addNamedRack(QStringLiteral("Panel"), Qt::RightDockWidgetArea)->slotExportRackToFile();
        } else {
            InstrumentRackDockWidget *rack =
                w->addNamedRack(QStringLiteral("Panel"), Qt::RightDockWidgetArea);
            CustomPlotSettings s;
            s.title = QStringLiteral("P");
            s.xMax = 60000;
            // Both plot entries use a fresh rack holding one titled plot with an x range of 60000,
            // resized to 200 x 100 before saving.
            ZmtCustomPlot *plot = rack->createCustomPlot(s);
            plot->resize(200, 100);
            if (entry == QLatin1String("plot picture"))
                plot->savePlotToFile();
            else
                plot->savePlotToCSV();
        }
    }
};

// Each entry point with the ending its save dialog adds; both tests build their rows from this one
// list, so an entry added here is checked both ways.
void addEntryRows(const std::function<void(const char *entry, const char *ending)> &add)
{
    add("Save log as", ".csv");
    add("message log's Save log", ".csv");
    add("device profile", ".tar");
    add("queue", ".que");
    add("schedule", ".sch");
    add("rack", ".zir");
    add("plot picture", ".png");
    add("plot data", ".csv");
}

} // namespace

class TstSaveDialogs : public QObject
{
    Q_OBJECT

private slots:
    void typedWithoutEndingAsksBeforeReplacing_data();
    void typedWithoutEndingAsksBeforeReplacing();
    void onlyItsEndingWritesNothing_data();
    void onlyItsEndingWritesNothing();
};

void TstSaveDialogs::typedWithoutEndingAsksBeforeReplacing_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("ending");
    QTest::addColumn<bool>("replace"); // the answer to the question
    addEntryRows([](const char *entry, const char *ending) {
        // Two rows per entry, one for each answer to the replace question.
        QTest::addRow("%s, declined", entry) << entry << ending << false;
        QTest::addRow("%s, accepted", entry) << entry << ending << true;
    });
}

void TstSaveDialogs::typedWithoutEndingAsksBeforeReplacing()
{
    QFETCH(QString, entry);
    QFETCH(QString, ending);
    QFETCH(bool, replace);
    Running r;
    QVERIFY(r.start());
    // The file the typed name x becomes once the ending is added, for example x.que for the queue.
    const QString existing = r.fx.path("x" + ending);
    const QByteArray old = "an earlier file\nof two lines\n";
    ModelFixture::write(existing, old);
    // The save dialog answers with the name lacking its ending; the question, when asked, gets
    // this row's answer.
    r.dialogs->fileAnswers << r.fx.path("x");
    r.dialogs->questionAnswers << (replace ? QMessageBox::Yes : QMessageBox::No);
    r.save(entry);

    const auto questions = r.dialogs->shownOf(OperatorDialogs::Kind::Question);
    QCOMPARE(questions.size(), 1);
    QCOMPARE(questions.at(0).text, "x" + ending + " already exists. Replace it?");
    // The question must carry the same title as the save dialog that led to it.
    QCOMPARE(questions.at(0).title, r.dialogs->shownOf(OperatorDialogs::Kind::SaveFile).at(0).title);
    if (entry == QLatin1String("message log's Save log")) {
        // The log writes into its file at the next line: the path is what it would replace.
        QCOMPARE(r.app.messageLog()->regularLogPath() == existing, replace);
        // Whatever the answer, the old content stays in place.
        QCOMPARE(bytesOf(existing), old);
        return;
    }
    // The other entries write at once: an accepted replace changes the bytes, a declined one keeps
    // them.
    if (replace)
        QVERIFY(bytesOf(existing) != old);
    else
        QCOMPARE(bytesOf(existing), old);
}

void TstSaveDialogs::onlyItsEndingWritesNothing_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("ending");
    addEntryRows([](const char *entry, const char *ending) {
        QTest::addRow("%s", entry) << entry << ending;
        // Upper-case endings, such as .QUE, must count as only the ending too.
        QTest::addRow("%s, upper case", entry) << entry << QString::fromLatin1(ending).toUpper();
    });
}

void TstSaveDialogs::onlyItsEndingWritesNothing()
{
    QFETCH(QString, entry);
    QFETCH(QString, ending);
    Running r;
    QVERIFY(r.start());
    // Taken before the save, so the end can check that the message log did not switch files.
    const QString logPath = r.app.messageLog()->regularLogPath();
    QDir().mkpath(r.fx.path("out"));
    // The typed name is the ending alone, inside a fresh folder whose emptiness afterwards shows
    // that nothing was written; a Yes is queued in case a question came, which the count below
    // rules out.
    r.dialogs->fileAnswers << r.fx.path("out/" + ending);
    r.dialogs->questionAnswers << QMessageBox::Yes;
    r.save(entry);
    QCOMPARE(r.dialogs->count(OperatorDialogs::Kind::SaveFile), 1);
    QCOMPARE(r.dialogs->count(OperatorDialogs::Kind::Question), 0);
    // Said once, under the save's own title: a closed dialog is not taken for a save.
    const auto warnings = r.dialogs->shownOf(OperatorDialogs::Kind::Warning);
    QCOMPARE(warnings.size(), 1);
    QCOMPARE(warnings.at(0).text, QStringLiteral("A file name needs more than its ending"));
    QCOMPARE(warnings.at(0).title, r.dialogs->shownOf(OperatorDialogs::Kind::SaveFile).at(0).title);
    // Hidden entries are listed too, since a name made only of its ending starts with a dot.
    QCOMPARE(QDir(r.fx.path("out")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
    QCOMPARE(r.app.messageLog()->regularLogPath(), logPath);
}

QTEST_MAIN(TstSaveDialogs)
#include "tst_save_dialogs.moc"
