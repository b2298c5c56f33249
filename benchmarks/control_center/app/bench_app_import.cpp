// A large log import while the control center runs: a regular log of received telemetry (300,000
// lines by default) imported with File > Open log (through LogImporter) into the shown History
// (depth 100,000, the window shown offscreen, one rack of live plots), while a second client of the
// real zelmont_server sends commands that its test connector hands back as live telemetry at a
// steady rate. Measured from outside the import: the longest wait of a 5 ms timer for the event
// loop, while the History was filling and once it was full; the import's lines per second; the
// live messages taken per second meanwhile; the History's rows at the end, against the depth rule
// (depth - depth/1000 + 1 to depth + 1).
//
// QT_QPA_PLATFORM=offscreen bench_app_import [lines, default 300000] [live messages/s, default 1000]
//                                           [time limit s, default 300] [racks, default 1]

#include "bench_app_feeder.h"
#include "bench_app_resources.h"
#include "control_center_app.h"
#include "gateway_process.h"
#include "main_window.h"
#include "quiet_operator_dialogs.h"
#include "read_only_table_model.h"
#include "regular_log_format.h"
#include "telbus_history_dock_widget.h"
#include "telbus_table_record.h"
#include "tgd_tcp_client.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <functional>

namespace {

using namespace bench_app;

constexpr int Depth = 100000;

// Runs the event loop until pred holds or ms have passed.
bool waitFor(const std::function<bool()> &pred, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return pred();
}

// The old log: received packets of the generated device, one millisecond apart, as the control
// center writes them.
bool writeOldLog(const QString &path, int lines)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray text = RegularLogFormat::header().toUtf8() + '\n';
    const QDateTime start(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);
    for (int i = 0; i < lines; ++i) {
        telbus_message msg;
        msg.msg_id = quint16(receivedPacketId(i % FedPackets));
        msg.src = quint16(BenchAddress);
        msg.dst = quint16(CenterAddress);
        QByteArray data(DataBytes, '\0');
        for (int k = 0; k < FieldsPerPacket; ++k)
            qToLittleEndian<quint16>(quint16((i + k) % 30000), data.data() + 2 * k);
        msg.setData(data);
        text += RegularLogFormat::line(start.addMSecs(i), QString(), 0, msg, data, QStringLiteral("RXOK"))
                    .toUtf8();
        text += '\n';
        if (text.size() > (1 << 20)) {
            if (f.write(text) != text.size())
                return false;
            text.clear();
        }
    }
    return f.write(text) == text.size();
}

// The longest gap between the ticks of a 5 ms timer, kept apart for a History still filling and a
// full one, with the count of gaps above 100 ms.
class StallMeter : public QObject
{
public:
    explicit StallMeter(std::function<bool()> full) : m_full(std::move(full))
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
    }
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    void stop()
    {
        tick();
        m_timer.stop();
    }
    double fillingMs = 0;
    double fullMs = 0;
    int over100 = 0;

private:
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        const double gap = double(now - m_last) / 1e6;
        m_last = now;
        double &longest = m_full() ? fullMs : fillingMs;
        longest = std::max(longest, gap);
        over100 += gap > 100 ? 1 : 0;
    }
    std::function<bool()> m_full;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
};

// Times every event the GUI thread handles from its event loop (nested deliveries count within
// their outer one) in the thread's CPU time, which waits for a loaded machine's CPU do not swell:
// the longest one, and what it was, for a History still filling and a full one.
class TimedApplication : public QApplication
{
public:
    using QApplication::QApplication;
    std::function<bool()> full;
    struct Longest
    {
        double ms = 0;
        QByteArray what;
    } filling, atDepth;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!full || m_depth > 0)
            return QApplication::notify(receiver, event);
        ++m_depth;
        // The receiver may be gone afterwards (a deferred delete).
        const char *name = receiver->metaObject()->className();
        const int type = int(event->type());
        const double start = threadCpuMs();
        const bool result = QApplication::notify(receiver, event);
        const double ms = threadCpuMs() - start;
        --m_depth;
        Longest &longest = full() ? atDepth : filling;
        if (ms > longest.ms) {
            longest.ms = ms;
            longest.what = QByteArray(name) + " event " + QByteArray::number(type);
        }
        return result;
    }

