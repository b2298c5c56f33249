// The telnet bridge on its own: what goes between a client and the device, its pacing and its queues.

#include "line_capture.h"
#include "telbus_telnet_fixture.h"

#include <QPointer>

// Each slot drives one TelbusTelnet through the Bridge fixture: `capture` records what the bridge
// hands towards the device (its `result` sets what a send reports) and the client socket plays the
// terminal; slots ending in _data give the rows of the slot of the same name.
class TestTelbusTelnet : public QObject
{
    Q_OBJECT
private slots:
    void portOfDevice_data();
    void portOfDevice();
    void noBridgeAbovePort65535();
    void clientToDevice_data();
    void clientToDevice();
    void commandSplitOverReads();
    void binaryAnsweredOnce();
    void deviceToClient_data();
    void deviceToClient();
    void blobBothWays();
    void failedSendIsLogged();
    void uhfPacing();
    void uhfBufferTooSmall_data();
    void uhfBufferTooSmall();
    void largeReadIsSplit();
    void pacingQueueHoldsClientBack();
    void clientQueueIsBounded();
    void optionRequestsAnsweredOnce();
    void optionAnswersWithinTheBound();
    void refusedSegmentWaits_data();
    void refusedSegmentWaits();
};

// The rows trace the port rule, 60000 plus the device address: 0x02 gives 60002 and 5535 gives
// 65535, while 5536 would need 65536 and so yields 0 instead of a wrapped low port.
void TestTelbusTelnet::portOfDevice_data()
{
    QTest::addColumn<int>("device");
    QTest::addColumn<int>("port");
    QTest::newRow("0x02") << 0x02 << 60002;
    QTest::newRow("0xFF") << 0xFF << 60255;
    QTest::newRow("5535") << 5535 << 65535;
    QTest::newRow("5536 would wrap to 0") << 5536 << 0;
    // 5558 would come to 65558, whose low 16 bits are 22; the expected 0 shows the port is refused
    // rather than truncated.
    QTest::newRow("5558 would wrap to 22") << 5558 << 0;
    QTest::newRow("0xFFFF") << 0xFFFF << 0;
}

void TestTelbusTelnet::portOfDevice()
{
    QFETCH(int, device);
    QFETCH(int, port);
    QCOMPARE(int(TelbusTelnet::portForDevice(quint16(device))), port);
}

void TestTelbusTelnet::noBridgeAbovePort65535()
{
    // The message is expected before construction because the constructor itself reports that the
    // server did not start.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Telnet TCP server is not started, port: 65558"));
    // Device 5558 maps to 65558, which portForDevice turns into 0, so no server listens and port()
    // reports 0.
    TelbusTelnet b(5558, nullptr, 1, TelbusTelnet::MessageId, true, false, 0, 0, false);
    QVERIFY(!b.isListening());
    QCOMPARE(b.port(), quint16(0));
}

void TestTelbusTelnet::clientToDevice_data()
{
    // Each row gives the bytes the client types, whether CR NUL handling is on, what the device
    // must receive and the exact reply the client must get back, empty when none is due.
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<bool>("crlf");
    QTest::addColumn<QByteArray>("toDevice");
    QTest::addColumn<QByteArray>("answer");

    auto hex = [](const char *h) { return QByteArray::fromHex(h); };
    // The WILL and DO rows each get the six bytes of the last column back and pass nothing to the
    // device.
    QTest::newRow("WILL terminal type") << hex("fffb18") << false << QByteArray() << hex("fffe18fffc18");
    QTest::newRow("DO binary") << hex("fffd00") << false << QByteArray() << hex("fffd00fffb00");
    // The command sits between two text bytes; only those two reach the device, so stripping works
    // mid-stream.
    QTest::newRow("DO window size amid text")
        << hex("6cfffd1f73") << false << hex("6c73") << hex("fffe1ffffc1f");
    // These two commands are removed from the data but draw no reply at all.
    QTest::newRow("WILL echo is not answered") << hex("fffb0141") << false << hex("41") << QByteArray();
    QTest::newRow("DONT terminal type is not answered")
        << hex("fffe1841") << false << hex("41") << QByteArray();
    // FF pairs collapse one pair at a time: two bytes give one FF, four give two.
    QTest::newRow("FF FF is one FF") << hex("ffff") << false << hex("ff") << QByteArray();
    QTest::newRow("FF FF FF FF is FF FF") << hex("ffffffff") << false << hex("ffff") << QByteArray();
    QTest::newRow("NOP keeps the next byte") << hex("fff141") << false << hex("41") << QByteArray();
    // With crlf the NUL after CR is dropped; without it the pair passes unchanged.
    QTest::newRow("CR NUL with crlf") << hex("6c730d00") << true << hex("6c730d") << QByteArray();
    QTest::newRow("CR NUL without crlf") << hex("6c730d00") << false << hex("6c730d00") << QByteArray();
}

