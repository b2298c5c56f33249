#include "c_telnet_client.h"
#include "c_z_modem.h"
#include "deleted_open_files.h"
#include "main_window_fixture.h"
#include "threaded_writer.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <memory>

enum class Removal
{
    Removed,      // the logs folder removed
    WhileStopped, // removed while the dump stands at its floor
    LinkPut,      // removed, and a link put at the log's path
    LinkPutWhileStopped,
    FolderBlocked // a file where the logs folder goes, from the start
};
Q_DECLARE_METATYPE(Removal)

// What the window does with the received stream, its logs and its transfers: text decoded and
// shown, nothing shown during a transfer, dropped bytes marked, logs made again, a transfer's
// progress, failure, cancel and end on close or on a termination signal.
class TstMainWindowStream : public QObject, private MainWindowFixture
{
    Q_OBJECT
private slots:
    void init() { startFixture(); }
    void cleanup() { stopFixture(); }
    void receivedTextShown();
    void nothingShownDuringTransfer();
    void droppedBytesMarked_data();
    void droppedBytesMarked();
    void removedLogsAreMadeAgain_data();
    void removedLogsAreMadeAgain();
    void firstTickShowsDashText();
    void failureReachesOperator();
    void closingCancelsTransfer();
    void terminationSignalCancelsTransfer();
};

void TstMainWindowStream::receivedTextShown()
{
    makeWindow();
    QVERIFY(waitConnected());
    auto *pane = child<QPlainTextEdit>("inPlainTextEdit");
    m_conn->write(QByteArray("ab\0cd\r\n", 7));
    QTRY_COMPARE(pane->toPlainText(), QStringLiteral("abcd\n"));
    // a character split over separate reads: each chunk is read before the next is written
    QSignalSpy read(m_window->client()->findChild<QTcpSocket *>(), &QTcpSocket::readyRead);
    m_conn->write("\xd0");
    m_conn->flush();
    QVERIFY(read.wait(5000));
    m_conn->write("\xbf\xd1\x80\xd0");
    m_conn->flush();
    QVERIFY(read.wait(5000));
    m_conn->write("\xb8");
    QTRY_COMPARE(pane->toPlainText(), QString::fromUtf8("abcd\nпри"));
    // the echo of a sent line shows too
    child<QLineEdit>("outLineEdit")->setText(QStringLiteral("ls"));
    child<QPushButton>("sendButton")->click();
    QCOMPARE(pane->toPlainText(), QString::fromUtf8("abcd\nприls\n"));
    QTRY_COMPARE(m_received, QByteArray("ls\n"));
}

void TstMainWindowStream::nothingShownDuringTransfer()
{
    makeWindow();
    QVERIFY(waitConnected());
    auto *pane = child<QPlainTextEdit>("inPlainTextEdit");
    bool wrote = false;
    runTransfer([&] { child<QPushButton>("receiveButton")->click(); },
                [&] {
                    if (!m_window->engine()->isReceiving())
                        return false;
                    if (!wrote) {
                        m_conn->write("during\n");
                        wrote = true;
                        return false;
                    }
                    return true;
                });
    QVERIFY(wrote);
    QVERIFY(!m_window->engine()->isActive());
    QVERIFY(!pane->toPlainText().contains("during"));
    QVERIFY(child<QPushButton>("receiveButton")->isEnabled());
    m_conn->write("after\n");
    QTRY_VERIFY(pane->toPlainText().contains("after"));
}

void TstMainWindowStream::droppedBytesMarked_data()
{
    QTest::addColumn<bool>("transfer");
    QTest::newRow("in the pane") << false;
    QTest::newRow("in the transfer log during a receive") << true;
}

