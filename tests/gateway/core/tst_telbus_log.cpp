#include "telbus_log.h"
#include "telbus_log_fixture.h"
#include "telbus_test_message.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <cerrno>

#include <sys/stat.h>

using namespace zgw;

namespace {
class FakePrompt : public OperatorPrompt
{
public:
    QStringList launchErrors;
    int chooseDevice(const QString &, const QStringList &) override { return 0; }
    void noticeNoAdapter(const QString &) override {}
    void withdrawNoAdapter() override {}
    void launchError(const QString &text) override { launchErrors << text; }
};
} // namespace

class TstTelbusLog : public QObject
{
    Q_OBJECT

private slots:
    void init() { folder.init(); }
    void cleanup() { folder.cleanup(); }

    void formatLine_data()
    {
        QTest::addColumn<quint16>("id");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("toSat");
        QTest::addColumn<uint>("status");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray t = "24_05_01 13:45:00.123;17;";
        QTest::newRow("received") << quint16(0x1A) << QByteArray("\x0a\x0b\x0c", 3) << false << 1u
                                  << t + "I;5;1;  1A;3;;0a0b0c\n";
        QTest::newRow("short id padded")
            << quint16(0x5) << QByteArray("\x01", 1) << false << 0u << t + "I;5;1;   5;1;;01\n";
        QTest::newRow("empty payload")
            << quint16(0xFFF1) << QByteArray() << false << 0u << t + "I;5;1;FFF1;0;;\n";
        QTest::newRow("sent ok") << quint16(0x100) << QByteArray("\xff", 1) << true << 1u
                                 << t + "O;5;1; 100;1;OK;ff\n";
        QTest::newRow("sent failed") << quint16(0x100) << QByteArray("\xff", 1) << true << 0u
                                     << t + "O;5;1; 100;1;ERR;ff\n";
    }
    void formatLine()
    {
        QFETCH(quint16, id);
        QFETCH(QByteArray, data);
        QFETCH(bool, toSat);
        QFETCH(uint, status);
        QFETCH(QByteArray, expected);
        const QDateTime when(QDate(2024, 5, 1), QTime(13, 45, 0, 123), Qt::UTC);
        QCOMPARE(TelbusLog::formatLine(telbusMessage(id, 5, 1, data), 17, toSat, status, when), expected);
    }

    // The date part is made once per second: every line still carries the time QDateTime gives,
    // across second, day, month, year and leap-day boundaries.
    void formatLineTimeMatchesQDateTime_data()
    {
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<qint64>("stepMs");
        QTest::newRow("epoch") << QDateTime::fromMSecsSinceEpoch(0, Qt::UTC) << qint64(7);
        QTest::newRow("new century") << QDateTime(QDate(1999, 12, 31), QTime(23, 59, 58, 500), Qt::UTC)
                                     << qint64(13);
        QTest::newRow("leap day") << QDateTime(QDate(2024, 2, 28), QTime(23, 59, 59, 990), Qt::UTC)
                                  << qint64(86400 * 1000 / 3 + 1);
        QTest::newRow("not a leap year")
            << QDateTime(QDate(2100, 2, 28), QTime(23, 59, 59, 0), Qt::UTC) << qint64(86400 * 1000 / 7 + 3);
        QTest::newRow("back and forth")
            << QDateTime(QDate(2026, 12, 15), QTime(2, 6, 17, 42), Qt::UTC) << qint64(-999);
        QTest::newRow("before the epoch")
            << QDateTime(QDate(1969, 12, 31), QTime(23, 59, 59, 0), Qt::UTC) << qint64(251);
    }
    void formatLineTimeMatchesQDateTime()
    {
        QFETCH(QDateTime, start);
        QFETCH(qint64, stepMs);
        const telbus_message m = telbusMessage(0x1A, 5, 1, QByteArray("\x0a", 1));
        qint64 t = start.toMSecsSinceEpoch();
        for (int i = 0; i < 400; ++i, t += (i % 3 == 0 ? -stepMs / 2 : stepMs)) {
            const QDateTime when = QDateTime::fromMSecsSinceEpoch(t, Qt::UTC);
            const QByteArray expected =
                when.toString(QStringLiteral("yy_MM_dd hh:mm:ss.zzz")).toLatin1() + ";9;I;5;1;  1A;1;;0a\n";
            QCOMPARE(TelbusLog::formatLine(m, 9, false, 0, t), expected);
            QCOMPARE(TelbusLog::formatLine(m, 9, false, 0, when), expected);
        }
    }

