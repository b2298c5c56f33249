#include "c_telnet_client.h"
#include "c_z_modem.h"
#include "child_processes.h"
#include "fake_bridge.h"
#include "headless_terminal_prompt.h"
#include "main_window.h"
#include "telnet_codec.h"
#include "thread_lateness.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {
constexpr int kLatency = 1000; // the shipped zmodem_tx_latency, which these tests keep
const QByteArray kCancelSequence = QByteArray(10, '\x18') + QByteArray(10, '\x08');

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

QByteArray randomBytes(int size, quint32 seed)
{
    QByteArray b(size, '\0');
    QRandomGenerator gen(seed);
    for (char &c : b)
        c = char(gen.bounded(256));
    return b;
}

// Every tick of the window's 10 ms timer within 100 ms of the window's own lateness, but for a few:
// a handler that blocks for the write latency shows as ticks a whole second late.
bool windowStayedLive(const LatenessProbe &probe)
{
    return probe.worst() <= 400 && probe.lateTicks() <= qMax(2, probe.ticks() / 500);
}
} // namespace

// The terminal window with the shipped tx latency of 1000 ms against a bridge-like relay (a shell
// with lrzsz, or a recorder): writes keep their pacing and their order without freezing the window,
// a step of the transfer engine waits for its own emission, Cancel acts at once, and nothing queued
// for one connection reaches the next.
class TstTerminalPacedWrites : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void transferKeepsWindowLive_data();
    void transferKeepsWindowLive();
    void waitStartsAfterEmission();
    void sendBreakKeepsOrder();
    void cancelActsAtOnce();
    void closingSendsCancelSequence();
    void typedLinesKeepPaceAndOrder();
    void queuedLineNeverReachesNextConnection_data();
    void queuedLineNeverReachesNextConnection();

private:
    // A window with the default latency whose bridge runs a shell (or only records).
    void makeWindow(bool shell, const QByteArray &extraIni = QByteArray());
    // Runs `start` (a handler that returns only when its transfer ends) while `during` acts every
    // 20 ms until it returns true; a transfer still running after `limitMs` is cancelled.
    void runTransfer(const std::function<void()> &start, const std::function<bool()> &during, int limitMs);
    void clickSend(const QString &line);
    template <class T> T *child(const char *name) { return m_window->findChild<T *>(QLatin1String(name)); }
    qint64 now() const { return m_bridge->clock().elapsed(); }
    // When the client's last write left, on the clock of now().
    qint64 leftAt() const
    {
        const qint64 at = m_window->client()->lastWriteLeftAt();
        return at < 0 ? -1 : at - m_bridge->clock().msecsSinceReference();
    }

    QTemporaryDir *m_tmp = nullptr;
    QString m_remote;
    FakeBridge *m_bridge = nullptr;
    HeadlessTerminalPrompt m_prompt;
    MainWindow *m_window = nullptr;
};

void TstTerminalPacedWrites::initTestCase()
{
    for (const char *p : {"sz", "rz", "sb", "rb"})
        if (QStandardPaths::findExecutable(QLatin1String(p)).isEmpty())
            QSKIP("lrzsz is not installed (scripts/install-deps.sh installs it)");
    if (!QFileInfo(QStringLiteral("/bin/bash")).isExecutable())
        QSKIP("no /bin/bash");
}

void TstTerminalPacedWrites::init()
{
    m_tmp = new QTemporaryDir;
    QVERIFY(m_tmp->isValid());
    QDir::setCurrent(m_tmp->path());
    QDir().mkpath(QStringLiteral("remote"));
    m_remote = QDir(m_tmp->path()).filePath(QStringLiteral("remote"));
    m_prompt = HeadlessTerminalPrompt();
}

void TstTerminalPacedWrites::cleanup()
{
    if (QTest::currentTestFailed() && m_window) {
        qInfo("log:\n%s",
              qUtf8Printable(child<QPlainTextEdit>("logPlainTextEdit")->toPlainText().right(2000)));
        if (m_bridge)
            qInfo("shell: %s", qUtf8Printable(m_bridge->shellLog().right(500)));
    }
    delete m_window;
    m_window = nullptr;
    delete m_bridge;
    m_bridge = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QDir::setCurrent(QDir::tempPath());
    delete m_tmp;
    m_tmp = nullptr;
}

