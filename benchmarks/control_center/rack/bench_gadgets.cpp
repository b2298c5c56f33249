// Gadget expressions under load: 100 gadgets of 10 inputs each, one output computed from all ten.
// Reports expression evaluations per second at full speed, then the GUI thread's share while
// records arrive at 1,000 per second.
// Then one engine holding 400,000 small objects (about 30 MiB, under the 64 MiB bound) whose expression
// allocates on every call: evaluations per CPU second with the memory check and without it.
// Only evaluations that ran count (an expression switched off does not); exits 1 when any expected
// evaluation did not run, or when the large heap's check takes more than a fifth of its rate.
// Run: build/benchmarks/bench_gadgets [seconds at 1,000 records/s, and for the large heap, default 5]

#include "abstract_gadget.h"
#include "gadget_script.h"
#include "gadgets_master.h"
#include "telbus_data_model.h"
#include "telbus_table_record.h"
#include "tree_model.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <ctime>

namespace {

constexpr int kGadgets = 100;
constexpr int kInputs = 10;

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(content);
}

void writeFixture()
{
    QByteArray device =
        "<?xml version=\"1.0\"?><Device><DevModel>B</DevModel><Packet><PacType>datain</PacType>"
        "<PacId>9</PacId><PacName>T</PacName><PacDesc>t</PacDesc><DataLen>20</DataLen>";
    for (int f = 0; f < kInputs; ++f)
        device += "<Field><FldType>int</FldType><FldOffset>" + QByteArray::number(16 * f) +
                  "</FldOffset><FldLen>16</FldLen><FldName>f" + QByteArray::number(f) +
                  "</FldName><FldValue>0</FldValue></Field>";
    writeFile("resources/devices/b.xml", device + "</Packet></Device>");
    writeFile("resources/maps/map.xml",
              "<?xml version=\"1.0\"?><Orbitak><OrbitakName>S</OrbitakName><OrbitakDesc>d</OrbitakDesc>"
              "<CenterAddr>1</CenterAddr><System><SysName>s</SysName><SysDesc>s</SysDesc><Module><ModName>m"
              "</ModName><ModDesc>m</ModDesc><Device><DevModel>B</DevModel><DevName>b</DevName><DevDesc>b"
              "</DevDesc><DevAddress>3</DevAddress></Device></Module></System></Orbitak>");
    QByteArray params, sum, inputs;
    for (int f = 0; f < kInputs; ++f) {
        params += (f ? "," : "") + QByteArray("a") + QByteArray::number(f);
        sum += (f ? "+" : "") + QByteArray("a") + QByteArray::number(f);
        inputs += "<GadMsgSub><GadDevAddress>3</GadDevAddress><GadMsgId>9</GadMsgId><GadFieldName>f" +
                  QByteArray::number(f) + "</GadFieldName><GadFieldAlias>a" + QByteArray::number(f) +
                  "</GadFieldAlias><GadVisualStyle>bar</GadVisualStyle><GadVisualPos>" +
                  QByteArray::number(20 + 30 * f) + ",10</GadVisualPos></GadMsgSub>";
    }
    for (int g = 0; g < kGadgets; ++g)
        writeFile(QStringLiteral("resources/gadgets/g%1.gad").arg(g),
                  "<GadgetDescription><GadgetClass>visual_pss_b" + QByteArray::number(g) +
                      "</GadgetClass><GadgetName>b</GadgetName><InDescription>" + inputs +
                      "</InDescription><OutDescription><GadOutField><GadOutFieldName>sum</GadOutFieldName>"
                      "<GadExpression>(function(" +
                      params + ") { return " + sum +
                      "; })</GadExpression><GadVisualStyle>bar</GadVisualStyle><GadVisualPos>20,60"
                      "</GadVisualPos></GadOutField></OutDescription></GadgetDescription>");
}

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// An engine with `objects` small objects kept, and a function that allocates one more on every call
// (keeping the last 100, as a gadget that averages its recent inputs would).
struct HeapEngine
{
    GadgetScript script;
    QJSValue function;
    quint64 calls = 0;
    double cpu = 0;
    bool failed = false;

    HeapEngine(int objects, qint64 memoryLimit) : script(60000, memoryLimit)
    {
        bool interrupted = false;
        script.evaluate(
            QStringLiteral("var heap = []; for (var i = 0; i < %1; ++i) heap.push({n: i, half: i / 2});"
                           "var recent = [];")
                .arg(objects),
            &interrupted);
        function =
            script.evaluate(QStringLiteral("(function(a) { recent.push({t: a}); if (recent.length > 100) "
                                           "recent.shift(); return recent.length; })"),
                            &interrupted);
        failed = interrupted || !function.isCallable();
    }

