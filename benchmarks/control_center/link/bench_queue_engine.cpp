// The queue engine sending commands through the real gateway's test connector (loopback on: each
// command comes back at once as the device's answer). Reports how far each send lies from the
// time the engine's timers give it (the previous completion plus the row's delay), commands per
// second, and the process's CPU share while the engine waits for a due time.
//
// bench_queue_engine [commands, default 1000] [delay ms, default 20]

#include "editable_table_model.h"
#include "gateway_process.h"
#include "queue_rows.h"
#include "read_only_table_model.h"
#include "telbus_packet_record.h"
#include "telbus_queue.h"
#include "telbus_table_record.h"
#include "tgd_tcp_client.h"

#include <QApplication>
#include <QDateTime>
#include <QTest>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

namespace {

using RecordPtr = QSharedPointer<TelbusTableRecord>;

RecordPtr row(bool reply, quint16 id, double delay)
{
    // The loopback answer is the command itself coming in: same id, from the same source.
    RecordPtr r = queueRow(reply, id, 1, 0x22);
    r->packetHeader.PacId = id;
    if (!reply)
        r->setData(QByteArray(8, '\x5a'));
    r->delay = delay;
    return r;
}

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

qint64 percentile(QList<qint64> v, double p)
{
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.at(std::min(int(p * double(v.size())), int(v.size()) - 1));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int commands = argc > 1 ? std::max(1, atoi(argv[1])) : 1000;
    const int delayMs = argc > 2 ? std::max(1, atoi(argv[2])) : 20;

    GatewayProcess gateway;
    if (!gateway.start({{"Interface", "TEST"}, {"TestConnectorLoopback", "1"}, {"MaxTCPClients", "0"}})) {
        fprintf(stderr, "the gateway did not start\n");
        return 1;
    }
    TgdTcpClient link(QStringLiteral("127.0.0.1"), gateway.port);
    ReadOnlyTableModel history(nullptr);
    history.setMaxDepth(10000);
    EditableTableModel queue(nullptr);
    for (int i = 0; i < commands; ++i) {
        const quint16 id = quint16(0x0A00 + (i % 200));
        queue.appendRecordCopy(row(false, id, delayMs / 1000.0));
        queue.appendRecordCopy(row(true, id, 0));
    }
    QObject::connect(&history, &TelbusTableModel::signalSendFromHistory, &link,
                     &TgdTcpClient::can_send_from_que);
    link.startClient();
    if (!QTest::qWaitFor([&] { return link.shownHwState() == TelbusTCPclient::HwConnOk; }, 10000)) {
        fprintf(stderr, "the link did not come up\n");
        return 1;
    }

    TelbusQueue engine(nullptr, &queue, 100, 250);
    QList<qint64> sendAt;     // every first send of a command
    QList<qint64> completeAt; // every completion
    int resends = 0;
    RecordPtr last;
    QObject::connect(&engine, &TelbusQueue::signalSendFromQueue, &history, [&](RecordPtr r) {
        if (r == last) {
            ++resends;
        } else {
            last = r;
            sendAt << QDateTime::currentMSecsSinceEpoch();
        }
        history.slotInsertFromQue(r);
    });
    QObject::connect(&link, &TgdTcpClient::telbus_RX_message, &engine,
                     [&](telbus_message, QByteArray data, tgs_telbus_to_app_t head, QString callsign) {
                         if (head.tag != 0)
                             return;
                         const int before = queue.count();
                         engine.replyReceived(history.recordFromServer(head, data, callsign));
                         if (queue.count() < before)
                             completeAt << QDateTime::currentMSecsSinceEpoch();
                     });
    bool done = false;
    QObject::connect(&engine, &TelbusQueue::signalRunFinished, &app, [&] { done = true; });

    const double cpu0 = cpuSeconds();
    const qint64 start = QDateTime::currentMSecsSinceEpoch();
    engine.run();
    (void)QTest::qWaitFor([&] { return done; }, 600000); // printed below
    const qint64 wall = QDateTime::currentMSecsSinceEpoch() - start;
    const double cpuRun = cpuSeconds() - cpu0;

    // When the engine should send: the first command at the run's start plus its delay, each later
    // one when the one before it completed, plus its delay.
    QList<qint64> drift;
    for (int i = 0; i < sendAt.size(); ++i) {
        const qint64 expected = (i == 0 ? start : completeAt.value(i - 1, start)) + delayMs;
        drift << sendAt.at(i) - expected;
    }
    QList<qint64> absDrift;
    for (qint64 d : drift)
        absDrift << std::abs(d);

    // Waiting: one command due in 3 s; nothing else happens meanwhile.
    EditableTableModel idle(nullptr);
    idle.appendRecordCopy(row(false, 0x0B00, 3.0));
    TelbusQueue waiting(nullptr, &idle, 100, 250);
    bool sent = false;
    QObject::connect(&waiting, &TelbusQueue::signalSendFromQueue, &app, [&] { sent = true; });
    const double cpu1 = cpuSeconds();
    const qint64 w0 = QDateTime::currentMSecsSinceEpoch();
    waiting.run();
    (void)QTest::qWaitFor([&] { return sent; }, 10000);
    const qint64 waited = QDateTime::currentMSecsSinceEpoch() - w0;
    const double cpuWait = cpuSeconds() - cpu1;

    printf("commands %d (completed %d, resent %d), delay %d ms, %s\n", commands, int(completeAt.size()),
           resends, delayMs, done ? "run completed" : "run did NOT complete");
    printf("commands/s: %.1f  (wall %.2f s)\n", 1000.0 * sendAt.size() / double(std::max<qint64>(wall, 1)),
           wall / 1000.0);
    printf("send time minus timer time, ms: median %lld, p99 %lld, max %lld (|drift| p99 %lld)\n",
           static_cast<long long>(percentile(drift, 0.5)), static_cast<long long>(percentile(drift, 0.99)),
           static_cast<long long>(percentile(drift, 1.0)),
           static_cast<long long>(percentile(absDrift, 0.99)));
    printf("process CPU during the run: %.1f %%\n", 100.0 * cpuRun / (wall / 1000.0));
    printf("process CPU while waiting %.2f s for a due time: %.2f %% (%s after %lld ms, due 3000)\n",
           waited / 1000.0, 100.0 * cpuWait / (waited / 1000.0), sent ? "sent" : "NOT sent",
           static_cast<long long>(waited));
    return done && sent ? 0 : 1;
}
