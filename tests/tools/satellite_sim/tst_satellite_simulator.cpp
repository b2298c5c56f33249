// The satellite simulator in this process, on the sample descriptions and its shipped rules file:
// what it answers, that everything it sends decodes as the control center decodes it, the firmware
// acknowledgements and image checks, and the bad input it must shrug off. Its simulated shell
// answers a fixed set of commands and keeps transfers inside its folder.

#include "bus_node.h"
#include "can_burst.h"
#include "can_frames.h"
#include "firmware_image.h"
#include "sample_resources.h"
#include "satellite_simulator.h"
#include "simulated_shell.h"
#include "telbus_field_record.h"
#include "telbus_packet_record.h"
#include "telbus_table_record.h"
#include "tree_item.h"
#include "virtual_can_peer.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtEndian>
#include <QtTest>

#include <memory>

namespace {

constexpr quint16 Center = 0x1, Obc = 0xa, Pdu = 0xb, Radio = 0x1a;
constexpr quint32 App = 0x08004000;

// A simulator on the sample resources whose sends and log lines are kept.
struct Rig
{
    std::unique_ptr<SampleResources> res;
    std::unique_ptr<SatelliteSimulator> sim;
    QList<telbus_message> sent;
    QStringList log;
    int ruleProblems = -1;

    explicit Rig(const std::function<void()> &edit = {})
    {
        res = std::make_unique<SampleResources>(edit);
        SatelliteRules rules;
        QString error;
        if (!SatelliteRules::load(QStringLiteral("resources/simulator/satellite_sim.json"), &rules, &error))
            qWarning("rules: %s", qPrintable(error));
        sim = std::make_unique<SatelliteSimulator>(res->tree.data(), rules);
        sim->setSeed(7);
        sim->setSendFunction([this](const telbus_message &m) {
            sent << m;
            return true;
        });
        sim->setLogFunction([this](const QString &l) { log << l; });
        ruleProblems = sim->checkRules();
    }

    // A command as the control center builds it: the described defaults, then `values` by field id.
    telbus_message command(quint16 device, quint16 id, const QMap<int, QVariant> &values = {}) const
    {
        TreeItem *leaf = res->tree->findPacketItem(device, id);
        if (!leaf)
            return telbus_message();
        TelbusTableRecord rec(leaf);
        for (auto it = values.begin(); it != values.end(); ++it)
            rec.fieldValues.insert(it.key(), it.value());
        rec.encodeFields();
        return rec.msg;
    }

    // The message decoded as the control center decodes what it receives; empty when it did not decode.
    QSharedPointer<TelbusTableRecord> decode(const telbus_message &m) const
    {
        auto rec = QSharedPointer<TelbusTableRecord>::create();
        rec->setMessage(m);
        const QString error = rec->decodeMessage(res->tree.data(), false);
        if (!error.isEmpty() || rec->status != TelbusTableRecord::RXOK || !rec->packetDef)
            return {};
        return rec;
    }
    QString lastLog() const { return log.isEmpty() ? QString() : log.last(); }
};

QByteArray blockData(int n, int seed)
{
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = char((i * 7 + seed) & 0xFF);
    return b;
}

} // namespace

class TestSatelliteSimulator : public QObject
{
    Q_OBJECT

private slots:
    void shippedRulesFitTheSamples();
    void rulesThatCannotBeKeptAreLeftOut();
    void answersAndTelemetryDecodeAgainstTheDescriptions();
    void badInputIsLoggedAndNotAnswered_data();
    void badInputIsLoggedAndNotAnswered();
    void commandFloodIsSummarised_data();
    void commandFloodIsSummarised();
    void memoryCommandsAreAcknowledged_data();
    void memoryCommandsAreAcknowledged();
    void acknowledgementCarriesTheWriteCommandsAddressFieldId();
    void imageIsCheckedByTheUpdateCommand_data();
    void imageIsCheckedByTheUpdateCommand();
    void acknowledgementsCanBeDroppedOrHeldBack();
    void scheduleUploadIsLogged();
    void scheduleEntriesAreSummarised();
    void shellWords_data();
    void shellWords();
    void shellAnswersItsCommandsOnly_data();
    void shellAnswersItsCommandsOnly();
    void shellTransferRunsInItsFolder();
    void shellTransferWaitsForASlowBus();
    void shellOutputYieldsToTelemetryOnAPacedBus();
    void busReadInTurns_data();
    void busReadInTurns();
    void transportErrorsAreSummarised();

private:
    // One bus server per process: the tests on a virtual bus share it.
    QString bus = ownVirtualBus();
};