    // Calls for about `seconds` of this thread's CPU time.
    void run(double seconds)
    {
        const double start = threadCpuSeconds();
        double now = start;
        while (now - start < seconds) {
            for (int i = 0; i < 50; ++i) {
                bool interrupted = false;
                const QJSValue result = script.call(function, {QJSValue(int(calls))}, &interrupted);
                failed = failed || interrupted || result.isError() || script.exhausted();
                ++calls;
            }
            now = threadCpuSeconds();
        }
        cpu += now - start;
    }
};

// Returns false when the check costs more than a fifth of the evaluations, or a call failed.
bool largeHeapCase(double seconds)
{
    constexpr int objects = 400000;
    HeapEngine checked(objects, GadgetScript::DefaultMemoryLimit);
    HeapEngine unchecked(objects, 0);
    // Alternating rounds, so that a machine busy at one moment weighs on both alike.
    const int rounds = 8;
    for (int r = 0; r < rounds; ++r) {
        (r % 2 ? checked : unchecked).run(seconds / (2 * rounds));
        (r % 2 ? unchecked : checked).run(seconds / (2 * rounds));
    }
    const double rateChecked = checked.calls / checked.cpu, rateUnchecked = unchecked.calls / unchecked.cpu;
    std::printf(
        "%d objects (%.1f MiB of script data), one allocation per call: %.0f evaluations per CPU second "
        "(%.1f us a call) with the memory check, %.0f (%.1f us) without: %.0f %%\n",
        objects, checked.script.heapBytes() / 1048576.0, rateChecked, 1e6 / rateChecked, rateUnchecked,
        1e6 / rateUnchecked, 100.0 * rateChecked / rateUnchecked);
    if (checked.failed || unchecked.failed) {
        std::printf("FAILED: a call on the large heap did not complete\n");
        return false;
    }
    if (rateChecked < 0.8 * rateUnchecked) {
        std::printf("FAILED: the memory check costs more than 20 %% on the large heap\n");
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? qMax(1, atoi(argv[1])) : 5;
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    writeFixture();
    TelbusDataModel data;
    data.loadAllDevices();
    QSharedPointer<TreeModel> tree(new TreeModel(&data, {QStringLiteral("resources/maps/map.xml")}));
    GadgetsMaster master(tree);
    TreeItem *leaf = tree->findPacketItem(3, 9);
    auto record = [leaf](int n) {
        QSharedPointer<TelbusTableRecord> rec(new TelbusTableRecord(leaf));
        rec->packetHeader.PacId = 9;
        for (int f = 0; f < kInputs; ++f)
            rec->fieldValues.insert(f, n + f);
        rec->created = QDateTime::currentDateTimeUtc();
        return rec;
    };

    // Full speed: every record reaches 100 gadgets, each evaluating one expression.
    const int records = 2000;
    QElapsedTimer timer;
    timer.start();
    const double cpuFull = threadCpuSeconds();
    const quint64 calls0 = GadgetScript::completedCalls();
    for (int n = 0; n < records; ++n)
        master.slotNewData(record(n));
    const double fullSeconds = timer.nsecsElapsed() / 1e9;
    const double fullCpu = threadCpuSeconds() - cpuFull;
    const quint64 fullCalls = GadgetScript::completedCalls() - calls0;
    // Per CPU second too: on a loaded machine the wall clock says more about the other processes.
    std::printf("full speed: %d records, %.0f expression evaluations/s, %.0f per CPU second (%.1f us CPU per "
                "record)\n",
                records, fullCalls / fullSeconds, fullCalls / fullCpu, fullCpu / records * 1e6);

    // 1,000 records per second, in bursts of 10 every 10 ms: the GUI thread's CPU share.
    int sent = 0;
    const quint64 calls1 = GadgetScript::completedCalls();
    const double cpuStart = threadCpuSeconds();
    timer.restart();
    QTimer feed;
    QObject::connect(&feed, &QTimer::timeout, [&] {
        for (int i = 0; i < 10; ++i)
            master.slotNewData(record(sent++));
        if (timer.elapsed() >= seconds * 1000)
            app.quit();
    });
    feed.start(10);
    app.exec();
    const double wall = timer.nsecsElapsed() / 1e9;
    const double cpu = threadCpuSeconds() - cpuStart;
    const quint64 paced = GadgetScript::completedCalls() - calls1;
    std::printf("1,000 records/s for %.1f s: %d records, %.0f evaluations/s, GUI thread busy %.1f %%\n", wall,
                sent, paced / wall, 100.0 * cpu / wall);
    const quint64 expectedFull = quint64(records) * kGadgets, expectedPaced = quint64(sent) * kGadgets;
    if (fullCalls != expectedFull || paced != expectedPaced) {
        std::printf("FAILED: %llu of %llu evaluations ran at full speed, %llu of %llu paced\n",
                    (unsigned long long)fullCalls, (unsigned long long)expectedFull,
                    (unsigned long long)paced, (unsigned long long)expectedPaced);
        return 1;
    }
    return largeHeapCase(seconds) ? 0 : 1;
}