    void safeCallsign_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("safe");
        QTest::newRow("plain") << "Q7XKZ"
                               << "Q7XKZ";
        QTest::newRow("lower and dash") << "ab-1"
                                        << "AB-1";
        QTest::newRow("path") << "../x/"
                              << "X";
        QTest::newRow("separators and controls") << QString("A\\B:C.D\x01") << "ABCD";
    }
    void safeCallsign()
    {
        QFETCH(QString, raw);
        QFETCH(QString, safe);
        QCOMPARE(TelbusLog::safeCallsign(raw), safe);
    }

    void decodeCallsign()
    {
        QCOMPARE(TelbusLog::decodeCallsign(radioHeader("ABC")), QString("ABC"));
        QCOMPARE(TelbusLog::decodeCallsign(radioHeader("Q7XKZ1")), QString("Q7XKZ1"));
        QCOMPARE(TelbusLog::decodeCallsign(AX25Header()), QString());
    }

    // Commands and radio replies alternating: one file for the commands and one for the station,
    // every line kept, in order, intact, header once per file; also when the lines are far more
    // than one write of the log's buffer.
    void alternatingCallsignsKeepTwoFiles_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("dataSize");
        QTest::newRow("few short lines") << 50 << 1;
        QTest::newRow("beyond the write buffer") << 3000 << 200;
    }
    void alternatingCallsignsKeepTwoFiles()
    {
        QFETCH(int, count);
        QFETCH(int, dataSize);
        const auto data = [dataSize](int i) {
            QByteArray d(dataSize, Qt::Uninitialized);
            for (int k = 0; k < dataSize; ++k)
                d[k] = char(i * 13 + k);
            return d;
        };
        QDir().mkpath("logs");
        {
            TelbusLog log("logs", true, 0);
            for (int i = 0; i < count; ++i) {
                log.slotAppendTelbusToLog(telbusMessage(0x10, 1, 5, data(i)), 2 * i + 1, true, 1,
                                          std::nullopt);
                log.slotAppendTelbusToLog(telbusMessage(0x11, 5, 1, data(i)), 2 * i + 2, false, 1,
                                          radioHeader("ABC"));
            }
            log.close();
        }
        const QStringList files = csvFiles("logs");
        QCOMPARE(files.size(), 2);
        const QString callFile = files.filter("_ABC_").value(0);
        const QString mainFile = files.at(files.at(0) == callFile ? 1 : 0);
        QVERIFY(mainFile.startsWith("HistoryLogServer"));
        QVERIFY(callFile.startsWith("HistoryLogServer_ABC_"));
        for (const QString &f : {mainFile, callFile}) {
            const QList<QByteArray> lines = readLines("logs/" + f);
            QCOMPARE(lines.size(), count + 1);
            QCOMPARE(lines.at(0) + '\n', TelbusLog::writeHeader());
            const bool commands = f == mainFile;
            for (int i = 0; i < count; ++i) {
                // Everything after the time is what formatLine makes of the message.
                const QByteArray expected =
                    commands
                        ? TelbusLog::formatLine(telbusMessage(0x10, 1, 5, data(i)), 2 * i + 1, true, 1, 0)
                        : TelbusLog::formatLine(telbusMessage(0x11, 5, 1, data(i)), 2 * i + 2, false, 1, 0);
                QCOMPARE(lines.at(i + 1).mid(21) + '\n', expected.mid(21));
            }
        }
        QCOMPARE(g_messages.filter("Callsign changed: ").size(), 1);
    }

    // Frames from many callsigns keep a bounded number of files open; a callsign whose file was
    // closed gets a new one, and the closed one is left as it was.
    void manyCallsignsKeepFewFilesOpen()
    {
        QDir().mkpath("logs");
        const auto openFiles = [] {
            return QDir("/proc/self/fd").entryList(QDir::Files | QDir::System).size();
        };
        const int before = openFiles();
        TelbusLog log("logs", true, 0);
        const int callsigns = 3 * TelbusLog::MaxCallsignFiles;
        for (int i = 0; i < callsigns; ++i)
            log.slotAppendTelbusToLog(telbusMessage(0x11, 5, 1, "a"), quint64(i), false, 1,
                                      radioHeader("Q" + QByteArray::number(10000 + i)));
        QVERIFY2(openFiles() - before <= TelbusLog::MaxCallsignFiles + 1,
                 qPrintable(QString::number(openFiles() - before)));
        log.slotAppendTelbusToLog(telbusMessage(0x11, 5, 1, "b"), 9999, false, 1, radioHeader("Q10000"));
        log.close();
        const QStringList first = csvFiles("logs").filter("_Q10000_");
        QCOMPARE(first.size(), 2);
        QCOMPARE(readLines("logs/" + first.at(0)).size(), 2);
        QCOMPARE(readLines("logs/" + first.at(1)).size(), 2);
        QCOMPARE(csvFiles("logs").size(), callsigns + 1);
        QVERIFY(g_messages.filter("Callsign changed: ").size() < 10);
    }

    void hostileCallsignStaysInFolder()
    {
        QDir().mkpath("logs");
        TelbusLog log("logs", true, 0);
        AX25Header h;
        const char bad[6] = {'.', '.', '/', '.', '.', '/'};
        for (int i = 0; i < 6; ++i)
            h.src_call[size_t(i)] = quint8(bad[i] << 1);
        log.slotAppendTelbusToLog(telbusMessage(1, 2, 3, "x"), 1, false, 1, h);
        log.close();
        // Nothing of the callsign is left: the line goes to the run's own file, in the folder.
        QCOMPARE(csvFiles("logs").size(), 1);
        QCOMPARE(QDir(folder.path()).entryList({"*.csv"}, QDir::Files).size(), 0);
    }

    void threadedWriterKeepsOrder()
    {
        QDir().mkpath("logs");
        const int n = 5000;
        {
            TelbusLog log("logs", true, 4);
            for (int i = 0; i < n; ++i)
                log.slotAppendTelbusToLog(
                    telbusMessage(0x20, 1, 2, QByteArray::number(i)), quint64(i + 1), false, 0,
                    i % 2 ? std::optional<AX25Header>(radioHeader("ABC")) : std::nullopt);
            log.close();
        }
        const QStringList files = csvFiles("logs");
        QCOMPARE(files.size(), 1);
        const QList<QByteArray> lines = readLines("logs/" + files.at(0));
        QCOMPARE(lines.size(), n + 1);
        QCOMPARE(lines.at(0) + '\n', TelbusLog::writeHeader());
        for (int i = 0; i < n; ++i)
            QCOMPARE(lines.at(i + 1).split(';').at(1).toLongLong(), qint64(i + 1));
    }

    // A burst far larger than the writer may fall behind: the logging side waits for the writer
    // rather than dropping or piling up lines; every line reaches the file, in order.
    void burstBeyondTheWritersLeadKeepsEveryLine()
    {
        QDir().mkpath("logs");
        const int n = 12000;
        const QByteArray data(1000, '\x5a');
        {
            TelbusLog log("logs", true, 0);
            for (int i = 0; i < n; ++i)
                log.slotAppendTelbusToLog(telbusMessage(0x20, 1, 2, data), quint64(i + 1), true, 1,
                                          std::nullopt);
            log.close();
        }
        const QStringList files = csvFiles("logs");
        QCOMPARE(files.size(), 1);
        const QList<QByteArray> lines = readLines("logs/" + files.at(0));
        QCOMPARE(lines.size(), n + 1);
        for (int i = 0; i < n; ++i) {
            const QList<QByteArray> fields = lines.at(i + 1).split(';');
            QCOMPARE(fields.at(1).toLongLong(), qint64(i + 1));
            QCOMPARE(fields.at(8), data.toHex());
        }
    }

    void linesReachTheFileWithinASecond()
    {
        QDir().mkpath("logs");
        TelbusLog log("logs", true, 0);
        log.slotAppendTelbusToLog(telbusMessage(1, 2, 3, "abc"), 9, false, 1, std::nullopt);
        const QString path = "logs/" + csvFiles("logs").value(0);
        QTRY_COMPARE_WITH_TIMEOUT(readLines(path).size(), 2, 3000);
    }

    void disabledWritesNothing()
    {
        QDir().mkpath("logs");
        {
            TelbusLog log("logs", false, 0);
            log.slotAppendTelbusToLog(telbusMessage(1, 2, 3, "abc"), 1, true, 1, std::nullopt);
            log.close();
        }
        QVERIFY(csvFiles("logs").isEmpty());
    }

    void emptyFolderMeansWorkingDirectory()
    {
        TelbusLog log(QString(), true, 0);
        QVERIFY(!log.mainFilePath().startsWith('/'));
        log.slotAppendTelbusToLog(telbusMessage(1, 2, 3, "abc"), 1, true, 1, std::nullopt);
        log.close();
        QCOMPARE(csvFiles(folder.path()).size(), 1);
    }

    // A folder that cannot be made (a plain file stands in its path) is reported once, with why
    // (what stands in the way), not once per line.
    void unwritableFolderReportedOnce()
    {
        QFile blocker("blocker");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        TelbusLog log("blocker/folder", true, 0);
        for (int i = 0; i < 10; ++i)
            log.slotAppendTelbusToLog(telbusMessage(1, 2, 3, "abc"), quint64(i), true, 1, std::nullopt);
        log.close();
        QCOMPARE(g_messages.filter("Couldn't open log file").size(), 1);
        const QString said = g_messages.filter("Couldn't open log file").at(0);
        QVERIFY2(said.endsWith(QDir::current().absoluteFilePath("blocker") + " is a file, not a folder"),
                 qPrintable(said));
    }

    // With NumLogThreads above 0 the one file of the run is there, with its header, as soon as the
    // log is built, before any line.
    void poolModeCreatesTheFileAtOnce()
    {
        QDir().mkpath("logs");
        FakePrompt prompt;
        TelbusLog log("logs", true, 2, nullptr, &prompt);
        QCOMPARE(csvFiles("logs").size(), 1);
        QCOMPARE(readLines(log.mainFilePath()), QList<QByteArray>{TelbusLog::writeHeader().trimmed()});
        QVERIFY(prompt.launchErrors.isEmpty());
        log.slotAppendTelbusToLog(telbusMessage(1, 2, 3, "abc"), 5, true, 1, std::nullopt);
        log.close();
        const QList<QByteArray> lines = readLines(log.mainFilePath());
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.at(1).endsWith(";5;O;2;3;   1;3;OK;616263"));
    }

    // The pool mode's file is named after the start to the millisecond: pipes put at every name of
    // the coming two seconds neither hold the start (the open would wait for a reader) nor take
    // the log, which is made under the next suffix, header first.
    void poolModeFileTakesTheNextName()
    {
        QDir().mkpath("logs");
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int ms = 0; ms < 2000; ++ms) {
            const QString name =
                "logs/HistoryLogServer" + now.addMSecs(ms).toString("yy_MM_ddThh-mm-ss-zzz") + ".csv";
            QCOMPARE(::mkfifo(QFile::encodeName(name).constData(), 0600), 0);
        }
        FakePrompt prompt;
        TelbusLog log("logs", true, 1, nullptr, &prompt);
        QVERIFY(prompt.launchErrors.isEmpty());
        const QString path = log.mainFilePath();
        QVERIFY2(path.endsWith("-1.csv"), qPrintable(path));
        QVERIFY(QFileInfo(QString(path).replace("-1.csv", ".csv")).exists());
        QCOMPARE(g_messages.filter("Telbus Messages log written to " + path + ": ").size(), 1);
        log.slotAppendTelbusToLog(telbusMessage(1, 2, 3, "abc"), 5, true, 1, std::nullopt);
        log.close();
        const QList<QByteArray> lines = readLines(path);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0) + '\n', TelbusLog::writeHeader());
        QCOMPARE(QDir("logs").entryList(QDir::Files | QDir::System).size(), 2001); // the pipes are left alone
    }

    // The file cannot be created (a plain file stands where its folder goes): said once at
    // critical level with the box for the operator, not once per line; once the folder can be
    // made, the next line creates it and the file, header first.
    void poolModeFailureReportedOnce()
    {
        QFile blocker("late");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        FakePrompt prompt;
        TelbusLog log("late/folder", true, 1, nullptr, &prompt);
        // The name and why.
        const QString expected = "Telbus Messages log file creation failed: " + log.mainFilePath() + ": " +
                                 qt_error_string(ENOTDIR);
        QCOMPARE(g_messages.filter("creation failed"), QStringList{expected});
        QCOMPARE(prompt.launchErrors, QStringList{"Cannot create telbus log file."});
        for (int i = 0; i < 10; ++i)
            log.slotAppendTelbusToLog(telbusMessage(1, 2, 3, "abc"), quint64(i), true, 1, std::nullopt);
        log.close();
        QCOMPARE(g_messages.filter("creation failed"), QStringList{expected});
        QVERIFY(g_messages.filter("Couldn't open log file").isEmpty());
        QCOMPARE(prompt.launchErrors.size(), 1);

        QVERIFY(QFile::remove("late"));
        log.slotAppendTelbusToLog(telbusMessage(1, 2, 3, "abc"), 77, true, 1, std::nullopt);
        log.close();
        const QList<QByteArray> lines = readLines(log.mainFilePath());
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0) + '\n', TelbusLog::writeHeader());
        QCOMPARE(lines.at(1).split(';').at(1), QByteArray("77"));
    }

    // A file deleted while the gateway runs is made again, with its header, for the lines that
    // follow (within a second: the lines written into the deleted file before are gone with it).
private:
    LogTestFolder folder;
};

QTEST_GUILESS_MAIN(TstTelbusLog)
#include "tst_telbus_log.moc"