void TestSatelliteSimulator::shippedRulesFitTheSamples()
{
    Rig r;
    QVERIFY(r.res->copied);
    QCOMPARE(r.ruleProblems, 0);
    QVERIFY2(r.log.isEmpty(), qPrintable(r.log.join('\n')));
}

void TestSatelliteSimulator::rulesThatCannotBeKeptAreLeftOut()
{
    Rig r;
    SatelliteRules rules;
    QString error;
    // Pong is the answer to Ping: sent periodically it would complete a queue's wait by itself.
    QVERIFY2(SatelliteRules::parse(R"({"devices": {
        "OBC": {"replies": [{"command": "Ping", "reply": "Pong"}],
                "telemetry": [{"packet": "Pong"}, {"packet": "MemAck"}, {"packet": "Nothing"}]},
        "Nobody": {"telemetry": [{"packet": "Status"}]}}})",
                                   &rules, &error),
             qPrintable(error));
    r.log.clear();
    SatelliteSimulator sim(r.res->tree.data(), rules);
    sim.setLogFunction([&r](const QString &l) { r.log << l; });
    QCOMPARE(sim.checkRules(), 4);
    sim.setSendFunction([&r](const telbus_message &m) {
        r.sent << m;
        return true;
    });
    sim.sendAllTelemetry();
    QVERIFY(r.sent.isEmpty());

    QVERIFY(!SatelliteRules::parse(
        R"({"devices": {"OBC": {"telemetry": [{"packet": "Status", "periodMs": 0}]}}})", &rules, &error));
    QVERIFY(!SatelliteRules::parse(R"({"devices": {"OBC": {"telemetry": [{"packet": "Status",
        "fields": {"Temp": {"walk": [5, 1, 1]}}}]}}})",
                                   &rules, &error));
    QVERIFY(!SatelliteRules::parse("[1, 2", &rules, &error));
}

void TestSatelliteSimulator::answersAndTelemetryDecodeAgainstTheDescriptions()
{
    Rig r;
    QTest::qWait(1100); // a whole second of uptime
    r.sim->deliver(r.command(Obc, 0x10));
    // SetChannels: Ch1 0, Ch2 1, Ch3 1, Level 5, Timeout 77 come back in the channel status.
    r.sim->deliver(r.command(Pdu, 0x40, {{0, 0}, {1, 1}, {2, 1}, {3, 5}, {4, 77}}));
    QCOMPARE(r.sent.size(), 2);

    const auto pong = r.decode(r.sent.at(0));
    QVERIFY(pong);
    QCOMPARE(pong->packetDef->PacName, QString("Pong"));
    QCOMPARE(int(r.sent.at(0).src), int(Obc));
    QCOMPARE(int(r.sent.at(0).dst), int(Center));
    QVERIFY(pong->fieldValues.value(0).toUInt() >= 1);

    const auto status = r.decode(r.sent.at(1));
    QVERIFY(status);
    QCOMPARE(status->packetDef->PacName, QString("ChannelStatus"));
    QCOMPARE(status->fieldValues.value(0).toBool(), false);
    QCOMPARE(status->fieldValues.value(1).toBool(), true);
    QCOMPARE(status->fieldValues.value(2).toBool(), true);
    QCOMPARE(status->fieldValues.value(3).toUInt(), 5u);
    QCOMPARE(status->fieldValues.value(4).toUInt(), 77u);

    // Telemetry of every device, ten rounds: each message decodes, and the walks move.
    r.sent.clear();
    for (int i = 0; i < 10; ++i)
        r.sim->sendAllTelemetry();
    QCOMPARE(r.sent.size(), 30);
    QMap<QString, QSet<QString>> seen; // packet/field -> values
    for (const telbus_message &m : qAsConst(r.sent)) {
        const auto rec = r.decode(m);
        QVERIFY2(rec, qPrintable(QString("id 0x%1 from 0x%2").arg(m.msg_id, 0, 16).arg(m.src, 0, 16)));
        QCOMPARE(int(m.dst), int(Center));
        for (auto it = rec->fieldValues.cbegin(); it != rec->fieldValues.cend(); ++it)
            seen[rec->packetDef->PacName + '/' + rec->packetDef->field(it.key())->FldName]
                << it.value().toString();
    }
    for (const char *moving : {"Status/Voltage_mV", "Status/Temp", "Status/Counter", "PowerStatus/BusCurrent",
                               "PowerStatus/BattV", "PowerStatus/Energy", "RadioStatus/Rssi"})
        QVERIFY2(seen.value(moving).size() >= 2, moving);
    for (const QString &v : seen.value("PowerStatus/BattV")) {
        QVERIFY2(v.toDouble() >= 6.59 && v.toDouble() <= 8.31, qPrintable(v));
    }
    QCOMPARE(seen.value("Status/Mode"), QSet<QString>{"3"});
}

