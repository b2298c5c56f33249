// The gateway's radio frame log, written by the gateway's own writer, imported into the History.

#include "ax25_header.h"
#include "log_fixture.h"
#include "log_importer.h"
#include "quiet_operator_dialogs.h"
#include "radio_frame_log.h"
#include "satnogs_log_reader.h"

#include <ctime>

#include <QtEndian>
#include <QtTest>

using namespace zgw;

namespace {

// Checks that radio frame logs written by RadioFrameLog come back through LogImporter as single
// messages, and that each stamp is read as UTC whatever the local zone is. The helper message()
// builds one bus message and frame() puts the logged AX.25 header in front of a group of them. A
// frame can hold several messages and can end in a cut one. The first test counts what the
// importer keeps from such frames, and the second calls SatnogsLogReader::parseLine directly on
// one line under several TZ settings.
QByteArray message(quint16 id, quint16 src, quint16 dst, const QByteArray &data)
{
    // The header is four little-endian 16-bit fields at offsets 0, 2, 4 and 6: id, source,
    // destination and data length. For example, message(0x11, 0x2A, 1, "ab") gives 11 00 2A 00 01
    // 00 02 00 61 62, which is ten bytes.
    QByteArray out(8, '\0');
    auto *p = reinterpret_cast<uchar *>(out.data());
    qToLittleEndian<quint16>(id, p);
    qToLittleEndian<quint16>(src, p + 2);
    qToLittleEndian<quint16>(dst, p + 4);
    qToLittleEndian<quint16>(quint16(data.size()), p + 6);
    return out + data;
}

// A received frame as the radio connector logs it: without its port byte.
QByteArray frame(const QByteArray &payload)
{
    return AX25Header().toBytes().mid(1) + payload;
}

} // namespace

class tst_SatnogsImport : public QObject
{
    Q_OBJECT

private slots:
    void importsTheGatewaysLog();
    void stampsAreReadAsUtcInAnyZone_data();
    void stampsAreReadAsUtcInAnyZone();
};

void tst_SatnogsImport::importsTheGatewaysLog()
{
    LogFixture fx;
    const QDateTime t0(QDate(2024, 5, 1), QTime(10, 20, 30), Qt::UTC);
    // The writer lives in its own block, so it is destroyed before the importer reads the file.
    QString path;
    {
        RadioFrameLog writer;
        QVERIFY(writer.open(QStringLiteral("logs"), t0));
        // The second message has no data and must still come through, as id 0x12 with an empty
        // payload.
        writer.write(t0, frame(message(0x11, 0x2A, 1, "ab") + message(0x12, 0x2A, 1, QByteArray())));
        writer.write(t0.addSecs(1), frame(message(0x13, 0x2B, 1, "c") + message(0x14, 0x2B, 2, "defg")));
        // Cut in the second message's data, then in the next header.
        writer.write(t0.addSecs(2),
                     frame(message(0x15, 0x2A, 1, "h") + message(0x16, 0x2A, 1, "ijk").left(10)));
        // Message 0x16 is 11 bytes and left(10) keeps only two of its three data bytes, so it is
        // dropped. The five 0x01 bytes here are fewer than an 8-byte header, so only 0x17 is kept
        // from this frame.
        writer.write(t0.addSecs(3), frame(message(0x17, 0x2A, 1, "l") + QByteArray(5, '\x01')));
        // This frame gives no message and raises no warning.
        writer.write(t0.addSecs(4), QByteArray(10, '\0')); // shorter than the AX.25 header
        path = writer.satnogsPath();
    }
    QVERIFY(path.endsWith(QLatin1String(".satnogs.csv")));

    QuietOperatorDialogs dialogs;
    QList<LogImportMessage> got;
    LogImporter importer(&dialogs, [&](const LogImportMessage &m) { got << m; });
    dialogs.multiFileAnswers << QStringList{path};
    // The six messages are 2 + 2 + 1 + 1 + 0 from the five frames.
    QCOMPARE(imported(importer, [&] { importer.openLog(); }), 6);
    QCOMPARE(dialogs.count(OperatorDialogs::Kind::Warning), 0);

    const QList<quint16> ids = {0x11, 0x12, 0x13, 0x14, 0x15, 0x17};
    const QList<QByteArray> data = {"ab", "", "c", "defg", "h", "l"};
    const QList<int> seconds = {0, 0, 1, 1, 2, 3};
    // The count check above pins got at six entries, so indexing the expected lists stays in
    // range.
    for (int i = 0; i < got.size(); ++i) {
        const LogImportMessage &m = got[i];
        // Stamps are numbered from 1 in import order, across frame boundaries.
        QCOMPARE(m.header.stamp_id, quint64(i + 1));
        QCOMPARE(m.msg.msg_id, ids[i]);
        QCOMPARE(m.header.msg_id, ids[i]);
        QCOMPARE(m.msg.data, data[i]);
        QCOMPARE(m.header.dlen, quint16(data[i].size()));
        QCOMPARE(m.header.dir, 0u);
        QCOMPARE(m.header.status, 0u);
        QCOMPARE(m.header.tag, 0u);
        // Every message of one frame carries that frame's time: seconds 0, 0, 1, 1, 2, 3.
        QCOMPARE(qint64(m.header.time_ms), t0.addSecs(seconds[i]).toMSecsSinceEpoch());
        QVERIFY(m.callsign.isEmpty());
    }
    QCOMPARE(got[3].header.dst, quint16(2));
    QCOMPARE(got[2].header.src, quint16(0x2B));

    // The ending in any case picks the reader, as it does for the regular log.
    const QString upper = QFileInfo(path).dir().filePath(QStringLiteral("COPY.SATNOGS.CSV"));
    QVERIFY(QFile::copy(path, upper));
    got.clear();
    // importFiles takes the path directly, without the file dialog.
    QCOMPARE(imported(importer, [&] { importer.importFiles({upper}); }), 6);
    QCOMPARE(dialogs.count(OperatorDialogs::Kind::Warning), 0);

    // A regular log named as a radio frame log is reported, not silently taken as empty.
    LogFixture::write(QStringLiteral("wrong.satnogs.csv"), "Date and time[ms]; Stamp;\n");
    got.clear();
    // The bad file comes first, so this checks that it does not stop the valid file after it from
    // giving its six messages.
    const QStringList files{QStringLiteral("wrong.satnogs.csv"), path};
    QCOMPARE(imported(importer, [&] { importer.importFiles(files); }), 6);
    QCOMPARE(dialogs.count(OperatorDialogs::Kind::Warning), 1);
}

