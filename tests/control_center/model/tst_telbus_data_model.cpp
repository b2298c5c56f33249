/*
 * Loads device descriptions written as XML into TelbusDataModel and checks what survives, in what
 * order, and what is reported. Small helpers build Field, Packet and Device markup. Each test
 * writes files under resources/devices inside a ModelTestFixture, loads one file or the whole
 * folder, and inspects packets, fields, limits and memory descriptions. Reports are caught three
 * ways: MessageLog takes Qt handler messages, LimitedLines takes the rate-limited lines, and
 * StandardOutputCapture takes whole-file trouble printed to standard output. The last tests work
 * on records directly, covering walks that start and continue, deep copies and the sample set.
 */
#include "limited_lines.h"
#include "model_test_fixture.h"
#include "standard_output_capture.h"
#include "telbus_data_model.h"
#include "telbus_field_record.h"
#include "telbus_limit_record.h"
#include "telbus_mem_access_desc.h"
#include "telbus_memory_desc.h"
#include "telbus_packet_record.h"
#include "telbus_table_record.h"

#include <QtTest>

using F = TelbusFieldRecord;

namespace {

// Offsets and lengths are in bits, measured against DataLen in bytes, so two 8-bit fields fill a
// DataLen of 2. extra goes inside the Field element, which is how limits are attached.
QByteArray fieldXml(const QByteArray &type, const QByteArray &name, qint64 off, qint64 len,
                    const QByteArray &value, const QByteArray &extra = QByteArray())
{
    return "<Field><FldType>" + type + "</FldType><FldName>" + name + "</FldName><FldOffset>" +
           QByteArray::number(off) + "</FldOffset><FldLen>" + QByteArray::number(len) +
           "</FldLen><FldValue>" + value + "</FldValue>" + extra + "</Field>";
}

// All values are raw text, so tests can pass hex, octal or words that are not numbers. fields goes
// inside the Packet after DataLen.
QByteArray packetXml(const QByteArray &type, const QByteArray &id, const QByteArray &name,
                     const QByteArray &dataLen, const QByteArray &fields = QByteArray())
{
    return "<Packet><PacType>" + type + "</PacType><PacId>" + id + "</PacId><PacName>" + name +
           "</PacName><DataLen>" + dataLen + "</DataLen>" + fields + "</Packet>";
}

QByteArray deviceXml(const QByteArray &model, const QByteArray &body)
{
    return "<?xml version=\"1.0\"?><Device><DevModel>" + model + "</DevModel>" + body + "</Device>";
}

// Past the limit of one place in the code.
constexpr int kFaults = 500;

// Gives packet names in the order the model returns them, so load order can be compared as a list.
QStringList names(const QList<TelbusPacketRecord *> &packets)
{
    QStringList out;
    for (const TelbusPacketRecord *p : packets)
        out << p->PacName;
    return out;
}

// Collects every message while alive.
struct MessageLog
{
    // Clears the shared list, then routes every Qt message into it. The lambda captures nothing,
    // so it converts to the plain function pointer qInstallMessageHandler takes.
    MessageLog()
    {
        messages().clear();
        previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &m) { messages() << m; });
    }
    // Puts back the handler that was active before, so messages after the test reach their usual
    // output.
    ~MessageLog() { qInstallMessageHandler(previous); }
    // A function-local static, because a captureless handler cannot reach a member. Every
    // MessageLog shares this list, so only one should be alive at a time.
    static QStringList &messages()
    {
        static QStringList list;
        return list;
    }
    QtMessageHandler previous;
};

} // namespace

class TestTelbusDataModel : public QObject
{
    Q_OBJECT
private slots:
    void idsAndFreshObjects();
    void readOrderAndSkips();
    void duplicatesAndSchemeCarry();
    void numbersAndRadix();
    void layoutChecks_data();
    void layoutChecks();
    void everyFaultOfAFileIsNamed_data();
    void everyFaultOfAFileIsNamed();
    void strayElementsAndErrors();
    void fileMessagesOnStandardOutput();
    void numbersThatAreNotNumbers();
    void memoryDescriptions();
    void walks();
    void deepCopy();
    void sampleLoadsCleanly();
};