private:
    static double threadCpuMs()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    }
    int m_depth = 0;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication app(argc, argv);
    const int lines = argc > 1 ? std::max(1, atoi(argv[1])) : 300000;
    const int rate = argc > 2 ? std::max(1, atoi(argv[2])) : 1000;
    const int limitMs = (argc > 3 ? std::max(1, atoi(argv[3])) : 300) * 1000;
    const int racks = argc > 4 ? std::max(0, atoi(argv[4])) : 1;

    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    QString error;
    if (!writeWorkingDirectory(QStringLiteral(ZELMONT_SOURCE_DIR "/resources"), racks, &error) ||
        !writeOldLog(QStringLiteral("old.csv"), lines)) {
        printf("import: FAILED: %s\n", qPrintable(error.isEmpty() ? QStringLiteral("cannot write") : error));
        return 1;
    }

    GatewayProcess gateway;
    if (!gateway.start({{"Interface", "TEST"}, {"TestConnectorLoopback", "1"}, {"MaxTCPClients", "0"}})) {
        printf("import: FAILED: the gateway did not start\n");
        return 1;
    }
    QObject::connect(&gateway.process, &QProcess::readyRead, [&] { gateway.process.readAll(); });

    auto *dialogs = new QuietOperatorDialogs;
    ControlCenterApp center;
    center.setOperatorDialogs(std::unique_ptr<OperatorDialogs>(dialogs));
    if (!center.start({app.applicationFilePath(), QStringLiteral("serverAddress"),
                       QStringLiteral("127.0.0.1"), QStringLiteral("serverPort"),
                       QString::number(gateway.port), QStringLiteral("HistoryDepth"),
                       QString::number(Depth)})) {
        printf("import: FAILED: start-up ended with %d\n", center.exitCode());
        return 1;
    }
    MainWindow *w = center.mainWindow();
    const QSharedPointer<ReadOnlyTableModel> history = w->historyModel();

    std::atomic<qint64> taken{0};
    QObject::connect(center.link(), &TgdTcpClient::telbus_RX_message, &app,
                     [&](telbus_message, QByteArray, tgs_telbus_to_app_t head, QString) {
                         if (head.dir == 0)
                             ++taken;
                     });
    int imported = 0;
    QObject::connect(w->historyDock(), &TelbusHistoryDockWidget::signalImportedMsg, &app,
                     [&] { ++imported; });

    QThread thread;
    auto *feeder = new Feeder(gateway.port, qint64(rate) * (limitMs / 1000 + 60), taken, 5000);
    feeder->setRate(rate);
    feeder->moveToThread(&thread);
    QObject::connect(&thread, &QThread::finished, feeder, &QObject::deleteLater);
    thread.start();
    auto stopFeeder = [&] {
        thread.quit();
        thread.wait();
    };
    if (!waitFor([&] { return center.link()->shownHwState() == TelbusTCPclient::HwConnOk; }, 15000)) {
        printf("import: FAILED: the control center's link did not come up\n");
        stopFeeder();
        return 1;
    }
    QMetaObject::invokeMethod(
        feeder, [feeder] { feeder->begin(); }, Qt::QueuedConnection);
    if (!waitFor([&] { return bool(feeder->identified); }, 15000)) {
        printf("import: FAILED: the gateway did not identify the feeder\n");
        stopFeeder();
        return 1;
    }
    QMetaObject::invokeMethod(
        feeder, [feeder] { feeder->go(); }, Qt::QueuedConnection);
    // Live traffic for a second before the import starts.
    if (!waitFor([&] { return taken >= rate; }, 15000)) {
        printf("import: FAILED: no live traffic came in\n");
        stopFeeder();
        return 1;
    }

    bool full = false;
    auto isFull = [&] { return full = full || history->count() >= Depth; };
    StallMeter stalls(isFull);
    app.full = isFull;
    const qint64 takenBefore = taken;
    dialogs->multiFileAnswers = {QStringList{QStringLiteral("old.csv")}};
    QElapsedTimer importClock;
    importClock.start();
    stalls.start();
    w->openLog();
    const bool done = waitFor([&] { return imported >= lines || feeder->failed; }, limitMs);
    const double importSec = double(importClock.nsecsElapsed()) / 1e9;
    stalls.stop();
    app.full = nullptr;
    const qint64 liveDuring = taken - takenBefore;
    const bool dropped = feeder->failed;
    stopFeeder();

    const int rows = history->count();
    printf("import: %d lines into a History of depth %d (%d racks) in %.2f s, %.0f lines/s, while %lld live "
           "messages "
           "came in (%.0f/s; fed at %d/s)\n",
           imported, Depth, racks, importSec, imported / importSec, static_cast<long long>(liveDuring),
           double(liveDuring) / importSec, rate);
    printf("    longest wait of a 5 ms timer: %.1f ms while the History filled, %.1f ms once it was full "
           "(aim <= 100 ms); %d waits over 100 ms\n",
           stalls.fillingMs, stalls.fullMs, stalls.over100);
    printf("    longest event handled by the GUI thread, in its CPU time: %.1f ms while the History filled "
           "(%s), %.1f ms once it was full (%s)\n",
           app.filling.ms, app.filling.what.constData(), app.atDepth.ms, app.atDepth.what.constData());
    printf("    the History holds %d rows at the end\n", rows);
    // The figures mean nothing when the work did not happen in full.
    if (!done || dropped || imported != lines || rows < Depth - Depth / 1000 + 1 || rows > Depth + 1) {
        printf("import: FAILED: %d of %d lines imported%s; %d rows (expected %d to %d)\n", imported, lines,
               dropped ? ", the gateway dropped the feeder" : "", rows, Depth - Depth / 1000 + 1, Depth + 1);
        return 1;
    }
    return 0;
}
