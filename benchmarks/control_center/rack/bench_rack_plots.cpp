// Rack plot figures, offscreen:
//  1. one plot with 4 graphs of 1,000,000 points each: the replot time;
//  2. a rack of 10 plots fed 5,000 received records per second through the live binding, with a
//     100,000-point cap per graph and the 50 ms replot timer: records per second taken, the
//     longest GUI-thread stall and the memory once the caps are reached.
// Usage: bench_rack_plots [seconds of feeding, default 30; the caps fill after 20 s]
// Exits 1 when a plot lost points, or, once the caps are reached, memory grew by more than 10 %.

#include "instrument_rack_dock_widget.h"
#include "model_fixture.h"
#include "proc_status.h"
#include "telbus_table_record.h"
#include "telbus_test_message.h"
#include "zmt_custom_plot.h"
#include "zmt_graph.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {
const qint64 T0 = 1714557600000;

long residentKiB()
{
    return long(procStatusKb("VmRSS:"));
}

void replotBench()
{
    InstrumentRackDockWidget rack(QStringLiteral("Bench"));
    CustomPlotSettings s;
    s.title = QStringLiteral("Million");
    s.xMin = T0;
    s.xMax = T0 + 1000000;
    s.yMax = 100;
    ZmtCustomPlot *plot = rack.createCustomPlot(s);
    rack.resize(1200, 800);
    rack.show();
    for (int g = 0; g < 4; ++g) {
        ZmtGraph *graph = plot->addZmtGraph();
        graph->setPen(QPen(QColor(Qt::GlobalColor(g + 7))));
        for (int i = 0; i < 1000000; ++i)
            graph->addData(T0 + i, 50 + 40 * ((i * (g + 1)) % 1000) / 1000.0);
    }
    plot->xAxis->setRange(T0, T0 + 1000000);
    plot->replot(QCustomPlot::rpImmediateRefresh);
    const int runs = 20;
    qint64 worst = 0;
    QElapsedTimer all;
    all.start();
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer one;
        one.start();
        plot->replot(QCustomPlot::rpImmediateRefresh);
        worst = std::max(worst, one.nsecsElapsed());
    }
    std::printf("replot, 4 graphs x 1,000,000 points: %.1f ms mean, %.1f ms worst (aim: under 20 ms)\n",
                all.nsecsElapsed() / 1e6 / runs, worst / 1e6);
}

bool feedBench(int seconds)
{
    ModelFixture fx;
    InstrumentRackDockWidget rack(QStringLiteral("Feed"));
    rack.setTreeModel(fx.tree());
    rack.resize(1200, 2000);
    rack.show();
    for (int p = 0; p < 10; ++p) {
        CustomPlotSettings s;
        s.title = QStringLiteral("P%1").arg(p);
        s.xMin = T0;
        s.xMax = T0 + 60000;
        s.yMax = 100;
        s.maxPoints = 100000;
        rack.connectFieldToGraphByIds(rack.createCustomPlot(s), GraphKey{0x1F, 0xAA03, 0});
    }
    TelbusTableRecord pattern;
    pattern.setMessage(telbusMessage(0xAA03, 0x1F, 1, QByteArray(4, 0)));
    pattern.decodeMessage(fx.tree(), true);

    const int perSecond = 5000, tickMs = 10;
    qint64 sent = 0, lastTick = 0, worstGap = 0;
    long memAtCap = 0;
    QCPGraph *first = rack.plots().first()->graph(0);
    QElapsedTimer clock;
    clock.start();
    QTimer feeder, watchdog;
    QObject::connect(&feeder, &QTimer::timeout, [&] {
        // Catch up to the wall clock so a stall does not lower the offered rate.
        const qint64 due = clock.elapsed() * perSecond / 1000;
        while (sent < due) {
            auto rec = QSharedPointer<TelbusTableRecord>::create(pattern);
            rec->created = QDateTime::fromMSecsSinceEpoch(T0 + sent / 5, Qt::UTC);
            rec->fieldValues[0] = int(sent % 100);
            rack.slotNewData(rec);
            ++sent;
        }
        if (!memAtCap && first->dataCount() > 100000)
            memAtCap = residentKiB();
        if (clock.elapsed() >= seconds * 1000)
            QCoreApplication::quit();
    });
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (lastTick)
            worstGap = std::max(worstGap, now - lastTick);
        lastTick = now;
    });
    feeder.start(tickMs);
    watchdog.start(5);
    QCoreApplication::exec();
    const double took = double(clock.elapsed()) / 1000;
    std::printf("live binding, 10 plots, cap 100,000: %.0f records/s taken of %d offered over %.1f s\n",
                sent / took, perSecond, took);
    std::printf("longest GUI-thread gap: %lld ms (5 ms timer; aim: no stall above 50 ms)\n", worstGap);
    std::printf("points per graph at the end: %d; resident memory %ld KiB when the caps were reached "
                "(0: not reached, run longer than 20 s), %ld KiB at the end\n",
                first->dataCount(), memAtCap, residentKiB());
    const qint64 cap = 100000;
    if (sent < cap) {
        if (first->dataCount() != sent) {
            std::printf("FAILED: %d points of %lld records\n", first->dataCount(), sent);
            return false;
        }
        return true;
    }
    const long end = residentKiB();
    if (first->dataCount() < cap * 9 / 10 || memAtCap <= 0 || end > memAtCap * 11 / 10) {
        std::printf("FAILED: %d points at the cap, memory %ld KiB at the cap, %ld KiB at the end\n",
                    first->dataCount(), memAtCap, end);
        return false;
    }
    return true;
}
} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 30;
    replotBench();
    return feedBench(seconds) ? 0 : 1;
}
