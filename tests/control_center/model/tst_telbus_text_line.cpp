/*
 * Tests the text forms of a telbus message. formatTelbusMessage writes a "KEY=0X.., ..., data:hex"
 * line and parseTelbusMessage reads such lines back with optional time, notes and direction parts.
 * TelbusTableRecord::parseTextLine turns a line into a record bound to a leaf of the sample tree,
 * and toLogLine writes the semicolon-separated log form. Most slots take their rows from a
 * matching _data slot. Slots that need the sample tree build their own SampleTree, so no state is
 * shared between them.
 */
#include "model_test_fixture.h"
#include "telbus_data_model.h"
#include "telbus_table_record.h"
#include "telbus_text_line.h"
#include "tree_model.h"

#include <QtTest>

#include <ctime>

using R = TelbusTableRecord;

class TestTelbusTextLine : public QObject
{
    Q_OBJECT
private slots:
    void format();
    void parse_data();
    void parse();
    void notesRoundTrip();
    void recordLines_data();
    void recordLines();
    void timeThresholdIsLocal();
    void logLine_data();
    void logLine();
    void logLineUsesGatewayStamp();
};

void TestTelbusTextLine::format()
{
    telbus_message m;
    m.src = 0x1;
    m.dst = 0x1F;
    m.msg_id = 0xAB00;
    m.setData(QByteArray("\x0a\x0b", 2));
    // Header values are written in uppercase hex with a 0X prefix; the data is written in
    // lowercase hex with no separators.
    QCOMPARE(formatTelbusMessage(m, &m.data),
             QStringLiteral("SRC=0X1, DST=0X1F, MSGID=0XAB00, DLEN=0X2, data:0a0b"));
    // A null data pointer leaves out the data part entirely.
    QCOMPARE(formatTelbusMessage(m, nullptr), QStringLiteral("SRC=0X1, DST=0X1F, MSGID=0XAB00, DLEN=0X2"));
    m.setData(QByteArray());
    const QByteArray stray("\x01", 1);
    // A length of 0 writes no data part, even when a buffer holding a byte is passed.
    QCOMPARE(formatTelbusMessage(m, &stray), QStringLiteral("SRC=0X1, DST=0X1F, MSGID=0XAB00, DLEN=0X0"));
}

