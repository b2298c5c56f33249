/*
 * Tests the engine receiving: from the sz and sb programs through Link, and from senders scripted
 * in process. A scripted sender watches each message the engine transmits, matches its header
 * prefix and queues a reply with answerLater. The tests cover batches under several sz options and
 * a telnet bridge, and resuming a local partial file. They also check how a sender's names are
 * refused, skipped, flattened, cleaned and written to the transfer log. The unlimited wait for the
 * first byte, a disk write failure and the acknowledgement interval complete the set.
 */
#include "zmodem_encoder.h"
#include "zmodem_peer_link.h"
#include "zmodem_protocol.h"

#include <csignal>
#include <sys/resource.h>

// The engine receiving ZMODEM: from sz, and from scripted senders.
class TstCZModemReceive : public ZModemPeerTest
{
    Q_OBJECT
private slots:
    void receiveFromSz_data();
    void receiveFromSz();
    void resumeLocalPartialFile();
    void hostileNames_data();
    void hostileNames();
    void receivedNames_data();
    void receivedNames();
    void namesInTransferLog_data();
    void namesInTransferLog();
    void firstByteWaitHasNoLimit();
    void writeFailureCancels_data();
    void writeFailureCancels();
    void ackEveryCounts_data();
    void ackEveryCounts();
};

void TstCZModemReceive::receiveFromSz_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("kinds");
    QTest::addColumn<bool>("telnet");
    const QStringList batch{"one", "empty", "all256", "ff", "random"};
    QTest::newRow("plain batch") << QStringList() << batch << false;
    // The same batch is sent again with sz window and length options, to check that the receiver
    // copes with them.
    QTest::newRow("window") << QStringList{"-w", "1024", "-L", "512", "-l", "512"} << batch << false;
    QTest::newRow("escape all") << QStringList{"-e"} << QStringList{"all256", "random"} << false;
    QTest::newRow("crc16") << QStringList{"-o"} << QStringList{"all256", "ff"} << false;
    QTest::newRow("8k") << QStringList{"-8"} << QStringList{"random", "big"} << false;
    QTest::newRow("telnet bridge") << QStringList() << batch << true;
    QTest::newRow("telnet bridge window")
        << QStringList{"-w", "1024", "-L", "512", "-l", "512"} << QStringList{"ff", "random"} << true;
}

void TstCZModemReceive::receiveFromSz()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, kinds);
    QFETCH(bool, telnet);
    QStringList files;
    for (const QString &k : kinds)
        files << makeFile(k + (k == "one" ? " with blanks.bin" : ".bin"), content(k));
    Link link(m_tmp->path(), m_tmp->filePath("peer.log"));
    QByteArray sent;
    connect(&link.eng, &CZModem::signal_tx_message, this, [&sent](QByteArray &m) { sent += m; });
    QVERIFY(link.start("sz", args + files, telnet));
    // 512 is the acknowledgement interval that ackEveryCounts examines. The third argument selects
    // YMODEM and is false here.
    const int r = link.eng.receiveFiles(false, true, false, 5000, 512, m_dst);
    QCOMPARE(r, int(CZModem::ResultComplete));
    QVERIFY(link.finish());
    // One closing ZFIN: the sender's trailing CR LF is no reason to repeat it, and repeats would
    // reach the remote shell once the sender has exited.
    QCOMPARE(sent.count(QByteArray("**\x18"
                                   "B0800000000")),
             1);
    for (const QString &k : kinds) {
        const QString name = k + (k == "one" ? " with blanks.bin" : ".bin");
        // Each file is compared byte for byte under the name it was sent with.
        QVERIFY2(readFile(m_dst + "/" + name) == content(k), qPrintable(name));
    }
}

void TstCZModemReceive::resumeLocalPartialFile()
{
    const QByteArray data = content("random");
    // a shorter good prefix resumes at a multiple of 1024; a longer stale file must not keep its tail
    for (int localSize : {3000, int(data.size()) + 5000}) {
        QByteArray local = data.left(3000);
        if (localSize > 3000)
            local = QByteArray(localSize, 'z');
        const QString path = makeFile("p.bin", data);
        QFile part(m_dst + "/p.bin");
        QVERIFY(part.open(QIODevice::WriteOnly | QIODevice::Truncate));
        part.write(local);
        part.close();
        Link link(m_tmp->path(), m_tmp->filePath("peer.log"));
        QVERIFY(link.start("sz", {path}, false));
        // The first argument asks to resume. The final compare proves the stale tail of the second
        // round was truncated away.
        QCOMPARE(link.eng.receiveFiles(true, false, false, 5000, 512, m_dst), int(CZModem::ResultComplete));
        QVERIFY(link.finish());
        QCOMPARE(link.eng.startOffset(), localSize == 3000 ? qint64(2048) : qint64(0));
        QCOMPARE(readFile(m_dst + "/p.bin"), data);
    }
}

