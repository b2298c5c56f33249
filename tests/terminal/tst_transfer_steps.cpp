#include "c_z_modem.h"
#include "file_size_limited_child.h"
#include "transfer_core.h"
#include "transfer_step.h"
#include "zmodem_crc.h"
#include "zmodem_decoder.h"
#include "zmodem_encoder.h"
#include "zmodem_protocol.h"

#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// A role whose reactions are set per test; it records every call and flags a call after the end.
struct ScriptedRole : TransferStep
{
    explicit ScriptedRole(TransferCore &c) : core(c) {}
    void start() override { call(QStringLiteral("start"), onStart); }
    void onInput() override { call(QStringLiteral("input"), onBytes); }
    void onTimeout() override { call(QStringLiteral("timeout"), onTime); }

    void call(const QString &name, const std::function<void()> &what)
    {
        calls << name;
        lateCall = lateCall || core.finished();
        nested = nested || depth > 0;
        ++depth;
        if (what)
            what();
        --depth;
    }

    TransferCore &core;
    std::function<void()> onStart, onBytes, onTime;
    QStringList calls;
    bool lateCall = false;
    bool nested = false;
    int depth = 0;
};

struct Fixture
{
    QByteArray sent;
    QStringList lines;
    std::function<void()> afterSend;
    TransferCore core{{[this](QByteArray &m) {
                           sent += m;
                           if (afterSend)
                               afterSend();
                       },
                       [this](QString &l) { lines << l; }, [](qint64, qint64) {},
                       [](const QString &, qint64) {}}};
};

// A ZMODEM sender of one file that asks the receiver to keep its copy when the CRCs match.
struct CrcManagingSender : QObject
{
    CrcManagingSender(CZModem &e, const QByteArray &content) : eng(e), data(content)
    {
        connect(&eng, &CZModem::signal_tx_message, this, [this](QByteArray &m) { heard(m); });
        QTimer::singleShot(0, this, [this] { say(enc.hexHeader(Zm::ZRQINIT, quint32(0))); });
    }
    void say(QByteArray bytes)
    {
        QTimer::singleShot(0, this, [this, bytes]() mutable { eng.slot_rx_message(bytes); });
    }
    void heard(const QByteArray &m)
    {
        int at = 0;
        while (at < m.size()) {
            int used = 0;
            const ZmodemDecoder::Event e = dec.push(m.constData() + at, m.size() - at, used);
            at += used;
            if (e == ZmodemDecoder::Header)
                answer(dec.frameType(), dec.position());
        }
    }
    void answer(int type, quint32 pos)
    {
        frames << type;
        QByteArray out;
        quint8 hdr[4] = {0, 0, 0, 0};
        if (type == Zm::ZRINIT && !offered) {
            offered = true;
            hdr[Zm::ZF0] = Zm::ZCBIN;
            hdr[Zm::ZF1] = Zm::ZMCRC;
            enc.appendBinHeader(out, Zm::ZFILE, hdr, false);
            const QByteArray info =
                "kept.bin" + QByteArray(1, '\0') + QByteArray::number(data.size()) + " 0 0";
            enc.appendSubpacket(out, info.constData(), info.size() + 1, Zm::ZCRCW, false);
        } else if ((type == Zm::ZRINIT && fileDone) || type == Zm::ZSKIP) {
            out = enc.hexHeader(Zm::ZFIN, quint32(0));
        } else if (type == Zm::ZCRC) {
            const quint32 crc = ~ZmodemCrc::update32(data.constData(), data.size(), 0xFFFFFFFFu);
            out = enc.hexHeader(Zm::ZCRC, pos ? 0u : crc);
        } else if (type == Zm::ZRPOS) {
            ZmodemEncoder::putPosition(pos, hdr);
            enc.appendBinHeader(out, Zm::ZDATA, hdr, false);
            enc.appendSubpacket(out, data.constData() + pos, data.size() - int(pos), Zm::ZCRCE, false);
            out += enc.hexHeader(Zm::ZEOF, quint32(data.size()));
            fileDone = true;
        } else if (type == Zm::ZFIN) {
            out = "OO";
        }
        if (!out.isEmpty())
            say(out);
    }

    CZModem &eng;
    QByteArray data;
    ZmodemEncoder enc;
    ZmodemDecoder dec;
    bool offered = false;
    bool fileDone = false;
    QList<int> frames;
};

QStringList g_warnings;
void keepWarnings(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtWarningMsg)
        g_warnings << text;
}

} // namespace