void TstTerminalPacedWrites::makeWindow(bool shell, const QByteArray &extraIni)
{
    m_bridge = new FakeBridge(shell ? m_remote : QString());
    QVERIFY(m_bridge->listen());
    // no zmodem_tx_latency: the default of 1000 ms
    QVERIFY(writeFile(QStringLiteral("zelmont_telnet.ini"),
                      "[General]\nserver_address=127.0.0.1:" + QByteArray::number(m_bridge->port()) + "\n" +
                          extraIni));
    m_window = new MainWindow(&m_prompt);
    m_window->show();
    QCOMPARE(m_window->settings().txLatency, kLatency);
    QTRY_VERIFY_WITH_TIMEOUT(m_window->client() && m_window->client()->connState() == CTelnetClient::ConnOk &&
                                 m_bridge->hasClient(),
                             5000);
}

void TstTerminalPacedWrites::runTransfer(const std::function<void()> &start,
                                         const std::function<bool()> &during, int limitMs)
{
    QTimer poll;
    QElapsedTimer clock;
    clock.start();
    connect(&poll, &QTimer::timeout, this, [&] {
        if (during() || clock.elapsed() > limitMs) {
            poll.stop();
            if (clock.elapsed() > limitMs && m_window->engine() && m_window->engine()->isActive())
                child<QPushButton>("cancelButton")->click();
        }
    });
    poll.start(20);
    start();
}

void TstTerminalPacedWrites::clickSend(const QString &line)
{
    child<QLineEdit>("outLineEdit")->setText(line);
    child<QPushButton>("sendButton")->click();
}

void TstTerminalPacedWrites::transferKeepsWindowLive_data()
{
    QTest::addColumn<bool>("send");
    QTest::addColumn<bool>("ymodem");
    QTest::addColumn<int>("size");
    // with the shipped window settings sz streams on while our acknowledgements wait their latency
    QTest::newRow("zmodem send") << true << false << 700;
    QTest::newRow("zmodem receive from a streaming sender") << false << false << 5000;
    QTest::newRow("ymodem receive") << false << true << 2100;
}

void TstTerminalPacedWrites::transferKeepsWindowLive()
{
    QFETCH(bool, send);
    QFETCH(bool, ymodem);
    QFETCH(int, size);
    makeWindow(true);
    if (QTest::currentTestFailed())
        return;
    const QByteArray data = randomBytes(size, 4242 + size) + QByteArray("\xff\xff\x18\r@\r", 6);
    const QString name = QStringLiteral("data.bin");
    child<QCheckBox>("ymodemCheckBox")->setChecked(ymodem);
    child<QCheckBox>("overwriteCheckBox")->setChecked(true);
    // When each write left, as the client stamped it before it wrote: a peer that reads late on a
    // busy machine sees two writes closer together than the window sent them, and so would a stamp
    // taken here, after the write and its dump.
    QList<QPair<quint64, qint64>> left;
    connect(m_window->client(), &CTelnetClient::signalWritesDone, this,
            [&](quint64 serial) { left << qMakePair(serial, leftAt()); });
    QElapsedTimer t;
    t.start();
    LatenessProbe probe(10);
    if (send) {
        QDir().mkpath(QStringLiteral("out"));
        const QString local = QDir::current().absoluteFilePath("out/" + name);
        QVERIFY(writeFile(local, data));
        m_prompt.setFileToSend(local);
        runTransfer([&] { child<QPushButton>("sendfileButton")->click(); }, [] { return false; }, 90000);
    } else {
        QVERIFY(writeFile(QDir(m_remote).filePath(name), data));
        child<QLineEdit>("fileLineEdit")->setText(name);
        runTransfer([&] { child<QPushButton>("receiveButton")->click(); }, [] { return false; }, 90000);
    }
    const qint64 took = t.elapsed();
    QCOMPARE(m_window->lastTransferResult(), int(CZModem::ResultComplete));
    if (send)
        QTRY_VERIFY2_WITH_TIMEOUT(readAll(QDir(m_remote).filePath(name)) == data, "sent file differs", 10000);
    else
        QVERIFY2(readAll(QDir::current().filePath("downloads/" + name)) == data, "received file differs");
    probe.stop();
    qInfo("transfer took %lld ms; the window beside it: %s", took, qUtf8Printable(probe.summary()));
    // the pacing holds: each write left, one by one, at least one latency after the one before
    QVERIFY(left.size() >= 5);
    for (int i = 1; i < left.size(); ++i) {
        QCOMPARE(left[i].first, left[i - 1].first + 1);
        QVERIFY2(left[i].second - left[i - 1].second >= kLatency - 5,
                 qPrintable(QStringLiteral("writes %1 and %2 only %3 ms apart")
                                .arg(i - 1)
                                .arg(i)
                                .arg(left[i].second - left[i - 1].second)));
    }
    QVERIFY2(windowStayedLive(probe), qPrintable(probe.summary()));
    // it really ticked throughout the time the machine ran it
    QVERIFY2(probe.ticks() > (took - probe.waited()) / 20,
             qPrintable(QStringLiteral("%1 ticks in %2 ms").arg(probe.ticks()).arg(took - probe.waited())));
}

