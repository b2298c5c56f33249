/*
 * Checks the dock logic kept in plain functions, plus one widget. It covers how many rows a depth
 * limit trims and which row survives, which records count as rack commands, and how a chosen save
 * path gets its extension. It also covers which validation message wins and the exact text of the
 * hex dump. Four slots are data-driven: each _data function lists rows that the matching slot
 * fetches and passes to one TableDockRules or HexDump call. The last slot drives a real
 * TelbusHexDockWidget to show that record bytes reach the view as plain text.
 */
#include "hex_dump.h"
#include "model_fixture.h"
#include "table_dock_rules.h"
#include "telbus_hex_dock_widget.h"

#include <QGroupBox>
#include <QTextEdit>
#include <QtTest>

// The docks' decisions as plain functions: depth trim, rack filter, save names, validation
// messages and the hex view's text.
class tst_TableDockRules : public QObject
{
    Q_OBJECT
private slots:
    void trimRange_data();
    void trimRange();
    void rackCommands();
    void tableFileName_data();
    void tableFileName();
    void validationResult_data();
    void validationResult();
    void hexText_data();
    void hexText();
    void hexDockShowsPlainText();
};

// Columns are the depth limit, the table's row count, the current row (-1 for none), and the
// expected first row and count to remove. The excess is rows minus depth, so 101 rows at depth 100
// remove 1. When the current row is 0 the range starts at 1 so that row stays. A depth of 0, or
// one beyond int range, removes nothing.
void tst_TableDockRules::trimRange_data()
{
    QTest::addColumn<uint>("depth");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("count");
    QTest::newRow("one over, row 5 current") << 100u << 101 << 5 << 0 << 1;
    QTest::newRow("one over, row 0 current keeps it") << 100u << 101 << 0 << 1 << 1;
    QTest::newRow("at depth") << 100u << 100 << 5 << 0 << 0;
    QTest::newRow("unlimited") << 0u << 5000 << 5 << 0 << 0;
    // With no current row nothing is removed, even though the table is one row over its depth.
    QTest::newRow("no current row") << 100u << 101 << -1 << 0 << 0;
    QTest::newRow("depth lowered, one range") << 10u << 100000 << 3 << 0 << 99990;
    QTest::newRow("depth lowered, top row kept") << 10u << 100000 << 0 << 1 << 99990;
    QTest::newRow("depth 1, top row kept") << 1u << 3 << 0 << 1 << 2;
    QTest::newRow("depth above int range") << 0xFFFFFFFFu << 100 << 0 << 0 << 0;
    // At depth 100000 a single excess row removes 101 rows, leaving 99900, while at depth 100 one
    // excess row removes exactly 1.
    QTest::newRow("deep table sheds a batch") << 100000u << 100001 << 5 << 0 << 101;
    QTest::newRow("deep table, top row kept") << 100000u << 100001 << 0 << 1 << 101;
}

void tst_TableDockRules::trimRange()
{
    QFETCH(uint, depth);
    QFETCH(int, rows);
    QFETCH(int, current);
    QFETCH(int, first);
    QFETCH(int, count);
    const TableDockRules::RowRange r = TableDockRules::trimRange(depth, rows, current);
    QCOMPARE(r.count, count);
    // first is compared only when something is removed; an empty range has no meaningful start.
    if (count > 0)
        QCOMPARE(r.first, first);
}

// Of a reply, a command, a record without packet description, a state record, a switch record, a
// command with a cleared name and a null, only the command and the switch record are expected, in
// input order.
void tst_TableDockRules::rackCommands()
{
    ModelFixture fx;
    const auto ping = fx.command(QStringLiteral("ping"));
    const auto ack = fx.reply(QStringLiteral("ack"));
    const auto power = fx.record(ModelFixture::PowerAddress, ModelFixture::SwitchId, QStringLiteral("sw"));
    const auto state = fx.record(ModelFixture::PowerAddress, ModelFixture::StateId, QStringLiteral("st"));
    auto bare = QSharedPointer<TelbusTableRecord>::create(); // no packet description
    auto unnamed = fx.command(QStringLiteral("unnamed"));
    unnamed->packetHeader.PacName.clear();
    const QList<TelbusTableRecord *> in{ack.data(),   ping.data(),    bare.data(), state.data(),
                                        power.data(), unnamed.data(), nullptr};
    QCOMPARE(TableDockRules::rackCommands(in), (QList<TelbusTableRecord *>{ping.data(), power.data()}));
}

// The extension is appended unless the name already ends in it, compared case-insensitively. A
// path that is only the extension, or the empty path of a cancelled dialog, yields an empty name.
void tst_TableDockRules::tableFileName_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");
    QTest::newRow("extension appended") << "/q/plan.txt"
                                        << "/q/plan.txt.que";
    QTest::newRow("upper-case extension kept") << "/q/PLAN.QUE"
                                               << "/q/PLAN.QUE";
    QTest::newRow("extension kept") << "/q/plan.que"
                                    << "/q/plan.que";
    QTest::newRow("only the extension") << "/q/.que"
                                        << "";
    QTest::newRow("only the extension, upper case") << "/q/.QUE"
                                                    << "";
    QTest::newRow("bare extension") << ".que"
                                    << "";
    QTest::newRow("cancelled") << ""
                               << "";
    QTest::newRow("no dot") << "/q/plan"
                            << "/q/plan.que";
}

void tst_TableDockRules::tableFileName()
{
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    QCOMPARE(TableDockRules::tableFileName(chosen, QStringLiteral(".que")), written);
}

