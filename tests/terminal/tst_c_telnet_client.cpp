#include "c_telnet_client.h"
#include "file_size_limited_child.h"
#include "threaded_writer.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class TstCTelnetClient : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void dumpRecordLayout();
    void sendLine_data();
    void sendLine();
    void telnetEscapingBothWays_data();
    void telnetEscapingBothWays();
    void listenerThatConsumesNothingKeepsBytes();
    void offeredBytesNeverDropped_data();
    void offeredBytesNeverDropped();
    void reconnectOpensNewDump();
    void refusingBridgeLeavesNoDumpsAndBacksOff_data();
    void refusingBridgeLeavesNoDumpsAndBacksOff();
    void dumpKeepsFreeSpaceFloor_data();
    void dumpKeepsFreeSpaceFloor();
    void oneLargeWriteStopsNearFloor();
    void dumpUnderAFileSizeLimit_data();
    void dumpUnderAFileSizeLimit();

private:
    QTemporaryDir *m_tmp = nullptr;
};

namespace {
struct Server
{
    QTcpServer server;
    QTcpSocket *conn = nullptr;
    QByteArray received;
    bool closeAtOnce = false;
    QByteArray greeting; // written before closing at once
    int connections = 0;
    Server()
    {
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            QTcpSocket *s = server.nextPendingConnection();
            ++connections;
            if (closeAtOnce) {
                s->write(greeting);
                s->flush();
                s->close();
                s->deleteLater();
                return;
            }
            conn = s;
            QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { received += s->readAll(); });
        });
    }
    bool listen(quint16 port = 0) { return server.listen(QHostAddress::LocalHost, port); }
};
} // namespace

void TstCTelnetClient::init()
{
    m_tmp = new QTemporaryDir;
    QDir::setCurrent(m_tmp->path());
}

void TstCTelnetClient::cleanup()
{
    QDir::setCurrent(QDir::tempPath());
    delete m_tmp;
}

void TstCTelnetClient::dumpRecordLayout()
{
    QByteArray chunk;
    for (int i = 0; i < 20; ++i)
        chunk.append(char(0x70 + i)); // 0x7F shown as itself, 0x80 and up as '.'
    const QDateTime when(QDate(2026, 1, 2), QTime(3, 4, 5, 6));
    const QByteArray rec = CTelnetClient::dumpRecord(chunk, true, when);
    const QByteArray expected = "2026-01-02-03:04:05.006: IN length = 20\r\n"
                                "70 71 72 73 74 75 76 77 78 79 7a 7b 7c 7d 7e 7f     pqrstuvwxyz{|}~\x7f\r\n"
                                "80 81 82 83" +
                                QByteArray(12 * 3, ' ') + "     ....\r\n\r\n";
    QCOMPARE(rec, expected);
    QVERIFY(CTelnetClient::dumpRecord("a", false, when).contains(": OUT length = 1\r\n"));
}

void TstCTelnetClient::sendLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("crlf");
    QTest::addColumn<bool>("echo");
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QByteArray>("shown");
    QTest::addColumn<int>("result");
    QTest::newRow("empty") << "" << false << true << QByteArray() << QByteArray() << -1;
    QTest::newRow("empty crlf") << "" << true << true << QByteArray("\r\n") << QByteArray("\r\n") << 2;
    QTest::newRow("text lf") << "ls" << false << true << QByteArray("ls\n") << QByteArray("ls\n") << 3;
    QTest::newRow("text crlf") << "ls" << true << true << QByteArray("ls\r\n") << QByteArray("ls\r\n") << 4;
    QTest::newRow("ends in CR") << "ls\r" << true << true << QByteArray("ls\r") << QByteArray("ls\r") << 3;
    QTest::newRow("ends in LF") << "ls\n" << true << true << QByteArray("ls\n") << QByteArray("ls\n") << 3;
    QTest::newRow("no echo") << "pw" << true << false << QByteArray("pw\r\n") << QByteArray("\r\n") << 4;
    QTest::newRow("utf8") << QString::fromUtf8("é") << false << true << QByteArray("\xc3\xa9\n")
                          << QByteArray("\xc3\xa9\n") << 3;
}

