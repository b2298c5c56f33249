#include "closing_connections.h"
#include "closing_lines.h"
#include "read_to_the_end.h"
#include "tcp_server_fixture.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QtEndian>
#include <QtTest>

#include <sys/socket.h>

using namespace zgw;
using namespace tcp_server_test;

// Control centers at the gateway's stop and at a restart of the client port: every byte staged for
// one goes out before a normal end of its stream. One that does not take it within the bound is
// named with the bytes it did not get, and still gets what the system held for it.

namespace {

constexpr int RecordCount = 3000;
constexpr int RecordDataSize = 1000;

// The data of record n: its number, then a pattern made from it.
QByteArray recordData(quint32 n)
{
    QByteArray d(RecordDataSize, Qt::Uninitialized);
    qToLittleEndian<quint32>(n, d.data());
    for (int i = 4; i < d.size(); ++i)
        d[i] = char(n * 13 + quint32(i));
    return d;
}

// Records 0, 1, 2, ... in order, each with its data, stamps rising; the number of them.
int recordsInOrder(const QByteArray &bytes, QString *why)
{
    FrameReader reader = FrameReader::forControlCenter();
    reader.append(bytes);
    Frame f;
    int n = 0;
    quint64 lastStamp = 0;
    while (reader.next(&f)) {
        const std::optional<Msg2AppFrame> r = f.msg2App();
        if (!r || r->header.stamp_id <= lastStamp || r->message.data != recordData(quint32(n))) {
            *why = QStringLiteral("record %1 out of order or corrupted").arg(n);
            return -1;
        }
        lastStamp = r->header.stamp_id;
        ++n;
    }
    return n;
}

// Small buffers on the client's side, and on the server's by default: what the server has for a
// client that does not read waits in the server, not in the system.
void holdBack(Client &c, QTcpSocket *serverSide, int serverSendBuffer = 32 * 1024)
{
    c.socket.setReadBufferSize(1024);
    c.socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 32 * 1024);
    serverSide->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, serverSendBuffer);
}

} // namespace