// Precedence shown by the rows: a zero length wins over everything, then a time failure, then an
// ACK failure, then a negative length meaning no image. A positive length adds a second line, e.g.
// a time failure with 30 gives the time text plus Total binary length is 30 bytes. Only success is
// Information.
void tst_TableDockRules::validationResult_data()
{
    using K = OperatorDialogs::Kind;
    QTest::addColumn<bool>("ack");
    QTest::addColumn<bool>("time");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    const QString timeText = QStringLiteral("Validation failed! Check for time consistency.");
    const QString ackText = QStringLiteral("Validation failed! Found ACK without anterior COMMAND");
    QTest::newRow("empty") << true << true << 0 << int(K::Warning) << "List is empty";
    QTest::newRow("empty beats bad time") << false << false << 0 << int(K::Warning) << "List is empty";
    QTest::newRow("time, no image") << true << false << -4 << int(K::Warning) << timeText;
    QTest::newRow("time") << true << false << 30 << int(K::Warning)
                          << timeText + "\nTotal binary length is 30 bytes";
    QTest::newRow("time wins over ack")
        << false << false << 30 << int(K::Warning) << timeText + "\nTotal binary length is 30 bytes";
    QTest::newRow("ack, no image") << false << true << -3 << int(K::Warning) << ackText;
    QTest::newRow("ack") << false << true << 12 << int(K::Warning)
                         << ackText + "\nTotal binary length is 12 bytes";
    QTest::newRow("no image") << true << true << -4 << int(K::Warning)
                              << "Validation failed! The queue image cannot be built.";
    QTest::newRow("success") << true << true << 12 << int(K::Information)
                             << "Validation success.\nTotal binary length is 12 bytes";
}

void tst_TableDockRules::validationResult()
{
    QFETCH(bool, ack);
    QFETCH(bool, time);
    QFETCH(int, length);
    QFETCH(int, kind);
    QFETCH(QString, text);
    const TableDockRules::Message m =
        TableDockRules::validationResult(ack, time, length, QStringLiteral("queue"));
    QCOMPARE(int(m.kind), kind);
    QCOMPARE(m.text, text);
}

// Builds count consecutive byte values starting at first, e.g. bytesFrom(0x41, 4) gives ABCD.
static QByteArray bytesFrom(int first, int count)
{
    QByteArray b;
    for (int i = 0; i < count; ++i)
        b.append(char(first + i));
    return b;
}

// Format 0 prints only hex rows; formats 1 and 2 add the uppercase column header and an ASCII
// column. A row is 16 lowercase hex bytes with three spaces after the eighth, 49 characters wide.
// A short last row is padded to that width: 4 bytes take 11 characters plus 38 spaces, and the
// ASCII column starts 3 spaces later. Empty input gives an empty string, or the header alone.
void tst_TableDockRules::hexText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("text");
    const QString header = "00|01|02|03|04|05|06|07| |08|09|0A|0B|0C|0D|0E|0F   01234567 89ABCDEF\n";
    const QString row1 = "41 42 43 44 45 46 47 48   49 4a 4b 4c 4d 4e 4f 50";
    QTest::newRow("0 bytes, plain") << QByteArray() << 0 << QString();
    QTest::newRow("0 bytes, ascii") << QByteArray() << 1 << header;
    QTest::newRow("16 bytes, plain") << bytesFrom(0x41, 16) << 0 << row1 + "\n";
    QTest::newRow("16 bytes, ascii") << bytesFrom(0x41, 16) << 2 << header + row1 + "   ABCDEFGH IJKLMNOP \n";
    QTest::newRow("20 bytes, plain") << bytesFrom(0x41, 20) << 0
                                     << row1 + "\n" + "51 52 53 54" + QString(38, ' ') + "\n";
    QTest::newRow("20 bytes, ascii") << bytesFrom(0x41, 20) << 1
                                     << header + row1 + "   ABCDEFGH IJKLMNOP \n" + "51 52 53 54" +
                                            QString(41, ' ') + "QRST\n";
    // In the ASCII column 0x00, 0x80 and 0xFF become dots, while 0x7F and the space byte pass
    // through unchanged.
    QTest::newRow("0x00 0x7F 0x80 0xFF") << QByteArray("\x00\x7f\x80\xff\x20", 5) << 1
                                         << header + "00 7f 80 ff 20" + QString(35, ' ') + "   .\x7f.. \n";
}

void tst_TableDockRules::hexText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, format);
    QFETCH(QString, text);
    QCOMPARE(HexDump::text(bytes, format), text);
}

// The group title reports the header's dlen of 40, while the dump covers only the 19 bytes the
// record holds. The markup must appear as literal text, with no img element in the view's HTML.
void tst_TableDockRules::hexDockShowsPlainText()
{
    TelbusHexDockWidget dock(QStringLiteral("Hex View"));
    dock.setDisplayFormat(1);
    auto rec = QSharedPointer<TelbusTableRecord>::create();
    rec->msg.msg_id = 0xAB00;
    rec->msg.src = 0x1;
    rec->msg.dst = 0x1F;
    const QByteArray markup("<b>x</b><img src=a>", 19);
    rec->setData(markup);
    rec->msg.dlen = 40; // the header claims more than the record holds
    dock.slotUpdateFromTableRecord(rec);
    QCOMPARE(dock.messageGroup()->title(), QStringLiteral("Message 0xAB00 from 0x1 to 0x1F, len = 40"));
    QCOMPARE(dock.textView()->toPlainText(), HexDump::text(markup, 1));
    QVERIFY(!dock.textView()->toHtml().contains("<img"));

    dock.slotUpdateFromTableRecord({}); // a null record changes nothing
    QCOMPARE(dock.messageGroup()->title(), QStringLiteral("Message 0xAB00 from 0x1 to 0x1F, len = 40"));
}

QTEST_MAIN(tst_TableDockRules)
#include "tst_table_dock_rules.moc"