void TestSatelliteSimulator::badInputIsLoggedAndNotAnswered_data()
{
    QTest::addColumn<quint16>("dst");
    QTest::addColumn<quint16>("id");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("logged");
    QTest::newRow("unknown message id")
        << Obc << quint16(0x7777) << QByteArray("x") << "unknown message id 0x7777";
    QTest::newRow("short payload") << Obc << quint16(0x20) << QByteArray(3, 'a')
                                   << "SetTime with 3 data bytes";
    QTest::newRow("long payload") << Obc << quint16(0x10) << QByteArray(2, 'a') << "Ping with 2 data bytes";
    QTest::newRow("a reply sent to the device")
        << Obc << quint16(0x11) << QByteArray(4, 0) << "Pong is not a command";
    QTest::newRow("no such device") << quint16(0x33) << quint16(0x10) << QByteArray() << "no such device";
    QTest::newRow("short erase") << Obc << quint16(0xAB00) << QByteArray(4, 0)
                                 << "EraseFlash with 4 data bytes";
    QTest::newRow("a command without a rule")
        << Obc << quint16(0x31) << QByteArray() << "ExitMemMode taken, no reply rule";
}

void TestSatelliteSimulator::badInputIsLoggedAndNotAnswered()
{
    QFETCH(quint16, dst);
    QFETCH(quint16, id);
    QFETCH(QByteArray, data);
    QFETCH(QString, logged);
    Rig r;
    telbus_message m;
    m.msg_id = id;
    m.src = Center;
    m.dst = dst;
    m.setData(data);
    r.sim->deliver(m);
    QVERIFY(r.sent.isEmpty());
    QVERIFY2(r.lastLog().contains(logged), qPrintable(r.lastLog()));
}

// A client sending one command as fast as it can: each kind of line the simulator writes for it
// comes a few times, then once with the count of the others (written at the latest when the
// simulator ends), not once per command.
void TestSatelliteSimulator::commandFloodIsSummarised_data()
{
    QTest::addColumn<quint16>("dst");
    QTest::addColumn<quint16>("id");
    QTest::addColumn<bool>("busTakes");
    QTest::addColumn<QString>("line");
    QTest::newRow("answered") << Obc << quint16(0x10) << true << "OBC: Ping answered with Pong";
    QTest::newRow("the bus does not take the answer")
        << Obc << quint16(0x10) << false << "Pong to 0x1: the bus did not take it";
    QTest::newRow("no such device") << quint16(0x33) << quint16(0x10) << true
                                    << "message 0x10 to 0x33: no such device, ignored";
}

void TestSatelliteSimulator::commandFloodIsSummarised()
{
    QFETCH(quint16, dst);
    QFETCH(quint16, id);
    QFETCH(bool, busTakes);
    QFETCH(QString, line);
    Rig r;
    r.sim->setSendFunction([&r, busTakes](const telbus_message &m) {
        r.sent << m;
        return busTakes;
    });
    telbus_message m = r.command(Obc, id);
    QVERIFY(m.dlen >= 0);
    m.dst = dst;
    for (int i = 0; i < 1000; ++i)
        r.sim->deliver(m);
    r.sim.reset();
    QCOMPARE(r.log, (QStringList() << line << line << line << line << line
                                   << line + " \u2026 and 994 more in the last minute"));
}

void TestSatelliteSimulator::memoryCommandsAreAcknowledged_data()
{
    QTest::addColumn<quint16>("id");
    QTest::addColumn<QVariantList>("values"); // by field id
    QTest::addColumn<quint32>("ack");
    QTest::addColumn<QString>("logged");
    QTest::newRow("erase") << quint16(0xAB00) << QVariantList{App, 6144} << App
                           << "erase 6144 bytes at 0x08004000";
    QTest::newRow("64-byte write") << quint16(0xAB02) << QVariantList{App + 64, blockData(64, 1)} << App + 64
                                   << "wrote 64 bytes at 0x08004040";
    QTest::newRow("write command") << quint16(0x32) << QVariantList{App + 128, 5, blockData(5, 2)}
                                   << App + 128 << "wrote 5 bytes at 0x08004080";
    QTest::newRow("boot") << quint16(0xAAFF) << QVariantList{} << 0u << "boot loader entered";
}