void TstCTelnetClient::sendLine()
{
    QFETCH(QString, text);
    QFETCH(bool, crlf);
    QFETCH(bool, echo);
    QFETCH(QByteArray, wire);
    QFETCH(QByteArray, shown);
    QFETCH(int, result);
    Server srv;
    QVERIFY(srv.listen());
    CTelnetClient c("127.0.0.1", srv.server.serverPort(), 0);
    QByteArray echoed;
    int echoes = 0;
    connect(&c, &CTelnetClient::signalTelnetRxMessage, this, [&](QByteArray &d) {
        echoed += d;
        ++echoes;
        return d.size();
    });
    c.connectToServer();
    QTRY_COMPARE_WITH_TIMEOUT(c.connState(), CTelnetClient::ConnOk, 5000);
    QCOMPARE(c.sendLine(text, crlf, echo), result);
    QCOMPARE(echoes, 1);
    QCOMPARE(echoed, shown);
    if (!wire.isEmpty())
        QTRY_COMPARE_WITH_TIMEOUT(srv.received, wire, 5000);
    QTest::qWait(20); // proves that nothing more follows: a short window
    QCOMPARE(srv.received, wire);
}

void TstCTelnetClient::telnetEscapingBothWays_data()
{
    QTest::addColumn<bool>("telnet");
    QTest::newRow("telnet") << true;
    QTest::newRow("raw bridge") << false;
}

void TstCTelnetClient::telnetEscapingBothWays()
{
    QFETCH(bool, telnet);
    Server srv;
    QVERIFY(srv.listen());
    CTelnetClient c("127.0.0.1", srv.server.serverPort(), 0);
    c.setTelnetMode(telnet);
    QByteArray got;
    connect(&c, &CTelnetClient::signalTelnetRxMessage, this, [&](QByteArray &d) {
        got += d;
        return d.size();
    });
    c.connectToServer();
    QTRY_VERIFY_WITH_TIMEOUT(srv.conn != nullptr && c.connState() == CTelnetClient::ConnOk, 5000);
    const QByteArray data = QByteArray::fromHex("00ff41ffff");
    QCOMPARE(c.writeDelayed(data, true), data.size());
    const QByteArray onWire = telnet ? QByteArray::fromHex("00ffff41ffffffff") : data;
    QTRY_COMPARE_WITH_TIMEOUT(srv.received, onWire, 5000);
    // a doubled 0xFF split over two reads is still one byte; a telnet command disappears
    QSignalSpy read(c.findChild<QTcpSocket *>(), &QTcpSocket::readyRead);
    srv.conn->write(QByteArray::fromHex("41ff"));
    srv.conn->flush();
    QVERIFY(read.wait(5000)); // the first part is read before the second is written
    srv.conn->write(QByteArray::fromHex("ff42fffb1843"));
    const QByteArray expected =
        telnet ? QByteArray::fromHex("41ff4243") : QByteArray::fromHex("41ffff42fffb1843");
    QTRY_COMPARE_WITH_TIMEOUT(got, expected, 5000);
    QCOMPARE(c.writeDelayed(QByteArray(), true), -1);
    QCOMPARE(c.writeDelayed("x", false), -1);
}

void TstCTelnetClient::listenerThatConsumesNothingKeepsBytes()
{
    Server srv;
    QVERIFY(srv.listen());
    CTelnetClient c("127.0.0.1", srv.server.serverPort(), 0);
    QList<QByteArray> offers;
    int consume = 0;
    connect(&c, &CTelnetClient::signalTelnetRxMessage, this, [&](QByteArray &d) {
        offers << d;
        return consume;
    });
    c.connectToServer();
    QTRY_VERIFY_WITH_TIMEOUT(srv.conn != nullptr, 5000);
    srv.conn->write("abc");
    QTRY_COMPARE_WITH_TIMEOUT(offers.size(), 1, 5000);
    QTest::qWait(50);
    QCOMPARE(offers.size(), 1); // the loop stops when nothing is consumed
    consume = 4;
    srv.conn->write("d");
    QTRY_COMPARE_WITH_TIMEOUT(offers.size(), 2, 5000);
    QCOMPARE(offers.last(), QByteArray("abcd"));
}