void TestTelbusTextLine::parse_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("header"); // "src dst id" in hex
    QTest::addColumn<QByteArray>("hex");
    QTest::addColumn<double>("time");
    QTest::addColumn<int>("dir");
    QTest::addColumn<QString>("notes");

    const QString golden = QStringLiteral("SRC=0X1, DST=0X1F, MSGID=0XAB00, DLEN=0X2, data:0a0b");
    QTest::newRow("golden") << golden << true << "1 1f ab00" << QByteArray("0a0b") << 0.0 << -1 << "<none>";
    QTest::newRow("lower case") << golden.toLower() << true << "1 1f ab00" << QByteArray("0a0b") << 0.0 << -1
                                << "<none>";
    QTest::newRow("keys reordered") << "MSGID=0XAB00, DLEN=0X2, DST=0X1F, SRC=0X1, data:0A0B" << true
                                    << "1 1f ab00" << QByteArray("0a0b") << 0.0 << -1 << "<none>";
    // Numbers are read with their C base prefix: 037 is octal 31 = 0x1f and 43776 is decimal
    // 0xab00 (171 × 256).
    QTest::newRow("decimal and octal") << "SRC=1, DST=037, MSGID=43776, DLEN=0" << true << "1 1f ab00"
                                       << QByteArray() << 0.0 << -1 << "<none>";
    // A length of 0 ignores the data part instead of rejecting it; compare the "long data" row,
    // where a length of 1 with two bytes fails.
    QTest::newRow("length 0 ignores data") << "SRC=0X1, DST=0X2, MSGID=0X3, DLEN=0X0, data:ffff" << true
                                           << "1 2 3" << QByteArray() << 0.0 << -1 << "<none>";
    QTest::newRow("time and notes") << golden + ", time:2.5, notes:check" << true << "1 1f ab00"
                                    << QByteArray("0a0b") << 2.5 << -1 << "check";
    QTest::newRow("notes need a time part")
        << golden + ", notes:check" << true << "1 1f ab00" << QByteArray("0a0b") << 0.0 << -1 << "<none>";
    // Everything after "notes:" is taken as the notes, so the later SRC and time:9 do not change
    // the header or the time of 5.
    QTest::newRow("notes cannot set other parts")
        << golden + ", time:5, notes:dir:1, SRC=0X5, time:9" << true << "1 1f ab00" << QByteArray("0a0b")
        << 5.0 << -1 << "dir:1, SRC=0X5, time:9";
    // In the line, "\n" stands for a newline and "\\" for one backslash, and both come back
    // decoded.
    QTest::newRow("escaped notes") << golden + ", time:0, notes:a\\nb\\\\c" << true << "1 1f ab00"
                                   << QByteArray("0a0b") << 0.0 << -1 << "a\nb\\c";
    QTest::newRow("direction part") << golden + ", dir:0" << true << "1 1f ab00" << QByteArray("0a0b") << 0.0
                                    << 0 << "<none>";
    QTest::newRow("line end") << golden + "\r\n"
                              << true << "1 1f ab00" << QByteArray("0a0b") << 0.0 << -1 << "<none>";
    // Any four of the seven items make a line; absent header keys read as 0.
    QTest::newRow("three keys and a time") << "SRC=0X1, DST=0X1F, MSGID=0X10, time:5" << true << "1 1f 10"
                                           << QByteArray() << 5.0 << -1 << "<none>";
    // MSGID is absent and reads as 0, giving the "1 2 0" header.
    QTest::newRow("two keys, time and notes")
        << "SRC=1, DST=2, time:5, notes:x" << true << "1 2 0" << QByteArray() << 5.0 << -1 << "x";
    QTest::newRow("three keys and a direction")
        << "SRC=0X1, DST=0X2, MSGID=0X3, dir:1" << true << "1 2 3" << QByteArray() << 0.0 << 1 << "<none>";

    const QString none;
    QTest::newRow("three keys") << "SRC=0X1, DST=0X2, MSGID=0X3" << false << none << QByteArray() << 0.0 << -1
                                << none;
    QTest::newRow("two keys and a time")
        << "SRC=0X1, DST=0X2, time:5" << false << none << QByteArray() << 0.0 << -1 << none;
    // A notes part without a time part is not read, so it cannot be one of the four items.
    QTest::newRow("notes without a time do not count")
        << "SRC=0X1, DST=0X2, MSGID=0X3, notes:x" << false << none << QByteArray() << 0.0 << -1 << none;
    // Items that are present must convert, also when four others would make a line.
    QTest::newRow("bad number among four items")
        << "SRC=0X1, DST=two, MSGID=0X3, time:5" << false << none << QByteArray() << 0.0 << -1 << none;
    QTest::newRow("bad time among four items") << "SRC=0X1, DST=0X2, MSGID=0X3, DLEN=0X0, time:soon, notes:x"
                                               << false << none << QByteArray() << 0.0 << -1 << none;
    QTest::newRow("short data among four items") << "SRC=0X1, DST=0X2, DLEN=0X2, data:0a, time:5" << false
                                                 << none << QByteArray() << 0.0 << -1 << none;
    // 0x10000 is one past the largest 16-bit value.
    QTest::newRow("address above 16 bits")
        << "SRC=0X10000, DST=0X2, MSGID=0X3, DLEN=0X0" << false << none << QByteArray() << 0.0 << -1 << none;
    QTest::newRow("length above 16 bits")
        << "SRC=0X1, DST=0X2, MSGID=0X3, DLEN=0X10001" << false << none << QByteArray() << 0.0 << -1 << none;
    QTest::newRow("short data") << "SRC=0X1, DST=0X2, MSGID=0X3, DLEN=0X2, data:0a, time:5" << false << none
                                << QByteArray() << 0.0 << -1 << none;
    // One byte too many fails even though a length of 0 would have ignored the data.
    QTest::newRow("long data") << "SRC=0X1, DST=0X2, MSGID=0X3, DLEN=0X1, data:0a0b" << false << none
                               << QByteArray() << 0.0 << -1 << none;
    QTest::newRow("data not hex") << "SRC=0X1, DST=0X2, MSGID=0X3, DLEN=0X1, data:zz" << false << none
                                  << QByteArray() << 0.0 << -1 << none;
    QTest::newRow("length without data")
        << "SRC=0X1, DST=0X2, MSGID=0X3, DLEN=0X1" << false << none << QByteArray() << 0.0 << -1 << none;
    QTest::newRow("bad time") << "SRC=0X1, DST=0X2, MSGID=0X3, DLEN=0X0, time:soon" << false << none
                              << QByteArray() << 0.0 << -1 << none;
    QTest::newRow("bad direction") << "SRC=0X1, DST=0X2, MSGID=0X3, DLEN=0X0, dir:7" << false << none
                                   << QByteArray() << 0.0 << -1 << none;
    QTest::newRow("bad number") << "SRC=0X1, DST=two, MSGID=0X3, DLEN=0X0" << false << none << QByteArray()
                                << 0.0 << -1 << none;
    QTest::newRow("empty") << "" << false << none << QByteArray() << 0.0 << -1 << none;
}

