/*
 * Tests the packet bit codec through TelbusTableRecord. makePacket builds a description from
 * compact field strings, and makeRecord pairs it with values by field id. encodeFields packs those
 * values into data and msg.dlen; setData followed by decodeFields reads them back. Golden rows fix
 * exact bytes for byte orders, widths and schemes. Other tests cover refused layouts,
 * variable-length string and file tails, the 16-bit length limit, a seeded random round trip,
 * truncated input, over-wide fields and bit-list helpers. The last test loads device and map XML
 * and checks how decodeMessage sets direction, status and tree leaf.
 */
#include "model_test_fixture.h"
#include "packet_bit_codec.h"
#include "telbus_data_model.h"
#include "telbus_field_record.h"
#include "telbus_packet_record.h"
#include "telbus_table_record.h"
#include "tree_model.h"

#include <QRandomGenerator>
#include <QtTest>

using F = TelbusFieldRecord;
using R = TelbusTableRecord;

namespace {

// Looks the word up in a fixed table. An unknown word gives -1, which is stored as the field's
// FldType as it is.
int typeOf(const QString &word)
{
    static const QMap<QString, int> types = {
        {"INT", F::INT},       {"UINT", F::UINT},     {"FLOAT", F::FLOAT},
        {"DOUBLE", F::DOUBLE}, {"STRING", F::STRING}, {"DATA", F::DATA},
        {"BIT", F::BIT},       {"TIME_T", F::TIME_T}, {"FILE", F::FILE}};
    return types.value(word, -1);
}

// Fields written "TYPE:offset:length:BE|LE", ids in list order.
QSharedPointer<TelbusPacketRecord> makePacket(uint scheme, uint dataLen, const QStringList &fields)
{
    // PacId is 0x77 for every packet made here; the file-field warning test expects that id in its
    // text.
    QSharedPointer<TelbusPacketRecord> p(new TelbusPacketRecord);
    p->SchemeVersion = scheme;
    p->DataLen = dataLen;
    p->PacId = 0x77;
    for (const QString &field : fields) {
        // Each string needs at least three parts, or at() goes out of range.
        const QStringList parts = field.split(QLatin1Char(':'));
        F f;
        f.FldType = typeOf(parts.at(0));
        f.FldOffset = parts.at(1).toUInt();
        f.FldLen = parts.at(2).toUInt();
        // Offset and length are in bits. A missing fourth part, or any word but BE, gives
        // little-endian.
        f.FldByteOrder = parts.value(3) == QLatin1String("BE") ? F::BE : F::LE;
        p->addFieldCopy(f);
    }
    return p;
}

// Returns a new record that the caller owns; the tests here wrap it in QScopedPointer. Value i is
// stored under field id i, so values must follow the order of the field list.
R *makeRecord(const QSharedPointer<TelbusPacketRecord> &p, const QVariantList &values)
{
    auto *r = new R;
    r->packetDef = p;
    r->packetHeader.copyHeaderFrom(*p);
    for (int i = 0; i < values.size(); ++i)
        r->fieldValues.insert(i, values.at(i));
    return r;
}

// A function-local static list shared by every call. It gathers warning texts while catchWarning
// is installed, and callers clear it before use.
QStringList &caughtWarnings()
{
    static QStringList warnings;
    return warnings;
}

// Keeps only QtWarningMsg texts and drops every other type. While it is installed, nothing is
// passed on to the previous handler.
void catchWarning(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtWarningMsg)
        caughtWarnings() << text;
}

} // namespace

class TestPacketCodec : public QObject
{
    Q_OBJECT
private slots:
    void goldens_data();
    void goldens();
    void failures();
    void variableString();
    void variableFieldInsideDataLen_data();
    void variableFieldInsideDataLen();
    void fileField();
    void randomRoundTrip();
    void shortDataNeverOverreads();
    void wideFieldsReadOnlyTheValue_data();
    void wideFieldsReadOnlyTheValue();
    void bitListHelpers();
    void decodeMessageStatus_data();
    void decodeMessageStatus();
};

