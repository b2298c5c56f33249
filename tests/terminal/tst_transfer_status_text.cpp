#include "transfer_status_text.h"

#include <QtTest>

class TstTransferStatusText : public QObject
{
    Q_OBJECT
private slots:
    void rate_data();
    void rate();
    void rateAndDashTextsAgree();
    void sentTexts();
};

void TstTransferStatusText::rate_data()
{
    QTest::addColumn<qint64>("done");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<qint64>("elapsed");
    QTest::addColumn<qint64>("rate");
    QTest::newRow("plain") << qint64(2000) << qint64(0) << qint64(1000) << qint64(2000);
    QTest::newRow("resume counts only new bytes")
        << qint64(10500) << qint64(10000) << qint64(200) << qint64(2500);
    QTest::newRow("nothing yet") << qint64(0) << qint64(0) << qint64(200) << qint64(0);
    QTest::newRow("no time yet") << qint64(100) << qint64(0) << qint64(0) << qint64(0);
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

void TstTransferStatusText::rateAndDashTextsAgree()
{
    TransferStatusText::Params p;
    p.windowSize = 1024;
    p.subpacketSize = 512;
    p.ackEvery = 256;
    p.windowAllowed = true;
    p.rxTimeout = 10000;
    QCOMPARE(TransferStatusText::received(300, 1000, 1500, p),
             QStringLiteral("Received 300 of 1000 bytes, approx. 1500 bytes/sec [1024, 512, 256, 1, 10000]"));
    QCOMPARE(TransferStatusText::received(300, 1000, 0, p),
             QStringLiteral("Received 300 of 1000 bytes, approx. --- bytes/sec [1024, 512, 256, 1, 10000]"));
    p.windowAllowed = false;
    QCOMPARE(TransferStatusText::received(0, 0, -1, p),
             QStringLiteral("Received 0 of 0 bytes, approx. --- bytes/sec [1024, 512, 256, 0, 10000]"));
}

void TstTransferStatusText::sentTexts()
{
    QCOMPARE(TransferStatusText::sent(5, 10, 7), QStringLiteral("Sent 5 of 10 bytes, approx. 7 bytes/sec"));
    QCOMPARE(TransferStatusText::sent(5, 10, 0), QStringLiteral("Sent 5 of 10 bytes, approx. --- bytes/sec"));
}

QTEST_APPLESS_MAIN(TstTransferStatusText)
#include "tst_transfer_status_text.moc"
