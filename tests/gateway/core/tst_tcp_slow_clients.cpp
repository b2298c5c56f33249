#include "frame_reader.h"
#include "server_message_handler.h"
#include "tcp_server_fixture.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <linux/sockios.h>
#include <optional>
#include <sys/ioctl.h>

#include "paced_records.h"
#include "socket_option.h"

using namespace zgw;
using namespace tcp_server_test;

// Clients that read slowly or not at all: who is dropped when, and senders held back while a
// client lags and read again after.

namespace {

// How far past the bound a lagging client is filled where a sender must stay held: far more than
// the kernel buffers of its path (set to 32 KiB, doubled by the kernel) can still take.
constexpr qint64 PastTheBound = 512 * 1024;

// The data of the operator's command number n in the flood tests.
QByteArray operatorData(quint32 n)
{
    QByteArray d(4, Qt::Uninitialized);
    qToLittleEndian<quint32>(n, d.data());
    return d;
}

// What a control center of the flood tests has been sent, checked record by record as it comes and
// then forgotten: a flood of 40 s is millions of records. The flood's commands (0x30) and the
// operator's (0x31) each arrive whole and in order, stamps rising.
struct RecordCheck
{
    quint32 nextFlood = 0;
    quint32 nextOperator = 0;
    quint64 lastStamp = 0;
    qint64 records = 0;
    QString fault;

    // Checks every whole record of `bytes`; the operator's own echoes (tagged) go to onEcho.
    void take(FrameReader &reader, const QByteArray &bytes, const std::function<void(quint32)> &onEcho = {})
    {
        if (bytes.isEmpty())
            return;
        reader.append(bytes);
        Frame f;
        while (reader.next(&f)) {
            const std::optional<Msg2AppFrame> r = f.msg2App();
            if (!r)
                continue;
            ++records;
            const bool flood = r->message.msg_id == 0x30 && r->message.data == pacedData(nextFlood);
            const bool own = r->message.msg_id == 0x31 && r->message.data == operatorData(nextOperator);
            if ((!flood && !own) || r->header.stamp_id <= lastStamp) {
                if (fault.isEmpty())
                    fault = QStringLiteral("record %1 out of order or corrupted").arg(records);
                continue;
            }
            lastStamp = r->header.stamp_id;
            if (flood) {
                ++nextFlood;
            } else {
                if (r->header.tag != 0 && onEcho)
                    onEcho(nextOperator);
                ++nextOperator;
            }
        }
    }
};

} // namespace

