// The telnet command parser: every case is checked whole, split at every offset and byte by byte,
// so a command split over reads never leaks into the device's data.

#include "telnet_command_parser.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace zgw;

namespace {

struct Parsed
{
    // Holds the data bytes the parser passes through, appended across every feed call made with
    // this object.
    QByteArray data;
    // Holds each complete command as raw bytes, in the order the parser finished them.
    QList<QByteArray> commands;
};

// Turns each command into a hex string, so rows can list expected commands as "fffb18" and a
// failed comparison prints readable bytes.
QStringList hexList(const QList<QByteArray> &list)
{
    QStringList out;
    for (const QByteArray &b : list)
        out << QString::fromLatin1(b.toHex());
    return out;
}

} // namespace

// Each slot builds its own parser, so no state carries from one test to the next.
class TestTelnetCommandParser : public QObject
{
    Q_OBJECT
private slots:
    void splitAnywhere_data();
    void splitAnywhere();
    void escapedPairPositions_data();
    void escapedPairPositions();
    void stateSurvivesManyReads();
    void longSubnegotiationIsBounded();
    void resetForgetsPartialCommand();
    void randomRoundTrip();
};

// The columns are the input, the two constructor flags, the expected data and the expected
// commands as hex, in order.
void TestTelnetCommandParser::splitAnywhere_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("deEsc");
    QTest::addColumn<bool>("crlf");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QStringList>("commands");

    auto hex = [](const char *h) { return QByteArray::fromHex(h); };
    QTest::newRow("plain text") << QByteArray("ls -l\r\n") << true << false << QByteArray("ls -l\r\n")
                                << QStringList();
    QTest::newRow("FF FF is one FF") << hex("41ffff42") << true << false << hex("41ff42") << QStringList();
    QTest::newRow("FF FF FF FF is FF FF") << hex("ffffffff") << true << false << hex("ffff") << QStringList();
    // IAC WILL with option 0x18 is three bytes, and all three leave the data, so "a", FF FB 18,
    // "b" yields "ab".
    QTest::newRow("WILL terminal type")
        << hex("61fffb1862") << true << false << hex("6162") << QStringList{"fffb18"};
    QTest::newRow("DO binary only") << hex("fffd00") << true << false << QByteArray()
                                    << QStringList{"fffd00"};
    QTest::newRow("two option commands")
        << hex("fffd00fffb00") << true << false << QByteArray() << QStringList{"fffd00", "fffb00"};
    QTest::newRow("option byte FF") << hex("fffbff41") << true << false << hex("41") << QStringList{"fffbff"};
    // 0xF1 takes no option byte, so the 0x42 after it stays in the data.
    QTest::newRow("NOP takes no data byte")
        << hex("41fff14243") << true << false << hex("414243") << QStringList{"fff1"};
    QTest::newRow("AYT and GA") << hex("fff6fff941") << true << false << hex("41")
                                << QStringList{"fff6", "fff9"};
    QTest::newRow("IP") << hex("fff4") << true << false << QByteArray() << QStringList{"fff4"};
    // A subnegotiation from FF FA to FF F0 comes out as one command with its payload inside it.
    QTest::newRow("subnegotiation") << hex("41fffa1800414e5349fff042") << true << false << hex("4142")
                                    << QStringList{"fffa1800414e5349fff0"};
    // Inside a subnegotiation FF FF still collapses, so fffa1f ffff 01 fff0 is reported as fffa1f
    // ff 01 fff0.
    QTest::newRow("FF inside subnegotiation")
        << hex("fffa1fffff01fff0") << true << false << QByteArray() << QStringList{"fffa1fff01fff0"};
    // A new command (FF FD) that starts before FF F0 closes the open subnegotiation, which is
    // reported first with an FF F0 added, and then the new command follows.
    QTest::newRow("subnegotiation broken off")
        << hex("fffa18fffd0041") << true << false << hex("41") << QStringList{"fffa18fff0", "fffd00"};
    // FF followed by a byte that is not a command byte is passed through as data, together with
    // that byte.
    QTest::newRow("FF then non-command byte is data")
        << hex("10ff41") << true << false << hex("10ff41") << QStringList();
    QTest::newRow("deEsc off keeps everything")
        << hex("fffb18ffff0d00") << false << false << hex("fffb18ffff0d00") << QStringList();
    QTest::newRow("CR NUL to CR") << hex("6c730d00") << true << true << hex("6c730d") << QStringList();
    QTest::newRow("CR NUL kept without crlf") << hex("0d00") << true << false << hex("0d00") << QStringList();
    // Only CR NUL is rewritten: CR LF and a lone NUL stay, and in 0d 0d 00 only the second CR
    // pairs with the NUL.
    QTest::newRow("CR LF untouched") << hex("0d0a000d0d00") << true << true << hex("0d0a000d0d")
                                     << QStringList();
    QTest::newRow("CR NUL without deEsc") << hex("0d00ff") << false << true << hex("0dff") << QStringList();
    // The NOP between CR and NUL is removed and the NUL is still dropped, so the CR NUL rule looks
    // past a command.
    QTest::newRow("IAC between CR and NUL")
        << hex("0dfff100") << true << true << hex("0d") << QStringList{"fff1"};
}