void TestSatelliteSimulator::memoryCommandsAreAcknowledged()
{
    QFETCH(quint16, id);
    QFETCH(QVariantList, values);
    QFETCH(quint32, ack);
    QFETCH(QString, logged);
    Rig r;
    QMap<int, QVariant> byId;
    for (int i = 0; i < values.size(); ++i)
        byId.insert(i, values.at(i));
    r.sim->deliver(r.command(Obc, id, byId));
    QVERIFY2(r.log.join('\n').contains(logged), qPrintable(r.log.join('\n')));
    QCOMPARE(r.sent.size(), 1);
    const telbus_message &m = r.sent.first();
    QCOMPARE(m.msg_id, quint16(0xAA03));
    QCOMPARE(int(m.src), int(Obc));
    QCOMPARE(int(m.dst), int(Center));
    const auto rec = r.decode(m);
    QVERIFY(rec);
    QCOMPARE(rec->fieldValues.first().toUInt(), ack);
}

// The value comes from the command's field whose id is that of the write command's address field
// (here the access description names the write command's second field), not from its first field.
void TestSatelliteSimulator::acknowledgementCarriesTheWriteCommandsAddressFieldId()
{
    Rig r([] {
        QVERIFY(SampleResources::replaceIn("resources/devices/obc.xml",
                                           "<WriteMemAddrFld>Addr</WriteMemAddrFld>",
                                           "<WriteMemAddrFld>Size</WriteMemAddrFld>"));
    });
    r.sim->deliver(r.command(Obc, 0xAB00, {{0, App}, {1, 300}}));
    QCOMPARE(r.sent.size(), 1);
    const auto rec = r.decode(r.sent.first());
    QVERIFY(rec);
    QCOMPARE(rec->fieldValues.first().toUInt(), 300u);
}

void TestSatelliteSimulator::imageIsCheckedByTheUpdateCommand_data()
{
    QTest::addColumn<quint32>("address");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("goodCrc");
    QTest::addColumn<QString>("logged");
    QTest::newRow("whole image") << App << 300 << true << "firmware update of 300 bytes at 0x08004000";
    QTest::newRow("a part of it") << App + 100 << 50 << true << "firmware update of 50 bytes at 0x08004064";
    QTest::newRow("wrong CRC") << App << 300 << false << "refused: CRC-32";
    QTest::newRow("beyond what was written")
        << App << 301 << true << "refused: 301 bytes at 0x08004000 were not all";
    QTest::newRow("before it") << App - 1 << 10 << true << "refused: 10 bytes at 0x08003fff";
}

void TestSatelliteSimulator::imageIsCheckedByTheUpdateCommand()
{
    QFETCH(quint32, address);
    QFETCH(int, size);
    QFETCH(bool, goodCrc);
    QFETCH(QString, logged);
    Rig r;
    const QByteArray image = blockData(300, 3);
    // Blocks of 128 bytes, the second one twice (its acknowledgement was lost), and one out of order.
    for (int at : {0, 128, 128, 256}) {
        const QByteArray b = image.mid(at, 128);
        r.sim->deliver(r.command(Obc, 0x32, {{0, App + at}, {1, b.size()}, {2, b}}));
    }
    r.sim->deliver(r.command(Obc, 0x32, {{0, App + 1024}, {1, 4}, {2, QByteArray("abcd")}}));
    QVERIFY(r.log.join('\n').contains("block at 0x08004080 written again"));
    QVERIFY(r.lastLog().contains("out of order (next expected at 0x0800412c)"));
    QCOMPARE(r.sent.size(), 4);
    QCOMPARE(r.sim->memory(Obc).image, image);
    QCOMPARE(r.sim->memory(Obc).base, App);

    r.sent.clear();
    const qint64 offset = qint64(address) - App;
    const quint32 crc = offset >= 0 ? FirmwareImage::crc32(image.mid(int(offset), size)) : 0;
    r.sim->deliver(r.command(Obc, 0x33, {{0, address}, {1, size}, {2, goodCrc ? crc : crc ^ 1}}));
    QVERIFY2(r.lastLog().contains(logged), qPrintable(r.lastLog()));
    const bool accepted = logged.startsWith("firmware update");
    QCOMPARE(r.sent.size(), accepted ? 1 : 0);
    if (accepted)
        QCOMPARE(r.decode(r.sent.first())->fieldValues.first().toUInt(), address);
    // The sample's size field holds the whole App block (0x1C000 bytes), not 16 bits of it.
    const TreeItem *update = r.res->tree->findPacketItem(Obc, 0x33);
    QCOMPARE(update->packet->field(1)->FldLen, 32u);
}