void TestTelbusTelnet::clientToDevice()
{
    QFETCH(QByteArray, typed);
    QFETCH(bool, crlf);
    QFETCH(QByteArray, toDevice);
    QFETCH(QByteArray, answer);

    // The first argument turns command handling on for every row; the second comes from the row.
    Bridge b(true, crlf);
    auto client = connectClient(*b.bridge);
    QVERIFY(client);
    QTRY_VERIFY_WITH_TIMEOUT(b.bridge->hasClient(), 5000);
    client->write(typed);
    // A marker behind the case shows that everything before it was handled.
    client->write("#");
    // Waiting for the marker instead of a byte count lets rows whose toDevice is empty finish too.
    QTRY_VERIFY_WITH_TIMEOUT(b.capture.bytes().endsWith('#'), 5000);
    // chopped(1) removes the marker, leaving exactly the bytes the typed case produced.
    QCOMPARE(b.capture.bytes().chopped(1).toHex(), toDevice.toHex());
    // Whatever the row, each captured message carries id 0xFFF1, source 1 and the fixture's device
    // as destination.
    for (const telbus_message &m : qAsConst(b.capture.sent)) {
        QCOMPARE(m.msg_id, quint16(0xFFF1));
        QCOMPARE(m.src, quint16(0x1));
        QCOMPARE(m.dst, b.device);
        QVERIFY(m.isConsistent());
    }
    // Rows without an answer skip the wait; the 20 ms pause still gives an unexpected reply time
    // to arrive so the comparison with an empty answer can catch it.
    if (!answer.isEmpty())
        QTRY_COMPARE_WITH_TIMEOUT(client->bytesAvailable(), qint64(answer.size()), 5000);
    QTest::qWait(20);
    QCOMPARE(client->readAll().toHex(), answer.toHex());
}

void TestTelbusTelnet::commandSplitOverReads()
{
    Bridge b;
    auto client = connectClient(*b.bridge);
    QVERIFY(client);
    QTRY_VERIFY_WITH_TIMEOUT(b.bridge->hasClient(), 5000);
    // The command FF FB 18 is spread over the first three parts and an FF FF pair over the last
    // two, so the parser must keep its state between reads.
    const QByteArray parts[] = {QByteArray("ab\xFF", 3), QByteArray("\xFB", 1),
                                QByteArray("\x18"
                                           "c\xFF",
                                           3),
                                QByteArray("\xFF"
                                           "d",
                                           2)};
    for (const QByteArray &p : parts) {
        client->write(p);
        client->flush();
        QTest::qWait(50); // the bridge reads each part on its own
    }
    QTRY_COMPARE_WITH_TIMEOUT(b.capture.bytes(),
                              QByteArray("abc\xFF"
                                         "d",
                                         5),
                              5000);
    // The split command is answered exactly as a whole one would be.
    QCOMPARE(readBytes(*client, 6).toHex(), QByteArray("fffe18fffc18"));
    // Three or more messages show the bridge got separate reads, not one merged read.
    QVERIFY(b.capture.sent.size() >= 3); // it really was read in parts
}

