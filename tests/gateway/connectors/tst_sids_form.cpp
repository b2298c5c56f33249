/*
 * Checks how SidsForm builds its form query from its fields and how it joins a query onto a base
 * URL. The query tests set every field and compare the encoded text: reserved and non-ASCII
 * characters are percent-encoded, the time is written in UTC with milliseconds, and the frame is
 * written as upper-case hex. The URL tests cover plain bases, bases that already have a query,
 * blank-padded bases and invalid ones.
 */
#include "sids_form.h"

#include <QtTest>

using namespace zgw;

class tst_SidsForm : public QObject
{
    Q_OBJECT

private slots:
    void query();
    void encodesEveryValue();
    void requestUrl_data();
    void requestUrl();
};

void tst_SidsForm::query()
{
    SidsForm f;
    f.noradId = "47963";
    f.source = "N0CALL";
    f.longitude = "37.61";
    f.latitude = "55.75";
    f.time = QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7, 89), Qt::UTC);
    f.frame = QByteArray::fromHex("82846286884062a26eb096b4406100f0abcd");
    QCOMPARE(f.query(),
             QByteArray("noradID=47963&source=N0CALL&locator=longLat&longitude=37.61&latitude=55.75"
                        "&version=1.6.6&timestamp=2021-03-04T05%3A06%3A07.089Z"
                        "&frame=82846286884062A26EB096B4406100F0ABCD"));
    // A local time is reported in UTC.
    f.time = QDateTime(QDate(2021, 3, 4), QTime(8, 6, 7, 89), Qt::OffsetFromUTC, 3 * 3600);
    // 08:06:07 at an offset of +3 hours is 05:06:07 UTC, so the timestamp matches the UTC case
    // above.
    QVERIFY(f.query().contains("timestamp=2021-03-04T05%3A06%3A07.089Z"));
}

void tst_SidsForm::encodesEveryValue()
{
    SidsForm f;
    f.noradId = "1&x=2";
    f.source = QString::fromUtf8("R\xC3\x96 A/B");
    f.longitude = "-37.5";
    f.latitude = "+55";
    f.time = QDateTime(QDate(2021, 1, 1), QTime(0, 0), Qt::UTC);
    const QByteArray q = f.query();
    // The & and = in the NORAD id, and the blank, slash and UTF-8 bytes of the source, are
    // escaped, so they cannot split the query into extra fields.
    QVERIFY(q.startsWith("noradID=1%26x%3D2&source=R%C3%96%20A%2FB&"));
    // A leading minus stays as it is, but a plus is escaped so it is not read as a blank.
    QVERIFY(q.contains("&longitude=-37.5&latitude=%2B55&"));
    // Seven separators mean eight fields, as in the full query above, so no value added a field.
    QCOMPARE(q.count('&'), 7);
}

void tst_SidsForm::requestUrl_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QByteArray>("url");
    QTest::newRow("plain") << "http://127.0.0.1:8080/sids"
                           << QByteArray("http://127.0.0.1:8080/sids?a=1%3A2&b=x");
    QTest::newRow("existing query") << "http://127.0.0.1/p?key=v"
                                    << QByteArray("http://127.0.0.1/p?key=v&a=1%3A2&b=x");
    QTest::newRow("blanks around") << "  http://h/p \n" << QByteArray("http://h/p?a=1%3A2&b=x");
    // Not valid: no URL at all, not one made of the query alone.
    QTest::newRow("port past 65535") << "http://127.0.0.1:99999/sids" << QByteArray();
    QTest::newRow("blank in the host") << "http://exa mple.org/sids" << QByteArray();
    QTest::newRow("unclosed IPv6 address") << "http://[::1/sids" << QByteArray();
}

void tst_SidsForm::requestUrl()
{
    QFETCH(QString, base);
    QFETCH(QByteArray, url);
    // The query goes after '?', or after '&' when the base already has a query, and its %3A
    // arrives unchanged, so it is not encoded a second time.
    const QUrl u = SidsForm::requestUrl(base, "a=1%3A2&b=x");
    // An invalid base gives an invalid URL that encodes to an empty array.
    QCOMPARE(u.isValid(), !url.isEmpty());
    QCOMPARE(u.toEncoded(), url);
}

QTEST_APPLESS_MAIN(tst_SidsForm)
#include "tst_sids_form.moc"