void TstTerminalPacedWrites::waitStartsAfterEmission()
{
    // Nobody answers: the sender waits the rx timeout for the receiver after what it sent, again
    // and again. Each wait starts once the emission before it has left, so a time-out comes a whole
    // rx timeout after that emission left (a queue that let the engine run ahead would
    // start the wait at the hand-over, a latency earlier).
    makeWindow(false, "zmodem_rx_timeout=1000\n");
    if (QTest::currentTestFailed())
        return;
    QVERIFY(writeFile(QStringLiteral("small.bin"), QByteArray(300, 'x')));
    m_prompt.setFileToSend(QDir::current().absoluteFilePath(QStringLiteral("small.bin")));
    QList<qint64> timeouts;
    connect(m_window->engine(), &CZModem::signal_log_text, this, [&](QString &line) {
        if (line.contains(QLatin1String("TIMEOUT")))
            timeouts << now();
    });
    // When each emission left, as the client stamped it before it wrote (the bridge sees it later
    // on a busy machine, and a stamp taken here comes after the write and its dump).
    QList<qint64> left;
    connect(m_window->client(), &CTelnetClient::signalWritesDone, this, [&] { left << leftAt(); });
    LatenessProbe probe(10);
    runTransfer([&] { child<QPushButton>("sendfileButton")->click(); }, [&] { return timeouts.size() >= 3; },
                20000);
    QVERIFY2(timeouts.size() >= 3, qPrintable(QString::number(timeouts.size())));
    for (qint64 at : timeouts) {
        qint64 lastLeft = -1;
        for (qint64 l : qAsConst(left))
            if (l >= 0 && l <= at)
                lastLeft = l;
        QVERIFY2(lastLeft >= 0 && at - lastLeft >= 1000 - 100,
                 qPrintable(lastLeft < 0
                                ? QStringLiteral("a time-out before any emission left")
                                : QStringLiteral("a time-out %1 ms after the emission before it left")
                                      .arg(at - lastLeft)));
    }
    QVERIFY2(windowStayedLive(probe), qPrintable(probe.summary()));
}

void TstTerminalPacedWrites::sendBreakKeepsOrder()
{
    // Send BRK while a transfer step waits for its emission: the break is handed over in between and
    // goes out in its turn, each write whole and in the order handed over
    makeWindow(false, "zmodem_rx_timeout=1000\n");
    if (QTest::currentTestFailed())
        return;
    QVERIFY(writeFile(QStringLiteral("small.bin"), QByteArray(300, 'x')));
    m_prompt.setFileToSend(QDir::current().absoluteFilePath(QStringLiteral("small.bin")));
    QList<QByteArray> handed;
    connect(m_window->engine(), &CZModem::signal_tx_message, this, [&](QByteArray &m) { handed << m; });
    int pressedAt = -1;
    runTransfer([&] { child<QPushButton>("sendfileButton")->click(); },
                [&] {
                    if (pressedAt < 0 && handed.size() >= 2 && m_window->client()->writesPending()) {
                        pressedAt = handed.size();
                        child<QPushButton>("pushButton")->click(); // "Send BRK"
                    }
                    if (m_bridge->chunks().size() < 6)
                        return false;
                    child<QPushButton>("cancelButton")->click();
                    return true;
                },
                20000);
    QVERIFY(pressedAt >= 0);
    QVERIFY(handed.size() > pressedAt && handed[pressedAt].endsWith(kCancelSequence));
    QList<QByteArray> onWire;
    for (const FakeBridge::Chunk &c : m_bridge->chunks())
        onWire << c.bytes;
    QVERIFY(onWire.first().startsWith("rz "));
    onWire.removeFirst(); // the typed command line
    QVERIFY(onWire.size() >= 5);
    for (int i = 0; i < onWire.size() && i < handed.size(); ++i)
        QCOMPARE(onWire[i], TelnetCodec::escape(handed[i]));
}