void TestTelbusTelnet::binaryAnsweredOnce()
{
    // A client that acknowledges our answer with WILL/DO must not start an endless exchange.
    Bridge b;
    auto client = connectClient(*b.bridge);
    QVERIFY(client);
    QTRY_VERIFY_WITH_TIMEOUT(b.bridge->hasClient(), 5000);
    client->write(QByteArray::fromHex("fffd00"));
    // The first request is answered with the pair the "DO binary" row expects.
    QCOMPARE(readBytes(*client, 6).toHex(), QByteArray("fffd00fffb00"));
    // The client's acknowledgement is followed by plain text; only "x" may reach the device.
    client->write(QByteArray::fromHex("fffb00fffd00") + "x");
    QTRY_COMPARE_WITH_TIMEOUT(b.capture.bytes(), QByteArray("x"), 5000);
    // The pause gives any second answer time to arrive before checking that none did.
    QTest::qWait(50);
    QCOMPARE(client->bytesAvailable(), qint64(0));

    // The next client is answered again.
    client.reset();
    // The bridge must see the disconnect before a new client can be approved.
    QTRY_VERIFY_WITH_TIMEOUT(!b.bridge->hasClient(), 5000);
    client = connectClient(*b.bridge);
    QVERIFY(client);
    QTRY_VERIFY_WITH_TIMEOUT(b.bridge->hasClient(), 5000);
    // A new client asking about binary gets the full answer again, so the record of what was
    // answered belongs to one client.
    client->write(QByteArray::fromHex("fffb00"));
    QCOMPARE(readBytes(*client, 6).toHex(), QByteArray("fffd00fffb00"));
}

void TestTelbusTelnet::deviceToClient_data()
{
    // Each row gives the bridge's FF and CR NUL settings, the messages the device sends in order,
    // and the bytes the client must read.
    QTest::addColumn<bool>("deEsc");
    QTest::addColumn<bool>("crlf");
    QTest::addColumn<QList<QByteArray>>("messages");
    QTest::addColumn<QByteArray>("atClient");

    auto hex = [](const char *h) { return QByteArray::fromHex(h); };
    QTest::newRow("FF doubled") << true << false << QList<QByteArray>{hex("41ff42")} << hex("41ffff42");
    QTest::newRow("FF raw without deEsc")
        << false << false << QList<QByteArray>{hex("41ff42")} << hex("41ff42");
    // With crlf the CR NUL pair reaches the client as the four bytes of the last column.
    QTest::newRow("CR NUL with crlf") << true << true << QList<QByteArray>{hex("0d00")} << hex("0dff0000");
    // The CR ends one message and its NUL starts the next, yet the output matches the
    // single-message case, so the bridge carries the pending CR across writeToClient calls.
    QTest::newRow("CR NUL split over messages")
        << true << true << QList<QByteArray>{hex("410d"), hex("0042")} << hex("410dff000042");
    QTest::newRow("CR NUL without crlf") << true << false << QList<QByteArray>{hex("0d00")} << hex("0d00");
    QTest::newRow("order kept") << true << false
                                << QList<QByteArray>{QByteArray("first "), QByteArray("second "),
                                                     QByteArray("third")}
                                << QByteArray("first second third");
}

void TestTelbusTelnet::deviceToClient()
{
    QFETCH(bool, deEsc);
    QFETCH(bool, crlf);
    QFETCH(QList<QByteArray>, messages);
    QFETCH(QByteArray, atClient);

    Bridge b(deEsc, crlf);
    auto client = connectClient(*b.bridge);
    QVERIFY(client);
    QTRY_VERIFY_WITH_TIMEOUT(b.bridge->hasClient(), 5000);
    for (const QByteArray &m : messages)
        QVERIFY(b.bridge->writeToClient(m) > 0);
    QByteArray got;
    // readAll consumes what it returns, so the bytes are gathered over the retries.
    QTRY_VERIFY_WITH_TIMEOUT((got += client->readAll()).size() >= atClient.size(), 5000);
    QCOMPARE(got.toHex(), atClient.toHex());
    // Once the client has everything, nothing stays queued in the bridge.
    QTRY_COMPARE_WITH_TIMEOUT(b.bridge->bytesWaitingForClient(), qint64(0), 5000);
}

