/*
 * End-to-end tests that drive the main window through its widgets. init() gives each test a fresh
 * temporary folder, a FakeBridge serving a shell, an ini file pointing at the bridge, and a new
 * MainWindow with a headless prompt, then waits until the connection is up. The tests type lines,
 * download with the Receive button, upload with the Send-file button through ZMODEM and YMODEM
 * rows, and optionally save a screenshot. cleanup() prints the pane, log, shell output and
 * downloads when a test fails, then tears everything down in order.
 */
#include "c_telnet_client.h"
#include "c_z_modem.h"
#include "child_processes.h"
#include "fake_bridge.h"
#include "headless_terminal_prompt.h"
#include "main_window.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// A missing file reads as "<missing>", so it never equals the expected data, even empty data, and
// it shows up in failure messages.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}
} // namespace

// zelmont_telnet's window, driven through its widgets, against a shell with lrzsz behind a
// bridge-like relay: typed lines, and files both ways with ZMODEM and YMODEM.
class TstTerminalEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void echoHello();
    void receiveFile_data();
    void receiveFile();
    void sendFile_data();
    void sendFile();
    void screenshot();

private:
    void addFileRows();
    template <class T> T *child(const char *name) { return m_window->findChild<T *>(QLatin1String(name)); }

    QTemporaryDir *m_tmp = nullptr;
    QString m_remote;
    FakeBridge *m_bridge = nullptr;
    HeadlessTerminalPrompt m_prompt;
    MainWindow *m_window = nullptr;
};

void TstTerminalEndToEnd::initTestCase()
{
    // sb and rb are needed as well, for the YMODEM rows.
    for (const char *p : {"sz", "rz", "sb", "rb"})
        if (QStandardPaths::findExecutable(QLatin1String(p)).isEmpty())
            QSKIP("lrzsz is not installed (scripts/install-deps.sh installs it)");
    if (!QFileInfo(QStringLiteral("/bin/bash")).isExecutable())
        QSKIP("no /bin/bash");
}

void TstTerminalEndToEnd::init()
{
    // Every test and data row starts in a new folder with its own bridge and window, so no files
    // or state carry over.
    m_tmp = new QTemporaryDir;
    QVERIFY(m_tmp->isValid());
    QDir::setCurrent(m_tmp->path());
    QDir().mkpath(QStringLiteral("remote"));
    m_remote = QDir(m_tmp->path()).filePath(QStringLiteral("remote"));
    m_bridge = new FakeBridge(m_remote);
    QVERIFY(m_bridge->listen());
    QVERIFY(writeFile(QStringLiteral("zelmont_telnet.ini"),
                      "[General]\nzmodem_tx_latency=0\nserver_address=127.0.0.1:" +
                          QByteArray::number(m_bridge->port()) + "\n"));
    // The prompt is reset so failures and a file to send from an earlier row do not carry over.
    m_prompt = HeadlessTerminalPrompt();
    m_window = new MainWindow(&m_prompt);
    m_window->show();
    QTRY_VERIFY_WITH_TIMEOUT(m_window->client() && m_window->client()->connState() == CTelnetClient::ConnOk,
                             5000);
}

void TstTerminalEndToEnd::cleanup()
{
    // On failure, the tail of the pane, the tail of the log, the shell output as hex and the list
    // of downloads are printed.
    if (QTest::currentTestFailed()) {
        qInfo("pane:\n%s",
              qUtf8Printable(
                  m_window->findChild<QPlainTextEdit *>("inPlainTextEdit")->toPlainText().right(600)));
        qInfo("log:\n%s",
              qUtf8Printable(
                  m_window->findChild<QPlainTextEdit *>("logPlainTextEdit")->toPlainText().right(1500)));
        qInfo("shell: %s", qUtf8Printable(m_bridge->shellLog().right(300).toUtf8().toHex(' ')));
        qInfo("downloads: %s",
              qUtf8Printable(QDir(QStringLiteral("downloads")).entryList(QDir::Files).join(" | ")));
    }
    // The window is deleted before the bridge, deferred deletions are run, and the current folder
    // is moved out of the temporary folder before that folder is deleted.
    delete m_window;
    m_window = nullptr;
    delete m_bridge;
    m_bridge = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QDir::setCurrent(QDir::tempPath());
    delete m_tmp;
    m_tmp = nullptr;
}

