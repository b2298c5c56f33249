#include "transfer_core.h"
#include "transfer_step.h"
#include "zmodem_protocol.h"

#include <QtTest>

#include <functional>

namespace {

// A role whose reactions are set per test; it records every call and flags a call after the end.
struct ScriptedRole : TransferStep
{
    explicit ScriptedRole(TransferCore &c) : core(c) {}
    void start() override { call(QStringLiteral("start"), onStart); }
    void onInput() override { call(QStringLiteral("input"), onBytes); }
    void onTimeout() override { call(QStringLiteral("timeout"), onTime); }

    void call(const QString &name, const std::function<void()> &what)
    {
        calls << name;
        lateCall = lateCall || core.finished();
        nested = nested || depth > 0;
        ++depth;
        if (what)
            what();
        --depth;
    }

    TransferCore &core;
    std::function<void()> onStart, onBytes, onTime;
    QStringList calls;
    bool lateCall = false;
    bool nested = false;
    int depth = 0;
};

struct Fixture
{
    QByteArray sent;
    QStringList lines;
    std::function<void()> afterSend;
    TransferCore core{{[this](QByteArray &m) {
                           sent += m;
                           if (afterSend)
                               afterSend();
                       },
                       [this](QString &l) { lines << l; }, [](qint64, qint64) {},
                       [](const QString &, qint64) {}}};
};

} // namespace

class TstTransferSteps : public QObject
{
    Q_OBJECT
private slots:
    void headerArrivesInPieces_data();
    void headerArrivesInPieces();
    void timerEndsTheWait();
    void stopsEndTheRun_data();
    void stopsEndTheRun();
    void inputDuringACallWaitsItsTurn();
    void subpacketTimeOutIsLogged();
};

void TstTransferSteps::headerArrivesInPieces_data()
{
    QTest::addColumn<int>("split");
    QTest::newRow("whole") << 0;
    QTest::newRow("after the pad") << 2;
    QTest::newRow("mid digits") << 9;
    QTest::newRow("last CRC digit") << 17;
}

// A header cut anywhere gives "need more" until its last byte, then the frame once.
void TstTransferSteps::headerArrivesInPieces()
{
    QFETCH(int, split);
    Fixture f;
    f.core.reset(1000);
    const QByteArray hdr = f.core.enc.hexHeader(Zm::ZRPOS, 0x1234);
    QList<int> polls;
    ScriptedRole role(f.core);
    role.onBytes = [&] {
        const int r = f.core.pollHeader();
        polls << r;
        if (r != TransferCore::kMore)
            f.core.finish(r);
    };
    QObject ctx;
    QTimer::singleShot(0, &ctx, [&] {
        if (split)
            f.core.receive(hdr.left(split));
        QTimer::singleShot(0, &ctx, [&] { f.core.receive(hdr.mid(split)); });
    });
    QCOMPARE(f.core.runSteps(role), int(Zm::ZRPOS));
    QCOMPARE(f.core.rxPos, quint32(0x1234));
    QCOMPARE(polls.last(), int(Zm::ZRPOS));
    QCOMPARE(polls.count(TransferCore::kMore), split ? 1 : 0);
    QVERIFY(!role.lateCall);
}

void TstTransferSteps::timerEndsTheWait()
{
    Fixture f;
    f.core.reset(1000);
    ScriptedRole role(f.core);
    role.onStart = [&] { f.core.armTimer(20); };
    role.onTime = [&] { f.core.finish(TransferCore::kTimeout); };
    QCOMPARE(f.core.runSteps(role), TransferCore::kTimeout);
    QCOMPARE(role.calls, (QStringList{"start", "timeout"}));
    QCOMPARE(f.core.stopResult(), 0);
}

void TstTransferSteps::stopsEndTheRun_data()
{
    QTest::addColumn<int>("how");
    QTest::addColumn<int>("stopResult");
    QTest::addColumn<QString>("lastLine");
    QTest::newRow("cancel") << 0 << TransferCore::kError << "cancelled here";
    QTest::newRow("abort") << 1 << TransferCore::kError << "transfer aborted";
    QTest::newRow("carrier lost") << 2 << TransferCore::kCarrierLost << "Carrier Lost";
}

// A stop ends the run at once, whatever timer the role holds, and the role hears nothing more.
void TstTransferSteps::stopsEndTheRun()
{
    QFETCH(int, how);
    QFETCH(int, stopResult);
    QFETCH(QString, lastLine);
    Fixture f;
    f.core.reset(1000);
    f.core.setCarrier(true);
    ScriptedRole role(f.core);
    role.onStart = [&] { f.core.armTimer(30000); };
    QObject ctx;
    QTimer::singleShot(10, &ctx, [&] {
        if (how == 0)
            f.core.requestCancel();
        else if (how == 1)
            f.core.requestAbort();
        else
            f.core.setCarrier(false);
        f.core.receive("late bytes");
    });
    QElapsedTimer t;
    t.start();
    QCOMPARE(f.core.runSteps(role), TransferCore::kStopped);
    QVERIFY(t.elapsed() < 10000);
    QCOMPARE(f.core.stopResult(), stopResult);
    QCOMPARE(role.calls, QStringList{"start"});
    QCOMPARE(f.core.endStopped(QStringLiteral("cancelled here")), stopResult);
    QVERIFY(f.lines.last().endsWith(lastLine));
    f.core.setCarrier(true);
}

// A peer that answers within the send (as a pipe or a loopback can) never re-enters the role.
void TstTransferSteps::inputDuringACallWaitsItsTurn()
{
    Fixture f;
    f.core.reset(1000);
    int answers = 0;
    f.afterSend = [&] {
        if (++answers <= 3)
            f.core.receive(QByteArray(1, 'a'));
    };
    QByteArray got;
    ScriptedRole role(f.core);
    role.onStart = [&] { f.core.sendRaw("?"); };
    role.onBytes = [&] {
        for (int c; (c = f.core.pollByte()) >= 0;) {
            got += char(c);
            f.core.sendRaw("?");
        }
        if (got.size() == 3)
            f.core.finish(0);
    };
    QCOMPARE(f.core.runSteps(role), 0);
    QCOMPARE(got, QByteArray("aaa"));
    QVERIFY(!role.nested);
    QVERIFY(!role.lateCall);
}

void TstTransferSteps::subpacketTimeOutIsLogged()
{
    Fixture f;
    f.core.reset(1000);
    const quint8 hdr[4] = {0, 0, 0, 0};
    QByteArray in;
    f.core.enc.appendBinHeader(in, Zm::ZDATA, hdr, false);
    f.core.receive(in);
    QCOMPARE(f.core.pollHeader(), int(Zm::ZDATA));
    f.core.receive("abc");
    QCOMPARE(f.core.pollSubpacket(Zm::kMaxSubpacket), TransferCore::kMore);
    f.core.subpacketTimedOut();
    QVERIFY(f.lines.last().endsWith("zrdata: TIMEOUT"));
    QVERIFY(f.core.dec.hunting());
}

QTEST_GUILESS_MAIN(TstTransferSteps)
#include "tst_transfer_steps.moc"
