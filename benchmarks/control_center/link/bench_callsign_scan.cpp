// The callsign chooser at volume: a regular log of 320,000 lines, each with its own callsign, is
// scanned, the chooser's table filled and read back with every callsign checked, and every line
// imported. Prints the time of each step.
// Run: build/benchmarks/bench_callsign_scan [lines]

#include "callsign_table.h"
#include "log_importer.h"
#include "regular_log_format.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTableWidget>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int lines = argc > 1 ? std::atoi(argv[1]) : 320000;
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());

    QFile f(QStringLiteral("calls.csv"));
    f.open(QIODevice::WriteOnly);
    f.write((RegularLogFormat::header() + QLatin1Char('\n')).toUtf8());
    const QDateTime t0 = QDateTime::currentDateTimeUtc();
    QByteArray chunk;
    for (int i = 0; i < lines; ++i) {
        telbus_message m;
        m.msg_id = 0x100;
        m.src = 0x2A;
        m.dst = 1;
        const QByteArray data(4, char(i));
        m.setData(data);
        tgs_telbus_to_app_t h;
        h.time_ms = quint64(t0.toMSecsSinceEpoch() + i);
        chunk += RegularLogFormat::rawLine(m, data, h, QStringLiteral("CS%1").arg(i), t0).toUtf8() + '\n';
        if (chunk.size() > (1 << 20)) {
            f.write(chunk);
            chunk.clear();
        }
    }
    f.write(chunk);
    f.close();

    int imported = 0;
    LogImporter importer(nullptr, [&](const LogImportMessage &) { ++imported; });
    QElapsedTimer timer;
    timer.start();
    // the scan, too, reads in slices between turns of the event loop and says when it is through
    QStringList found;
    {
        QEventLoop loop;
        QObject::connect(&importer, &LogImporter::callsignScanFinished, &loop, [&](const QStringList &c) {
            found = c;
            loop.quit();
        });
        if (importer.startCallsignScan({QStringLiteral("calls.csv")}))
            loop.exec();
    }
    const double scanS = timer.nsecsElapsed() / 1e9;
    timer.restart();
    QTableWidget table;
    CallsignTable::fill(&table, found);
    const QStringList chosen = CallsignTable::chosen(&table);
    const double tableS = timer.nsecsElapsed() / 1e9;
    timer.restart();
    // the import reads in slices between turns of the event loop and says when it is through
    int handed = -1;
    QEventLoop loop;
    QObject::connect(&importer, &LogImporter::importFinished, &loop, [&](int n) {
        handed = n;
        loop.quit();
    });
    importer.importCallsigns(chosen);
    if (handed < 0)
        loop.exec();
    const double importS = timer.nsecsElapsed() / 1e9;
    std::printf("callsign scan: %d lines (%.1f MB), %d callsigns in %.2f s; table filled and read in %.2f s; "
                "%d messages imported in %.2f s\n",
                lines, double(QFileInfo(QStringLiteral("calls.csv")).size()) / 1e6, int(found.size()), scanS,
                tableS, handed, importS);
    return found.size() == lines && imported == lines ? 0 : 1;
}
