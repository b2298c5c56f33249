// The regular message log: names, header, golden lines, file switching and the recording switch.

#include "log_fixture.h"
#include "log_tool_bar.h"
#include "quiet_operator_dialogs.h"
#include "telbus_log.h"
#include "telbus_table_record.h"
#include "telbus_test_message.h"
#include "tool_bar.h"
#include "tree_item.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

namespace {

// Every log file is expected to begin with exactly this line, so each whole-file comparison below
// puts it first and then lists the data lines in writing order.
const QString Header = QStringLiteral("Date and time[ms]; Stamp; Direction[In, Out, Undefined]; Source; "
                                      "Destination; Message Id; Length; Status for Tx; Data;");

// Builds the link header that accompanies a raw message; the expected lines show dir 0, 1 and 2
// written as I, O and U, status read only for outgoing lines (1 gives OK, 0 gives ERR), and a time
// of 0 falling back to the log's clock.
tgs_telbus_to_app_t head(quint32 dir, quint32 status, quint32 tag, quint64 timeMs)
{
    tgs_telbus_to_app_t h;
    h.dir = dir;
    h.status = status;
    h.tag = tag;
    h.time_ms = timeMs;
    return h;
}

// Splits with SkipEmptyParts, so the trailing newline after the last line does not add an empty
// entry and a file can be compared as a plain list of lines.
QStringList lines(const QString &path)
{
    return QString::fromUtf8(LogFixture::read(path)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Milliseconds since epoch for 2024-05-01 10:20:30.123 UTC, which the expected lines render as
// "24_05_01 10:20:30.123": a two-digit year, underscores in the date and milliseconds after a dot.
const qint64 May1 = QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30, 123), Qt::UTC).toMSecsSinceEpoch();

} // namespace

// Each slot builds its own LogFixture, so the log folders and files it creates start fresh for
// every test function and for every data row of rawLines.
class tst_TelbusLog : public QObject
{
    Q_OBJECT

private slots:
    void namesAndToolBar();
    void rawLines_data();
    void rawLines();
    void sentLines();
    void failedEchoKeepsCommandData();
    void switchingFileTruncates();
    void startsInOneSecondKeepTheirFiles();
    void recordingOffThenOnAppends();
    void copyLinkIsAbsolute();
};

void tst_TelbusLog::namesAndToolBar()
{
    LogFixture fx;
    // An empty folder argument makes the log pick a timestamped folder under "logs", and the file
    // inside it carries the same stamp; the regular expression checks both parts and the
    // separators between them.
    TelbusLog log(fx.tree(), QString(), false, 0);
    QVERIFY(log.folder().startsWith(QStringLiteral("logs/history_log_")));
    QVERIFY(QDir(log.folder()).exists());
    QVERIFY(QRegularExpression(QStringLiteral("^logs/history_log_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d/"
                                              "HistoryLog_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\\.csv$"))
                .match(log.regularLogPath())
                .hasMatch());
    QCOMPARE(log.toolBar()->objectName(), QStringLiteral("Log control tool bar"));
    QCOMPARE(log.toolBar()->iconSize(), QSize(24, 24));

    // The third constructor argument is what the structured checkbox starts with: false above,
    // true here.
    TelbusLog named(fx.tree(), QStringLiteral("mine/deep"), true, 0);
    QVERIFY(QDir(QStringLiteral("mine/deep")).exists());
    QVERIFY(named.regularLogPath().startsWith(QStringLiteral("mine/deep/HistoryLog_")));
    QVERIFY(named.toolBarWidgets()->structuredCheckBox->isChecked());
    // Nothing is written until the first line.
    QVERIFY(!QFile::exists(named.regularLogPath()));
    // The signal is emitted directly, as a click would emit it; a new log records, so this one
    // release is enough to stop it.
    named.toolBarWidgets()->startStopButton->released();
    QVERIFY(!named.isRecording());
}

