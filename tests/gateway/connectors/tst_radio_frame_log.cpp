#include "kiss_decoder.h"
#include "radio_frame_log.h"

#include <QtTest>

using namespace zgw;

class tst_RadioFrameLog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void lines();
    void kssEscapesEveryByte();
    void opensOnceCreatingTheFolder();
    void pairTakesOneSuffix_data();
    void pairTakesOneSuffix();

private:
    QTemporaryDir *m_dir = nullptr;
    QString m_oldCwd;
};

void tst_RadioFrameLog::init()
{
    m_oldCwd = QDir::currentPath();
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir::setCurrent(m_dir->path()));
}

void tst_RadioFrameLog::cleanup()
{
    QDir::setCurrent(m_oldCwd);
    delete m_dir;
    m_dir = nullptr;
}

void tst_RadioFrameLog::lines()
{
    const QDateTime t(QDate(2021, 3, 4), QTime(5, 6, 7, 89), Qt::UTC);
    QCOMPARE(RadioFrameLog::satnogsLine(t, QByteArray::fromHex("c0ab01")),
             QByteArray("2021-03-04 05:06:07|C0AB01\n"));
    QCOMPARE(RadioFrameLog::satnogsLine(t, QByteArray()), QByteArray("2021-03-04 05:06:07|\n"));
}

// A frame that starts with FEND (a destination callsign byte of 0xC0) must not end its record.
void tst_RadioFrameLog::kssEscapesEveryByte()
{
    const QDateTime t(QDate(2021, 3, 4), QTime(5, 6, 7, 89), Qt::UTC);
    const QByteArray frame = QByteArray::fromHex("c0db00c0");
    const QByteArray rec = RadioFrameLog::kssRecords(t, frame);
    QCOMPARE(rec, QByteArray("\xC0\x09") + "2021-03-04 05:06:07.089 UTC" +
                      QByteArray::fromHex("c0c000dbdcdbdd00dbdcc0"));

    KissDecoder d; // the time record has type 9 and is skipped; the frame comes back whole
    const QVector<QByteArray> got = d.feed(rec);
    QCOMPARE(got.size(), 1);
    QCOMPARE(got.at(0), QByteArray(1, '\0') + frame);

    QByteArray big;
    for (int i = 0; i < 40000; ++i)
        big.append(i % 2 ? char(0xC0) : char(0xDB));
    const QByteArray bigRec = RadioFrameLog::kssRecords(t, big);
    QVERIFY(bigRec.size() > 65535);
    QCOMPARE(d.feed(bigRec).value(0).mid(1), big);
}

void tst_RadioFrameLog::opensOnceCreatingTheFolder()
{
    const QDateTime t(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::UTC);
    RadioFrameLog log;
    QVERIFY(!QDir("logs").exists());
    QVERIFY(log.open("logs", t));
    QCOMPARE(log.satnogsPath(), QString("logs/2021-03-04T05-06-07.satnogs.csv"));
    QCOMPARE(log.kssPath(), QString("logs/2021-03-04T05-06-07.kss"));
    QVERIFY(log.open("logs", t.addSecs(5))); // already open: same files
    QCOMPARE(log.kssPath(), QString("logs/2021-03-04T05-06-07.kss"));
    log.write(t, QByteArray::fromHex("0102"));
    log.write(t.addSecs(1), QByteArray::fromHex("03"));
    QCOMPARE(QDir("logs").entryList(QDir::Files).size(), 2);
    QFile csv("logs/2021-03-04T05-06-07.satnogs.csv");
    QVERIFY(csv.open(QIODevice::ReadOnly));
    QCOMPARE(csv.readAll(), QByteArray("2021-03-04 05:06:07|0102\n2021-03-04 05:06:08|03\n"));
    QFile kss("logs/2021-03-04T05-06-07.kss");
    QVERIFY(kss.open(QIODevice::ReadOnly));
    QCOMPARE(kss.readAll(), RadioFrameLog::kssRecords(t, QByteArray::fromHex("0102")) +
                                RadioFrameLog::kssRecords(t.addSecs(1), QByteArray::fromHex("03")));

    RadioFrameLog nested;
    QVERIFY(nested.open("logs/a/b", t));
    QVERIFY(QFileInfo("logs/a/b/2021-03-04T05-06-07.kss").exists());

    QFile blocker("notadir");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    RadioFrameLog failing;
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("radio frame log"));
    QVERIFY(!failing.open("notadir", t));
    QVERIFY(!failing.open("notadir", t)); // reported once
    failing.write(t, "x");                // not open: nothing happens
}

// One of the pair's names taken (a file of another gateway started in the same second, or a link
// put there beforehand): what stands there is left as it is and both files take the same suffix.
void tst_RadioFrameLog::pairTakesOneSuffix_data()
{
    QTest::addColumn<QString>("taken");
    QTest::addColumn<bool>("link");
    QTest::newRow("text log taken by a file") << ".satnogs.csv" << false;
    QTest::newRow("KISS log taken by a link") << ".kss" << true;
}

void tst_RadioFrameLog::pairTakesOneSuffix()
{
    QFETCH(QString, taken);
    QFETCH(bool, link);
    const QDateTime t(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::UTC);
    QVERIFY(QDir().mkpath("logs"));
    const QByteArray precious("precious line 1\nprecious line 2\n");
    {
        QFile f(link ? "precious.txt" : "logs/2021-03-04T05-06-07" + taken);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(precious) == precious.size());
    }
    if (link)
        QVERIFY(QFile::link(QDir::current().filePath("precious.txt"), "logs/2021-03-04T05-06-07" + taken));
    RadioFrameLog log;
    QTest::ignoreMessage(
        QtWarningMsg,
        QRegularExpression("^Radio frame logs written to logs/2021-03-04T05-06-07-1\\.satnogs\\.csv "
                           "and logs/2021-03-04T05-06-07-1\\.kss: logs/2021-03-04T05-06-07" +
                           QRegularExpression::escape(taken) + " is taken"));
    QVERIFY(log.open("logs", t));
    QCOMPARE(log.satnogsPath(), QString("logs/2021-03-04T05-06-07-1.satnogs.csv"));
    QCOMPARE(log.kssPath(), QString("logs/2021-03-04T05-06-07-1.kss"));
    log.write(t, QByteArray::fromHex("0102"));
    log.close();
    QFile csv(log.satnogsPath());
    QVERIFY(csv.open(QIODevice::ReadOnly));
    QCOMPARE(csv.readAll(), QByteArray("2021-03-04 05:06:07|0102\n"));
    QFile kss(log.kssPath());
    QVERIFY(kss.open(QIODevice::ReadOnly));
    QCOMPARE(kss.readAll(), RadioFrameLog::kssRecords(t, QByteArray::fromHex("0102")));
    // What stood there is unchanged; the other name without a suffix was not kept.
    QFile before(link ? "precious.txt" : "logs/2021-03-04T05-06-07" + taken);
    QVERIFY(before.open(QIODevice::ReadOnly));
    QCOMPARE(before.readAll(), precious);
    QCOMPARE(QFileInfo("logs/2021-03-04T05-06-07" + taken).isSymLink(), link);
    QCOMPARE(QDir("logs").entryList(QDir::Files | QDir::System).size(), 3);
}

QTEST_APPLESS_MAIN(tst_RadioFrameLog)
#include "tst_radio_frame_log.moc"
