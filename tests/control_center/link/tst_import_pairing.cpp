// Import pairing: a command's hand-out line and its echo's line made one message, and the time
// that pairing takes on logs crafted to make it slow.

#include "import_fixture.h"
#include "log_fixture.h"
#include "log_importer.h"
#include "quiet_operator_dialogs.h"

#include <QElapsedTimer>
#include <QtEndian>
#include <QtTest>

#include <ctime>

#include <vector>

class tst_ImportPairing : public QObject
{
    Q_OBJECT

private slots:
    void commandLinesPair_data();
    void commandLinesPair();
    void pairingTakesLinearTime_data();
    void pairingTakesLinearTime();
};

namespace {

// A line of command 0x10 to 0x2A (or of telemetry 0x11 from it, direction "I") at 10:20:00 plus
// seconds.
QByteArray commandLine(int seconds, const char *dir, const char *status, const char *data = "01000200")
{
    const QByteArray time = QTime(10, 20).addSecs(seconds).toString(QStringLiteral("hh:mm:ss")).toLatin1();
    const bool in = qstrcmp(dir, "I") == 0;
    return "24_05_01 " + time + ".000;;" + dir + (in ? ";2A;1;  11;4;" : ";1;2A;  10;4;") + status + ";" +
           data + "\n";
}

} // namespace

void tst_ImportPairing::commandLinesPair_data()
{
    QTest::addColumn<QList<QByteArray>>("lines");
    // Each message handed over: direction letter, status, "known" or "unknown" outcome, the
    // seconds of its time.
    QTest::addColumn<QStringList>("messages");

    QTest::newRow("hand-out and OK") << QList<QByteArray>{commandLine(0, "O", ""), commandLine(1, "O", "OK")}
                                     << QStringList{"O 1 known 1"};
    QTest::newRow("hand-out and ERR")
        << QList<QByteArray>{commandLine(0, "O", ""), commandLine(1, "O", "ERR")}
        << QStringList{"O 0 known 1"};
    QTest::newRow("hand-out alone") << QList<QByteArray>{commandLine(0, "O", "")}
                                    << QStringList{"O 0 unknown 0"};
    QTest::newRow("outcome alone") << QList<QByteArray>{commandLine(0, "O", "OK")}
                                   << QStringList{"O 1 known 0"};
    QTest::newRow("the command keeps its place")
        << QList<QByteArray>{commandLine(0, "O", ""), commandLine(1, "I", "RXOK"), commandLine(2, "O", "OK")}
        << QStringList{"O 1 known 2", "I 1 known 1"};
    QTest::newRow("other data: another command")
        << QList<QByteArray>{commandLine(0, "O", ""), commandLine(1, "O", "OK", "05000600")}
        << QStringList{"O 0 unknown 0", "O 1 known 1"};
    QTest::newRow("within the reply bound")
        << QList<QByteArray>{commandLine(0, "O", ""), commandLine(60, "O", "OK")}
        << QStringList{"O 1 known 60"};
    QTest::newRow("beyond the reply bound")
        << QList<QByteArray>{commandLine(0, "O", ""), commandLine(61, "O", "OK")}
        << QStringList{"O 0 unknown 0", "O 1 known 61"};
    QTest::newRow("a late line lets the waiting one go")
        << QList<QByteArray>{commandLine(0, "O", ""), commandLine(70, "I", "RXOK"),
                             commandLine(71, "I", "RXOK")}
        << QStringList{"O 0 unknown 0", "I 1 known 70", "I 1 known 71"};
    QTest::newRow("an outcome never pairs with a later hand-out")
        << QList<QByteArray>{commandLine(0, "O", "OK"), commandLine(1, "O", "")}
        << QStringList{"O 1 known 0", "O 0 unknown 1"};
    QTest::newRow("the same command twice, in order")
        << QList<QByteArray>{commandLine(0, "O", ""), commandLine(1, "O", ""), commandLine(2, "O", "ERR"),
                             commandLine(3, "O", "OK")}
        << QStringList{"O 0 known 2", "O 1 known 3"};
    // A log whose time went back: the oldest hand-out of the command within the bound is taken;
    // one beyond it that an outcome passes over goes on without an outcome, so a later outcome
    // within its bound stands on its own.
    QTest::newRow("the oldest within the bound")
        << QList<QByteArray>{commandLine(100, "O", ""), commandLine(0, "O", ""), commandLine(30, "O", "OK"),
                             commandLine(99, "O", "ERR")}
        << QStringList{"O 0 unknown 100", "O 1 known 30", "O 0 known 99"};
    QTest::newRow("a hand-out after one taken from the middle")
        << QList<QByteArray>{commandLine(100, "O", ""), commandLine(0, "O", ""), commandLine(30, "O", "OK"),
                             commandLine(40, "O", ""), commandLine(39, "O", "OK")}
        << QStringList{"O 0 unknown 100", "O 1 known 30", "O 1 known 39"};
    // A saved History's row of a command neither sent nor refused stands for itself.
    QTest::newRow("a saved row is no outcome")
        << QList<QByteArray>{commandLine(0, "O", ""), commandLine(1, "O", "TX_SENDING"),
                             commandLine(2, "O", "OK")}
        << QStringList{"O 1 known 2", "O 0 known 1"};
    QTest::newRow("a saved row waits for no outcome")
        << QList<QByteArray>{commandLine(0, "O", "TX_SENDING"), commandLine(1, "O", "OK")}
        << QStringList{"O 0 known 0", "O 1 known 1"};
}