void TestTelbusDataModel::idsAndFreshObjects()
{
    ModelTestFixture fx;
    const QByteArray limit =
        "<Limit><LimType>&lt;</LimType><LimAction>warning</LimAction><LimValue>9</LimValue></Limit>";
    QVERIFY(ModelTestFixture::writeFile(
        "resources/devices/a.xml",
        deviceXml("M", packetXml("command", "1", "P1", "2",
                                 fieldXml("uint", "A", 0, 8, "1", limit) +
                                     fieldXml("uint", "B", 8, 8, "2", limit)) +
                           packetXml("datain", "2", "P2", "1", fieldXml("uint", "C", 0, 8, "3")))));
    TelbusDataModel model;
    QCOMPARE(model.loadDeviceFile("resources/devices/a.xml"), 0);
    // Packets are numbered from 1 in load order, fields from 0 within each packet, and limits from
    // 1 within each field. The same limit markup given to A and B must give each field exactly one
    // limit.
    QCOMPARE(model.allPackets().keys(), QList<int>({1, 2}));
    const TelbusPacketRecord *p1 = model.packet(1);
    QCOMPARE(p1->fields.keys(), QList<int>({0, 1}));
    QCOMPARE(p1->field(0)->limits.keys(), QList<int>({1}));
    QCOMPARE(p1->field(1)->limits.keys(), QList<int>({1})); // limits do not pile onto later fields
    // The markup &lt; is the text "<", which reads as LESS. The value is unsigned because the
    // field is uint.
    QCOMPARE(p1->field(1)->limits.value(1)->LimType, int(TelbusLimitRecord::LESS));
    QCOMPARE(p1->field(1)->limits.value(1)->value, QVariant(9u));
    QCOMPARE(model.packet(2)->fields.keys(), QList<int>({0})); // field ids restart per packet
    QCOMPARE(model.packet(2)->PacType, int(TelbusPacketRecord::DATAIN));
    QCOMPARE(p1->toText(),
             QStringLiteral("Packet: 0 M 1 P1\n   Field: UInt A 0\n      limit: \n   Field: UInt B 8\n"
                            "      limit: \n"));
}

void TestTelbusDataModel::readOrderAndSkips()
{
    ModelTestFixture fx;
    QVERIFY(ModelTestFixture::writeFile("resources/devices/c.XML",
                                        deviceXml("M", packetXml("command", "3", "C", "0"))));
    QVERIFY(ModelTestFixture::writeFile("resources/devices/a.xml",
                                        deviceXml("M", packetXml("command", "1", "A", "0"))));
    QVERIFY(ModelTestFixture::writeFile(
        "resources/devices/B.xml",
        deviceXml("M", packetXml("command", "2", "B", "0") + packetXml("Command", "4", "Capital", "0") +
                           packetXml("command", "5", "BadType", "1", fieldXml("Int", "X", 0, 8, "0")))));
    QVERIFY(ModelTestFixture::writeFile("resources/devices/notes.txt", "<Device/>"));
    TelbusDataModel model;
    MessageLog log;
    // Files are read in name order regardless of case (a, B, c), the .XML extension counts, and
    // notes.txt is skipped. A packet typed Command is dropped without a message, since only one
    // message is logged. The packet with the unknown field type Int is dropped with that one
    // message.
    model.loadAllDevices();
    QCOMPARE(names(model.packetsOfDevice("M")), QStringList({"A", "B", "C"}));
    QCOMPARE(MessageLog::messages().size(), 1);
    QVERIFY(MessageLog::messages().first().contains("Unknown string with type: Int"));

    // A missing device folder loads nothing and does not fail.
    TelbusDataModel empty;
    QDir("resources/devices").removeRecursively();
    empty.loadAllDevices();
    QCOMPARE(empty.packetCount(), 0);
}

