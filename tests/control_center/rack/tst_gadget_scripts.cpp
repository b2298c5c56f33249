#include "gadget_fixture.h"

#include "gadget_graphics_item.h"
#include "gadget_script.h"
#include "gadgets_master.h"
#include "proc_status.h"
#include "script_watchdog.h"
#include "thread_cpu_clock.h"
#include "visual_gadget_pss.h"

#include <QtTest>
#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

// The gadgets' script engines kept within bounds: a script that never ends is interrupted on its
// thread's own time, a script's memory is bounded and the check of it stays cheap, and engines hold
// no descriptors.
class TstGadgetScripts : public QObject
{
    Q_OBJECT

private slots:
    void runawayScriptIsInterrupted();
    void watchdogCountsTheThreadsOwnTime_data();
    void watchdogCountsTheThreadsOwnTime();
    void scriptMemoryIsBounded_data();
    void scriptMemoryIsBounded();
    void memoryCheckIsCheapOnALargeHeap();
    void enginesHoldNoDescriptors();
};

void TstGadgetScripts::runawayScriptIsInterrupted()
{
    GadgetFixture f;
    const QString inputs = GadgetFixture::input("<GadDevAddress>1</GadDevAddress>", 5, "x", "a");
    const QString look = "<GadVisualStyle>led</GadVisualStyle><GadVisualPos>10,10</GadVisualPos>";
    f.write("resources/gadgets/g.gad",
            GadgetFixture::gadgetXml(
                "visual_pss_loop", inputs,
                GadgetFixture::output("atLoad", "while(true){}", look) +
                    GadgetFixture::output("onRecord", "(function(a){ while(a > 0){} return a; })", look) +
                    GadgetFixture::output("fine", "(function(a){return a + 1})", look)));
    // The work this thread did, not the wall clock: each loop is cut at half a second of it.
    const ThreadCpuClock cpu;
    qint64 start = cpu.msecs();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("atLoad.*too long"));
    GadgetsMaster master(f.tree());
    auto g = GadgetFixture::visual(master, "visual_pss_loop");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("onRecord.*too long"));
    master.slotNewData(f.record(1, 5, {{0, 1}}));
    QVERIFY2(cpu.msecs() - start < 5000, qPrintable(QStringLiteral("%1 ms").arg(cpu.msecs() - start)));
    QCOMPARE(g->outputItems(g->outputIndex("fine")).first()->value().toDouble(), 2.0);
    // Switched off: the next record runs nothing long and adds nothing to that output.
    const int before = g->outputHistory(g->outputIndex("onRecord")).size();
    start = cpu.msecs();
    master.slotNewData(f.record(1, 5, {{0, 1}}));
    QVERIFY2(cpu.msecs() - start < 400, qPrintable(QStringLiteral("%1 ms").arg(cpu.msecs() - start)));
    QCOMPARE(g->outputHistory(g->outputIndex("onRecord")).size(), before);
    QCOMPARE(g->outputItems(g->outputIndex("fine")).first()->value().toDouble(), 2.0);
}

void TstGadgetScripts::watchdogCountsTheThreadsOwnTime_data()
{
    QTest::addColumn<bool>("working"); // the armed thread works; otherwise it waits
    QTest::addColumn<bool>("interrupted");
    // Waiting three times the limit is what a busy machine does to a script that needs little.
    QTest::newRow("waiting, not working") << false << false;
    QTest::newRow("working past the limit") << true << true;
}

// The watchdog cuts an evaluation for the processor time of the thread that runs it: a thread kept
// from a core is not cut, one that works is, and not before its limit.
void TstGadgetScripts::watchdogCountsTheThreadsOwnTime()
{
    QFETCH(bool, working);
    QFETCH(bool, interrupted);
    const int limitMs = 200;
    QJSEngine engine;
    ScriptWatchdog watchdog(&engine, limitMs);
    const ThreadCpuClock cpu;
    const qint64 start = cpu.msecs();
    qint64 firedAt = -1;
    watchdog.arm();
    if (working) {
        // Bounded: twenty times the limit.
        while (cpu.msecs() - start < 20 * limitMs) {
            if (engine.isInterrupted()) {
                firedAt = cpu.msecs() - start;
                break;
            }
        }
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(3 * limitMs));
    }
    QCOMPARE(watchdog.disarm(), interrupted);
    QVERIFY(!engine.isInterrupted());
    if (interrupted)
        QVERIFY2(firedAt >= limitMs, qPrintable(QStringLiteral("interrupted after %1 ms").arg(firedAt)));
}