// Each row gives the scheme, DataLen in bytes, field strings, values in id order and the expected
// data as lowercase hex. For example, int12 LE -1 sets the first 12 bits and leaves the last four
// clear, giving fff0.
void TestPacketCodec::goldens_data()
{
    QTest::addColumn<uint>("scheme");
    QTest::addColumn<uint>("dataLen");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<QByteArray>("hex");

    QTest::newRow("uint16 BE") << 0u << 2u << QStringList{"UINT:0:16:BE"} << QVariantList{0x1234u}
                               << QByteArray("1234");
    QTest::newRow("uint16 LE") << 0u << 2u << QStringList{"UINT:0:16:LE"} << QVariantList{0x1234u}
                               << QByteArray("3412");
    QTest::newRow("int16 BE -2") << 0u << 2u << QStringList{"INT:0:16:BE"} << QVariantList{-2}
                                 << QByteArray("fffe");
    QTest::newRow("int12 LE -1") << 0u << 2u << QStringList{"INT:0:12:LE"} << QVariantList{-1}
                                 << QByteArray("fff0");
    QTest::newRow("uint12 BE abc") << 0u << 2u << QStringList{"UINT:0:12:BE"} << QVariantList{0xABCu}
                                   << QByteArray("abc0");
    // In scheme 2, bits fill each byte from its low end: 1 at offset 0 and 2 at offset 4 give
    // 0x21. In scheme 0 packing starts at the top bit, so 0x5A then 0x3 gives 5a30.
    QTest::newRow("scheme2 nibbles") << 2u << 1u << QStringList{"UINT:0:4", "UINT:4:4"}
                                     << QVariantList{1u, 2u} << QByteArray("21");
    QTest::newRow("8+4 bits, DataLen 2")
        << 0u << 2u << QStringList{"UINT:0:8", "UINT:8:4"} << QVariantList{0x5Au, 0x3u} << QByteArray("5a30");
    // A BIT field takes one bit whatever its FldLen. True in the top bit plus 0x05 in the next
    // seven gives binary 1000 0101, which is 0x85.
    QTest::newRow("bit with FldLen 8 takes one bit")
        << 0u << 1u << QStringList{"BIT:0:8", "UINT:1:7"} << QVariantList{true, 0x05u} << QByteArray("85");
    QTest::newRow("scheme2 bits") << 2u << 1u << QStringList{"BIT:0:1", "BIT:1:1", "BIT:2:1", "UINT:4:4"}
                                  << QVariantList{true, false, true, 0x9u} << QByteArray("95");
    QTest::newRow("float BE") << 0u << 4u << QStringList{"FLOAT:0:32:BE"} << QVariantList{1.5f}
                              << QByteArray("3fc00000");
    QTest::newRow("float LE scheme2")
        << 2u << 4u << QStringList{"FLOAT:0:32:LE"} << QVariantList{1.5f} << QByteArray("0000c03f");
    QTest::newRow("double LE") << 0u << 8u << QStringList{"DOUBLE:0:64:LE"} << QVariantList{1.0}
                               << QByteArray("000000000000f03f");
    // DOUBLE fields come out little-endian even when marked BE. This holds in scheme 1, and in
    // scheme 2 after an 8-bit field.
    QTest::newRow("double BE is little-endian")
        << 1u << 8u << QStringList{"DOUBLE:0:64:BE"} << QVariantList{1.0} << QByteArray("000000000000f03f");
    QTest::newRow("scheme2 double BE is little-endian")
        << 2u << 9u << QStringList{"UINT:0:8", "DOUBLE:8:64:BE"} << QVariantList{0x5Au, -1.25}
        << QByteArray("5a000000000000f4bf");
    QTest::newRow("scheme2 int16 BE")
        << 2u << 2u << QStringList{"INT:0:16:BE"} << QVariantList{-2} << QByteArray("fffe");
    QTest::newRow("scheme2 uint32 LE")
        << 2u << 4u << QStringList{"UINT:0:32:LE"} << QVariantList{0xDEADBEEFu} << QByteArray("efbeadde");
    QTest::newRow("int64 LE min") << 0u << 8u << QStringList{"INT:0:64:LE"}
                                  << QVariantList{qlonglong(std::numeric_limits<qint64>::min())}
                                  << QByteArray("0000000000000080");
    QTest::newRow("time_t 64 BE") << 1u << 8u << QStringList{"TIME_T:0:64:BE"}
                                  << QVariantList{qlonglong(4102444800LL)} << QByteArray("00000000f4865700");
    // A fixed STRING is padded with zero bytes to its length: "ab" in 32 bits gives 61620000.
    QTest::newRow("string fixed") << 0u << 4u << QStringList{"STRING:0:32"}
                                  << QVariantList{QStringLiteral("ab")} << QByteArray("61620000");
    QTest::newRow("string utf8") << 2u << 3u << QStringList{"STRING:0:24"}
                                 << QVariantList{QString::fromUtf8("\xC3\xBC!")} << QByteArray("c3bc21");
    QTest::newRow("data") << 0u << 2u << QStringList{"DATA:0:16"} << QVariantList{QByteArray("\x01\x02", 2)}
                          << QByteArray("0102");
    QTest::newRow("gap between fields")
        << 0u << 3u << QStringList{"UINT:0:8", "UINT:16:8"} << QVariantList{1u, 2u} << QByteArray("010002");
    // Byte placement follows offsets, not ids: field 0 at offset 8 holds 0xAA, and field 1 at
    // offset 0 holds 0xBB.
    QTest::newRow("ids out of offset order") << 0u << 2u << QStringList{"UINT:8:8", "UINT:0:8"}
                                             << QVariantList{0xAAu, 0xBBu} << QByteArray("bbaa");
    // Big-endian packing across byte edges: 5 in three bits (101), -3 in ten bits (1111111101) and
    // 2 in three bits (010). Together they give 1011 1111 1110 1010, which is bfea.
    QTest::newRow("unaligned int") << 0u << 2u << QStringList{"UINT:0:3", "INT:3:10:BE", "UINT:13:3"}
                                   << QVariantList{5u, -3, 2u} << QByteArray("bfea");
}

