// Saving the History as a log and importing logs back: the reader table, the header check, the
// own-log refusal, the callsign scan and its choice.

#include "callsign_table.h"
#include "import_fixture.h"
#include "limited_lines.h"
#include "log_fixture.h"
#include "log_importer.h"
#include "quiet_operator_dialogs.h"
#include "read_only_table_model.h"
#include "regular_log_format.h"
#include "regular_log_reader.h"
#include "telbus_log.h"
#include "telbus_table_record.h"
#include "telbus_test_message.h"
#include "thread_lateness.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QTableWidget>
#include <QtTest>

// Test class whose private slots QtTest runs in declaration order; each slot ending in _data fills
// the rows of the slot with the same name without that suffix, which is then run once per row.
class tst_LogImport : public QObject
{
    Q_OBJECT

private slots:
    void readerTable_data();
    void readerTable();
    void lineBound_data();
    void lineBound();
    void savedStatusWords_data();
    void savedStatusWords();
    void saveAndImportRoundTrip();
    void savedWithoutEndingOpensAgain_data();
    void savedWithoutEndingOpensAgain();
    void unknownEndingIsNamed();
    void headerCheckAndOtherFilesStillRead();
    void invalidLogIsNamedOnOneLine();
    void eachFileThatIsNoLogIsNamed_data();
    void eachFileThatIsNoLogIsNamed();
    void ownLogRefusedByCanonicalPath();
    void callsignScanAndChoice();
    void importStartedDuringAnotherFollowsIt();
    void callsignScanRunsInSlices();
};

// One row per log line: whether parseLine accepts it, and for accepted lines the direction,
// status, callsign and data it must read. Fields are time; callsign or stamp; direction letter;
// source; destination; id; length; status word; data in hex.
void tst_LogImport::readerTable_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("reads");
    QTest::addColumn<quint32>("dir");
    QTest::addColumn<quint32>("status");
    QTest::addColumn<QString>("callsign");
    QTest::addColumn<QByteArray>("data");

    // Seven fields are too few, and the line is refused even though it carries no data.
    QTest::newRow("7 fields") << QByteArray("24_05_01 10:20:30.123;;I;2A;1;11;4") << false << 0u << 0u
                              << QString() << QByteArray();
    // Eight fields are enough. The length field says 4 but no data follows, so the data read is
    // empty.
    QTest::newRow("8 fields: no data") << QByteArray("24_05_01 10:20:30.123;;I;2A;1;11;4;RXOK") << true << 0u
                                       << 1u << QString() << QByteArray();
    // A trailing "\r\n" does not end up in the data: "0a0d" reads back as two bytes.
    QTest::newRow("RXERR") << QByteArray("24_05_01 10:20:30.123;;I;2A;1;11;2;RXERR;0a0d\r\n") << true << 0u
                           << 0u << QString() << QByteArray::fromHex("0a0d");
    QTest::newRow("ERR") << QByteArray("24_05_01 10:20:30.123;;O;1;2A;10;1;ERR;ff\n") << true << 1u << 0u
                         << QString() << QByteArray::fromHex("ff");
    // The status word is matched in any case: "ok" reads as status 1, the same as "OK".
    QTest::newRow("ok any case") << QByteArray("24_05_01 10:20:30.123;;O;1;2A;10;1;ok;ff\n") << true << 1u
                                 << 1u << QString() << QByteArray::fromHex("ff");
    // A second field of digits only is not read as a callsign, and "U" gives direction 2.
    QTest::newRow("digits: no callsign") << QByteArray("24_05_01 10:20:30.123;123;U;1;2A;10;0;;\n") << true
                                         << 2u << 0u << QString() << QByteArray();
    QTest::newRow("callsign") << QByteArray("24_05_01 10:20:30.123;RS0ABC;I;2A;1;11;0;;\n") << true << 0u
                              << 0u << QStringLiteral("RS0ABC") << QByteArray();
    // Month 13 in "24_13_01" makes the time invalid, and the whole line is refused.
    QTest::newRow("bad time") << QByteArray("24_13_01 10:20:30.123;;I;2A;1;11;0;;\n") << false << 0u << 0u
                              << QString() << QByteArray();
}

// QTEST compares each read value against the column of the same name in the current row.
void tst_LogImport::readerTable()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, reads);
    LogImportMessage m;
    QCOMPARE(RegularLogReader::parseLine(line, &m), reads);
    // A refused line has no fields worth checking.
    if (!reads)
        return;
    QTEST(m.header.dir, "dir");
    QTEST(m.header.status, "status");
    QTEST(m.callsign, "callsign");
    QTEST(m.msg.data, "data");
    // dlen follows the data actually present, not the length field. For "8 fields: no data" the
    // field says 4 but dlen is 0.
    QCOMPARE(m.msg.dlen, quint16(m.msg.data.size()));
    // An imported line never brings a stamp id, even when its second field holds digits.
    QCOMPARE(m.header.stamp_id, quint64(0));
    // "24_05_01 10:20:30.123" is read as 2024-05-01 in UTC, milliseconds included.
    QCOMPARE(qint64(m.header.time_ms),
             QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30, 123), Qt::UTC).toMSecsSinceEpoch());
}

