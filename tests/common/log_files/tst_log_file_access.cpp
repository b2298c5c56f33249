// The one way every program's logs open a file at a path and tell that it was deleted.

#include "fifo_reader.h"
#include "log_file_access.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <memory>
#include <vector>

#include <sys/stat.h>

namespace {

// Puts at `path` what a test names: a "file" holding `text`, a "link" to `target`, a "dangling
// link", a "fifo" without a reader or a "folder"; anything else puts nothing there.
bool putAt(const QString &standing, const QString &path, const QString &target, const QByteArray &text)
{
    if (standing == "file") {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
    }
    if (standing == "link")
        return QFile::link(target, path);
    if (standing == "dangling link")
        return QFile::link(QFileInfo(target).dir().filePath("nowhere.txt"), path);
    if (standing == "fifo")
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    if (standing == "folder")
        return QDir().mkpath(path);
    return true;
}

} // namespace

class TstLogFileAccess : public QObject
{
    Q_OBJECT

private slots:
    void opensOnlyARegularFile_data();
    void opensOnlyARegularFile();
    void goneFromItsPath();
    void createNewLeavesATakenNameAlone_data();
    void createNewLeavesATakenNameAlone();
    void createNewSaysWhyNoneIsMade();
    void makeFolderSaysWhatIsInTheWay_data();
    void makeFolderSaysWhatIsInTheWay();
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
    // A character device that seeks and that anyone may write: only the file-type check refuses it.
    QTest::newRow("device") << "device" << false << "no regular file";
}

void TstLogFileAccess::opensOnlyARegularFile()
{
    QFETCH(QString, standing);
    QFETCH(bool, opens);
    QFETCH(QString, why);
    QTemporaryDir dir;
    const QString path = standing == "device"
                             ? QStringLiteral("/dev/null")
                             : dir.filePath(standing == "no folder" ? "logs/sub/log.txt" : "log.txt");
    const QString target = dir.filePath("precious.txt");
    const QByteArray precious("precious line 1\nprecious line 2\n");
    {
        QFile t(target);
        QVERIFY(t.open(QIODevice::WriteOnly));
        t.write(precious);
    }
    QVERIFY(putAt(standing, path, target, "kept\n"));

    // The open never waits for a FIFO's reader: had it waited, the rescue let it go on.
    FifoReader rescue(path);
    QFile file;
    const QString result = LogFileAccess::openForAppend(file, path);
    rescue.callOff();
    QVERIFY2(!rescue.rescued(), "the open waited for a reader of the FIFO");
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

namespace {
// What stands at a path, byte for byte where it is a file: the kind, a link's target, the text.
QString describe(const QString &path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("nothing");
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("link to ") + QFile::symLinkTarget(path);
    if (S_ISFIFO(st.st_mode))
        return QStringLiteral("fifo");
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("unreadable");
    return QStringLiteral("file: ") + QString::fromUtf8(f.readAll().toHex());
}
} // namespace

void TstLogFileAccess::createNewLeavesATakenNameAlone_data()
{
    QTest::addColumn<QString>("standing");    // what stands at the taken name
    QTest::addColumn<QStringList>("endings"); // one file, or a pair under one suffix
    QTest::addColumn<QStringList>("taken");   // the names (stem + ...) taken beforehand
    QTest::addColumn<QString>("suffix");      // the suffix the files are made under
    const QStringList one{".txt"};
    const QStringList pair{".satnogs.csv", ".kss"};
    QTest::newRow("free") << "" << one << QStringList() << "";
    QTest::newRow("link to a file") << "link" << one << QStringList{".txt"} << "-1";
    QTest::newRow("dangling link") << "dangling link" << one << QStringList{".txt"} << "-1";
    QTest::newRow("pipe without reader") << "fifo" << one << QStringList{".txt"} << "-1";
    QTest::newRow("plain file with text") << "file" << one << QStringList{".txt"} << "-1";
    QTest::newRow("two names taken") << "file" << one << QStringList{".txt", "-1.txt"} << "-2";
    QTest::newRow("pair, free") << "" << pair << QStringList() << "";
    // The first of the pair made, the second taken: the first goes again, both take "-1".
    QTest::newRow("pair, second taken by a pipe") << "fifo" << pair << QStringList{".kss"} << "-1";
    QTest::newRow("pair, first taken by a link") << "link" << pair << QStringList{".satnogs.csv"} << "-1";
    // "-1" is free for one name only: both go on to "-2".
    QTest::newRow("pair, -1 taken for one")
        << "file" << pair << QStringList{".kss", "-1.satnogs.csv"} << "-2";
    // The last name allowed is still made.
    QStringList allButLast{".txt"};
    for (int i = 1; i < 999; ++i)
        allButLast << QStringLiteral("-%1.txt").arg(i);
    QTest::newRow("every name taken but the last") << "file" << one << allButLast << "-999";
}

void TstLogFileAccess::createNewLeavesATakenNameAlone()
{
    QFETCH(QString, standing);
    QFETCH(QStringList, endings);
    QFETCH(QStringList, taken);
    QFETCH(QString, suffix);
    QTemporaryDir dir;
    const QString stem = dir.filePath("2026-01-02T03-04-05");
    const QString target = dir.filePath("precious.txt");
    {
        QFile t(target);
        QVERIFY(t.open(QIODevice::WriteOnly));
        t.write("precious line 1\nprecious line 2\n");
    }
    QMap<QString, QString> before;
    for (const QString &name : taken) {
        const QString path = stem + name;
        QVERIFY(putAt(standing, path, target, "older run\n"));
        before.insert(path, describe(path));
    }
    before.insert(target, describe(target));

    std::vector<std::unique_ptr<QFile>> owned;
    QList<QFile *> files;
    for (int i = 0; i < endings.size(); ++i) {
        owned.push_back(std::make_unique<QFile>());
        files << owned.back().get();
    }
    FifoReader rescue(stem + taken.value(0));
    const LogFileAccess::NewFiles made = LogFileAccess::createNew(files, stem, endings);
    rescue.callOff();
    QVERIFY2(!rescue.rescued(), "the open waited for a reader of the FIFO");
    QVERIFY2(made.ok(), qPrintable(made.failure));
    QStringList expected;
    for (const QString &ending : endings)
        expected << stem + suffix + ending;
    QCOMPARE(made.paths, expected);
    // Why the names without a suffix were not taken: the one taken and what stands there.
    if (taken.isEmpty())
        QCOMPARE(made.notFirst, QString());
    else
        QVERIFY2(made.notFirst.startsWith(stem + taken.first() + " is taken ("), qPrintable(made.notFirst));
    if (suffix == "-2")
        QVERIFY2(made.notFirst.endsWith(", and so is the name after it"), qPrintable(made.notFirst));

    for (int i = 0; i < files.size(); ++i) {
        QVERIFY(files.at(i)->isOpen());
        QVERIFY(files.at(i)->write("line\n") == 5 && files.at(i)->flush());
        QCOMPARE(describe(expected.at(i)), QString("file: ") + QByteArray("line\n").toHex());
    }
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        QCOMPARE(describe(it.key()), it.value());
    QVERIFY(!QFile::exists(dir.filePath("nowhere.txt")));
    // Nothing else: no name made under a suffix that was given up.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size(),
             1 + taken.size() + endings.size());
}

