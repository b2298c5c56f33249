// The History table under load: 100,000 decoded records through the dock's insert path while the
// throttled repaint runs, then the depth lowered to 10.
// Run: QT_QPA_PLATFORM=offscreen build/benchmarks/bench_history_docks [records] [records per tick]

#include "dock_titles.h"
#include "i_read_only_table_widget.h"
#include "table_dock_harness.h"
#include "telbus_table_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>

namespace {

// Measures the longest time the GUI thread did not come back to its event loop: a 1 ms timer
// that notes the longest gap between its ticks.
class StallMeter : public QObject
{
public:
    StallMeter()
    {
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = qMax(m_longest, now - m_last);
            m_last = now;
        });
    }
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    double longestMs() const { return double(m_longest) / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// Times every event the GUI thread handles from its event loop (nested deliveries count within
// their outer one): the longest one is the longest time the thread was busy in one go.
class TimedApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool measuring = false;
    double longestEventMs = 0;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!measuring || m_depth > 0)
            return QApplication::notify(receiver, event);
        ++m_depth;
        QElapsedTimer t;
        t.start();
        const bool result = QApplication::notify(receiver, event);
        longestEventMs = qMax(longestEventMs, double(t.nsecsElapsed()) / 1e6);
        --m_depth;
        return result;
    }

private:
    int m_depth = 0;
};

} // namespace

int main(int argc, char **argv)
{
    TimedApplication app(argc, argv);
    const int total = argc > 1 ? QString(argv[1]).toInt() : 100000;
    const int perTick = argc > 2 ? QString(argv[2]).toInt() : 200;

    TableDockHarness h;
    auto *history = h.addDock<i_ReadOnlyTableWidget>(DockTitles::history(), h.readOnlyModel(100000));
    h.addDock<i_ReadOnlyTableWidget>(DockTitles::repeatCommand(), h.readOnlyModel(100000));
    h.window.resize(1200, 800);
    h.window.show();
    history->setRepaintTimer(true, 50);

    // Decoded records of both kinds, as received.
    QList<QSharedPointer<TelbusTableRecord>> templates{
        h.fx.command(), h.fx.reply(), h.fx.record(ModelFixture::PowerAddress, ModelFixture::SwitchId),
        h.fx.record(ModelFixture::PowerAddress, ModelFixture::StateId)};
    for (const auto &t : templates)
        t->decodeMessage(h.fx.tree(), true);

    StallMeter stalls;
    QElapsedTimer fillClock;
    int inserted = 0;
    double trimMs = 0;
    double fillLongestMs = 0;
    int rowsAfterFill = -1;
    int rowsAfterTrim = -1;
    QTimer feeder;
    feeder.setInterval(0);
    QObject::connect(&feeder, &QTimer::timeout, [&] {
        for (int i = 0; i < perTick && inserted < total; ++i, ++inserted) {
            history->slotInsertFromTable(templates.at(inserted % templates.size()));
            if (inserted == 0) // a current row makes the trim act through the dock registry
                history->view()->setCurrentIndex(history->tableModel()->index(0, 0));
        }
        if (inserted < total)
            return;
        feeder.stop();
        const double fillSec = double(fillClock.nsecsElapsed()) / 1e9;
        rowsAfterFill = history->tableModel()->rowCount();
        std::printf("inserted %d records in %.2f s: %.0f records/s (%d rows)\n", inserted, fillSec,
                    inserted / fillSec, history->tableModel()->rowCount());
        fillLongestMs = app.longestEventMs;
        QTimer::singleShot(100, &app, [&] {
            QElapsedTimer trimClock;
            trimClock.start();
            history->tableModel()->setMaxDepth(10);
            history->trimHistoryTables();
            trimMs = double(trimClock.nsecsElapsed()) / 1e6;
            rowsAfterTrim = history->tableModel()->rowCount();
            std::printf("depth 100000 -> 10: trim %.2f ms (%d rows left)\n", trimMs,
                        history->tableModel()->rowCount());
        });
        QTimer::singleShot(400, &app, [&] {
            stalls.stop(); // the window's own closing is not part of the run
            app.measuring = false;
            app.quit();
        }); // a few more repaint periods
    });

    // Measured from the first painted window on.
    QTimer::singleShot(200, [&] {
        stalls.start();
        app.measuring = true;
        fillClock.start();
        feeder.start();
    });
    app.exec();
    std::printf("longest event handled by the GUI thread: %.1f ms while filling, %.1f ms overall\n",
                fillLongestMs, app.longestEventMs);
    std::printf("longest gap between 1 ms ticks (includes waits for the CPU): %.1f ms\n", stalls.longestMs());
    std::printf("aims: >= 20000 records/s, no stall above 50 ms, trim under 50 ms\n");
    // The figures mean nothing when the work did not happen in full.
    // A full History sheds a thousandth of its depth at once before it takes a row, so it holds
    // depth - depth/1000 + 1 to depth + 1 rows; the explicit trim to depth 10 leaves 10.
    const int depth = 100000;
    const bool fillOk = total <= depth
                            ? rowsAfterFill == total
                            : rowsAfterFill >= depth - depth / 1000 + 1 && rowsAfterFill <= depth + 1;
    if (inserted != total || !fillOk || rowsAfterTrim != qMin(total, 10)) {
        std::printf("FAILED: %d of %d records inserted, %d rows after filling, %d after the trim\n", inserted,
                    total, rowsAfterFill, rowsAfterTrim);
        return 1;
    }
    return 0;
}