// Rows for readLine: the text in the buffer, each call's result until the buffer is empty, and
// whether each of those lines ended in a newline.
void tst_LogImport::lineBound_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<QByteArray>>("lines"); // each readLine's result, to the end
    QTest::addColumn<QList<bool>>("complete");

    // The bound in bytes for a single line; the rows below are built a little under it and well
    // over it.
    const qint64 max = RegularLogReader::MaxLineLength;
    const QByteArray longest(int(max - 2), 'a');
    const QByteArray tooLong(int(max + 5000), 'b');
    const QByteArray pieces(10000, 'c');
    QTest::newRow("short lines") << QByteArray("x\ny\n") << QList<QByteArray>{"x\n", "y\n"}
                                 << QList<bool>{true, true};
    QTest::newRow("last line without its end")
        << QByteArray("x\ny") << QList<QByteArray>{"x\n", "y"} << QList<bool>{true, false};
    // 10000 bytes on one line still come back as a single line with its newline.
    QTest::newRow("line over several pieces")
        << pieces + "\nz\n"
        << QList<QByteArray>{pieces + "\n", "z\n"} << QList<bool>{true, true};
    // A line of MaxLineLength - 2 characters plus its newline is still returned whole.
    QTest::newRow("longest line") << longest + "\nz\n"
                                  << QList<QByteArray>{longest + "\n", "z\n"} << QList<bool>{true, true};
    QTest::newRow("line over the bound is skipped")
        << tooLong + "\nz\n"
        << QList<QByteArray>{QByteArray(), "z\n"} << QList<bool>{true, true};
    // An over-long line with no newline comes back empty and not ended.
    QTest::newRow("unended line over the bound")
        << tooLong << QList<QByteArray>{QByteArray()} << QList<bool>{false};
}

// Reads the buffer one readLine call at a time and checks each result, its size and its ended flag
// against the row.
void tst_LogImport::lineBound()
{
    QFETCH(QByteArray, text);
    QFETCH(QList<QByteArray>, lines);
    QFETCH(QList<bool>, complete);
    QBuffer buffer(&text);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    for (int i = 0; i < lines.size(); ++i) {
        // ended starts out as the opposite of the expected value, so the check proves that
        // readLine sets it rather than leaving it untouched.
        bool ended = !complete[i];
        const QByteArray line = RegularLogReader::readLine(buffer, &ended);
        QCOMPARE(line.size(), lines[i].size());
        QCOMPARE(line, lines[i]);
        QCOMPARE(ended, complete[i]);
    }
    // Even the skipped over-long lines are consumed to their end: nothing is left in the buffer
    // after the last expected read.
    QVERIFY(buffer.atEnd());
}

// Rows of History direction and status, the word a saved History writes for them, and the saved
// status that the word reads back as.
void tst_LogImport::savedStatusWords_data()
{
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("word");
    QTest::addColumn<int>("savedStatus"); // as read back; -1: the word is read as every log's

    const int out = TelbusTableRecord::DIR_OUT;
    const int in = TelbusTableRecord::DIR_IN;
    // For Sent, Error tx, Received and Error rx the saved word equals the shared word, so
    // savedStatus reads back as -1.
    QTest::newRow("Sent") << out << int(TelbusTableRecord::SENTOK) << "OK" << -1;
    QTest::newRow("Error tx") << out << int(TelbusTableRecord::SENTERR) << "ERR" << -1;
    QTest::newRow("New") << out << int(TelbusTableRecord::CREATED) << "TX_NEW"
                         << int(TelbusTableRecord::CREATED);
    QTest::newRow("Ready") << out << int(TelbusTableRecord::WAITSEND) << "TX_READY"
                           << int(TelbusTableRecord::WAITSEND);
    QTest::newRow("Sending") << out << int(TelbusTableRecord::WAITTX) << "TX_SENDING"
                             << int(TelbusTableRecord::WAITTX);
    QTest::newRow("out, Received") << out << int(TelbusTableRecord::RXOK) << "TX_RECEIVED"
                                   << int(TelbusTableRecord::RXOK);
    QTest::newRow("out, Error rx") << out << int(TelbusTableRecord::RXERR) << "TX_ERROR_RX"
                                   << int(TelbusTableRecord::RXERR);
    QTest::newRow("Error create") << out << int(TelbusTableRecord::CREATEERR) << "TX_ERROR_CREATE"
                                  << int(TelbusTableRecord::CREATEERR);
    QTest::newRow("out, UNKNOWN") << out << int(TelbusTableRecord::MAPERR) << "TX_UNKNOWN"
                                  << int(TelbusTableRecord::MAPERR);
    QTest::newRow("Received") << in << int(TelbusTableRecord::RXOK) << "RXOK" << -1;
    QTest::newRow("Error rx") << in << int(TelbusTableRecord::RXERR) << "RXERR" << -1;
}

