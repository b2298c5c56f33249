// The message logs at volume: a regular log of 1,000,000 lines over 20 message ids converted
// into structured logs, and a 100,000-line log imported into a History model. Prints lines/s.
// Then two logs written while the History's intake was off, which hold commands' hand-out lines
// only, imported to their end: 100,000 hand-outs then their outcomes in reverse order, and 99,999
// hand-outs then 500,000 outcome lines of other commands. Then logs of commands whose keys collide
// in a plain hash (source, destination and id; data with one CRC-32C), each handed out then
// answered in the same order, and one command handed out 99,999 times with its outcomes dated
// 2 min earlier. Prints the seconds each takes.

#include "log_importer.h"
#include "read_only_table_model.h"
#include "regular_log_format.h"
#include "structured_log_converter.h"
#include "structured_log_writer.h"
#include "telbus_data_model.h"
#include "telbus_table_record.h"
#include "tree_model.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPair>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr int Ids = 20;

void writeFixture()
{
    QDir().mkpath(QStringLiteral("resources/devices"));
    QDir().mkpath(QStringLiteral("resources/maps"));
    QFile dev(QStringLiteral("resources/devices/eps.xml"));
    dev.open(QIODevice::WriteOnly);
    QTextStream d(&dev);
    d << "<?xml version=\"1.0\"?>\n<Device><DevModel>EPS</DevModel>\n";
    for (int i = 0; i < Ids; ++i)
        d << "<Packet><PacType>datain</PacType><PacId>0x" << QString::number(0x100 + i, 16)
          << "</PacId><PacName>T</PacName><PacDesc>t</PacDesc><DataLen>8</DataLen>"
             "<Field><FldType>uint</FldType><FldOffset>0</FldOffset><FldLen>16</FldLen><FldName>V</"
             "FldName><FldValue>0</FldValue></Field>"
             "<Field><FldType>int</FldType><FldOffset>16</FldOffset><FldLen>16</FldLen><FldName>I</"
             "FldName><FldValue>0</FldValue></Field>"
             "<Field><FldType>uint</FldType><FldOffset>32</FldOffset><FldLen>32</FldLen><FldName>T</"
             "FldName><FldValue>0</FldValue></Field>"
             "</Packet>\n";
    d << "</Device>\n";
    dev.close();
    QFile map(QStringLiteral("resources/maps/map.xml"));
    map.open(QIODevice::WriteOnly);
    map.write(
        "<?xml version=\"1.0\"?><Orbitak><OrbitakName>S</OrbitakName><OrbitakDesc>s</OrbitakDesc>"
        "<CenterAddr>0x01</CenterAddr><System><SysName>S</SysName><SysDesc>s</SysDesc><Module><ModName>M"
        "</ModName><ModDesc>m</ModDesc><Device><DevModel>EPS</DevModel><DevName>eps</DevName><DevDesc>d"
        "</DevDesc><DevAddress>0x2A</DevAddress></Device></Module></System></Orbitak>\n");
}

void writeRegularLog(const QString &path, int lines)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write((RegularLogFormat::header() + QLatin1Char('\n')).toUtf8());
    const QDateTime t0 = QDateTime::currentDateTimeUtc();
    tgs_telbus_to_app_t h;
    QByteArray chunk;
    for (int i = 0; i < lines; ++i) {
        telbus_message m;
        m.msg_id = quint16(0x100 + i % Ids);
        m.src = 0x2A;
        m.dst = 1;
        QByteArray data(8, '\0');
        for (int b = 0; b < 8; ++b)
            data[b] = char(i >> (b % 4 * 8));
        m.setData(data);
        h.time_ms = quint64(t0.toMSecsSinceEpoch() + i);
        chunk += RegularLogFormat::rawLine(m, data, h, QString(), t0).toUtf8() + '\n';
        if (chunk.size() > (1 << 20)) {
            f.write(chunk);
            chunk.clear();
        }
    }
    f.write(chunk);
}

