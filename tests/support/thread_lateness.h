#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QString>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

// What a thread spent, as the kernel counts it for that thread: nanoseconds on a processor and
// waiting for one (its run queue). Zeros where the kernel does not tell.
struct ThreadTimes
{
    qint64 runNs = 0;
    qint64 waitNs = 0;

    // This thread, under /proc.
    static QByteArray thisTask()
    {
        return QByteArray("/proc/self/task/") + QByteArray::number(qlonglong(::syscall(SYS_gettid)));
    }
    static ThreadTimes of(const QByteArray &task)
    {
        QFile f(QString::fromLatin1(task + "/schedstat"));
        ThreadTimes t;
        if (!f.open(QIODevice::ReadOnly))
            return t;
        const QList<QByteArray> fields = f.readAll().simplified().split(' ');
        t.runNs = fields.value(0).toLongLong();
        t.waitNs = fields.value(1).toLongLong();
        return t;
    }
};

// A timer on the thread that makes it, and how late its ticks came of that thread's own doing: the
// wall-clock lateness less the machine's share. The machine's share is the time the thread waited
// for a processor meanwhile or, where the whole machine stalled, the longest gap of a reference
// thread that only sleeps and wakes every 10 ms. A thread that works too long and one that blocks
// (a synchronous wait, a blocking read) are both late of their own; a busy machine is not.
class LatenessProbe
{
public:
    // `lateMs`: a tick late by more than this of the thread's own counts in lateTicks().
    explicit LatenessProbe(int intervalMs, qint64 lateMs = 100)
        : m_task(ThreadTimes::thisTask()), m_interval(intervalMs), m_lateMs(lateMs)
    {
        m_reference = std::thread([this] {
            auto last = std::chrono::steady_clock::now();
            while (!m_stop.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                const auto now = std::chrono::steady_clock::now();
                const qint64 gap = std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count();
                qint64 seen = m_referenceGap.load();
                while (gap > seen && !m_referenceGap.compare_exchange_weak(seen, gap)) {
                }
                last = now;
            }
        });
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(intervalMs);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { tick(); });
        m_clock.start();
        m_times = ThreadTimes::of(m_task);
        m_timer.start();
    }
    ~LatenessProbe()
    {
        m_timer.stop();
        m_stop = true;
        m_reference.join();
    }
    LatenessProbe(const LatenessProbe &) = delete;
    LatenessProbe &operator=(const LatenessProbe &) = delete;

    // Stops ticking; the stretch since the last tick counts as one more.
    void stop()
    {
        if (!m_timer.isActive())
            return;
        m_timer.stop();
        tick();
    }
    // to count something on the same ticks
    const QTimer *timer() const { return &m_timer; }
    // the latest tick of the thread's own, and with the machine's delays
    qint64 worst() const { return m_worst; }
    qint64 worstRaw() const { return m_worstRaw; }
    int ticks() const { return m_ticks; }
    int lateTicks() const { return m_lateTicks; }
    // the most processor time the thread spent between two ticks
    qint64 mostRun() const { return m_mostRun; }
    // all the time the thread waited for a processor
    qint64 waited() const { return m_waited; }
    // The figures, for a failure message or the test's log.
    QString summary() const
    {
        return QStringLiteral("a %1 ms timer: worst tick %2 ms late of the thread's own (%3 ms in all), %4 of %5 "
                              "ticks over %6 ms, at most %7 ms of processor time between two ticks, "
                              "%8 ms waiting for a processor")
            .arg(m_interval)
            .arg(m_worst)
            .arg(m_worstRaw)
            .arg(m_lateTicks)
            .arg(m_ticks)
            .arg(m_lateMs)
            .arg(m_mostRun)
            .arg(m_waited);
    }

private:
    void tick()
    {
        const qint64 now = m_clock.elapsed();
        const ThreadTimes times = ThreadTimes::of(m_task);
        const qint64 late = now - m_last - m_interval;
        const qint64 waited = (times.waitNs - m_times.waitNs) / 1000000;
        const qint64 machine = qMax<qint64>(waited, m_referenceGap.exchange(0) - 10);
        const qint64 own = late - qMax<qint64>(0, machine);
        m_worstRaw = qMax(m_worstRaw, late);
        m_worst = qMax(m_worst, own);
        if (own > m_lateMs)
            ++m_lateTicks;
        m_mostRun = qMax(m_mostRun, (times.runNs - m_times.runNs) / 1000000);
        m_waited += waited;
        m_last = now;
        m_times = times;
        ++m_ticks;
    }

    QByteArray m_task; // the watched thread, under /proc
    const int m_interval;
    const qint64 m_lateMs;
    QTimer m_timer;
    QElapsedTimer m_clock;
    std::thread m_reference;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_referenceGap{0};
    ThreadTimes m_times;
    qint64 m_last = 0;
    qint64 m_worst = 0;
    qint64 m_worstRaw = 0;
    qint64 m_mostRun = 0;
    qint64 m_waited = 0;
    int m_ticks = 0;
    int m_lateTicks = 0;
};
