// The command schedule dock: the upload message, parameters, and saving through the prompt layer.

#include "command_schedule.h"
#include "dock_titles.h"
#include "limited_lines.h"
#include "schedule_upload.h"
#include "table_dock_harness.h"
#include "telbus_table_view.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

// Tests the schedule dock over an editable model, with the harness's dialog layer recording every
// prompt and answering file choices.
class TestCommandSchedule : public QObject
{
    Q_OBJECT

private slots:
    void uploadGoesToTheBoardAddress();
    void saveTextAndBinary();
    void validateAndSendRefuseATableWithoutImage();
    void everyScheduleFileFaultIsNamed();
};

// An empty list only warns. One row yields a scheduleReady record with message id 0xF030,
// addressed to the board address (5 by default) from the center address, with 16 data bytes and
// named "Schedule". The table itself is left as it was.
void TestCommandSchedule::uploadGoesToTheBoardAddress()
{
    TableDockHarness h;
    auto model = h.editableModel();
    auto *dock = h.addDock<CommandSchedule>(DockTitles::schedule(), model);
    QSignalSpy ready(dock, &CommandSchedule::scheduleReady);

    dock->slotBtnSendSchedulePressed();
    QCOMPARE(ready.count(), 0);
    QCOMPARE(h.dialogs.shownOf(OperatorDialogs::Kind::Warning).last().text, QStringLiteral("List is empty"));

    model->appendRecordCopy(h.fx.command(QStringLiteral("ping"))); // 2 data bytes
    dock->slotBtnSendSchedulePressed();
    QCOMPARE(ready.count(), 1);
    auto up = ready.at(0).at(0).value<QSharedPointer<TelbusTableRecord>>();
    QCOMPARE(up->msg.msg_id, quint16(0xF030));
    QCOMPARE(up->msg.dst, quint16(5));
    QCOMPARE(up->msg.src, quint16(ModelFixture::CenterAddress));
    // One command with 2 data bytes gives a 16-byte upload, the same size as the binary file
    // written in saveTextAndBinary.
    QCOMPARE(up->msg.dlen, quint16(16));
    QCOMPARE(up->packetHeader.PacName, QStringLiteral("Schedule"));
    QCOMPARE(model->count(), 1); // the table is not changed

    // A board address that is not a number keeps the previous one.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("BoardAddress \"junk\"")));
    // "junk" does not parse, so a warning naming the parameter and value is logged and the address
    // stays 5.
    dock->slotParamChanged(QStringLiteral("BoardAddress"), QStringLiteral("junk"));
    QCOMPARE(dock->boardAddress(), 5u);
    dock->slotParamChanged(QStringLiteral("BoardAddress"), QStringLiteral("0x20"));
    // The time shift parameter is passed through to the model.
    dock->slotParamChanged(QStringLiteral("SchedulerTimeShiftSec"), QStringLiteral("100"));
    QCOMPARE(model->timeShift(), 100);
    dock->slotBtnSendSchedulePressed();
    QCOMPARE(ready.last().at(0).value<QSharedPointer<TelbusTableRecord>>()->msg.dst, quint16(0x20));
}