void TestPacketCodec::goldens()
{
    QFETCH(uint, scheme);
    QFETCH(uint, dataLen);
    QFETCH(QStringList, fields);
    QFETCH(QVariantList, values);
    QFETCH(QByteArray, hex);

    const auto p = makePacket(scheme, dataLen, fields);
    QScopedPointer<R> r(makeRecord(p, values));
    // Encoding must succeed, write exactly the golden bytes and set msg.dlen to DataLen.
    QVERIFY(r->encodeFields());
    QCOMPARE(r->data.toHex(), hex);
    QVERIFY(r->isConsistent());
    QCOMPARE(int(r->msg.dlen), int(dataLen));

    QScopedPointer<R> back(makeRecord(p, QVariantList()));
    // Each id starts with an empty QVariant, so a value the decoder does not fill shows up as a
    // mismatch below.
    for (int i = 0; i < values.size(); ++i)
        back->fieldValues.insert(i, QVariant());
    back->setData(QByteArray::fromHex(hex));
    QCOMPARE(back->decodeFields(), QString());
    QCOMPARE(back->status, int(R::RXOK));
    for (int i = 0; i < values.size(); ++i) {
        const F *f = p->field(i);
        // Values are compared as valueToText strings, so the decoded QVariant type may differ from
        // the input's as long as the text agrees.
        QCOMPARE(f->valueToText(back->fieldValues.value(i)), f->valueToText(values.at(i)));
    }
    // Decoded integers keep their type: int for up to 32 bits, qlonglong above.
    if (fields.first().startsWith(QLatin1String("INT:0:16")))
        QCOMPARE(back->fieldValues.value(0).userType(), int(QMetaType::Int));
}

void TestPacketCodec::failures()
{
    // 8 + 4 bits cannot fit in one byte.
    QScopedPointer<R> r(makeRecord(makePacket(0, 1, {"UINT:0:8", "UINT:8:4"}), {1u, 2u}));
    // Even when encoding fails, the record must stay consistent.
    QVERIFY(!r->encodeFields());
    QVERIFY(r->isConsistent());

    // Nor when a variable-length tail follows: the second field would land in the tail and be
    // overwritten by it. Decoding reads what fits and stops at that field.
    const auto tailed = makePacket(0, 1, {"UINT:0:8", "UINT:8:8", "STRING:8:0"});
    QScopedPointer<R> t(makeRecord(tailed, {1u, 2u, QStringLiteral("ab")}));
    QVERIFY(!t->encodeFields());
    QVERIFY(t->isConsistent());
    QScopedPointer<R> back(makeRecord(tailed, {0u, 0u, QString()}));
    // Four bytes decode with no error because the second field reads its 8 bits from where the
    // tail starts.
    back->setData(QByteArray::fromHex("2a616200"));
    QVERIFY(back->decodeFields().isEmpty()); // the tail's bytes hold the second field
    back->setData(QByteArray::fromHex("2a"));
    // With one byte, the 16 bits the second field needs exceed the 8 received. Status becomes
    // RXERR, but the first field keeps 0x2a, which is 42.
    QVERIFY(back->decodeFields().contains("Received message is too long. Current: 16, Expected: 8"));
    QCOMPARE(back->status, int(R::RXERR));
    QCOMPARE(back->fieldValues.value(0), QVariant(42u));

    // No field values: a success only for a packet without data.
    QScopedPointer<R> empty(makeRecord(makePacket(0, 0, {}), {}));
    // With no fields, encoding succeeds only when DataLen is 0. For DataLen 2 it fails and
    // msg.dlen stays 0.
    QVERIFY(empty->encodeFields());
    QCOMPARE(empty->msg.dlen, quint16(0));
    QScopedPointer<R> missing(makeRecord(makePacket(0, 2, {}), {}));
    QVERIFY(!missing->encodeFields());
    QCOMPARE(missing->msg.dlen, quint16(0));

    // A value whose id has no field.
    QScopedPointer<R> stray(makeRecord(makePacket(0, 1, {"UINT:0:8"}), {1u, 2u}));
    // Value id 1 has no field. ignoreMessage makes the test fail unless this critical message is
    // emitted.
    QTest::ignoreMessage(QtCriticalMsg, "field not found in packet description!");
    QVERIFY(!stray->encodeFields());
}