void TstCTelnetClient::offeredBytesNeverDropped_data()
{
    QTest::addColumn<bool>("takes");
    QTest::newRow("a listener takes every offer") << true;
    QTest::newRow("no listener takes anything") << false;
}

// The window's thread busy for 300 ms on the first offer while the device writes 3 MiB: the client
// takes from the socket no more than about one offer's worth at a time (TCP holds back the rest), and
// every byte is offered, in order. Only bytes that were offered and that nobody took are dropped,
// beyond the last 1 MiB of them, and their count is told before what follows them is offered.
void TstCTelnetClient::offeredBytesNeverDropped()
{
    QFETCH(bool, takes);
    Server srv;
    QVERIFY(srv.listen());
    CTelnetClient c("127.0.0.1", srv.server.serverPort(), 0);
    c.setDumpDirectory(QString());
    QByteArray bulk;
    for (int i = 0; bulk.size() < 3 << 20; ++i)
        bulk += QByteArray::number(i) + ' ';
    std::unique_ptr<ThreadedWriter> device;
    bool take = takes;
    QByteArray got, lastOffer;
    int largestOffer = 0;
    QList<QPair<int, qint64>> marks; // where in what was taken, and how many bytes
    connect(&c, &CTelnetClient::signalTelnetRxMessage, this, [&](QByteArray &d) {
        if (!device) {
            device.reset(new ThreadedWriter(srv.conn->socketDescriptor(), bulk));
            QThread::msleep(300);
        }
        largestOffer = qMax(largestOffer, d.size());
        lastOffer = d.right(16);
        if (!take)
            return 0;
        got += d;
        return d.size();
    });
    connect(&c, &CTelnetClient::signalTelnetRxDropped, this,
            [&](qint64 n) { marks << qMakePair(got.size(), n); });
    c.connectToServer();
    QTRY_VERIFY_WITH_TIMEOUT(srv.conn != nullptr, 5000);
    srv.conn->write("head ");
    QTRY_VERIFY_WITH_TIMEOUT(device && device->done(), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(lastOffer, bulk.right(16), 10000);
    take = true;
    srv.conn->write("tail");
    QTRY_VERIFY_WITH_TIMEOUT(got.endsWith("tail"), 5000);
    QTest::qWait(20);

    const QByteArray stream = "head " + bulk + "tail";
    if (takes) {
        QVERIFY(got == stream);
        QVERIFY(marks.isEmpty());
        // about one read buffer per offer, however much waited in TCP
        QVERIFY2(largestOffer <= 128 << 10, qPrintable(QString::number(largestOffer)));
        return;
    }
    QVERIFY(got == stream.right((1 << 20) + 4));
    QVERIFY(!marks.isEmpty());
    qint64 dropped = 0;
    for (const auto &m : marks) {
        QCOMPARE(m.first, 0); // all told before the bytes after them were taken
        dropped += m.second;
    }
    QCOMPARE(dropped, qint64(stream.size() - got.size()));
    QVERIFY2(largestOffer <= (1 << 20) + (128 << 10), qPrintable(QString::number(largestOffer)));
}

void TstCTelnetClient::reconnectOpensNewDump()
{
    Server srv;
    QVERIFY(srv.listen());
    const quint16 port = srv.server.serverPort();
    CTelnetClient c("127.0.0.1", port, 0);
    connect(&c, &CTelnetClient::signalTelnetRxMessage, this, [](QByteArray &d) { return d.size(); });
    QSignalSpy states(&c, &CTelnetClient::signalConnChanged);
    c.connectToServer();
    QTRY_VERIFY_WITH_TIMEOUT(srv.conn != nullptr, 5000);
    srv.conn->write("hello");
    QTRY_VERIFY_WITH_TIMEOUT(!c.dumpFileName().isEmpty() && QFile::exists(c.dumpFileName()), 5000);
    const QString first = c.dumpFileName();
    QCOMPARE(c.stateText(), QStringLiteral("Server: connected"));
    // the gateway goes away and comes back
    srv.conn->close();
    srv.server.close();
    QTRY_VERIFY_WITH_TIMEOUT(c.connState() != CTelnetClient::ConnOk, 5000);
    QVERIFY(c.stateText() == "Server: not connected" || c.stateText() == "Server: connection failed!");
    srv.conn = nullptr;
    QVERIFY(srv.listen(port));
    QTRY_VERIFY_WITH_TIMEOUT(srv.conn != nullptr, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(c.connState(), CTelnetClient::ConnOk, 5000);
    c.writeDelayed("x", true);
    QTRY_VERIFY_WITH_TIMEOUT(c.dumpFileName() != first && QFile::exists(c.dumpFileName()), 5000);
    QCOMPARE(QDir("logs").entryList(QDir::Files).size(), 2);
    QFile f(first);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().contains("IN length = 5\r\n68 65 6c 6c 6f"));
    QVERIFY(states.size() >= 3);
}

void TstCTelnetClient::refusingBridgeLeavesNoDumpsAndBacksOff_data()
{
    QTest::addColumn<bool>("traffic");
    QTest::newRow("closes at once with no traffic") << false;
    QTest::newRow("sends a byte while the dump is stopped below its floor") << true;
}

// A bridge that already serves another terminal accepts and closes at once: tried less and less
// often, and no empty dumps left behind. A short session with traffic is no refusal, even when the
// dump, stopped at its floor, never opened its file.
void TstCTelnetClient::refusingBridgeLeavesNoDumpsAndBacksOff()
{
    QFETCH(bool, traffic);
    Server srv;
    srv.closeAtOnce = true;
    if (traffic)
        srv.greeting = "$";
    QVERIFY(srv.listen());
    CTelnetClient c("127.0.0.1", srv.server.serverPort(), 0);
    DiskSpaceWatch::Settings space;
    space.query = [](const QString &) {
        return std::optional<DiskSpaceWatch::Space>(DiskSpaceWatch::Space{1 << 20, qint64(1) << 30});
    };
    space.checkIntervalMs = 0;
    c.setDumpSpace(space);
    if (traffic)
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Traffic dump stopped: ")));
    c.connectToServer();
    if (traffic) {
        QTRY_VERIFY_WITH_TIMEOUT(srv.connections >= 3, 8000);
        QVERIFY(c.dumpStopped());
        QCOMPARE(c.reconnectInterval(), 1000);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(c.reconnectInterval() >= 4000, 8000);
    }
    QVERIFY(!QDir("logs").exists() || QDir("logs").entryList(QDir::Files).isEmpty());
}

void TstCTelnetClient::dumpKeepsFreeSpaceFloor_data()
{
    QTest::addColumn<bool>("reconnect");    // the connection ends while the dump is stopped
    QTest::addColumn<bool>("terminalEnds"); // the terminal ends while the dump is stopped
    QTest::newRow("resumes in the same dump") << false << false;
    QTest::newRow("resumes in the next connection's dump") << true << false;
    QTest::newRow("still stopped when the terminal ends") << false << true;
}

// A 64 MiB file system: the floor is 5 % of it (3.2 MiB), dumping resumes above twice that. Still
// stopped when the terminal ends, the dump says on the console how many bytes it left out.
void TstCTelnetClient::dumpKeepsFreeSpaceFloor()
{
    QFETCH(bool, reconnect);
    QFETCH(bool, terminalEnds);
    constexpr qint64 MiB = qint64(1) << 20;
    const qint64 floor = 64 * MiB * 5 / 100;
    qint64 available = 1024 * MiB;
    DiskSpaceWatch::Settings space;
    space.query = [&available](const QString &) {
        return std::optional<DiskSpaceWatch::Space>(DiskSpaceWatch::Space{available, 64 * MiB});
    };
    space.checkIntervalMs = 0; // a look at every chunk: the test needs no clock

    Server srv;
    QVERIFY(srv.listen());
    auto client = std::make_unique<CTelnetClient>("127.0.0.1", srv.server.serverPort(), 0);
    CTelnetClient &c = *client;
    c.setDumpSpace(space);
    QByteArray shown;
    connect(&c, &CTelnetClient::signalTelnetRxMessage, this, [&](QByteArray &d) {
        shown += d;
        return d.size();
    });
    QStringList notices;
    connect(&c, &CTelnetClient::signalDumpNotice, this, [&](const QString &t) { notices << t; });
    auto dumpOf = [](const QString &name) {
        QFile f(name);
        return !name.isEmpty() && f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    c.connectToServer();
    QTRY_VERIFY_WITH_TIMEOUT(srv.conn != nullptr, 5000);
    srv.conn->write("one");
    QTRY_VERIFY_WITH_TIMEOUT(dumpOf(c.dumpFileName()).contains("IN length = 3\r\n"), 5000);
    const QString first = c.dumpFileName();

    // below the floor: one line, the traffic goes on both ways, the dump stands still
    available = 3 * MiB;
    const QString stopped =
        QStringLiteral("Traffic dump stopped: 3 MiB free on the file system of \"%1\", under the floor of 4 "
                       "MiB; traffic bytes are counted, not dumped, until 7 MiB are free")
            .arg(QDir::current().absoluteFilePath(QStringLiteral("logs")));
    QTest::ignoreMessage(QtCriticalMsg, qPrintable(stopped));
    srv.conn->write("two!");
    QTRY_COMPARE_WITH_TIMEOUT(shown, QByteArray("onetwo!"), 5000);
    QCOMPARE(notices, QStringList{stopped});
    QVERIFY(c.dumpStopped());
    QCOMPARE(c.writeDelayed("out", true), 3);
    QTRY_COMPARE_WITH_TIMEOUT(srv.received, QByteArray("out"), 5000);
    // above the floor but not yet above the resume point: still stopped, no second line
    available = 2 * floor - 1;
    srv.conn->write("x");
    QTRY_COMPARE_WITH_TIMEOUT(shown, QByteArray("onetwo!x"), 5000);
    QCOMPARE(c.bytesNotDumped(), 8);
    QCOMPARE(notices.size(), 1);
    const QByteArray before = dumpOf(first);
    QVERIFY(!before.contains("length = 4\r\n"));
    QVERIFY(!before.contains("OUT"));

    if (terminalEnds) {
        QTest::ignoreMessage(
            QtWarningMsg,
            "Traffic dump still stopped at the end: 8 bytes were not dumped while the disk was nearly full");
        client.reset();
        QCOMPARE(notices.size(), 1);
        QCOMPARE(dumpOf(first), before);
        return;
    }
    if (reconnect) {
        srv.conn->close();
        srv.conn = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(c.connState() != CTelnetClient::ConnOk, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(srv.conn != nullptr && c.connState() == CTelnetClient::ConnOk, 10000);
    }
    available = 2 * floor + 1;
    const QString resumed =
        QStringLiteral("Traffic dump resumed: 8 bytes were not dumped while the disk was nearly full");
    QTest::ignoreMessage(QtWarningMsg, qPrintable(resumed));
    srv.conn->write("zzz");
    QTRY_VERIFY_WITH_TIMEOUT(shown.endsWith("zzz"), 5000);
    QCOMPARE(notices, (QStringList{stopped, resumed}));
    QVERIFY(!c.dumpStopped());
    QCOMPARE(c.bytesNotDumped(), 0);
    QCOMPARE(c.dumpFileName() != first, reconnect);
    const QByteArray dump = dumpOf(c.dumpFileName());
    const QByteArray tail = ": " + resumed.toLatin1() + "\r\n\r\n";
    const int at = dump.indexOf(tail);
    QVERIFY2(at > 0, dump.constData());
    // the count stands where the gap is, right before the next record
    QVERIFY(QString::fromLatin1(dump.mid(at + tail.size()))
                .contains(QRegularExpression(QStringLiteral("^[-0-9:.]+: IN length = 3\r\n7a 7a 7a "))));
    if (reconnect) {
        QCOMPARE(at, int(strlen("2026-01-02-03:04:05.006"))); // the new dump starts with the count
        QCOMPARE(dumpOf(first), before);
    } else {
        QVERIFY(dump.startsWith(before));
    }
}

// A 64 MiB file system with 24 MiB free, the dump's own bytes taken from it as they are written, and
// the watch's own rhythm (each second, each MiB): one 8 MiB write, a 35 MiB dump, still stops at
// the floor, not below it, and what is not dumped is counted to the byte.
void TstCTelnetClient::oneLargeWriteStopsNearFloor()
{
    constexpr qint64 MiB = qint64(1) << 20;
    const qint64 total = 64 * MiB;
    const qint64 floor = total * 5 / 100;
    const qint64 othersUse = 40 * MiB;
    auto available = [&] {
        qint64 used = othersUse;
        for (const QFileInfo &f : QDir(QStringLiteral("logs")).entryInfoList(QDir::Files))
            used += f.size();
        return total - used;
    };
    DiskSpaceWatch::Settings space;
    space.query = [&](const QString &) {
        return std::optional<DiskSpaceWatch::Space>(DiskSpaceWatch::Space{available(), total});
    };
    Server srv;
    QVERIFY(srv.listen());
    CTelnetClient c("127.0.0.1", srv.server.serverPort(), 0);
    c.setDumpSpace(space);
    c.connectToServer();
    QTRY_VERIFY_WITH_TIMEOUT(srv.conn != nullptr && c.connState() == CTelnetClient::ConnOk, 5000);
    const int traffic = int(8 * MiB);
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Traffic dump stopped: ")));
    QCOMPARE(c.writeDelayed(QByteArray(traffic, 'a'), true), traffic);
    QVERIFY(c.dumpStopped());
    // never below the floor: stopped within one record (64 KiB of traffic) above it
    const qint64 left = available();
    QVERIFY2(left >= floor && left < floor + 300000, qPrintable(QString::number(left)));
    QFile f(c.dumpFileName());
    QVERIFY(f.open(QIODevice::ReadOnly));
    qint64 dumped = 0;
    const QRegularExpression header(QStringLiteral("^[-0-9:.]+: OUT length = (\\d+)\r$"));
    while (!f.atEnd()) {
        const QRegularExpressionMatch m = header.match(QString::fromLatin1(f.readLine()).chopped(1));
        if (m.hasMatch()) {
            QVERIFY(m.captured(1).toInt() <= 64 * 1024);
            dumped += m.captured(1).toInt();
        }
    }
    QVERIFY(dumped > 0);
    QCOMPARE(dumped + c.bytesNotDumped(), qint64(traffic));
}

void TstCTelnetClient::dumpUnderAFileSizeLimit_data()
{
    QTest::addColumn<bool>("writtenAgain"); // else: the connection ends
    QTest::newRow("written again") << true;
    QTest::newRow("to the end of the connection") << false;
}

// Traffic under a file-size limit (ulimit -f) of 16 KiB: the terminal lives on, and the dump ends
// with a whole record, holding every record up to there: a record the limit cuts is taken back.
// The failure is said once, with why, on the console and in the pane, and then how many traffic
// bytes the dump did not take: when it takes a record again (the limit raised) or when it closes
// with the connection.
void TstCTelnetClient::dumpUnderAFileSizeLimit()
{
    QFETCH(bool, writtenAgain);
    constexpr rlim_t Limit = 16 * 1024;
    constexpr int Chunks = 60; // a record of about 560 bytes each, about 33 KB in all
    const auto chunk = [](int n) {
        return QByteArray("plain data %1 ").replace("%1", QByteArray::number(n)).leftJustified(100, '.');
    };
    const QByteArray paneMark("--- pane ---\n");
    const FileSizeLimitedChild child = FileSizeLimitedChild::run(Limit, [&] {
        QString dumpPath;
        static QStringList console;
        console.clear();
        qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &text) { console << text; });
        Server srv;
        QStringList pane;
        QByteArray shown;
        {
            CTelnetClient c("127.0.0.1", srv.listen() ? srv.server.serverPort() : 0, 0);
            QObject::connect(&c, &CTelnetClient::signalDumpNotice, [&](const QString &t) { pane << t; });
            QObject::connect(&c, &CTelnetClient::signalTelnetRxMessage, [&](QByteArray &d) {
                shown += d;
                return d.size();
            });
            c.connectToServer();
            if (!QTest::qWaitFor([&] { return srv.conn && c.connState() == CTelnetClient::ConnOk; }, 5000))
                return QByteArray("no connection");
            const auto send = [&](int n) {
                srv.conn->write(chunk(n));
                return QTest::qWaitFor([&] { return shown.endsWith(chunk(n)); }, 5000);
            };
            for (int n = 1; n <= Chunks; ++n)
                if (!send(n))
                    return QByteArray("chunk not shown");
            if (writtenAgain) {
                FileSizeLimitedChild::liftFileSizeLimit();
                if (!send(Chunks + 1))
                    return QByteArray("chunk not shown");
            } else {
                srv.conn->close();
                if (!QTest::qWaitFor([&] { return c.connState() != CTelnetClient::ConnOk; }, 5000))
                    return QByteArray("still connected");
            }
            dumpPath = c.dumpFileName();
        }
        qInstallMessageHandler(nullptr);
        return (dumpPath + QLatin1Char('\n') + console.join(QLatin1Char('\n'))).toUtf8() + '\n' + paneMark +
               pane.join(QLatin1Char('\n')).toUtf8();
    });
    QVERIFY2(child.ok(), qPrintable(child.failure()));
    const int mark = child.output.indexOf(paneMark);
    QVERIFY2(mark > 0, child.output.constData());
    QStringList console =
        QString::fromUtf8(child.output.left(mark)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QString dumpPath = console.takeFirst();
    const QStringList pane =
        QString::fromUtf8(child.output.mid(mark + paneMark.size())).split(QLatin1Char('\n'));

    // Records of one length, each the whole record of its chunk: none cut, none missing between.
    QFile f(dumpPath);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray dump = f.readAll();
    constexpr int Stamp = int(sizeof "2026-01-02-03:04:05.006: ") - 1;
    const int length = CTelnetClient::dumpRecord(chunk(1), true, QDateTime::currentDateTime()).size();
    QVERIFY2(dump.size() % length == 0, qPrintable(QString::number(dump.size())));
    int records = dump.size() / length;
    for (int i = 0; i < records; ++i) {
        const int n = writtenAgain && i == records - 1 ? Chunks + 1 : i + 1;
        QCOMPARE(dump.mid(i * length + Stamp, length - Stamp),
                 CTelnetClient::dumpRecord(chunk(n), true, QDateTime::currentDateTime()).mid(Stamp));
    }
    const int kept = records - (writtenAgain ? 1 : 0);
    QVERIFY2(kept > 5 && kept < Chunks && kept * length <= int(Limit), qPrintable(QString::number(kept)));
    const QString failed =
        QStringLiteral("Traffic dump: Can't write log file: %1 (File too large); its traffic "
                       "bytes are counted until a write succeeds")
            .arg(dumpPath);
    const QString counted =
        (writtenAgain ? QStringLiteral("Traffic dump: Log file written again: %1; %2 traffic "
                                       "bytes were not written")
                      : QStringLiteral("Traffic dump: Log file not written to the end: %1; %2 "
                                       "traffic bytes were not written"))
            .arg(dumpPath)
            .arg((Chunks - kept) * 100);
    QCOMPARE(console.filter(dumpPath), QStringList({failed, counted}));
    QCOMPARE(pane, QStringList({failed, counted}));
}

QTEST_GUILESS_MAIN(TstCTelnetClient)
#include "tst_c_telnet_client.moc"