void TestSatelliteSimulator::acknowledgementsCanBeDroppedOrHeldBack()
{
    Rig r;
    r.sim->setAckFaults({100, 0, 0});
    r.sim->deliver(r.command(Obc, 0xAB00, {{0, App}, {1, 10}}));
    QVERIFY(r.sent.isEmpty());
    QCOMPARE(r.sim->acksDropped, 1u);
    QVERIFY(r.lastLog().contains("acknowledgement 0x08004000 dropped"));

    r.sim->setAckFaults({0, 100, 150});
    QElapsedTimer t;
    t.start();
    r.sim->deliver(r.command(Obc, 0xAB00, {{0, App}, {1, 10}}));
    QVERIFY(r.sent.isEmpty());
    QTRY_COMPARE(r.sent.size(), 1);
    QVERIFY(t.elapsed() >= 140);
    QCOMPARE(r.decode(r.sent.first())->fieldValues.first().toUInt(), App);
}

// A schedule upload to the OBC: its entry count, then one row of 12 bytes and its data per entry
// (each from 0x1).
struct ScheduleUpload
{
    QByteArray image = QByteArray(2, 0);
    int rows = 0;

    void add(qint32 time, quint16 id, quint16 dst, const QByteArray &data = QByteArray())
    {
        QByteArray b(12, 0);
        qToLittleEndian<qint32>(time, b.data());
        qToLittleEndian<quint16>(id, b.data() + 4);
        qToLittleEndian<quint16>(1, b.data() + 6);
        qToLittleEndian<quint16>(dst, b.data() + 8);
        qToLittleEndian<quint16>(quint16(data.size()), b.data() + 10);
        image += b + data;
        qToLittleEndian<quint16>(quint16(++rows), image.data());
    }
    telbus_message message(const QByteArray &data) const
    {
        telbus_message m;
        m.msg_id = 0xF030;
        m.src = Center;
        m.dst = Obc;
        m.setData(data);
        return m;
    }
    telbus_message message() const { return message(image); }
};

// One upload can carry thousands of entries: five lines, then one count.
void TestSatelliteSimulator::scheduleEntriesAreSummarised()
{
    Rig r;
    ScheduleUpload upload;
    for (int i = 0; i < 1000; ++i)
        upload.add(1800000000 + i, 0x10, Obc);
    r.sim->deliver(upload.message());
    r.sim.reset();
    const QStringList entries = r.log.filter(QStringLiteral("OBC: schedule entry "));
    QCOMPARE(entries.size(), 6);
    QVERIFY2(entries.last().startsWith(QStringLiteral("OBC: schedule entry 1000 at ")),
             qPrintable(entries.last()));
    QVERIFY2(entries.last().endsWith(QStringLiteral("\u2026 and 994 more in the last minute")),
             qPrintable(entries.last()));
}

void TestSatelliteSimulator::scheduleUploadIsLogged()
{
    Rig r;
    ScheduleUpload upload;
    upload.add(1800000000, 0x10, Obc);
    upload.add(1800000060, 0x40, Pdu, QByteArray("\x95\x1e", 2));
    r.sim->deliver(upload.message());
    const QString all = r.log.join('\n');
    QVERIFY2(all.contains("schedule upload, 2 entries"), qPrintable(all));
    QVERIFY(all.contains("entry 1 at 2027-01-15T08:00:00Z: id 0x10 from 0x1 to 0xa, data none"));
    QVERIFY(all.contains("entry 2 at 2027-01-15T08:01:00Z: id 0x40 from 0x1 to 0xb, data 95 1e"));

    // A row that announces more data than there is.
    r.log.clear();
    r.sim->deliver(upload.message(upload.image.left(upload.image.size() - 1)));
    QVERIFY(r.lastLog().contains("entry 2 announces 2 data bytes that are not there"));
    QVERIFY(r.sent.isEmpty());
}