// A saved History's row: each outgoing status other than Sent and Error tx has a word of its own,
// read back as that status and as not sent by the plain rule ("OK" anywhere); the words that the
// message logs share are kept.
void tst_LogImport::savedStatusWords()
{
    QFETCH(int, direction);
    QFETCH(int, status);
    QFETCH(QString, word);
    QFETCH(int, savedStatus);
    // savedStatusWord gives a word for every status in these rows.
    QCOMPARE(RegularLogFormat::savedStatusWord(direction, status), word);
    // statusWord gives the same word only for the shared statuses and an empty string for the
    // others.
    QCOMPARE(RegularLogFormat::statusWord(direction, status), savedStatus < 0 ? word : QString());
    const QString letter = RegularLogFormat::directionLetter(direction);
    LogImportMessage m;
    // A minimal line with length 0 and empty data, for example "24_05_01
    // 10:20:30.123;;O;1;2A;10;0;TX_SENDING;".
    QVERIFY(RegularLogReader::parseLine(
        ("24_05_01 10:20:30.123;;" + letter + ";1;2A;10;0;" + word + ";").toUtf8(), &m));
    QCOMPARE(m.savedStatus, savedStatus);
    // header.status is 1 only for SENTOK going out or RXOK coming in. "TX_RECEIVED" on an outgoing
    // row stands for RXOK yet reads as 0.
    const bool ok = status == (direction == TelbusTableRecord::DIR_IN ? TelbusTableRecord::RXOK
                                                                      : TelbusTableRecord::SENTOK);
    QCOMPARE(m.header.status, ok ? 1u : 0u);
    // The plain rule, in any case; the words are read in any case too.
    QVERIFY(savedStatus < 0 || !word.contains(QLatin1String("OK"), Qt::CaseInsensitive));
    // The lower-cased word, for example "tx_sending", must still give the same saved status.
    QVERIFY(RegularLogReader::parseLine(
        ("24_05_01 10:20:30.123;;" + letter + ";1;2A;10;0;" + word.toLower() + ";").toUtf8(), &m));
    QCOMPARE(m.savedStatus, savedStatus);
}

// Saves an empty History, then one with five rows, and imports the second file back through
// openLog, checking every field of every message.
void tst_LogImport::saveAndImportRoundTrip()
{
    LogFixture fx;
    ReadOnlyTableModel history(fx.tree());
    QuietOperatorDialogs dialogs;
    ImportCollector c;
    LogImporter importer(&dialogs, c.sink());

    // Each saveLog call takes the next queued file-dialog answer as its file name.
    dialogs.fileAnswers << QStringLiteral("empty.csv");
    importer.saveLog(history);
    QVERIFY(QFile::exists(QStringLiteral("empty.csv")));
    // An empty History still creates the file, but with nothing in it, not even the header.
    QCOMPARE(LogFixture::read(QStringLiteral("empty.csv")), QByteArray());

    struct Row
    {
        int dir, status;
        quint16 id, src, dst;
        QByteArray data;
        QString callsign;
    };
    const QList<Row> rows = {
        {TelbusTableRecord::DIR_OUT,
         TelbusTableRecord::SENTOK,
         0x1A,
         1,
         0x2A,
         QByteArray::fromHex("0102"),
         {}},
        // Not yet sent when saved, then refused: two rows, not one paired.
        {TelbusTableRecord::DIR_OUT,
         TelbusTableRecord::WAITTX,
         0x10,
         1,
         0x2A,
         QByteArray::fromHex("01000200"),
         {}},
        {TelbusTableRecord::DIR_OUT,
         TelbusTableRecord::SENTERR,
         0x10,
         1,
         0x2A,
         QByteArray::fromHex("01000200"),
         {}},
        {TelbusTableRecord::DIR_IN, TelbusTableRecord::RXOK, 0xAA03, 0x2A, 1, QByteArray::fromHex("0a0d"),
         QStringLiteral("RS0ABC")},
        {TelbusTableRecord::DIR_IN, TelbusTableRecord::RXERR, 0x5, 0x2A, 1, QByteArray(), {}},
    };
    // The rows are 1 ms apart from t0, so each imported message's time tells which row it came
    // from.
    const QDateTime t0(QDate(2024, 5, 1), QTime(10, 20, 30, 123), Qt::UTC);
    for (int i = 0; i < rows.size(); ++i) {
        auto rec = QSharedPointer<TelbusTableRecord>::create();
        rec->direction = rows[i].dir;
        rec->status = rows[i].status;
        rec->setMessage(telbusMessage(rows[i].id, rows[i].src, rows[i].dst, rows[i].data));
        rec->created = t0.addMSecs(i);
        rec->callsign = rows[i].callsign;
        // The stamp id is written into the second field: row 0 is saved with "40" there, as the
        // check below shows.
        rec->packetHeader.stampId = 40 + i;
        history.appendRecordCopy(rec);
    }
    dialogs.fileAnswers << QStringLiteral("saved.csv");
    importer.saveLog(history);
    // The id is written as right-aligned hex ("  1A"), followed by the data length and the data in
    // hex.
    QVERIFY(LogFixture::read(QStringLiteral("saved.csv"))
                .startsWith(ImportHeader + "24_05_01 10:20:30.123;40;O;1;2A;  1A;2;OK;0102\n"));

    dialogs.multiFileAnswers << QStringList{QStringLiteral("saved.csv")};
    // openLog takes its file list from the queued multi-file answer and must hand over one message
    // per row, in order.
    QCOMPARE(imported(importer, [&] { importer.openLog(); }), rows.size());
    QCOMPARE(c.got.size(), rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        const LogImportMessage &m = c.got[i];
        QCOMPARE(int(m.header.dir), rows[i].dir);
        const bool ok =
            rows[i].status == TelbusTableRecord::SENTOK || rows[i].status == TelbusTableRecord::RXOK;
        QCOMPARE(m.header.status, ok ? 1u : 0u);
        // Only the WAITTX row keeps a saved status of its own. Its "TX_SENDING" row and the
        // SENTERR row of the same command stay two messages.
        QCOMPARE(m.savedStatus, rows[i].status == TelbusTableRecord::WAITTX ? rows[i].status : -1);
        QCOMPARE(qint64(m.header.time_ms), t0.addMSecs(i).toMSecsSinceEpoch());
        QCOMPARE(m.msg.msg_id, rows[i].id);
        QCOMPARE(m.header.src, rows[i].src);
        QCOMPARE(m.header.dst, rows[i].dst);
        QCOMPARE(m.msg.data, rows[i].data);
        // The digits saved for rows without a callsign read back as no callsign.
        QCOMPARE(m.callsign, rows[i].callsign);
    }
    QCOMPARE(dialogs.shownOf(OperatorDialogs::Kind::OpenFile).last().title, QStringLiteral("Open log"));
}