void TestPacketCodec::variableString()
{
    const auto p = makePacket(0, 1, {"UINT:0:8", "STRING:8:0"});
    QScopedPointer<R> r(makeRecord(p, {7u, QStringLiteral("ab")}));
    // A STRING with FldLen 0 placed after DataLen is a variable tail. "ab" plus a zero byte adds
    // three bytes to the one fixed byte, so msg.dlen is 4.
    QVERIFY(r->encodeFields());
    QCOMPARE(r->data.toHex(), QByteArray("07616200"));
    QCOMPARE(int(r->msg.dlen), 1 + 3);

    QScopedPointer<R> back(makeRecord(p, {0u, QString()}));
    // On decode the tail runs to the end of the data with no terminator and comes back as bytes.
    back->setData(QByteArray::fromHex("0768656c6c6f"));
    QCOMPARE(back->decodeFields(), QString());
    QCOMPARE(back->fieldValues.value(1).toByteArray(), QByteArray("hello"));
}

void TestPacketCodec::variableFieldInsideDataLen_data()
{
    // Each row has a variable field that starts inside DataLen 4, and the reason must name field S
    // and its bit offset. On decode that field takes every byte from its offset to the end,
    // overlapping the fixed fields; at bit 16 that is 3344616200.
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QVariantList>("decoded");

    QTest::newRow("over a later fixed field")
        << QStringList{"UINT:0:16:BE", "UINT:16:16:BE", "STRING:16:0"}
        << QVariantList{0x1122u, 0x3344u, QStringLiteral("ab")}
        << "field S has a variable length but starts at bit 16, inside DataLen 4 bytes"
        << QByteArray("11223344616200") << QVariantList{0x1122u, 0x3344u, QByteArray::fromHex("3344616200")};
    QTest::newRow("inside a fixed field")
        << QStringList{"UINT:0:32:BE", "STRING:8:0"} << QVariantList{0x11223344u, QStringLiteral("xy")}
        << "field S has a variable length but starts at bit 8, inside DataLen 4 bytes"
        << QByteArray("11223344787900") << QVariantList{0x11223344u, QByteArray::fromHex("223344787900")};
    QTest::newRow("file inside a fixed field")
        << QStringList{"UINT:0:32:BE", "FILE:8:0"} << QVariantList{0x11223344u, QByteArray("xy")}
        << "field S has a variable length but starts at bit 8, inside DataLen 4 bytes"
        << QByteArray("112233447879") << QVariantList{0x11223344u, QByteArray::fromHex("2233447879")};
}

// A variable-length field that starts inside DataLen contradicts the fixed fields: no message is
// built for it. What is received is read from the offsets as before.
void TestPacketCodec::variableFieldInsideDataLen()
{
    QFETCH(QStringList, fields);
    QFETCH(QVariantList, values);
    QFETCH(QString, problem);
    QFETCH(QByteArray, received);
    QFETCH(QVariantList, decoded);

    const auto p = makePacket(0, 4, fields);
    // The last field is named S so the reason text can match the expected problem.
    p->field(fields.size() - 1)->FldName = QStringLiteral("S");
    QScopedPointer<R> r(makeRecord(p, values));
    QString why;
    // If encoding succeeds, the failure message shows the bytes it built.
    QVERIFY2(!r->encodeFields(nullptr, &why), r->data.toHex(' ').constData());
    QCOMPARE(why, problem);
    // A refused layout leaves data empty.
    QVERIFY(r->data.isEmpty());
    QVERIFY(r->isConsistent());

    QScopedPointer<R> back(makeRecord(p, values));
    back->setData(QByteArray::fromHex(received));
    QCOMPARE(back->decodeFields(), QString());
    QCOMPARE(back->status, int(R::RXOK));
    for (int i = 0; i < decoded.size(); ++i)
        QCOMPARE(back->fieldValues.value(i), decoded.at(i));
}

