// Loading of a large set of device descriptions, decoding of messages, and loading a queue file
// of 100,000 rows.
// Run: build/benchmarks/bench_cc_model [messages] [queue rows]

#include "editable_table_model.h"
#include "telbus_data_model.h"
#include "telbus_field_record.h"
#include "telbus_packet_record.h"
#include "telbus_table_record.h"
#include "tree_model.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// 1,000 packets of 20 fields each, in 10 files.
void writeDescriptions()
{
    // Relative paths resolve inside the temporary directory that main makes current before calling
    // this, so the fixture lands there.
    QDir().mkpath(QStringLiteral("resources/devices"));
    for (int file = 0; file < 10; ++file) {
        // Scheme versions cycle 0, 1, 2 across the ten files, and each file names its own model,
        // BENCH-0 to BENCH-9.
        QByteArray xml = "<?xml version=\"1.0\"?>\n<Device><DevModel>BENCH-" + QByteArray::number(file) +
                         "</DevModel><SchemeVersion>" + QByteArray::number(file % 3) + "</SchemeVersion>\n";
        // Packet ids run 0x100 to 0x163 in every file; even p gives a command packet and odd p a
        // datain one, so packet 0x100 of BENCH-0 is a command.
        for (int p = 0; p < 100; ++p) {
            xml += "<Packet><PacType>" + QByteArray(p % 2 ? "datain" : "command") + "</PacType><PacId>" +
                   QByteArray::number(0x100 + p) + "</PacId><PacName>P" + QByteArray::number(p) +
                   "</PacName><PacDesc>generated</PacDesc><DataLen>40</DataLen>\n";
            // Twenty 16-bit fields at offsets f*16 fill 320 bits, the 40 bytes of DataLen; odd
            // fields are int with value -3, even ones uint with 0x10, and fields 0, 3, 6 and so on
            // are BE while the rest are LE.
            for (int f = 0; f < 20; ++f)
                xml += "<Field><FldType>" + QByteArray(f % 2 ? "int" : "uint") + "</FldType><FldName>F" +
                       QByteArray::number(f) + "</FldName><FldDesc>field</FldDesc><FldOffset>" +
                       QByteArray::number(f * 16) + "</FldOffset><FldLen>16</FldLen><FldByteOrder>" +
                       QByteArray(f % 3 ? "LE" : "BE") + "</FldByteOrder><FldEdit>YES</FldEdit><FldValue>" +
                       QByteArray(f % 2 ? "-3" : "0x10") + "</FldValue></Field>\n";
            xml += "</Packet>\n";
        }
        xml += "</Device>\n";
        QFile out(QStringLiteral("resources/devices/bench%1.xml").arg(file));
        out.open(QIODevice::WriteOnly);
        out.write(xml);
    }
}

// A 32-byte packet of 12 fields of mixed types and alignments.
QSharedPointer<TelbusPacketRecord> decodePacket()
{
    QSharedPointer<TelbusPacketRecord> p(new TelbusPacketRecord);
    p->DataLen = 32;
    struct Layout
    {
        int type;
        uint offset, length;
        int order;
    };
    // Offsets and lengths tile the packet end to end: 0+16=16, 16+16=32, 32+32=64, 64+32=96,
    // 96+64=160, and so on up to the DATA field at 216+40=256, which is 32*8, so every field lies
    // inside DataLen.
    const Layout layouts[] = {{TelbusFieldRecord::UINT, 0, 16, TelbusFieldRecord::LE},
                              {TelbusFieldRecord::INT, 16, 16, TelbusFieldRecord::BE},
                              {TelbusFieldRecord::UINT, 32, 32, TelbusFieldRecord::LE},
                              {TelbusFieldRecord::FLOAT, 64, 32, TelbusFieldRecord::BE},
                              {TelbusFieldRecord::DOUBLE, 96, 64, TelbusFieldRecord::LE},
                              {TelbusFieldRecord::INT, 160, 12, TelbusFieldRecord::LE},
                              {TelbusFieldRecord::UINT, 172, 4, TelbusFieldRecord::LE},
                              {TelbusFieldRecord::BIT, 176, 1, TelbusFieldRecord::LE},
                              {TelbusFieldRecord::BIT, 177, 1, TelbusFieldRecord::LE},
                              {TelbusFieldRecord::UINT, 178, 6, TelbusFieldRecord::LE},
                              {TelbusFieldRecord::TIME_T, 184, 32, TelbusFieldRecord::BE},
                              {TelbusFieldRecord::DATA, 216, 40, TelbusFieldRecord::LE}};
    for (const Layout &s : layouts) {
        TelbusFieldRecord f;
        f.FldType = s.type;
        f.FldOffset = s.offset;
        f.FldLen = s.length;
        f.FldByteOrder = s.order;
        p->addFieldCopy(f);
    }
    return p;
}

