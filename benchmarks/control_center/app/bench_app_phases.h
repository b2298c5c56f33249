/*
 * Measures two phases of the control center, each entered from a child process that prints lines
 * for its parent to read. runStartup times start-up: an event filter on the application notes the
 * main window's first paint, and a zero-interval timer stops the loop on the next turn and records
 * the time, then prints memory, rack, graph and CPU figures. IntakeRun starts the gateway, points
 * the control center at it, and moves a Feeder onto a worker thread. A 20 ms poll then steps
 * through its stages, waiting for the link and then the feeder before starting it. count() watches
 * every received message and records when all have been taken, and report() turns those records
 * into rates and a memory check.
 */
#pragma once

// The two measured phases of the application benchmark, each run in a child process of its own
// (in the working directory the parent prepared) so that its memory is its own.

#include "bench_app_feeder.h"
#include "control_center_app.h"
#include "free_loopback_port.h"
#include "gateway_process.h"
#include "instrument_rack_dock_widget.h"
#include "main_window.h"
#include "proc_status.h"
#include "read_only_table_model.h"
#include "telbus_history_dock_widget.h"
#include "tgd_tcp_client.h"
#include "zmt_custom_plot.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>

namespace bench_app {

// Notes the first paint of a widget of the main window.
class FirstPaint : public QObject
{
public:
    explicit FirstPaint(QWidget *window) : m_window(window) {}
    bool painted = false;

protected:
    // Returns false for every event, so watching never swallows one; painted turns true at the
    // first Paint of any widget whose top-level window is the main window and never turns back.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!painted && event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget *>(watched)->window() == m_window)
            painted = true;
        return false;
    }

private:
    QWidget *m_window;
};

// Start-up: from the program's start (clock started by main) to the first event-loop turn after
// the main window's first paint. Prints "SHOWN <ms>" at once, then the figures the parent reads.
inline int runStartup(int argc, char **argv, const QElapsedTimer &sinceMain)
{
    QApplication app(argc, argv);
    ControlCenterApp center;
    const QStringList args{app.applicationFilePath(), QStringLiteral("serverAddress"),
                           QStringLiteral("127.0.0.1"), QStringLiteral("serverPort"),
                           QString::number(freeLoopbackPort())};
    // Start-up failure is reported with the exit code the ControlCenterApp gives back, and no
    // figures follow.
    if (!center.start(args)) {
        printf("FAILED start-up ended with %d\n", center.exitCode());
        return 1;
    }
    FirstPaint paint(center.mainWindow());
    // Installed on the application, so it sees the paint events of every widget, children of the
    // main window included.
    app.installEventFilter(&paint);
    qint64 shownMs = -1;
    QTimer poll;
    // Interval 0 fires on each event-loop turn, so shownMs is taken on the first turn that finds
    // both the paint and a visible window.
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (paint.painted && center.mainWindow()->isVisible()) {
            shownMs = sinceMain.elapsed();
            app.exit(0);
        } else if (sinceMain.elapsed() > 30000) {
            app.exit(1);
        }
    });
    poll.start();
    app.exec();
    app.removeEventFilter(&paint);
    if (shownMs < 0) {
        printf("FAILED the main window was not shown within 30 s\n");
        return 1;
    }
    printf("SHOWN %lld\n", static_cast<long long>(shownMs));
    int graphs = 0;
    int shownPlots = 0;
    for (InstrumentRackDockWidget *rack : center.mainWindow()->racks()) {
        graphs += rack->binding().graphCount();
        for (ZmtCustomPlot *plot : rack->plots())
            shownPlots += plot->isVisible() ? 1 : 0;
    }
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    // User plus system time: e.g. utime 1 s 400000 us and stime 0 s 300000 us give (1 + 0) * 1000
    // + 700000 / 1000 = 1700 ms.
    const long long cpuMs = (use.ru_utime.tv_sec + use.ru_stime.tv_sec) * 1000LL +
                            (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1000;
    printf("FIGURES rss %lld hwm %lld racks %d graphs %d cpu %lld plots-on-screen %d\n",
           static_cast<long long>(procStatusKb("VmRSS:")), static_cast<long long>(procStatusKb("VmHWM:")),
           int(center.mainWindow()->racks().size()), graphs, cpuMs, shownPlots);
    // Flushed so the parent reading the pipe gets both lines even if the process ends without
    // flushing stdout.
    fflush(stdout);
    return 0;
}