void TstGadgetScripts::scriptMemoryIsBounded_data()
{
    QTest::addColumn<int>("loading"); // outputs whose expressions keep 8 MiB each when the file is read
    QTest::addColumn<int>("objects"); // small objects kept when the file is read
    QTest::addColumn<QString>("expression");
    QTest::addColumn<int>("computed"); // outputs computed of 40 records; -1: switched off at load
    QTest::addColumn<int>("slack");    // how many fewer the engine's own overhead may allow
    // Against the 64 MiB bound: 8 MiB a record (a string of 4 Mi characters), or 2 MiB (256 Ki numbers).
    QTest::newRow("strings kept between records")
        << 0 << 0 << "(function(a){ keep.push('x'.repeat(1 << 22) + a); return keep.length; })" << 7 << 0;
    QTest::newRow("numbers kept between records")
        << 0 << 0 << "(function(a){ keep.push(new Array(1 << 18).fill(a)); return keep.length; })" << 31 << 2;
    QTest::newRow("garbage only") << 0 << 0 << "(function(a){ return ('x'.repeat(1 << 22) + a).length; })"
                                  << 40 << 0;
    QTest::newRow("too much at load") << 10 << 0 << "(function(a){ return a; })" << -1 << 0;
    // Array buffers hold their data outside the engine's heap: 20 MiB a record (zeroed, so
    // resident), and the bound is crossed at the third or fourth.
    QTest::newRow("typed arrays kept between records")
        << 0 << 0
        << "(function(a){ var b = new Uint8Array(20 << 20); b[7] = a; keep.push(b); return keep.length; })"
        << 3 << 1;
    QTest::newRow("typed arrays as garbage only")
        << 0 << 0 << "(function(a){ var b = new Uint8Array(20 << 20); b[7] = a; return b.length; })" << 40
        << 0;
    // A heap of about 30 MiB makes each look for buffers costly, so they are looked for seldom; a
    // buffer of 6 MiB kept per record must still end the gadget within a record of the bound.
    QTest::newRow("one buffer kept per record on a large heap")
        << 0 << 400000
        << "(function(a){ var b = new Uint8Array(6 << 20); b[7] = a; keep.push(b); return keep.length; })"
        << 5 << 1;
}

// Resident memory of this process, in bytes.
static qint64 residentBytes()
{
    return procStatusKb("VmRSS:") * 1024;
}

void TstGadgetScripts::scriptMemoryIsBounded()
{
    QFETCH(int, loading);
    QFETCH(int, objects);
    QFETCH(QString, expression);
    QFETCH(int, computed);
    QFETCH(int, slack);
    const int records = 40;
    GadgetFixture f;
    const QString inputs = GadgetFixture::input("<GadDevAddress>1</GadDevAddress>", 5, "x", "a");
    const QString look = "<GadVisualStyle>led</GadVisualStyle><GadVisualPos>10,10</GadVisualPos>";
    QString outputs = GadgetFixture::output("state", "var keep = [], small = []; 0", look);
    QStringList names{"state", "use"};
    // In steps, each well within the time an evaluation may take.
    for (int i = 0; i < objects / 100000; ++i) {
        names << QStringLiteral("small%1").arg(i);
        outputs += GadgetFixture::output(
            names.last(), "(function() { for (var i = 0; i < 100000; ++i) small.push({n: i}); })(); 0", look);
    }
    for (int i = 0; i < loading; ++i) {
        names << QStringLiteral("load%1").arg(i);
        outputs += GadgetFixture::output(names.last(), "keep.push('x'.repeat(1 << 22)); 0", look);
    }
    f.write("resources/gadgets/g.gad",
            GadgetFixture::gadgetXml("visual_pss_mem", inputs,
                                     outputs + GadgetFixture::output("use", expression, look)));
    const QRegularExpression warning("\"visual_pss_mem name\" holds more than 64 MiB.*switched off");
    if (computed < records)
        QTest::ignoreMessage(QtWarningMsg, warning);
    const qint64 before = residentBytes();
    qint64 grown = 0;
    // An evaluation that a slow machine kept past the processor time it may take, at load or for a
    // record, is cut and switches its output off: that says nothing of memory. Such cuts are counted apart
    // and the row goes on with a fresh gadget, which starts with an empty engine: the records left where
    // nothing is kept between records, the row's records again where something is.
    int done = 0, cutForTime = 0, lastValue = 0;
    bool switchedOff = false;
    for (int engines = 0; engines < 10 && !switchedOff && done < records; ++engines) {
        GadgetsMaster master(f.tree());
        auto g = GadgetFixture::visual(master, "visual_pss_mem");
        QVERIFY(g);
        const int use = g->outputIndex("use");
        // an output cut for time is switched off alone; the gadget stays on
        const auto cut = [&] {
            for (const QString &name : names)
                if (!g->isSwitchedOff() && !g->outputItems(g->outputIndex(name)).first()->isComputable())
                    return true;
            return false;
        };
        if (computed < records)
            done = 0;
        int fed = 0;
        for (; done < records && !g->isSwitchedOff() && !cut(); ++fed) {
            master.slotNewData(f.record(1, 5, {{0, fed}}));
            if (!cut())
                ++done;
        }
        switchedOff = g->isSwitchedOff();
        if (cut())
            ++cutForTime;
        const GadgetHistory &history = g->outputHistory(use);
        if (switchedOff && fed > 0)
            --done; // the evaluation that crossed the bound gave no value
        // once switched off, records compute nothing
        const int kept = history.size();
        for (; switchedOff && fed < records; ++fed)
            master.slotNewData(f.record(1, 5, {{0, fed}}));
        QCOMPARE(history.size(), kept);
        if (!history.isEmpty())
            lastValue = history.last().value.toInt();
        grown = qMax(grown, residentBytes() - before);
    }
    if (cutForTime > 0)
        qInfo("%d evaluations cut for time on this machine", cutForTime);
    QVERIFY2(grown < 256 * 1024 * 1024, qPrintable(QStringLiteral("grew by %1 MiB").arg(grown >> 20)));
    QCOMPARE(switchedOff, computed < records);
    QVERIFY2(done <= std::max(computed, 0) && done >= computed - slack,
             qPrintable(QStringLiteral("%1 evaluations done, %2 cut for time").arg(done).arg(cutForTime)));
    if (computed > 0 && computed < records)
        QCOMPARE(lastValue, done);
}

