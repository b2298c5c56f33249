/*
 * Checks the transfer status helpers against worked numbers. `TransferStatusText::rate` turns
 * bytes done past a resume offset and elapsed milliseconds into bytes per second. `received` and
 * `sent` format progress lines that show a dash when no rate is known. `TransferRate` is driven by
 * an injected clock: ticks give running rates, and `final` gives the closing rate.
 */
#include "transfer_rate.h"
#include "transfer_status_text.h"

#include <QtTest>

class TstTransferStatusText : public QObject
{
    Q_OBJECT
private slots:
    void rate_data();
    void rate();
    void rateAndDashTexts();
    void sentTexts();
    void ticks_data();
    void ticks();
};

void TstTransferStatusText::rate_data()
{
    QTest::addColumn<qint64>("done");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<qint64>("elapsed");
    QTest::addColumn<qint64>("rate");
    // Bytes past the offset times 1000 over elapsed ms, e.g. resume: (10500 − 10000) · 1000 / 200
    // = 2500; zero elapsed yields 0 instead of dividing.
    QTest::newRow("plain") << qint64(2000) << qint64(0) << qint64(1000) << qint64(2000);
    QTest::newRow("resume counts only new bytes")
        << qint64(10500) << qint64(10000) << qint64(200) << qint64(2500);
    QTest::newRow("nothing yet") << qint64(0) << qint64(0) << qint64(200) << qint64(0);
    QTest::newRow("no time yet") << qint64(100) << qint64(0) << qint64(0) << qint64(0);
    // Five billion bytes is past the 32-bit range, so every column is qint64.
    QTest::newRow("beyond 2 GiB") << qint64(5000000000LL) << qint64(0) << qint64(1000)
                                  << qint64(5000000000LL);
}

void TstTransferStatusText::rate()
{
    QFETCH(qint64, done);
    QFETCH(qint64, offset);
    QFETCH(qint64, elapsed);
    QFETCH(qint64, rate);
    QCOMPARE(TransferStatusText::rate(done, offset, elapsed), rate);
}

// The dash form lists the window flag second, the rate form fourth; the dash form has two blanks.
void TstTransferStatusText::rateAndDashTexts()
{
    TransferStatusText::Params p;
    p.windowSize = 1024;
    p.subpacketSize = 512;
    p.ackEvery = 256;
    p.windowAllowed = true;
    p.rxTimeout = 10000;
    QCOMPARE(TransferStatusText::received(300, 1000, 1500, p),
             QStringLiteral("Received 300 of 1000 bytes, approx. 1500 bytes/sec [1024, 512, 256, 1, 10000]"));
    // A rate of 0 switches to the dash form.
    QCOMPARE(TransferStatusText::received(300, 1000, 0, p),
             QStringLiteral("Received 300 of 1000 bytes, approx. --- bytes/sec  [1024, 1, 512, 256, 10000]"));
    p.windowAllowed = false;
    // A negative rate also gives the dash form, and a disallowed window shows its flag as 0.
    QCOMPARE(TransferStatusText::received(0, 0, -1, p),
             QStringLiteral("Received 0 of 0 bytes, approx. --- bytes/sec  [1024, 0, 512, 256, 10000]"));
}

void TstTransferStatusText::sentTexts()
{
    QCOMPARE(TransferStatusText::sent(5, 10, 7), QStringLiteral("Sent 5 of 10 bytes, approx. 7 bytes/sec"));
    // The sent line has no parameter list, so a dash rate adds no second blank.
    QCOMPARE(TransferStatusText::sent(5, 10, 0), QStringLiteral("Sent 5 of 10 bytes, approx. --- bytes/sec"));
}

void TstTransferStatusText::ticks_data()
{
    QTest::addColumn<QList<qint64>>("times"); // the clock at each tick, the transfer starting at 0
    QTest::addColumn<QList<qint64>>("done");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<QList<qint64>>("rates");
    QTest::addColumn<qint64>("endTime");
    QTest::addColumn<qint64>("endRate");
    using L = QList<qint64>;
    // The expected rates are bytes past the offset over the time since the first tick, and the
    // first tick gives 0: 1000·1000/(300−100) = 5000. The end rate counts from 0: 3000·1000/1000 =
    // 3000.
    QTest::newRow("ticks on time: the sum of the ticks")
        << L{100, 300, 500, 700} << L{0, 1000, 2000, 3000} << qint64(0) << L{0, 5000, 5000, 5000}
        << qint64(1000) << qint64(3000);
    // the window slept in a write for a second: one late tick, not five
    QTest::newRow("a late tick counts real time") << L{100, 300, 1300} << L{100, 1024, 2048} << qint64(0)
                                                  << L{0, 5120, 1706} << qint64(1300) << qint64(1575);
    // 500·1000/200 = 2500 for each tick, and 1000·1000/500 = 2000 at the end.
    QTest::newRow("resume counts from the start offset")
        << L{100, 300, 500} << L{10000, 10500, 11000} << qint64(10000) << L{0, 2500, 2500} << qint64(500)
        << qint64(2000);
    QTest::newRow("nothing moved: dash")
        << L{100, 300} << L{0, 0} << qint64(0) << L{0, 0} << qint64(300) << qint64(0);
    // The second tick is 0 ms after the first, so it gives 0, while the end rate is 20·1000/100 =
    // 200.
    QTest::newRow("two ticks in one millisecond: dash")
        << L{100, 100} << L{10, 20} << qint64(0) << L{0, 0} << qint64(100) << qint64(200);
}

void TstTransferStatusText::ticks()
{
    QFETCH(QList<qint64>, times);
    QFETCH(QList<qint64>, done);
    QFETCH(qint64, offset);
    QFETCH(QList<qint64>, rates);
    QFETCH(qint64, endTime);
    QFETCH(qint64, endRate);
    qint64 now = 0;
    // The clock lambda reads `now` by reference, so each assignment below sets the time the next
    // call sees.
    TransferRate rate([&now] { return now; });
    rate.start();
    QList<qint64> got;
    for (int i = 0; i < times.size(); ++i) {
        now = times.at(i);
        got << rate.tick(done.at(i), offset);
    }
    QCOMPARE(got, rates);
    now = endTime;
    QCOMPARE(rate.final(done.last(), offset), endRate);
    // a new transfer starts with the dash again
    rate.start();
    // After a restart, the first tick is again the reference point and gives 0 whatever the byte
    // count.
    QCOMPARE(rate.tick(done.last(), offset), qint64(0));
}

QTEST_APPLESS_MAIN(TstTransferStatusText)
#include "tst_transfer_status_text.moc"