void TestPacketCodec::fileField()
{
    ModelTestFixture fx;
    const QByteArray canary("canary: not for the satellite");
    // The file exists, so if a path held in a text value were opened, its contents would appear in
    // the data checked below.
    QVERIFY(ModelTestFixture::writeFile(QStringLiteral("canary.txt"), canary));
    const auto p = makePacket(0, 2, {"UINT:0:16", "FILE:16:0"});
    p->PacName = QStringLiteral("Upload");
    p->DevModel = QStringLiteral("OBC");
    p->field(1)->FldName = QStringLiteral("Blob");

    // Bytes are data: sent as they are, whatever they look like.
    QScopedPointer<R> bytes(makeRecord(p, {0x10u, QByteArray("\x01\x02\x03", 3)}));
    // A QByteArray value is sent as it is: 0x10 as 16 bits, then the three bytes, giving
    // 1000010203.
    QVERIFY(bytes->encodeFields());
    QCOMPARE(bytes->data.toHex(), QByteArray("1000010203"));
    QScopedPointer<R> decoded(makeRecord(p, {0x10u, QVariant()}));
    decoded->setData(bytes->data);
    QCOMPARE(decoded->decodeFields(), QString());
    // Decoding a FILE field yields a QByteArray. Encoding that QByteArray sends its bytes, even
    // when they spell a file name.
    QCOMPARE(decoded->fieldValues.value(1).userType(), int(QMetaType::QByteArray));
    decoded->fieldValues.insert(1, QByteArray("canary.txt"));
    QVERIFY(decoded->encodeFields());
    QCOMPARE(decoded->data.mid(2), QByteArray("canary.txt"));

    // A path in a text value (a description's default, a queue or rack file, the clipboard) is
    // never opened: the field goes empty, with a warning naming the packet and the field.
    const QRegularExpression warning("Packet Upload \\(0x77\\) of OBC, field Blob: the file \"canary.txt\" "
                                     "was not chosen.*sent empty");
    QScopedPointer<R> path(makeRecord(p, {0x10u, QStringLiteral("canary.txt")}));
    QTest::ignoreMessage(QtWarningMsg, warning);
    // A QString value is taken as a path and is not read. Encoding still succeeds with the field
    // empty, so the data is the two fixed bytes and msg.dlen is 2.
    QVERIFY(path->encodeFields());
    QCOMPARE(path->data.toHex(), QByteArray("1000"));
    QCOMPARE(path->msg.dlen, quint16(2));
    // Once per operation: records of one operation share what was warned.
    QSet<QString> warned;
    caughtWarnings().clear();
    // The custom handler is active only around the loop; afterwards the previous handler is put
    // back for the checks that follow.
    const QtMessageHandler previous = qInstallMessageHandler(catchWarning);
    for (int i = 0; i < 3; ++i)
        QVERIFY(path->encodeFields(&warned));
    qInstallMessageHandler(previous);
    QCOMPARE(caughtWarnings().size(), 1);
    QVERIFY(warning.match(caughtWarnings().first()).hasMatch());
    QVERIFY(!path->data.contains("canary"));
    // The path, from outside too, stays on the warning's line.
    QScopedPointer<R> twoLines(makeRecord(p, {0x10u, QStringLiteral("canary\nWARNING: \x1b[2J.txt")}));
    // The newline and ESC in the path appear in the warning as \n and \x1b escapes.
    QTest::ignoreMessage(
        QtWarningMsg,
        "Packet Upload (0x77) of OBC, field Blob: the file \"canary\\nWARNING: \\x1b[2J.txt\" was "
        "not chosen by the operator and is not read; the field is sent empty");
    QVERIFY(twoLines->encodeFields());

    QScopedPointer<R> noFile(makeRecord(p, {0u, QString()}));
    // An empty string sends nothing for the field, so only the two fixed bytes count.
    QVERIFY(noFile->encodeFields());
    QCOMPARE(noFile->msg.dlen, quint16(2));

    // The message length must stay within 16 bits.
    QScopedPointer<R> big(makeRecord(p, {0u, QByteArray(70000, 'x')}));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("longer than 65535"));
    QVERIFY(!big->encodeFields());
    // Two fixed bytes plus 65,533 file bytes make 65,535, the largest 16-bit msg.dlen. The
    // 70,000-byte value goes over it and fails.
    QScopedPointer<R> fits(makeRecord(p, {0u, QByteArray(65533, 'x')}));
    QVERIFY(fits->encodeFields());
    QCOMPARE(int(fits->msg.dlen), 65535);
}

void TestPacketCodec::randomRoundTrip()
{
    // The fixed seed makes all 400 rounds the same on every run.
    QRandomGenerator rng(1234);
    for (int round = 0; round < 400; ++round) {
        const uint scheme = rng.bounded(3);
        QStringList fields;
        QVariantList values;
        uint offset = 0;
        const int count = 1 + int(rng.bounded(8));
        for (int i = 0; i < count; ++i) {
            // Each field is 1 to 64 bits wide and starts at the next free offset, so there are no
            // gaps. DataLen is the bit total rounded up to whole bytes.
            const uint len = 1 + rng.bounded(64);
            const bool isInt = rng.bounded(2) == 0;
            const QString order = rng.bounded(2) ? QStringLiteral("BE") : QStringLiteral("LE");
            fields
                << QStringLiteral("%1:%2:%3:%4").arg(isInt ? "INT" : "UINT").arg(offset).arg(len).arg(order);
            // raw keeps the low len bits. At 64 bits the full mask is used directly, since
            // shifting 1 left by 64 is undefined.
            const quint64 raw = rng.generate64() & (len == 64 ? ~quint64(0) : (quint64(1) << len) - 1);
            if (isInt) {
                qint64 v = qint64(raw);
                // Sign-extends when the top of the len bits is set: with len 4 and raw 1010, v
                // becomes -6.
                if (len < 64 && (raw >> (len - 1)) & 1)
                    v = qint64(raw | (~quint64(0) << len));
                // Values up to 32 bits are stored as int or uint, and wider ones as qlonglong or
                // qulonglong, matching the types the goldens expect decoded integers to keep.
                values << (len <= 32 ? QVariant(int(v)) : QVariant(qlonglong(v)));
            } else {
                values << (len <= 32 ? QVariant(uint(raw)) : QVariant(qulonglong(raw)));
            }
            offset += len;
        }
        const auto p = makePacket(scheme, (offset + 7) / 8, fields);
        QScopedPointer<R> r(makeRecord(p, values));
        QVERIFY(r->encodeFields());
        QScopedPointer<R> back(makeRecord(p, values));
        back->setData(r->data);
        // back keeps the same ids but every value is cleared, so each compared value must come
        // from decoding.
        for (auto it = back->fieldValues.begin(); it != back->fieldValues.end(); ++it)
            it.value() = QVariant();
        QCOMPARE(back->decodeFields(), QString());
        for (int i = 0; i < values.size(); ++i)
            QCOMPARE(back->fieldValues.value(i), values.at(i));
    }
}

