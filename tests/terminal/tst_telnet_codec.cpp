#include "telnet_codec.h"

#include <QtTest>

class TstTelnetCodec : public QObject
{
    Q_OBJECT
private slots:
    void escapeDoublesFF();
    void decodeSplitEverywhere_data();
    void decodeSplitEverywhere();
};

void TstTelnetCodec::escapeDoublesFF()
{
    QCOMPARE(TelnetCodec::escape(QByteArray::fromHex("00ff41ffff")), QByteArray::fromHex("00ffff41ffffffff"));
    QCOMPARE(TelnetCodec::escape(QByteArray("abc")), QByteArray("abc"));
}

void TstTelnetCodec::decodeSplitEverywhere_data()
{
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("pairs") << QByteArray::fromHex("41ffff42ffffffff") << QByteArray::fromHex("41ff42ffff");
    QTest::newRow("option commands dropped")
        << QByteArray::fromHex("41fffd0042fffb1843") << QByteArray("ABC");
    QTest::newRow("two-byte command") << QByteArray::fromHex("41fff142") << QByteArray("AB");
    QTest::newRow("subnegotiation") << QByteArray::fromHex("41fffa1801ffff02fff042") << QByteArray("AB");
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    QTest::newRow("round trip of all bytes") << TelnetCodec::escape(all + all) << (all + all);
}

void TstTelnetCodec::decodeSplitEverywhere()
{
    QFETCH(QByteArray, wire);
    QFETCH(QByteArray, data);
    for (int a = 0; a <= wire.size(); ++a) {
        for (int b = a; b <= wire.size(); b += qMax(1, wire.size() / 16)) {
            TelnetCodec c;
            QByteArray out = c.decode(wire.left(a));
            out += c.decode(wire.mid(a, b - a));
            out += c.decode(wire.mid(b));
            QCOMPARE(out, data);
            QVERIFY(!c.midSequence());
        }
    }
}

QTEST_GUILESS_MAIN(TstTelnetCodec)
#include "tst_telnet_codec.moc"