void TestTelbusTelnet::blobBothWays()
{
    Bridge b;
    auto client = connectClient(*b.bridge);
    QVERIFY(client);
    QTRY_VERIFY_WITH_TIMEOUT(b.bridge->hasClient(), 5000);

    // Client to device: the client doubles 0xFF; the device gets the original bytes.
    const QByteArray up = ffRichBlob(64 * 1024, 1);
    QByteArray escaped = up;
    // The client side of the protocol doubles FF; the bridge must undo it before the device.
    escaped.replace(QByteArray("\xFF", 1), QByteArray("\xFF\xFF", 2));
    // 1000-byte writes let an FF pair fall across two reads of the bridge.
    for (int pos = 0; pos < escaped.size(); pos += 1000) {
        client->write(escaped.mid(pos, 1000));
        client->flush();
    }
    QTRY_VERIFY_WITH_TIMEOUT(b.capture.bytes().size() >= up.size(), 10000);
    // Equality of the whole 64 KiB checks that no byte was lost, duplicated or moved.
    QVERIFY(b.capture.bytes() == up);

    // Device to client: messages of odd sizes; the client undoubles with state across reads.
    const QByteArray down = ffRichBlob(64 * 1024, 2);
    // All at once, as a burst of messages from the bus: queued, none dropped.
    for (int pos = 0; pos < down.size(); pos += 777)
        QVERIFY(b.bridge->writeToClient(down.mid(pos, 777)) > 0);
    // Undoubler collapses FF pairs while keeping a lone FF pending across reads, since 777-byte
    // messages split pairs at odd places.
    Undoubler u;
    QTRY_VERIFY_WITH_TIMEOUT((u.feed(client->readAll()), u.out.size() >= down.size()), 10000);
    // No half pair may be left over once all bytes are in.
    QVERIFY(!u.pendingFF);
    QVERIFY(u.out == down);
}

void TestTelbusTelnet::failedSendIsLogged()
{
    Bridge b;
    // With -1 the fixture's send reports a failure for every message.
    b.capture.result = -1;
    QSignalSpy log(b.bridge.get(), &TelbusTelnet::signalLogData);
    auto client = connectClient(*b.bridge);
    QVERIFY(client);
    QTRY_VERIFY_WITH_TIMEOUT(b.bridge->hasClient(), 5000);
    QTest::ignoreMessage(QtCriticalMsg,
                         "TelbusTelnet: message wasn't send. Bytes written: -1, payload length: 3");
    client->write("ls\n");
    QTRY_COMPARE_WITH_TIMEOUT(log.count(), 1, 5000);
    // In the log signal, argument 1 is the stamp, 2 the direction and 3 the status, 0 when the
    // message did not go.
    QCOMPARE(log.at(0).at(1).toULongLong(), 0ull); // stamp
    QCOMPARE(log.at(0).at(2).toBool(), true);      // towards the satellite
    QCOMPARE(log.at(0).at(3).toUInt(), 0u);        // not sent

    // With 0 the sends succeed and the next entry carries status 1.
    b.capture.result = 0;
    client->write("ok");
    QTRY_COMPARE_WITH_TIMEOUT(log.count(), 2, 5000);
    QCOMPARE(log.at(1).at(3).toUInt(), 1u);
}

// A link that refuses for now (its peer has not taken what waits for it) loses nothing: the segment
// stays at the head of the bridge's queue and goes at a later tick, logged once, as sent; meanwhile
// the client is read no further than the queue limit, and the refusal is said once.
void TestTelbusTelnet::refusedSegmentWaits_data()
{
    QTest::addColumn<int>("uhfBuffer");
    QTest::addColumn<int>("uhfDelay");
    // A buffer of 0 means the bridge is not paced.
    QTest::newRow("not paced") << 0 << 0;
    QTest::newRow("paced") << 1016 << 5;
    // Paced but with no delay between messages.
    QTest::newRow("paced without delay") << 1016 << 0;
}