void TestPacketCodec::shortDataNeverOverreads()
{
    // Every prefix of a valid message decodes without reading past it.
    const auto p = makePacket(
        0, 20,
        {"UINT:0:16:BE", "INT:16:12", "FLOAT:28:32:BE", "DOUBLE:60:64", "DATA:124:32", "STRING:156:0"});
    const QByteArray full = QByteArray::fromHex("0102030405060708090a0b0c0d0e0f101112131415161718");
    // Tries every length from 0 to 24 bytes. Below 156 bits (19 bytes or fewer) the fixed fields
    // cannot all be read, so an error is required. Length 0 must instead end in CREATEERR.
    for (int len = 0; len <= full.size(); ++len) {
        QScopedPointer<R> r(makeRecord(p, {0u, 0, 0.0f, 0.0, QByteArray(), QString()}));
        r->setData(full.left(len));
        const QString error = r->decodeFields();
        if (len * 8 < 156)
            QVERIFY2(len == 0 ? r->status == R::CREATEERR : !error.isEmpty(),
                     qPrintable(QString::number(len)));
    }
    // A header that claims more bytes than the record holds reads only what it holds.
    QScopedPointer<R> r(makeRecord(p, {0u, 0, 0.0f, 0.0, QByteArray(), QString()}));
    r->setData(full.left(3));
    // msg.dlen claims 24 bytes while 3 are held. Decoding must fail and set dlen back to 3.
    r->msg.dlen = 24;
    QVERIFY(!r->decodeFields().isEmpty());
    QCOMPARE(r->msg.dlen, quint16(3));

    QByteArray buf(2, '\0');
    quint64 v = 0;
    // Direct codec calls on a 2-byte buffer. Eight bits at bit 10 would end at bit 18, past 16. An
    // offset near the top of quint64 must not wrap back into range. One bit at bit 16 is refused,
    // and the buffer stays all zero.
    QVERIFY(!PacketBitCodec::getInteger(buf, 10, 8, &v, false, false));
    QVERIFY(!PacketBitCodec::getInteger(buf, ~quint64(0) - 2, 8, &v, false, false));
    QVERIFY(!PacketBitCodec::putInteger(buf, 16, 1, 1, true, false));
    QCOMPARE(buf, QByteArray(2, '\0'));
}

void TestPacketCodec::wideFieldsReadOnlyTheValue_data()
{
    // A description may give a number more bits than its value has (loading only warns): the
    // field holds the value and zeros, never bytes from beyond the value.
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("valueHex"); // the field's bytes that hold the value; the rest are zero
    QTest::addColumn<int>("valueAt");
    QTest::addColumn<QString>("decoded");

    // An empty valueHex means the whole field must be zero. valueAt is the byte index where the
    // value's bytes start in the expected data.
    QTest::newRow("float 16") << "FLOAT:0:16:LE" << QVariant(1.5f) << QByteArray() << 0 << "0";
    QTest::newRow("float 33 BE") << "FLOAT:0:33:BE" << QVariant(1.5f) << QByteArray() << 0 << "0";
    QTest::newRow("float 79") << "FLOAT:0:79:LE" << QVariant(1.5f) << QByteArray() << 0 << "0";
    QTest::newRow("float 2048") << "FLOAT:0:2048:LE" << QVariant(1.5f) << QByteArray() << 0 << "0";
    QTest::newRow("float 2048 BE") << "FLOAT:0:2048:BE" << QVariant(1.5f) << QByteArray() << 0 << "0";
    QTest::newRow("double 65") << "DOUBLE:0:65:LE" << QVariant(2.0) << QByteArray() << 0 << "0";
    QTest::newRow("double 128 BE") << "DOUBLE:0:128:BE" << QVariant(2.0) << QByteArray() << 0 << "0";
    QTest::newRow("int 72 LE") << "INT:0:72:LE" << QVariant(qlonglong(-1)) << QByteArray("ffffffffffffffff")
                               << 0 << "-1";
    // In a big-endian 16-byte field, the 8 value bytes sit at byte 8, the low end. They decode to
    // 0x0102030405060708, which is 72623859790382856.
    QTest::newRow("uint 128 BE") << "UINT:0:128:BE" << QVariant(qulonglong(0x0102030405060708ULL))
                                 << QByteArray("0102030405060708") << 8 << "72623859790382856";
    QTest::newRow("uint 4096 LE") << "UINT:0:4096:LE" << QVariant(qulonglong(0x1122)) << QByteArray("2211")
                                  << 0 << "4386";
    QTest::newRow("time_t 100 LE") << "TIME_T:0:100:LE" << QVariant(qlonglong(1)) << QByteArray("01") << 0
                                   << "1";
}