// The control center's intake of received messages through the real gateway.
class IntakeRun
{
public:
    IntakeRun(qint64 total, int limitSeconds) : m_total(total), m_limitMs(qint64(limitSeconds) * 1000) {}

    int run(int argc, char **argv);

private:
    bool startGateway();
    void count(const tgs_telbus_to_app_t &head);
    void check(QApplication &app, const ControlCenterApp &center);
    int report(const ControlCenterApp &center);

    static constexpr qint64 Window = 5000; // messages the feeder may run ahead of the intake

    qint64 m_total;
    qint64 m_limitMs;
    GatewayProcess m_gateway;
    std::atomic<qint64> m_taken{0};
    qint64 m_echoes = 0;
    QList<qint64> m_rssAt; // KiB at each third of the run
    QElapsedTimer m_clock;
    // Stays -1 until the m_total-th received message is counted; check() reads it to end the run.
    qint64 m_doneMs = -1;
    Feeder *m_feeder = nullptr;
    enum Stage
    {
        WaitLink,
        WaitFeeder,
        Running
    } m_stage = WaitLink;
    QElapsedTimer m_wait;
    QString m_failure;
};

inline bool IntakeRun::startGateway()
{
    if (!m_gateway.start({{"Interface", "TEST"}, {"TestConnectorLoopback", "1"}, {"MaxTCPClients", "0"}}))
        return false;
    // The gateway's diagnostics are not read further; keep its pipe from filling.
    QObject::connect(&m_gateway.process, &QProcess::readyRead, [this] { m_gateway.process.readAll(); });
    return true;
}

// Messages with dir 0 are the ones counted as taken. RSS is sampled as n crosses each third, e.g.
// with m_total 90000 at n = 30000, 60000 and 90000, and at most one sample is taken per call.
inline void IntakeRun::count(const tgs_telbus_to_app_t &head)
{
    if (head.dir != 0) {
        ++m_echoes; // the feeder's command as the gateway echoes it to every client
        return;
    }
    const qint64 n = ++m_taken;
    if (m_rssAt.size() < 3 && n >= m_total * (m_rssAt.size() + 1) / 3)
        m_rssAt << procStatusKb("VmRSS:");
    if (n == m_total)
        m_doneMs = m_clock.elapsed();
}

// Driven by the 20 ms poll. Each waiting stage gets 15 s from the last m_wait restart. The
// feeder's begin() is queued only once the link shows HwConnOk, and go() only once the gateway has
// identified it. m_clock starts at go(), so the measured time leaves out all setup.
inline void IntakeRun::check(QApplication &app, const ControlCenterApp &center)
{
    const qint64 waited = m_wait.elapsed();
    if (m_stage == WaitLink) {
        if (center.link()->shownHwState() == TelbusTCPclient::HwConnOk) {
            m_stage = WaitFeeder;
            m_wait.restart();
            QMetaObject::invokeMethod(
                m_feeder, [f = m_feeder] { f->begin(); }, Qt::QueuedConnection);
        } else if (waited > 15000) {
            m_failure = QStringLiteral("the control center's link did not come up");
        }
    } else if (m_stage == WaitFeeder) {
        if (m_feeder->identified) {
            m_stage = Running;
            m_clock.start();
            QMetaObject::invokeMethod(
                m_feeder, [f = m_feeder] { f->go(); }, Qt::QueuedConnection);
        } else if (waited > 15000) {
            m_failure = QStringLiteral("the gateway did not identify the feeder");
        }
    } else if (m_doneMs >= 0) {
        app.exit(0);
        return;
    } else if (m_feeder->failed) {
        m_failure = QStringLiteral("the gateway dropped the feeder");
    } else if (m_clock.elapsed() > m_limitMs) {
        m_failure = QStringLiteral("gave up after %1 s").arg(m_limitMs / 1000);
    }
    if (!m_failure.isEmpty())
        app.exit(1);
}