// Rows of the name typed into the save dialog and the file that must appear on disk.
void tst_LogImport::savedWithoutEndingOpensAgain_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("file");
    QTest::newRow("no ending") << "x"
                               << "x.csv";
    QTest::newRow("upper case ending kept") << "x.CSV"
                                            << "x.CSV";
    // An ending other than ".csv" is kept, and ".csv" is added after it.
    QTest::newRow("another ending") << "x.log"
                                    << "x.log.csv";
}

// "Save log as" gives a typed name its ending, and "Open log" reads the file back.
void tst_LogImport::savedWithoutEndingOpensAgain()
{
    QFETCH(QString, typed);
    QFETCH(QString, file);
    LogFixture fx;
    ReadOnlyTableModel history(fx.tree());
    auto rec = QSharedPointer<TelbusTableRecord>::create();
    rec->direction = TelbusTableRecord::DIR_IN;
    rec->status = TelbusTableRecord::RXOK;
    rec->setMessage(telbusMessage(0x11, 0x2A, 1, QByteArray::fromHex("0a0b")));
    rec->created = QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30, 123), Qt::UTC);
    history.appendRecordCopy(rec);
    QuietOperatorDialogs dialogs;
    ImportCollector c;
    LogImporter importer(&dialogs, c.sink());

    dialogs.fileAnswers << typed;
    importer.saveLog(history);
    // Exactly one file starting with "x" exists, so the name as typed was not also created.
    QCOMPARE(QDir().entryList({QStringLiteral("x*")}, QDir::Files), QStringList{file});

    dialogs.multiFileAnswers << QStringList{file};
    QCOMPARE(imported(importer, [&] { importer.openLog(); }), 1);
    QCOMPARE(c.got.size(), 1);
    QCOMPARE(c.got[0].msg.data, QByteArray::fromHex("0a0b"));
    QCOMPARE(dialogs.shownOf(OperatorDialogs::Kind::Warning).size(), 0);
}

