/*
 * Exercises TerminalSettings and CSettingsDialog against one settings file. Each test runs in a
 * fresh empty temporary folder that is the current directory. Values are planted by writing the
 * file directly through QSettings, then read back through TerminalSettings::load() or shown and
 * written through the dialog. The dialog tests check both what it shows and what ends up on disk,
 * including that a refused accept writes nothing.
 */
#include "c_settings_dialog.h"
#include "terminal_settings.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

class TstTerminalSettings : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void defaultsWithoutFile();
    void roundTripKeepsTextAndServerAllow();
    void boolForms_data();
    void boolForms();
    void refusedNumbersKeepDefaults_data();
    void refusedNumbersKeepDefaults();
    void helpers();
    void dialogShowsSharedDefaultsAndWrites();
    void dialogRefusesBadNumbers_data();
    void dialogRefusesBadNumbers();
    void windowCheckBoxEnablesEdits();

private:
    // Created in init and deleted in cleanup, so every test gets its own empty folder.
    QTemporaryDir *m_tmp = nullptr;
};

void TstTerminalSettings::init()
{
    m_tmp = new QTemporaryDir;
    // Making the folder current is what lets each test start with no settings file;
    // dialogRefusesBadNumbers relies on that when it checks that no file exists.
    QDir::setCurrent(m_tmp->path());
}

void TstTerminalSettings::cleanup()
{
    // The current directory is moved off the folder before it is deleted, so the folder is not in
    // use while it is removed.
    QDir::setCurrent(QDir::tempPath());
    delete m_tmp;
}

void TstTerminalSettings::defaultsWithoutFile()
{
    QStringList problems;
    // With no file at all, load reports no problems and every field keeps the default checked
    // below.
    const TerminalSettings s = TerminalSettings::load(TerminalSettings::defaultFileName(), &problems);
    QVERIFY(problems.isEmpty());
    QCOMPARE(s.serverAddress, QStringLiteral("127.0.0.1:60015"));
    QVERIFY(s.serverAllow);
    QVERIFY(s.windowAllow);
    QCOMPARE(s.windowSize, 1024);
    QCOMPARE(s.subpacketSize, 512);
    QCOMPARE(s.ackEveryBlockSize, 512);
    QCOMPARE(s.rxTimeout, 10000);
    QCOMPARE(s.txLatency, 1000);
    QCOMPARE(s.txBlockSize, 128);
    QVERIFY(s.telnetEscape);
    QCOMPARE(s.downloadDirLocal, QStringLiteral("./downloads"));
    // The defaults must pass the same validation that loaded values have to pass.
    QVERIFY(s.validate().isEmpty());
}

void TstTerminalSettings::roundTripKeepsTextAndServerAllow()
{
    {
        // The QSettings object is destroyed at the end of the block, which writes the value to
        // disk before load reads the file.
        QSettings raw(TerminalSettings::defaultFileName(), QSettings::IniFormat);
        raw.setValue("server_allow", "0");
    }
    TerminalSettings s = TerminalSettings::load();
    QVERIFY(!s.serverAllow);
    s.photoDirLocal = ".\\photos";
    s.serverAddress = "10.0.0.2:60002";
    s.windowAllow = false;
    s.txBlockSize = 0;
    // save does not write server_allow, so after the reload the 0 planted above must still be
    // there.
    s.serverAllow = true; // never written
    QVERIFY(s.save());
    const TerminalSettings r = TerminalSettings::load();
    QCOMPARE(r.photoDirLocal, QStringLiteral(".\\photos"));
    QCOMPARE(r.serverAddress, QStringLiteral("10.0.0.2:60002"));
    QVERIFY(!r.windowAllow);
    QCOMPARE(r.txBlockSize, 0);
    QVERIFY(!r.serverAllow);
}

void TstTerminalSettings::boolForms_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("value");
    // Both the word forms and the 0/1 forms are read as booleans.
    QTest::newRow("true") << "true" << true;
    QTest::newRow("1") << "1" << true;
    QTest::newRow("false") << "false" << false;
    QTest::newRow("0") << "0" << false;
}

void TstTerminalSettings::boolForms()
{
    QFETCH(QString, text);
    QFETCH(bool, value);
    {
        QSettings raw(TerminalSettings::defaultFileName(), QSettings::IniFormat);
        raw.setValue("zmodem_window_allow", text);
    }
    QCOMPARE(TerminalSettings::load().windowAllow, value);
}

void TstTerminalSettings::refusedNumbersKeepDefaults_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    // Each row plants one value that load refuses: out of range (latency 20000, block 9000 or 8,
    // rx timeout 0), not a number, or inconsistent with the defaults (an ack of 4096 above the
    // 1024 window, or a window of 100 below the 512 subpacket).
    QTest::newRow("negative latency") << "zmodem_tx_latency"
                                      << "-5";
    QTest::newRow("huge latency") << "zmodem_tx_latency"
                                  << "20000";
    QTest::newRow("block above buffer") << "zmodem_tx_block_size"
                                        << "9000";
    QTest::newRow("tiny block") << "zmodem_tx_block_size"
                                << "8";
    QTest::newRow("rx timeout 0") << "zmodem_rx_timeout"
                                  << "0";
    QTest::newRow("not a number") << "zmodem_rx_timeout"
                                  << "abc";
    QTest::newRow("ack above window") << "zmodem_ack_every_block_size"
                                      << "4096";
    QTest::newRow("window below subpacket") << "zmodem_window_size"
                                            << "100";
}