void TestPacketCodec::wideFieldsReadOnlyTheValue()
{
    QFETCH(QString, field);
    QFETCH(QVariant, value);
    QFETCH(QByteArray, valueHex);
    QFETCH(int, valueAt);
    QFETCH(QString, decoded);

    // The width is the third colon part, and DataLen rounds it up to bytes; for example, 79 bits
    // need 10 bytes.
    const uint bits = field.section(QLatin1Char(':'), 2, 2).toUInt();
    const uint dataLen = (bits + 7) / 8;
    for (uint scheme : {0u, 2u}) {
        // Scheme 2 is tried only for whole-byte widths; 33 or 79 bits run under scheme 0 alone.
        if (scheme == 2 && bits % 8 != 0)
            continue;
        const auto p = makePacket(scheme, dataLen, {field});
        QScopedPointer<R> r(makeRecord(p, {value}));
        QVERIFY(r->encodeFields());
        QCOMPARE(r->data.size(), int(dataLen));
        QByteArray expected(int(dataLen), '\0');
        const QByteArray own = QByteArray::fromHex(valueHex);
        expected.replace(valueAt, own.size(), own);
        QCOMPARE(r->data.toHex(), expected.toHex());

        QScopedPointer<R> back(makeRecord(p, {QVariant()}));
        back->setData(r->data);
        QCOMPARE(back->decodeFields(), QString());
        QCOMPARE(p->field(0)->valueToText(back->fieldValues.value(0)), decoded);
    }
}

void TestPacketCodec::bitListHelpers()
{
    R::BitList bits;
    const QByteArray one("\xA5", 1);
    R::bytesToBits(bits, &one, 12, 0); // needs two bytes: nothing is read
    QVERIFY(bits.isEmpty());
    const QByteArray two("\xA5\x0F", 2);
    R::bytesToBits(bits, &two, 12, 0);
    // Bits are taken from the low end of each byte. A5 reads 1,0,1,0,0,1,0,1 either way, and the
    // low four bits of 0F give 1,1,1,1.
    QCOMPARE(bits, R::BitList({1, 0, 1, 0, 0, 1, 0, 1, 1, 1, 1, 1}));
    QByteArray out;
    R::bitsToBytes(out, bits, 12);
    // Packing the 12 bits again gives a50f, with the top half of the second byte left zero.
    QCOMPARE(out.toHex(), QByteArray("a50f"));
    R::bitsToBytes(out, bits, 13); // more than the list holds: nothing
    // out keeps the two bytes from the previous call.
    QCOMPARE(out.size(), 2);
}

namespace {
// Device T has four packets: 0x5, a 6-byte datain; 0x6, a 1-byte command; 0x7, a 1-byte datain
// with a variable string tail; and 0x8, whose field B starts past DataLen 1.
const char *const codecDevices = R"(<Device><DevModel>T</DevModel>
<Packet><PacType>datain</PacType><PacId>0x5</PacId><PacName>Six</PacName><DataLen>6</DataLen>
 <Field><FldType>uint</FldType><FldName>A</FldName><FldOffset>0</FldOffset><FldLen>16</FldLen><FldValue>0</FldValue></Field>
 <Field><FldType>uint</FldType><FldName>B</FldName><FldOffset>16</FldOffset><FldLen>16</FldLen><FldValue>0</FldValue></Field>
</Packet>
<Packet><PacType>command</PacType><PacId>0x6</PacId><PacName>Cmd</PacName><DataLen>1</DataLen>
 <Field><FldType>uint</FldType><FldName>C</FldName><FldOffset>0</FldOffset><FldLen>8</FldLen><FldValue>0</FldValue></Field>
</Packet>
<Packet><PacType>datain</PacType><PacId>0x7</PacId><PacName>Text</PacName><DataLen>1</DataLen>
 <Field><FldType>uint</FldType><FldName>N</FldName><FldOffset>0</FldOffset><FldLen>8</FldLen><FldValue>0</FldValue></Field>
 <Field><FldType>string</FldType><FldName>S</FldName><FldOffset>8</FldOffset><FldLen>0</FldLen><FldValue></FldValue></Field>
</Packet>
<Packet><PacType>datain</PacType><PacId>0x8</PacId><PacName>Beyond</PacName><DataLen>1</DataLen>
 <Field><FldType>uint</FldType><FldName>A</FldName><FldOffset>0</FldOffset><FldLen>8</FldLen><FldValue>0</FldValue></Field>
 <Field><FldType>uint</FldType><FldName>B</FldName><FldOffset>8</FldOffset><FldLen>8</FldLen><FldValue>0</FldValue></Field>
</Packet></Device>)";
// Map that places device T at address 0x20, with center address 1.
const char *const codecMap = R"(<Orbitak><OrbitakName>S</OrbitakName><CenterAddr>1</CenterAddr>
<System><SysName>Sys</SysName><Module><ModName>M</ModName>
<Device><DevModel>T</DevModel><DevName>Dev</DevName><DevAddress>0x20</DevAddress></Device>
</Module></System></Orbitak>)";
} // namespace