void TestSatelliteSimulator::shellWords_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QString>("firstName"); // plainName of the last word
    QTest::newRow("plain") << "sz readme.txt" << QStringList{"sz", "readme.txt"} << "readme.txt";
    QTest::newRow("quoted, as the terminal types it")
        << "sz 'it'\\''s here.bin'" << QStringList{"sz", "it's here.bin"} << "it's here.bin";
    QTest::newRow("dot slash") << "sz './-x'" << QStringList{"sz", "./-x"} << "-x";
    QTest::newRow("a path") << "sz ../secret" << QStringList{"sz", "../secret"} << "";
    QTest::newRow("absolute") << "sz /etc/passwd" << QStringList{"sz", "/etc/passwd"} << "";
    QTest::newRow("hidden") << "sz .profile" << QStringList{"sz", ".profile"} << "";
}

void TestSatelliteSimulator::shellWords()
{
    QFETCH(QString, line);
    QFETCH(QStringList, words);
    QFETCH(QString, firstName);
    QStringList got;
    QVERIFY(SimulatedShell::splitWords(line, &got));
    QCOMPARE(got, words);
    QCOMPARE(SimulatedShell::plainName(got.last()), firstName);
    QVERIFY(!SimulatedShell::splitWords("echo 'open", &got));
}

void TestSatelliteSimulator::shellAnswersItsCommandsOnly_data()
{
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("echo") << QByteArray("echo hello  world\r\n") << QByteArray("hello world\r\n$ ");
    QTest::newRow("ls") << QByteArray("ls\r") << QByteArray("readme.txt\r\n$ ");
    QTest::newRow("help") << QByteArray("help\n") << QByteArray("rz/rb");
    QTest::newRow("anything else") << QByteArray("rm -rf /\r") << QByteArray("sh: rm: command not found");
    QTest::newRow("a file outside") << QByteArray("sz ../../etc/passwd\r")
                                    << QByteArray("no such file in this device's folder");
    QTest::newRow("a missing file") << QByteArray("sz nothing.bin\r") << QByteArray("no such file");
    QTest::newRow("an option not offered")
        << QByteArray("rz --command=sh\r") << QByteArray("is not available here");
    QTest::newRow("rz with a name") << QByteArray("rz x\r") << QByteArray("takes no file names");
}

void TestSatelliteSimulator::shellAnswersItsCommandsOnly()
{
    QFETCH(QByteArray, typed);
    QFETCH(QByteArray, answer);
    QTemporaryDir dir;
    QFile f(dir.filePath("readme.txt"));
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write("hi\n") == 3);
    f.close();
    SimulatedShell shell(0xF, dir.path());
    QByteArray out;
    shell.setSendFunction([&out](const telbus_message &m) {
        if (m.msg_id != 0xFFF1 || m.src != 0xF || m.dst != 0x1)
            return qint64(-1);
        out += m.data;
        return qint64(m.dlen);
    });
    telbus_message m;
    m.msg_id = 0xFFF0;
    m.src = 0x1;
    m.dst = 0xF;
    // Typed in two messages, as a terminal may send it.
    const int half = typed.size() / 2;
    for (const QByteArray &part : {typed.left(half), typed.mid(half)}) {
        m.setData(part);
        shell.deliver(m);
    }
    QVERIFY2(out.contains(answer), out.constData());
    QVERIFY(!shell.transferRunning());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"readme.txt"});
}

void TestSatelliteSimulator::shellTransferRunsInItsFolder()
{
    if (QStandardPaths::findExecutable("sz").isEmpty())
        QSKIP("lrzsz is not installed");
    QTemporaryDir dir;
    QFile f(dir.filePath("readme.txt"));
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write("hi\n") == 3);
    f.close();
    SimulatedShell shell(0xF, dir.path());
    QByteArray out;
    shell.setSendFunction([&out](const telbus_message &m) {
        out += m.data;
        return qint64(m.dlen);
    });
    shell.runLine("sz readme.txt");
    QVERIFY(shell.transferRunning());
    // The real sz starts its ZMODEM session: a ZRQINIT header.
    QTRY_VERIFY_WITH_TIMEOUT(out.contains("**\x18"
                                          "B00"),
                             10000);
    // Cancelled by the peer (five CAN bytes): sz ends and the prompt comes back.
    telbus_message cancel;
    cancel.msg_id = 0xFFF0;
    cancel.src = 0x1;
    cancel.dst = 0xF;
    cancel.setData(QByteArray(10, '\x18') + QByteArray(10, '\b'));
    shell.deliver(cancel);
    QTRY_VERIFY_WITH_TIMEOUT(!shell.transferRunning(), 15000);
    QVERIFY(out.endsWith("$ "));
}