// The window busy for 300 ms while the device writes 3 MiB: TCP holds back what the window has not
// taken and nothing is dropped, so no mark. Bytes that no listener took and the client dropped leave
// one line with their count where they were: in the pane, or in the transfer log during a transfer.
// Text after the mark is decoded afresh.
void TstMainWindowStream::droppedBytesMarked()
{
    QFETCH(bool, transfer);
    makeWindow();
    QVERIFY(waitConnected());
    auto *pane = child<QPlainTextEdit>("inPlainTextEdit");
    auto *log = child<QPlainTextEdit>("logPlainTextEdit");
    QByteArray bulk;
    for (int i = 0; bulk.size() < 3 << 20; ++i)
        bulk += "line " + QByteArray::number(i) + "\n";
    std::unique_ptr<ThreadedWriter> device;
    const auto busyFlood = [&] {
        device.reset(new ThreadedWriter(m_conn->socketDescriptor(), bulk));
        QThread::msleep(300);
    };
    // traffic bytes read so far, as the dump counts them
    const auto readIn = [] { return dumpedInBytes(); };
    const QString mark = QString::fromUtf8("[\xe2\x80\xa6 2,109,500 bytes not shown \xe2\x80\xa6]");

    if (!transfer) {
        // the whole flood is compared with the pane: a scrollback above its size
        m_window->setPaneBound(1 << 20);
        m_conn->write("abc\xd0");
        QTRY_COMPARE(pane->toPlainText(), QStringLiteral("abc"));
        QTimer::singleShot(0, this, busyFlood);
        QTRY_VERIFY_WITH_TIMEOUT(device && device->done(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(pane->toPlainText().endsWith(QLatin1String(bulk.right(20))), 20000);
        QVERIFY(pane->toPlainText() ==
                QStringLiteral("abc") + QChar(QChar::ReplacementCharacter) + QString::fromLatin1(bulk));
        QVERIFY(log->toPlainText().isEmpty());
        // a character begun before the hole: the byte after it must not complete it
        m_conn->write("tail\xd0");
        QTRY_VERIFY(readIn() == 4 + bulk.size() + 5);
        emit m_window->client()->signalTelnetRxDropped(2109500);
        m_conn->write("\xbfyz\n");
        QTRY_VERIFY(pane->toPlainText().endsWith("yz\n"));
        QCOMPARE(pane->toPlainText().mid(4 + bulk.size()),
                 "tail\n" + mark + "\n" + QChar(QChar::ReplacementCharacter) + "yz\n");
        return;
    }

    // during a transfer the pane shows nothing: a mark goes to the transfer log
    const QString before = pane->toPlainText();
    qint64 readBefore = -1;
    bool marked = false, markedBefore = false;
    runTransfer([&] { child<QPushButton>("receiveButton")->click(); },
                [&] {
                    if (!m_window->engine()->isReceiving())
                        return false;
                    if (!device) {
                        readBefore = readIn();
                        busyFlood();
                        return false;
                    }
                    if (!device->done() || readIn() < readBefore + bulk.size())
                        return false;
                    if (!marked) {
                        markedBefore = log->toPlainText().contains("bytes not shown");
                        marked = true;
                        emit m_window->client()->signalTelnetRxDropped(2097153);
                    }
                    return true;
                },
                30000);
    QVERIFY(marked);
    QVERIFY(!markedBefore);
    QCOMPARE(pane->toPlainText(), before);
    const QStringList lines = log->toPlainText().split('\n');
    QCOMPARE(lines.filter("bytes not shown").size(), 1);
    QVERIFY(lines.filter("bytes not shown").first().endsWith(": [\u2026 2,097,153 bytes not shown \u2026]"));
}

void TstMainWindowStream::removedLogsAreMadeAgain_data()
{
    QTest::addColumn<bool>("transfer");
    QTest::addColumn<Removal>("removal");
    QTest::newRow("the traffic dump") << false << Removal::Removed;
    QTest::newRow("the traffic dump stopped at its floor") << false << Removal::WhileStopped;
    QTest::newRow("the traffic dump, a link put at its path") << false << Removal::LinkPut;
    QTest::newRow("the traffic dump stopped at its floor, a link put at its path")
        << false << Removal::LinkPutWhileStopped;
    QTest::newRow("the traffic dump, its folder cannot be made") << false << Removal::FolderBlocked;
    QTest::newRow("the transfer log during a receive") << true << Removal::Removed;
    QTest::newRow("the transfer log, a link put at its path") << true << Removal::LinkPut;
    QTest::newRow("the transfer log, its folder cannot be made") << true << Removal::FolderBlocked;
}

// The logs folder removed while the terminal writes into it: the file is made again at its path,
// with its folder, beginning with a line that says so, and the records go on there; no deleted file
// is held open. A dump stopped at the free-space floor lets go of its deleted file too, within about
// a second of traffic, and is made again with the count of what it left out when the space is back.
// A link put at the path is never written through: the log ends there, its target unchanged. A log
// that cannot be made (again) is said once in the File Transfer Log pane, and a stopped dump that
// could not be made again never says "resumed".
void TstMainWindowStream::removedLogsAreMadeAgain()
{
    QFETCH(bool, transfer);
    QFETCH(Removal, removal);
    makeWindow();
    auto *pane = child<QPlainTextEdit>("inPlainTextEdit");
    auto *log = child<QPlainTextEdit>("logPlainTextEdit");
    const QString logs = QDir::current().absoluteFilePath(QStringLiteral("logs"));
    const QByteArray blocker("not a folder\n");
    if (removal == Removal::FolderBlocked) {
        QFile f(logs);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(blocker) == blocker.size());
    }
    constexpr qint64 MiB = qint64(1) << 20;
    // held by the window's query, which may be asked until the window goes
    const auto available = std::make_shared<qint64>(100 * MiB);
    const bool stopped = removal == Removal::WhileStopped || removal == Removal::LinkPutWhileStopped;
    if (stopped) {
        DiskSpaceWatch::Settings space;
        space.query = [available](const QString &) {
            return std::optional<DiskSpaceWatch::Space>(DiskSpaceWatch::Space{*available, 64 * MiB});
        };
        space.checkIntervalMs = 0; // a look per record
        m_window->setDumpSpace(space);
    }
    QVERIFY(waitConnected());
    const auto contents = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // what a link put at the log's path points to
    const QString target = QDir(m_tmp->path()).filePath(QStringLiteral("another.txt"));
    const QByteArray kept("a file of another hand\n");
    const auto putLink = [&](const QString &path) {
        QFile f(target);
        return QDir().mkpath(QStringLiteral("logs")) && f.open(QIODevice::WriteOnly) &&
               f.write(kept) == kept.size() && (f.close(), QFile::link(target, path));
    };
    QString path;
    QByteArray again;
    qint64 removedIn = 0;
    // what the pane and the console say of a log that cannot be made
    const auto folderBlocked = [&](const QString &what) {
        return QStringLiteral("%1 not made: %2 is a file, not a folder").arg(what, logs);
    };
    const auto refused = [](const QString &path) {
        return QStringLiteral("Traffic dump not made again at %1: a symbolic link stands at the path")
            .arg(path);
    };
    if (!transfer && removal == Removal::FolderBlocked) {
        const QString notMade =
            folderBlocked(QStringLiteral("Traffic dump")) + QStringLiteral("; this connection is not dumped");
        QTest::ignoreMessage(QtCriticalMsg, qPrintable(notMade));
        m_conn->write("one\n");
        QTRY_VERIFY(pane->toPlainText().endsWith("one\n"));
        m_conn->write("two\n");
        QTRY_VERIFY(pane->toPlainText().endsWith("two\n"));
        QCOMPARE(log->toPlainText(), notMade);
        QVERIFY(m_window->client()->dumpFileName().isEmpty());
        QCOMPARE(contents(logs), blocker);
        return;
    }
    if (!transfer) {
        m_conn->write("one\n");
        QTRY_VERIFY(!m_window->client()->dumpFileName().isEmpty() &&
                    contents(m_window->client()->dumpFileName()).contains(" IN length = 4"));
        path = m_window->client()->dumpFileName();
        int writes = 0;
        QTimer device;
        connect(&device, &QTimer::timeout, this, [&] {
            m_conn->write("more\n");
            ++writes;
        });
        again = "Traffic dump made again: " + path.toUtf8() + " had been deleted\r\n";
        if (stopped) {
            *available = 1 * MiB; // under the floor of 5 % of 64 MiB
            device.start(100);
            QTRY_VERIFY(m_window->client()->dumpStopped());
            QVERIFY(QDir(QStringLiteral("logs")).removeRecursively());
            QTRY_COMPARE_WITH_TIMEOUT(DeletedOpenFiles::under(m_tmp->path()).count, 0, 2000);
            QVERIFY(m_window->client()->dumpStopped());
            device.stop();
            // every byte sent since the stop is counted
            QTRY_COMPARE(m_window->client()->bytesNotDumped(), qint64(5) * writes);
        }
        if (removal == Removal::WhileStopped) {
            const qint64 notDumped = m_window->client()->bytesNotDumped();
            *available = 100 * MiB;
            m_conn->write("last\n");
            QTRY_VERIFY_WITH_TIMEOUT(contents(path).contains(" IN length = 5"), 5000);
            const QByteArray text = contents(path);
            const QByteArray resumed = "Traffic dump resumed: " + QByteArray::number(notDumped) +
                                       " bytes were not dumped while the disk was nearly full\r\n\r\n";
            QVERIFY2(text.indexOf(resumed) > 0 && text.indexOf(resumed) < text.indexOf(" IN length = 5"),
                     text.constData());
            QVERIFY(text.contains("     last."));
        } else if (removal == Removal::LinkPutWhileStopped) {
            QVERIFY(putLink(path));
            QTest::ignoreMessage(QtCriticalMsg, qPrintable(refused(path)));
            *available = 100 * MiB;
            m_conn->write("last\n");
            QTRY_VERIFY(pane->toPlainText().endsWith("last\n"));
            m_conn->write("again\n");
            QTRY_VERIFY(pane->toPlainText().endsWith("again\n"));
            QCOMPARE(log->toPlainText().count(QStringLiteral("Traffic dump stopped: ")), 1);
            QVERIFY(!log->toPlainText().contains(QStringLiteral("resumed")));
        } else if (removal == Removal::LinkPut) {
            QVERIFY(QDir(QStringLiteral("logs")).removeRecursively());
            QVERIFY(putLink(path));
            QTest::ignoreMessage(QtCriticalMsg, qPrintable(refused(path)));
            device.start(100);
            QTRY_COMPARE_WITH_TIMEOUT(DeletedOpenFiles::under(m_tmp->path()).count, 0, 5000);
            // more traffic finds no dump to make again
            QTRY_VERIFY(writes > 15);
        } else {
            QVERIFY(QDir(QStringLiteral("logs")).removeRecursively());
            device.start(100);
            QTRY_VERIFY_WITH_TIMEOUT(contents(path).contains(" IN length = 5"), 5000);
        }
    } else {
        if (removal == Removal::LinkPut)
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral(
                                                    "^Transfer log not made again at .*: a symbolic link "
                                                    "stands at the path$")));
        if (removal == Removal::FolderBlocked)
            QTest::ignoreMessage(QtCriticalMsg, qPrintable(folderBlocked(QStringLiteral("Transfer log"))));
        runTransfer([&] { child<QPushButton>("receiveButton")->click(); },
                    [&] {
                        if (!m_window->engine()->isReceiving())
                            return false;
                        if (removal == Removal::FolderBlocked)
                            return true;
                        if (path.isEmpty()) {
                            path = m_window->engine()->lastLogFile();
                            removedIn = QDateTime::currentMSecsSinceEpoch() / 1000;
                            if (!QDir(QStringLiteral("logs")).removeRecursively())
                                return true;
                            return removal == Removal::LinkPut && !putLink(path);
                        }
                        // the log looks at its file once a second: Cancel then writes its lines
                        return QDateTime::currentMSecsSinceEpoch() / 1000 > removedIn;
                    },
                    10000);
        again = "Transfer log made again: " + path.toUtf8() + " had been deleted\r\n";
        if (removal == Removal::FolderBlocked) {
            // said once, after the first line, and the transfer's lines go on in the pane
            const QStringList lines = log->toPlainText().split(QLatin1Char('\n'));
            const QStringList said = lines.filter(QStringLiteral("Transfer log not made"));
            QCOMPARE(said.size(), 1);
            QVERIFY(
                said.first().endsWith(QStringLiteral(": ") + folderBlocked(QStringLiteral("Transfer log"))));
            QVERIFY(lines.first().endsWith(QStringLiteral(": File receive started")));
            QVERIFY(lines.last().endsWith(QStringLiteral(": File receive ends")));
            QVERIFY(m_window->engine()->lastLogFile().isEmpty());
            QCOMPARE(contents(logs), blocker);
            return;
        }
        if (removal != Removal::LinkPut)
            QVERIFY(contents(path).contains("File receive ends\r\n"));
    }
    if (removal == Removal::LinkPut || removal == Removal::LinkPutWhileStopped) {
        QVERIFY(QFileInfo(path).isSymLink());
        QCOMPARE(contents(target), kept);
        // the refusal said once where the operator reads about files written
        QCOMPARE(log->toPlainText().count(QStringLiteral("not made again at ")), 1);
    } else {
        QVERIFY2(contents(path).startsWith(again), contents(path).left(200).constData());
    }
    QTRY_COMPARE(DeletedOpenFiles::under(m_tmp->path()).count, 0);
}