void TestCommandSchedule::saveTextAndBinary()
{
    TableDockHarness h;
    auto model = h.editableModel();
    auto *dock = h.addDock<CommandSchedule>(DockTitles::schedule(), model);
    model->appendRecordCopy(h.fx.command(QStringLiteral("ping")));
    const QString plan = h.fx.path(QStringLiteral("plan"));
    const QString bin = h.fx.path(QStringLiteral("plan.BIN"));
    // File answers are consumed in order, one per save.
    h.dialogs.fileAnswers << plan << bin;
    // The name without an extension is saved as text with ".sch" appended, and the ".BIN" name is
    // saved as a 16-byte binary image.
    dock->slotBtnSavePressed();
    dock->slotBtnSavePressed();
    QVERIFY(QFile::exists(plan + QStringLiteral(".sch")));
    QFile image(bin);
    QVERIFY(image.open(QIODevice::ReadOnly));
    QCOMPARE(image.size(), 16);
    const auto infos = h.dialogs.shownOf(OperatorDialogs::Kind::Information);
    // One information prompt for each successful save.
    QCOMPARE(infos.size(), 2);
    QCOMPARE(infos.last().text, QStringLiteral("File saved successfully."));

    // The binary save validates first: a send time in the past writes nothing.
    model->recordAtRow(0)->isAbsTime = true;
    model->recordAtRow(0)->absTime = 1000;
    const QString late = h.fx.path(QStringLiteral("late.bin"));
    // A lowercase ".bin" also takes the binary route, which validates before writing.
    h.dialogs.fileAnswers << late;
    dock->slotBtnSavePressed();
    QVERIFY(!QFile::exists(late));
    QVERIFY(h.dialogs.shownOf(OperatorDialogs::Kind::Warning)
                .last()
                .text.contains(QStringLiteral("time consistency")));
}

// Validate and Send each log a critical message and show the same warning. Neither shows
// information or emits scheduleReady.
void TestCommandSchedule::validateAndSendRefuseATableWithoutImage()
{
    TableDockHarness h;
    auto model = h.editableModel();
    auto *dock = h.addDock<CommandSchedule>(DockTitles::schedule(), model);
    QSignalSpy ready(dock, &CommandSchedule::scheduleReady);
    model->appendRecordCopy(h.fx.command(QStringLiteral("far")));
    // In the future and in order, so both checks pass, but beyond what the image's time can hold.
    model->recordAtRow(0)->isAbsTime = true;
    model->recordAtRow(0)->absTime = 5e9;
    const auto noImage = QRegularExpression(QStringLiteral("does not fit the binary image"));
    QTest::ignoreMessage(QtCriticalMsg, noImage);
    dock->slotBtnValidatePressed();
    QTest::ignoreMessage(QtCriticalMsg, noImage);
    dock->slotBtnSendSchedulePressed();
    QCOMPARE(ready.count(), 0);
    QVERIFY(h.dialogs.shownOf(OperatorDialogs::Kind::Information).isEmpty());
    const auto warnings = h.dialogs.shownOf(OperatorDialogs::Kind::Warning);
    QCOMPARE(warnings.size(), 2);
    for (const auto &w : warnings)
        QCOMPARE(w.text, QStringLiteral("Validation failed! The schedule image cannot be built."));
}

// However many schedule files are opened, each one's fault is named: the limit of a place in the
// code (200 lines a minute) sums none of them up.
void TestCommandSchedule::everyScheduleFileFaultIsNamed()
{
    TableDockHarness h;
    auto *dock = h.addDock<CommandSchedule>(DockTitles::schedule(), h.editableModel());
    // 500 files, each holding one line, "line i". The open refuses each file and must log a
    // message naming that file's line, with none summed into a rate-limited note.
    const int files = 500;
    for (int i = 0; i < files; ++i)
        ModelFixture::write(h.fx.path(QStringLiteral("s%1.sch").arg(i)),
                            QStringLiteral("line %1\r\n").arg(i).toUtf8());
    LimitedLines limited;
    for (int i = 0; i < files; ++i)
        QVERIFY(!dock->slotOpenQueueFromFile(h.fx.path(QStringLiteral("s%1.sch").arg(i))));
    // The regex's group picks the file number out of each logged line. An empty result from
    // unnamed means every file was named; otherwise its text becomes the failure message.
    const QStringList lines = LimitedLines::atEnd();
    const QString unnamed =
        LimitedLines::unnamed(lines, "^Error reading queue file at \"line (\\d+)\"", files);
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed));
    QCOMPARE(lines.size(), files);
}

QTEST_MAIN(TestCommandSchedule)
#include "tst_command_schedule.moc"