// A map with one BENCH-0 device at 0x2A, and a queue file of its commands (packet 0x100, 40 bytes).
void writeQueue(const QString &path, long rows)
{
    // The map and the queue must agree: CenterAddr 0x01 is each row's SRC, DevAddress 0x2A its
    // DST, and BENCH-0 is the model whose packet 0x100 is a 40-byte command.
    QDir().mkpath(QStringLiteral("resources/maps"));
    QFile map(QStringLiteral("resources/maps/map.xml"));
    map.open(QIODevice::WriteOnly);
    map.write("<?xml version=\"1.0\"?><Orbitak><OrbitakName>S</OrbitakName><OrbitakDesc>s</OrbitakDesc>"
              "<CenterAddr>0x01</CenterAddr><System><SysName>S</SysName><SysDesc>s</SysDesc><Module>"
              "<ModName>M</ModName><ModDesc>m</ModDesc><Device><DevModel>BENCH-0</DevModel><DevName>b"
              "</DevName><DevDesc>d</DevDesc><DevAddress>0x2A</DevAddress></Device></Module></System>"
              "</Orbitak>\n");
    QFile out(path);
    out.open(QIODevice::WriteOnly);
    // 40 bytes of 0x11 become 80 hex characters, matching DLEN=0X28, which is 40.
    const QByteArray data = QByteArray(40, '\x11').toHex();
    QByteArray chunk;
    for (long i = 0; i < rows; ++i) {
        // Rows alternate time 1 and 0.5, and the notes carry the row number, so no two rows are
        // identical.
        chunk += "SRC=0X1, DST=0X2A, MSGID=0X100, DLEN=0X28, data:" + data +
                 ", time:" + QByteArray(i % 2 ? "0.5" : "1") + ", notes:row " +
                 QByteArray::number(qlonglong(i)) + "\r\n";
        // Rows are buffered and written once the buffer passes 1 MiB (1,048,576 bytes), which
        // bounds memory at any row count; the write after the loop flushes the remainder.
        if (chunk.size() > (1 << 20)) {
            out.write(chunk);
            chunk.clear();
        }
    }
    out.write(chunk);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Defaults to 1,000,000 decode iterations; atol yields 0 for non-numeric input.
    const long messages = argc > 1 ? atol(argv[1]) : 1000000;
    QTemporaryDir dir;
    // Every relative resources path below, and bench.que, lives in the temporary directory, which
    // is removed along with dir.
    QDir::setCurrent(dir.path());
    writeDescriptions();

    QElapsedTimer timer;
    timer.start();
    TelbusDataModel model;
    model.loadAllDevices();
    // Only model construction and loadAllDevices are timed; writing the files happened before the
    // timer started.
    const qint64 loadMs = timer.elapsed();
    printf("load: %d packets of 20 fields in %lld ms\n", model.packetCount(), static_cast<long long>(loadMs));

    TelbusTableRecord record;
    record.packetDef = decodePacket();
    record.initFieldValues();
    QByteArray bytes(32, '\0');
    // Byte i holds (i*37+11) mod 256; for example, byte 1 is 48 and byte 7 is 270-256=14.
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 37 + 11);
    record.setData(bytes);
    timer.restart();
    long failures = 0;
    for (long i = 0; i < messages; ++i) {
        // Only byte 0 changes, cycling through i mod 256, so each iteration decodes different
        // input without rebuilding the record.
        bytes[0] = char(i);
        record.setData(bytes);
        // A non-empty result from decodeFields counts as a failure.
        if (!record.decodeFields().isEmpty())
            ++failures;
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    printf("decode: %ld messages of a 32-byte, 12-field packet in %.3f s: %.0f messages/s (%ld failures)\n",
           messages, seconds, double(messages) / seconds, failures);

    const long rows = argc > 2 ? atol(argv[2]) : 100000;
    writeQueue(QStringLiteral("bench.que"), rows);
    // The tree is built from the same data model and the map written by writeQueue, so writeQueue
    // has to run first.
    TreeModel tree(&model, QStringList{QStringLiteral("resources/maps/map.xml")}, nullptr);
    EditableTableModel queue(&tree);
    timer.restart();
    // Only the load is timed; validate runs later, inside the printf.
    const bool loaded = queue.loadQueueFile(QStringLiteral("bench.que"));
    const double queueSeconds = double(timer.nsecsElapsed()) / 1e9;
    printf("queue load: %ld rows (%.1f MB) in %.3f s: %d rows in the table, validation %s\n", rows,
           double(QFileInfo(QStringLiteral("bench.que")).size()) / 1e6, queueSeconds, queue.count(),
           queue.validate() ? "clean" : "failed");
    // Exits 1 when any decode failed, the queue did not load, or the table's row count differs
    // from the rows written.
    return failures || !loaded || queue.count() != rows ? 1 : 0;
}
