/*
 * Tests three rack plot helpers without showing any widget: ZmtGraph's point cap, ZmtMsecTicker's
 * tick step and label text, and RackNumberText's count parsing. Graphs are built on the axes of a
 * stack QCustomPlot, which owns and deletes them, and are read back through keysOf. The cap has
 * two rules. Adding single points keeps the cap plus one highest keys. Adding a list, once the
 * count exceeds the cap, drops keys below the call's last key minus the cap.
 */
#include "rack_number_text.h"
#include "zmt_graph.h"
#include "zmt_msec_ticker.h"

#include <QDateTime>
#include <QtTest>

// The point cap, the millisecond tick labels and the counts an operator types.
class tst_ZmtGraph : public QObject
{
    Q_OBJECT

private slots:
    void cap_data();
    void cap();
    void capWhenShrunkAfterwards();
    void multiPointCapIsAKeySpan_data();
    void multiPointCapIsAKeySpan();
    void tickLabel();
    void tickStep_data();
    void tickStep();
    void counts_data();
    void counts();
};

using Keys = QVector<double>;

void tst_ZmtGraph::cap_data()
{
    QTest::addColumn<double>("cap");
    QTest::addColumn<Keys>("added");
    QTest::addColumn<Keys>("kept");
    // A cap of 3 keeps four points, so 1 to 5 loses key 1, and a cap of 1 keeps two. The lowest
    // key goes, not the first added, while 0, negative and infinite caps remove nothing.
    QTest::newRow("keys in order") << 3.0 << Keys{1, 2, 3, 4, 5} << Keys{2, 3, 4, 5};
    QTest::newRow("lowest key goes, not oldest") << 3.0 << Keys{5, 1, 2, 3, 4} << Keys{2, 3, 4, 5};
    QTest::newRow("cap 0 never removes") << 0.0 << Keys{1, 2, 3, 4, 5, 6} << Keys{1, 2, 3, 4, 5, 6};
    QTest::newRow("duplicate keys kept") << 0.0 << Keys{1, 1, 2} << Keys{1, 1, 2};
    QTest::newRow("duplicates at the cut") << 2.0 << Keys{1, 1, 1, 2} << Keys{1, 1, 2};
    QTest::newRow("negative cap is no cap") << -5.0 << Keys{1, 2, 3, 4} << Keys{1, 2, 3, 4};
    QTest::newRow("infinite cap is no cap") << qInf() << Keys{1, 2, 3} << Keys{1, 2, 3};
    QTest::newRow("cap 1 keeps two") << 1.0 << Keys{1, 2, 3, 4} << Keys{3, 4};
}

// The data container is kept sorted by key, so the expected lists are sorted whatever order the
// keys were added in.
static Keys keysOf(const ZmtGraph *g)
{
    Keys out;
    for (auto it = g->data()->constBegin(); it != g->data()->constEnd(); ++it)
        out.append(it->key);
    return out;
}

void tst_ZmtGraph::cap()
{
    QFETCH(double, cap);
    QFETCH(Keys, added);
    QFETCH(Keys, kept);
    QCustomPlot plot;
    auto *g = new ZmtGraph(plot.xAxis, plot.yAxis);
    g->setMaxDataSize(cap);
    for (double k : added)
        g->addData(k, k * 10);
    QCOMPARE(keysOf(g), kept);
    // Values are checked too, to show that trimming removes whole points rather than leaving keys
    // and values mismatched.
    for (auto it = g->data()->constBegin(); it != g->data()->constEnd(); ++it)
        QCOMPARE(it->value, it->key * 10);
}

void tst_ZmtGraph::capWhenShrunkAfterwards()
{
    // A cap lowered below what the graph holds trims on the next point, never more than it has.
    QCustomPlot plot;
    auto *g = new ZmtGraph(plot.xAxis, plot.yAxis);
    for (int k = 0; k < 100; ++k)
        g->addData(k, k);
    // A cap of 0.5 with 101 points keeps the two highest keys, 99 and 100, as a cap of 1 would.
    g->setMaxDataSize(0.5);
    g->addData(100, 100);
    QCOMPARE(keysOf(g), (Keys{99, 100}));
    g->setMaxDataSize(10);
    g->addData(Keys{101, 102}, Keys{1, 2}); // within the cap the list form removes nothing
    // Four points: the two kept earlier plus the two added.
    QCOMPARE(g->data()->size(), 4);
}

// Whole-number keys from from to to, both ends included.
static Keys range(double from, double to)
{
    Keys out;
    for (double k = from; k <= to; ++k)
        out.append(k);
    return out;
}