void TestTelbusDataModel::duplicatesAndSchemeCarry()
{
    ModelTestFixture fx;
    QVERIFY(ModelTestFixture::writeFile(
        "resources/devices/a.xml", "<Devices><Device><DevModel>M</DevModel><SchemeVersion>2</SchemeVersion>" +
                                       packetXml("command", "0x10", "Cmd", "0") +
                                       packetXml("datain", "0x10", "Dup", "0") +
                                       "</Device><Device><DevModel>N</DevModel>" +
                                       packetXml("command", "0x10", "Other", "0") + "</Device></Devices>"));
    QVERIFY(ModelTestFixture::writeFile("resources/devices/b.xml",
                                        deviceXml("M", packetXml("command", "0x10", "Again", "0"))));
    TelbusDataModel model;
    // A repeated id for the same device in one file is skipped with this warning. The same id is
    // accepted for device N, and again for M from the second file, so the check covers a single
    // file.
    QTest::ignoreMessage(QtWarningMsg, "Packet 0x10 (Dup) for device M already exists, skip!");
    model.loadAllDevices();
    QCOMPARE(names(model.packetsOfDevice("M")), QStringList({"Cmd", "Again"}));
    QCOMPARE(model.packetsOfDevice("M").first()->SchemeVersion, 2u);
    QCOMPARE(model.packetsOfDevice("N").first()->SchemeVersion, 2u); // carried across Device
    QCOMPARE(model.packetsOfDevice("M").last()->SchemeVersion, 0u);  // the next file starts at 0
}

void TestTelbusDataModel::numbersAndRadix()
{
    ModelTestFixture fx;
    QVERIFY(ModelTestFixture::writeFile(
        "resources/devices/a.xml",
        deviceXml("M", packetXml("command", "1", "Hex", "0x10", fieldXml("uint", "H", 0, 8, "0x1F")) +
                           packetXml("command", "2", "Octal", "010", fieldXml("uint", "H", 0, 8, "0X1F")) +
                           packetXml("command", "3", "Word", "ten") +
                           packetXml("command", "4", "Dec", "1", fieldXml("int", "D", 0, 8, "200")))));
    TelbusDataModel model;
    QTest::ignoreMessage(QtCriticalMsg,
                         "field D has incompatible default value (200) for type int, Device: M, "
                         "MsgId: 4");
    // Numbers accept 0x or 0X for hex and a leading 0 for octal: 0x10 is 16, 010 is 8, and a word
    // reads as 0. A hex default makes the field's radix hex. A value of 200 does not fit an 8-bit
    // signed int, yet the field keeps it after the critical message.
    QCOMPARE(model.loadDeviceFile("resources/devices/a.xml"), 0);
    QCOMPARE(model.packet(1)->DataLen, 16u);
    QCOMPARE(model.packet(2)->DataLen, 8u);
    QCOMPARE(model.packet(3)->DataLen, 0u);
    QCOMPARE(model.packet(1)->field(0)->radix, int(F::RadixHex));
    QCOMPARE(model.packet(1)->field(0)->defaultValue, QVariant(31u));
    QCOMPARE(model.packet(2)->field(0)->radix, int(F::RadixHex));
    QCOMPARE(model.packet(4)->field(0)->radix, int(F::RadixDec));
    QCOMPARE(model.packet(4)->field(0)->defaultValue, QVariant(200)); // kept, and reported
}

