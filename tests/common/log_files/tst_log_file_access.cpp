// The one way every program's logs open a file at a path and tell that it was deleted.

#include "log_file_access.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

class TstLogFileAccess : public QObject
{
    Q_OBJECT

private slots:
    void opensOnlyARegularFile_data();
    void opensOnlyARegularFile();
    void goneFromItsPath();
};

void TstLogFileAccess::opensOnlyARegularFile_data()
{
    QTest::addColumn<QString>("standing"); // what stands at the log's path before the open
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("why");
    QTest::newRow("nothing") << "" << true << "";
    QTest::newRow("plain file, appended") << "file" << true << "";
    QTest::newRow("folder missing") << "no folder" << true << "";
    QTest::newRow("link to a file") << "link" << false << "symbolic link";
    QTest::newRow("dangling link") << "dangling link" << false << "symbolic link";
    QTest::newRow("pipe without reader") << "fifo" << false << "named pipe";
    QTest::newRow("folder") << "folder" << false << "";
}

void TstLogFileAccess::opensOnlyARegularFile()
{
    QFETCH(QString, standing);
    QFETCH(bool, opens);
    QFETCH(QString, why);
    QTemporaryDir dir;
    const QString path = dir.filePath(standing == "no folder" ? "logs/sub/log.txt" : "log.txt");
    const QString target = dir.filePath("precious.txt");
    const QByteArray precious("precious line 1\nprecious line 2\n");
    {
        QFile t(target);
        QVERIFY(t.open(QIODevice::WriteOnly));
        t.write(precious);
    }
    if (standing == "file") {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("kept\n");
    } else if (standing == "link") {
        QVERIFY(QFile::link(target, path));
    } else if (standing == "dangling link") {
        QVERIFY(QFile::link(dir.filePath("nowhere.txt"), path));
    } else if (standing == "fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (standing == "folder") {
        QVERIFY(QDir().mkpath(path));
    }

    QElapsedTimer took;
    took.start();
    QFile file;
    const QString result = LogFileAccess::openForAppend(file, path);
    QVERIFY2(took.elapsed() < 2000, "the open waited");
    QCOMPARE(result.isEmpty(), opens);
    QCOMPARE(file.isOpen(), opens);
    QVERIFY2(result.contains(why), qPrintable(result));
    if (opens) {
        QVERIFY(file.write("line\n") == 5);
        file.close();
        QFile back(path);
        QVERIFY(back.open(QIODevice::ReadOnly));
        QCOMPARE(back.readAll(), QByteArray(standing == "file" ? "kept\nline\n" : "line\n"));
    }
    QFile t(target);
    QVERIFY(t.open(QIODevice::ReadOnly));
    QCOMPARE(t.readAll(), precious);
    QVERIFY(!QFile::exists(dir.filePath("nowhere.txt")));
}

void TstLogFileAccess::goneFromItsPath()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("log.txt");
    QFile file;
    QCOMPARE(LogFileAccess::openForAppend(file, path), QString());
    QVERIFY(!LogFileAccess::goneFromItsPath(file, path));
    // Replaced by a link to itself elsewhere: another file at the path.
    QVERIFY(QFile::rename(path, dir.filePath("moved.txt")));
    QVERIFY(LogFileAccess::goneFromItsPath(file, path));
    QVERIFY(QFile::link(dir.filePath("moved.txt"), path));
    QVERIFY(LogFileAccess::goneFromItsPath(file, path));
    QVERIFY(QFile::remove(path));
    QVERIFY(QFile::rename(dir.filePath("moved.txt"), path));
    QVERIFY(!LogFileAccess::goneFromItsPath(file, path));
    QVERIFY(QFile::remove(path));
    QVERIFY(LogFileAccess::goneFromItsPath(file, path));
}

QTEST_GUILESS_MAIN(TstLogFileAccess)
#include "tst_log_file_access.moc"