void TestSatelliteSimulator::shellTransferWaitsForASlowBus()
{
    if (QStandardPaths::findExecutable("sz").isEmpty() || QStandardPaths::findExecutable("rz").isEmpty())
        QSKIP("lrzsz is not installed");
    // A file larger than the shell's output bound, over a bus that takes four messages and then
    // refuses one: sz writes faster than that, and the file still arrives whole.
    QTemporaryDir from, to;
    QByteArray content;
    for (int i = 0; content.size() < SimulatedShell::MaxPendingOutput + 64 * 1024; ++i)
        content += QByteArray::number(i * 7919) + ' ';
    QFile f(from.filePath("big.txt"));
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write(content) == content.size());
    f.close();

    QProcess rz;
    rz.setWorkingDirectory(to.path());
    rz.start(QStandardPaths::findExecutable("rz"), {"-q"});
    QVERIFY(rz.waitForStarted(5000));
    SimulatedShell shell(0xF, from.path());
    int calls = 0;
    shell.setSendFunction([&](const telbus_message &m) -> qint64 {
        if (++calls % 5 == 0)
            return -1;
        rz.write(m.data);
        return m.dlen;
    });
    QObject::connect(&rz, &QProcess::readyReadStandardOutput, &shell, [&] {
        telbus_message m;
        m.msg_id = 0xFFF0;
        m.src = 0x1;
        m.dst = 0xF;
        m.setData(rz.readAllStandardOutput());
        shell.deliver(m);
    });
    shell.runLine("sz big.txt");
    QTRY_VERIFY_WITH_TIMEOUT(rz.state() == QProcess::NotRunning, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!shell.transferRunning(), 10000);
    QFile got(to.filePath("big.txt"));
    QVERIFY(got.open(QIODevice::ReadOnly));
    QVERIFY(got.readAll() == content);
}

void TestSatelliteSimulator::shellOutputYieldsToTelemetryOnAPacedBus()
{
    if (!QCanBus::instance()->plugins().contains(QStringLiteral("virtualcan")))
        QSKIP("Qt's virtualcan plugin is not installed");
    VirtualCanPeer peer;
    peer.listenTo = 0xF;
    QVERIFY(peer.open(bus));
    BusNode node(QStringLiteral("virtualcan"), bus);
    QVERIFY(node.open());
    QTRY_VERIFY_WITH_TIMEOUT(node.isReady(), 5000);

    const auto message = [](quint16 id, int size, char fill) {
        telbus_message m;
        m.msg_id = id;
        m.src = 0xF;
        m.dst = 0x1;
        m.setData(QByteArray(size, fill));
        return m;
    };
    // The shell sends until the bus refuses: a few messages, not all it has.
    const qint64 start = peer.clock.elapsed();
    QList<telbus_message> sent;
    for (int i = 0; i < 100; ++i) {
        const telbus_message m = message(0xFFF1, 1024, char('a' + i));
        if (!node.send(m, BusNode::Yielding))
            break;
        sent << m;
    }
    QVERIFY2(!sent.isEmpty() && sent.size() <= 5, QByteArray::number(sent.size()));
    // Telemetry is still taken, and leaves after the output queued before it.
    sent << message(0x0100, 12, 'T');
    QVERIFY(node.send(sent.last()));

    QTRY_COMPARE_WITH_TIMEOUT(peer.heard.size(), sent.size(), 10000);
    for (int i = 0; i < sent.size(); ++i) {
        QCOMPARE(peer.heard[i].msg_id, sent[i].msg_id);
        QCOMPARE(peer.heard[i].data, sent[i].data);
    }
    // No faster than 1 Mbit/s: the frames' bits without stuff bits, against the time they took
    // (with the time a paused bus may catch up, and a millisecond for the clock's resolution).
    qint64 bits = 0;
    for (const QCanBusFrame &f : qAsConst(peer.received))
        bits += 47 + 8 * f.payload().size();
    const qint64 ms = peer.heardAt.last() - start;
    QVERIFY2(bits <= (ms + 1 + CanBusPacer::SlackNs / 1000000) * 1000,
             qPrintable(QStringLiteral("%1 bits in %2 ms").arg(bits).arg(ms)));
}

void TestSatelliteSimulator::busReadInTurns_data()
{
    QTest::addColumn<BurstReport>("report");
    QTest::addColumn<int>("count");
    QTest::newRow("reported at once") << BurstReport::AtOnce << 4 * CanBusReader::FramesPerTurn;
    // Some 40 KB of the virtual bus's lines, more than its socket is let hold.
    QTest::newRow("reported frame by frame") << BurstReport::FrameByFrame << 2000;
}