void tst_TelbusLog::rawLines_data()
{
    QTest::addColumn<tgs_telbus_to_app_t>("header");
    QTest::addColumn<telbus_message>("msg");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("callsign");
    QTest::addColumn<QString>("line");

    const QByteArray abc = QByteArray::fromHex("0a0b0c");
    // Columns are time, stamp, direction, source, destination, id, length, status and data; source
    // and id are uppercase hex, data is lowercase hex, and the status column stays empty for
    // incoming lines.
    QTest::newRow("example") << head(0, 1, 0, quint64(May1)) << telbusMessage(0xAA03, 5, 1, abc) << abc
                             << QString() << QStringLiteral("24_05_01 10:20:30.123;;I;5;1;AA03;3;;0a0b0c");
    // Ids shorter than four hex digits are padded on the left with spaces, so 0x5 becomes "   5"
    // and the id column keeps one width.
    QTest::newRow("id 5") << head(0, 1, 0, quint64(May1)) << telbusMessage(0x5, 0x2A, 1, abc) << abc
                          << QString() << QStringLiteral("24_05_01 10:20:30.123;;I;2A;1;   5;3;;0a0b0c");
    telbus_message two = telbusMessage(0x11, 0x2A, 1, QByteArray(1, 'x'));
    // The length column reports dlen (2) even though only one byte came in, and the data column is
    // then left empty rather than printing the partial byte.
    two.dlen = 2;
    QTest::newRow("length 2, one byte")
        << head(0, 1, 0, quint64(May1)) << two << QByteArray(1, 'x') << QString()
        << QStringLiteral("24_05_01 10:20:30.123;;I;2A;1;  11;2;;");
    QTest::newRow("other center's echo")
        << head(1, 1, 0, quint64(May1)) << telbusMessage(0x10, 1, 0x2A, abc) << abc << QString()
        << QStringLiteral("24_05_01 10:20:30.123;;O;1;2A;  10;3;OK;0a0b0c");
    // Tag 7 matches no record this log handed out, so the line comes from the raw message alone;
    // status 0 on an outgoing message gives ERR.
    QTest::newRow("own echo, failed")
        << head(1, 0, 7, quint64(May1)) << telbusMessage(0x10, 1, 0x2A, abc) << abc << QString()
        << QStringLiteral("24_05_01 10:20:30.123;;O;1;2A;  10;3;ERR;0a0b0c");
    // Semicolons, CR and LF in the callsign each become an underscore, so "RS;1\r\nX" becomes
    // "RS_1__X" and cannot add columns or lines.
    QTest::newRow("callsign kept in its column")
        << head(0, 1, 0, quint64(May1)) << telbusMessage(0x11, 0x2A, 1, QByteArray()) << QByteArray()
        << QStringLiteral("RS;1\r\nX") << QStringLiteral("24_05_01 10:20:30.123;RS_1__X;I;2A;1;  11;0;;");
    // With time_ms 0 the line takes its time from the clock set in rawLines, 2025-01-02
    // 03:04:05.006; dir 2 is written as U.
    QTest::newRow("no time: now") << head(2, 1, 0, 0) << telbusMessage(0x11, 0x2A, 1, QByteArray())
                                  << QByteArray() << QString()
                                  << QStringLiteral("25_01_02 03:04:05.006;;U;2A;1;  11;0;;");
}

void tst_TelbusLog::rawLines()
{
    QFETCH(tgs_telbus_to_app_t, header);
    QFETCH(telbus_message, msg);
    QFETCH(QByteArray, data);
    QFETCH(QString, callsign);
    QFETCH(QString, line);
    LogFixture fx;
    TelbusLog log(fx.tree(), QStringLiteral("l"), false, 0);
    // Pins "now" so that the row without a time has a known expected line.
    log.setClock([] { return QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5, 6), Qt::UTC); });
    log.slotAddTelbusToRegularLogRaw(msg, data, header, callsign);
    QCOMPARE(lines(log.regularLogPath()), (QStringList{Header, line}));
}

void tst_TelbusLog::sentLines()
{
    LogFixture fx;
    TelbusLog log(fx.tree(), QStringLiteral("l"), false, 0);
    log.setClock([] { return QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30, 123), Qt::UTC); });

    TreeItem *leaf = fx.tree()->findPacketItem(0x2A, 0x10);
    QVERIFY(leaf);
    auto rec = QSharedPointer<TelbusTableRecord>::create(leaf);
    rec->direction = TelbusTableRecord::DIR_OUT;
    rec->setMessage(telbusMessage(0x10, 1, 0x2A, QByteArray::fromHex("01000200")));
    // WAITTX gives an outgoing line whose status column is empty and whose stamp column stays
    // empty as well.
    rec->status = TelbusTableRecord::WAITTX;
    rec->packetDef->stampId = 99; // a stamp of some earlier message: never this send's
    log.slotAddTelbusToRegularLog(rec);

    // A schedule upload travels with its own id under the first row's description. This one was
    // refused on the way out: its row reads "Error tx" already, and its hand-out line still carries
    // no status word (the failed echo's line that follows says "ERR").
    auto upload = QSharedPointer<TelbusTableRecord>::create(leaf);
    upload->direction = TelbusTableRecord::DIR_OUT;
    upload->setMessage(telbusMessage(0xF030, 1, 0x2A, QByteArray::fromHex("ff")));
    upload->status = TelbusTableRecord::SENTERR;
    log.slotAddTelbusToRegularLog(upload);

    // Unmapped: no description, no line, neither at hand-out nor at its echo.
    auto unmapped = QSharedPointer<TelbusTableRecord>::create();
    unmapped->direction = TelbusTableRecord::DIR_OUT;
    unmapped->recordId = 13;
    unmapped->setMessage(telbusMessage(0x99, 1, 0x2A, QByteArray::fromHex("07")));
    // The record has no tree item. Neither this hand-out nor the raw echo below, whose tag 13
    // equals its recordId, may add a line, so exactly two data lines are expected.
    log.slotAddTelbusToRegularLog(unmapped);
    log.slotAddTelbusToRegularLogRaw(telbusMessage(0x99, 1, 0x2A, QByteArray::fromHex("07")),
                                     QByteArray::fromHex("07"), head(1, 1, 13, quint64(May1)), QString());

    // The upload is logged under its own id F030 and its own one byte of data, even though it
    // shares the row's tree item.
    QCOMPARE(lines(log.regularLogPath()),
             (QStringList{Header, QStringLiteral("24_05_01 10:20:30.123;;O;1;2A;  10;4;;01000200"),
                          QStringLiteral("24_05_01 10:20:30.123;;O;1;2A;F030;1;;ff")}));
}