void TstTerminalSettings::refusedNumbersKeepDefaults()
{
    QFETCH(QString, key);
    QFETCH(QString, text);
    {
        QSettings raw(TerminalSettings::defaultFileName(), QSettings::IniFormat);
        raw.setValue(key, text);
    }
    QStringList problems;
    const TerminalSettings s = TerminalSettings::load(TerminalSettings::defaultFileName(), &problems);
    // A refused value is reported in problems, yet the loaded settings still validate. All five
    // numbers equal a default-constructed TerminalSettings, so one bad key never shifts the
    // others.
    QVERIFY(!problems.isEmpty());
    QVERIFY(s.validate().isEmpty());
    const TerminalSettings d;
    QCOMPARE(s.txLatency, d.txLatency);
    QCOMPARE(s.txBlockSize, d.txBlockSize);
    QCOMPARE(s.rxTimeout, d.rxTimeout);
    QCOMPARE(s.windowSize, d.windowSize);
    QCOMPARE(s.ackEveryBlockSize, d.ackEveryBlockSize);
}

void TstTerminalSettings::helpers()
{
    // localFolder turns backslashes into forward slashes.
    QCOMPARE(TerminalSettings::localFolder(".\\downloads"), QStringLiteral("./downloads"));
    TerminalSettings s;
    QString host;
    quint16 port = 0;
    s.serverAddress = "gw.local";
    // An address without a port is accepted and gets 60015, the port of the default address.
    QVERIFY(s.serverHostPort(host, port));
    QCOMPARE(host, QStringLiteral("gw.local"));
    QCOMPARE(port, quint16(60015));
    s.serverAddress = "127.0.0.1:60255";
    QVERIFY(s.serverHostPort(host, port));
    QCOMPARE(port, quint16(60255));
    s.serverAddress = "127.0.0.1:99999";
    // A port above 65535 makes serverHostPort fail.
    QVERIFY(!s.serverHostPort(host, port));
    QCOMPARE(TerminalSettings::parseNumber(" 42 "), 42);
    QCOMPARE(TerminalSettings::parseNumber("-1"), -1);
    // parseNumber returns -1 both for "-1" and for text it does not take, such as the exponent
    // form "1e3", which is not read as 1000.
    QCOMPARE(TerminalSettings::parseNumber("1e3"), -1);
}

void TstTerminalSettings::dialogShowsSharedDefaultsAndWrites()
{
    {
        QSettings raw(TerminalSettings::defaultFileName(), QSettings::IniFormat);
        raw.setValue("server_allow", "0");
    }
    // The file holds only server_allow=0, so every field the dialog shows is a default.
    CSettingsDialog d;
    QCOMPARE(d.windowTitle(), QStringLiteral("Settings"));
    QVERIFY(d.windowAllow());
    QCOMPARE(d.windowSize(), 1024);
    QCOMPARE(d.rxTimeout(), 10000);
    d.findChild<QLineEdit *>("leDownloadDirLocal")->setText(".\\dl");
    // Accepting writes the file. The backslash folder is stored exactly as typed, and server_allow
    // keeps the 0 that was already on disk.
    d.accept();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    const TerminalSettings s = TerminalSettings::load();
    QCOMPARE(s.downloadDirLocal, QStringLiteral(".\\dl"));
    QCOMPARE(s.rxTimeout, 10000);
    QVERIFY(!s.serverAllow);
    QSettings raw(TerminalSettings::defaultFileName(), QSettings::IniFormat);
    // Booleans are written as the text "true", not as 1.
    QCOMPARE(raw.value("zmodem_window_allow").toString(), QStringLiteral("true"));
}

void TstTerminalSettings::dialogRefusesBadNumbers_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("text");
    QTest::newRow("latency") << "leTxLatency"
                             << "-1";
    QTest::newRow("block") << "leTxBlockSize"
                           << "16384";
    QTest::newRow("rx timeout") << "leRxTimeout"
                                << "0";
    QTest::newRow("text") << "leWindowSize"
                          << "big";
    // For this row the edit name has no "le" prefix; a port of 0 must be refused.
    QTest::newRow("address") << "ServerAddress"
                             << "host:0";
}

void TstTerminalSettings::dialogRefusesBadNumbers()
{
    QFETCH(QString, edit);
    QFETCH(QString, text);
    CSettingsDialog d;
    d.findChild<QLineEdit *>(edit)->setText(text);
    d.accept();
    // A refused accept leaves the dialog unaccepted, fills problemText and writes no file.
    QVERIFY(d.result() != int(QDialog::Accepted));
    QVERIFY(!d.problemText().isEmpty());
    QVERIFY(!QFile::exists(TerminalSettings::defaultFileName()));
}

void TstTerminalSettings::windowCheckBoxEnablesEdits()
{
    CSettingsDialog d;
    auto *cb = d.findChild<QCheckBox *>("cbWindowAllow");
    QVERIFY(cb);
    // Unchecking the box disables only the three window edits; the rx timeout edit stays enabled.
    cb->setChecked(false);
    for (const char *name : {"leWindowSize", "leSubpacketSize", "leAckEveryBlockSize"})
        QVERIFY(!d.findChild<QLineEdit *>(name)->isEnabled());
    QVERIFY(d.findChild<QLineEdit *>("leRxTimeout")->isEnabled());
    d.accept();
    const TerminalSettings s = TerminalSettings::load();
    QVERIFY(!s.windowAllow);
    QCOMPARE(s.windowSize, 1024); // texts are still written
}

QTEST_MAIN(TstTerminalSettings)
#include "tst_terminal_settings.moc"
