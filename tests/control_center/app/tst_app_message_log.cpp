// The regular log of a running control center read back with File > Open log in another one: each
// own command is one row with its outcome, as the History showed it. Against the real
// zelmont_server's test connector, and with the link down.

#include "control_center_app.h"
#include "free_loopback_port.h"
#include "gateway_process.h"
#include "log_importer.h"
#include "main_window.h"
#include "model_fixture.h"
#include "queue_file_format.h"
#include "quiet_operator_dialogs.h"
#include "read_only_table_model.h"
#include "regular_log_format.h"
#include "telbus_log.h"
#include "telbus_table_model.h"
#include "telbus_table_record.h"

#include <QDirIterator>
#include <QScopeGuard>
#include <QtTest>

#include <ctime>
#include <functional>

namespace {

using RecordPtr = QSharedPointer<TelbusTableRecord>;

// The lines of a file after its first (the header), without empty ones.
QStringList linesAfterHeader(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {QStringLiteral("(cannot read %1)").arg(path)};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(1);
}

// The status column of each regular log line.
QStringList statusColumn(const QStringList &lines)
{
    QStringList out;
    for (const QString &line : lines)
        out << line.section(QLatin1Char(';'), 7, 7);
    return out;
}

QString statusOf(const TelbusTableRecord &r)
{
    return TelbusTableRecord::statusText(r.status);
}

// File > Open log of path in a control center of its own (headless, no gateway, local time off):
// the History's rows as row(record) gives them (by default their status texts) once the import
// has ended, or what went wrong.
QStringList importedStatuses(const ModelFixture &fx, const QString &path,
                             const std::function<QString(const TelbusTableRecord &)> &row = statusOf)
{
    auto *dialogs = new QuietOperatorDialogs;
    ControlCenterApp app;
    app.setOperatorDialogs(std::unique_ptr<OperatorDialogs>(dialogs));
    if (!app.start({"zelmont_app", "DisableGUI", "1", "HistoryLog", fx.path("import-logs"), "UseLocalTime",
                    "0", "serverAddress", "127.0.0.1", "serverPort", QString::number(freeLoopbackPort())}))
        return {QStringLiteral("(start-up failed)")};
    QSignalSpy done(app.mainWindow()->logImporter(), &LogImporter::importFinished);
    dialogs->multiFileAnswers = {QStringList{path}};
    app.mainWindow()->openLog();
    if (done.isEmpty() && !done.wait(10000))
        return {QStringLiteral("(the import did not end)")};
    QStringList out;
    const TelbusTableModel *history = app.mainWindow()->historyModel().data();
    for (int r = 0; r < history->count(); ++r)
        out << row(*history->recordAtRow(r));
    return out;
}

} // namespace

class TestAppMessageLog : public QObject
{
    Q_OBJECT

private slots:
    void queueRunImportsAsOneRowPerCommand();
    void refusedCommandImportsAsOneFailedRow();
    void commandWithoutOutcomeImportsAsSending();
    void savedHistoryReadsBackAsItWas();
};