// A file whose name ends in neither log ending is named as such, not called a bad log.
void tst_LogImport::unknownEndingIsNamed()
{
    // The file carries a valid header and line; only its ending makes it refused.
    LogFixture fx;
    LogFixture::write(QStringLiteral("x.txt"), ImportHeader + "24_05_01 10:20:30.123;;I;2A;1;11;0;;\n");
    QuietOperatorDialogs dialogs;
    ImportCollector c;
    LogImporter importer(&dialogs, c.sink());
    const QString text = QStringLiteral("Open log reads files ending in .csv (regular log) or .satnogs.csv "
                                        "(radio frame log); x.txt ends in neither.");
    // The same text is expected as a critical log line, and the test fails if that line is not
    // raised.
    QTest::ignoreMessage(QtCriticalMsg, qPrintable(text));
    dialogs.multiFileAnswers << QStringList{QStringLiteral("x.txt")};
    QCOMPARE(imported(importer, [&] { importer.openLog(); }), 0);
    const QList<QuietOperatorDialogs::Shown> boxes = dialogs.shownOf(OperatorDialogs::Kind::Warning);
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].title, QStringLiteral("Open log"));
    QCOMPARE(boxes[0].text, text);
}

// Six names in one call: a header with an extra space, a missing file, a wrong ending, an empty
// name, a lower-cased header with CRLF line ends, and a good file of two lines.
void tst_LogImport::headerCheckAndOtherFilesStillRead()
{
    LogFixture fx;
    const QByteArray line = "24_05_01 10:20:30.123;;I;2A;1;11;4;;01000200\n";
    // The header check ignores case and "\r\n" line ends, so this file counts as a log.
    LogFixture::write(QStringLiteral("case.csv"), ImportHeader.toLower().replace("\n", "\r\n") + line);
    // A space inserted at offset 10 of the header makes the file invalid.
    LogFixture::write(QStringLiteral("space.csv"), ImportHeader.left(10) + " " + ImportHeader.mid(10) + line);
    LogFixture::write(QStringLiteral("other.txt"), ImportHeader + line);
    LogFixture::write(QStringLiteral("good.csv"), ImportHeader + line + line);
    QuietOperatorDialogs dialogs;
    ImportCollector c;
    LogImporter importer(&dialogs, c.sink());
    const int n = imported(importer, [&] {
        importer.importFiles({QStringLiteral("space.csv"), QStringLiteral("missing.csv"),
                              QStringLiteral("other.txt"), QString(), QStringLiteral("case.csv"),
                              QStringLiteral("good.csv")});
    });
    // Three messages: one from case.csv and two from good.csv.
    QCOMPARE(n, 3);
    QCOMPARE(c.got.size(), 3);
    const QList<QuietOperatorDialogs::Shown> boxes = dialogs.shownOf(OperatorDialogs::Kind::Warning);
    // One box each for space.csv, missing.csv and other.txt, in the order the files were given.
    // The empty name gets no box.
    QCOMPARE(boxes.size(), 3);
    QVERIFY(boxes[0].text.startsWith(QStringLiteral("Failed to open log file: invalid format.")));
    QVERIFY(boxes[1].text.startsWith(QStringLiteral("Failed to open missing.csv\n")));
    QVERIFY(boxes[2].text.contains(QStringLiteral("other.txt")));
}

// A line end in the file's name would split the entry in the Output dock, the error log and the
// console.
void tst_LogImport::invalidLogIsNamedOnOneLine()
{
    // The file name holds a newline and an escape character that starts a terminal sequence.
    LogFixture fx;
    const QString name = QStringLiteral("bad\nFailed\x1b[2J.csv");
    LogFixture::write(name, "not a log\n");
    QuietOperatorDialogs dialogs;
    ImportCollector c;
    LogImporter importer(&dialogs, c.sink());
    // The logged line shows the name with its control characters written as "\n" and "\x1b".
    QTest::ignoreMessage(QtCriticalMsg, "Failed to open log file: invalid format. bad\\nFailed\\x1b[2J.csv");
    QCOMPARE(imported(importer, [&] { importer.importFiles({name}); }), 0);
    const QList<QuietOperatorDialogs::Shown> boxes = dialogs.shownOf(OperatorDialogs::Kind::Warning);
    QCOMPARE(boxes.size(), 1);
    // In the box, the name sits on its own line after the message, escaped the same way.
    QCOMPARE(boxes[0].text,
             QStringLiteral("Failed to open log file: invalid format.\nbad\\nFailed\\x1b[2J.csv"));
}

namespace {
// Boxes during which a link line of one place is raised, as in the event loop of a box the window
// shows.
struct BoxesWithLinkLines : QuietOperatorDialogs
{
    // When set, every warning box raises one link line before it is shown.
    bool linkLines = false;
    int shownBoxes = 0;
    // The frame number is the count of boxes shown before this one, so the lines read frame 0 to
    // frame 299 for 300 boxes.
    void warning(const QString &title, const QString &text, CodePlace place = {}) override
    {
        if (linkLines)
            qWarning("Link: frame %d ignored", shownBoxes);
        ++shownBoxes;
        QuietOperatorDialogs::warning(title, text, place);
    }
};
} // namespace

