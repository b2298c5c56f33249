// LookupTcpSocket beside QTcpSocket: for the names and addresses a user gives, both show the same
// signals, states and errors in the same order; a lookup that never ends holds nothing back (the
// event loop turns, abort(), close() and destruction end the attempt at once), and the socket is
// whole again after an abort. The test process loads the lookup shim into itself (LD_PRELOAD), so
// the names ending in ".test" answer as the shim says.

#include "free_loopback_port.h"
#include "lookup_tcp_socket.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <QtTest>

#include <unistd.h>

namespace {

// What a socket showed, in order: each signal with the state, error and peer it came with.
class Recorder : public QObject
{
public:
    explicit Recorder(QTcpSocket *socket) : m_socket(socket)
    {
        connect(socket, &QAbstractSocket::stateChanged, this,
                [this](QAbstractSocket::SocketState s) { events << QStringLiteral("state %1").arg(int(s)); });
        connect(socket, &QAbstractSocket::hostFound, this, [this] { events << QStringLiteral("hostFound"); });
        connect(socket, &QAbstractSocket::connected, this, [this] {
            events << QStringLiteral("connected to %1:%2 as %3")
                          .arg(m_socket->peerAddress().toString())
                          .arg(m_socket->peerPort())
                          .arg(m_socket->peerName());
        });
        connect(socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
            events << QStringLiteral("error %1 \"%2\" in state %3")
                          .arg(int(e))
                          .arg(m_socket->errorString())
                          .arg(int(m_socket->state()));
        });
        connect(socket, &QAbstractSocket::disconnected, this,
                [this] { events << QStringLiteral("disconnected"); });
        connect(socket, &QIODevice::readChannelFinished, this,
                [this] { events << QStringLiteral("readChannelFinished"); });
    }

    bool saw(const QString &start) const
    {
        for (const QString &e : events)
            if (e.startsWith(start))
                return true;
        return false;
    }

    QStringList events;

private:
    QTcpSocket *m_socket;
};

} // namespace

class tst_LookupTcpSocket : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void showsWhatQTcpSocketShows_data();
    void showsWhatQTcpSocketShows();
    void lookupThatNeverEnds_data();
    void lookupThatNeverEnds();
    void wholeAgainAfterAnAbort_data();
    void wholeAgainAfterAnAbort();

private:
    // Connects `socket` as the row says and returns what it showed.
    QStringList run(QTcpSocket *socket, const QString &host, quint16 port, bool disconnectAtOnce,
                    const QString &until);

    QTcpServer m_server; // on 127.0.0.1 only, so 127.0.0.2 refuses
    QList<QTcpSocket *> m_accepted;
};

void tst_LookupTcpSocket::initTestCase()
{
    QVERIFY(m_server.listen(QHostAddress::LocalHost));
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *s = m_server.nextPendingConnection())
            m_accepted << s;
    });
}

QStringList tst_LookupTcpSocket::run(QTcpSocket *socket, const QString &host, quint16 port,
                                     bool disconnectAtOnce, const QString &until)
{
    Recorder seen(socket);
    socket->connectToHost(host, port);
    seen.events.prepend(QStringLiteral("call returned in state %1").arg(int(socket->state())));
    if (disconnectAtOnce)
        socket->disconnectFromHost();
    QElapsedTimer waited;
    waited.start();
    while (!seen.saw(until) && waited.elapsed() < 30000)
        QTest::qWait(10);
    return seen.events;
}

void tst_LookupTcpSocket::showsWhatQTcpSocketShows_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("listening");
    QTest::addColumn<bool>("disconnectAtOnce"); // while the name is looked up
    QTest::addColumn<QString>("until");
    // Nothing looked up: QTcpSocket's own way.
    QTest::newRow("address") << "127.0.0.1" << true << false << "connected";
    QTest::newRow("address, refused") << "127.0.0.1" << false << false << "error";
    QTest::newRow("name found") << "a.loop.test" << true << false << "connected";
    QTest::newRow("name found in 1 s") << "b.slow.test" << true << false << "connected";
    QTest::newRow("name found, the first of its addresses refuses")
        << "c.two.test" << true << false << "connected";
    QTest::newRow("name found, refused") << "d.loop.test" << false << false << "error";
    QTest::newRow("name found, each of its addresses refuses") << "e.two.test" << false << false << "error";
    QTest::newRow("name not found") << "f.none.test" << true << false << "error";
    QTest::newRow("localhost, from the hosts file") << "localhost" << true << false << "connected";
    // Closed once it is up.
    QTest::newRow("name found in 1 s, disconnected meanwhile")
        << "g.slow.test" << true << true << "disconnected";
}