void TstMainWindowStream::firstTickShowsDashText()
{
    makeWindow();
    QVERIFY(waitConnected());
    auto *label = child<QLabel>("transferLabel");
    QStringList seen;
    QStringList disabled;
    runTransfer(
        [&] { child<QPushButton>("receiveButton")->click(); },
        [&] {
            if (!label->text().isEmpty() && !seen.contains(label->text()))
                seen << label->text();
            for (const char *b : {"receiveButton", "sendButton", "settingsButton", "removePhotosButton"})
                if (!child<QPushButton>(b)->isEnabled() && !disabled.contains(QLatin1String(b)))
                    disabled << QLatin1String(b);
            return seen.size() >= 1 && disabled.size() == 4;
        });
    QVERIFY(!seen.isEmpty());
    QCOMPARE(seen.first(),
             QStringLiteral("Received 0 of 0 bytes, approx. --- bytes/sec  [1024, 1, 512, 512, 1000]"));
    QCOMPARE(disabled.size(), 4);
    QVERIFY(child<QPushButton>("receiveButton")->isEnabled());
    QVERIFY(child<QPushButton>("settingsButton")->isEnabled());
    // an operator's cancel is not reported as a failure
    QVERIFY(m_prompt.failures().isEmpty());
}

void TstMainWindowStream::failureReachesOperator()
{
    makeWindow();
    QVERIFY(waitConnected());
    runTransfer([&] { child<QPushButton>("receiveButton")->click(); },
                [&] {
                    if (m_window->engine()->isReceiving() && m_conn)
                        m_conn->close();
                    return false;
                });
    QCOMPARE(m_window->lastTransferResult(), int(CZModem::ResultCarrierLost));
    QCOMPARE(m_prompt.failures(),
             QStringList{QStringLiteral("File receive failed: the connection to the bridge was lost.")});
    QCOMPARE(child<QLabel>("transferLabel")->text(), m_prompt.failures().first());

    m_prompt.clear();
    m_prompt.setFileToSend(QDir::current().absoluteFilePath(QStringLiteral("missing.bin")));
    child<QPushButton>("sendfileButton")->click();
    QCOMPARE(m_prompt.failures().size(), 1);
    QVERIFY(m_prompt.failures().first().contains("missing.bin"));
}