class TstTcpServerStop : public QObject, private TcpServerFixture
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(startServer()); }
    void cleanup() { stopServer(); }

    // Records staged for two held clients, the last of them not yet written when the close comes.
    // One reads again after 200 ms and gets every record, then the end of the stream, and the close
    // is over soon after. One that never reads holds the close to its bound: it is named with the
    // bytes it was not sent and those the system still held, which it gets once it reads, so what it
    // gets is all but the bytes named. What it sent after the close began is not handled. Output
    // handed to the system is not yet taken: with a large send buffer for the one that never reads
    // nothing is left unsent, and it is named all the same, with what it has not acknowledged.
    void closeDeliversWhatIsStaged_data()
    {
        QTest::addColumn<bool>("restart");
        QTest::addColumn<bool>("neverReader");
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("stuckSendBuffer");
        QTest::addColumn<int>("boundMs");
        QTest::newRow("stop, a reader that pauses") << false << false << 3000 << 0 << 10000;
        // The bound is the time the reader has to take everything: a net far above what it needs.
        QTest::newRow("stop, beside one that never reads") << false << true << 3000 << 32 * 1024 << 8000;
        QTest::newRow("stop, beside one that never reads, all with the system")
            << false << true << 200 << 1024 * 1024 << 8000;
        QTest::newRow("restart, a reader that pauses") << true << false << 3000 << 0 << 10000;
        QTest::newRow("restart, beside one that never reads") << true << true << 3000 << 32 * 1024 << 8000;
    }
    void closeDeliversWhatIsStaged()
    {
        QFETCH(bool, restart);
        QFETCH(bool, neverReader);
        QFETCH(int, records);
        QFETCH(int, stuckSendBuffer);
        QFETCH(int, boundMs);
        // No drop for lag while the test holds its clients.
        server->setSlowClientGrace(600000);
        server->closingConnections().setBound(boundMs);
        auto reader = identified();
        QVERIFY(reader);
        std::unique_ptr<Client> stuck = neverReader ? identified() : nullptr;
        QVERIFY(!neverReader || stuck);
        holdBack(*reader, server->clientList().at(0).socket);
        if (stuck)
            holdBack(*stuck, server->clientList().at(1).socket, stuckSendBuffer);
        const QString readerPeer = QStringLiteral("127.0.0.1:%1)").arg(reader->socket.localPort());
        const QString stuckPeer =
            stuck ? QStringLiteral("127.0.0.1:%1)").arg(stuck->socket.localPort()) : QString();

        const int recordSize =
            buildMsg2AppFrame(message(0x40, recordData(0)), 1, 1, 0, 0, std::nullopt).size();
        for (int i = 0; i < records; ++i) {
            server->broadcastRecord(message(0x40, recordData(quint32(i))), server->nextStampId(), 1, 0,
                                    std::nullopt);
            // The last of them stay staged (less than a stage's limit) until the close.
            if (i % 100 == 99 && i < records - 50)
                QCoreApplication::processEvents();
        }
        const qint64 total = qint64(records) * recordSize;

        startCapture();
        QSignalSpy stopped(server.get(), &TelbusTCPserver::stopped);
        QSignalSpy closed(&server->closingConnections(), &ClosingConnections::allClosed);
        QElapsedTimer sinceClose;
        sinceClose.start();
        if (restart)
            QVERIFY(server->restart());
        else
            server->stop();
        // Commands after the close began, more than the server's socket reads ahead: none is
        // handled, and what is left unread at the end must not turn the close into a reset.
        QByteArray commands;
        for (int i = 0; i < 25000; ++i)
            commands += buildMsg2SatFrame(message(0x41, "late"), 9);
        if (stuck)
            stuck->send(commands);

        QTest::qWait(200);
        QByteArray got;
        QVERIFY(readToTheEnd(reader->socket, &got, 20000));
        QString why;
        QCOMPARE(got.size(), total);
        QVERIFY2(recordsInOrder(got, &why) == records, qPrintable(why));

        QVERIFY(closed.count() == 1 || closed.wait(boundMs + 20000));
        const qint64 closedMs = sinceClose.elapsed();
        QCOMPARE(stopped.count(), restart ? 0 : 1);
        stopCapture();
        const QString lines = g_lines.join('\n');
        QVERIFY2(!lines.contains(readerPeer), qPrintable(lines));
        if (!stuck) {
            // Over once everything is taken, not at the bound.
            QVERIFY2(closedMs < boundMs, qPrintable(QString::number(closedMs)));
            return;
        }
        QVERIFY2(closedMs >= boundMs, qPrintable(QString::number(closedMs)));
        const QRegularExpression named =
            notTakenLine(QStringLiteral("TCP client \"cc\" (") + stuckPeer, boundMs);
        const QRegularExpressionMatch m = named.match(lines);
        QVERIFY2(m.hasMatch(), qPrintable(lines));
        const qint64 notSent = m.captured(1).toLongLong();
        const bool allWithTheSystem = stuckSendBuffer > 32 * 1024;
        QVERIFY2(allWithTheSystem ? notSent == 0 && m.captured(2).toLongLong() > 0 : notSent > 0,
                 qPrintable(lines));
        QVERIFY2(lines.contains(QStringLiteral("TCP client \"cc\" (%1 sent %2 bytes that were not handled")
                                    .arg(stuckPeer)
                                    .arg(commands.size())),
                 qPrintable(lines));
        QVERIFY(toHardware.isEmpty());

        QByteArray stuckGot;
        QVERIFY(readToTheEnd(stuck->socket, &stuckGot, 20000));
        QCOMPARE(stuckGot.size(), total - notSent);
        QVERIFY2(recordsInOrder(stuckGot, &why) == int((total - notSent) / recordSize), qPrintable(why));
    }

    // A client that resets its connection while the close waits for it takes nothing more: it is
    // named at once with what it did not get, not at the bound.
    void peerThatResetsNamedAtOnce()
    {
        server->setSlowClientGrace(600000);
        const int boundMs = 10000;
        server->closingConnections().setBound(boundMs);
        auto c = identified();
        QVERIFY(c);
        holdBack(*c, server->clientList().at(0).socket);
        const QString peer = QStringLiteral("127.0.0.1:%1)").arg(c->socket.localPort());
        for (int i = 0; i < RecordCount; ++i)
            server->broadcastRecord(message(0x40, recordData(quint32(i))), server->nextStampId(), 1, 0,
                                    std::nullopt);
        startCapture();
        QSignalSpy closed(&server->closingConnections(), &ClosingConnections::allClosed);
        QElapsedTimer sinceClose;
        sinceClose.start();
        server->stop();
        QTest::qWait(100);
        const linger now{1, 0};
        QCOMPARE(::setsockopt(int(c->socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now), 0);
        c->socket.abort();
        QVERIFY(closed.count() == 1 || closed.wait(boundMs + 20000));
        QVERIFY2(sinceClose.elapsed() < boundMs, qPrintable(QString::number(sinceClose.elapsed())));
        stopCapture();
        const QRegularExpression named(
            QStringLiteral("^TCP client \"cc\" \\(%1 reset its connection before it took all its output: "
                           "(\\d+) bytes not sent, (\\d+) sent and not acknowledged$")
                .arg(QRegularExpression::escape(peer)));
        bool found = false;
        for (const QString &line : qAsConst(g_lines))
            found = found || (named.match(line).hasMatch() && named.match(line).captured(1).toLongLong() > 0);
        QVERIFY2(found, qPrintable(g_lines.join('\n')));
    }
};

QTEST_GUILESS_MAIN(TstTcpServerStop)
#include "tst_tcp_server_stop.moc"
