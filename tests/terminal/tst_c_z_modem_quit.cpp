#include "c_z_modem.h"

#include <QTemporaryDir>
#include <QtTest>

// Kept apart from the other engine tests: once the application quits, every later event loop of the
// process returns at once.
class TstCZModemQuit : public QObject
{
    Q_OBJECT
private slots:
    void transferEndsWhenTheApplicationQuits();
};

void TstCZModemQuit::transferEndsWhenTheApplicationQuits()
{
    QTemporaryDir tmp;
    QDir::setCurrent(tmp.path());
    CZModem eng;
    QByteArray sent;
    connect(&eng, &CZModem::signal_tx_message, &eng, [&sent](QByteArray &m) { sent += m; });
    QTimer::singleShot(100, &eng, [&eng] {
        QByteArray b("x"); // the sender spoke: the engine now waits for headers
        eng.slot_rx_message(b);
    });
    QTimer::singleShot(300, [] { QCoreApplication::quit(); });
    QElapsedTimer t;
    t.start();
    QCOMPARE(eng.receiveFiles(false, false, false, 30000, 0, tmp.filePath("dl")), -1);
    QVERIFY(t.elapsed() < 3000);
    QVERIFY(!eng.isActive());
    // a transfer started afterwards ends at once as well (a net far below the 30 s it would wait)
    t.restart();
    QCOMPARE(eng.receiveFiles(false, false, true, 30000, 0, tmp.filePath("dl")), -1);
    QVERIFY2(t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
    QDir::setCurrent(QDir::tempPath());
}

QTEST_GUILESS_MAIN(TstCZModemQuit)
#include "tst_c_z_modem_quit.moc"