void TestTelbusTelnet::refusedSegmentWaits()
{
    QFETCH(int, uhfBuffer);
    QFETCH(int, uhfDelay);
    Bridge b(true, false, quint16(uhfBuffer), quint16(uhfDelay));
    // The limit bounds how much of the client the bridge reads while its head segment waits.
    b.bridge->setQueueLimit(4000);
    // Every send now reports SendRefused, which the fixture counts in `refused`.
    b.capture.result = TelbusTelnet::SendRefused;
    QSignalSpy log(b.bridge.get(), &TelbusTelnet::signalLogData);
    const LineCapture capture(QtWarningMsg, QStringLiteral("TelbusTelnet: the link takes no message"));
    auto client = approvedClient(*b.bridge);
    QVERIFY(client);
    // The repeating pattern makes any lost, doubled or reordered byte fail the final comparison.
    QByteArray data(200000, Qt::Uninitialized);
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i % 251);
    client->write(data);

    // Several refusals show the segment is offered again rather than given up.
    QTRY_VERIFY_WITH_TIMEOUT(b.capture.refused >= 5, 5000);
    // Asked again at a measured pace, not at every pass of the event loop.
    QVERIFY(b.bridge->pacingIntervalMs() >= TelbusTelnet::RetryIntervalMs);
    // A refused segment is neither captured nor logged; only a send that goes is.
    QVERIFY(b.capture.sent.isEmpty());
    QCOMPARE(log.count(), 0);
    const qint64 waiting = b.bridge->bytesWaitingForDevice();
    // The queue may exceed the limit by at most one message's worth, the segment read last.
    QVERIFY2(waiting > 0 && waiting <= 4000 + TelbusTelnet::MaxMessageData,
             qPrintable(QString::number(waiting)));
    // Many refusals, yet the warning was written once.
    QCOMPARE(capture.lines.size(), 1);
    QVERIFY2(capture.lines.at(0).startsWith(
                 QStringLiteral("TelbusTelnet: the link takes no message to device 0x%1 now; a message of ")
                     .arg(b.device, 0, 16)),
             qPrintable(capture.lines.at(0)));

    // The link takes again: every byte once, in order, each message logged as sent.
    b.capture.result = 0;
    // Retries now succeed; 20 s leaves room for the paced rows to drain 200000 bytes.
    QTRY_COMPARE_WITH_TIMEOUT(b.capture.bytes().size(), data.size(), 20000);
    QVERIFY(b.capture.bytes() == data);
    // One log entry per message that went, each with status 1.
    QCOMPARE(log.count(), b.capture.sent.size());
    for (const QList<QVariant> &entry : qAsConst(log))
        QCOMPARE(entry.at(3).toUInt(), 1u);
    QTRY_VERIFY_WITH_TIMEOUT(!b.bridge->isPacing(), 5000);
    // Idle again, the interval is the configured delay for paced rows (5 or 0) and RetryIntervalMs
    // for the unpaced one.
    QCOMPARE(b.bridge->pacingIntervalMs(), uhfBuffer > 0 ? uhfDelay : TelbusTelnet::RetryIntervalMs);
    QCOMPARE(b.bridge->bytesWaitingForDevice(), qint64(0));
    // The refusal was still said only once.
    QCOMPARE(capture.lines.size(), 1);
}

void TestTelbusTelnet::uhfPacing()
{
    // Paced by the timer, not by the clock of a loaded machine: a delay too long to pass in the
    // test, and each tick played by calling the timer's slot.
    Bridge b(true, false, 195, 60000);
    QCOMPARE(b.bridge->uhfBufferSize(), quint16(195));
    auto client = connectClient(*b.bridge);
    QVERIFY(client);
    QTRY_VERIFY_WITH_TIMEOUT(b.bridge->hasClient(), 5000);
    QByteArray typed(400, Qt::Uninitialized);
    for (int i = 0; i < typed.size(); ++i)
        typed[i] = char('a' + i % 26);
    client->write(typed);
    client->flush();
    // All 400 bytes are queued and none has gone.
    QTRY_VERIFY_WITH_TIMEOUT(b.bridge->bytesWaitingForDevice() == 400, 2000);
    // Nothing leaves before the first tick of the delay.
    QVERIFY(b.bridge->isPacing());
    QCOMPARE(b.bridge->pacingIntervalMs(), 60000);
    QCOMPARE(b.capture.sent.size(), 0);
    // Here each paced message carries the buffer size less 16 bytes: 195 gives 179, so 400 bytes
    // go as 179, 179 and 42.
    const QList<int> sizes{179, 179, 42};
    for (int i = 0; i < sizes.size(); ++i) {
        // One call plays one tick, and each tick sends exactly one message.
        b.bridge->on_UHF_send_timer();
        QCOMPARE(b.capture.sent.size(), i + 1);
        QCOMPARE(int(b.capture.sent[i].dlen), sizes[i]);
    }
    QCOMPARE(b.capture.bytes(), typed);
    QVERIFY(!b.bridge->isPacing()); // the timer stopped with the queue
}

