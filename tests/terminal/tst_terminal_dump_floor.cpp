/*
 * Integration test of the main window against FakeBridge, which relays a shell. The disk-space
 * query is replaced by a lambda reporting 3 MiB free of 64 MiB, which is under the floor from the
 * start. Typed lines and a ZMODEM download must still work while the traffic dump and the transfer
 * log write nothing, count what they miss, and report their stop once. Free space is then raised.
 * The dump must resume with a notice giving the missed byte count, and the next transfer log must
 * begin with the missed line count.
 */
#include "c_telnet_client.h"
#include "c_z_modem.h"
#include "fake_bridge.h"
#include "headless_terminal_prompt.h"
#include "main_window.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Returns an empty array when the file cannot be opened, so a missing download compares unequal to
// the nonempty data.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True only if the file opened and every byte was written.
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}
} // namespace

// zelmont_telnet's window while its traffic dump stands at the free-space floor: the shell, the
// pane and a ZMODEM transfer against lrzsz go on; the dump says why it stopped and what it missed.
class TstTerminalDumpFloor : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void terminalGoesOnWhileDumpStopped();

private:
    // Looks up a widget by object name in the window; the result is null if no widget has that
    // name.
    template <class T> T *child(const char *name) { return m_window->findChild<T *>(QLatin1String(name)); }
    void typeLine(const QString &line);

    MainWindow *m_window = nullptr;
};

void TstTerminalDumpFloor::initTestCase()
{
    // The whole test is skipped when sz, rz or bash is missing.
    for (const char *p : {"sz", "rz"})
        if (QStandardPaths::findExecutable(QLatin1String(p)).isEmpty())
            QSKIP("lrzsz is not installed (scripts/install-deps.sh installs it)");
    if (!QFileInfo(QStringLiteral("/bin/bash")).isExecutable())
        QSKIP("no /bin/bash");
}

// Fills the outgoing line and clicks Send, as a user would.
void TstTerminalDumpFloor::typeLine(const QString &line)
{
    child<QLineEdit>("outLineEdit")->setText(line);
    child<QPushButton>("sendButton")->click();
}

