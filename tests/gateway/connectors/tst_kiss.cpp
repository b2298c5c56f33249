/*
 * Tests the KISS client that exchanges AX.25 frames with a TNC engine over TCP. One test transmits
 * through a real direwolf instance and checks its printed decode. Another receives KISS-encoded
 * frames from a fake engine delivered in awkward pieces, and a third covers the failure paths of
 * connect and send. Received frames come out through PacketArrived and errors through Error, and
 * send succeeds only once the connection is ready.
 */
#include "ax25_frame.h"
#include "direwolf_peer.h"
#include "fake_engine.h"
#include "kiss.h"

#include <QSignalSpy>
#include <QtTest>

using namespace zgw;

class tst_Kiss : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void transmitsThroughDirewolf();
    void receivesFramesSplitAndMerged();
    void sendFailsWithoutEngine();
};

void tst_Kiss::initTestCase()
{
    // QSignalSpy stores arguments as QVariant, so the socket error type must be registered before
    // Error can be recorded and read back with value().
    qRegisterMetaType<QAbstractSocket::SocketError>();
}

// The frame direwolf would put on the air carries our callsigns and the payload unchanged, also
// bytes that KISS has to escape.
void tst_Kiss::transmitsThroughDirewolf()
{
    if (!DirewolfPeer::available())
        QSKIP("direwolf is not installed (scripts/install-deps.sh installs it)");
    DirewolfPeer dw;
    QVERIFY(dw.start());

    // Same order as ax25_build_header: ground with SSID 0 as source and board with SSID 1 as
    // destination, which direwolf prints as Q7XKZ>Q7XKZ-1.
    KISS kiss("Q7XKZ", "Q7XKZ", 0, 1);
    QSignalSpy connected(&kiss, &KISS::Connected);
    QVERIFY(kiss.connectToEngine("127.0.0.1", dw.kissPort));
    QVERIFY(connected.wait(5000));
    // The payload ends with c0 db dc dd, the KISS frame-end and escape bytes, so sending must
    // escape them and direwolf must see them restored.
    const QByteArray payload = QByteArray::fromHex("0100020003000400c0dbdcdd");
    QVERIFY(kiss.send(payload));
    QVERIFY2(dw.waitFor("Q7XKZ>Q7XKZ-1:"), dw.output.constData());
    // Hex dump: the 16 address/control/PID bytes, then the payload in the next row.
    QVERIFY(dw.waitFor("a2 6e b0 96 b4 40 62 a2 6e b0 96 b4 40 61 00 f0"));
    // Offset 010 is byte 16, where the payload starts after the header bytes shown in the first
    // row.
    QVERIFY2(dw.waitFor("010:  01 00 02 00 03 00 04 00 c0 db dc dd"), dw.output.constData());
}

void tst_Kiss::receivesFramesSplitAndMerged()
{
    FakeEngine engine;
    KISS kiss("Q7XKZ", "Q7XKZ", 0, 1);
    QSignalSpy arrived(&kiss, &KISS::PacketArrived);
    QVERIFY(kiss.connectToEngine("127.0.0.1", engine.port()));
    QVERIFY(engine.waitForClient());

    const QByteArray block = ax25_build_header("AB1CD", "Q7XKZ", 1, 0).toBytes();
    const QByteArray f1 = block + QByteArray::fromHex("0100020003000200c0db");
    // fromHex skips the space, so this is msg_id 5 from 6 to 7 with dlen 0.
    const QByteArray f2 = block + QByteArray::fromHex("05000600070000 00");
    const QByteArray f3 = QByteArray::fromHex("0105"); // not a data frame: dropped
    // The c0c0 pair forms an empty frame between two frame ends; like f3 it yields no packet, so
    // only three of the five frames arrive.
    QByteArray stream = kissEncodeFrame(f1) + QByteArray::fromHex("c0c0") + kissEncodeFrame(f2) +
                        kissEncodeFrame(f3) + kissEncodeFrame(f1);
    // Cut inside an escape, between frames and inside a block.
    const int escape = stream.indexOf(char(0xDB)) + 1;
    engine.sendPieces(
        {stream.left(5), stream.mid(5, escape - 5), stream.mid(escape, 30), stream.mid(escape + 30)});
    QTRY_COMPARE_WITH_TIMEOUT(arrived.size(), 3, 5000);
    // Each packet is the whole unescaped frame, header included, in stream order.
    QCOMPARE(arrived.at(0).at(0).toByteArray(), f1);
    QCOMPARE(arrived.at(1).at(0).toByteArray(), f2);
    QCOMPARE(arrived.at(2).at(0).toByteArray(), f1);
}

void tst_Kiss::sendFailsWithoutEngine()
{
    KISS kiss("Q7XKZ", "Q7XKZ", 0, 1);
    QVERIFY(!kiss.send("x")); // never connected

    FakeEngine engine;
    const quint16 port = engine.port();
    QSignalSpy errors(&kiss, &KISS::Error);
    QVERIFY(kiss.connectToEngine("127.0.0.1", port));
    QVERIFY(!kiss.connectToEngine("127.0.0.1", port)); // under way: not started twice
    QVERIFY(engine.waitForClient());
    // Readiness follows the TCP connection completing, which comes after the engine accepts.
    QTRY_VERIFY(kiss.isReady());
    QVERIFY(kiss.send("x"));
    engine.client->abort(); // the engine goes away
    QVERIFY(errors.wait(5000));
    QVERIFY(!kiss.isReady());
    // After the error the client is no longer ready and send refuses.
    QVERIFY(!kiss.send("x"));

    engine.stopListening();
    errors.clear();
    QVERIFY(kiss.connectToEngine("127.0.0.1", port)); // refused
    // connectToEngine only starts the attempt; the refusal arrives later through Error as
    // ConnectionRefusedError.
    QVERIFY(errors.wait(5000));
    QCOMPARE(errors.at(0).at(0).value<QAbstractSocket::SocketError>(),
             QAbstractSocket::ConnectionRefusedError);
}

QTEST_GUILESS_MAIN(tst_Kiss)
#include "tst_kiss.moc"