// The regular log holds a command's line when it was handed out (no status word) and its echo's
// line with the outcome: the import makes them one message, as the History showed it.
void tst_ImportPairing::commandLinesPair()
{
    QFETCH(QList<QByteArray>, lines);
    QFETCH(QStringList, messages);
    LogFixture fx;
    LogFixture::write(QStringLiteral("old.csv"), ImportHeader + lines.join(QByteArray()));
    QuietOperatorDialogs dialogs;
    ImportCollector c;
    LogImporter importer(&dialogs, c.sink());
    QCOMPARE(imported(importer, [&] { importer.importFiles({QStringLiteral("old.csv")}); }), messages.size());
    const qint64 base = QDateTime(QDate(2024, 5, 1), QTime(10, 20), Qt::UTC).toMSecsSinceEpoch();
    QStringList got;
    for (const LogImportMessage &m : c.got)
        got << QStringLiteral("%1 %2 %3 %4")
                   .arg(m.header.dir == 1 ? "O" : "I")
                   .arg(m.header.status)
                   .arg(m.outcomeKnown ? "known" : "unknown")
                   .arg((qint64(m.header.time_ms) - base) / 1000);
    QCOMPARE(got, messages);
}

namespace {

// A command line at 10:20:00 plus ms (under 40 minutes), direction "O".
QByteArray pairingLine(quint16 src, quint16 dst, quint16 id, const QByteArray &data, int ms,
                       const char *status)
{
    char text[96];
    const int n =
        qsnprintf(text, sizeof text, "24_05_01 10:%02d:%02d.%03d;;O;%X;%X;%X;%d;%s;", 20 + ms / 60000,
                  ms / 1000 % 60, ms % 1000, src, dst, id, int(data.size()), status);
    return QByteArray(text, n) + data.toHex() + '\n';
}

// A message as the pairing test sees it: its command, status, whether its outcome is known and
// its time in ms after 10:20:00.
struct Seen
{
    quint16 src;
    quint16 dst;
    quint16 id;
    QByteArray data;
    quint32 status;
    bool known;
    int ms;
    bool operator==(const Seen &o) const
    {
        return src == o.src && dst == o.dst && id == o.id && data == o.data && status == o.status &&
               known == o.known && ms == o.ms;
    }
};

QString seenText(const Seen &s)
{
    return QStringLiteral("%1>%2 id %3 data %4 status %5 %6 at %7 ms")
        .arg(s.src, 0, 16)
        .arg(s.dst, 0, 16)
        .arg(s.id, 0, 16)
        .arg(QString::fromLatin1(s.data.toHex()))
        .arg(s.status)
        .arg(s.known ? "known" : "unknown")
        .arg(s.ms);
}

// A log of command lines and the messages its import gives.
struct PairingLog
{
    QByteArray text;
    std::vector<Seen> expected;