void TstTerminalEndToEnd::echoHello()
{
    auto *pane = child<QPlainTextEdit>("inPlainTextEdit");
    child<QLineEdit>("outLineEdit")->setText(QStringLiteral("echo hello"));
    // Return in the line edit sends the line just as the Send button does.
    QTest::keyClick(child<QLineEdit>("outLineEdit"), Qt::Key_Return);
    // The pane must hold exactly the echoed command and its output, with nothing else around them.
    QTRY_COMPARE_WITH_TIMEOUT(pane->toPlainText(), QStringLiteral("echo hello\nhello\n"), 5000);
    // a typed name with shell metacharacters reaches the shell as one word
    child<QLineEdit>("outLineEdit")->setText(QStringLiteral("printf '%s|' \"$(echo a b)\" x"));
    child<QPushButton>("sendButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(pane->toPlainText().endsWith("a b|x|"), 5000);
}

void TstTerminalEndToEnd::addFileRows()
{
    QTest::addColumn<bool>("ymodem");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("stored"); // the receiver's name for it
    // The same seeded data is used by the receive rows and the send rows.
    QByteArray random(48 * 1024 + 77, '\0');
    QRandomGenerator gen(20261214);
    for (char &c : random)
        c = char(gen.bounded(256));
    // Every byte is 0xFF, the value telnet doubles on the link.
    const QByteArray ff(6000, '\xff');
    QTest::newRow("zmodem random") << false << "random.bin" << random << "random.bin";
    QTest::newRow("zmodem all 0xFF") << false << "ff.bin" << ff << "ff.bin";
    QTest::newRow("ymodem random") << true << "random.bin" << random << "random.bin";
    QTest::newRow("ymodem all 0xFF") << true << "ff.bin" << ff << "ff.bin";
    // typed quoted for the shell; our receiver keeps the name as sent
    QTest::newRow("zmodem name with blank and quote")
        << false << "it's my.bin" << random.left(3000) << "it's my.bin";
}

void TstTerminalEndToEnd::receiveFile_data()
{
    addFileRows();
}

void TstTerminalEndToEnd::receiveFile()
{
    QFETCH(bool, ymodem);
    QFETCH(QString, name);
    QFETCH(QByteArray, data);
    QFETCH(QString, stored);
    QVERIFY(writeFile(QDir(m_remote).filePath(name), data));
    child<QCheckBox>("ymodemCheckBox")->setChecked(ymodem);
    child<QLineEdit>("fileLineEdit")->setText(name);
    QElapsedTimer t;
    t.start();
    child<QPushButton>("receiveButton")->click();
    QCOMPARE(m_window->lastTransferResult(), int(CZModem::ResultComplete));
    QVERIFY(m_prompt.failures().isEmpty());
    QVERIFY2(readAll(QDir(m_tmp->path()).filePath("downloads/" + stored)) == data, "received file differs");
    // the status bar keeps the final figures, however short the transfer was
    QCOMPARE(m_window->findChild<QProgressBar *>("transferProgress")->value(), 100);
    const QString counts = QStringLiteral("Received %1 of %1 bytes, approx. ").arg(data.size());
    QVERIFY2(m_window->findChild<QLabel *>("transferLabel")->text().startsWith(counts),
             qPrintable(m_window->findChild<QLabel *>("transferLabel")->text()));
    QVERIFY(t.elapsed() < 30000);
    // the shell is usable again once the remote sender has ended (sb drops what comes before)
    QTRY_VERIFY_WITH_TIMEOUT(m_bridge->shellLog().contains("Transfer complete"), 10000);
    // No child of the shell may remain, so the sender has exited before the next line is typed.
    QTRY_VERIFY_WITH_TIMEOUT(childProcesses(m_bridge->shellPid()).isEmpty(), 10000);
    auto *pane = child<QPlainTextEdit>("inPlainTextEdit");
    child<QLineEdit>("outLineEdit")->setText(QStringLiteral("echo after-$((6*7))"));
    child<QPushButton>("sendButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(pane->toPlainText().contains("\nafter-42\n"), 10000);
}

void TstTerminalEndToEnd::sendFile_data()
{
    addFileRows();
    // A row for sending only: a local file name with Cyrillic letters and a blank.
    QTest::newRow("zmodem local name not Latin-1")
        << false << QString::fromUtf8("фото 1.bin") << QByteArray(5000, 'x')
        << QString::fromUtf8("фото 1.bin");
}

void TstTerminalEndToEnd::sendFile()
{
    QFETCH(bool, ymodem);
    QFETCH(QString, name);
    QFETCH(QByteArray, data);
    QFETCH(QString, stored);
    QDir().mkpath(QStringLiteral("out"));
    const QString local = QDir(m_tmp->path()).filePath("out/" + name);
    QVERIFY(writeFile(local, data));
    // The headless prompt hands back this path when the window asks for a file to send.
    m_prompt.setFileToSend(local);
    child<QCheckBox>("ymodemCheckBox")->setChecked(ymodem);
    // Overwrite is checked, so the receiver gets -y.
    child<QCheckBox>("overwriteCheckBox")->setChecked(true);
    QElapsedTimer t;
    t.start();
    child<QPushButton>("sendfileButton")->click();
    QCOMPARE(m_window->lastTransferResult(), int(CZModem::ResultComplete));
    QVERIFY(m_prompt.failures().isEmpty());
    Q_UNUSED(stored) // rz keeps the name it is given
    const QString remote = QDir(m_remote).filePath(name);
    // The remote copy is polled for up to 10 seconds rather than read once.
    QTRY_VERIFY2_WITH_TIMEOUT(readAll(remote) == data, "sent file differs", 10000);
}

void TstTerminalEndToEnd::screenshot()
{
    // ZELMONT_SCREENSHOT=<file.png>: a picture of the window after a short session (for the README)
    const QString out = qEnvironmentVariable("ZELMONT_SCREENSHOT");
    // Skipped unless the environment variable names an output file.
    if (out.isEmpty())
        QSKIP("ZELMONT_SCREENSHOT not set");
    // A fixed window size, so every run gives a picture of the same size.
    m_window->resize(1022, 664);
    QVERIFY(writeFile(QDir(m_remote).filePath("IMG_0001.jpg"), QByteArray(20000, 'j')));
    QVERIFY(writeFile(QDir(m_remote).filePath("IMG_0002.jpg"), QByteArray(31000, 'k')));
    auto *pane = child<QPlainTextEdit>("inPlainTextEdit");
    for (const char *line : {"uname -s", "ls", "echo hello"}) {
        child<QLineEdit>("outLineEdit")->setText(QLatin1String(line));
        child<QPushButton>("sendButton")->click();
        // Each line waits for output ending in a newline, then pauses briefly before the next.
        QTRY_VERIFY_WITH_TIMEOUT(pane->toPlainText().endsWith('\n'), 5000);
        QTest::qWait(200);
    }
    child<QLineEdit>("fileLineEdit")->setText(QStringLiteral("IMG_0002.jpg"));
    child<QPushButton>("receiveButton")->click();
    QCOMPARE(m_window->lastTransferResult(), int(CZModem::ResultComplete));
    // A photo list is filled in and the tar button clicked before the window is grabbed.
    child<QLineEdit>("lePhotoList")->setText(QStringLiteral("IMG_0001 IMG_0002"));
    child<QPushButton>("tarThumbs")->click();
    QTest::qWait(500);
    QVERIFY(m_window->grab().save(out, "PNG"));
}

QTEST_MAIN(TstTerminalEndToEnd)
#include "tst_terminal_end_to_end.moc"
