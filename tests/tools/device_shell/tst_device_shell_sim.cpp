// The device shell simulator program on a virtual CAN bus of the test's own: a shell that floods
// its terminal sends no faster than a 1 Mbit/s bus carries, and what arrives is the shell's output
// whole and in order; under a flood of input the program still stops at once. Its bus link reads
// in turns.

#include "can_burst.h"
#include "can_bus_link.h"
#include "can_bus_pacer.h"
#include "can_frames.h"
#include "can_transport.h"
#include "device_shell.h"
#include "gateway_process.h"
#include "virtual_can_peer.h"

#include <QCanBus>
#include <QPointer>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace zgw;

namespace {
constexpr quint16 Device = 0x5;
constexpr quint16 Tester = 0x1;

// Checks that `lines` (the output's complete lines) are what `command` prints, in order.
bool linesInOrder(const QByteArray &command, const QList<QByteArray> &lines, QByteArray *why)
{
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray want = command == "yes" ? QByteArray("y") : QByteArray::number(i + 1);
        if (lines[i] != want) {
            *why = "line " + QByteArray::number(i) + " is '" + lines[i].left(40) + "', not '" + want + "'";
            return false;
        }
    }
    return true;
}
} // namespace

class TestDeviceShellSim : public QObject
{
    Q_OBJECT
private slots:
    void stuffBitsCounted();
    void inputFloodIsSummarised();
    void initTestCase();
    void floodPacedWholeAndInOrder_data();
    void floodPacedWholeAndInOrder();
    void busReadInTurns_data();
    void busReadInTurns();
    void transportErrorsAreSummarised();
    void stopsSoonUnderAnInputFlood(); // ends the simulator
    void cleanupTestCase();

private:
    bool type(const QByteArray &text);

    // One bus server per process: the rows share the bus and the simulator on it.
    QElapsedTimer clock;
    qint64 lastAt = -1;
    qint64 frames = 0;
    qint64 bits = 0;     // on the wire, of the frames counted so far
    qint64 lastBits = 0; // of the last frame
    QByteArray output;   // the shell's output, reassembled
    can_transport rx;
    QList<int> errors;
    VirtualCanPeer peer;
    QTemporaryDir dir;
    QProcess sim;
    QByteArray simErrors; // what the simulator wrote to its standard error
    QString bus;
};

void TestDeviceShellSim::stuffBitsCounted()
{
    // 34 zero bits from the start of frame to the CRC (whose value is 0 here): a stuff bit after
    // every five, as each stuff bit starts a run of its own.
    QCOMPARE(CanBusPacer::bitsOnWire(QCanBusFrame(0, QByteArray())), 34 + 6 + 13);
}

bool TestDeviceShellSim::type(const QByteArray &text)
{
    telbus_message m;
    m.msg_id = 0xFFF0;
    m.src = Tester;
    m.dst = Device;
    m.setData(text);
    return peer.send(m);
}

// A sender that outruns a shell which reads nothing: what does not fit is dropped, with a few
// lines and then one with the count of the other messages dropped.
void TestDeviceShellSim::inputFloodIsSummarised()
{
    QStringList lines;
    static QStringList *capture = nullptr;
    capture = &lines;
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &text) { *capture << text; });
    quint64 dropped = 0;
    {
        DeviceShell shell(Device);
        QVERIFY(shell.start(QString(), {"/bin/sleep", "60"}));
        telbus_message m;
        m.msg_id = 0xFFF0;
        m.src = Tester;
        m.dst = Device;
        // Whole lines: a terminal in canonical mode throws away what a line without its end does
        // not have room for, so only lines fill it and hold the writer back.
        m.setData(QByteArray(1023, 'x') + '\n');
        for (int i = 0; i < 2000; ++i)
            shell.deliver(m);
        dropped = shell.inputDropped;
    }
    qInstallMessageHandler(previous);
    QVERIFY2(dropped > 6, qPrintable(QString::number(dropped)));
    const QString line = "device shell: input not taken by the shell, dropped 1024 bytes";
    QCOMPARE(lines,
             (QStringList() << line << line << line << line << line
                            << line + QString(" \u2026 and %1 more in the last minute").arg(dropped - 6)));
}

