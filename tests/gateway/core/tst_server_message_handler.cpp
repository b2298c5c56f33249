#include "server_message_handler.h"
#include "telbus_server_widget.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include <thread>
#include <vector>

using namespace zgw;

class TstServerMessageHandler : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        ServerMessageHandler::install();
        ServerMessageHandler::setStderrEnabled(false);
    }
    void cleanup() { ServerMessageHandler::uninstall(); }

    // Messages raised before the error log exists follow its start line; later ones are written
    // at once, each followed by an empty line.
    void earlyMessagesReachTheFile()
    {
        QTemporaryDir dir;
        qCritical("before the file");
        const QString path = dir.filePath("error.txt");
        QVERIFY(ServerMessageHandler::openErrorLog(path, "Server started at now\n"));
        qWarning("after the file");
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        QCOMPARE(lines.at(0), QByteArray("Server started at now"));
        QVERIFY(lines.at(1).endsWith(": before the file"));
        QCOMPARE(lines.at(1).size(), int(strlen("hh:mm:ss: before the file")));
        QCOMPARE(lines.at(2), QByteArray());
        QVERIFY(lines.at(3).endsWith(": after the file"));
        QCOMPARE(lines.at(4), QByteArray());
    }

    void unwritableLogIsRefused()
    {
        QVERIFY(!ServerMessageHandler::openErrorLog("/nonexistent-dir/x/err.txt", "x\n"));
    }

    // Many threads at once: every entry whole in the file, and the window gets every line on its
    // own thread.
    void threadsDoNotMixEntries()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("error.txt");
        QVERIFY(ServerMessageHandler::openErrorLog(path, "start\n"));
        TelbusServerWidget window;
        ServerMessageHandler::attachWindow(&window);
        const int threads = 8, perThread = 200;
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([t] {
                for (int i = 0; i < perThread; ++i)
                    qCritical("thread %d entry %d", t, i);
            });
        for (auto &th : pool)
            th.join();
        ServerMessageHandler::closeErrorLog();
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        int entries = 0;
        for (const QByteArray &l : lines)
            if (l.contains("entry")) {
                ++entries;
                QVERIFY(
                    QRegularExpression("^\\d\\d:\\d\\d:\\d\\d: thread \\d entry \\d+$").match(l).hasMatch());
            }
        QCOMPARE(entries, threads * perThread);
        QTRY_COMPARE_WITH_TIMEOUT(window.getTextEdit()->document()->blockCount() >= threads * perThread, true,
                                  5000);
        QVERIFY(window.getTextEdit()->toPlainText().contains("Critical : thread 3 entry 7"));
    }

    void windowGetsKeptLinesWhenAttached()
    {
        qWarning("early warning");
        TelbusServerWidget window;
        ServerMessageHandler::attachWindow(&window);
        const QString text = window.getTextEdit()->toPlainText();
        QVERIFY(text.contains("Warning : early warning"));
    }
};

QTEST_MAIN(TstServerMessageHandler)
#include "tst_server_message_handler.moc"