// However many of the files chosen are no log, each is named (its line and its box's): the choice
// bounds them, so the limit of their place in the code (200 lines a minute) sums none of them up.
// Lines raised meanwhile by other places keep their limit.
void tst_LogImport::eachFileThatIsNoLogIsNamed_data()
{
    QTest::addColumn<QString>("name");       // with the file's number for %1
    QTest::addColumn<QByteArray>("content"); // empty: no such file
    QTest::addColumn<QString>("pattern");    // captures the number of the file a line names
    QTest::addColumn<int>("linesPerFile");
    QTest::addColumn<bool>("linkLines");
    const QByteArray log = ImportHeader + "24_05_01 10:20:30.123;;I;2A;1;11;0;;\n";
    // A file with the wrong ending gives two lines that name it; a missing file gives one.
    QTest::newRow("another ending") << "n%1.txt" << log << "n(\\d+)\\.txt ends in neither" << 2 << false;
    QTest::newRow("no log header") << "n%1.csv" << QByteArray("not a log\n") << "\\bn(\\d+)\\.csv$" << 2
                                   << false;
    QTest::newRow("a radio frame log without a frame")
        << "n%1.satnogs.csv" << QByteArray("not a frame\n") << "\\bn(\\d+)\\.satnogs\\.csv$" << 2 << false;
    QTest::newRow("not there") << "n%1.csv" << QByteArray() << "Failed to open n(\\d+)\\.csv\n" << 1 << false;
    QTest::newRow("another ending, a link line in each box")
        << "n%1.txt" << log << "n(\\d+)\\.txt ends in neither" << 2 << true;
}

void tst_LogImport::eachFileThatIsNoLogIsNamed()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, pattern);
    QFETCH(int, linesPerFile);
    QFETCH(bool, linkLines);
    LogFixture fx;
    // 300 files, more than the 200 lines a minute that their place in the code allows.
    const int files = 300;
    QStringList names;
    for (int i = 0; i < files; ++i) {
        names << name.arg(i);
        // The "not there" row has empty content, so its files are never written.
        if (!content.isEmpty())
            LogFixture::write(names.last(), content);
    }
    BoxesWithLinkLines dialogs;
    dialogs.linkLines = linkLines;
    ImportCollector c;
    LogImporter importer(&dialogs, c.sink());
    LimitedLines limited;
    QCOMPARE(imported(importer, [&] { importer.importFiles(names); }), 0);
    const QStringList lines = LimitedLines::atEnd();
    const QString unnamed = LimitedLines::unnamed(lines, pattern, files, 0, linesPerFile);
    // Every file number must be named by linesPerFile lines, and unnamed describes any that are
    // not.
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed));
    // Each of the 300 files got its own box.
    QCOMPARE(dialogs.shownBoxes, files);
    const QStringList link = lines.filter(QStringLiteral("Link: frame"));
    const int free = LineLimiter::DefaultFreeLines;
    // The link place keeps its own limit: DefaultFreeLines of its lines pass, and the one summary
    // line also matches "Link: frame".
    QCOMPARE(link.size(), linkLines ? free + 1 : 0);
    // The summary names the last frame, 299, and counts the 300 - free - 1 frames it held back.
    QCOMPARE(LimitedLines::summaries(lines),
             linkLines
                 ? QStringList{QStringLiteral("Link: frame %1 ignored \u2026 and %2 more in the last minute")
                                   .arg(files - 1)
                                   .arg(files - free - 1)}
                 : QStringList());
}

// The session's own regular log is refused under any path that resolves to it, while an unrelated
// log in the same call is still read.
void tst_LogImport::ownLogRefusedByCanonicalPath()
{
    LogFixture fx;
    QuietOperatorDialogs dialogs;
    ImportCollector c;
    TelbusLog log(fx.tree(), QStringLiteral("l"), false, 0);
    const QByteArray abc = QByteArray::fromHex("0a0b0c");
    tgs_telbus_to_app_t h;
    h.time_ms = 1;
    // One line written through the session log makes sure the file at regularLogPath exists.
    log.slotAddTelbusToRegularLogRaw(telbusMessage(0x11, 0x2A, 1, abc), abc, h, QString());
    // A symbolic link to the log file under another name.
    QVERIFY(QFile::link(QFileInfo(log.regularLogPath()).absoluteFilePath(), QStringLiteral("link.csv")));
    LogFixture::write(QStringLiteral("good.csv"), ImportHeader + "24_05_01 10:20:30.123;;I;2A;1;11;0;;\n");

    LogImporter importer(&dialogs, c.sink());
    importer.setOwnLogPath(log.regularLogPath());
    // Going into "l" and back out through ".." names the same file by a different path.
    const QString sneaky = QStringLiteral("l/../") + log.regularLogPath();
    QCOMPARE(
        imported(importer,
                 [&] {
                     importer.importFiles({QStringLiteral("link.csv"), sneaky, QStringLiteral("good.csv")});
                 }),
        1);
    const QList<QuietOperatorDialogs::Shown> boxes = dialogs.shownOf(OperatorDialogs::Kind::Warning);
    // One box each for link.csv and the path through "l/..". Only good.csv gives a message.
    QCOMPARE(boxes.size(), 2);
    for (const auto &b : boxes)
        QCOMPARE(b.text, QStringLiteral("You are trying to open log file from current session!"));
}