void tst_LookupTcpSocket::showsWhatQTcpSocketShows()
{
    QFETCH(QString, host);
    QFETCH(bool, listening);
    QFETCH(bool, disconnectAtOnce);
    QFETCH(QString, until);
    const quint16 port = listening ? m_server.serverPort() : freeLoopbackPort();
    QTcpSocket plain;
    const QStringList expected = run(&plain, host, port, disconnectAtOnce, until);
    LookupTcpSocket looking;
    const QStringList seen = run(&looking, host, port, disconnectAtOnce, until);
    QCOMPARE(seen, expected);
    QVERIFY2(expected.last().startsWith(until), qPrintable(expected.join('\n')));
}

void tst_LookupTcpSocket::lookupThatNeverEnds_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("aborted") << "abort";
    QTest::newRow("closed") << "close";
    // Closed once connected, as QTcpSocket does: the abort still ends it.
    QTest::newRow("disconnected, then aborted") << "disconnectFromHost, abort";
    QTest::newRow("destroyed") << "delete";
}

void tst_LookupTcpSocket::lookupThatNeverEnds()
{
    QFETCH(QString, how);
    QPointer<LookupTcpSocket> socket = new LookupTcpSocket;
    Recorder seen(socket);
    socket->connectToHost(QStringLiteral("never.hang.test"), m_server.serverPort());
    QCOMPARE(seen.events, QStringList{"state 1"});
    // The event loop turns meanwhile, and the socket still looks the name up.
    int ticks = 0;
    QTimer tick;
    connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
    tick.start(50);
    QTRY_VERIFY(ticks >= 10);
    QCOMPARE(socket->state(), QAbstractSocket::HostLookupState);
    seen.events.clear();
    QElapsedTimer took;
    took.start();
    for (const QString &step : how.split(QStringLiteral(", "))) {
        if (step == QLatin1String("abort"))
            socket->abort();
        else if (step == QLatin1String("close"))
            socket->close();
        else if (step == QLatin1String("disconnectFromHost"))
            socket->disconnectFromHost();
        else
            delete socket;
    }
    // A net far above what ending it needs: one that waited for the lookup would never end.
    QVERIFY2(took.elapsed() < 10000, QByteArray::number(took.elapsed()));
    // What QTcpSocket shows when it ends its own lookup.
    QCOMPARE(seen.events, (QStringList{"state 0", "readChannelFinished"}));
    if (socket) {
        QCOMPARE(socket->state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(socket->error(), QAbstractSocket::UnknownSocketError);
        delete socket;
    }
}

void tst_LookupTcpSocket::wholeAgainAfterAnAbort_data()
{
    QTest::addColumn<QString>("abortedHost");
    QTest::newRow("aborted while connected") << "a.loop.test";
    QTest::newRow("aborted during a lookup that never ends") << "aborted.hang.test";
}

// A connection made after an abort() closes as any other: what was written reaches the peer.
void tst_LookupTcpSocket::wholeAgainAfterAnAbort()
{
    QFETCH(QString, abortedHost);
    LookupTcpSocket socket;
    socket.connectToHost(abortedHost, m_server.serverPort());
    if (abortedHost.endsWith(QLatin1String(".hang.test")))
        QCOMPARE(socket.state(), QAbstractSocket::HostLookupState);
    else
        QTRY_COMPARE(socket.state(), QAbstractSocket::ConnectedState);
    socket.abort();
    m_accepted.clear();
    socket.connectToHost(QStringLiteral("again.loop.test"), m_server.serverPort());
    QTRY_COMPARE(socket.state(), QAbstractSocket::ConnectedState);
    QTRY_COMPARE(m_accepted.size(), 1);
    QTcpSocket *peer = m_accepted.first();
    QByteArray received;
    connect(peer, &QTcpSocket::readyRead, [&received, peer] { received += peer->readAll(); });
    const QByteArray sent(1 << 20, 'x');
    QCOMPARE(socket.write(sent), qint64(sent.size()));
    socket.disconnectFromHost();
    QTRY_COMPARE(peer->state(), QAbstractSocket::UnconnectedState);
    received += peer->readAll();
    QCOMPARE(received.size(), sent.size());
}

int main(int argc, char **argv)
{
    // The shim stands in for the name servers: the test runs with it loaded.
    if (!qEnvironmentVariable("LD_PRELOAD").contains(QLatin1String(LOOKUP_SHIM))) {
        qputenv("LD_PRELOAD", LOOKUP_SHIM);
        ::execv("/proc/self/exe", argv);
        return 127;
    }
    QCoreApplication app(argc, argv);
    tst_LookupTcpSocket test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lookup_tcp_socket.moc"
