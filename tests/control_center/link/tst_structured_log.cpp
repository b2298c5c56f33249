// The structured logs: the golden file, live lines against converted ones, and the converter's
// incremental reading.

#include "log_fixture.h"
#include "read_only_table_model.h"
#include "structured_log_writer.h"
#include "telbus_log.h"
#include "telbus_table_record.h"
#include "telbus_test_message.h"
#include "tree_item.h"

#include <QtTest>

namespace {

// Checks the structured per-message logs TelbusLog writes under
// "<device>_0x<src>/History_log_msgID_0x<id>.ssv": a golden file, lines written live against lines
// converted from the regular log, the converter's reading of only new complete lines, and when
// writing is held back. playSession sends one session's traffic through both logging slots the way
// the application does. structuredFiles and dataLines collect the resulting files and strip their
// two title lines. Start is the fixed clock, and its 123 ms shows in the golden time column as
// 1714558830123.
const QDateTime Start(QDate(2024, 5, 1), QTime(10, 20, 30, 123), Qt::UTC);

// The stamp defaults to 0, which is why the failed command's line shows 0 in its stamp column.
tgs_telbus_to_app_t head(quint32 dir, quint32 status, quint32 tag, qint64 timeMs, quint64 stamp = 0)
{
    tgs_telbus_to_app_t h;
    h.dir = dir;
    h.status = status;
    h.tag = tag;
    h.time_ms = quint64(timeMs);
    h.stamp_id = stamp;
    return h;
}

// Every structured file under the folder, by relative path, with its content.
QMap<QString, QByteArray> structuredFiles(const QString &folder)
{
    // A QMap keyed by relative path keeps the keys sorted, so joined key lists compare the same on
    // every run.
    QMap<QString, QByteArray> out;
    QDirIterator it(folder, {QStringLiteral("*.ssv")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Both sides are made absolute so the relative path comes out right whether the folder was
        // given relative or absolute.
        out.insert(QDir(QDir(folder).absolutePath()).relativeFilePath(QFileInfo(path).absoluteFilePath()),
                   LogFixture::read(path));
    }
    return out;
}

// The lines after the two header lines, the time column included.
QStringList dataLines(const QByteArray &content)
{
    // SkipEmptyParts drops the empty piece after the final newline, and mid(2) drops the title and
    // column lines.
    return QString::fromUtf8(content).split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
}

// The traffic of one session: an own command sent and echoed, another center's command, a
// failed own command whose echo has no data, telemetry, an unmapped message and an undefined one.
void playSession(TelbusLog &log, TreeModel *tree)
{
    auto send = [&](quint32 id, const QByteArray &data) {
        // An own command: WAITTX, with its tree item found by device 0x2A and message 0x10, logged
        // to the regular and the structured log at once.
        auto rec = QSharedPointer<TelbusTableRecord>::create(tree->findPacketItem(0x2A, 0x10));
        rec->direction = TelbusTableRecord::DIR_OUT;
        rec->recordId = id;
        rec->setMessage(telbusMessage(0x10, 1, 0x2A, data));
        rec->status = TelbusTableRecord::WAITTX;
        log.slotAddTelbusToRegularLog(rec);
        log.slotAddTelbusToStructuredLog(rec);
    };
    // Every incoming message goes to the regular log, but only those with tag 0 get their own
    // structured record.
    auto incoming = [&](telbus_message m, tgs_telbus_to_app_t h) {
        log.slotAddTelbusToRegularLogRaw(m, m.data, h, QString());
        if (h.tag != 0)
            return; // own echoes only mark their History row
        auto rec = QSharedPointer<TelbusTableRecord>::create();
        rec->direction = h.dir == 0 ? TelbusTableRecord::DIR_IN : TelbusTableRecord::DIR_OUT;
        rec->setMessage(m);
        rec->created = QDateTime::fromMSecsSinceEpoch(qint64(h.time_ms), Qt::UTC);
        rec->decodeMessage(tree, true);
        // For outgoing traffic, header status 1 becomes SENTOK and anything else SENTERR.
        if (h.dir == 1)
            rec->status = h.status == 1 ? TelbusTableRecord::SENTOK : TelbusTableRecord::SENTERR;
        rec->packetHeader.stampId = h.stamp_id;
        log.slotAddTelbusToStructuredLog(rec);
    };
    const qint64 t = Start.toMSecsSinceEpoch();
    send(1, QByteArray::fromHex("01000200"));
    // The echo of command 1 has tag 1 and stamp 50. The first command line ends ";50;", so the
    // echo's stamp goes to the sent command's line.
    incoming(telbusMessage(0x10, 1, 0x2A, QByteArray::fromHex("01000200")), head(1, 1, 1, t + 1, 50));
    incoming(telbusMessage(0x10, 1, 0x2A, QByteArray::fromHex("03000400")), head(1, 1, 0, t + 2, 51));
    send(2, QByteArray::fromHex("05000600"));
    // A failed echo with no data and no stamp. The third command line shows ERR with stamp 0 and
    // keeps the sent 5;6.
    incoming(telbusMessage(0x10, 1, 0x2A, QByteArray()), head(1, 0, 2, t + 3));
    // Telemetry 0x11. The bytes 0a 0d give V = 0x0D0A = 3338 and 0d 0a give I = 0x0A0D = 2573,
    // both little-endian.
    incoming(telbusMessage(0x11, 0x2A, 1, QByteArray::fromHex("0a0d0d0a")), head(0, 1, 0, t + 4, 52));
    // Message 0x77 has no mapping, so no file appears for it.
    incoming(telbusMessage(0x77, 0x2A, 1, QByteArray::fromHex("00")), head(0, 1, 0, t + 5, 53));
    incoming(telbusMessage(0x20, 0x2B, 1, QByteArray("a;b\nc\\d\x01", 8)), head(0, 1, 0, t + 6, 54));
}

} // namespace

class tst_StructuredLog : public QObject
{
    Q_OBJECT

private slots:
    void goldenFile();
    void liveEqualsConverted();
    void converterIsIncremental();
    void notLiveAndSwitchedOff();
    void receivedWithDecodingErrors_data();
    void receivedWithDecodingErrors();
};

void tst_StructuredLog::goldenFile()
{
    LogFixture fx;
    TelbusLog log(fx.tree(), QStringLiteral("l"), true, 0);
    // The fixed clock makes the title line's start time predictable.
    log.setClock([] { return Start; });
    const qint64 t = Start.toMSecsSinceEpoch();
    log.slotAddTelbusToRegularLogRaw(telbusMessage(0x10, 1, 0x2A, QByteArray::fromHex("e8030500")),
                                     QByteArray::fromHex("e8030500"), head(1, 1, 3, t, 77), QString());
    const QMap<QString, QByteArray> files = structuredFiles(QStringLiteral("l"));
    // A single raw regular-log call with tag 3 is enough to produce this one structured file.
    QCOMPARE(files.keys().join(QLatin1Char(',')), QStringLiteral("PWR_0x2A/History_log_msgID_0x10.ssv"));
    QCOMPARE(files.first(), QByteArray("Telbus message_id 0x10 log started at 2024-05-01 10:20:30\n"
                                       "Time[ms]; Stamp; Direction[in, out, undefined]; Source; Destination; "
                                       "Length; Status for tx; V; I;\n"
                                       "1714558830123;77;O;0x1;0x2A;4;OK;1000;5;\n"));
}

void tst_StructuredLog::liveEqualsConverted()
{
    LogFixture fx;
    TelbusLog live(fx.tree(), QStringLiteral("live"), true, 0);
    live.setClock([] { return Start; });
    playSession(live, fx.tree());
    const QMap<QString, QByteArray> liveFiles = structuredFiles(QStringLiteral("live"));
    // "___evil" sorts after "PWR" because '_' (0x5F) comes after 'P' (0x50).
    QCOMPARE(QStringList(liveFiles.keys()).join(QLatin1Char(',')),
             QStringLiteral("PWR_0x2A/History_log_msgID_0x10.ssv,PWR_0x2A/History_log_msgID_0x11.ssv,"
                            "___evil_0x2B/History_log_msgID_0x20.ssv"));
    const QStringList commands = dataLines(liveFiles.first());
    // One line per command with its real outcome; the failed one keeps the data it was sent with.
    QCOMPARE(commands.size(), 3);
    QVERIFY(commands[0].endsWith(QStringLiteral(";50;O;0x1;0x2A;4;OK;1;2;")));
    QVERIFY(commands[1].endsWith(QStringLiteral(";51;O;0x1;0x2A;4;OK;3;4;")));
    QVERIFY(commands[2].endsWith(QStringLiteral(";0;O;0x1;0x2A;4;ERR;5;6;")));
    QVERIFY(dataLines(liveFiles.value(QStringLiteral("PWR_0x2A/History_log_msgID_0x11.ssv")))[0].endsWith(
        QStringLiteral(";52;I;0x2A;0x1;4;RXOK;3338;2573;")));
    const QByteArray evil = liveFiles.value(QStringLiteral("___evil_0x2B/History_log_msgID_0x20.ssv"));
    QVERIFY(evil.contains(" t_x;\n"));
    // QVERIFY2 prints the whole file on failure.
    QVERIFY2(dataLines(evil)[0].endsWith(QStringLiteral(";RXOK;a\\x3bb\\nc\\\\d_;")), evil.constData());

    // The same traffic converted from the regular log gives the same columns (the stamp aside:
    // the regular log keeps callsigns in that column).
    TelbusLog conv(fx.tree(), QStringLiteral("conv"), false, 0);
    QFile::copy(live.regularLogPath(), conv.regularLogPath());
    // Five lines: three commands, plus one each for 0x11 and 0x20. The unmapped 0x77 gives none.
    QCOMPARE(conv.startLogsConverter(), 5);
    const QMap<QString, QByteArray> convFiles = structuredFiles(QStringLiteral("conv"));
    QCOMPARE(convFiles.keys(), liveFiles.keys());
    auto withoutStamp = [](const QStringList &in) {
        QStringList out;
        for (const QString &l : in) {
            QStringList cols = l.split(QLatin1Char(';'));
            // Column 1 is the stamp, blanked on both sides.
            cols[1].clear();
            out << cols.join(QLatin1Char(';'));
        }
        return out;
    };
    for (const QString &name : liveFiles.keys())
        QCOMPARE(withoutStamp(dataLines(convFiles.value(name))),
                 withoutStamp(dataLines(liveFiles.value(name))));
}

void tst_StructuredLog::converterIsIncremental()
{
    LogFixture fx;
    // Here structured files are written only by the converter.
    TelbusLog log(fx.tree(), QStringLiteral("l"), false, 0);
    const qint64 t = Start.toMSecsSinceEpoch();
    auto telemetry = [&](int n) {
        for (int i = 0; i < n; ++i)
            log.slotAddTelbusToRegularLogRaw(telbusMessage(0x11, 0x2A, 1, QByteArray::fromHex("01000200")),
                                             QByteArray::fromHex("01000200"), head(0, 1, 0, t + i),
                                             QString());
    };
    const QString file = QStringLiteral("l/PWR_0x2A/History_log_msgID_0x11.ssv");
    telemetry(2);
    QCOMPARE(log.startLogsConverter(), 2);
    // A second run right away converts nothing, so the read position was kept.
    QCOMPARE(log.startLogsConverter(), 0);
    QCOMPARE(dataLines(LogFixture::read(file)).size(), 2);

    // Lines logged while recording is off wait for the next conversion.
    telemetry(1);
    // slotStartStopLog toggles recording. While it is off the converter returns 0, and the line
    // waits until recording is back on.
    log.slotStartStopLog();
    QCOMPARE(log.startLogsConverter(), 0);
    log.slotStartStopLog();
    QCOMPARE(log.startLogsConverter(), 1);

    // A line cut short (being written) is left for later.
    {
        QFile f(log.regularLogPath());
        QVERIFY(f.open(QIODevice::Append));
        // A partial regular-log line with no newline yet.
        f.write("24_05_01 10:20:30.123;;I;2A;1;  11;4;;0100");
    }
    QCOMPARE(log.startLogsConverter(), 0);
    {
        QFile f(log.regularLogPath());
        QVERIFY(f.open(QIODevice::Append));
        f.write("0200\n");
    }
    QCOMPARE(log.startLogsConverter(), 1);

    // Another file is read from its beginning.
    log.setRegularLogPath(QStringLiteral("second.csv"));
    telemetry(1);
    QCOMPARE(log.startLogsConverter(), 1);
    QCOMPARE(dataLines(LogFixture::read(file)).size(), 5);
}

void tst_StructuredLog::notLiveAndSwitchedOff()
{
    LogFixture fx;
    TelbusLog log(fx.tree(), QStringLiteral("l"), true, 0);
    auto rec = QSharedPointer<TelbusTableRecord>::create();
    rec->direction = TelbusTableRecord::DIR_IN;
    rec->setMessage(telbusMessage(0x11, 0x2A, 1, QByteArray::fromHex("01000200")));
    rec->decodeMessage(fx.tree(), true);
    // A record that is not live is never written.
    rec->live = false;
    log.slotAddTelbusToStructuredLog(rec);
    QVERIFY(structuredFiles(QStringLiteral("l")).isEmpty());

    rec->live = true;
    // The unchecked box, and then the stopped log, each block writing. Only after both are
    // restored does one file appear.
    log.slotOnCheckbox(Qt::Unchecked);
    log.slotAddTelbusToStructuredLog(rec);
    QVERIFY(structuredFiles(QStringLiteral("l")).isEmpty());
    log.slotOnCheckbox(Qt::Checked);
    log.slotStartStopLog();
    log.slotAddTelbusToStructuredLog(rec);
    QVERIFY(structuredFiles(QStringLiteral("l")).isEmpty());
    log.slotStartStopLog();
    log.slotAddTelbusToStructuredLog(rec);
    QCOMPARE(structuredFiles(QStringLiteral("l")).size(), 1);
}

void tst_StructuredLog::receivedWithDecodingErrors_data()
{
    QTest::addColumn<quint16>("src");
    QTest::addColumn<quint16>("msgId");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("file");
    // The rows below give their tails in this form.
    QTest::addColumn<QString>("tail"); // the line from its length column on

    QTest::newRow("two bytes of four") << quint16(0x2A) << quint16(0x11) << QByteArray::fromHex("0a00")
                                       << "PWR_0x2A/History_log_msgID_0x11.ssv"
                                       << "2;RXERR;10;;";
    // Field 0 lies beyond the data: decoding stops there, so field 1 is not read either, though
    // its bytes came.
    QTest::newRow("ids out of offset order") << quint16(0x2C) << quint16(0x12) << QByteArray::fromHex("0a00")
                                             << "SWP_0x2C/History_log_msgID_0x12.ssv"
                                             << "2;RXERR;;;";
    // The extra third value 0c00 is not written, and the record is still RXERR.
    QTest::newRow("six bytes of four")
        << quint16(0x2A) << quint16(0x11) << QByteArray::fromHex("0a000b000c00")
        << "PWR_0x2A/History_log_msgID_0x11.ssv"
        << "6;RXERR;10;11;";
}

// A received message that decodes with an error ("Error rx" in the History) gets its line as it
// was received; the converter still skips its regular-log line.
void tst_StructuredLog::receivedWithDecodingErrors()
{
    QFETCH(quint16, src);
    QFETCH(quint16, msgId);
    QFETCH(QByteArray, data);
    QFETCH(QString, file);
    QFETCH(QString, tail);
    LogFixture fx;
    // The SWP device lists field Hi at bit offset 16 before Lo at offset 0, which the out-of-order
    // row uses.
    LogFixture::write("resources/devices/swp.xml", R"(<?xml version="1.0"?>
<Device>
  <DevModel>SWP</DevModel>
  <Packet>
    <PacType>datain</PacType><PacId>0x12</PacId><PacName>Swapped</PacName><PacDesc>s</PacDesc>
    <DataLen>4</DataLen>
    <Field><FldType>uint</FldType><FldOffset>16</FldOffset><FldLen>16</FldLen><FldName>Hi</FldName><FldValue>7</FldValue></Field>
    <Field><FldType>uint</FldType><FldOffset>0</FldOffset><FldLen>16</FldLen><FldName>Lo</FldName><FldValue>9</FldValue></Field>
  </Packet>
</Device>
)");
    fx.loadMap({{"PWR", "pwr", 0x2A}, {"../evil", "evil", 0x2B}, {"SWP", "swp", 0x2C}});
    TelbusLog log(fx.tree(), QStringLiteral("l"), true, 0);
    // The History model turns the server header and data into the record, as it does for live
    // traffic.
    ReadOnlyTableModel history(fx.tree());

    // Stamp 52 appears in the expected line.
    tgs_telbus_to_app_t h = head(0, 1, 0, Start.toMSecsSinceEpoch(), 52);
    h.msg_id = msgId;
    h.src = src;
    h.dst = 1;
    h.dlen = quint16(data.size());
    const QSharedPointer<TelbusTableRecord> rec = history.recordFromServer(h, data, QString());
    // This confirms the decoding error path is the one under test.
    QCOMPARE(rec->status, int(TelbusTableRecord::RXERR));
    log.slotAddTelbusToRegularLogRaw(telbusMessage(msgId, src, 1, data), data, h, QString());
    log.slotAddTelbusToStructuredLog(rec);
    const QStringList lines = dataLines(LogFixture::read(QStringLiteral("l/") + file));
    QCOMPARE(lines.size(), 1);
    // For example, src 0x2C with the swapped row gives "<ms>;52;I;0x2C;0x1;2;RXERR;;;".
    QCOMPARE(lines[0], QStringLiteral("%1;52;I;0x%2;0x1;%3")
                           .arg(Start.toMSecsSinceEpoch())
                           .arg(QString::number(src, 16).toUpper(), tail));

    TelbusLog conv(fx.tree(), QStringLiteral("conv"), false, 0);
    QVERIFY(QFile::copy(log.regularLogPath(), conv.regularLogPath()));
    // The converter writes nothing for lines whose message decodes with an error.
    QCOMPARE(conv.startLogsConverter(), 0);
    QVERIFY(structuredFiles(QStringLiteral("conv")).isEmpty());
}

QTEST_MAIN(tst_StructuredLog)
#include "tst_structured_log.moc"