void tst_ZmtGraph::multiPointCapIsAKeySpan_data()
{
    QTest::addColumn<double>("cap");
    QTest::addColumn<Keys>("before"); // added before the cap is set
    QTest::addColumn<Keys>("added");  // in one call
    QTest::addColumn<Keys>("kept");
    // With 1501 points over the cap of 1000, 50000 − 1000 = 49000, so every earlier key up to
    // 48999 goes. With cap 3 and last key 6, keys below 3 go.
    QTest::newRow("1500 points, keys up to 48999, then 50000")
        << 1000.0 << range(47500, 48999) << Keys{50000} << Keys{50000};
    QTest::newRow("cap 3, keys 1 to 5, then 6") << 3.0 << range(1, 5) << Keys{6} << Keys{3, 4, 5, 6};
    QTest::newRow("empty keys change nothing") << 3.0 << range(1, 5) << Keys{} << range(1, 5);
    // The last key of this call is 5, so keys below 5 − 3 = 2 go and 9 stays. In the next row, 4 −
    // 2 = 2 leaves four points over a cap of 2.
    QTest::newRow("span from the last key of the call, not the highest")
        << 3.0 << range(1, 5) << Keys{9, 5} << Keys{2, 3, 4, 5, 5, 9};
    QTest::newRow("no count trimming") << 2.0 << range(1, 3) << Keys{3, 4} << Keys{2, 3, 3, 4};
    // Six points do not exceed a cap of 10, so nothing is removed even though all the earlier keys
    // lie below 100 − 10.
    QTest::newRow("within the cap nothing goes") << 10.0 << range(1, 5) << Keys{100} << Keys{1, 2, 3, 4, 5, 100};
}

void tst_ZmtGraph::multiPointCapIsAKeySpan()
{
    QFETCH(double, cap);
    QFETCH(Keys, before);
    QFETCH(Keys, added);
    QFETCH(Keys, kept);
    QCustomPlot plot;
    auto *g = new ZmtGraph(plot.xAxis, plot.yAxis);
    for (double k : before)
        g->addData(k, k * 10);
    g->setMaxDataSize(cap);
    Keys values;
    for (double k : added)
        values.append(k * 10);
    g->addData(added, values);
    QCOMPARE(keysOf(g), kept);
}

void tst_ZmtGraph::tickLabel()
{
    ZmtMsecTicker ticker;
    const QDateTime t(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);
    // Labels have three lines: the time of day, the milliseconds padded to three digits, and
    // day-month-year.
    QCOMPARE(ticker.labelFor(double(t.toMSecsSinceEpoch()), QLocale::c()),
             QStringLiteral("10:00:00\n000\n01-05-2024"));
    QCOMPARE(ticker.labelFor(double(t.toMSecsSinceEpoch() + 125), QLocale::c()),
             QStringLiteral("10:00:00\n125\n01-05-2024"));
}

void tst_ZmtGraph::tickStep_data()
{
    QTest::addColumn<double>("span");
    QTest::addColumn<double>("step");
    QTest::newRow("one minute, just below 10000 per tick") << 60000.0 << 8000.0;
    QTest::newRow("ten seconds") << 10000.0 << 1500.0;
    QTest::newRow("mantissa above five, down to even") << 45000.0 << 6000.0;
}

void tst_ZmtGraph::tickStep()
{
    QFETCH(double, span);
    QFETCH(double, step);
    ZmtMsecTicker ticker;
    // The span starts at 1.7e12 ms, and the rows fix the step the ticker chooses for each span
    // length.
    QCOMPARE(ticker.stepFor(QCPRange(1.7e12, 1.7e12 + span)), step);
}

void tst_ZmtGraph::counts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<double>("value");
    // Accepted counts are non-negative integers in decimal, 0x hex or leading-zero octal, with
    // spaces allowed around them. Words, signs, fractions, infinity and empty text are refused.
    QTest::newRow("decimal") << "3000" << true << 3000.0;
    QTest::newRow("hex") << "0x10" << true << 16.0;
    QTest::newRow("octal") << "010" << true << 8.0;
    QTest::newRow("zero") << "0" << true << 0.0;
    QTest::newRow("spaces") << " 50 " << true << 50.0;
    QTest::newRow("word") << "abc" << false << 0.0;
    QTest::newRow("negative") << "-5" << false << 0.0;
    QTest::newRow("fraction") << "2.5" << false << 0.0;
    QTest::newRow("inf") << "-inf" << false << 0.0;
    QTest::newRow("empty") << "" << false << 0.0;
}

void tst_ZmtGraph::counts()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(double, value);
    const auto v = RackNumberText::parseCount(text);
    QCOMPARE(bool(v), accepted);
    if (accepted) {
        QCOMPARE(*v, value);
        // countText output parses back to the same value.
        QCOMPARE(RackNumberText::parseCount(RackNumberText::countText(*v)).value(), value);
    }
    // Large counts print as plain digits.
    QCOMPARE(RackNumberText::countText(1234567), QStringLiteral("1234567"));
}

QTEST_MAIN(tst_ZmtGraph)
#include "tst_zmt_graph.moc"
