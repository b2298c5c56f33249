/*
 * Tests of TelnetCodec. escape() doubles each 0xFF. decode() removes telnet commands and
 * subnegotiations, turns doubled 0xFF back into one, and keeps its state across calls.
 * decodeSplitEverywhere feeds each wire in three calls at many pairs of cut points. It checks the
 * data, that the codec is not mid-sequence at the end, and how many oversized subnegotiations were
 * given up. That count is taken from warnings caught by a message handler installed for each row.
 */
#include "telnet_codec.h"

#include <QtTest>

namespace {
// g_givenUp is reset before every decode run. g_previous is the handler that other messages are
// forwarded to and that is put back afterwards.
int g_givenUp = 0;
QtMessageHandler g_previous = nullptr;
// counts the codec's warnings and keeps them off the output: the split test decodes each row often
void countWarnings(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    // Only the codec's subnegotiation warnings are counted and swallowed; every other message goes
    // on to the previous handler.
    if (type == QtWarningMsg && text.startsWith(QLatin1String("TelnetCodec: a subnegotiation"))) {
        ++g_givenUp;
        return;
    }
    g_previous(type, context, text);
}
} // namespace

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
    // In 00 ff 41 ff ff, each ff is doubled, giving 00 ff ff 41 ff ff ff ff. Bytes without 0xFF
    // come back unchanged.
    QCOMPARE(TelnetCodec::escape(QByteArray::fromHex("00ff41ffff")), QByteArray::fromHex("00ffff41ffffffff"));
    QCOMPARE(TelnetCodec::escape(QByteArray("abc")), QByteArray("abc"));
}

void TstTelnetCodec::decodeSplitEverywhere_data()
{
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QByteArray>("data");
    // data is what decode must yield in total. givenUp is the number of warnings expected per run.
    QTest::addColumn<int>("givenUp"); // subnegotiations given up, one warning each
    QTest::newRow("pairs") << QByteArray::fromHex("41ffff42ffffffff") << QByteArray::fromHex("41ff42ffff")
                           << 0;
    // An IAC, a command byte and an option byte are dropped as one unit, both here and in the
    // middle of the data.
    QTest::newRow("option commands dropped")
        << QByteArray::fromHex("41fffd0042fffb1843") << QByteArray("ABC") << 0;
    QTest::newRow("two-byte command") << QByteArray::fromHex("41fff142") << QByteArray("AB") << 0;
    // Everything from fffa to fff0 vanishes, including the doubled ff inside it.
    QTest::newRow("subnegotiation") << QByteArray::fromHex("41fffa1801ffff02fff042") << QByteArray("AB") << 0;
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    // Every byte value, twice over, survives escape followed by decode.
    QTest::newRow("round trip of all bytes") << TelnetCodec::escape(all + all) << (all + all) << 0;

    // the option byte and the text make the most a subnegotiation may hold
    const QByteArray sb = QByteArray::fromHex("fffa18");
    // full is one byte short of kMaxSubnegotiation, so the option byte 18 plus full reach the
    // bound exactly.
    const QByteArray full(TelnetCodec::kMaxSubnegotiation - 1, 'x');
    const QByteArray se = QByteArray::fromHex("fff0");
    QTest::newRow("subnegotiation of the most bytes")
        << ("A" + sb + full + se + "B") << QByteArray("AB") << 0;
    // A doubled ff inside counts as one byte. One text byte less plus a pair therefore still lands
    // on the bound, and the subnegotiation still ends normally.
    QTest::newRow("escaped 0xFF counts once")
        << ("A" + sb + full.left(full.size() - 1) + QByteArray::fromHex("ffff") + se + "B")
        << QByteArray("AB") << 0;
    // With no end at the bound, the subnegotiation is given up with one warning, and the bytes
    // after the bound are data again.
    QTest::newRow("never ends: the text after the bound arrives")
        << ("before\r\n" + sb + full + "VISIBLE-AFTER-SB\r\n") << QByteArray("before\r\nVISIBLE-AFTER-SB\r\n")
        << 1;
    QTest::newRow("never ends: a pair past the bound is 0xFF")
        << (sb + full + QByteArray::fromHex("ffff") + "C") << QByteArray::fromHex("ff43") << 1;
    // A command arriving right at the bound ends the subnegotiation without a warning, and the
    // command itself is dropped.
    QTest::newRow("a command at the bound ends it")
        << (sb + full + QByteArray::fromHex("fffb18") + "C") << QByteArray("C") << 0;
    QTest::newRow("two given up") << (sb + full + "1" + sb + full + "2") << QByteArray("12") << 2;
    // Inside a subnegotiation, IAC followed by a plain byte ends it silently, and the x is dropped
    // along with it.
    QTest::newRow("IAC and a plain byte end it")
        << (sb + "never ends" + QByteArray::fromHex("ff") + "x" + "VISIBLE") << QByteArray("VISIBLE") << 0;
    QTest::newRow("IAC and a command end it")
        << (sb + "abc" + QByteArray::fromHex("fffd01") + "V" + sb + "d" + QByteArray::fromHex("fff1") + "W")
        << QByteArray("VW") << 0;
}

void TstTelnetCodec::decodeSplitEverywhere()
{
    QFETCH(QByteArray, wire);
    QFETCH(QByteArray, data);
    QFETCH(int, givenUp);
    g_previous = qInstallMessageHandler(countWarnings);
    // The scope guard puts the old handler back even when a QCOMPARE returns from the test early.
    auto restore = qScopeGuard([] { qInstallMessageHandler(g_previous); });
    // b moves in steps of about a sixteenth of the wire, so each a gets roughly seventeen second
    // cuts.
    const int step = qMax(1, wire.size() / 16);
    // For wires over 600 bytes, a moves in steps of 7 except within 8 bytes of either end, where
    // every cut is tried.
    for (int a = 0; a <= wire.size(); a += (wire.size() > 600 && a > 8 && a < wire.size() - 8) ? 7 : 1) {
        for (int b = a; b <= wire.size(); b += step) {
            g_givenUp = 0;
            // A fresh codec for each cut pair, so no state carries over from an earlier run.
            TelnetCodec c;
            QByteArray out = c.decode(wire.left(a));
            out += c.decode(wire.mid(a, b - a));
            out += c.decode(wire.mid(b));
            QCOMPARE(out, data);
            QVERIFY(!c.midSequence());
            QCOMPARE(g_givenUp, givenUp);
        }
    }
}

QTEST_GUILESS_MAIN(TstTelnetCodec)
#include "tst_telnet_codec.moc"