void TstCZModemReceive::hostileNames_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("cancelled"); // else skipped with ZSKIP
    // Rows marked true must end the transfer with the cancel sequence and -1. The others are
    // skipped, and the batch completes.
    QTest::newRow("parent") << QByteArray("../x") << true;
    QTest::newRow("absolute") << QByteArray("/tmp/zelmont-abs-x") << true;
    QTest::newRow("inner parent") << QByteArray("a/../b") << true;
    QTest::newRow("backslash parent") << QByteArray("..\\x") << true;
    QTest::newRow("drive") << QByteArray("c:x") << true;
    // This row sends the same name as "parent" but with nothing after the NUL (see the info built
    // below), so refusal does not depend on the size text.
    QTest::newRow("parent, no text part") << QByteArray("../x") << true;
    // dl has no sub folder, so the name is skipped rather than a folder created.
    QTest::newRow("missing sub-folder") << QByteArray("sub/f") << false;
    // dl/out is a link to the temp folder's src (made below), so following it would write outside
    // dl. The src check at the end shows nothing arrived.
    QTest::newRow("sub-folder link out") << QByteArray("out/f") << false;
}

void TstCZModemReceive::hostileNames()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, cancelled);
    const QString dl = m_tmp->filePath("dl");
    QDir().mkpath(dl);
    QVERIFY(QFile::link(m_tmp->filePath("src"), dl + "/out"));
    CZModem eng;
    QByteArray sent;
    ZmodemEncoder enc;
    QByteArray zfile;
    quint8 hdr[4] = {0, 0, 0, 0};
    enc.appendBinHeader(zfile, Zm::ZFILE, hdr, false);
    const QByteArray info =
        name + '\0' +
        (QTest::currentDataTag() == QLatin1String("parent, no text part") ? QByteArray()
                                                                          : QByteArray("5 0 100644"));
    // The file info is the name, a NUL, then the size, time and mode text, sent as one ZCRCW
    // subpacket.
    enc.appendSubpacket(zfile, info.constData(), info.size(), Zm::ZCRCW, false);
    // a scripted sender: each ZRINIT is answered with the ZFILE, a ZSKIP ends it with ZFIN
    connect(&eng, &CZModem::signal_tx_message, &eng, [&](QByteArray &m) {
        sent += m;
        QByteArray answer;
        if (m.startsWith("**\x18"
                         "B01"))
            answer = zfile;
        if (m.startsWith("**\x18"
                         "B05"))
            answer = enc.hexHeader(Zm::ZFIN, quint32(0));
        if (m.startsWith("**\x18"
                         "B08"))
            answer = "OO";
        answerLater(eng, answer);
    });
    // The opening header is queued before receiveFiles runs, so it is waiting once the engine
    // reads.
    answerLater(eng, enc.hexHeader(Zm::ZRQINIT, quint32(0)));
    eng.setLogDirectory(m_tmp->filePath("logs"));
    // The logs folder is created before the snapshot, so the transfer log written into it does not
    // change the top-level listing compared later.
    QDir().mkpath(m_tmp->filePath("logs"));
    const QStringList before = QDir(m_tmp->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const int r = eng.receiveFiles(false, true, false, 2000, 512, dl);
    QVERIFY(sent.contains(ZmodemEncoder::cancelSequence()) == cancelled);
    QCOMPARE(r, cancelled ? -1 : int(CZModem::ResultComplete));
    QVERIFY(!sent.contains("**\x18"
                           "B09")); // never a ZRPOS: no file was opened
    QCOMPARE(QDir(m_tmp->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    QCOMPARE(QDir(m_src).entryList(QDir::Files), QStringList());
    // This is the target of the "absolute" row; it must not exist after any row.
    QVERIFY(!QFile::exists("/tmp/zelmont-abs-x"));
    // dl must hold only the link made at the start: no file, and no folder for "sub" or "a".
    QCOMPARE(QDir(dl).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"out"});
}

namespace {
// A scripted sender of one file: ZRINIT gets the offer, ZRPOS the data and ZEOF, a ZRINIT after
// that (or a ZSKIP) ZFIN, and ZFIN "OO".
struct OneFileSender
{
    // Frames are built once. zfile holds the offer. zdata holds the whole file as one ZCRCE
    // subpacket, then ZEOF at data.size(), which is 5 for "hello". The connection captures this,
    // so the object must stay in place while receiveFiles runs.
    OneFileSender(CZModem &eng, const QByteArray &info, const QByteArray &data)
    {
        quint8 hdr[4] = {0, 0, 0, 0};
        enc.appendBinHeader(zfile, Zm::ZFILE, hdr, false);
        enc.appendSubpacket(zfile, info.constData(), info.size(), Zm::ZCRCW, false);
        enc.appendBinHeader(zdata, Zm::ZDATA, hdr, false);
        enc.appendSubpacket(zdata, data.constData(), data.size(), Zm::ZCRCE, false);
        quint8 eof[4];
        ZmodemEncoder::putPosition(quint32(data.size()), eof);
        enc.appendBinHeader(zdata, Zm::ZEOF, eof, false);
        QObject::connect(&eng, &CZModem::signal_tx_message, &eng, [this, &eng](QByteArray &m) {
            sent += m;
            QByteArray answer;
            if (m.startsWith("**\x18"
                             "B01"))
                answer = offered ? enc.hexHeader(Zm::ZFIN, quint32(0)) : zfile;
            else if (m.startsWith("**\x18"
                                  "B05"))
                answer = enc.hexHeader(Zm::ZFIN, quint32(0));
            else if (m.startsWith("**\x18"
                                  "B09"))
                answer = zdata;
            else if (m.startsWith("**\x18"
                                  "B08"))
                answer = "OO";
            // a ZRINIT after the file has been asked for ends the batch
            offered = offered || m.startsWith("**\x18"
                                              "B09");
            answerLater(eng, answer);
        });
        answerLater(eng, enc.hexHeader(Zm::ZRQINIT, quint32(0)));
    }
    ZmodemEncoder enc;
    // sent gathers everything the engine transmitted, so tests can look for a ZRPOS.
    QByteArray zfile, zdata, sent;
    bool offered = false;
};
} // namespace

void TstCZModemReceive::receivedNames_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("text"); // the size-and-time text follows the name
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("existing"); // a file of the stored name is there already
    QTest::newRow("blanks and accents kept")
        << QByteArray("my file \xc3\xa9.txt") << true << QString::fromUtf8("my file \xc3\xa9.txt") << false;
    QTest::newRow("colon") << QByteArray("log 12:30.txt") << true << "log 12_30.txt" << false;
    QTest::newRow("control characters") << QByteArray("a\x01"
                                                      "b\x7f"
                                                      ".txt")
                                        << true << "a_b_.txt" << false;
    // With the size text present, folders in the name are kept, and a backslash counts as a
    // separator.
    QTest::newRow("sub-folder kept") << QByteArray("sub/f.txt") << true << "sub/f.txt" << false;
    QTest::newRow("backslash separates folders") << QByteArray("sub\\g.txt") << true << "sub/g.txt" << false;
    // Without the text after the NUL, the path is flattened: separators become '_' and a final dot
    // is dropped.
    QTest::newRow("flat without the text part") << QByteArray("sub/f.txt") << false << "sub_f.txt" << false;
    QTest::newRow("flat drops a final dot") << QByteArray("sub/notes.") << false << "sub_notes" << false;
    // the existing-file check runs on the flattened name: the file there is kept
    QTest::newRow("flat name exists: skipped") << QByteArray("sub/f.txt") << false << "sub_f.txt" << true;
}