void TestTelnetCommandParser::splitAnywhere()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, deEsc);
    QFETCH(bool, crlf);
    QFETCH(QByteArray, data);
    QFETCH(QStringList, commands);

    // cut goes up to input.size() inclusive, so an empty first read and an empty second read are
    // both tried, each with a fresh parser.
    for (int cut = 0; cut <= input.size(); ++cut) {
        TelnetCommandParser p(deEsc, crlf);
        Parsed out;
        p.feed(input.left(cut), out.data, out.commands);
        p.feed(input.mid(cut), out.data, out.commands);
        QVERIFY2(out.data == data,
                 qPrintable(QStringLiteral("cut %1: %2").arg(cut).arg(QString(out.data.toHex()))));
        QCOMPARE(hexList(out.commands), commands);
        // After the last byte nothing may be left open, wherever the split fell.
        QVERIFY(p.idle());
    }

    // The byte-by-byte pass uses the pointer-and-length form of feed, one char per call.
    TelnetCommandParser p(deEsc, crlf);
    Parsed out;
    for (char c : input)
        p.feed(&c, 1, out.data, out.commands);
    // The comparison is done on hex, so a mismatch shows 0xFF and NUL bytes plainly.
    QCOMPARE(out.data.toHex(), data.toHex());
    QCOMPARE(hexList(out.commands), commands);
}

// Where each FF FF pair stands in its read: after CR NUL rewriting and command removal, earlier
// pairs still two bytes; a pair split over two reads is at position 0 of the second.
void TestTelnetCommandParser::escapedPairPositions_data()
{
    QTest::addColumn<QStringList>("reads"); // hex, one read each
    QTest::addColumn<bool>("crlf");
    QTest::addColumn<QString>("positions"); // per read, "|" between reads

    QTest::newRow("one pair") << QStringList{"41ffff42"} << false << "1";
    QTest::newRow("two pairs in a row") << QStringList{"ffffffff"} << false << "0,2";
    QTest::newRow("pair after data") << QStringList{"ffff41ffff"} << false << "0,3";
    QTest::newRow("command removed first") << QStringList{"fffb1841ffff"} << false << "1";
    // With crlf on, 0d 00 shrinks to 0d, so the pair at input offset 3 is reported at offset 2.
    QTest::newRow("CR NUL rewritten first") << QStringList{"0d0041ffff"} << true << "2";
    QTest::newRow("CR NUL kept without crlf") << QStringList{"0d0041ffff"} << false << "3";
    QTest::newRow("FF before a data byte is data") << QStringList{"10ff41ffff"} << false << "3";
    // The first read ends on a lone FF and reports no pair; the second read reports the completed
    // pair at 0, then the next pair at 2 after the 0x43.
    QTest::newRow("split over two reads") << QStringList{"4142ff", "ff43ffff"} << false << "|0,2";
    // The pair inside the payload is not listed; once the whole subnegotiation is removed, the
    // trailing pair stands at 0.
    QTest::newRow("inside a subnegotiation: not counted") << QStringList{"fffa1fffff01fff0ffff"} << false << "0";
}

void TestTelnetCommandParser::escapedPairPositions()
{
    QFETCH(QStringList, reads);
    QFETCH(bool, crlf);
    QFETCH(QString, positions);

    // deEsc is always on here; pair positions are returned only through the optional fourth
    // argument of feed.
    TelnetCommandParser p(true, crlf);
    Parsed out;
    QStringList got;
    for (const QString &read : reads) {
        // A fresh list for each read keeps every position relative to its own read.
        QList<int> pairs;
        p.feed(QByteArray::fromHex(read.toLatin1()), out.data, out.commands, &pairs);
        QStringList one;
        for (int at : pairs)
            one << QString::number(at);
        got << one.join(',');
    }
    // Joining with ',' and '|' leaves an empty field for a read with no pairs, as "|0,2" shows.
    QCOMPARE(got.join('|'), positions);
}