// Command lines of 0x10 to 0x2A, each command told apart by its data (its number): hand-outs
// number 0 to handOuts - 1, a tenth of a millisecond apart, then, 10 s after the first, the
// outcome lines ("OK") of the commands numbered by outcome(k) in that order, as close.
void writeCommandLog(const QString &path, int handOuts, int outcomes,
                     const std::function<quint32(int)> &outcome)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    QByteArray chunk = (RegularLogFormat::header() + QLatin1Char('\n')).toUtf8();
    const QDateTime t0(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);
    auto add = [&](quint32 number, qint64 ms, const QString &status) {
        telbus_message m;
        m.msg_id = 0x10;
        m.src = 1;
        m.dst = 0x2A;
        QByteArray data(4, '\0');
        qToLittleEndian<quint32>(number, data.data());
        m.setData(data);
        chunk += RegularLogFormat::line(t0.addMSecs(ms), QString(), 1, m, data, status).toUtf8() + '\n';
        if (chunk.size() > (1 << 20)) {
            f.write(chunk);
            chunk.clear();
        }
    };
    for (int i = 0; i < handOuts; ++i)
        add(quint32(i), i / 10, QString());
    for (int k = 0; k < outcomes; ++k)
        add(outcome(k), 10000 + k / 10, QStringLiteral("OK"));
    f.write(chunk);
}

// Commands handed out a tenth of a millisecond apart, then, 10 s after the first, their outcome
// lines ("OK") in the same order, as close; or, with back, the outcomes 2 min before their
// hand-outs. Blocks of such lines follow each other 20 s apart (so that the hand-outs that wait
// stay below the lines held at most). command(i) fills the i-th command's header and data.
void writePairedLog(const QString &path, int blocks, int commands, bool back,
                    const std::function<void(int, telbus_message *, QByteArray *)> &command)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    QByteArray chunk = (RegularLogFormat::header() + QLatin1Char('\n')).toUtf8();
    const QDateTime t0(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);
    auto add = [&](int i, qint64 ms, const QString &status) {
        telbus_message m;
        QByteArray data;
        command(i, &m, &data);
        m.setData(data);
        chunk += RegularLogFormat::line(t0.addMSecs(ms), QString(), 1, m, data, status).toUtf8() + '\n';
        if (chunk.size() > (1 << 20)) {
            f.write(chunk);
            chunk.clear();
        }
    };
    for (int b = 0; b < blocks; ++b) {
        const int first = b * commands;
        const qint64 start = b * 20000;
        for (int i = 0; i < commands; ++i)
            add(first + i, start + (back ? 130000 : 0) + i / 10, QString());
        for (int k = 0; k < commands; ++k)
            add(first + k, start + 10000 + k / 10, QStringLiteral("OK"));
    }
    f.write(chunk);
}

// Source s, destination 0xA (0xB from 32768), id 2s: the packed header XORed with itself shifted
// right by 31 is the same for all; each block of 65536 has data of its own.
void collidingAddresses(int i, telbus_message *m, QByteArray *data)
{
    const int s = i % 65536;
    m->src = quint16(s);
    m->dst = s < 32768 ? 0xA : 0xB;
    m->msg_id = quint16(2 * s);
    *data = QByteArray(4, char(i / 65536));
}

quint32 crc32c(quint32 crc, const QByteArray &data)
{
    for (const char c : data) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0x82F63B78u & (0u - (crc & 1u)));
    }
    return crc;
}

// Four bytes of the number, then the CRC-32C register after them: all end with the register at 0.
void collidingData(int i, telbus_message *m, QByteArray *data)
{
    m->src = 1;
    m->dst = 0x2A;
    m->msg_id = 0x10;
    *data = QByteArray(8, '\0');
    qToLittleEndian<quint32>(quint32(i), data->data());
    qToLittleEndian<quint32>(crc32c(0, data->left(4)), data->data() + 4);
}