void TstCZModemReceive::receivedNames()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, text);
    QFETCH(QString, stored);
    QFETCH(bool, existing);
    const QString dl = m_tmp->filePath("dl");
    // sub is created beforehand, because a missing folder makes the engine skip the file (see
    // hostileNames).
    QDir().mkpath(dl + "/sub");
    if (existing) {
        QFile old(dl + "/" + stored);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    const QByteArray data("hello");
    CZModem eng;
    eng.setLogDirectory(QString());
    EngineLog log(eng);
    OneFileSender sender(eng, name + '\0' + (text ? QByteArray("5 0 100644") : QByteArray()), data);
    // no overwrite: the sender's management option (none) decides about an existing file
    QCOMPARE(eng.receiveFiles(false, false, false, 2000, 0, dl), int(CZModem::ResultComplete));
    QCOMPARE(readFile(dl + "/" + stored), existing ? QByteArray("old") : data);
    QCOMPARE(sender.sent.contains("**\x18"
                                  "B09"),
             !existing); // a ZRPOS only for a file that is received
    QStringList all = QDir(dl).entryList(QDir::Files | QDir::NoDotAndDotDot);
    all += QDir(dl + "/sub").entryList(QDir::Files | QDir::NoDotAndDotDot);
    // Exactly one file must exist across dl and sub: the received one, or for the skipped row the
    // old one.
    QCOMPARE(all.size(), 1);
}