class TstTransferSteps : public QObject
{
    Q_OBJECT
private slots:
    void logOfTheSameSecondIsLeftAlone();
    void logUnderAFileSizeLimit_data();
    void logUnderAFileSizeLimit();
    void logStoppedAtTheEndSaysItsCount();
    void headerArrivesInPieces_data();
    void headerArrivesInPieces();
    void timerEndsTheWait();
    void stopsEndTheRun_data();
    void stopsEndTheRun();
    void inputDuringACallWaitsItsTurn();
    void subpacketTimeOutIsLogged();
    void badEscapeIsLogged_data();
    void badEscapeIsLogged();
    void crcManagementKeepsAnUnchangedFile_data();
    void crcManagementKeepsAnUnchangedFile();
    void inputQueueStallIsOneLine_data();
    void inputQueueStallIsOneLine();
};

// A transfer log's name follows from the second it starts: what stands at that name (another
// transfer's log, a link put there) stays as it is, and the log is made under the next suffix.
void TstTransferSteps::logOfTheSameSecondIsLeftAlone()
{
    QTemporaryDir dir;
    const QByteArray precious("precious line 1\nprecious line 2\n");
    const QString target = dir.filePath(QStringLiteral("precious.txt"));
    {
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(precious) == precious.size());
    }
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("logs"))));
    // This second's name and the next few, so that the second turning meanwhile changes nothing.
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < 3; ++i)
        QVERIFY(
            QFile::link(target, dir.filePath(QStringLiteral("logs/log-") +
                                             now.addSecs(i).toString(QStringLiteral("yyyy-MM-dd-HH-mm-ss")) +
                                             QStringLiteral(".txt"))));
    Fixture fx;
    fx.core.openLog(dir.filePath(QStringLiteral("logs")));
    const QString path = fx.core.logFilePath();
    QVERIFY2(path.endsWith(QLatin1String("-1.txt")), qPrintable(path));
    QVERIFY(!QFileInfo(path).isSymLink());
    fx.core.closeLog();
    QFile f(target);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), precious);
}

namespace {
// A disk of 64 MiB with `available` bytes free, looked at for every line.
DiskSpaceWatch::Settings diskWith(const qint64 &available)
{
    DiskSpaceWatch::Settings space;
    space.query = [&available](const QString &) {
        return std::optional<DiskSpaceWatch::Space>(DiskSpaceWatch::Space{available, qint64(64) << 20});
    };
    space.checkIntervalMs = 0;
    return space;
}
} // namespace

void TstTransferSteps::logUnderAFileSizeLimit_data()
{
    QTest::addColumn<bool>("writtenAgain"); // else: the transfer ends
    QTest::newRow("written again") << true;
    QTest::newRow("to the end of the transfer") << false;
}