void TestDeviceShellSim::initTestCase()
{
    if (!QCanBus::instance()->plugins().contains(QStringLiteral("virtualcan")))
        QSKIP("Qt's virtualcan plugin is not installed");

    // The test hosts the bus; every frame the device sends is timed and reassembled.
    clock.start();
    rx.online = true;
    rx.budget = TRANSPORT_BUDGET;
    rx.on_error = [this](can_transport_error e) { errors << int(e); };
    rx.on_message = [this](const telbus_message &m, const std::optional<AX25Header> &) {
        if (m.msg_id == 0xFFF1 && m.dst == Tester)
            output += m.data;
    };
    peer.onFrame = [this](const QCanBusFrame &f) {
        if (frameSender(f) != Device)
            return;
        lastAt = clock.nsecsElapsed();
        lastBits = CanBusPacer::bitsOnWire(f);
        bits += lastBits;
        ++frames;
        can_transport_on_frame(&rx, toCanMessage(f));
    };
    bus = ownVirtualBus();
    QVERIFY(peer.open(bus));

    connect(&sim, &QProcess::readyReadStandardError, this,
            [this] { simErrors += sim.readAllStandardError(); });
    const auto command = deviceShellSimCommand(Device, Tester, dir.path(), bus);
    sim.start(command.first, command.second);
    QVERIFY2(sim.waitForStarted(5000), qPrintable(sim.errorString()));
    QByteArray simOut;
    QTRY_VERIFY_WITH_TIMEOUT((simOut += sim.readAllStandardOutput()).contains("device shell ready"), 10000);

    // Empty lines until a prompt answers: the bus server learns of the device a moment after it
    // says it is ready.
    for (int i = 0; i < 20 && !output.contains("$ "); ++i) {
        QVERIFY(type("\n"));
        if (QTest::qWaitFor([this] { return output.contains("$ "); }, 500))
            break;
    }
    QVERIFY2(output.contains("$ "), output.constData());
}

void TestDeviceShellSim::cleanupTestCase()
{
    if (!simErrors.isEmpty())
        qInfo("device_shell_sim wrote: %s", simErrors.right(4096).constData());
    sim.closeWriteChannel();
    if (!sim.waitForFinished(5000)) {
        sim.kill();
        sim.waitForFinished(5000);
    }
}

void TestDeviceShellSim::floodPacedWholeAndInOrder_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::newRow("yes") << QByteArray("yes");
    QTest::newRow("numbered lines") << QByteArray("seq 1 100000000");
}

void TestDeviceShellSim::floodPacedWholeAndInOrder()
{
    QFETCH(QByteArray, command);
    const qint64 from = output.size();
    const qint64 framesBefore = frames;
    bits = 0;
    // No frame of the command's output can leave before it is typed, and each is read after it
    // left: from typing to the last frame read, the pacer lets go no more than that time and its
    // slack carry, and the last frame.
    const qint64 typedAt = clock.nsecsElapsed();
    QVERIFY(type(command + "\n"));
    // Some 20,000 frames: over two seconds at the pace of a 1 Mbit/s bus.
    QTRY_VERIFY_WITH_TIMEOUT(frames - framesBefore >= 20000, 30000);
    const qint64 window = lastAt - typedAt;
    const qint64 carried = (window + CanBusPacer::SlackNs) * CanBusPacer::BitRate / 1000000000;
    qInfo("%lld frames in %.2f s: %.0f bit/s on the bus, %.0f shell bytes/s", frames - framesBefore,
          double(window) / 1e9, double(bits) * 1e9 / double(window),
          double(output.size() - from) * 1e9 / double(window));
    QVERIFY2(
        bits - lastBits <= carried,
        qPrintable(QStringLiteral("%1 bits where the bus carries %2").arg(bits - lastBits).arg(carried)));

    // An interrupt stops the flow soon: only what the shell had already read still comes.
    const int atInterrupt = output.size();
    QVERIFY(type("\x03"));
    QTRY_VERIFY_WITH_TIMEOUT(output.indexOf("$ ", atInterrupt) >= 0, 30000);
    const int afterInterrupt = output.indexOf("$ ", atInterrupt) - atInterrupt;
    QVERIFY2(afterInterrupt < 128 * 1024, QByteArray::number(afterInterrupt));

    // The output from the command's echo to the interrupt, whole and in order; the last line may be
    // cut short by the interrupt.
    QByteArray text = output.mid(int(from));
    const int start = text.indexOf(command + "\r\n");
    QVERIFY2(start >= 0, text.left(200).constData());
    text = text.mid(start + command.size() + 2);
    int end = text.indexOf("^C");
    if (end < 0)
        end = text.indexOf("$ ");
    text = text.left(text.lastIndexOf("\r\n", end));
    QList<QByteArray> lines;
    for (const QByteArray &l : text.split('\n'))
        lines << (l.endsWith('\r') ? l.chopped(1) : l);
    QVERIFY(lines.size() > 1000);
    QByteArray why;
    QVERIFY2(linesInOrder(command.split(' ').value(0), lines, &why), why.constData());
    QCOMPARE(errors, QList<int>());
}

void TestDeviceShellSim::busReadInTurns_data()
{
    QTest::addColumn<BurstReport>("report");
    QTest::addColumn<int>("count");
    QTest::newRow("reported at once") << BurstReport::AtOnce << 4 * CanBusReader::FramesPerTurn;
    // Some 40 KB of the virtual bus's lines, more than its socket is let hold.
    QTest::newRow("reported frame by frame") << BurstReport::FrameByFrame << 2000;
}