// Each row gives a TZ value and a UTC stamp whose wall-clock hour local time skips or repeats in
// that zone.
void tst_SatnogsImport::stampsAreReadAsUtcInAnyZone_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QDateTime>("stamp");
    // Hours that local time skips or repeats.
    QTest::newRow("Berlin, spring forward")
        << QByteArray("Europe/Berlin") << QDateTime(QDate(2024, 3, 31), QTime(2, 30), Qt::UTC);
    QTest::newRow("Berlin, fall back")
        << QByteArray("Europe/Berlin") << QDateTime(QDate(2024, 10, 27), QTime(2, 30), Qt::UTC);
    QTest::newRow("New York, spring forward")
        << QByteArray("America/New_York") << QDateTime(QDate(2024, 3, 10), QTime(2, 15, 5), Qt::UTC);
}

void tst_SatnogsImport::stampsAreReadAsUtcInAnyZone()
{
    QFETCH(QByteArray, zone);
    QFETCH(QDateTime, stamp);
    // Whether TZ was set is recorded apart from its value, so the restore can tell an unset TZ
    // from an empty one.
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    const QByteArray before = qgetenv("TZ");
    qputenv("TZ", zone);
    // tzset makes the C library read the new TZ before the line is parsed.
    tzset();
    // The line is "yyyy-MM-dd hh:mm:ss|HEX" with the frame in uppercase hex, ended by a newline.
    const QByteArray line = stamp.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toLatin1() + '|' +
                            frame(message(0x11, 0x2A, 1, "ab")).toHex().toUpper() + '\n';
    QList<LogImportMessage> got;
    quint64 next = 1;
    const bool read = SatnogsLogReader::parseLine(line, &next, [&](const LogImportMessage &m) { got << m; });
    // TZ is restored before the checks because a failing QVERIFY returns at once, which would
    // leave the zone changed for later rows.
    if (hadZone)
        qputenv("TZ", before);
    else
        qunsetenv("TZ");
    tzset();
    QVERIFY(read);
    QCOMPARE(got.size(), 1);
    // An exact millisecond match shows the text stamp was not shifted by the zone's offset.
    QCOMPARE(qint64(got[0].header.time_ms), stamp.toMSecsSinceEpoch());
}

QTEST_MAIN(tst_SatnogsImport)
#include "tst_satnogs_import.moc"