// one.csv holds callsign A, a line with no callsign and a line with digits only; two.csv holds B
// and then A.
void tst_LogImport::callsignScanAndChoice()
{
    LogFixture fx;
    LogFixture::write(QStringLiteral("one.csv"), ImportHeader + "24_05_01 10:20:30.001;A;I;2A;1;11;0;;\n"
                                                                "24_05_01 10:20:30.002;;I;2A;1;11;0;;\n"
                                                                "24_05_01 10:20:30.003;17;I;2A;1;11;0;;\n");
    LogFixture::write(QStringLiteral("two.csv"), ImportHeader + "24_05_01 10:20:30.004;B;I;2A;1;11;0;;\n"
                                                                "24_05_01 10:20:30.005;A;I;2A;1;11;0;;\n");
    QuietOperatorDialogs dialogs;
    ImportCollector c;
    LogImporter importer(&dialogs, c.sink());

    QSignalSpy scanned(&importer, &LogImporter::callsignScanFinished);
    // A scan that is not accepted leaves nothing for the next one.
    QVERIFY(importer.startCallsignScan({QStringLiteral("two.csv")}));
    QVERIFY(scanned.wait(10000));
    // one.csv is chosen twice; the scan files list it only once.
    dialogs.multiFileAnswers << QStringList{QStringLiteral("one.csv"), QStringLiteral("two.csv"),
                                            QStringLiteral("one.csv")};
    importer.openLogCallsign();
    QVERIFY(scanned.wait(10000));
    const QStringList rows = scanned.last().first().toStringList();
    // B before A: the callsign first seen last comes first, and "17" is not counted as a callsign.
    QCOMPARE(rows, (QStringList{QStringLiteral("B"), QStringLiteral("A")}));
    QCOMPARE(importer.callsignFiles(), (QStringList{QStringLiteral("one.csv"), QStringLiteral("two.csv")}));

    QTableWidget table;
    CallsignTable::fill(&table, rows);
    QCOMPARE(table.rowCount(), 2);
    QCOMPARE(table.item(0, 0)->text(), QStringLiteral("B"));
    // Every row starts checked. Unchecking B leaves A as the only choice.
    QCOMPARE(table.item(1, 0)->checkState(), Qt::Checked);
    table.item(0, 0)->setCheckState(Qt::Unchecked);
    // Four messages: both lines of A, plus the lines with no callsign and with digits, which are
    // taken whatever is chosen. B's line, at 4 ms, is left out.
    QCOMPARE(imported(importer, [&] { importer.importCallsigns(CallsignTable::chosen(&table)); }), 4);
    QStringList times;
    for (const LogImportMessage &m : c.got)
        times << QString::number(m.header.time_ms % 1000) + m.callsign;
    QCOMPARE(times, (QStringList{QStringLiteral("1A"), QStringLiteral("2"), QStringLiteral("3"),
                                 QStringLiteral("5A")}));
    // An import ends the scan's file list, so a second import with no callsigns hands over
    // nothing.
    QVERIFY(importer.callsignFiles().isEmpty());
    QCOMPARE(imported(importer, [&] { importer.importCallsigns({}); }), 0);
}

void tst_LogImport::importStartedDuringAnotherFollowsIt()
{
    LogFixture fx;
    QByteArray big = ImportHeader;
    // 20000 lines, enough that reading them takes more than one slice.
    for (int i = 0; i < 20000; ++i)
        big += "24_05_01 10:20:30.001;;I;2A;1;11;0;;\n";
    LogFixture::write(QStringLiteral("big.csv"), big);
    LogFixture::write(QStringLiteral("small.csv"), ImportHeader + "24_05_01 10:20:30.002;B;I;2A;1;11;0;;\n");
    QuietOperatorDialogs dialogs;
    ImportCollector c;
    LogImporter importer(&dialogs, c.sink());
    QSignalSpy done(&importer, &LogImporter::importFinished);
    importer.importFiles({QStringLiteral("big.csv")});
    // The big file is read a slice at a time: the event loop gets its turn before the end.
    bool turned = false;
    // A zero-delay timer only fires once the event loop runs, so turned proves control came back
    // mid-import.
    QTimer::singleShot(0, [&] { turned = true; });
    QTRY_VERIFY(turned);
    QVERIFY(importer.isImporting());
    QVERIFY(c.got.size() < 20000);
    // The second import is taken up after the first rather than refused.
    importer.importFiles({QStringLiteral("small.csv")});
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2, 20000);
    // importFinished fires once per import, in the order they were started, with each import's own
    // count.
    QCOMPARE(done.at(0).first().toInt(), 20000);
    QCOMPARE(done.at(1).first().toInt(), 1);
    QCOMPARE(c.got.size(), 20001);
    QCOMPARE(c.got.last().callsign, QStringLiteral("B"));
    QVERIFY(!importer.isImporting());
}

