/*
 * Exercises QueueFileFormat's two outputs for a queue of table records: the one-line text form
 * with its parser, and the binary image. Records come from makeRecord. Its arguments are message
 * id, source, destination, data and an optional send time, as the text prefix check and the time
 * tests show. Parsing needs the message tree of a ModelFixture, and every parsed record must end
 * on a tree leaf. The text tests fix the exact line layout and where parseText stops, and a seeded
 * fuzz run checks that whatever it returns stays consistent. The image tests pin the byte layout,
 * the time-setting patch and the limits on rows and times.
 */
#include "model_fixture.h"
#include "queue_file_format.h"
#include "table_model_test_records.h"
#include "telbus_table_record.h"

#include <QRandomGenerator>
#include <QtTest>

class tst_QueueFileFormat : public QObject
{
    Q_OBJECT
private slots:
    void textLine_data();
    void textLine();
    void parseText_data();
    void parseText();
    void hostileTextNeverCrashes();
    void binaryImageGolden();
    void timeSettingRowPatchedInImageOnly();
    void imageLimits_data();
    void imageLimits();
};

// Absolute times are written as whole seconds with the fraction dropped, so 1700000000.9 gives
// 1700000000. Delays keep their fraction and use the general short format, so 1000000.0 comes out
// as 1e+06. Every line ends in CRLF.
void tst_QueueFileFormat::textLine_data()
{
    QTest::addColumn<bool>("absolute");
    QTest::addColumn<double>("time");
    QTest::addColumn<QString>("notes");
    QTest::addColumn<QString>("tail");

    QTest::newRow("relative") << false << 2.5 << "check"
                              << ", time:2.5, notes:check\r\n";
    QTest::newRow("absolute truncated") << true << 1700000000.9 << ""
                                        << ", time:1700000000, notes:\r\n";
    QTest::newRow("large delay") << false << 1000000.0 << "x"
                                 << ", time:1e+06, notes:x\r\n";
}

void tst_QueueFileFormat::textLine()
{
    QFETCH(bool, absolute);
    QFETCH(double, time);
    QFETCH(QString, notes);
    QFETCH(QString, tail);
    RecordPtr r = makeRecord(0xAB00, 1, 0x1F, QByteArray::fromHex("0a0b"));
    r->isAbsTime = absolute;
    (absolute ? r->absTime : r->delay) = time;
    r->notes = notes;
    const QString line = QueueFileFormat::textLine(*r);
    // The prefix does not depend on time or notes: ids and length are upper-case hex after 0X, and
    // data is lower-case hex.
    QVERIFY2(line.startsWith("SRC=0X1, DST=0X1F, MSGID=0XAB00, DLEN=0X2, data:0a0b"), qPrintable(line));
    QVERIFY2(line.endsWith(tail), qPrintable(line));
}

void tst_QueueFileFormat::parseText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("records");
    QTest::addColumn<QString>("badLine");

    // Line a gives a relative record (time 5) and b an absolute one, as parseText checks below.
    // unknown carries a message id the fixture's tree does not resolve, and shortData has one data
    // byte where DLEN promises two.
    const QString a = "SRC=0X1, DST=0X1F, MSGID=0XAB00, DLEN=0X2, data:0a0b, time:5, notes:first";
    const QString b = "SRC=0X1, DST=0X1F, MSGID=0XAB00, DLEN=0X2, data:0c0d, time:1700000000, notes:second";
    const QString unknown = "SRC=0X1, DST=0X1F, MSGID=0X1234, DLEN=0X0, time:1, notes:";
    const QString shortData = "SRC=0X1, DST=0X1F, MSGID=0XAB00, DLEN=0X2, data:0a, time:1, notes:";
    // An empty line ends parsing with success. A bad line ends it with false, keeps the records
    // read before it and returns that line in badLine. Lines after the bad one are not added, so b
    // in the unknown-id row is not counted.
    QTest::newRow("two rows, CRLF") << a + "\r\n" + b + "\r\n" << true << 2 << QString();
    QTest::newRow("stops at empty line") << a + "\r\n" + b + "\r\n\r\n" + a + "\r\n"
                                         << true << 2 << QString();
    QTest::newRow("unknown message id") << a + "\n" + unknown + "\n" + b << false << 1 << unknown;
    QTest::newRow("short data") << shortData + "\n" + a << false << 0 << shortData;
    QTest::newRow("not a record") << a + "\nhello world\n" << false << 1 << "hello world";
    // Empty input is success with no records.
    QTest::newRow("empty") << "" << true << 0 << QString();
}