// Imports path to its end with a sink that only counts: the messages and the seconds it took.
QPair<int, double> timeImport(const QString &path)
{
    int messages = 0;
    LogImporter importer(nullptr, [&](const LogImportMessage &) { ++messages; });
    int finished = -1;
    QObject::connect(&importer, &LogImporter::importFinished, [&](int n) { finished = n; });
    QElapsedTimer timer;
    timer.start();
    importer.importFiles({path});
    while (finished < 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return {messages, timer.nsecsElapsed() / 1e9};
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    writeFixture();
    TelbusDataModel data;
    data.loadAllDevices();
    TreeModel tree(&data, {QStringLiteral("resources/maps/map.xml")});

    const int convertLines = 1000000;
    writeRegularLog(QStringLiteral("big.csv"), convertLines);
    StructuredLogWriter writer(&tree);
    writer.setFolder(QStringLiteral("structured"));
    StructuredLogConverter converter(&writer);
    QElapsedTimer timer;
    timer.start();
    const int written = converter.convert(QStringLiteral("big.csv"));
    const double convertS = timer.nsecsElapsed() / 1e9;
    std::printf("convert: %d lines -> %d structured lines in %.2f s: %.0f lines/s (aim: 200000)\n",
                convertLines, written, convertS, convertLines / convertS);

    const int importLines = 100000;
    writeRegularLog(QStringLiteral("import.csv"), importLines);
    ReadOnlyTableModel history(&tree);
    history.setMaxDepth(100000);
    LogImporter importer(nullptr, [&](const LogImportMessage &m) {
        auto rec = history.recordFromServer(m.header, m.msg.data, m.callsign);
        rec->live = false;
        history.appendRecordCopy(rec);
    });
    // The import reads in slices between event-loop turns: time it to its end, and note the
    // longest time the event loop waited for a slice.
    int imported = -1;
    QObject::connect(&importer, &LogImporter::importFinished, [&](int n) { imported = n; });
    qint64 longestGapMs = 0;
    QElapsedTimer sinceTick;
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout,
                     [&] { longestGapMs = std::max(longestGapMs, sinceTick.restart()); });
    timer.restart();
    sinceTick.start();
    tick.start();
    importer.importFiles({QStringLiteral("import.csv")});
    while (imported < 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double importS = timer.nsecsElapsed() / 1e9;
    std::printf("import: %d lines -> %d History rows in %.2f s: %.0f lines/s (aim: under 2 s); "
                "a 10 ms timer waited at most %lld ms\n",
                imported, history.count(), importS, imported / importS, longestGapMs);
    // The figures mean nothing when lines were lost on the way.
    if (written != convertLines || imported != importLines || history.count() != importLines) {
        std::printf("FAILED: %d of %d lines converted, %d of %d imported, %d History rows\n", written,
                    convertLines, imported, importLines, history.count());
        return 1;
    }

    // The hand-outs wait for their outcomes; the 100,000 lines held at most let the first
    // command go without one, and its outcome comes last on its own.
    writeCommandLog(QStringLiteral("reversed.csv"), 100000, 100000, [](int k) { return quint32(99999 - k); });
    const QPair<int, double> reversed = timeImport(QStringLiteral("reversed.csv"));
    std::printf("pairing: 100000 hand-outs, then their outcomes in reverse order -> %d messages in %.2f s "
                "(aim: under 10 s)\n",
                reversed.first, reversed.second);
    writeCommandLog(QStringLiteral("unmatched.csv"), 99999, 500000,
                    [](int k) { return quint32(100000 + k); });
    const QPair<int, double> unmatched = timeImport(QStringLiteral("unmatched.csv"));
    std::printf("pairing: 99999 hand-outs, then 500000 outcomes of other commands -> %d messages in %.2f s "
                "(aim: under 10 s)\n",
                unmatched.first, unmatched.second);
    if (reversed.first != 100001 || unmatched.first != 599999) {
        std::printf("FAILED: %d of 100001 and %d of 599999 messages\n", reversed.first, unmatched.first);
        return 1;
    }

    // Keys that collide in a plain hash whatever its seed, and a log whose time went back.
    struct Paired
    {
        const char *name;
        const char *file;
        int blocks;
        int commands;
        bool back;
        std::function<void(int, telbus_message *, QByteArray *)> command;
    };
    const Paired paired[] = {
        {"65536 commands whose source, destination and id share a hash", "addresses.csv", 1, 65536, false,
         collidingAddresses},
        {"four classes of 65536 such commands", "addresses4.csv", 4, 65536, false, collidingAddresses},
        {"65536 commands whose data share a CRC-32C", "crc.csv", 1, 65536, false, collidingData},
        {"one command handed out 99999 times, its outcomes 2 min earlier", "back.csv", 1, 99999, true,
         [](int, telbus_message *m, QByteArray *data) {
             m->src = 1;
             m->dst = 0x2A;
             m->msg_id = 0x10;
             *data = QByteArray::fromHex("01000200");
         }},
    };
    for (const Paired &p : paired) {
        const QString file = QString::fromLatin1(p.file);
        writePairedLog(file, p.blocks, p.commands, p.back, p.command);
        const QPair<int, double> r = timeImport(file);
        std::printf("pairing: %s (%.1f MB) -> %d messages in %.2f s (aim: under 10 s)\n", p.name,
                    QFileInfo(file).size() / 1e6, r.first, r.second);
        const int expected = p.blocks * p.commands * (p.back ? 2 : 1);
        if (r.first != expected) {
            std::printf("FAILED: %d of %d messages\n", r.first, expected);
            return 1;
        }
        QFile::remove(file);
    }
    return 0;
}
