/*
 * Tests of AbstractConnector's base behaviour, run through NullReader and a local
 * CountingConnector that only counts its hardware calls. They cover NullReader's defaults and its
 * refusal to send, a setState that emits on every call, and reconnection that re-initialises only
 * from HW_ERROR. They also cover signalSendTelbusToClient keeping its arguments intact across a
 * queued connection and abortApplication's close, state change and signal. The abort test must run
 * last, because it lets QCoreApplication::exec run and return -1.
 */
#include "abstract_connector.h"
#include "null_reader.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QtTest>

using namespace zgw;

namespace {

// Overrides the hardware hooks only to count how often the base class calls them; its sendMessage
// answers -1, so nothing it is given ever counts as sent.
class CountingConnector : public AbstractConnector
{
    Q_OBJECT
public:
    int initCount = 0;
    int closeCount = 0;
    void HW_init() override { ++initCount; }
    void HW_close() override { ++closeCount; }
    qint64 sendMessage(const telbus_message &) override { return -1; }
};

} // namespace

class TestAbstractConnector : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerConnectorTypes(); }
    void nullReaderContract();
    void setStateAlwaysEmits();
    void reconnectOnlyFromError_data();
    void reconnectOnlyFromError();
    void clientSignalCarriesCopies();
    void abortLeavesThroughEventLoop(); // last: it ends the event loop
};

// A NullReader starts in HW_NOTINIT with zeroed counters and an idle reconnect timer, and stays
// there: sending fails for empty and non-empty messages, and the hardware calls emit no state
// change.
void TestAbstractConnector::nullReaderContract()
{
    NullReader r;
    QSignalSpy states(&r, &AbstractConnector::stateChanges);
    QCOMPARE(r.hwState, AbstractConnector::HW_NOTINIT);
    QCOMPARE(r.hwInfo, quint32(0));
    QCOMPARE(r.connectorName, QStringLiteral("nullreader"));
    QCOMPARE(r.rxCANCount(), quint64(0));
    QCOMPARE(r.rxBytesCount(), quint64(0));
    QCOMPARE(r.txBytesCount(), quint64(0));
    QCOMPARE(r.rxCurrentBytesCount(), quint32(0));
    QVERIFY(r.guiEnabled);
    QVERIFY(!r.reconnectTimer.isActive());

    telbus_message empty;
    QCOMPARE(r.sendMessage(empty), qint64(-1));
    telbus_message some;
    some.setData(QByteArray("abc"));
    QCOMPARE(r.sendMessage(some), qint64(-1));
    QCOMPARE(r.sendFrame(can_message()), int(AbstractConnector::FrameNotSent));

    r.HW_init();
    r.setPortName(QStringLiteral("can0"));
    r.HW_close();
    QCOMPARE(states.count(), 0);
    QCOMPARE(r.hwState, AbstractConnector::HW_NOTINIT);
}

void TestAbstractConnector::setStateAlwaysEmits()
{
    NullReader r;
    QSignalSpy states(&r, &AbstractConnector::stateChanges);
    // The same state twice in a row still emits twice, so the spy sees three signals and not two.
    r.setState(AbstractConnector::HW_NOTINIT);
    r.setState(AbstractConnector::HW_NOTINIT);
    r.setState(AbstractConnector::HW_READY);
    QCOMPARE(states.count(), 3);
    QCOMPARE(states.at(0).at(0).value<AbstractConnector::HWState>(), AbstractConnector::HW_NOTINIT);
    QCOMPARE(states.at(2).at(0).value<AbstractConnector::HWState>(), AbstractConnector::HW_READY);
    QCOMPARE(r.hwState, AbstractConnector::HW_READY);
    // The numbers reach clients unchanged.
    QCOMPARE(int(AbstractConnector::HW_ERROR), 0);
    QCOMPARE(int(AbstractConnector::HW_NOTINIT), 1);
    QCOMPARE(int(AbstractConnector::HW_READY), 2);
}

// Each row pairs a starting state with the number of HW_init calls a reconnect timeout should
// make: one from HW_ERROR, none otherwise.
void TestAbstractConnector::reconnectOnlyFromError_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("inits");
    QTest::newRow("HW_ERROR") << int(AbstractConnector::HW_ERROR) << 1;
    QTest::newRow("HW_NOTINIT") << int(AbstractConnector::HW_NOTINIT) << 0;
    QTest::newRow("HW_READY") << int(AbstractConnector::HW_READY) << 0;
}

void TestAbstractConnector::reconnectOnlyFromError()
{
    QFETCH(int, state);
    QFETCH(int, inits);
    CountingConnector c;
    c.setState(AbstractConnector::HWState(state));
    // Called directly rather than waiting on reconnectTimer, so the outcome depends only on the
    // state set just before.
    c.handleReconnectTimeout();
    QCOMPARE(c.initCount, inits);
}

void TestAbstractConnector::clientSignalCarriesCopies()
{
    // A queued receiver must see the message intact after the sender's buffers are gone.
    CountingConnector c;
    telbus_message got;
    QByteArray gotData;
    AX25Header gotHdr;
    bool gotHas = false;
    // The lambda captures locals by reference, and with Qt::QueuedConnection it runs only once the
    // event loop handles the posted call.
    connect(
        &c, &AbstractConnector::signalSendTelbusToClient, this,
        [&](telbus_message m, QByteArray d, qulonglong, uint, uint, uint, AX25Header h, bool has) {
            got = m;
            gotData = d;
            gotHdr = h;
            gotHas = has;
        },
        Qt::QueuedConnection);
    telbus_message expected;
    {
        // m and h live only in this block and are gone before the queued call runs, so the
        // receiver can only see them if the signal carried its own copies.
        telbus_message m;
        m.msg_id = 0x10;
        m.src = 3;
        m.dst = 4;
        m.setData(QByteArray("payload"));
        expected = m;
        AX25Header h;
        h.port = 7;
        emit c.signalSendTelbusToClient(m, m.data, 42, 5, 0, 0, h, true);
    }
    // Spins the event loop for up to 2000 ms until the lambda has run; gotHas is the emitted true,
    // so it also marks arrival.
    QTRY_VERIFY_WITH_TIMEOUT(gotHas, 2000);
    QVERIFY(got == expected);
    QCOMPARE(gotData, QByteArray("payload"));
    QCOMPARE(gotHdr.port, quint8(7));
}

void TestAbstractConnector::abortLeavesThroughEventLoop()
{
    CountingConnector c;
    QSignalSpy abort(&c, &AbstractConnector::abort_app);
    QSignalSpy states(&c, &AbstractConnector::stateChanges);
    // Expected to call HW_close once, set HW_ERROR with one stateChanges, emit abort_app once, and
    // still return to the caller.
    c.abortApplication();
    QCOMPARE(c.closeCount, 1);
    QCOMPARE(c.hwState, AbstractConnector::HW_ERROR);
    QCOMPARE(abort.count(), 1);
    QCOMPARE(states.count(), 1);
    // Still here: the application leaves its loop with -1 once it runs.
    QCOMPARE(QCoreApplication::exec(), -1);
}

QTEST_GUILESS_MAIN(TestAbstractConnector)
#include "tst_abstract_connector.moc"