void TestPacketCodec::decodeMessageStatus_data()
{
    QTest::addColumn<int>("src");
    QTest::addColumn<int>("dst");
    QTest::addColumn<int>("msgId");
    QTest::addColumn<QByteArray>("hex");
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");

    // Six bytes from 0x20 to the center with id 5 match packet Six and are received.
    QTest::newRow("telemetry") << 0x20 << 1 << 5 << QByteArray("010002000300") << int(R::DIR_IN)
                               << int(R::RXOK) << "";
    QTest::newRow("4 bytes against DataLen 6") << 0x20 << 1 << 5 << QByteArray("01000200") << int(R::DIR_IN)
                                               << int(R::RXERR) << "Invalid packet length";
    QTest::newRow("too short for the fields")
        << 0x20 << 1 << 5 << QByteArray("0100") << int(R::DIR_IN) << int(R::RXERR) << "Invalid packet length";
    // A message to the device is outgoing and waits to be sent instead of being decoded as
    // received.
    QTest::newRow("command") << 1 << 0x20 << 6 << QByteArray("2a") << int(R::DIR_OUT) << int(R::WAITSEND)
                             << "";
    QTest::newRow("unknown id") << 0x20 << 1 << 9 << QByteArray("00") << int(R::DIR_IN) << int(R::MAPERR)
                                << "Undefined msgid";
    // 0x21 is not mapped, so no leaf is found.
    QTest::newRow("unknown address") << 0x21 << 1 << 5 << QByteArray("010002000300") << int(R::DIR_IN)
                                     << int(R::MAPERR) << "Undefined msgid";
    // Source 0x30 is not mapped but destination 0x20 is, so the packet is found there and the
    // message is taken as outgoing.
    QTest::newRow("found under destination")
        << 0x30 << 0x20 << 5 << QByteArray("010002000300") << int(R::DIR_OUT) << int(R::WAITSEND) << "";
    QTest::newRow("variable length") << 0x20 << 1 << 7 << QByteArray("036869") << int(R::DIR_IN)
                                     << int(R::RXOK) << "";
    // A description with a field beyond its DataLen is kept: its messages decode what fits.
    QTest::newRow("field beyond DataLen")
        << 0x20 << 1 << 8 << QByteArray("2a") << int(R::DIR_IN) << int(R::RXERR)
        << "Problem with xml: msg id=8, name: Beyond.\n Received message is too long. Current: 16, Expected: "
           "8";
}

void TestPacketCodec::decodeMessageStatus()
{
    QFETCH(int, src);
    QFETCH(int, dst);
    QFETCH(int, msgId);
    QFETCH(QByteArray, hex);
    QFETCH(int, direction);
    QFETCH(int, status);
    QFETCH(QString, error);

    ModelTestFixture fx;
    // The files go into the fixture's resources tree before loadAllDevices reads them.
    QVERIFY(ModelTestFixture::writeFile("resources/devices/t.xml", codecDevices));
    QVERIFY(ModelTestFixture::writeFile("resources/maps/map.xml", codecMap));
    TelbusDataModel model;
    model.loadAllDevices();
    TreeModel tree(&model, {});

    // Each case runs twice: quiet only suppresses the returned error text, while status,
    // direction, leaf and addresses must come out the same.
    for (bool quiet : {false, true}) {
        R r;
        telbus_message m;
        m.src = quint16(src);
        m.dst = quint16(dst);
        m.msg_id = quint16(msgId);
        m.setData(QByteArray::fromHex(hex));
        r.setMessage(m);
        QCOMPARE(r.decodeMessage(&tree, quiet), quiet ? QString() : error);
        QCOMPARE(r.direction, direction);
        QCOMPARE(r.status, status);
        // A leaf is found exactly when the status is not MAPERR.
        QCOMPARE(r.treeLeaf != nullptr, status != R::MAPERR);
        QVERIFY(r.isConsistent());
        QCOMPARE(r.srcAddress, src);
        QCOMPARE(r.dstAddress, dst);
    }
}

QTEST_GUILESS_MAIN(TestPacketCodec)
#include "tst_packet_codec.moc"