// A large log is scanned a slice at a time: the event loop is never held up for long, and a
// second scan or an import asked for meanwhile is refused with a message.
void tst_LogImport::callsignScanRunsInSlices()
{
    LogFixture fx;
    {
        QFile f(QStringLiteral("big.csv"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(ImportHeader);
        QByteArray chunk;
        for (int i = 0; i < 400000; ++i) {
            chunk += "24_05_01 10:20:30.001;" +
                     (i % 1000 == 7 ? "CS" + QByteArray::number(i / 1000) : QByteArray()) +
                     ";I;2A;1;11;4;RXOK;0a0b0c0d\n";
            // The text goes to the file whenever the chunk passes 1 MiB, so the whole file is
            // never held in memory at once.
            if (chunk.size() > (1 << 20)) {
                f.write(chunk);
                chunk.clear();
            }
        }
        f.write(chunk);
    }
    LogFixture::write(QStringLiteral("small.csv"), ImportHeader + "24_05_01 10:20:30.002;B;I;2A;1;11;0;;\n");
    QuietOperatorDialogs dialogs;
    ImportCollector c;
    LogImporter importer(&dialogs, c.sink());
    QSignalSpy scanned(&importer, &LogImporter::callsignScanFinished);
    QSignalSpy imports(&importer, &LogImporter::importFinished);

    // A timer that should fire every 5 ms: how late its ticks come of this thread's own doing is how
    // long the loop was held up, by a slice that works or one that blocks (the time a busy machine
    // kept the thread from a core is no slice of the scan's).
    LatenessProbe probe(5);
    // Ticks the loop took while the scan was on: how many more come before it ends is up to the
    // machine's speed.
    int ticksWhileScanning = 0;
    connect(probe.timer(), &QTimer::timeout, [&] {
        if (importer.isScanning())
            ++ticksWhileScanning;
    });
    QVERIFY(importer.startCallsignScan({QStringLiteral("big.csv"), QStringLiteral("small.csv")}));
    QVERIFY(importer.isScanning());
    // Waits until the loop has ticked three times during the scan, so the checks below run while
    // it is still going.
    QTRY_VERIFY(ticksWhileScanning >= 3);

    // While it runs: refused, each with its message, and the scan goes on untouched.
    QVERIFY(importer.isScanning());
    // The five calls below are each refused while the scan runs, and each shows one warning.
    QVERIFY(!importer.startCallsignScan({QStringLiteral("small.csv")}));
    importer.importFiles({QStringLiteral("small.csv")});
    dialogs.multiFileAnswers << QStringList{QStringLiteral("small.csv")};
    importer.openLog();
    importer.openLogCallsign();
    importer.importCallsigns({QStringLiteral("B")});
    const QList<QuietOperatorDialogs::Shown> refusals = dialogs.shownOf(OperatorDialogs::Kind::Warning);
    QCOMPARE(refusals.size(), 5);
    for (const auto &r : refusals)
        QVERIFY2(r.text.startsWith(QStringLiteral("A callsign scan is still reading its logs")),
                 qPrintable(r.text));
    // openLog is refused before any file dialog opens, so its queued answer stays unused.
    QCOMPARE(dialogs.count(OperatorDialogs::Kind::OpenFile), 0);
    QCOMPARE(dialogs.multiFileAnswers.size(), 1);

    QVERIFY(scanned.wait(60000));
    probe.stop();
    qInfo("beside the scan %s", qUtf8Printable(probe.summary()));
    // The longest stall of the loop during the scan must stay under 95 ms.
    QVERIFY2(probe.worst() < 95, qPrintable(probe.summary()));
    QVERIFY(!importer.isScanning());
    QStringList expected{QStringLiteral("B")};
    for (int i = 399; i >= 0; --i)
        expected << QStringLiteral("CS%1").arg(i);
    // B from small.csv comes first, followed by CS399 down to CS0: the latest seen first again.
    QCOMPARE(scanned.first().first().toStringList(), expected);
    QCOMPARE(importer.callsignFiles(), (QStringList{QStringLiteral("big.csv"), QStringLiteral("small.csv")}));
    // A scan on its own imports nothing.
    QVERIFY(imports.isEmpty());
    QVERIFY(c.got.isEmpty());

    // Over: both are taken again.
    QCOMPARE(imported(importer, [&] { importer.importFiles({QStringLiteral("small.csv")}); }), 1);
    QVERIFY(importer.startCallsignScan({QStringLiteral("small.csv")}));
    QVERIFY(scanned.wait(10000));
}

QTEST_MAIN(tst_LogImport)
#include "tst_log_import.moc"