// Names from a hostile sender through the name check and into the transfer log: the log shows every
// name on its own line with what could forge, break or reorder a line escaped; stored names lose the
// characters that would make them read otherwise than they are.
void TstCZModemReceive::namesInTransferLog_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("stored"); // empty: refused, the transfer ends
    QTest::addColumn<QString>("logged"); // a line of the transfer log ends with this
    const QString forged = "2026-12-15-17:00:00.000: rzfile: ZEOF received: normal EOF";
    // The name carries CR LF and then a whole log line. It is refused for its '..', and the log
    // must show the CR LF escaped inside the single refusal line.
    QTest::newRow("a forged line") << ("../x\r\n" + forged.toUtf8()) << QString()
                                   << ("procheader: refused name ../x\\r\\n" + forged + ": '..' in the path");
    QTest::newRow("lone CR, separators") << QByteArray("../a\rb\u2028c\u2029d") << QString()
                                         << "refused name ../a\\rb\\x{2028}c\\x{2029}d: '..' in the path";
    QTest::newRow("frame marks") << QByteArray("../a\xef\xb7\x90"
                                               "b\xef\xb7\x91")
                                 << QString() << "refused name ../a\\x{fdd0}b\\x{fdd1}: '..' in the path";
    // The expected text shows how each kind is escaped: ESC as \x1b, tab as \x09, DEL as \x7f, and
    // the C1 character as \x85.
    QTest::newRow("escape sequence, tab, DEL, C1")
        << QByteArray("../\x1b[2J\t\x7f\xc2\x85") << QString()
        << "refused name ../\\x1b[2J\\x09\\x7f\\x85: '..' in the path";
    // From here on, names without '..' are received. Bidi, joiner, separator and format characters
    // are replaced by '_' in the stored name.
    QTest::newRow("right-to-left override") << QByteArray("bidi\u202egnp.exe") << "bidi_gnp.exe"
                                            << "procheader: receiving bidi_gnp.exe";
    QTest::newRow("joiner") << QByteArray("a\u200db.txt") << "a_b.txt"
                            << "procheader: receiving a_b.txt";
    QTest::newRow("line and paragraph separators") << QByteArray("a\u2028b\u2029c.txt") << "a_b_c.txt"
                                                   << "procheader: receiving a_b_c.txt";
    QTest::newRow("format character beyond the BMP") << QByteArray("a\xf3\xa0\x80\x81"
                                                                   "b.txt")
                                                     << "a_b.txt"
                                                     << "procheader: receiving a_b.txt";
    // U+FDD0 is kept in the stored name but escaped as \x{fdd0} in the log.
    QTest::newRow("frame mark kept, escaped in the log") << QByteArray("a\xef\xb7\x90"
                                                                       "b.txt")
                                                         << QString::fromUtf8("a\xef\xb7\x90"
                                                                              "b.txt")
                                                         << "procheader: receiving a\\x{fdd0}b.txt";
    QTest::newRow("printable beyond the BMP kept")
        << QByteArray("\xf0\x9f\x98\x80.txt") << QString::fromUtf8("\xf0\x9f\x98\x80.txt")
        << QString::fromUtf8("procheader: receiving \xf0\x9f\x98\x80.txt");
}