void tst_TelbusLog::failedEchoKeepsCommandData()
{
    LogFixture fx;
    TelbusLog log(fx.tree(), QStringLiteral("l"), false, 0);
    log.setClock([] { return QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30, 123), Qt::UTC); });
    auto rec = QSharedPointer<TelbusTableRecord>::create(fx.tree()->findPacketItem(0x2A, 0x10));
    rec->direction = TelbusTableRecord::DIR_OUT;
    rec->recordId = 12;
    rec->setMessage(telbusMessage(0x10, 1, 0x2A, QByteArray::fromHex("01000200")));
    rec->status = TelbusTableRecord::WAITTX;
    log.slotAddTelbusToRegularLog(rec);
    // The link reports a command that never reached the gateway by its header words only.
    log.slotAddTelbusToRegularLogRaw(telbusMessage(0x10, 1, 0x2A, QByteArray()), QByteArray(),
                                     head(1, 0, 12, quint64(May1)), QString());
    QCOMPARE(lines(log.regularLogPath()).last(),
             QStringLiteral("24_05_01 10:20:30.123;;O;1;2A;  10;4;ERR;01000200"));
}

void tst_TelbusLog::switchingFileTruncates()
{
    LogFixture fx;
    TelbusLog log(fx.tree(), QStringLiteral("l"), false, 0);
    // With no answers queued, the quiet dialogs return nothing, which the log treats as a
    // cancelled choice.
    QuietOperatorDialogs dialogs;
    log.setDialogs(&dialogs);
    QSignalSpy changed(&log, &TelbusLog::current_regular_history_log_file_changed);
    const QByteArray abc = QByteArray::fromHex("0a0b0c");
    log.slotAddTelbusToRegularLogRaw(telbusMessage(0x11, 0x2A, 1, abc), abc, head(0, 1, 0, quint64(May1)),
                                     QString());
    LogFixture::write(QStringLiteral("other.csv"), "old content\nmore\n");

    log.logFileDialog(); // cancelled: nothing changes
    QCOMPARE(changed.count(), 0);
    dialogs.fileAnswers << QStringLiteral("other.csv");
    // The tool bar's file action opens the same save dialog as logFileDialog, titled "Save log",
    // and announces the new path once.
    log.toolBarWidgets()->fileAction->trigger();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toString(), QStringLiteral("other.csv"));
    QCOMPARE(dialogs.shownOf(OperatorDialogs::Kind::SaveFile).last().title, QStringLiteral("Save log"));
    // Choosing a file does not touch it yet; its old content stays until the next line is written.
    QCOMPARE(LogFixture::read(QStringLiteral("other.csv")), QByteArray("old content\nmore\n"));

    // A name typed without its ending gets it: "Open log" lists and reads only such files.
    dialogs.fileAnswers << QStringLiteral("typed") << QStringLiteral("upper.CSV");
    // "typed" gets ".csv" appended, while "upper.CSV" is kept as is, so the check for the ending
    // ignores case.
    log.logFileDialog();
    QCOMPARE(log.regularLogPath(), QStringLiteral("typed.csv"));
    log.logFileDialog();
    QCOMPARE(log.regularLogPath(), QStringLiteral("upper.CSV"));
    // Sets the path directly, with no dialog, so the next write goes to other.csv.
    log.setRegularLogPath(QStringLiteral("other.csv"));

    log.slotAddTelbusToRegularLogRaw(telbusMessage(0x11, 0x2A, 1, abc), abc, head(0, 1, 0, quint64(May1)),
                                     QString());
    // The first write after switching replaces the old content with the header and the new line,
    // instead of appending to it.
    QCOMPARE(lines(QStringLiteral("other.csv")),
             (QStringList{Header, QStringLiteral("24_05_01 10:20:30.123;;I;2A;1;  11;3;;0a0b0c")}));
}