void tst_QueueFileFormat::parseText()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, records);
    QFETCH(QString, badLine);
    ModelFixture fx;
    QList<RecordPtr> out;
    QString bad;
    QCOMPARE(QueueFileFormat::parseText(text, fx.tree(), &out, &bad), ok);
    QCOMPARE(out.size(), records);
    QCOMPARE(bad, badLine);
    for (const RecordPtr &r : out) {
        QVERIFY(r->treeLeaf);
        QVERIFY(r->timeOk);
    }
    if (records >= 1) {
        QCOMPARE(out.at(0)->notes, QString("first"));
        QCOMPARE(out.at(0)->delay, 5.0);
        QVERIFY(!out.at(0)->isAbsTime);
        QCOMPARE(out.at(0)->data, QByteArray::fromHex("0a0b"));
    }
    if (records >= 2) {
        QVERIFY(out.at(1)->isAbsTime);
        QCOMPARE(out.at(1)->absTime, 1700000000.0);
    }
}

void tst_QueueFileFormat::hostileTextNeverCrashes()
{
    ModelFixture fx;
    const QStringList seeds = {
        "SRC=0X1, DST=0X1F, MSGID=0XAB00, DLEN=0XFFFF, data:00",
        "SRC=0X1, DST=0X1F, MSGID=0XAB00, DLEN=0X2, data:",
        "SRC=0XFFFFFFFFFF, DST=0X1F, MSGID=0XAB00, DLEN=0X2, data:0a0b",
        "DLEN=0X2, data:0a0b, time:1e400, notes:, time:, notes:",
        "SRC=, DST=, MSGID=, DLEN=, data:, time:, notes:",
        "data:zz, time:nan, dir:9",
    };
    // The fixed seed makes the 300 mutated inputs the same on every run, so a failure can be
    // replayed.
    QRandomGenerator rng(1234);
    const QString alphabet = "SRCDTMGIDLENX=0123456789abcdefABCDEF,: \r\ntimenotesdata";
    QStringList inputs = seeds;
    // Each mutation starts from a seed line and inserts six characters drawn from the format's own
    // words, digits and separators at random places. It then cuts the string at a random length,
    // which may leave it empty.
    for (int i = 0; i < 300; ++i) {
        QString s = seeds.at(i % seeds.size());
        for (int k = 0; k < 6; ++k) {
            const int pos = int(rng.bounded(s.size() + 1));
            s.insert(pos, alphabet.at(int(rng.bounded(alphabet.size()))));
        }
        s.truncate(int(rng.bounded(s.size() + 1)));
        inputs << s;
    }
    for (const QString &s : inputs) {
        QList<RecordPtr> out;
        QString bad;
        // The return value and bad line are ignored. The only demand is that every record handed
        // back is internally consistent.
        QueueFileFormat::parseText(s, fx.tree(), &out, &bad);
        for (const RecordPtr &r : out)
            QVERIFY(r->isConsistent());
    }
}