void TstTerminalPacedWrites::cancelActsAtOnce()
{
    makeWindow(true);
    if (QTest::currentTestFailed())
        return;
    const QByteArray data = randomBytes(200 * 1024, 7);
    QVERIFY(writeFile(QDir(m_remote).filePath("big.bin"), data));
    child<QLineEdit>("fileLineEdit")->setText(QStringLiteral("big.bin"));
    // Stamps of the click, the cancel sequence's hand-over and its leaving, the time the window's
    // thread waited for a processor meanwhile, and a reference timer of one latency started with the
    // click: the write may leave a latency after the click, and only the machine makes it later.
    const QByteArray task = ThreadTimes::thisTask();
    ThreadTimes atClick;
    qint64 handedAt = -1, waitedToHand = 0;
    quint64 cancelSerial = 0;
    qint64 cancelLeftAt = -1, referenceAt = -1;
    QTimer ref;
    ref.setSingleShot(true);
    ref.setTimerType(Qt::PreciseTimer);
    connect(&ref, &QTimer::timeout, this, [&] { referenceAt = now(); });
    connect(m_window->engine(), &CZModem::signal_tx_message, this, [&](QByteArray &m) {
        if (handedAt < 0 && m.contains(kCancelSequence)) {
            handedAt = now();
            waitedToHand = (ThreadTimes::of(task).waitNs - atClick.waitNs) / 1000000;
            cancelSerial = m_window->client()->lastWriteSerial();
        }
    });
    connect(m_window->client(), &CTelnetClient::signalWritesDone, this, [&](quint64 serial) {
        if (cancelSerial > 0 && serial >= cancelSerial && cancelLeftAt < 0)
            cancelLeftAt = leftAt();
    });
    qint64 clickAt = -1;
    qint64 flowingSince = -1;
    runTransfer([&] { child<QPushButton>("receiveButton")->click(); },
                [&] {
                    // data flows and acknowledgements are queued: cancel in the middle of it
                    if (flowingSince < 0 && m_window->engine()->bytesReceived() > 0)
                        flowingSince = now();
                    if (flowingSince < 0 || now() - flowingSince < 1500)
                        return false;
                    atClick = ThreadTimes::of(task);
                    clickAt = now();
                    ref.start(kLatency);
                    child<QPushButton>("cancelButton")->click();
                    return true;
                },
                60000);
    const qint64 endedAt = now();
    const qint64 waitedToEnd = (ThreadTimes::of(task).waitNs - atClick.waitNs) / 1000000;
    QVERIFY(clickAt >= 0);
    QVERIFY(m_window->lastTransferResult() != int(CZModem::ResultComplete));
    // at once: within 200 ms of the window's own, the time its thread waited for a processor aside
    QVERIFY2(endedAt - clickAt - waitedToEnd <= 200,
             qPrintable(QStringLiteral("%1 ms, %2 of them waiting for a processor")
                            .arg(endedAt - clickAt)
                            .arg(waitedToEnd)));
    QVERIFY(handedAt >= 0);
    QVERIFY2(handedAt - clickAt - waitedToHand <= 200,
             qPrintable(QStringLiteral("%1 ms, %2 of them waiting for a processor")
                            .arg(handedAt - clickAt)
                            .arg(waitedToHand)));
    QTRY_VERIFY_WITH_TIMEOUT(cancelLeftAt >= 0 && referenceAt >= 0, 5000);
    QVERIFY2(cancelLeftAt <= referenceAt + 200,
             qPrintable(QStringLiteral("the cancel sequence left %1 ms after the click, a timer of one "
                                       "latency fired after %2 ms")
                            .arg(cancelLeftAt - clickAt)
                            .arg(referenceAt - clickAt)));
    QTRY_VERIFY_WITH_TIMEOUT(m_bridge->arrivalOf(kCancelSequence) >= 0, 5000);
    // and sz took it: the shell is free again
    QTRY_VERIFY_WITH_TIMEOUT(childProcesses(m_bridge->shellPid()).isEmpty(), 15000);
    QVERIFY(m_prompt.failures().isEmpty());
}