// With 400,000 small objects held (about 30 MiB) a walk over the heap for array buffers takes about
// a millisecond: a call that allocates must not pay one each time.
void TstGadgetScripts::memoryCheckIsCheapOnALargeHeap()
{
    GadgetScript script(60000);
    bool interrupted = false;
    script.evaluate("var small = (function() { var s = []; for (var i = 0; i < 400000; ++i) s.push({n: i}); "
                    "return s; })(), recent = [];",
                    &interrupted);
    QVERIFY(!interrupted);
    QVERIFY2(script.heapBytes() > 16 * 1024 * 1024, qPrintable(QString::number(script.heapBytes())));
    QJSValue function = script.evaluate("(function(a){ recent.push({t: a}); if (recent.length > 100) "
                                        "recent.shift(); return recent.length; })",
                                        &interrupted);
    QVERIFY(function.isCallable());
    const int calls = 5000;
    const ThreadCpuClock cpu; // unlike the wall clock, other processes do not add to it
    const qint64 start = cpu.nsecs();
    QJSValue result;
    for (int i = 0; i < calls && !interrupted; ++i)
        result = script.call(function, {QJSValue(i)}, &interrupted);
    const double microseconds = double(cpu.nsecs() - start) / calls / 1e3;
    QVERIFY(!interrupted && !script.exhausted());
    QCOMPARE(result.toInt(), 100);
    // About 2 us a call here; 1 ms with a walk after each.
    QVERIFY2(microseconds < 100, qPrintable(QStringLiteral("%1 us a call").arg(microseconds)));
}

static int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)
                   .size());
}

// Full racks hold many engines: their memory checks must not hold a descriptor each, or the
// process's other files fail to open.
void TstGadgetScripts::enginesHoldNoDescriptors()
{
    if (!QFileInfo::exists(QStringLiteral("/proc/self/fd")))
        QSKIP("no /proc/self/fd here");
    const int before = openDescriptors();
    std::vector<std::unique_ptr<GadgetScript>> engines;
    for (int i = 0; i < 100; ++i) {
        engines.push_back(std::make_unique<GadgetScript>());
        bool interrupted = false;
        // Allocating calls, so that each engine's check looks at the process's memory.
        QJSValue f = engines.back()->evaluate("(function(a){ var o = []; for (var i = 0; i < 200; ++i) "
                                              "o.push({n: a + i}); return o.length; })",
                                              &interrupted);
        for (int k = 0; k < 3; ++k)
            QCOMPARE(engines.back()->call(f, {QJSValue(k)}, &interrupted).toInt(), 200);
    }
    const int after = openDescriptors();
    QVERIFY2(after - before < 10,
             qPrintable(QStringLiteral("%1 descriptors before, %2 after").arg(before).arg(after)));
}

QTEST_MAIN(TstGadgetScripts)
#include "tst_gadget_scripts.moc"