void tst_QueueFileFormat::binaryImageGolden()
{
    QList<RecordPtr> rows{makeRecord(0xAB00, 0x1, 0x1F, QByteArray::fromHex("010203"), 258.7),
                          makeRecord(0x7, 0x1, 0x2, QByteArray(), -5)};
    QByteArray out("xy"); // what the caller held stays in front
    int bad = -1;
    QCOMPARE(QueueFileFormat::binaryImage(rows, &out, &bad), QueueFileFormat::ImageOk);
    // binaryImage appends, so the two rows' 29 bytes start at offset 2.
    QCOMPARE(out.size(), 2 + 29);
    const QByteArray expected = QByteArray::fromHex("0200"
                                                    "02010000"
                                                    "00ab01001f000300"
                                                    "010203"
                                                    "fbffffff"
                                                    "0700010002000000");
    QCOMPARE(out.mid(2).toHex(), expected.toHex());
    QCOMPARE(out.left(2), QByteArray("xy"));

    QByteArray none;
    // An empty list still succeeds and writes nothing at all.
    QCOMPARE(QueueFileFormat::binaryImage({}, &none, &bad), QueueFileFormat::ImageOk);
    QVERIFY(none.isEmpty());
}

void tst_QueueFileFormat::timeSettingRowPatchedInImageOnly()
{
    const QByteArray data = QByteArray::fromHex("630000000000");
    RecordPtr r = makeRecord(1, 0x1, 15, data, 258);
    // The record matches the one form the image patches; the checks at the end vary each argument
    // in turn.
    QVERIFY(QueueFileFormat::isTimeSettingRow(1, 15, data));
    QByteArray first;
    QCOMPARE(QueueFileFormat::binaryImage({r}, &first, nullptr), QueueFileFormat::ImageOk);
    QCOMPARE(first.toHex(), QByteArray("0100"
                                       "02010000"
                                       "010001000f000600"
                                       "630002010000"));
    QCOMPARE(r->data, data); // the record keeps its zero time

    // Only the patched tail of the next image changes, which shows the patched bytes come from
    // sendTime and not from the stored data.
    r->sendTime = 300;
    QByteArray second;
    QueueFileFormat::binaryImage({r}, &second, nullptr);
    QCOMPARE(second.mid(14).toHex(), QByteArray("63002c010000"));

    // Only the exact form is patched.
    QVERIFY(!QueueFileFormat::isTimeSettingRow(1, 14, data));
    QVERIFY(!QueueFileFormat::isTimeSettingRow(2, 15, data));
    QVERIFY(!QueueFileFormat::isTimeSettingRow(1, 15, QByteArray::fromHex("6300000000")));
    QVERIFY(!QueueFileFormat::isTimeSettingRow(1, 15, QByteArray::fromHex("630001000000")));
}

void tst_QueueFileFormat::imageLimits_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<double>("sendTime");
    QTest::addColumn<int>("result");

    // The row count must fit 16 bits: 65535 rows pass and 65536 fail. A send time of 2147483648 or
    // NaN is refused, but 2147483647.5 is accepted, so only the whole-second part has to fit a
    // signed 32-bit integer.
    QTest::newRow("65535 rows fit") << 65535 << 1.0 << int(QueueFileFormat::ImageOk);
    QTest::newRow("65536 rows do not") << 65536 << 1.0 << int(QueueFileFormat::TooManyRows);
    QTest::newRow("2038") << 1 << 2147483648.0 << int(QueueFileFormat::TimeOutOfRange);
    QTest::newRow("last i32 second") << 1 << 2147483647.5 << int(QueueFileFormat::ImageOk);
    QTest::newRow("not a number") << 1 << qQNaN() << int(QueueFileFormat::TimeOutOfRange);
}

void tst_QueueFileFormat::imageLimits()
{
    QFETCH(int, rows);
    QFETCH(double, sendTime);
    QFETCH(int, result);
    const RecordPtr r = makeRecord(0x7, 1, 2, QByteArray(), sendTime);
    QList<RecordPtr> list;
    list.reserve(rows);
    // Every row is the same shared record, which is enough because only the count and time matter
    // here.
    for (int i = 0; i < rows; ++i)
        list << r;
    QByteArray out;
    QCOMPARE(int(QueueFileFormat::binaryImage(list, &out, nullptr)), result);
    // On any refusal the buffer stays empty, so no partial image is left behind.
    QCOMPARE(out.isEmpty(), result != QueueFileFormat::ImageOk);
}

QTEST_GUILESS_MAIN(tst_QueueFileFormat)
#include "tst_queue_file_format.moc"