// A transfer log under a file-size limit (ulimit -f) of 4 KiB: it ends with a whole line, holding
// every line up to there: a line the limit cuts is taken back. The failure is said once, with why,
// on the console and in the pane, and then how many lines the log did not take: when it takes one
// again (the limit raised) or when the transfer ends.
void TstTransferSteps::logUnderAFileSizeLimit()
{
    QFETCH(bool, writtenAgain);
    constexpr rlim_t Limit = 4096;
    constexpr int Lines = 200; // about 8 KB
    const QByteArray paneMark("--- pane ---\n");
    QTemporaryDir dir;
    const FileSizeLimitedChild child = FileSizeLimitedChild::run(Limit, [&] {
        static QStringList console;
        qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &text) { console << text; });
        const qint64 roomy = qint64(1) << 30;
        Fixture fx;
        fx.core.setLogSpace(diskWith(roomy));
        if (!fx.core.openLog(dir.filePath(QStringLiteral("logs"))).isEmpty())
            return QByteArray();
        for (int n = 1; n <= Lines; ++n)
            fx.core.log(QStringLiteral("line %1").arg(n));
        if (writtenAgain) {
            FileSizeLimitedChild::liftFileSizeLimit();
            fx.core.log(QStringLiteral("after the limit"));
        }
        fx.core.closeLog();
        qInstallMessageHandler(nullptr);
        return (QStringList{fx.core.logFilePath()} + console).join(QLatin1Char('\n')).toUtf8() + '\n' +
               paneMark + fx.lines.join(QLatin1Char('\n')).toUtf8();
    });
    QVERIFY2(child.ok(), qPrintable(child.failure()));
    const int mark = child.output.indexOf(paneMark);
    QVERIFY2(mark > 0, child.output.constData());
    QStringList console =
        QString::fromUtf8(child.output.left(mark)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QString path = console.takeFirst();
    const QStringList pane =
        QString::fromUtf8(child.output.mid(mark + paneMark.size())).split(QLatin1Char('\n'));

    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray log = f.readAll();
    QVERIFY(log.endsWith("\r\n"));
    QStringList written = QString::fromLatin1(log.chopped(2)).split(QStringLiteral("\r\n"));
    const QString after = writtenAgain ? written.takeLast() : QString();
    const QRegularExpression whole(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d-\\d\\d:\\d\\d:\\d\\d\\.\\d{3}: line (\\d+)$"));
    for (int i = 0; i < written.size(); ++i) {
        const QRegularExpressionMatch m = whole.match(written.at(i));
        QVERIFY2(m.hasMatch() && m.captured(1).toInt() == i + 1, qPrintable(written.at(i)));
    }
    const int kept = written.size();
    QVERIFY2(kept > 10 && kept < Lines, qPrintable(QString::number(kept)));
    QVERIFY(log.size() - (writtenAgain ? after.size() + 2 : 0) <= int(Limit));
    if (writtenAgain)
        QVERIFY2(after.endsWith(QStringLiteral(": after the limit")), qPrintable(after));
    const QString failed =
        QStringLiteral("Transfer log: Can't write log file: %1 (File too large); its lines are "
                       "counted until a write succeeds")
            .arg(path);
    const QString counted =
        (writtenAgain
             ? QStringLiteral("Transfer log: Log file written again: %1; %2 lines were not written")
             : QStringLiteral("Transfer log: Log file not written to the end: %1; %2 lines were not written"))
            .arg(path)
            .arg(Lines - kept);
    QCOMPARE(console, QStringList({failed, counted}));
    QCOMPARE(pane.filter(path), QStringList({failed, counted}));
}

// Stopped at the floor when the terminal ends (the engine goes with its window), the transfer log
// says on the console how many lines it left out.
void TstTransferSteps::logStoppedAtTheEndSaysItsCount()
{
    QTemporaryDir dir;
    const qint64 available = qint64(3) << 20; // under the floor of 3.2 MiB
    auto fx = std::make_unique<Fixture>();
    fx->core.setLogSpace(diskWith(available));
    QVERIFY(fx->core.openLog(dir.filePath(QStringLiteral("logs"))).isEmpty());
    QTest::ignoreMessage(QtCriticalMsg,
                         QRegularExpression(QStringLiteral("^Transfer log stopped: 3 MiB free")));
    for (int n = 1; n <= 3; ++n)
        fx->core.log(QStringLiteral("line %1").arg(n));
    fx->core.closeLog();
    QTest::ignoreMessage(QtWarningMsg,
                         "Transfer log still stopped at the end: 3 lines were not written while the "
                         "disk was nearly full");
    fx.reset();
}

void TstTransferSteps::headerArrivesInPieces_data()
{
    QTest::addColumn<int>("split");
    QTest::newRow("whole") << 0;
    QTest::newRow("after the pad") << 2;
    QTest::newRow("mid digits") << 9;
    QTest::newRow("last CRC digit") << 17;
}

// A header cut anywhere gives "need more" until its last byte, then the frame once.
void TstTransferSteps::headerArrivesInPieces()
{
    QFETCH(int, split);
    Fixture f;
    f.core.reset(1000);
    const QByteArray hdr = f.core.enc.hexHeader(Zm::ZRPOS, 0x1234);
    QList<int> polls;
    ScriptedRole role(f.core);
    role.onBytes = [&] {
        const int r = f.core.pollHeader();
        polls << r;
        if (r != TransferCore::kMore)
            f.core.finish(r);
    };
    QObject ctx;
    QTimer::singleShot(0, &ctx, [&] {
        if (split)
            f.core.receive(hdr.left(split));
        QTimer::singleShot(0, &ctx, [&] { f.core.receive(hdr.mid(split)); });
    });
    QCOMPARE(f.core.runSteps(role), int(Zm::ZRPOS));
    QCOMPARE(f.core.rxPos, quint32(0x1234));
    QCOMPARE(polls.last(), int(Zm::ZRPOS));
    QCOMPARE(polls.count(TransferCore::kMore), split ? 1 : 0);
    QVERIFY(!role.lateCall);
}

void TstTransferSteps::timerEndsTheWait()
{
    Fixture f;
    f.core.reset(1000);
    ScriptedRole role(f.core);
    role.onStart = [&] { f.core.armTimer(20); };
    role.onTime = [&] { f.core.finish(TransferCore::kTimeout); };
    QCOMPARE(f.core.runSteps(role), TransferCore::kTimeout);
    QCOMPARE(role.calls, (QStringList{"start", "timeout"}));
    QCOMPARE(f.core.stopResult(), 0);
}

void TstTransferSteps::stopsEndTheRun_data()
{
    QTest::addColumn<int>("how");
    QTest::addColumn<int>("stopResult");
    QTest::addColumn<QString>("lastLine");
    QTest::newRow("cancel") << 0 << TransferCore::kError << "cancelled here";
    QTest::newRow("abort") << 1 << TransferCore::kError << "transfer aborted";
    QTest::newRow("carrier lost") << 2 << TransferCore::kCarrierLost << "Carrier Lost";
}

// A stop ends the run at once, whatever timer the role holds, and the role hears nothing more.
void TstTransferSteps::stopsEndTheRun()
{
    QFETCH(int, how);
    QFETCH(int, stopResult);
    QFETCH(QString, lastLine);
    Fixture f;
    f.core.reset(1000);
    f.core.setCarrier(true);
    ScriptedRole role(f.core);
    role.onStart = [&] { f.core.armTimer(30000); };
    QObject ctx;
    QTimer::singleShot(10, &ctx, [&] {
        if (how == 0)
            f.core.requestCancel();
        else if (how == 1)
            f.core.requestAbort();
        else
            f.core.setCarrier(false);
        f.core.receive("late bytes");
    });
    QElapsedTimer t;
    t.start();
    QCOMPARE(f.core.runSteps(role), TransferCore::kStopped);
    QVERIFY(t.elapsed() < 10000);
    QCOMPARE(f.core.stopResult(), stopResult);
    QCOMPARE(role.calls, QStringList{"start"});
    QCOMPARE(f.core.endStopped(QStringLiteral("cancelled here")), stopResult);
    QVERIFY(f.lines.last().endsWith(lastLine));
    f.core.setCarrier(true);
}

// A peer that answers within the send (as a pipe or a loopback can) never re-enters the role.
void TstTransferSteps::inputDuringACallWaitsItsTurn()
{
    Fixture f;
    f.core.reset(1000);
    int answers = 0;
    f.afterSend = [&] {
        if (++answers <= 3)
            f.core.receive(QByteArray(1, 'a'));
    };
    QByteArray got;
    ScriptedRole role(f.core);
    role.onStart = [&] { f.core.sendRaw("?"); };
    role.onBytes = [&] {
        for (int c; (c = f.core.pollByte()) >= 0;) {
            got += char(c);
            f.core.sendRaw("?");
        }
        if (got.size() == 3)
            f.core.finish(0);
    };
    QCOMPARE(f.core.runSteps(role), 0);
    QCOMPARE(got, QByteArray("aaa"));
    QVERIFY(!role.nested);
    QVERIFY(!role.lateCall);
}

void TstTransferSteps::subpacketTimeOutIsLogged()
{
    Fixture f;
    f.core.reset(1000);
    const quint8 hdr[4] = {0, 0, 0, 0};
    QByteArray in;
    f.core.enc.appendBinHeader(in, Zm::ZDATA, hdr, false);
    f.core.receive(in);
    QCOMPARE(f.core.pollHeader(), int(Zm::ZDATA));
    f.core.receive("abc");
    QCOMPARE(f.core.pollSubpacket(Zm::kMaxSubpacket), TransferCore::kMore);
    f.core.subpacketTimedOut();
    QVERIFY(f.lines.last().endsWith("zrdata: TIMEOUT"));
    QVERIFY(f.core.dec.hunting());
}

void TstTransferSteps::badEscapeIsLogged_data()
{
    QTest::addColumn<bool>("crc32");
    QTest::addColumn<QString>("form");
    QTest::newRow("crc-16") << false << "zrdata";
    QTest::newRow("crc-32") << true << "zrdat32";
}

// ZDLE followed by a byte that is no escape: the escape reader says so, then the subpacket reader.
void TstTransferSteps::badEscapeIsLogged()
{
    QFETCH(bool, crc32);
    QFETCH(QString, form);
    Fixture f;
    f.core.reset(1000);
    const quint8 hdr[4] = {0, 0, 0, 0};
    QByteArray in;
    f.core.enc.appendBinHeader(in, Zm::ZDATA, hdr, crc32);
    f.core.receive(in);
    QCOMPARE(f.core.pollHeader(), int(Zm::ZDATA));
    f.core.receive(QByteArray("ab\x18\x01"
                              "cd",
                              6));
    QCOMPARE(f.core.pollSubpacket(Zm::kMaxSubpacket), TransferCore::kError);
    QCOMPARE(f.lines.size(), 2);
    QVERIFY2(f.lines.at(0).endsWith("zdlread2: Bad escape sequence"), qPrintable(f.lines.at(0)));
    QVERIFY2(f.lines.at(1).endsWith(form + ": Bad data subpacket"), qPrintable(f.lines.at(1)));
}

void TstTransferSteps::crcManagementKeepsAnUnchangedFile_data()
{
    QTest::addColumn<QByteArray>("local");
    QTest::addColumn<QByteArray>("remote");
    QTest::addColumn<bool>("kept");
    const QByteArray text = QByteArray("orbit table, revision 7\n").repeated(200);
    QByteArray changed = text;
    changed[3000] = 'X';
    QTest::newRow("same bytes") << text << text << true;
    QTest::newRow("same size, other bytes") << text << changed << false;
}

// The receiver compares the whole local file with the sender's CRC and keeps it when they match.
void TstTransferSteps::crcManagementKeepsAnUnchangedFile()
{
    QFETCH(QByteArray, local);
    QFETCH(QByteArray, remote);
    QFETCH(bool, kept);
    QTemporaryDir tmp;
    QDir::setCurrent(tmp.path());
    QDir().mkpath(tmp.filePath("dl"));
    QFile f(tmp.filePath("dl/kept.bin"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(local);
    f.close();
    CZModem eng;
    eng.setLogDirectory(QString());
    QStringList lines;
    connect(&eng, &CZModem::signal_log_text, &eng, [&lines](QString &l) { lines << l; });
    CrcManagingSender sender(eng, remote);
    const int r = eng.receiveFiles(false, false, false, 2000, 0, tmp.filePath("dl"));
    QCOMPARE(r, int(CZModem::ResultComplete));
    QVERIFY(sender.frames.contains(Zm::ZCRC));
    QCOMPARE(sender.frames.contains(Zm::ZRPOS), !kept);
    QCOMPARE(!lines.filter("procheader: file unchanged: skipped").isEmpty(), kept);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), remote);
    QDir::setCurrent(QDir::tempPath());
}

// A device flooding a receive fills the input queue for as long as the flood lasts: what is dropped
// is said once per stall, with the byte total, when the role has taken what was queued or the
// transfer's input is cleared.
void TstTransferSteps::inputQueueStallIsOneLine_data()
{
    QTest::addColumn<QList<int>>("droppedPerStall"); // chunks of 1,000 bytes dropped in each stall
    QTest::addColumn<bool>("drainLast"); // the last stall ends by the role taking all, else by clearing
    QTest::newRow("one stall, ended by the transfer") << QList<int>{400} << false;
    QTest::newRow("one stall, the queue taken") << QList<int>{400} << true;
    QTest::newRow("two stalls") << QList<int>{300, 7} << false;
}

void TstTransferSteps::inputQueueStallIsOneLine()
{
    QFETCH(QList<int>, droppedPerStall);
    QFETCH(bool, drainLast);
    Fixture f;
    f.core.reset(1000);
    g_warnings.clear();
    const QtMessageHandler saved = qInstallMessageHandler(keepWarnings);
    const QByteArray piece(64 * 1024, 'x');
    const QByteArray chunk(1000, 'y');
    QStringList expected;
    for (int s = 0; s < droppedPerStall.size(); ++s) {
        while (f.core.pendingCount() + piece.size() <= 8 << 20)
            f.core.receive(piece);
        for (int i = 0; i < droppedPerStall.at(s); ++i) {
            if (i == droppedPerStall.at(s) / 2) {
                // the role takes a part, and a byte more fits: still the same stall
                f.core.skip();
                f.core.receive(QByteArray(1, 'z'));
            }
            f.core.receive(chunk);
        }
        expected << QStringLiteral("CZModem: input queue full, %1 bytes dropped")
                        .arg(droppedPerStall.at(s) * 1000);
        if (s + 1 < droppedPerStall.size() || drainLast) {
            while (f.core.inputPending())
                f.core.skip();
            f.core.receive(QByteArray(1, 'z'));
            f.core.skip();
        }
    }
    if (!drainLast)
        f.core.clearInput();
    qInstallMessageHandler(saved);
    QCOMPARE(g_warnings, expected);
}

QTEST_GUILESS_MAIN(TstTransferSteps)
#include "tst_transfer_steps.moc"