void TestTelbusTelnet::uhfBufferTooSmall_data()
{
    QTest::addColumn<int>("buffer");
    QTest::newRow("1") << 1;
    QTest::newRow("16") << 16;
}

void TestTelbusTelnet::uhfBufferTooSmall()
{
    QFETCH(int, buffer);
    // Buffers of 1 and 16 are refused with this warning; uhfBufferSize then reads 0 and data goes
    // unpaced.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("TELNET_UHF_BUFFER .* not paced"));
    Bridge b(true, false, quint16(buffer), 500);
    QCOMPARE(b.bridge->uhfBufferSize(), quint16(0));
    auto client = connectClient(*b.bridge);
    QVERIFY(client);
    QTRY_VERIFY_WITH_TIMEOUT(b.bridge->hasClient(), 5000);
    client->write("echo hi\n");
    // The text arrives whole within 2 s although the rejected settings named a 500 ms delay.
    QTRY_COMPARE_WITH_TIMEOUT(b.capture.bytes(), QByteArray("echo hi\n"), 2000);
}

void TestTelbusTelnet::largeReadIsSplit()
{
    Bridge b;
    auto client = connectClient(*b.bridge);
    QVERIFY(client);
    QTRY_VERIFY_WITH_TIMEOUT(b.bridge->hasClient(), 5000);
    // Hold the bridge off while all of it arrives, so one read could be larger than a message.
    QByteArray big(200000, 'z');
    // Distinct first and last bytes would expose a lost head or tail.
    big[0] = 'A';
    big[big.size() - 1] = 'Z';
    client->write(big);
    client->waitForBytesWritten(5000);
    QTRY_COMPARE_WITH_TIMEOUT(b.capture.bytes().size(), big.size(), 10000);
    QVERIFY(b.capture.bytes() == big);
    for (const telbus_message &m : qAsConst(b.capture.sent)) {
        QVERIFY(m.isConsistent());
        // However large one read was, each message holds between 1 and MaxMessageData bytes.
        QVERIFY(m.dlen > 0 && m.dlen <= TelbusTelnet::MaxMessageData);
    }
}

void TestTelbusTelnet::pacingQueueHoldsClientBack()
{
    // Paced at 1000 bytes per 5 ms with room for 4000 waiting bytes: a fast client is held back by
    // TCP instead of filling the gateway's memory, and every byte still arrives in order.
    Bridge b(true, false, 1016, 5);
    // The 1016-byte buffer gives 1000-byte messages; the limit caps the bytes waiting for the
    // device.
    b.bridge->setQueueLimit(4000);
    qint64 most = 0;
    // Sampled at each send, `most` records the largest queue seen while data moved.
    b.capture.onSend = [&] { most = qMax(most, b.bridge->bytesWaitingForDevice()); };
    auto client = connectClient(*b.bridge);
    QVERIFY(client);
    QTRY_VERIFY_WITH_TIMEOUT(b.bridge->hasClient(), 5000);
    QByteArray data(300000, Qt::Uninitialized);
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i % 251);
    client->write(data);
    QTest::qWait(100);
    // After 100 ms the client has written far more than 4000 bytes, yet the queue holds no more.
    QVERIFY(b.bridge->bytesWaitingForDevice() <= 4000);
    QTRY_COMPARE_WITH_TIMEOUT(b.capture.bytes().size(), data.size(), 20000);
    QVERIFY(b.capture.bytes() == data);
    QVERIFY2(most <= 4000, qPrintable(QString::number(most)));
    // No paced message exceeds 1000 bytes of data.
    for (const telbus_message &m : qAsConst(b.capture.sent))
        QVERIFY(m.dlen <= 1000);
}