void TestTelbusDataModel::layoutChecks_data()
{
    QTest::addColumn<QByteArray>("fields");
    QTest::addColumn<QByteArray>("dataLen");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<QString>("warning");

    // Each row holds one packet 0x7 of device M. kept says whether the packet survives loading,
    // and warning is the text its single message must contain, or empty for no message.
    QTest::newRow("fits") << fieldXml("uint", "A", 0, 16, "0") << QByteArray("2") << true << QString();
    // Kept: the codec handles these (an integer gives its low 64 bits; encoding refuses a field
    // beyond DataLen, decoding reads what fits).
    QTest::newRow("int of 65 bits") << fieldXml("int", "A", 0, 65, "0") << QByteArray("9") << true
                                    << "length 65 bits is more than 64";
    QTest::newRow("beyond DataLen") << fieldXml("uint", "A", 8, 16, "0") << QByteArray("2") << true
                                    << "lies beyond DataLen";
    // Offset plus length would wrap to 8 in 32-bit arithmetic and appear to fit, but the row
    // expects it reported as beyond DataLen.
    QTest::newRow("huge offset") << fieldXml("uint", "A", 0xFFFFFFF8LL, 16, "0") << QByteArray("2") << true
                                 << "lies beyond DataLen";
    // Bit 12 is not a multiple of 8.
    QTest::newRow("variable string off a byte boundary")
        << fieldXml("uint", "A", 0, 8, "0") + fieldXml("string", "S", 12, 0, "x") << QByteArray("2") << true
        << "should start on a byte boundary";
    QTest::newRow("bit of 8") << fieldXml("bit", "A", 0, 8, "1") << QByteArray("1") << true
                              << "a bit takes 1 bit";
    QTest::newRow("float of 16") << fieldXml("float", "A", 0, 16, "0") << QByteArray("2") << true
                                 << "a float takes 32 bits";
    // Kept for what it receives; encoding refuses it.
    QTest::newRow("variable string inside DataLen")
        << fieldXml("uint", "A", 0, 16, "0") + fieldXml("string", "S", 8, 0, "x") << QByteArray("2") << true
        << "should start right after DataLen bytes; commands of this packet cannot be made";
    // A zero-length string starting exactly at DataLen bytes (bit 8 of a one-byte packet) is the
    // accepted form and raises nothing.
    QTest::newRow("variable string last")
        << fieldXml("uint", "A", 0, 8, "0") + fieldXml("string", "S", 8, 0, "x") << QByteArray("1") << true
        << QString();
    // Refused: these would corrupt an encoding or exhaust memory.
    QTest::newRow("variable string not last")
        << fieldXml("string", "S", 0, 0, "") + fieldXml("uint", "A", 0, 8, "0") << QByteArray("1") << false
        << "must be the last one";
    QTest::newRow("data length over 16 bits")
        << QByteArray() << QByteArray("70000") << false << "above 65535";
    // A data field of 0xFFFFFFF8 bits is refused, while (2 + 65535) × 8 = 524296 bits, which is
    // DataLen plus the 65535-byte cap, is kept with only a warning.
    QTest::newRow("data of 0xFFFFFFF8 bits") << fieldXml("data", "D", 0, 0xFFFFFFF8LL, "") << QByteArray("2")
                                             << false << "more than a message can hold";
    QTest::newRow("data just within DataLen + 65535 bytes")
        << fieldXml("data", "D", 0, (2 + 65535) * 8LL, "") << QByteArray("2") << true
        << "lies beyond DataLen";
}

void TestTelbusDataModel::layoutChecks()
{
    QFETCH(QByteArray, fields);
    QFETCH(QByteArray, dataLen);
    QFETCH(bool, kept);
    QFETCH(QString, warning);

    ModelTestFixture fx;
    QVERIFY(ModelTestFixture::writeFile("resources/devices/a.xml",
                                        deviceXml("M", packetXml("command", "0x7", "P", dataLen, fields))));
    TelbusDataModel model;
    MessageLog log;
    QCOMPARE(model.loadDeviceFile("resources/devices/a.xml"), 0);
    QCOMPARE(model.packetCount(), kept ? 1 : 0);
    if (warning.isEmpty()) {
        QCOMPARE(MessageLog::messages(), QStringList());
    } else {
        // Exactly one message, and it must name the file and the packet by id and name.
        QCOMPARE(MessageLog::messages().size(), 1);
        const QString m = MessageLog::messages().first();
        QVERIFY2(m.contains(warning) && m.contains("resources/devices/a.xml") && m.contains("0x7 (P)"),
                 qPrintable(m));
    }
}