// A timer due while a burst is read fires before the burst ends, and still every message comes
// once and in order.
void TestDeviceShellSim::busReadInTurns()
{
    QFETCH(BurstReport, report);
    QFETCH(int, count);
    constexpr quint16 Reader = 0x7, Probe = 0x8;
    TurnWatch watch;
    quint16 probeHeard = 0;
    can_transport transport;
    transport.online = true;
    transport.budget = TRANSPORT_BUDGET;
    transport.on_message = [&](const telbus_message &m, const std::optional<AX25Header> &) {
        if (m.dst == Reader)
            watch.arrived(m.msg_id);
        else if (m.dst == Probe)
            probeHeard = m.msg_id;
    };
    QPointer<CanBusLink> link = new CanBusLink(QStringLiteral("virtualcan"), bus);
    set_transport_connector(&transport, link);
    QTRY_VERIFY_WITH_TIMEOUT(link->hwState == AbstractConnector::HW_READY, 5000);
    QVERIFY(waitUntilOnBus([&](quint16 n) { return peer.send(burstMessage(n, Probe)); },
                           [&] { return probeHeard; }));

    QVERIFY(sendBurst(peer, link->busDevice(), Reader, count, report));
    QTRY_VERIFY_WITH_TIMEOUT(watch.got.size() >= count && watch.gotWhenTimerFired >= 0, 10000);
    const QString verdict = watch.verdict(count);
    QVERIFY2(verdict.isEmpty(), qPrintable(verdict));
    can_transport_deinit(&transport);
    QTRY_VERIFY(!link);
}

// Frames the transport cannot use, as fast as a peer writes them: each error has a note of its
// own, so each gets its few lines, and a flood of one leaves no line for the other.
void TestDeviceShellSim::transportErrorsAreSummarised()
{
    if (sim.state() != QProcess::Running)
        QSKIP("the simulator is not running");
    telbus_message m;
    m.msg_id = 0xFFF0;
    m.src = Tester;
    m.dst = Device;
    m.setData(QByteArray(20, '#'));
    FaultyFrames faulty;
    QVERIFY(faultyFramesOf(m, &faulty));
    const QCanBusFrame &continuation = faulty.continuation;
    const QCanBusFrame &noCrc = faulty.noCrc;
    simErrors.clear();
    for (int i = 0; i < 1000; ++i)
        QVERIFY(peer.device->writeFrame(continuation));
    for (int i = 0; i < 7; ++i)
        QVERIFY(peer.device->writeFrame(noCrc));
    // A prompt after them: the frames of one sender are read in order, so all were read by then
    // and the lines they made were written before it.
    const qint64 from = output.size();
    QVERIFY(type("\n"));
    QTRY_VERIFY_WITH_TIMEOUT(output.indexOf("$ ", from) >= 0, 10000);
    const auto count = [this](const QByteArray &line) {
        return simErrors.count("device_shell_sim: transport error " + line + "\n");
    };
    QTRY_VERIFY2_WITH_TIMEOUT(count("5 DATA_WITHOUT_START") >= 5 && count("3 WRONG_CRC") >= 5,
                              simErrors.right(2000).constData(), 5000);
    QCOMPARE(count("5 DATA_WITHOUT_START"), 5);
    QCOMPARE(count("3 WRONG_CRC"), 5);
}

// Input as fast as the bus lets the test write it: the simulator ends within a second of SIGTERM
// (run-system.sh gives it five before SIGKILL).
void TestDeviceShellSim::stopsSoonUnderAnInputFlood()
{
    if (sim.state() != QProcess::Running)
        QSKIP("the simulator is not running");
    QTcpSocket *socket = peer.device->findChild<QTcpSocket *>();
    QVERIFY(socket);
    // Comment lines: the shell reads them and does nothing, and its terminal echoes them.
    telbus_message m;
    m.msg_id = 0xFFF0;
    m.src = Tester;
    m.dst = Device;
    m.setData(QByteArray(1000, '#') + '\n');
    std::vector<can_message> frames;
    QVERIFY(can_transport_build_frames(m, frames));
    QElapsedTimer flood;
    flood.start();
    qint64 stoppedAt = -1;
    qint64 exitedAt = -1;
    QTimer writer;
    connect(&writer, &QTimer::timeout, [&] {
        // Bounded here, so the test's own memory stays small; the bus server's sockets take the rest.
        for (int i = 0; i < 20 && socket->bytesToWrite() < 256 * 1024; ++i)
            for (const can_message &f : frames)
                peer.device->writeFrame(toBusFrame(f));
        if (stoppedAt < 0 && flood.elapsed() > 3000) {
            stoppedAt = flood.elapsed();
            sim.terminate();
        }
    });
    connect(&sim, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished),
            [&] { exitedAt = flood.elapsed(); });
    writer.start(0);
    QTRY_VERIFY_WITH_TIMEOUT(exitedAt >= 0, 20000);
    writer.stop();
    qInfo("stopped %lld ms after SIGTERM", exitedAt - stoppedAt);
    QVERIFY2(exitedAt - stoppedAt < 1000, QByteArray::number(exitedAt - stoppedAt));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
}

QTEST_GUILESS_MAIN(TestDeviceShellSim)
#include "tst_device_shell_sim.moc"