    void add(const Seen &command, int ms, const char *status)
    {
        text += pairingLine(command.src, command.dst, command.id, command.data, ms, status);
    }
};

// The CRC-32C register after data, bit by bit, with no inversions.
quint32 crc32c(quint32 crc, const QByteArray &data)
{
    for (const char c : data) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0x82F63B78u & (0u - (crc & 1u)));
    }
    return crc;
}

// The commands whose pairing is timed, each told apart from the others.
std::vector<Seen> pairingCommands(const QString &set, int count)
{
    std::vector<Seen> commands;
    commands.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        Seen c{1, 0x2A, 0x10, QByteArray(4, '\0'), 0, false, 0};
        if (set == QLatin1String("address")) {
            // The packed source, destination and id XORed with itself shifted right by 31 is the
            // same for all.
            c.src = quint16(i);
            c.dst = i < 32768 ? 0xA : 0xB;
            c.id = quint16(2 * i);
            c.data = QByteArray::fromHex("01000200");
        } else if (set == QLatin1String("crc")) {
            // Four bytes of the number, then the register after them: the register comes back to
            // zero, so all have one CRC-32C from any start value (the byte-array hash on x86 and
            // ARM with a nonzero seed).
            qToLittleEndian<quint32>(quint32(i), c.data.data());
            QByteArray fix(4, '\0');
            qToLittleEndian<quint32>(crc32c(0, c.data), fix.data());
            c.data += fix;
        } else {
            qToBigEndian<quint32>(quint32(i), c.data.data());
        }
        commands.push_back(c);
    }
    return commands;
}

} // namespace

void tst_ImportPairing::pairingTakesLinearTime_data()
{
    QTest::addColumn<QString>("log");
    QTest::addColumn<int>("handOuts");
    QTest::addColumn<int>("outcomes");

    QTest::newRow("their outcomes in reverse order") << "reversed" << 100000 << 100000;
    QTest::newRow("outcomes of other commands") << "others" << 99999 << 500000;
    QTest::newRow("source, destination and id that share a hash") << "address" << 65536 << 65536;
    QTest::newRow("data that share a CRC") << "crc" << 65536 << 65536;
    QTest::newRow("outcomes 2 min before their hand-outs") << "back" << 99999 << 99999;
}