// However many faults a description holds, each is named: the file bounds them, so the limit of
// their place in the code (200 lines a minute) sums none of them up.
void TestTelbusDataModel::everyFaultOfAFileIsNamed_data()
{
    QTest::addColumn<QByteArray>("body"); // of the device M
    QTest::addColumn<QString>("pattern"); // captures the number of the element a line names

    // Repeats a format kFaults times with the index in %1, so each element carries its own number
    // for the pattern to capture.
    const auto each = [](const char *format) {
        QByteArray out;
        for (int i = 0; i < kFaults; ++i)
            out += QString::fromLatin1(format).arg(i).toUtf8();
        return out;
    };
    const QByteArray field = "<Field><FldType>%2</FldType><FldName>F%1</FldName><FldOffset>%3</FldOffset>"
                             "<FldLen>%4</FldLen><FldValue>%5</FldValue></Field>";
    const auto fields = [&](const QString &type, const QString &offset, int length, const QString &value) {
        // One pass, so that the %1 each field's number takes stays.
        const QString f = QString::fromLatin1(field).arg(QStringLiteral("%1"), type, offset,
                                                         QString::number(length), value);
        return packetXml("datain", "0x7", "P", "1", each(qPrintable(f)));
    };
    // Here the index lands in the offset (x0, x1, ...), and in the type word two rows below, so
    // every field's fault text differs.
    QTest::newRow("a number that is none in each field")
        << fields("uint", "x%1", 8, "0") << "field F(\\d+)\\)$";
    QTest::newRow("a default that does not fit in each field")
        << fields("uint", "0", 8, "300") << "^field F(\\d+) has incompatible default value";
    QTest::newRow("a type word that is none in each field")
        << fields("T%1", "0", 8, "0") << "Unknown string with type: T(\\d+)$";
    QTest::newRow("a layout fault in each field")
        << fields("bit", "0", 8, "1") << "field F(\\d+): a bit takes 1 bit";
    const QByteArray limits =
        each("<Limit><LimType>=</LimType><LimAction>none</LimAction><LimDesc>L%1</LimDesc>"
             "<LimValue>300</LimValue></Limit>");
    QTest::newRow("a limit that does not fit in each of a field's limits")
        << packetXml("datain", "0x7", "P", "1", fieldXml("uint", "A", 0, 8, "0", limits))
        << "^Limit L(\\d+) for field A has incompatible value";
    // Each packet differs by id and name, so none is a duplicate and only the length is at fault.
    QTest::newRow("DataLen above 65535 in each packet")
        << each("<Packet><PacType>datain</PacType><PacId>%1</PacId><PacName>P%1</PacName>"
                "<DataLen>70000</DataLen></Packet>")
        << "\\(P(\\d+)\\) for device M: DataLen 70000 is above 65535";
    // The first packet takes id 0x7, so all kFaults packets after it are duplicates.
    QTest::newRow("each packet a duplicate")
        << packetXml("datain", "0x7", "first", "0") +
               each("<Packet><PacType>datain</PacType><PacId>0x7</PacId><PacName>D%1</PacName>"
                    "<DataLen>0</DataLen></Packet>")
        << "^Packet 0x7 \\(D(\\d+)\\) for device M already exists";
}

void TestTelbusDataModel::everyFaultOfAFileIsNamed()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, pattern);
    ModelTestFixture fx;
    QVERIFY(ModelTestFixture::writeFile("resources/devices/a.xml", deviceXml("M", body)));
    TelbusDataModel model;
    LimitedLines limited;
    QCOMPARE(model.loadDeviceFile("resources/devices/a.xml"), 0);
    const QStringList lines = LimitedLines::atEnd();
    // No fault may go unnamed, and exactly kFaults lines must be written: one per fault, with none
    // summed up or dropped.
    const QString unnamed = LimitedLines::unnamed(lines, pattern, kFaults);
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed));
    QCOMPARE(lines.size(), kFaults);
}