void TestTelbusTextLine::parse()
{
    QFETCH(QString, line);
    QFETCH(bool, ok);
    QFETCH(QString, header);
    QFETCH(QByteArray, hex);
    QFETCH(double, time);
    QFETCH(int, dir);
    QFETCH(QString, notes);

    // Each output is seeded with a value that parse must overwrite, so a missing write shows up;
    // the "junk" data must be replaced by the message bytes.
    QString readNotes = QStringLiteral("<none>");
    double t = -1;
    int d = -1;
    telbus_message m;
    QByteArray data("junk");
    QCOMPARE(parseTelbusMessage(&readNotes, &t, &d, &m, line, &data), ok);
    // The message stays consistent even when parsing fails part way.
    QVERIFY(m.isConsistent());
    if (!ok)
        return;
    // arg with base 16 writes lowercase hex with no prefix, matching the header column.
    QCOMPARE(QStringLiteral("%1 %2 %3").arg(m.src, 0, 16).arg(m.dst, 0, 16).arg(m.msg_id, 0, 16), header);
    QCOMPARE(m.data.toHex(), hex);
    QCOMPARE(data, m.data);
    QCOMPARE(t, time);
    QCOMPARE(d, dir);
    QCOMPARE(readNotes, notes);
    // With null outputs the same line is reported as not parsed.
    QVERIFY(!parseTelbusMessage(nullptr, nullptr, nullptr, nullptr, line, nullptr));
}

void TestTelbusTextLine::notesRoundTrip()
{
    R r;
    r.setData(QByteArray("\x01\x02", 2));
    r.msg.src = 1;
    r.msg.dst = 0xA;
    r.msg.msg_id = 0x10;
    // The notes hold a newline, a comma, text that looks like direction and time parts, a
    // backslash and a carriage return; all must survive the round trip.
    r.notes = QStringLiteral("two\nlines, dir:1\\ and time:99\r");
    r.delay = 2.5;
    // The delay of 2.5 is written as the time part, because isAbsTime is false.
    const QString line = r.textLine();
    QVERIFY(!line.contains(QLatin1Char('\n')));
    QCOMPARE(line,
             QStringLiteral("SRC=0X1, DST=0XA, MSGID=0X10, DLEN=0X2, data:0102, time:2.5, notes:two\\nlines, "
                            "dir:1\\\\ and time:99\\r"));
    QString notes;
    double t = 0;
    int d = -1;
    telbus_message m;
    QVERIFY(parseTelbusMessage(&notes, &t, &d, &m, line, nullptr));
    QCOMPARE(notes, r.notes);
    QCOMPARE(t, 2.5);
    // The "dir:1" inside the notes does not set the direction.
    QCOMPARE(d, -1);

    r.isAbsTime = true;
    r.absTime = 1700000000.9;
    r.notes.clear();
    // An absolute time is written in whole seconds: 1700000000.9 becomes 1700000000, cut rather
    // than rounded. Empty notes still produce a "notes:" part.
    QVERIFY(r.textLine().endsWith(QLatin1String(", time:1700000000, notes:")));
}

namespace {
// The sample satellite: OBC-2 at 0xA (Ping 0x10, DataLen 0; EnterMemMode 0x30, one byte) under base 1.
struct SampleTree
{
    // Members are constructed empty first and then filled in order: sample files, then device
    // descriptions, then the tree over them. Destruction runs in reverse declaration order, so the
    // tree goes before the model and the fixture.
    SampleTree()
    {
        fx.copySample();
        model.loadAllDevices();
        tree.reset(new TreeModel(&model, {}));
    }
    ModelTestFixture fx;
    TelbusDataModel model;
    QScopedPointer<TreeModel> tree;
};
} // namespace