void TstTerminalPacedWrites::closingSendsCancelSequence()
{
    makeWindow(true);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(writeFile(QDir(m_remote).filePath("big.bin"), randomBytes(200 * 1024, 8)));
    child<QLineEdit>("fileLineEdit")->setText(QStringLiteral("big.bin"));
    bool closed = false;
    runTransfer([&] { child<QPushButton>("receiveButton")->click(); },
                [&] {
                    if (m_window->engine()->bytesReceived() == 0)
                        return false;
                    closed = true;
                    m_window->close();
                    return true;
                },
                60000);
    QVERIFY(closed);
    QVERIFY(!m_window->engine()->isActive());
    // the client goes with the window; its queued cancel sequence still reaches the remote side
    delete m_window;
    m_window = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(m_bridge->arrivalOf(kCancelSequence) >= 0, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(childProcesses(m_bridge->shellPid()).isEmpty(), 15000);
}

void TstTerminalPacedWrites::typedLinesKeepPaceAndOrder()
{
    makeWindow(true);
    if (QTest::currentTestFailed())
        return;
    auto *pane = child<QPlainTextEdit>("inPlainTextEdit");
    // When each line left, and beside it a reference timer of one latency started when the line
    // before it was handed over (or left): a write late only because the machine ran this process
    // late finds the reference as late.
    QList<qint64> left, reference;
    QTimer ref;
    ref.setSingleShot(true);
    ref.setTimerType(Qt::PreciseTimer);
    connect(&ref, &QTimer::timeout, this, [&] { reference << now(); });
    connect(m_window->client(), &CTelnetClient::signalWritesDone, this, [&] {
        left << leftAt();
        if (left.size() == 1)
            ref.start(kLatency);
    });
    // How long a click held the window, less the time its thread waited for a processor.
    const QByteArray task = ThreadTimes::thisTask();
    const auto held = [&](const std::function<void()> &click) {
        const ThreadTimes before = ThreadTimes::of(task);
        const qint64 at = now();
        click();
        return now() - at - (ThreadTimes::of(task).waitNs - before.waitNs) / 1000000;
    };
    const qint64 firstAt = now();
    ref.start(kLatency);
    const qint64 firstHeld = held([&] { clickSend(QStringLiteral("echo one-$((1+1))")); });
    QTest::qWait(100); // the operator types the next line
    const qint64 secondHeld = held([&] { clickSend(QStringLiteral("echo two-$((2+2))")); });
    // the handlers return at once (a blocking write would hold each for the whole latency)
    QVERIFY2(firstHeld < 300, qPrintable(QString::number(firstHeld)));
    QVERIFY2(secondHeld < 300, qPrintable(QString::number(secondHeld)));
    QTRY_VERIFY_WITH_TIMEOUT(pane->toPlainText().contains("\ntwo-4\n"), 10000);
    const QByteArray wire = m_bridge->received();
    QVERIFY(wire.indexOf("echo one") >= 0 && wire.indexOf("echo one") < wire.indexOf("echo two"));
    QVERIFY(pane->toPlainText().indexOf("\none-2\n") < pane->toPlainText().indexOf("\ntwo-4\n"));
    QTRY_COMPARE_WITH_TIMEOUT(reference.size(), 2, 5000);
    QCOMPARE(left.size(), 2);
    const qint64 one = left.at(0), two = left.at(1);
    QVERIFY2(one - firstAt >= kLatency - 5 && one <= reference.at(0) + 100,
             qPrintable(QStringLiteral("left %1 ms after the click, the reference timer %2 ms")
                            .arg(one - firstAt)
                            .arg(reference.at(0) - firstAt)));
    QVERIFY2(two - one >= kLatency - 5 && two <= reference.at(1) + 100,
             qPrintable(QStringLiteral("left %1 ms after the first, the reference timer %2 ms")
                            .arg(two - one)
                            .arg(reference.at(1) - one)));
}

void TstTerminalPacedWrites::queuedLineNeverReachesNextConnection_data()
{
    QTest::addColumn<bool>("changeAddress");
    QTest::newRow("the bridge drops the connection") << false;
    QTest::newRow("the settings change the address") << true;
}

void TstTerminalPacedWrites::queuedLineNeverReachesNextConnection()
{
    QFETCH(bool, changeAddress);
    makeWindow(false);
    if (QTest::currentTestFailed())
        return;
    FakeBridge other{QString()};
    QVERIFY(other.listen());
    FakeBridge *next = changeAddress ? &other : m_bridge;
    clickSend(QStringLiteral("echo queued-line"));
    QVERIFY(m_window->client()->writesPending());
    if (changeAddress) {
        // the client the line waits in is deleted; the next one belongs to another bridge
        m_window->applyServerAddress(QStringLiteral("127.0.0.1:%1").arg(other.port()), true);
    } else {
        m_bridge->stop();
    }
    const int connection = changeAddress ? 1 : 2;
    QTRY_VERIFY_WITH_TIMEOUT(next->connections() == connection && next->hasClient() &&
                                 m_window->client()->connState() == CTelnetClient::ConnOk,
                             10000);
    QTest::qWait(kLatency + 500); // long enough for the queued line to have gone out
    QVERIFY2(!next->received(connection).contains("queued-line"), next->received(connection).constData());
    // the new connection works, and carries only what was typed for it
    clickSend(QStringLiteral("echo fresh-line"));
    QTRY_VERIFY_WITH_TIMEOUT(next->received(connection).contains("fresh-line"), 5000);
    QCOMPARE(next->received(connection), QByteArray("echo fresh-line\n"));
}

QTEST_MAIN(TstTerminalPacedWrites)
#include "tst_terminal_paced_writes.moc"
