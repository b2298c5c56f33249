// Received messages through the History's intake: decode, map filter, counters, the depth trim at
// 100,000 rows (a thousandth of them at once) and the throttled repaint, offscreen. Prints
// messages/s and memory.

#include "frame_records.h"
#include "proc_status.h"
#include "read_only_table_model.h"
#include "telbus_data_model.h"
#include "telbus_history_dock_widget.h"
#include "tree_model.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtEndian>

#include <ctime>

namespace {

// Resident and peak resident memory in KiB, from /proc.
QPair<long, long> memoryKiB()
{
    return {long(procStatusKb("VmRSS:")), long(procStatusKb("VmHWM:"))};
}

void write(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(content);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const long messages = argc > 1 ? QByteArray(argv[1]).toLong() : 1000000;

    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    write("resources/devices/eps.xml", R"(<?xml version="1.0"?>
<Device><DevModel>EPS</DevModel>
  <Packet><PacType>datain</PacType><PacId>0x21</PacId><PacName>Status</PacName><DataLen>8</DataLen>
    <Field><FldType>uint</FldType><FldOffset>0</FldOffset><FldLen>16</FldLen><FldName>mv</FldName><FldValue>0</FldValue></Field>
    <Field><FldType>int</FldType><FldOffset>16</FldOffset><FldLen>16</FldLen><FldName>temp</FldName><FldValue>0</FldValue></Field>
    <Field><FldType>uint</FldType><FldOffset>32</FldOffset><FldLen>32</FldLen><FldName>uptime</FldName><FldValue>0</FldValue></Field>
  </Packet>
</Device>)");
    write("resources/maps/map.xml", R"(<?xml version="1.0"?>
<Orbitak><OrbitakName>Sat</OrbitakName><CenterAddr>0x01</CenterAddr>
  <System><SysName>Sys</SysName><Module><ModName>Mod</ModName>
    <Device><DevModel>EPS</DevModel><DevName>eps</DevName><DevAddress>0xB</DevAddress></Device>
  </Module></System>
</Orbitak>)");
    TelbusDataModel data;
    data.loadAllDevices();
    TreeModel tree(&data, {QStringLiteral("resources/maps/map.xml")});
    auto history = QSharedPointer<ReadOnlyTableModel>::create(&tree);
    history->setMaxDepth(100000);

    QMainWindow window;
    auto *dock = new TelbusHistoryDockWidget(QStringLiteral("History"), history, &window);
    window.addDockWidget(Qt::BottomDockWidgetArea, dock);
    window.resize(1200, 800);
    window.show();
    dock->setRepaintTimer(true, 50);

    QByteArray payload(8, '\0');
    tgs_telbus_to_app_t head{};
    head.msg_id = 0x21;
    head.src = 0x0B;
    head.dst = 0x01;
    head.dlen = 8;
    head.dir = 0;
    telbus_message msg;

    QElapsedTimer clock;
    clock.start();
    const std::clock_t cpuStart = std::clock();
    long rssAtDepth = 0;
    for (long i = 0; i < messages; ++i) {
        qToLittleEndian<quint32>(quint32(i), reinterpret_cast<uchar *>(payload.data() + 4));
        head.stamp_id = quint64(i) + 1;
        head.time_ms = quint64(1700000000000LL + i);
        dock->slotNewFromUDS(msg, payload, head, QString());
        // The event loop's turn between bursts, as in the running program:
        // repaints, autoscroll.
        if (i % 256 == 0)
            QCoreApplication::processEvents();
        if (i == 150000)
            rssAtDepth = memoryKiB().first;
    }
    QCoreApplication::processEvents();
    const double seconds = clock.nsecsElapsed() / 1e9;
    const double cpuSeconds = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    const auto mem = memoryKiB();

    QTextStream out(stdout);
    out << "History intake: " << messages << " messages in " << seconds << " s, "
        << qRound64(messages / seconds) << " messages/s; " << cpuSeconds << " s of CPU, "
        << qRound64(messages / cpuSeconds) << " messages per CPU second\n";
    out << "rows " << history->count() << ", In " << dock->inCount() << "\n";
    out << "memory: RSS after 150,000 messages " << rssAtDepth << " KiB, at the end " << mem.first
        << " KiB, peak " << mem.second << " KiB\n";
    // The figures mean nothing when a message did not arrive. A full History sheds a thousandth of
    // its depth at once before it takes a row, so it holds depth - depth/1000 + 1 to depth + 1 rows.
    const long depth = 100000;
    const long fewest = messages <= depth ? messages : depth - depth / 1000 + 1;
    const long most = messages <= depth ? messages : depth + 1;
    if (history->count() < fewest || history->count() > most || long(dock->inCount()) != messages) {
        out << "FAILED: expected " << fewest << " to " << most << " rows and " << messages << " In\n";
        return 1;
    }
    return 0;
}