void TestTelbusTextLine::recordLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("isAbs");
    QTest::addColumn<double>("delay");
    QTest::addColumn<double>("absTime");
    QTest::addColumn<QString>("notes");

    // With no time part the preset delay of 7 and the notes "keep" are left unchanged.
    QTest::newRow("ping") << "SRC=0X1, DST=0XA, MSGID=0X10, DLEN=0X0" << true << false << 7.0 << 0.0
                          << "keep";
    // A small time of 30 is taken as a delay, and the notes part replaces "keep".
    QTest::newRow("delay") << "SRC=0X1, DST=0XA, MSGID=0X30, DLEN=0X1, data:a5, time:30, notes:n" << true
                           << false << 30.0 << 0.0 << "n";
    // A large time is taken as absolute; the delay keeps its preset 7 and, with no notes part, the
    // notes stay "keep".
    QTest::newRow("absolute") << "SRC=0X1, DST=0XA, MSGID=0X30, DLEN=0X1, data:a5, time:1700000000" << true
                              << true << 7.0 << 1700000000.0 << "keep";
    // A time of 0 leaves both delay and absolute time as they were, while the notes part is still
    // read.
    QTest::newRow("time 0 keeps times")
        << "SRC=0X1, DST=0XA, MSGID=0X10, DLEN=0X0, time:0, notes:x" << true << false << 7.0 << 0.0 << "x";
    // No leaf of device 0xA has id 0x99, so the line parses but cannot be bound to a description.
    QTest::newRow("unknown message id")
        << "SRC=0X1, DST=0XA, MSGID=0X99, DLEN=0X0" << false << false << 0.0 << 0.0 << "";
    // EnterMemMode carries one byte, so a length of 2 does not fit its description.
    QTest::newRow("wrong length") << "SRC=0X1, DST=0XA, MSGID=0X30, DLEN=0X2, data:a5a5" << false << false
                                  << 0.0 << 0.0 << "";
    QTest::newRow("not a line") << "hello" << false << false << 0.0 << 0.0 << "";
}

void TestTelbusTextLine::recordLines()
{
    QFETCH(QString, line);
    QFETCH(bool, ok);
    QFETCH(bool, isAbs);
    QFETCH(double, delay);
    QFETCH(double, absTime);
    QFETCH(QString, notes);

    SampleTree s;
    // The quiet flag must not change whether a line is accepted or what the record holds.
    for (bool quiet : {true, false}) {
        R r;
        r.delay = 7;
        QString n = QStringLiteral("keep");
        double t = -1;
        // The notes are handed back through n and the time through t, besides being stored in the
        // record.
        QCOMPARE(r.parseTextLine(n, &t, line, s.tree.data(), quiet), ok);
        QVERIFY(r.isConsistent());
        if (!ok)
            continue;
        QVERIFY(r.treeLeaf);
        QCOMPARE(r.status, int(R::WAITSEND));
        // A parsed line always becomes an outgoing command waiting to be sent.
        QCOMPARE(r.direction, int(R::DIR_OUT));
        QCOMPARE(r.isAbsTime, isAbs);
        QCOMPARE(r.delay, delay);
        QCOMPARE(r.absTime, absTime);
        QCOMPARE(r.notes, notes);
        QCOMPARE(n, notes);
        QVERIFY(r.created.isValid());
        // messageText holds only the message: the time and notes parts are not part of it.
        QCOMPARE(r.messageText(), line.section(QStringLiteral(", time:"), 0, 0));
    }
    R plain;
    // The short overload must accept and reject the same lines.
    QCOMPARE(plain.parseTextLine(line, s.tree.data()), ok);
}

void TestTelbusTextLine::timeThresholdIsLocal()
{
    SampleTree s;
    const QByteArray oldTz = qgetenv("TZ");
    // 1971-01-01 00:00 in UTC+14 is 1970-12-31 10:00 UTC (31485600 s): a time between the two is
    // absolute there and a delay under UTC.
    const QString line = QStringLiteral("SRC=0X1, DST=0XA, MSGID=0X10, DLEN=0X0, time:31500000");
    R utc;
    QVERIFY(utc.parseTextLine(line, s.tree.data()));
    QVERIFY(!utc.isAbsTime);
    // tzset makes the C runtime reread TZ. In the POSIX Etc names the sign is inverted, so GMT-14
    // is fourteen hours ahead of UTC.
    qputenv("TZ", "Etc/GMT-14");
    tzset();
    R kiribati;
    const bool parsed = kiribati.parseTextLine(line, s.tree.data());
    // TZ is restored before the checks, because a failing QVERIFY returns at once and would
    // otherwise leave the zone changed for later slots.
    qputenv("TZ", oldTz);
    tzset();
    QVERIFY(parsed);
    QVERIFY(kiribati.isAbsTime);
}