// A peer flooding the bus must leave the simulator's timers (telemetry, the pacer, its end) their
// turn: a timer due while a burst is read fires before the burst ends, and still every message
// comes once and in order.
void TestSatelliteSimulator::busReadInTurns()
{
    QFETCH(BurstReport, report);
    QFETCH(int, count);
    if (!QCanBus::instance()->plugins().contains(QStringLiteral("virtualcan")))
        QSKIP("Qt's virtualcan plugin is not installed");
    VirtualCanPeer peer;
    QVERIFY(peer.open(bus));
    BusNode node(QStringLiteral("virtualcan"), bus);
    constexpr quint16 Node = 0xF, Probe = 0x8;
    TurnWatch watch;
    quint16 probeHeard = 0;
    node.onMessage = [&](const telbus_message &m) {
        if (m.dst == Node)
            watch.arrived(m.msg_id);
        else if (m.dst == Probe)
            probeHeard = m.msg_id;
    };
    QVERIFY(node.open());
    QTRY_VERIFY_WITH_TIMEOUT(node.isReady(), 5000);
    QVERIFY(waitUntilOnBus([&](quint16 n) { return peer.send(burstMessage(n, Probe)); },
                           [&] { return probeHeard; }));

    QVERIFY(sendBurst(peer, node.busDevice(), Node, count, report));
    QTRY_VERIFY_WITH_TIMEOUT(watch.got.size() >= count && watch.gotWhenTimerFired >= 0, 10000);
    const QString verdict = watch.verdict(count);
    QVERIFY2(verdict.isEmpty(), qPrintable(verdict));
}

// Frames the transport cannot use come as fast as a peer sends them: a few lines a minute of each
// error, then one count. The frames come over the bus, so the transport's reports reach the notes
// by the path the program has.
void TestSatelliteSimulator::transportErrorsAreSummarised()
{
    if (!QCanBus::instance()->plugins().contains(QStringLiteral("virtualcan")))
        QSKIP("Qt's virtualcan plugin is not installed");
    VirtualCanPeer peer;
    QVERIFY(peer.open(bus));
    QStringList log;
    {
        BusNode node(QStringLiteral("virtualcan"), bus);
        node.onLog = [&log](const QString &line) { log << line; };
        constexpr quint16 Node = 0xF, Probe = 0x8;
        quint16 heard = 0;
        node.onMessage = [&](const telbus_message &m) {
            if (m.dst == Probe)
                heard = m.msg_id;
        };
        QVERIFY(node.open());
        QTRY_VERIFY_WITH_TIMEOUT(node.isReady(), 5000);
        QVERIFY(waitUntilOnBus([&](quint16 n) { return peer.send(burstMessage(n, Probe)); },
                               [&] { return heard; }));
        telbus_message big = burstMessage(1, Node);
        big.setData(QByteArray(20, 'x'));
        FaultyFrames faulty;
        QVERIFY(faultyFramesOf(big, &faulty));
        const QCanBusFrame &continuation = faulty.continuation;
        const QCanBusFrame &noCrc = faulty.noCrc;
        for (int i = 0; i < 1000; ++i)
            QVERIFY(peer.device->writeFrame(continuation));
        for (int i = 0; i < 7; ++i)
            QVERIFY(peer.device->writeFrame(noCrc));
        // The frames of one sender come in order: once this probe is heard, all were read.
        QVERIFY(peer.send(burstMessage(0x7FFF, Probe)));
        QTRY_COMPARE_WITH_TIMEOUT(heard, quint16(0x7FFF), 10000);
    }
    const QString without = QStringLiteral("transport error 5 DATA_WITHOUT_START");
    const QString crc = QStringLiteral("transport error 3 WRONG_CRC");
    QCOMPARE(log.count(without), 5);
    QCOMPARE(log.count(crc), 5);
    QVERIFY2(log.contains(without + QStringLiteral(" \u2026 and 994 more in the last minute")),
             qPrintable(log.join('\n')));
    QVERIFY2(log.contains(crc + QStringLiteral(" \u2026 and 1 more in the last minute")),
             qPrintable(log.join('\n')));
    QCOMPARE(log.size(), 12);
}

QTEST_MAIN(TestSatelliteSimulator)
#include "tst_satellite_simulator.moc"