void TstLogFileAccess::createNewSaysWhyNoneIsMade()
{
    QTemporaryDir dir;
    QFile file;
    QElapsedTimer took;
    took.start();
    LogFileAccess::NewFiles made = LogFileAccess::createNew(file, dir.filePath("missing/error_log.txt"));
    QVERIFY(!made.ok());
    QVERIFY(!file.isOpen());
    QCOMPARE(made.failure, dir.filePath("missing/error_log.txt") + ": " + qt_error_string(ENOENT));

    // Every name taken: a bounded number of tries, then why.
    for (int i = 0; i < 1000; ++i)
        QCOMPARE(
            ::mkfifo(
                QFile::encodeName(dir.filePath(i ? QString("log-%1.txt").arg(i) : "log.txt")).constData(),
                0600),
            0);
    made = LogFileAccess::createNew(file, dir.filePath("log.txt"));
    QVERIFY(!made.ok());
    QVERIFY(!file.isOpen());
    QVERIFY2(made.failure.contains("taken"), qPrintable(made.failure));
    QVERIFY(took.elapsed() < 5000);

    // A name others look for takes no suffix: a link there is left as it is, and nothing else made.
    QVERIFY(QDir(dir.path()).mkdir("fixed"));
    const QString readme = dir.filePath("fixed/readme.txt");
    QVERIFY(QFile::link(dir.filePath("fixed/nowhere.txt"), readme));
    made = LogFileAccess::createNew(file, readme, LogFileAccess::Suffixes::None);
    QVERIFY(!made.ok());
    QVERIFY(!file.isOpen());
    QCOMPARE(made.failure, readme + " is taken (a symbolic link)");
    QCOMPARE(QDir(dir.filePath("fixed")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
             QStringList{"readme.txt"});
}

void TstLogFileAccess::makeFolderSaysWhatIsInTheWay_data()
{
    QTest::addColumn<QString>("standing"); // what stands at logs/ when logs/sub is to be made
    QTest::addColumn<QString>("why");      // %1: logs/, %2: where a link to nothing points
    QTest::newRow("nothing: made") << ""
                                   << "";
    QTest::newRow("folder: made in it") << "folder"
                                        << "";
    QTest::newRow("file") << "file"
                          << "%1 is a file, not a folder";
    QTest::newRow("pipe") << "fifo"
                          << "%1 is a named pipe, not a folder";
    QTest::newRow("link to a file") << "link"
                                    << "%1 is a symbolic link, not a folder";
    QTest::newRow("link to nothing") << "dangling link"
                                     << "%1 is a symbolic link to %2 that does not exist";
}

void TstLogFileAccess::makeFolderSaysWhatIsInTheWay()
{
    QFETCH(QString, standing);
    QFETCH(QString, why);
    QTemporaryDir dir;
    const QString logs = dir.filePath("logs");
    const QString target = dir.filePath("precious.txt");
    {
        QFile t(target);
        QVERIFY(t.open(QIODevice::WriteOnly));
    }
    QVERIFY(putAt(standing, logs, target, "kept\n"));
    const QString result = LogFileAccess::makeFolder(dir.filePath("logs/sub"));
    QCOMPARE(result, why.isEmpty() ? QString() : why.arg(logs, dir.filePath("nowhere.txt")));
    QCOMPARE(QFileInfo(dir.filePath("logs/sub")).isDir(), why.isEmpty());
    QVERIFY(!QFile::exists(dir.filePath("nowhere.txt")));
}

QTEST_GUILESS_MAIN(TstLogFileAccess)
#include "tst_log_file_access.moc"