// Two control centers started in one second from one folder: the later one's file is made under
// the next suffix and that path announced; each file begins with its header and holds its own lines.
void tst_TelbusLog::startsInOneSecondKeepTheirFiles()
{
    LogFixture fx;
    const auto clock = [] { return QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5, 6), Qt::UTC); };
    // Both logs are built with the same clock and folder, so both start with the same path; the
    // clash only shows when the second one writes.
    TelbusLog first(fx.tree(), QStringLiteral("l"), false, 0, clock);
    TelbusLog second(fx.tree(), QStringLiteral("l"), false, 0, clock);
    const QString name = QStringLiteral("l/HistoryLog_2025-01-02_03-04-05");
    QCOMPARE(first.regularLogPath(), name + ".csv");
    QCOMPARE(second.regularLogPath(), name + ".csv");
    QSignalSpy firstChanged(&first, &TelbusLog::current_regular_history_log_file_changed);
    QSignalSpy secondChanged(&second, &TelbusLog::current_regular_history_log_file_changed);
    const QByteArray abc = QByteArray::fromHex("0a0b0c");
    const auto add = [&](TelbusLog &log, quint16 id) {
        log.slotAddTelbusToRegularLogRaw(telbusMessage(id, 0x2A, 1, abc), abc, head(0, 1, 0, quint64(May1)),
                                         QString());
    };
    const auto line = [](int id) {
        // Ids 1 to 4 are single digits, so three spaces of padding keep the four-wide id column.
        return QStringLiteral("24_05_01 10:20:30.123;;I;2A;1;   %1;3;;0a0b0c").arg(id);
    };
    add(first, 1);
    // The first log has already created the file, so the second one moves to the "-1" name and
    // announces it. The first log announces nothing, and later lines from each go to its own file.
    add(second, 2);
    add(first, 3);
    add(second, 4);
    QCOMPARE(first.regularLogPath(), name + ".csv");
    QCOMPARE(second.regularLogPath(), name + "-1.csv");
    QCOMPARE(firstChanged.count(), 0);
    QCOMPARE(secondChanged.count(), 1);
    QCOMPARE(secondChanged.first().first().toString(), name + "-1.csv");
    QCOMPARE(lines(name + ".csv"), (QStringList{Header, line(1), line(3)}));
    QCOMPARE(lines(name + "-1.csv"), (QStringList{Header, line(2), line(4)}));
}

void tst_TelbusLog::recordingOffThenOnAppends()
{
    LogFixture fx;
    TelbusLog log(fx.tree(), QStringLiteral("l"), false, 0);
    const QByteArray abc = QByteArray::fromHex("0a0b0c");
    auto add = [&](quint16 id) {
        log.slotAddTelbusToRegularLogRaw(telbusMessage(id, 0x2A, 1, abc), abc, head(0, 1, 0, quint64(May1)),
                                         QString());
    };
    add(1);
    // Stops recording. Neither the raw line nor the record line that follow may reach the file.
    log.slotStartStopLog();
    add(2);
    auto rec = QSharedPointer<TelbusTableRecord>::create(fx.tree()->findPacketItem(0x2A, 0x10));
    rec->setMessage(telbusMessage(0x10, 1, 0x2A, QByteArray::fromHex("01000200")));
    log.slotAddTelbusToRegularLog(rec);
    log.slotStartStopLog();
    add(3);
    const QStringList got = lines(log.regularLogPath());
    QCOMPARE(got.size(), 3);
    QVERIFY(got[1].contains(QStringLiteral(";   1;")));
    QVERIFY(got[2].contains(QStringLiteral(";   3;")));
}

void tst_TelbusLog::copyLinkIsAbsolute()
{
    LogFixture fx;
    TelbusLog log(fx.tree(), QStringLiteral("l"), false, 0);
    // An absolute path is copied to the clipboard unchanged; the relative one below is resolved
    // against the current directory.
    log.setRegularLogPath(fx.path(QStringLiteral("abs.csv")));
    log.slotCopyLink();
    QCOMPARE(QApplication::clipboard()->text(), fx.path(QStringLiteral("abs.csv")));
    log.setRegularLogPath(QStringLiteral("rel.csv"));
    log.slotCopyLink();
    QCOMPARE(QApplication::clipboard()->text(), QDir::current().filePath(QStringLiteral("rel.csv")));
}

// Runs every private slot in turn, feeding each rawLines_data row to rawLines.
QTEST_MAIN(tst_TelbusLog)
#include "tst_cc_telbus_log.moc"
