/*
 * Tests the AGWPE client over TCP, against a real direwolf when it is installed and otherwise
 * against FakeEngine, which records what it receives and sends bytes in chosen pieces. The tests
 * check that connecting first sends the raw-frames request and that each send becomes one 'K'
 * frame holding the AX.25 block and payload. They also check that received 'K' frames survive
 * arbitrary splitting and reach PacketArrived. An oversized announced length drops the connection
 * with Error until a fresh connectToEngine.
 */
#include "agwpe.h"
#include "ax25_frame.h"
#include "direwolf_peer.h"
#include "fake_engine.h"

#include <QSignalSpy>
#include <QtTest>

using namespace zgw;

class tst_Agwpe : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void transmitsThroughDirewolf();
    void requestAndFrameLayout();
    void receivesResumably();
    void oversizedDataLenResetsConnection();
};

// A minimal incoming frame: only kind and length are set, which is all the receive path is checked
// against.
static QByteArray agwFrame(char kind, const QByteArray &data)
{
    AgwHeader h;
    h.dataKind = quint8(kind);
    h.dataLen = quint32(data.size());
    return h.toBytes() + data;
}

void tst_Agwpe::initTestCase()
{
    // Registered so that QSignalSpy can store socket error arguments of the spied signals.
    qRegisterMetaType<QAbstractSocket::SocketError>();
}

void tst_Agwpe::transmitsThroughDirewolf()
{
    if (!DirewolfPeer::available())
        QSKIP("direwolf is not installed (scripts/install-deps.sh installs it)");
    DirewolfPeer dw;
    QVERIFY(dw.start());

    // Ground AB1CD with SSID 2 sending to Q7XKZ with SSID 1, which direwolf prints as the
    // AB1CD-2>Q7XKZ-1 header awaited below.
    AGWPE agw("AB1CD", "Q7XKZ", 2, 1);
    QSignalSpy connected(&agw, &AGWPE::Connected);
    QVERIFY(agw.connectToEngine("127.0.0.1", dw.agwPort));
    QVERIFY(connected.wait(5000));
    QVERIFY(agw.send(QByteArray::fromHex("0100020003000300c0dbff")));
    QVERIFY2(dw.waitFor("AB1CD-2>Q7XKZ-1:"), dw.output.constData());
    QVERIFY2(dw.waitFor("010:  01 00 02 00 03 00 03 00 c0 db ff"), dw.output.constData());
}

void tst_Agwpe::requestAndFrameLayout()
{
    FakeEngine engine;
    AGWPE agw("Q7XKZ", "Q7XKZ", 0, 1);
    QSignalSpy connected(&agw, &AGWPE::Connected);
    // Without a connection, send refuses rather than queueing.
    QVERIFY(!agw.send("x"));
    QVERIFY(agw.connectToEngine("127.0.0.1", engine.port()));
    QVERIFY(connected.wait(5000));
    // The first 36 bytes on the wire are the raw-frames request, sent before any data.
    QVERIFY(engine.waitForBytes(36));
    QCOMPARE(engine.received.toHex(), (QByteArray::fromHex("000000006b") + QByteArray(31, '\0')).toHex());

    // Fields changed after construction are read at each send, so the next frame carries them.
    agw.groundCallsign = "AB1CD"; // run-time change
    agw.groundSsid = 2;
    const QByteArray payload(20, 'p');
    QVERIFY(agw.send(payload));
    // The request, then a 36-byte header and 37 data bytes: the 17-byte AX.25 block and the
    // 20-byte payload; 37 is the 0x25 in dataLen.
    QVERIFY(engine.waitForBytes(36 + 36 + 37));
    const QByteArray frame = engine.received.mid(36);
    QCOMPARE(frame.size(), 36 + 37);
    QCOMPARE(frame.at(4), 'K');
    QCOMPARE(frame.mid(8, 10), QByteArray("AB1CD-2\0\0\0", 10));
    QCOMPARE(frame.mid(18, 10), QByteArray("Q7XKZ-1\0\0\0", 10));
    QCOMPARE(frame.mid(28, 4).toHex(), QByteArray("25000000"));
    QCOMPARE(frame.mid(36, 17), ax25_build_header("AB1CD", "Q7XKZ", 2, 1).toBytes());
    QCOMPARE(frame.mid(53), payload);
}

void tst_Agwpe::receivesResumably()
{
    FakeEngine engine;
    AGWPE agw("Q7XKZ", "Q7XKZ", 0, 1);
    QSignalSpy arrived(&agw, &AGWPE::PacketArrived);
    QVERIFY(agw.connectToEngine("127.0.0.1", engine.port()));
    QVERIFY(engine.waitForClient());

    const QByteArray block = ax25_build_header("AB1CD", "Q7XKZ", 1, 0).toBytes();
    const QByteArray k1 = agwFrame('K', block + QByteArray::fromHex("0100020003000100aa"));
    // k2 is 53 bytes, so its first 40 are its header and 4 data bytes; the rest completes it in
    // the next read.
    const QByteArray k2 = agwFrame('K', block);
    // Header then data in a later read; an 'R' frame and a 'K' frame in one segment.
    engine.sendPieces({k1.left(36), k1.mid(36), agwFrame('R', QByteArray(8, 'r')) + k2.left(40), k2.mid(40)});
    // The 'R' frame is parsed and skipped; only the two 'K' frames are signalled.
    QTRY_COMPARE_WITH_TIMEOUT(arrived.size(), 2, 5000);
    // The signal carries the data block alone, without the 36-byte AGW header.
    QCOMPARE(arrived.at(0).at(0).toByteArray(), k1.mid(36));
    QCOMPARE(arrived.at(1).at(0).toByteArray(), k2.mid(36));
}

void tst_Agwpe::oversizedDataLenResetsConnection()
{
    FakeEngine engine;
    AGWPE agw("Q7XKZ", "Q7XKZ", 0, 1);
    QSignalSpy arrived(&agw, &AGWPE::PacketArrived);
    QSignalSpy errors(&agw, &AGWPE::Error);
    QVERIFY(agw.connectToEngine("127.0.0.1", engine.port()));
    QVERIFY(engine.waitForClient());
    QTRY_VERIFY(agw.isReady());

    AgwHeader huge;
    huge.dataKind = 'K';
    // 2147483647, the number named in the expected warning.
    huge.dataLen = 0x7FFFFFFF;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("AGWPE: a frame announces 2147483647 data bytes"));
    engine.sendPieces({agwFrame('K', "first") + huge.toBytes() + agwFrame('K', "lost")});
    QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, 5000);
    // The frame before the bad header arrives; "lost", which follows it in the same segment, never
    // does.
    QCOMPARE(arrived.size(), 1);
    QCOMPARE(arrived.at(0).at(0).toByteArray(), QByteArray("first"));
    QVERIFY(!agw.isReady());
    QVERIFY(!agw.send("x"));
    // The connector closes its socket, and the engine sees it.
    QTRY_VERIFY(!engine.client || engine.client->state() != QAbstractSocket::ConnectedState);

    // A new connection starts clean.
    QVERIFY(agw.connectToEngine("127.0.0.1", engine.port()));
    // A second accepted connection; the frame that arrives on it shows the parser state was
    // cleared.
    QTRY_COMPARE(engine.connections, 2);
    QTRY_VERIFY(agw.isReady());
    engine.sendPieces({agwFrame('K', "again")});
    QTRY_COMPARE(arrived.size(), 2);
    QCOMPARE(arrived.at(1).at(0).toByteArray(), QByteArray("again"));
}

QTEST_GUILESS_MAIN(tst_Agwpe)
#include "tst_agwpe.moc"