void TstMainWindowStream::closingCancelsTransfer()
{
    makeWindow();
    QVERIFY(waitConnected());
    QElapsedTimer t;
    t.start();
    bool closed = false;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        if (!closed && m_window->engine()->isReceiving()) {
            closed = true;
            m_window->close();
        }
    });
    poll.start(20);
    // no Cancel click here: only closing the window may end the transfer
    child<QPushButton>("receiveButton")->click();
    poll.stop();
    QVERIFY(closed);
    QVERIFY(t.elapsed() < 5000);
    QVERIFY(!m_window->engine()->isActive());
    QVERIFY(!m_window->isVisible());
    QVERIFY(m_window->lastTransferResult() != int(CZModem::ResultComplete));
    QVERIFY(m_prompt.failures().isEmpty());
}

// SIGTERM (a logout, a shutdown, run-system.sh's stop) closes the window as the operator's close
// does: the running transfer is cancelled on the wire, and no failure is reported.
void TstMainWindowStream::terminationSignalCancelsTransfer()
{
    makeWindow();
    QVERIFY(waitConnected());
    QVERIFY(MainWindow::closeOnTerminationSignals());
    bool raised = false;
    QByteArray typed;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        if (!raised && m_window->engine()->isReceiving()) {
            raised = true;
            typed = m_received;
            ::raise(SIGTERM);
        }
    });
    poll.start(20);
    child<QPushButton>("receiveButton")->click();
    poll.stop();
    QVERIFY(raised);
    QVERIFY(!m_window->engine()->isActive());
    QVERIFY(!m_window->isVisible());
    const QByteArray cancel = QByteArray(10, '\x18') + QByteArray(10, '\b');
    QTRY_VERIFY(m_received.mid(typed.size()).contains(cancel));
    QVERIFY(m_prompt.failures().isEmpty());
    QCOMPARE(child<QLabel>("transferLabel")->text(), QStringLiteral("File receive cancelled"));
}

QTEST_MAIN(TstMainWindowStream)
#include "tst_main_window_stream.moc"