void TstTerminalDumpFloor::terminalGoesOnWhileDumpStopped()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    // The ini file, downloads and logs are made relative to this folder; the current folder is
    // moved back out of it at the end.
    QDir::setCurrent(tmp.path());
    QDir().mkpath(QStringLiteral("remote"));
    const QString remote = QDir(tmp.path()).filePath(QStringLiteral("remote"));
    FakeBridge bridge(remote);
    QVERIFY(bridge.listen());
    // The ini file points the client at the bridge's local port.
    QVERIFY(writeFile(QStringLiteral("zelmont_telnet.ini"),
                      "[General]\nzmodem_tx_latency=0\nserver_address=127.0.0.1:" +
                          QByteArray::number(bridge.port()) + "\n"));

    // a 64 MiB file system with 3 MiB free: under its floor of 3.2 MiB from the start
    constexpr qint64 MiB = qint64(1) << 20;
    qint64 available = 3 * MiB;
    DiskSpaceWatch::Settings space;
    // available is captured by reference, so the later assignment of 1024 MiB changes what every
    // following query reports.
    space.query = [&available](const QString &) {
        return std::optional<DiskSpaceWatch::Space>(DiskSpaceWatch::Space{available, 64 * MiB});
    };
    space.checkIntervalMs = 0;
    HeadlessTerminalPrompt prompt;
    MainWindow window(&prompt);
    m_window = &window;
    window.setDumpSpace(space);
    window.show();
    QTRY_VERIFY_WITH_TIMEOUT(window.client() && window.client()->connState() == CTelnetClient::ConnOk, 5000);
    auto *pane = child<QPlainTextEdit>("inPlainTextEdit");
    auto *log = child<QPlainTextEdit>("logPlainTextEdit");
    const QString dumps = QStringLiteral("logs");

    // QTest fails the test if an ignored message never arrives, so both stops must also be
    // reported as critical messages.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Traffic dump stopped: ")));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Transfer log stopped: ")));
    // The shell removes the empty quotes, so "hello" appears on a line by itself only as output,
    // never as the echo of the typed line.
    typeLine(QStringLiteral("echo hel''lo"));
    QTRY_VERIFY_WITH_TIMEOUT(pane->toPlainText().contains(QStringLiteral("\nhello\n")), 5000);
    // The stop notice gives the free space in whole MiB.
    QCOMPARE(log->toPlainText().count(QStringLiteral("Traffic dump stopped: 3 MiB free")), 1);

    QByteArray data(48 * 1024 + 77, '\0');
    // A fixed seed keeps the file the same on every run.
    QRandomGenerator gen(20261215);
    for (char &c : data)
        c = char(gen.bounded(256));
    QVERIFY(writeFile(QDir(remote).filePath(QStringLiteral("f.bin")), data));
    child<QCheckBox>("ymodemCheckBox")->setChecked(false);
    child<QLineEdit>("fileLineEdit")->setText(QStringLiteral("f.bin"));
    child<QPushButton>("receiveButton")->click();
    // The result is read straight after the click, so the transfer has already ended when the
    // click returns.
    QCOMPARE(window.lastTransferResult(), int(CZModem::ResultComplete));
    QCOMPARE(readAll(QStringLiteral("downloads/f.bin")), data);
    // The shell log has to show that the remote end finished before the next line is typed.
    QTRY_VERIFY_WITH_TIMEOUT(bridge.shellLog().contains("Transfer complete"), 10000);
    typeLine(QStringLiteral("echo after-$((6*7))"));
    QTRY_VERIFY_WITH_TIMEOUT(pane->toPlainText().contains(QStringLiteral("\nafter-42\n")), 10000);

    // nothing was dumped, everything counted, and the stop was said once
    QVERIFY(QDir(dumps).entryList({QStringLiteral("dump-*")}, QDir::Files).isEmpty());
    const qint64 missed = window.client()->bytesNotDumped();
    // The whole file passed through the client undumped, so the missed count must be larger than
    // the file.
    QVERIFY2(missed > data.size(), qPrintable(QString::number(missed)));
    QCOMPARE(log->toPlainText().count(QStringLiteral("Traffic dump stopped: ")), 1);
    // the transfer log keeps the same floor: its file is empty, its stop said once, every line of
    // the transfer (the stamped lines of the pane) counted
    const QStringList transferLogs = QDir(dumps).entryList({QStringLiteral("log-*.txt")}, QDir::Files);
    QCOMPARE(transferLogs.size(), 1);
    QCOMPARE(QFileInfo(QDir(dumps).filePath(transferLogs.first())).size(), qint64(0));
    QCOMPARE(log->toPlainText().count(QStringLiteral("Transfer log stopped: 3 MiB free")), 1);
    const QRegularExpression stamped(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d-\\d\\d:\\d\\d:\\d\\d\\.\\d{3}: "),
                                     QRegularExpression::MultilineOption);
    int transferLines = 0;
    // Each timestamped line in the log pane is counted. The resume notice checked later must give
    // this same count of unwritten lines.
    for (QRegularExpressionMatchIterator it = stamped.globalMatch(log->toPlainText()); it.hasNext(); it.next())
        ++transferLines;
    QVERIFY2(transferLines > 40, qPrintable(QString::number(transferLines)));

    // A gigabyte free lifts the floor, and the traffic from the next typed line resumes the dump.
    available = 1024 * MiB;
    const QString resumed =
        QStringLiteral("Traffic dump resumed: %1 bytes were not dumped while the disk was nearly full")
            .arg(missed);
    QTest::ignoreMessage(QtWarningMsg, qPrintable(resumed));
    typeLine(QStringLiteral("echo back"));
    QTRY_VERIFY_WITH_TIMEOUT(pane->toPlainText().contains(QStringLiteral("\nback\n")), 5000);
    QVERIFY(log->toPlainText().contains(resumed));
    const QStringList files = QDir(dumps).entryList({QStringLiteral("dump-*")}, QDir::Files);
    QCOMPARE(files.size(), 1);
    const QByteArray dump = readAll(QDir(dumps).filePath(files.first()));
    // The resume notice must be the first record in the new dump: it sits right after a timestamp
    // of fixed length and ": ", and is followed by a blank line.
    QVERIFY2(dump.indexOf(": " + resumed.toLatin1() + "\r\n\r\n") == int(strlen("2026-01-02-03:04:05.006")),
             dump.left(200).constData());
    // The typed "echo back" is recorded as an OUT record of 10 bytes, the nine characters plus one
    // line-end byte.
    QVERIFY(dump.contains("OUT length = 10\r\n"));

    // the next transfer's log begins with the count
    const QString logResumed =
        QStringLiteral("Transfer log resumed: %1 lines were not written while the disk was nearly full")
            .arg(transferLines);
    QTest::ignoreMessage(QtWarningMsg, qPrintable(logResumed));
    QVERIFY(writeFile(QDir(remote).filePath(QStringLiteral("g.bin")), data.left(5000)));
    child<QLineEdit>("fileLineEdit")->setText(QStringLiteral("g.bin"));
    child<QPushButton>("receiveButton")->click();
    QCOMPARE(window.lastTransferResult(), int(CZModem::ResultComplete));
    QCOMPARE(readAll(QStringLiteral("downloads/g.bin")), data.left(5000));
    // The list is sorted by name, and whichever file is not the earlier empty log is the one the
    // new transfer wrote.
    const QStringList logsAfter = QDir(dumps).entryList({QStringLiteral("log-*.txt")}, QDir::Files, QDir::Name);
    QCOMPARE(logsAfter.size(), 2);
    QString second = logsAfter.last();
    if (second == transferLogs.first())
        second = logsAfter.first();
    const QByteArray next = readAll(QDir(dumps).filePath(second));
    QVERIFY2(next.indexOf(": " + logResumed.toLatin1() + "\r\n") == int(strlen("2026-01-02-03:04:05.006")),
             next.left(200).constData());
    QCOMPARE(log->toPlainText().count(logResumed), 1);

    // m_window is cleared before the window on the stack goes away, and the current folder leaves
    // the temporary folder before that folder is removed.
    m_window = nullptr;
    QDir::setCurrent(QDir::tempPath());
}

QTEST_MAIN(TstTerminalDumpFloor)
#include "tst_terminal_dump_floor.moc"