// The gateway must be up first because its port goes into the control center's arguments, and the
// feeder connects to that same port.
inline int IntakeRun::run(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (!startGateway()) {
        printf("app intake: FAILED: the gateway did not start\n");
        return 1;
    }
    ControlCenterApp center;
    const QStringList args{app.applicationFilePath(),       QStringLiteral("serverAddress"),
                           QStringLiteral("127.0.0.1"),     QStringLiteral("serverPort"),
                           QString::number(m_gateway.port), QStringLiteral("HistoryDepth"),
                           QStringLiteral("100000")};
    if (!center.start(args)) {
        printf("app intake: FAILED: start-up ended with %d\n", center.exitCode());
        return 1;
    }
    // After the application's own receivers: a message counts once the History has taken it.
    QObject::connect(center.link(), &TgdTcpClient::telbus_RX_message, &app,
                     [this](telbus_message, QByteArray, tgs_telbus_to_app_t head, QString) { count(head); });
    QThread thread;
    // The feeder has no parent; it lives on the worker thread and is deleted through deleteLater
    // when that thread finishes.
    m_feeder = new Feeder(m_gateway.port, m_total, m_taken, Window);
    m_feeder->moveToThread(&thread);
    QObject::connect(&thread, &QThread::finished, m_feeder, &QObject::deleteLater);
    thread.start();
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, &app, [this, &app, &center] { check(app, center); });
    m_wait.start();
    poll.start();
    const int code = app.exec();
    poll.stop();
    // Read from the atomic before the thread is stopped, while the feeder still exists.
    const qint64 sent = m_feeder->sent;
    thread.quit();
    thread.wait();
    // Exit code 0 comes only from check() after m_doneMs was set, so report() always sees a
    // finished run.
    if (code == 0)
        return report(center);
    printf("app intake: FAILED: %s; %lld of %lld messages taken, %lld sent\n", qPrintable(m_failure),
           static_cast<long long>(m_taken.load()), static_cast<long long>(m_total),
           static_cast<long long>(sent));
    fflush(stdout);
    return 1;
}

inline int IntakeRun::report(const ControlCenterApp &center)
{
    // Clamped to 1 ms against division by zero; e.g. 100000 messages in 8000 ms give 12500 msg/s.
    const double seconds = double(std::max<qint64>(m_doneMs, 1)) / 1000.0;
    const double rate = double(m_total) / seconds;
    QStringList rss;
    // KiB to MB by integer division, e.g. 204800 KiB prints 200.
    for (qint64 kb : qAsConst(m_rssAt))
        rss << QString::number(kb / 1024);
    const int rows = center.mainWindow()->historyModel()->rowCount();
    printf(
        "app intake: %lld messages, %.0f msg/s (aim >= 10,000), rss at 1/3, 2/3, all: %s MB, peak %lld MB\n",
        static_cast<long long>(m_total), rate, qPrintable(rss.join(QLatin1Char('/'))),
        static_cast<long long>(procStatusKb("VmHWM:") / 1024));
    printf("    %.2f s; the History holds %d rows (depth 100,000); it also took %lld echoes of the feeder's "
           "commands (%.0f records/s in all)\n",
           seconds, rows, static_cast<long long>(m_echoes), double(m_total + m_echoes) / seconds);
    // Needs all three samples; flat when the last stays within 105 % of the one at 2/3, e.g.
    // 200000 KiB allows up to 210000 KiB.
    const bool flat = m_rssAt.size() == 3 && m_rssAt.at(2) <= m_rssAt.at(1) * 21 / 20;
    printf("    memory %s once the History is full\n", flat ? "flat (within 5 %)" : "NOT flat");
    return 0;
}

} // namespace bench_app