void TestTelbusDataModel::strayElementsAndErrors()
{
    ModelTestFixture fx;
    // Value elements and ends outside their containers are passed over; an XML error keeps what came before.
    QVERIFY(ModelTestFixture::writeFile(
        "resources/devices/a.xml",
        "<Device><FldLen>8</FldLen><PacName>x</PacName><Field><FldLen>9</FldLen></Field><Limit/><DevModel>M</"
        "DevModel>"
        "<LimValue>1</LimValue>" +
            packetXml("command", "1", "Good", "1", fieldXml("uint", "A", 0, 8, "1")) +
            "<Packet><PacType>command</PacType><PacId>2</PacId><Field><FldLen>8</Field></Packet></Device>"));
    TelbusDataModel model;
    // -30 reports the XML error at the second packet, whose FldLen is never closed. The good
    // packet read before it stays.
    QCOMPARE(model.loadDeviceFile("resources/devices/a.xml"), -30);
    QCOMPARE(names(model.packetsOfDevice("M")), QStringList({"Good"}));
    // A file that does not exist gives -20.
    QCOMPARE(model.loadDeviceFile("resources/devices/none.xml"), -20);
}

// Trouble with a whole file is written to the standard output, not through the message handler;
// a file that is listed but cannot be opened is reported, not passed over.
void TestTelbusDataModel::fileMessagesOnStandardOutput()
{
    ModelTestFixture fx;
    QVERIFY(ModelTestFixture::writeFile("resources/devices/a.xml",
                                        deviceXml("M", packetXml("command", "1", "A", "0"))));
    // Running as root, a file without read permission still opens: a link whose target is gone
    // and a folder named like a file cannot be opened by anyone.
    QVERIFY(QFile::link("gone.xml", "resources/devices/b.xml"));
    QVERIFY(QDir().mkpath("resources/devices/folder.xml"));
    QVERIFY(ModelTestFixture::writeFile("resources/devices/c.xml",
                                        deviceXml("M", packetXml("command", "3", "C", "0") + "<Packet>")));
    TelbusDataModel model;
    MessageLog log;
    StandardOutputCapture out;
    model.loadAllDevices();
    // The folder gets no line from loadAllDevices; only b.xml and c.xml come before it. A direct
    // load reports it and returns -20, the same code as a missing file but with a different
    // message.
    QCOMPARE(model.loadDeviceFile("resources/devices/folder.xml"), -20);
    QCOMPARE(model.loadDeviceFile("resources/devices/none.xml"), -20);
    const QByteArray text = out.text();
    // c.xml's unclosed Packet ends in an XML error with line and column, yet packet C, read before
    // it, is kept.
    QCOMPARE(text,
             QByteArray("Failed to open file resources/devices/b.xml.\n"
                        "Error: Opening and ending tag mismatch. in file resources/devices/c.xml at line "
                        "1, column 167.\n"
                        "Failed to open file resources/devices/folder.xml.\n"
                        "File resources/devices/none.xml does not exist.\n"));
    QCOMPARE(MessageLog::messages(), QStringList());
    QCOMPARE(names(model.packetsOfDevice("M")), QStringList({"A", "C"}));
}