void TstCZModemReceive::namesInTransferLog()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, stored);
    QFETCH(QString, logged);
    const QString dl = m_tmp->filePath("dl");
    QDir().mkpath(dl);
    CZModem eng;
    eng.setLogDirectory(m_tmp->filePath("logs"));
    EngineLog log(eng);
    OneFileSender sender(eng, name + '\0' + QByteArray("5 0 100644"), "hello");
    const int r = eng.receiveFiles(false, false, false, 2000, 0, dl);
    // A refused name ends the transfer with ResultError, not -1.
    QCOMPARE(r, stored.isEmpty() ? int(CZModem::ResultError) : int(CZModem::ResultComplete));
    if (!stored.isEmpty())
        QCOMPARE(readFile(dl + "/" + stored), QByteArray("hello"));
    QStringList all = QDir(dl).entryList(QDir::Files | QDir::NoDotAndDotDot);
    QCOMPARE(all.size(), stored.isEmpty() ? 0 : 1);

    // every line of the pane is printable, never breaks a block, and is one line of the file
    QCOMPARE(log.lines.filter(logged).size(), 1);
    QVERIFY(log.lines.filter(logged).first().endsWith(logged));
    for (const QString &line : qAsConst(log.lines)) {
        // Every code point of every line must be printable and none may be U+2028, U+2029, U+FDD0
        // or U+FDD1, so no line can break or mark a block.
        for (uint u : line.toUcs4())
            QVERIFY2(QChar::isPrint(u) && u != 0x2028 && u != 0x2029 && u != 0xFDD0 && u != 0xFDD1,
                     qPrintable(line));
        // Each line must begin with its timestamp prefix, so no name text can appear to start a
        // line.
        QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d-\\d\\d:\\d\\d:\\d\\d\\.\\d{3}: ")
                    .match(line)
                    .hasMatch());
    }
    QFile file(eng.lastLogFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> fileLines = file.readAll().split('\n');
    // Splitting on '\n' gives one piece more than the lines shown, because the file ends with a
    // newline. An extra piece would mean a name had split a line.
    QCOMPARE(fileLines.size(), log.lines.size() + 1); // after the last line end: nothing
    // No line of the file may begin with the forged timestamp that the first row's name carries.
    for (const QByteArray &l : fileLines)
        QVERIFY(!l.startsWith("2026-12-15-17:00:00.000"));
}

// The wait for the sender's first byte has no time limit: a sender that starts after a minute is
// received, and the window's timers run meanwhile.
void TstCZModemReceive::firstByteWaitHasNoLimit()
{
    const QString path = makeFile("late.bin", content("random"));
    Link link(m_tmp->path(), m_tmp->filePath("peer.log"));
    // cat keeps the pipes open with no sender behind them, so the engine waits for a first byte
    // that does not come.
    QVERIFY(link.start("cat", {}, false)); // holds the pipes until the sender comes
    int ticks = 0;
    QTimer tick;
    connect(&tick, &QTimer::timeout, this, [&ticks] { ++ticks; });
    tick.start(100);
    bool started = false;
    // a precise timer: a coarse one may fire 5 % early, before a minute
    QTimer::singleShot(61000, Qt::PreciseTimer, this, [&] {
        // After 61 s, cat is replaced by sz on the same link, and its start is recorded for the
        // check below.
        link.peer.kill();
        link.peer.waitForFinished(3000);
        link.peer.start("sz", {path});
        started = link.peer.waitForStarted(5000);
    });
    QElapsedTimer t;
    t.start();
    // The 1000 ms timeout applies only after the sender has spoken. Otherwise this call would end
    // long before 61 s.
    QCOMPARE(link.eng.receiveFiles(false, true, false, 1000, 0, m_dst), int(CZModem::ResultComplete));
    QVERIFY(started);
    QVERIFY(t.elapsed() >= 61000);
    // A 100 ms timer over 61 s would fire about 610 times. More than 300 ticks shows the event
    // loop kept serving timers during the wait.
    QVERIFY2(ticks > 300, qPrintable(QString::number(ticks)));
    QVERIFY(link.finish());
    QCOMPARE(readFile(m_dst + "/late.bin"), content("random"));
}

void TstCZModemReceive::writeFailureCancels_data()
{
    QTest::addColumn<bool>("ymodem");
    QTest::addColumn<QString>("said");
    QTest::newRow("zmodem") << false << "rzdata: write error: File too large";
    QTest::newRow("ymodem") << true << "wcrx: write error: File too large";
}