void TestTelnetCommandParser::stateSurvivesManyReads()
{
    // A command still open at the end of a read produces nothing until it completes.
    TelnetCommandParser p;
    Parsed out;
    // The trailing FF is held back, so only "A" reaches the data and the parser is not idle.
    p.feed(QByteArray::fromHex("41ff"), out.data, out.commands);
    QCOMPARE(out.data, QByteArray("A"));
    QVERIFY(!p.idle());
    // FF FB without its option byte is still incomplete, so nothing is reported yet.
    p.feed(QByteArray::fromHex("fb"), out.data, out.commands);
    QCOMPARE(out.data, QByteArray("A"));
    QVERIFY(out.commands.isEmpty());
    p.feed(QByteArray::fromHex("1842"), out.data, out.commands);
    QCOMPARE(out.data, QByteArray("AB"));
    QCOMPARE(hexList(out.commands), QStringList{"fffb18"});
    QVERIFY(p.idle());
}

void TestTelnetCommandParser::longSubnegotiationIsBounded()
{
    TelnetCommandParser p;
    Parsed out;
    p.feed(QByteArray::fromHex("fffa18"), out.data, out.commands);
    const QByteArray filler(100000, 'x');
    // The 100000 bytes contain no FF, so all of them belong to the open subnegotiation.
    p.feed(filler, out.data, out.commands);
    p.feed(QByteArray::fromHex("fff0") + "ok", out.data, out.commands);
    QCOMPARE(out.data, QByteArray("ok"));
    QCOMPARE(out.commands.size(), 1);
    // Total length = 2 (FF FA) + MaxSubnegotiation + 2 (FF F0), with the option byte counted
    // inside the cap; the excess filler is dropped and none of it leaks into the data.
    QCOMPARE(out.commands.front().size(), TelnetCommandParser::MaxSubnegotiation + 4);
    QVERIFY(out.commands.front().startsWith(QByteArray::fromHex("fffa18")));
    QVERIFY(out.commands.front().endsWith(QByteArray::fromHex("fff0")));
}

void TestTelnetCommandParser::resetForgetsPartialCommand()
{
    TelnetCommandParser p;
    Parsed out;
    // FF FD is left waiting for its option byte.
    p.feed(QByteArray::fromHex("fffd"), out.data, out.commands);
    p.reset();
    // After reset the 'a' is plain data instead of the option byte of the dropped FF FD.
    p.feed(QByteArray("ab"), out.data, out.commands);
    QCOMPARE(out.data, QByteArray("ab"));
    QVERIFY(out.commands.isEmpty());
}

void TestTelnetCommandParser::randomRoundTrip()
{
    // Any binary data, 0xFF doubled as a telnet client does it, comes out unchanged whatever the reads.
    QRandomGenerator rng(4711);
    // The fixed seed repeats the same 50 inputs, each 1 to 2999 bytes long, on every run.
    for (int round = 0; round < 50; ++round) {
        QByteArray original(int(rng.bounded(1, 3000)), Qt::Uninitialized);
        for (char &c : original)
            c = rng.bounded(4) == 0 ? char(0xFF) : char(rng.bounded(256));
        QByteArray escaped = original;
        // Every 0xFF is doubled, so the stream holds no command and no commands are expected.
        escaped.replace(QByteArray("\xFF", 1), QByteArray("\xFF\xFF", 2));
        TelnetCommandParser p;
        Parsed out;
        int pos = 0;
        while (pos < escaped.size()) {
            // Reads are 1 to 199 bytes long and may end between the two bytes of a doubled FF; the
            // last mid() may be shorter.
            const int n = int(rng.bounded(1, 200));
            p.feed(escaped.mid(pos, n), out.data, out.commands);
            pos += n;
        }
        QCOMPARE(out.data, original);
        QVERIFY(out.commands.isEmpty());
    }
}

// The tests run without a GUI application object.
QTEST_GUILESS_MAIN(TestTelnetCommandParser)
#include "tst_telnet_command_parser.moc"