// Text that is not a number reads as 0, with one warning per element naming the file, the element,
// its text and its packet and field or memory description (known only at their end elements).
void TestTelbusDataModel::numbersThatAreNotNumbers()
{
    ModelTestFixture fx;
    QVERIFY(ModelTestFixture::writeFile(
        "resources/devices/a.xml",
        "<Device><DevModel>M</DevModel><SchemeVersion>two</SchemeVersion>"
        "<Packet><PacType>datain</PacType><PacId>0x7</PacId><DataLen>ten</DataLen><PacName>Power</PacName>"
        "<Field><FldType>uint</FldType><FldLen>sixteen</FldLen><FldOffset>1O</FldOffset>"
        "<FldName>Volts</FldName><FldValue>0</FldValue></Field>"
        "<Field><FldType>uint</FldType><FldName>Good</FldName><FldOffset>0</FldOffset><FldLen>0x0</FldLen>"
        "<FldValue>0</FldValue></Field>"
        "</Packet>"
        "<Packet><PacType>datain</PacType><PacId>0x7x</PacId><PacName>Bad id</PacName><DataLen>0</DataLen>"
        "</Packet>"
        "<MemoryBlock><MemAddr>0x1OO</MemAddr><MemSize>16</MemSize><MemName>Flash</MemName></MemoryBlock>"
        "<MemoryAccess><WriteMemCmd>0x32</WriteMemCmd><WriteMemPause>50 ms</WriteMemPause></MemoryAccess>"
        "</Device>"));
    TelbusDataModel model;
    MessageLog log;
    QCOMPARE(model.loadDeviceFile("resources/devices/a.xml"), 0);
    const QString file = QStringLiteral("resources/devices/a.xml: ");
    // Messages follow the end elements. Field numbers are reported at the end of their Field, and
    // DataLen and PacId at the end of the Packet, after its fields, once the name is known. PacId
    // 0x7x reads as 0, so its packet is named 0x0, while FldLen 0x0 is a valid number and raises
    // nothing.
    QCOMPARE(MessageLog::messages(),
             QStringList({file + "SchemeVersion \"two\" is not a number and reads as 0",
                          file + "FldLen \"sixteen\" is not a number and reads as 0 (packet 0x7 (Power) for "
                                 "device M, field Volts)",
                          file + "FldOffset \"1O\" is not a number and reads as 0 (packet 0x7 (Power) for "
                                 "device M, field Volts)",
                          file + "DataLen \"ten\" is not a number and reads as 0 (packet 0x7 (Power) for "
                                 "device M)",
                          file + "PacId \"0x7x\" is not a number and reads as 0 (packet 0x0 (Bad id) for "
                                 "device M)",
                          file + "MemAddr \"0x1OO\" is not a number and reads as 0 (memory block Flash of "
                                 "device M)",
                          file + "WriteMemPause \"50 ms\" is not a number and reads as 0 (memory access "
                                 "description of device M)"}));
    const TelbusPacketRecord *p = model.packetsOfDevice("M").value(0);
    QVERIFY(p);
    QCOMPARE(p->SchemeVersion, 0u);
    QCOMPARE(p->DataLen, 0u);
    QCOMPARE(p->field(0)->FldLen, 0u);
    QCOMPARE(p->field(0)->FldOffset, 0u);
    QCOMPARE(model.memoryBlocks("M").value(0)->MemAddr, 0u);
    QCOMPARE(model.memAccesses("M").value(0)->WriteMemPause, 0u);
    // A valid value beside a bad one in the same element is still read.
    QCOMPARE(model.memAccesses("M").value(0)->WriteMemCmd, 0x32u);
}

void TestTelbusDataModel::memoryDescriptions()
{
    ModelTestFixture fx;
    QVERIFY(ModelTestFixture::writeFile(
        "resources/devices/a.xml",
        deviceXml(
            "M",
            "<MemoryBlock><MemName>A</MemName><MemAddr>0x100</MemAddr><MemSize>16</MemSize></MemoryBlock>"
            "<MemoryBlock><MemName>B</MemName><Other>x</Other><MemAddr>0x200</MemAddr></MemoryBlock>"
            "<MemoryAccess><WriteMemCmd>0x32</WriteMemCmd><WriteMemPause>50</WriteMemPause>"
            "<DefaultWriteMem>A</DefaultWriteMem></MemoryAccess>")));
    TelbusDataModel model;
    QCOMPARE(model.loadDeviceFile("resources/devices/a.xml"), 0);
    // true starts a walk over a device's blocks and false continues it, returning null once none
    // are left.
    TelbusMemoryDesc *first = model.findMemoryBlock("M", true);
    TelbusMemoryDesc *second = model.findMemoryBlock("M", false);
    QVERIFY(first && second);
    QCOMPARE(first->MemName, QStringLiteral("B")); // newest first
    QCOMPARE(first->MemAddr, 0u);                  // the stray child ended the block
    QCOMPARE(second->MemName, QStringLiteral("A"));
    QCOMPARE(second->MemAddr, 0x100u);
    QCOMPARE(second->MemSize, 16u);
    QVERIFY(!model.findMemoryBlock("M", false));
    QCOMPARE(model.memoryBlocks("M").size(), 2);
    TelbusMemAccessDesc *access = model.findMemAccess("M", true);
    QVERIFY(access);
    QCOMPARE(access->WriteMemCmd, 0x32u);
    QCOMPARE(access->WriteMemPause, 50u);
    QCOMPARE(access->DefaultWriteMem, QStringLiteral("A"));
    // Device names are matched case-sensitively.
    QVERIFY(!model.findMemAccess("m", true));
}