// A headless run of a two-command queue: each command's line at hand-out (no status word) and its
// echo's line ("OK"); the structured log holds one line per command.
void TestAppMessageLog::queueRunImportsAsOneRowPerCommand()
{
    if (!QFile::exists(GatewayProcess::serverBinary()))
        QSKIP("zelmont_server is not built in this tree");
    GatewayProcess gateway;
    QVERIFY(gateway.start({{"Interface", "TEST"}, {"TestConnectorLoopback", "0"}}));
    ModelFixture fx;
    QByteArray text;
    for (const QString notes : {"first", "second"}) {
        const RecordPtr r = fx.command(notes);
        r->delay = notes == QLatin1String("first") ? 0.0 : 0.2;
        text += QueueFileFormat::textLine(*r).toUtf8();
    }
    ModelFixture::write("q.que", text);

    QString logPath;
    {
        ControlCenterApp app;
        QList<int> exits;
        app.setExitHandler([&exits](int code) { exits << code; });
        QVERIFY(app.start({"zelmont_app", "DisableGUI", "1", "EnableQueue", "1", "AutoLoadQueue", "q.que",
                           "AutoExitQueue", "1", "HistoryLog", fx.path("logs"), "EnableStructuredLog", "1",
                           "serverAddress", "127.0.0.1", "serverPort", QString::number(gateway.port)}));
        QTRY_COMPARE_WITH_TIMEOUT(exits, QList<int>{int(ControlCenterApp::ExitOk)}, 20000);
        logPath = app.messageLog()->regularLogPath();
        const TelbusTableModel *history = app.mainWindow()->historyModel().data();
        QCOMPARE(history->count(), 2);
    }
    const QStringList lines = linesAfterHeader(logPath);
    QCOMPARE(statusColumn(lines), (QStringList{"", "OK", "", "OK"}));

    int structuredLines = 0;
    QDirIterator it(fx.path("logs"), {QStringLiteral("*.ssv")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QStringList ssv = linesAfterHeader(it.next()).mid(1); // the second header line
        for (const QString &line : ssv)
            QVERIFY2(line.contains(QLatin1String(";O;")) && line.contains(QLatin1String(";OK;")),
                     qPrintable(line));
        structuredLines += ssv.size();
    }
    QCOMPARE(structuredLines, 2);

    QCOMPARE(importedStatuses(fx, logPath), (QStringList{"Sent", "Sent"}));
}

// With the link down the command is refused at once: its hand-out line and the refusal's line
// become one failed row.
void TestAppMessageLog::refusedCommandImportsAsOneFailedRow()
{
    ModelFixture fx;
    QString logPath;
    {
        ControlCenterApp app;
        QVERIFY(app.start({"zelmont_app", "DisableGUI", "1", "HistoryLog", fx.path("logs"), "serverAddress",
                           "127.0.0.1", "serverPort", QString::number(freeLoopbackPort())}));
        logPath = app.messageLog()->regularLogPath();
        TelbusTableModel *history = app.mainWindow()->historyModel().data();
        const RecordPtr cmd = fx.command();
        cmd->status = TelbusTableRecord::WAITSEND;
        history->slotInsertFromQue(cmd);
        QTRY_VERIFY(history->count() == 1 && history->recordAtRow(0)->status == TelbusTableRecord::SENTERR);
        QTRY_COMPARE(linesAfterHeader(logPath).size(), 2);
    }
    QCOMPARE(statusColumn(linesAfterHeader(logPath)), (QStringList{"", "ERR"}));
    QCOMPARE(importedStatuses(fx, logPath), QStringList{"Error tx"});
}

// A command whose echo never came (the program quit first): its hand-out line alone.
void TestAppMessageLog::commandWithoutOutcomeImportsAsSending()
{
    ModelFixture fx;
    const RecordPtr cmd = fx.command();
    cmd->direction = TelbusTableRecord::DIR_OUT;
    cmd->status = TelbusTableRecord::WAITTX;
    const QDateTime t(QDate(2024, 5, 1), QTime(10, 20, 30), Qt::UTC);
    ModelFixture::write(
        "old.csv", (RegularLogFormat::header() + '\n' + RegularLogFormat::sentLine(*cmd, t) + '\n').toUtf8());
    QCOMPARE(importedStatuses(fx, fx.path("old.csv")), QStringList{"Sending"});
}

// One command sent three times (still "Sending", then "Sent" 10 s later, then "Error tx" 20 s
// later) and a received reply, saved with File > Save log as and opened again: the same rows, in
// the same order, with the same statuses and times. Local time is off, in a zone far from UTC.
void TestAppMessageLog::savedHistoryReadsBackAsItWas()
{
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "Pacific/Kiritimati");
    tzset();
    const auto restoreZone = qScopeGuard([&] {
        if (hadZone)
            qputenv("TZ", zone);
        else
            qunsetenv("TZ");
        tzset();
    });

    ModelFixture fx;
    const QDateTime t0(QDate(2024, 5, 1), QTime(23, 59, 50, 125), Qt::UTC);
    const auto rowText = [](const TelbusTableRecord &r) {
        return QStringLiteral("%1 %2 %3")
            .arg(TelbusTableRecord::directionText(r.direction), TelbusTableRecord::statusText(r.status),
                 r.created.toUTC().toString(Qt::ISODateWithMs));
    };
    QStringList saved;
    {
        auto *dialogs = new QuietOperatorDialogs;
        ControlCenterApp app;
        app.setOperatorDialogs(std::unique_ptr<OperatorDialogs>(dialogs));
        QVERIFY(
            app.start({"zelmont_app", "DisableGUI", "1", "HistoryLog", fx.path("logs"), "UseLocalTime", "0",
                       "serverAddress", "127.0.0.1", "serverPort", QString::number(freeLoopbackPort())}));
        TelbusTableModel *history = app.mainWindow()->historyModel().data();
        const QList<QPair<int, int>> statuses = {{TelbusTableRecord::WAITTX, 0},
                                                 {TelbusTableRecord::SENTOK, 10},
                                                 {TelbusTableRecord::SENTERR, 20}};
        for (const auto &s : statuses) {
            const RecordPtr cmd = fx.command();
            cmd->direction = TelbusTableRecord::DIR_OUT;
            cmd->status = s.first;
            cmd->created = t0.addSecs(s.second);
            history->appendRecordCopy(cmd);
        }
        const RecordPtr reply = fx.reply();
        reply->direction = TelbusTableRecord::DIR_IN;
        reply->status = TelbusTableRecord::RXOK;
        reply->created = t0.addSecs(25);
        history->appendRecordCopy(reply);
        QCOMPARE(history->count(), 4);
        for (int r = 0; r < history->count(); ++r)
            saved << rowText(*history->recordAtRow(r));
        dialogs->fileAnswers << fx.path("saved.csv");
        app.mainWindow()->saveLog();
    }
    QCOMPARE(saved,
             (QStringList{"Out Sending 2024-05-01T23:59:50.125Z", "Out Sent 2024-05-02T00:00:00.125Z",
                          "Out Error tx 2024-05-02T00:00:10.125Z", "In Received 2024-05-02T00:00:15.125Z"}));
    QCOMPARE(importedStatuses(fx, fx.path("saved.csv"), rowText), saved);
}

QTEST_MAIN(TestAppMessageLog)
#include "tst_app_message_log.moc"