// A log written while the History's intake was off holds hand-out lines only, as many as the
// pairing keeps waiting: every outcome line finds the waiting lines of its command at once. The
// hand-outs come a tenth of a millisecond apart, the outcomes as close from 10 s on, all within
// the reply bound. The lines held at most let the oldest hand-out go without an outcome whenever
// one more line comes behind 100,000. Commands whose keys collide in a plain hash cost the same
// as others. In a log whose time went back (hand-outs of one command from 2:10, its outcomes from
// 0:10), each outcome would otherwise look at every hand-out beyond the bound.
void tst_ImportPairing::pairingTakesLinearTime()
{
    QFETCH(QString, log);
    QFETCH(int, handOuts);
    QFETCH(int, outcomes);
    LogFixture fx;
    PairingLog p;
    p.text = ImportHeader;
    p.text.reserve(80 * (handOuts + outcomes));
    p.expected.reserve(size_t(handOuts + outcomes));
    if (log == QLatin1String("reversed")) {
        const std::vector<Seen> c = pairingCommands(log, handOuts);
        for (int i = 0; i < handOuts; ++i)
            p.add(c[size_t(i)], i / 10, "");
        for (int k = 0; k < outcomes; ++k)
            p.add(c[size_t(handOuts - 1 - k)], 10000 + k / 10, "OK");
        p.expected.push_back(c[0]);
        for (int i = 1; i < handOuts; ++i)
            p.expected.push_back({c[size_t(i)].src, c[size_t(i)].dst, c[size_t(i)].id, c[size_t(i)].data, 1,
                                  true, 10000 + (handOuts - 1 - i) / 10});
        p.expected.push_back({c[0].src, c[0].dst, c[0].id, c[0].data, 1, true, 10000 + (handOuts - 1) / 10});
    } else if (log == QLatin1String("others")) {
        const std::vector<Seen> c = pairingCommands(log, handOuts + outcomes);
        for (int i = 0; i < handOuts; ++i) {
            p.add(c[size_t(i)], i / 10, "");
            p.expected.push_back(
                {c[size_t(i)].src, c[size_t(i)].dst, c[size_t(i)].id, c[size_t(i)].data, 0, false, i / 10});
        }
        for (int k = 0; k < outcomes; ++k) {
            const Seen &o = c[size_t(handOuts + k)];
            p.add(o, 10000 + k / 10, "OK");
            p.expected.push_back({o.src, o.dst, o.id, o.data, 1, true, 10000 + k / 10});
        }
    } else if (log == QLatin1String("back")) {
        const Seen c = pairingCommands(log, 1)[0];
        for (int i = 0; i < handOuts; ++i) {
            p.add(c, 130000 + i / 10, "");
            p.expected.push_back({c.src, c.dst, c.id, c.data, 0, false, 130000 + i / 10});
        }
        for (int k = 0; k < outcomes; ++k) {
            p.add(c, 10000 + k / 10, "OK");
            p.expected.push_back({c.src, c.dst, c.id, c.data, 1, true, 10000 + k / 10});
        }
    } else {
        // Each hand-out then gets its own outcome, in the same order.
        const std::vector<Seen> c = pairingCommands(log, handOuts);
        for (int i = 0; i < handOuts; ++i)
            p.add(c[size_t(i)], i / 10, "");
        for (int k = 0; k < outcomes; ++k) {
            const Seen &o = c[size_t(k)];
            p.add(o, 10000 + k / 10, "OK");
            p.expected.push_back({o.src, o.dst, o.id, o.data, 1, true, 10000 + k / 10});
        }
    }
    LogFixture::write(QStringLiteral("big.csv"), p.text);
    p.text.clear();

    QuietOperatorDialogs dialogs;
    const qint64 base = QDateTime(QDate(2024, 5, 1), QTime(10, 20), Qt::UTC).toMSecsSinceEpoch();
    std::vector<Seen> got;
    got.reserve(p.expected.size());
    LogImporter importer(&dialogs, [&](const LogImportMessage &m) {
        got.push_back({m.msg.src, m.msg.dst, m.msg.msg_id, m.msg.data, m.header.status, m.outcomeKnown,
                       int(qint64(m.header.time_ms) - base)});
    });
    // The process's processor time, not the wall clock: on a busy machine it also waits for a core,
    // which says nothing of how the pairing grows. The wait for the end is a net only.
    const auto processMs = [] {
        timespec t;
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
    };
    const qint64 before = processMs();
    QCOMPARE(imported(
                 importer, [&] { importer.importFiles({QStringLiteral("big.csv")}); }, 120000),
             int(p.expected.size()));
    const qint64 ms = processMs() - before;
    QVERIFY2(ms < 10000, qPrintable(QStringLiteral("%1 ms of processor time").arg(ms)));
    QCOMPARE(got.size(), p.expected.size());
    const auto diff = std::mismatch(got.begin(), got.end(), p.expected.begin());
    if (diff.first != got.end())
        QFAIL(qPrintable(QStringLiteral("message %1: %2, expected %3")
                             .arg(diff.first - got.begin())
                             .arg(seenText(*diff.first), seenText(*diff.second))));
}

QTEST_MAIN(tst_ImportPairing)
#include "tst_import_pairing.moc"