void TestTelbusTelnet::clientQueueIsBounded()
{
    Bridge b;
    // Ten blocks of 1000 exactly fill this limit.
    b.bridge->setClientQueueLimit(10000);
    auto client = approvedClient(*b.bridge);
    QVERIFY(client);
    // Without the event loop nothing is reported written: the 11th block finds the queue full.
    QByteArray expected;
    for (int i = 0; i < 10; ++i) {
        const QByteArray block(1000, char('a' + i));
        // Each accepted block reports its full length.
        QCOMPARE(b.bridge->writeToClient(block), qint64(1000));
        expected += block;
    }
    QTest::ignoreMessage(QtCriticalMsg,
                         QRegularExpression("does not read; 1000 bytes from the device dropped"));
    // The 11th block is refused whole with -1; the queue stays at exactly 10000 rather than taking
    // part of it.
    QCOMPARE(b.bridge->writeToClient(QByteArray(1000, 'X')), qint64(-1));
    QCOMPARE(b.bridge->bytesWaitingForClient(), qint64(10000));
    QByteArray got;
    QTRY_VERIFY_WITH_TIMEOUT((got += client->readAll()).size() >= expected.size(), 5000);
    QCOMPARE(got, expected);
    QTRY_COMPARE_WITH_TIMEOUT(b.bridge->bytesWaitingForClient(), qint64(0), 5000);
    // Once drained, the queue accepts data again.
    QCOMPARE(b.bridge->writeToClient("more"), qint64(4));
    QCOMPARE(readBytes(*client, 4), QByteArray("more"));
}

void TestTelbusTelnet::optionRequestsAnsweredOnce()
{
    // A client that keeps asking and never reads gets each answer once: nothing piles up.
    Bridge b;
    auto client = connectClient(*b.bridge);
    QVERIFY(client);
    QTRY_VERIFY_WITH_TIMEOUT(b.bridge->hasClient(), 5000);
    QByteArray requests;
    for (int i = 0; i < 20000; ++i)
        requests += QByteArray::fromHex(i % 2 ? "fffd18" : "fffb18");
    client->write(requests + "x");
    QTRY_COMPARE_WITH_TIMEOUT(b.capture.bytes(), QByteArray("x"), 10000);
    // At most one six-byte answer ever waits, however many requests came.
    QVERIFY(b.bridge->bytesWaitingForClient() <= 6);
    QCOMPARE(readBytes(*client, 6).toHex(), QByteArray("fffe18fffc18"));
    // No second answer follows the first.
    QVERIFY(!client->waitForReadyRead(100));
}

void TestTelbusTelnet::optionAnswersWithinTheBound()
{
    // Answers count against the client queue's bound like data does.
    Bridge b;
    // The two writes below leave 3 bytes of room: 2000 minus 1000 minus 997.
    b.bridge->setClientQueueLimit(2000);
    auto client = connectClient(*b.bridge);
    QVERIFY(client);
    QTRY_VERIFY_WITH_TIMEOUT(b.bridge->hasClient(), 5000);
    QCOMPARE(b.bridge->writeToClient(QByteArray(1000, 'a')), qint64(1000));
    QCOMPARE(b.bridge->writeToClient(QByteArray(997, 'b')), qint64(997));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("an option answer dropped"));
    // Its six-byte answer would bring the queue to 2003, above 2000, so the whole answer is
    // dropped and logged.
    b.bridge->on_IAC_occured(QByteArray::fromHex("fffd18"));
    QCOMPARE(b.bridge->bytesWaitingForClient(), qint64(1997));
    const QByteArray expected = QByteArray(1000, 'a') + QByteArray(997, 'b');
    QCOMPARE(readBytes(*client, expected.size()), expected);
    // Only the data arrives, nothing after it.
    QVERIFY(!client->waitForReadyRead(100));
}

QTEST_GUILESS_MAIN(TestTelbusTelnet)
#include "tst_telbus_telnet.moc"