void TestTelbusDataModel::walks()
{
    TelbusDataModel model;
    TelbusPacketRecord p;
    p.DevModel = "M";
    for (int i = 0; i < 3; ++i) {
        F f;
        f.FldName = QString::number(i);
        p.addFieldCopy(f);
    }
    // addPacketCopy stores a copy, so p can be relabelled and added again as device m. Ids start
    // at 1.
    model.addPacketCopy(&p);
    p.DevModel = "m";
    model.addPacketCopy(&p);

    // Continuing a walk for an unknown device finds nothing.
    QVERIFY(!model.findPacketOfDevice("X", true));
    QVERIFY(!model.findPacketOfDevice("X", false));
    QCOMPARE(model.findPacketOfDevice("M", true)->id, 1u);
    QVERIFY(!model.findPacketOfDevice("M", false)); // case-sensitive

    // A record built from the description while an outer field walk runs leaves that walk intact.
    QSharedPointer<TelbusPacketRecord> shared(new TelbusPacketRecord(p));
    QStringList seen;
    for (TelbusFieldRecord *f = shared->nextField(true); f; f = shared->nextField(false)) {
        seen << f->FldName;
        TelbusTableRecord r;
        r.packetDef = shared;
        r.initFieldValues();
        QCOMPARE(r.fieldValues.size(), 3);
    }
    QCOMPARE(seen, QStringList({"0", "1", "2"}));
}

void TestTelbusDataModel::deepCopy()
{
    TelbusPacketRecord p;
    p.SchemeVersion = 2;
    p.stampId = 5;
    F f;
    TelbusLimitRecord lim;
    f.addLimitCopy(&lim);
    p.addFieldCopy(f);
    {
        // The copy holds its own fields and limits, so renaming and deleting in it leave p
        // untouched.
        TelbusPacketRecord copy(p);
        copy.field(0)->FldName = "changed";
        delete copy.field(0)->limits.take(1);
    }
    QCOMPARE(p.field(0)->FldName, QString());
    QCOMPARE(p.field(0)->limits.size(), 1);

    TelbusPacketRecord header;
    // copyHeaderFrom leaves SchemeVersion, stampId and fields at their defaults.
    header.copyHeaderFrom(p);
    QCOMPARE(header.SchemeVersion, 0u);
    QCOMPARE(header.stampId, quint64(0));
    QVERIFY(header.fields.isEmpty());
    // reset empties the field list.
    p.reset();
    QVERIFY(p.fields.isEmpty());
}

void TestTelbusDataModel::sampleLoadsCleanly()
{
    ModelTestFixture fx;
    QVERIFY(fx.copySample());
    MessageLog log;
    TelbusDataModel model;
    // Each sample file is loaded on its own, and every one must return 0 without any message.
    for (const QString &name : QDir("resources/devices").entryList(QDir::Files))
        QCOMPARE(model.loadDeviceFile("resources/devices/" + name), 0);
    QCOMPARE(MessageLog::messages(), QStringList());
    QCOMPARE(model.packetCount(), 21);

    // Together the packets use every field type, both byte orders and both numbering families.
    QSet<int> types, orders, schemes;
    for (const TelbusPacketRecord *p : model.allPackets()) {
        schemes << (p->lsbFirst() ? 1 : 0);
        for (const F *f : p->fields) {
            types << f->FldType;
            orders << f->FldByteOrder;
        }
    }
    QCOMPARE(types.size(), 9);
    QCOMPARE(orders.size(), 2);
    QCOMPARE(schemes.size(), 2);
    QCOMPARE(model.memoryBlocks("OBC-2").size(), 2);
    QCOMPARE(model.memAccesses("OBC-2").first()->DefaultWriteMem, QStringLiteral("App"));
}

QTEST_GUILESS_MAIN(TestTelbusDataModel)
#include "tst_telbus_data_model.moc"