void TstCZModemReceive::writeFailureCancels()
{
    QFETCH(bool, ymodem);
    QFETCH(QString, said);
    // a file size limit makes the disk "full" after 100 KiB
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old;
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
    const QString path = makeFile("w.bin", content("random"));
    Link link(m_tmp->path(), m_tmp->filePath("peer.log"));
    QVERIFY(link.start(ymodem ? "sb" : "sz", {path}, false));
    // The limit is set from the event loop inside receiveFiles, so the source file and peer set up
    // before are not limited. The hard limit is kept, so the old limit can be restored afterwards.
    QTimer::singleShot(0, [] {
        rlimit small{100 * 1024, RLIM_INFINITY};
        rlimit cur;
        getrlimit(RLIMIT_FSIZE, &cur);
        small.rlim_max = cur.rlim_max;
        setrlimit(RLIMIT_FSIZE, &small);
    });
    QElapsedTimer t;
    t.start();
    const int r = link.eng.receiveFiles(false, true, ymodem, 5000, 512, m_dst);
    setrlimit(RLIMIT_FSIZE, &old);
    QCOMPARE(r, -1);
    QVERIFY(t.elapsed() < 10000);
    link.peer.waitForFinished(15000);
    // The peer must exit with a non-zero code, because the engine cancelled the transfer.
    QVERIFY(link.peer.exitCode() != 0);
    // the system's reason, not "Unknown error" from a write the disk took only part of
    const QStringList lines = link.engineLog.lines.filter(QStringLiteral("write error"));
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().endsWith(said), qPrintable(lines.first()));
}

void TstCZModemReceive::ackEveryCounts_data()
{
    QTest::addColumn<int>("ackEvery");
    QTest::addColumn<int>("acks");
    // 2048 bytes are sent in four 512-byte subpackets, the first three ZCRCQ. At 512 all three are
    // answered (4 - 1). At 1024 only one is answered (2 - 1). At 0 every ZCRCQ gets an answer,
    // which is 3.
    QTest::newRow("512") << 512 << 4;
    QTest::newRow("1024") << 1024 << 2;
    QTest::newRow("0") << 0 << 4;
}

void TstCZModemReceive::ackEveryCounts()
{
    QFETCH(int, ackEvery);
    QFETCH(int, acks);
    CZModem eng;
    eng.setLogDirectory(QString());
    EngineLog log(eng);
    ZmodemEncoder enc;
    const QByteArray data = content("random").left(2048);
    QByteArray zfile, zdata;
    quint8 hdr[4] = {0, 0, 0, 0};
    enc.appendBinHeader(zfile, Zm::ZFILE, hdr, true);
    const QByteArray info = QByteArray("q.bin") + '\0' + "2048 0 100644";
    enc.appendSubpacket(zfile, info.constData(), info.size(), Zm::ZCRCW, true);
    enc.appendBinHeader(zdata, Zm::ZDATA, hdr, true);
    for (int i = 0; i < 4; ++i)
        enc.appendSubpacket(zdata, data.constData() + 512 * i, 512, i == 3 ? Zm::ZCRCE : Zm::ZCRCQ, true);
    quint8 eof[4];
    ZmodemEncoder::putPosition(2048, eof);
    enc.appendBinHeader(zdata, Zm::ZEOF, eof, true);
    QByteArray sent;
    int zrinits = 0;
    connect(&eng, &CZModem::signal_tx_message, &eng, [&](QByteArray &m) {
        sent += m;
        QByteArray answer;
        // The first ZRINIT gets the file offer, and any later one gets ZFIN to end the batch.
        if (m.startsWith("**\x18"
                         "B01"))
            answer = ++zrinits == 1 ? zfile : enc.hexHeader(Zm::ZFIN, quint32(0));
        else if (m.startsWith("**\x18"
                              "B09"))
            answer = zdata;
        else if (m.startsWith("**\x18"
                              "B08"))
            answer = "OO";
        answerLater(eng, answer);
    });
    // A lone CR, not a ZRQINIT, opens this session.
    answerLater(eng, "\r");
    QCOMPARE(eng.receiveFiles(false, true, false, 2000, ackEvery, m_dst), int(CZModem::ResultComplete));
    // ZCRCQ answers only: the last subpacket ends with ZCRCE, which is not acknowledged
    QCOMPARE(sent.count("**\x18"
                        "B03"),
             ackEvery == 0 ? 3 : acks - 1);
    QCOMPARE(readFile(m_dst + "/q.bin"), data);
}

QTEST_GUILESS_MAIN(TstCZModemReceive)
#include "tst_c_z_modem_receive.moc"