class TstTcpSlowClients : public QObject, private TcpServerFixture
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(startServer()); }
    void cleanup() { stopServer(); }

    // A client that stops reading is dropped once its unsent output passes the cap; the others
    // keep getting everything.
    void slowReaderDropped()
    {
        auto slow = identified();
        auto fast = identified();
        QVERIFY(slow && fast);
        slow->socket.setReadBufferSize(1024);
        QSignalSpy gone(server.get(), &TelbusTCPserver::signalDisconnected);
        const telbus_message big = message(0x20, QByteArray(60000, 'z'));
        int sent = 0;
        QElapsedTimer t;
        t.start();
        while (gone.isEmpty() && t.elapsed() < 20000 && sent < 2000) {
            server->broadcastRecord(big, server->nextStampId(), 1, 0, std::nullopt);
            ++sent;
            QCoreApplication::processEvents();
            fast->pump();
        }
        QVERIFY(!gone.isEmpty());
        QCOMPARE(gone.at(0).at(0).toUInt(), 0u);
        QVERIFY(fast->waitFrames(sent, 20000));
        QCOMPARE(server->clientList().size(), 1);
    }

    // A control center that reads steadily, slower than a second client sends, is never taken for
    // one that does not read: the sender is held to its pace instead, and both get every record.
    void steadyReaderNeverDropped()
    {
        const int grace = 500;
        server->setMaxPendingOutput(256 * 1024);
        server->setSlowClientGrace(grace);
        auto sender = identified();
        auto reader = identified();
        QVERIFY(sender && reader);
        reader->socket.setReadBufferSize(256 * 1024);
        reader->socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 64 * 1024);
        server->clientList().at(1).socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption,
                                                           64 * 1024);
        QSignalSpy gone(server.get(), &TelbusTCPserver::signalDisconnected);

        // The reader takes 100 records' worth of bytes every 10 ms, about 10,000 records/s: below
        // what the sender offers, and never a pause near the grace. A pass of this loop that came
        // late (a loaded machine) reads the ticks it missed, so the pace holds.
        const int recordSize = 116;
        const int perTick = 100 * recordSize;
        const qint64 runMs = 12 * grace;
        // Held to the reader's pace: the sender's echoes never run further ahead of what the reader
        // read than the bound, one read piece of the sender's input past it, and the buffers between
        // (both kernel buffers, doubled by the kernel, and the reader's own).
        const qint64 between = 256 * 1024 + 64 * 1024 + 2 * (2 * 64 * 1024) + 256 * 1024;
        const qint64 mostAhead = between / recordSize + 200;
        qint64 ahead = 0;
        QString aheadWhen;
        quint32 sent = 0;
        QByteArray readerBytes;
        QElapsedTimer clock, tick;
        clock.start();
        tick.start();
        while (clock.elapsed() < runMs && gone.isEmpty()) {
            sender->pump();
            const int echoes = sender->frames.size();
            if (echoes - readerBytes.size() / recordSize > ahead) {
                ahead = echoes - readerBytes.size() / recordSize;
                aheadWhen =
                    QStringLiteral("at %1 ms: %2 bytes in the server's socket to the reader, %3 in the "
                                   "reader's buffer, senders held: %4")
                        .arg(clock.elapsed())
                        .arg(server->clientList().at(1).socket->bytesToWrite())
                        .arg(reader->socket.bytesAvailable())
                        .arg(server->isHoldingSenders());
            }
            QByteArray burst;
            while (sent < quint32(echoes) + 2000)
                burst += buildMsg2SatFrame(message(0x30, pacedData(sent++)), 1);
            if (!burst.isEmpty())
                sender->socket.write(burst);
            if (const qint64 ticks = tick.elapsed() / 10) {
                tick.restart();
                readerBytes += reader->socket.read(perTick * qMin<qint64>(ticks, 20));
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        }
        QVERIFY2(gone.isEmpty(), "a steady reader was dropped");
        const QString aheadText = QStringLiteral("the echoes ran %1 records ahead of the reader (%2), %3 at "
                                                 "most fit between")
                                      .arg(ahead)
                                      .arg(aheadWhen)
                                      .arg(mostAhead);
        qInfo("%s", qPrintable(aheadText));
        QVERIFY2(ahead <= mostAhead, qPrintable(aheadText));

        // Everything sent reaches both, in order, intact.
        reader->reader.append(readerBytes);
        reader->socket.setReadBufferSize(0);
        QVERIFY(sender->waitFrames(int(sent), 30000));
        QVERIFY(reader->waitFrames(int(sent), 30000));
        QString why;
        QVERIFY2(pacedRecordsIntact(sender->records(), int(sent), &why), qPrintable(why));
        QVERIFY2(pacedRecordsIntact(reader->records(), int(sent), &why), qPrintable(why));
        QCOMPARE(toHardware.size(), int(sent));
        QVERIFY(gone.isEmpty());
    }

    // A control center that stops reading is dropped once a whole grace has passed without any of
    // its output being taken (not before, and not much later), said once; the sender it held
    // back then goes on, and none of its commands is lost.
    void stoppedReaderDroppedAfterGrace()
    {
        const int grace = 500;
        server->setMaxPendingOutput(256 * 1024);
        server->setSlowClientGrace(grace);
        auto sender = identified();
        auto reader = identified();
        QVERIFY(sender && reader);
        reader->socket.setReadBufferSize(1024);
        QPointer<QTcpSocket> toReader = server->clientList().at(1).socket;
        QElapsedTimer clock;
        clock.start();
        qint64 lastShrink = 0;
        // when the reader's queue last rose above the bound, as far as the socket shows it: on a slow
        // build the sender's frames reach that queue well after the reader stopped taking any
        qint64 aboveSince = -1;
        qint64 droppedAt = -1;
        connect(toReader, &QTcpSocket::bytesWritten, this, [&] { lastShrink = clock.elapsed(); });
        connect(server.get(), &TelbusTCPserver::signalDisconnected, this, [&] {
            if (droppedAt < 0)
                droppedAt = clock.elapsed();
        });
        startCapture();
        quint32 sent = 0;
        while (droppedAt < 0 && clock.elapsed() < 20 * grace) {
            sender->pump();
            QByteArray burst;
            while (sent < quint32(sender->frames.size()) + 500)
                burst += buildMsg2SatFrame(message(0x30, pacedData(sent++)), 1);
            if (!burst.isEmpty())
                sender->socket.write(burst);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            const bool above = toReader && toReader->bytesToWrite() > 256 * 1024;
            if (!above)
                aboveSince = -1;
            else if (aboveSince < 0)
                aboveSince = clock.elapsed();
        }
        QVERIFY2(droppedAt >= 0, "a reader that stopped was not dropped");
        const qint64 after = droppedAt - lastShrink;
        const qint64 afterAbove = droppedAt - qMax(lastShrink, aboveSince);
        // An upper bound only: the sender's flood shares this thread, and under load (or a debug or
        // sanitizer build) the checks come late.
        const int lateSlack = 4000;
        QVERIFY2(
            after >= grace - 1 && afterAbove <= grace + lateSlack,
            qPrintable(QStringLiteral("dropped %1 ms after its output last shrank, %2 ms after it was above "
                                      "the bound again")
                           .arg(after)
                           .arg(afterAbove)));

        // The sender goes on: what it sent before and after reaches the hardware and comes back.
        for (int i = 0; i < 200; ++i)
            sender->socket.write(buildMsg2SatFrame(message(0x30, pacedData(sent++)), 1));
        QVERIFY(sender->waitFrames(int(sent), 20000));
        QString why;
        QVERIFY2(pacedRecordsIntact(sender->records(), int(sent), &why), qPrintable(why));
        QCOMPARE(toHardware.size(), int(sent));
        QCOMPARE(toHardware.last().data, pacedData(sent - 1));
        stopCapture();
        QCOMPARE(g_lines.filter(QStringLiteral("does not read what it is sent")).size(), 1);
    }

    // Clients that stop reading go together, not one group after another while the sender waits:
    // twenty that stopped before a flood and twenty that join during it (and never read) are all
    // gone within two graces (and a margin) of the first time the sender is held (or the first
    // drop, when one that stopped long enough is dropped as it passes the bound, before any hold);
    // a steady reader beside them is never dropped and gets every record.
    void stoppedReadersDroppedTogether()
    {
        const int grace = 1000;
        const int readers = 20;
        server->setMaxPendingOutput(64 * 1024);
        server->setSlowClientGrace(grace);
        auto sender = identified();
        auto steady = identified();
        QVERIFY(sender && steady);
        std::vector<std::unique_ptr<Client>> stopped;
        for (int i = 0; i < readers; ++i) {
            stopped.push_back(identified());
            QVERIFY(stopped.back());
            stopped.back()->socket.setReadBufferSize(1024);
        }
        QSignalSpy gone(server.get(), &TelbusTCPserver::signalDisconnected);
        startCapture();

        QElapsedTimer clock;
        clock.start();
        qint64 first = -1; // the first hold or drop
        qint64 allGone = -1;
        // For the failure message: when holds began and ended, and when clients went.
        QStringList timeline;
        bool holding = false;
        connect(server.get(), &TelbusTCPserver::signalDisconnected, this, [&] {
            timeline << QStringLiteral("drop@%1").arg(clock.elapsed());
            if (first < 0)
                first = clock.elapsed();
        });

        quint32 sent = 0;
        while (allGone < 0 && clock.elapsed() < 60000) {
            sender->pump();
            steady->pump();
            QByteArray burst;
            while (sent < quint32(sender->frames.size()) + 500)
                burst += buildMsg2SatFrame(message(0x30, pacedData(sent++)), 1);
            if (!burst.isEmpty())
                sender->socket.write(burst);
            // One joins every 10 ms from the start of the flood; they identify, then take nothing.
            if (int(stopped.size()) < 2 * readers &&
                clock.elapsed() >= 10 * (int(stopped.size()) - readers)) {
                auto c = std::make_unique<Client>();
                c->socket.setReadBufferSize(1024);
                c->socket.connectToHost(QHostAddress::LocalHost, server->serverPort());
                c->socket.write(appInfo());
                stopped.push_back(std::move(c));
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            if (holding != server->isHoldingSenders()) {
                holding = !holding;
                timeline << QStringLiteral("%1@%2").arg(holding ? "hold" : "free").arg(clock.elapsed());
                if (first < 0)
                    first = clock.elapsed();
            }
            // Seen from the server: a client that does not read does not see its socket close.
            if (gone.size() == 2 * readers && server->connectionCount() == 2)
                allGone = clock.elapsed();
        }
        stopCapture();
        QVERIFY2(allGone >= 0,
                 qPrintable(QStringLiteral("%1 of %2 stopped readers dropped, %3 connections: %4")
                                .arg(gone.size())
                                .arg(stopped.size())
                                .arg(server->connectionCount())
                                .arg(timeline.join(' '))));
        QVERIFY2(allGone - first <= 2 * grace + 2000,
                 qPrintable(QStringLiteral("the last one went %1 ms after the first hold or drop: %2")
                                .arg(allGone - first)
                                .arg(timeline.join(' '))));
        // Said a few times and summarised, not once per client.
        QVERIFY(g_lines.filter(QStringLiteral("does not read what it is sent")).size() <=
                RepeatedDiagnostic::DefaultFreeLines);

        // The sender and the steady reader stay, and get every record, in order.
        QTRY_COMPARE_WITH_TIMEOUT(server->clientList().size(), 2, 5000);
        QVERIFY(sender->waitFrames(int(sent), 30000));
        QVERIFY(steady->waitFrames(int(sent), 30000));
        QString why;
        QVERIFY2(pacedRecordsIntact(steady->records(), int(sent), &why), qPrintable(why));
        QVERIFY2(pacedRecordsIntact(sender->records(), int(sent), &why), qPrintable(why));
        QCOMPARE(steady->socket.state(), QAbstractSocket::ConnectedState);
        QCOMPARE(gone.size(), 2 * readers);
        QCOMPARE(toHardware.size(), int(sent));
    }

    // An operator beside a flood, with the kernel's own socket buffers and the default bound and
    // grace: one client floods commands and reads everything, the operator sends a command a second
    // and reads everything, and a third client reads at a given pace (0: as fast as it can). The
    // operator's commands are never held long: a reader too slow to come back under the bound goes
    // within a grace of holding them, even though it reads; one that keeps up stays and gets every
    // record in order.
    void operatorServedBesideAFlood_data()
    {
        QTest::addColumn<int>("rate"); // bytes a second the third client takes; 0: all it can
        QTest::addColumn<bool>("dropped");
        // A reader that never catches up still comes under the bound now and then, when the kernel
        // takes a large piece of its backlog at once: the slow one is watched for a long run.
        QTest::addColumn<int>("runMs");
        QTest::newRow("reader at 50 KB/s") << 50000 << true << 40000;
        QTest::newRow("reader as fast as it can") << 0 << false << 10000;
    }
    void operatorServedBesideAFlood()
    {
        QFETCH(int, rate);
        QFETCH(bool, dropped);
        QFETCH(int, runMs);
        auto flooder = identified();
        auto reader = identified();
        auto op = identified();
        QVERIFY(flooder && reader && op);
        const uint readerId = server->clientList().at(1).id;
        // Its socket keeps little: the rest waits in the kernel, as for a control center that reads
        // slowly.
        if (rate > 0)
            reader->socket.setReadBufferSize(16 * 1024);
        QSignalSpy gone(server.get(), &TelbusTCPserver::signalDisconnected);
        startCapture();

        RecordCheck atFlooder, atReader, atOperator;
        QVector<qint64> sentAt;   // the operator's command n, ms into the run
        QVector<qint64> echoWait; // -1 until its echo came
        quint32 floodSent = 0;
        qint64 toHardwareCount = 0;
        qint64 readerTaken = 0;
        QElapsedTimer clock;
        clock.start();
        const auto echoed = [&](quint32 n) {
            if (int(n) < echoWait.size() && echoWait.at(int(n)) < 0)
                echoWait[int(n)] = clock.elapsed() - sentAt.at(int(n));
        };
        const auto readerTakes = [&] {
            if (reader->socket.state() != QAbstractSocket::ConnectedState)
                return;
            // At its pace: what it missed in a late pass of the loop it takes in the next one.
            const QByteArray bytes =
                rate == 0 ? reader->socket.readAll()
                          : reader->socket.read(qMax<qint64>(0, rate * clock.elapsed() / 1000 - readerTaken));
            readerTaken += bytes.size();
            atReader.take(reader->reader, bytes);
        };
        const auto operatorSends = [&] {
            const quint32 n = quint32(sentAt.size());
            op->socket.write(buildMsg2SatFrame(message(0x31, operatorData(n)), n + 1));
            sentAt.append(clock.elapsed());
            echoWait.append(-1);
        };

        while (clock.elapsed() < runMs) {
            atFlooder.take(flooder->reader, flooder->socket.readAll());
            QByteArray burst;
            while (floodSent < atFlooder.nextFlood + 2000)
                burst += buildMsg2SatFrame(message(0x30, pacedData(floodSent++)), 1);
            if (!burst.isEmpty())
                flooder->socket.write(burst);
            if (clock.elapsed() >= 1000 * sentAt.size())
                operatorSends();
            atOperator.take(op->reader, op->socket.readAll(), echoed);
            readerTakes();
            toHardwareCount += toHardware.size();
            toHardware.clear();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        }
        const double readerRate = atReader.records / (clock.elapsed() / 1000.0);
        const qint64 readerBytes = readerTaken;

        // Every command reaches the hardware and every client that stays, in order.
        const qint64 total = qint64(floodSent) + sentAt.size();
        QElapsedTimer after;
        after.start();
        while ((atFlooder.records < total || atOperator.records < total ||
                (!dropped && atReader.records < total) || toHardwareCount < total) &&
               after.elapsed() < 20000) {
            atFlooder.take(flooder->reader, flooder->socket.readAll());
            atOperator.take(op->reader, op->socket.readAll(), echoed);
            if (!dropped)
                readerTakes();
            toHardwareCount += toHardware.size();
            toHardware.clear();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        }
        stopCapture();
        qint64 worst = 0;
        for (int n = 0; n < sentAt.size(); ++n)
            worst = qMax(worst, echoWait.at(n) >= 0 ? echoWait.at(n) : clock.elapsed() - sentAt.at(n));
        qInfo().noquote() << QStringLiteral(
                                 "operator's worst echo wait %1 ms; the third client took %2 records/s "
                                 "(%3 KB/s) until the end of the run")
                                 .arg(worst)
                                 .arg(readerRate, 0, 'f', 0)
                                 .arg(readerBytes / (runMs / 1000.0) / 1000.0, 0, 'f', 0);
        QVERIFY2(worst <= 8000, qPrintable(QStringLiteral("an operator's command waited %1 ms").arg(worst)));
        for (const RecordCheck *c : {&atFlooder, &atOperator, &atReader})
            QVERIFY2(c->fault.isEmpty(), qPrintable(c->fault));
        QCOMPARE(toHardwareCount, total);
        QCOMPARE(atFlooder.records, total);
        QCOMPARE(atOperator.records, total);
        if (dropped) {
            QCOMPARE(gone.size(), 1);
            QCOMPARE(gone.at(0).at(0).toUInt(), readerId);
            // Named, with the reason: it reads, so "does not read" would be false.
            const QRegularExpression line(
                QStringLiteral(R"(^TCP client "cc" \(127\.0\.0\.1:\d+\) kept over 8 MiB )"
                               R"(unsent for 5 s while commands waited, connection dropped$)"));
            QVERIFY2(g_lines.filter(line).size() == 1, qPrintable(g_lines.join('\n')));
        } else {
            QVERIFY2(gone.isEmpty(), qPrintable(g_lines.join('\n')));
            QCOMPARE(atReader.records, total);
        }
    }

    // A client's name is the peer's own text. Dropped while it lags, it is named in one entry of
    // the error log, its quote and line ends escaped: what follows them forges no entry.
    void laggingClientsNameStaysInItsEntry()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("error.txt");
        ServerMessageHandler::install();
        ServerMessageHandler::setStderrEnabled(false);
        const auto restore = qScopeGuard([] { ServerMessageHandler::uninstall(); });
        QVERIFY(ServerMessageHandler::openErrorLog(path, "start\n"));

        const qint64 bound = 256 * 1024; // well above what the kernel takes at once
        server->setMaxPendingOutput(bound);
        server->setSlowClientGrace(500);
        auto sender = identified();
        QVERIFY(sender);
        Client lagging;
        QVERIFY(lagging.connectTo(server->serverPort()));
        const QString name = QStringLiteral("x\"\n\n09:59:59: FORGED ENTRY");
        lagging.send(appInfo(false, PROTOCOL_VERSION, name));
        QVERIFY(lagging.waitFrames(2));
        QCOMPARE(server->clientList().at(1).name, name);
        const QPointer<QTcpSocket> toLagging = server->clientList().at(1).socket;
        lagging.socket.setReadBufferSize(1024);
        lagging.socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 32 * 1024);
        toLagging->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 32 * 1024);
        QSignalSpy gone(server.get(), &TelbusTCPserver::signalDisconnected);

        // Records keep it above the bound while it reads a little at a time; a command waits.
        const telbus_message record = message(0x20, QByteArray(1000, 'r'));
        QElapsedTimer clock;
        clock.start();
        while (gone.isEmpty() && clock.elapsed() < 20000) {
            for (int i = 0; i < 16 && toLagging && toLagging->bytesToWrite() < 2 * bound; ++i)
                server->broadcastRecord(record, server->nextStampId(), 1, 0, std::nullopt);
            // Commands until one waits for it.
            if (!server->isHoldingSenders() && toLagging && toLagging->bytesToWrite() > bound)
                sender->send(buildMsg2SatFrame(message(0x30, "cmd"), 7));
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            sender->pump();
            lagging.socket.read(1024);
        }
        QCOMPARE(gone.size(), 1);
        ServerMessageHandler::closeErrorLog();
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString file = QString::fromUtf8(f.readAll());
        const QRegularExpression entry(
            QStringLiteral("\n\n\\d\\d:\\d\\d:\\d\\d: ") +
            QRegularExpression::escape(
                QStringLiteral("TCP client \"x\\\"\\n\\n09:59:59: FORGED ENTRY\" (127.0.0.1:")) +
            QStringLiteral(
                "\\d+\\) kept over 256 KiB unsent for 500 ms while commands waited, connection dropped\n\n"));
        QVERIFY2(entry.match(file).hasMatch(), qPrintable(file));
        QVERIFY2(file.count("FORGED") == 1, qPrintable(file));
    }

    // A client that stopped reading a grace ago, below the bound, goes as soon as a sender is held
    // for another one, not after it: the sender is never read again while it remains. Clients sent
    // the same records pass the bound in the order they stopped, so here it is the simulator whose
    // telemetry is relayed to the others but not to itself that stops below the bound.
    void stoppedReaderBelowTheBoundGoesWhenASenderIsHeld()
    {
        const int grace = 500;
        const qint64 bound = 64 * 1024;
        server->setMaxPendingOutput(bound);
        server->setSlowClientGrace(grace);
        auto sender = identified();
        auto lagging = identified();
        auto stopped = identified(true);
        QVERIFY(sender && lagging && stopped);
        const uint stoppedId = server->clientList().at(2).id;
        QTcpSocket *toStopped = server->clientList().at(2).socket;
        const QPointer<QTcpSocket> toLagging = server->clientList().at(1).socket;
        stopped->socket.setReadBufferSize(1024);
        // Small kernel buffers on both paths: once either stops reading, its backlog stays.
        for (int i : {1, 2}) {
            Client *c = i == 1 ? lagging.get() : stopped.get();
            c->socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 64 * 1024);
            server->clientList().at(i).socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption,
                                                               64 * 1024);
        }
        QSignalSpy gone(server.get(), &TelbusTCPserver::signalDisconnected);
        const auto othersRead = [&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            sender->pump();
            lagging->pump();
        };

        // It takes none of its records once its buffers are full, a little above nothing unsent.
        const telbus_message record = message(0x20, QByteArray(1000, 'r'));
        for (int i = 0; i < 20000 && toStopped->bytesToWrite() == 0; ++i) {
            server->broadcastRecord(record, server->nextStampId(), 1, 0, std::nullopt);
            othersRead();
        }
        QVERIFY(toStopped->bytesToWrite() > 0 && toStopped->bytesToWrite() < bound / 2);
        // Until its kernel has taken nothing for a few graces: below the bound, with no sender held,
        // it harms nobody yet.
        QElapsedTimer clock, still;
        clock.start();
        still.start();
        int queued = -1;
        while (still.elapsed() < 3 * grace && clock.elapsed() < 40 * grace) {
            othersRead();
            int now = 0;
            QCOMPARE(::ioctl(int(toStopped->socketDescriptor()), SIOCOUTQ, &now), 0);
            if (now != queued)
                still.restart();
            queued = now;
        }
        QVERIFY(still.elapsed() >= 3 * grace);
        QVERIFY(gone.isEmpty());

        // Its telemetry, relayed to the others only, puts a client that has just stopped reading
        // above the bound, which holds the senders; then a command waits. Its drops are counted as
        // the server makes them: a hold, the drop it brings and the senders going on again can all
        // fall within one pass of this loop, which sees none of them.
        lagging->socket.setReadBufferSize(1024);
        const uint laggingId = server->clientList().at(1).id;
        QByteArray telemetry;
        for (int i = 0; i < 100; ++i)
            telemetry += buildMsg2AppFrame(message(0x21, QByteArray(1000, 't')), 0, 1, 0, 0, std::nullopt);
        int stoppedWent = 0;
        bool laggingWent = false;
        QObject observer;
        connect(
            server.get(), &TelbusTCPserver::signalDisconnected, &observer,
            [&](uint id) {
                laggingWent = laggingWent || id == laggingId;
                stoppedWent += id == stoppedId;
            },
            Qt::DirectConnection);
        bool commandSent = false;
        // A net: the drop comes at the first hold or the first sweep in one.
        const QDeadlineTimer net(60000);
        while ((toHardware.isEmpty() || stoppedWent == 0) && !net.hasExpired()) {
            if (stoppedWent == 0 && !server->isHoldingSenders() && stopped->socket.bytesToWrite() == 0)
                stopped->send(telemetry);
            if ((server->isHoldingSenders() || stoppedWent > 0) && !commandSent) {
                sender->send(buildMsg2SatFrame(message(0x30, "cmd"), 7));
                commandSent = true;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            sender->pump();
        }
        // Below the bound it stayed through three graces above; with a sender held it goes.
        QCOMPARE(stoppedWent, 1);
        QVERIFY(!toHardware.isEmpty());
        QCOMPARE(toHardware.first().data, QByteArray("cmd"));
        // On a busy machine the bound may be passed while the lagging one's kernel still has room
        // (the gateway's writes lag), which then takes the rest, and the senders go on without its
        // drop: it went, or it is below the bound.
        QVERIFY(laggingWent || (toLagging && toLagging->bytesToWrite() <= bound));
    }

    // One client's burst of commands: the server takes it in turns, so the others, reading all the
    // while, are never taken for clients that do not read.
    void burstDoesNotDropReaders()
    {
        server->setMaxPendingOutput(64 * 1024);
        auto sender = identified();
        auto reader = identified();
        QVERIFY(sender && reader);
        QSignalSpy gone(server.get(), &TelbusTCPserver::signalDisconnected);
        const int count = 20000;
        QByteArray burst;
        for (int i = 0; i < count; ++i) {
            burst += buildMsg2SatFrame(message(0x30, QByteArray(64, char(i))), 0);
        }
        sender->send(burst);
        QElapsedTimer t;
        t.start();
        while ((sender->frames.size() < count || reader->frames.size() < count) && gone.isEmpty() &&
               t.elapsed() < 30000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            sender->pump();
            reader->pump();
        }
        QVERIFY(gone.isEmpty());
        QCOMPARE(reader->frames.size(), count);
        QCOMPARE(sender->frames.size(), count);
        QCOMPARE(toHardware.size(), count);
        QCOMPARE(reader->records().last().message.data, QByteArray(64, char(count - 1)));
    }

    // Writes to a client that start to fail while the gateway holds a backlog for it: the failure
    // is found when the backlog is written out (where the socket closes at once), its connection
    // is removed, and the others keep every record.
    void writeFailureWithABacklogRemovesOnlyThatClient()
    {
        auto victim = identified();
        auto reader = identified();
        QVERIFY(victim && reader);
        QTcpSocket *toVictim = server->clientList().at(0).socket;
        victim->socket.setReadBufferSize(1024);
        const telbus_message big = message(0x20, QByteArray(60000, 'z'));
        int sent = 0;
        for (; sent < 2000 && toVictim->bytesToWrite() == 0; ++sent) {
            server->broadcastRecord(big, server->nextStampId(), 1, 0, std::nullopt);
            QCoreApplication::processEvents();
            reader->pump();
        }
        QVERIFY(toVictim->bytesToWrite() > 0);
        QSignalSpy gone(server.get(), &TelbusTCPserver::signalDisconnected);
        QCOMPARE(::shutdown(int(toVictim->socketDescriptor()), SHUT_WR), 0);
        // Several records in one go: each fills a staging buffer, which is handed over from inside
        // the broadcast; only the backlog's writing may find the failure.
        for (int i = 0; i < 4; ++i, ++sent)
            server->broadcastRecord(big, server->nextStampId(), 1, 0, std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(gone.size(), 1, 10000);
        QCOMPARE(server->clientList().size(), 1);
        server->broadcastRecord(message(0x21, "after"), server->nextStampId(), 1, 0, std::nullopt);
        ++sent;
        QVERIFY(reader->waitFrames(sent, 20000));
        QCOMPARE(reader->records().last().message.data, QByteArray("after"));
    }

    // A sender held back while another client lags behind is read again as soon as that client is
    // back under the bound, even when it then stops reading for a while.
    void heldSenderResumesUnderTheBound()
    {
        const qint64 bound = 1024 * 1024;
        server->setMaxPendingOutput(bound);
        server->setSlowClientGrace(60000);
        auto sender = identified();
        auto lagging = identified();
        QVERIFY(sender && lagging);
        QTcpSocket *toSender = server->clientList().at(0).socket;
        QTcpSocket *toLagging = server->clientList().at(1).socket;
        lagging->socket.setReadBufferSize(1024);
        // Small kernel buffers on the lagging path: grown by the kernel, they would take the whole
        // backlog in one step when the client reads a little.
        toLagging->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 32 * 1024);
        lagging->socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 32 * 1024);
        // Past the bound by more than the kernel buffers can still take, so the sender stays held.
        const telbus_message big = message(0x20, QByteArray(60000, 'z'));
        for (int i = 0; i < 2000 && toLagging->bytesToWrite() <= bound + PastTheBound; ++i) {
            server->broadcastRecord(big, server->nextStampId(), 1, 0, std::nullopt);
            QCoreApplication::processEvents();
            sender->pump();
        }
        QVERIFY(toLagging->bytesToWrite() > bound + PastTheBound);

        sender->send(buildMsg2SatFrame(message(0x30, "cmd"), 0));
        QTRY_VERIFY(toSender->bytesAvailable() > 0); // arrived, and left unread
        QVERIFY(toHardware.isEmpty());

        // The lagging client reads a little, back under the bound but not under half of it, then
        // stops.
        QElapsedTimer t;
        t.start();
        while (toLagging->bytesToWrite() > bound * 3 / 4 && t.elapsed() < 20000) {
            lagging->socket.read(1024);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        QVERIFY(toLagging->bytesToWrite() > bound / 2);
        QTRY_COMPARE_WITH_TIMEOUT(toHardware.size(), 1, 5000);
        QCOMPARE(toHardware.first().data, QByteArray("cmd"));
    }

    // Senders held back while a client lags are read again in the order they were held, whatever
    // order the server keeps its sockets in: a flood that was held last cannot go before a command
    // that has waited longer.
    void heldSendersResumedInTheOrderHeld()
    {
        const qint64 bound = 1024 * 1024;
        server->setMaxPendingOutput(bound);
        server->setSlowClientGrace(60000);
        auto lagging = identified();
        QVERIFY(lagging);
        std::vector<std::unique_ptr<Client>> senders;
        for (int i = 0; i < 6; ++i) {
            senders.push_back(identified());
            QVERIFY(senders.back());
        }
        QTcpSocket *toLagging = server->clientList().at(0).socket;
        lagging->socket.setReadBufferSize(1024);
        // Small kernel buffers, and past the bound by more than they take: the senders stay held.
        toLagging->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 32 * 1024);
        lagging->socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 32 * 1024);
        const telbus_message big = message(0x20, QByteArray(60000, 'z'));
        for (int i = 0; i < 2000 && toLagging->bytesToWrite() <= bound + PastTheBound; ++i) {
            server->broadcastRecord(big, server->nextStampId(), 1, 0, std::nullopt);
            QCoreApplication::processEvents();
            for (auto &s : senders)
                s->pump();
        }
        QVERIFY(toLagging->bytesToWrite() > bound + PastTheBound);

        // Each sender's command arrives and is left unread, in an order unlike that of joining.
        const QList<int> order = {3, 0, 5, 1, 4, 2};
        for (int i : order) {
            senders.at(size_t(i))->send(buildMsg2SatFrame(message(0x30, QByteArray(1, char(i))), 0));
            QTcpSocket *toSender = server->clientList().at(i + 1).socket;
            QTRY_VERIFY(toSender->bytesAvailable() > 0);
        }
        QVERIFY(server->isHoldingSenders());
        QVERIFY(toHardware.isEmpty());

        // The lagging client catches up: every sender goes on.
        lagging->socket.setReadBufferSize(0);
        QTRY_COMPARE_WITH_TIMEOUT((lagging->socket.readAll(), toHardware.size()), order.size(), 20000);
        for (int n = 0; n < order.size(); ++n)
            QCOMPARE(toHardware.at(n).data, QByteArray(1, char(order.at(n))));
    }
};

QTEST_GUILESS_MAIN(TstTcpSlowClients)
#include "tst_tcp_slow_clients.moc"