void TestTelbusTextLine::logLine_data()
{
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("msgId");
    QTest::addColumn<bool>("withPacket");
    QTest::addColumn<QString>("line");

    // Fields are: date and time with milliseconds, the description's stamp, direction letter,
    // source, destination, message id, data length, status word and data. An id shorter than four
    // hex digits is padded with spaces, as the next row's "  1A" shows.
    QTest::newRow("golden") << int(R::DIR_IN) << int(R::RXOK) << 0xAA03 << true
                            << "24_03_05 10:15:30.250;17;I;1F;1;AA03;4;;0a0b0c0d\n";
    QTest::newRow("short id") << int(R::DIR_IN) << int(R::RXOK) << 0x1A << true
                              << "24_03_05 10:15:30.250;17;I;1F;1;  1A;4;;0a0b0c0d\n";
    // A receive error shows its status word.
    QTest::newRow("rx error") << int(R::DIR_IN) << int(R::RXERR) << 0xAA03 << true
                              << "24_03_05 10:15:30.250;17;I;1F;1;AA03;4;RXERR;0a0b0c0d\n";
    // A command still waiting to be sent is logged as "ERR"; once sent (next row) the status field
    // is empty.
    QTest::newRow("waiting command") << int(R::DIR_OUT) << int(R::WAITSEND) << 0xAA03 << true
                                     << "24_03_05 10:15:30.250;17;O;1F;1;AA03;4;ERR;0a0b0c0d\n";
    QTest::newRow("sent command") << int(R::DIR_OUT) << int(R::SENTOK) << 0xAA03 << true
                                  << "24_03_05 10:15:30.250;17;O;1F;1;AA03;4;;0a0b0c0d\n";
    // Without a description the stamp reads 0 and the undefined direction reads "U".
    QTest::newRow("no description") << int(R::DIR_UNDEFINED) << int(R::MAPERR) << 0xAA03 << false
                                    << "24_03_05 10:15:30.250;0;U;1F;1;AA03;4;;0a0b0c0d\n";
}

void TestTelbusTextLine::logLine()
{
    QFETCH(int, direction);
    QFETCH(int, status);
    QFETCH(int, msgId);
    QFETCH(bool, withPacket);
    QFETCH(QString, line);

    R r;
    // A fixed UTC time keeps the timestamp field independent of the local zone.
    r.created = QDateTime(QDate(2024, 3, 5), QTime(10, 15, 30, 250), Qt::UTC);
    r.direction = direction;
    r.status = status;
    r.msg.src = 0x1F;
    r.msg.dst = 1;
    r.msg.msg_id = quint16(msgId);
    r.setData(QByteArray::fromHex("0a0b0c0d"));
    // The stamp comes from the description only when one is attached; the last row leaves it out.
    if (withPacket) {
        r.packetDef.reset(new TelbusPacketRecord);
        r.packetDef->stampId = 17;
    }
    QCOMPARE(r.toLogLine(), line);
}

// A record built from a gateway report carries the gateway's stamp; the shared packet
// description must not stand in for it, and a copy keeps it.
void TestTelbusTextLine::logLineUsesGatewayStamp()
{
    R r;
    r.created = QDateTime(QDate(2024, 3, 5), QTime(10, 15, 30, 250), Qt::UTC);
    r.direction = R::DIR_IN;
    r.status = R::RXOK;
    r.msg.src = 0x1F;
    r.msg.dst = 1;
    r.msg.msg_id = 0xAA03;
    r.setData(QByteArray::fromHex("0a0b0c0d"));
    r.packetDef.reset(new TelbusPacketRecord);
    r.packetDef->stampId = 17;
    // The header's stamp differs from the description's 17, so the expected 4242 shows which one
    // the log line uses after copyFrom.
    r.packetHeader.stampId = 4242;
    R copy;
    copy.copyFrom(r);
    QCOMPARE(copy.toLogLine(), QString("24_03_05 10:15:30.250;4242;I;1F;1;AA03;4;;0a0b0c0d\n"));
}

QTEST_GUILESS_MAIN(TestTelbusTextLine)
#include "tst_telbus_text_line.moc"
