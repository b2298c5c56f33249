#include "completed_save_name.h"
#include "file_ending.h"
#include "quiet_operator_dialogs.h"

#include <QSaveFile>
#include <QTemporaryDir>
#include <QtTest>

// The step after a save dialog, with ".csv" as the ending added: which names ask before a file is
// replaced, and that a save writes nothing over a file when the answer is No.
class TstCompletedSaveName : public QObject
{
    Q_OBJECT

private slots:
    void asksOnlyWhenTheEndingWasAdded_data();
    void asksOnlyWhenTheEndingWasAdded();
};

void TstCompletedSaveName::asksOnlyWhenTheEndingWasAdded_data()
{
    QTest::addColumn<QString>("typed"); // the name the dialog returned
    QTest::addColumn<bool>("exists");   // a file of the completed name is there
    QTest::addColumn<bool>("yes");      // the answer, when asked
    QTest::addColumn<bool>("asks");
    QTest::addColumn<QString>("written"); // empty: nothing is written

    QTest::newRow("x, x.csv there, No") << "x" << true << false << true << QString();
    QTest::newRow("x, x.csv there, Yes") << "x" << true << true << true << "x.csv";
    QTest::newRow("x, nothing there") << "x" << false << false << false << "x.csv";
    // The dialog asked about the name as typed.
    QTest::newRow("x.csv, there, No") << "x.csv" << true << false << false << "x.csv";
    QTest::newRow("x.CSV, there") << "x.CSV" << true << false << false << "x.CSV";
    QTest::newRow("x.csv, nothing there") << "x.csv" << false << false << false << "x.csv";
    // Another ending is a name without this one: a dialog's default suffix would leave it too.
    QTest::newRow("x.v2, x.v2.csv there, No") << "x.v2" << true << false << true << QString();
    QTest::newRow("x.v2, x.v2.csv there, Yes") << "x.v2" << true << true << true << "x.v2.csv";
    QTest::newRow("x.v2, nothing there") << "x.v2" << false << false << false << "x.v2.csv";
    // Only the ending: a hidden file without a name, never written.
    QTest::newRow(".csv, there, Yes") << ".csv" << true << true << false << QString();
    QTest::newRow(".csv, nothing there") << ".csv" << false << true << false << QString();
    QTest::newRow(".CSV, nothing there") << ".CSV" << false << true << false << QString();
    QTest::newRow("cancelled") << QString() << false << true << false << QString();
}

void TstCompletedSaveName::asksOnlyWhenTheEndingWasAdded()
{
    QFETCH(QString, typed);
    QFETCH(bool, exists);
    QFETCH(bool, yes);
    QFETCH(bool, asks);
    QFETCH(QString, written);
    QTemporaryDir dir;
    const QString returned = typed.isEmpty() ? QString() : dir.filePath(typed);
    const QString completed = FileEnding::ensure(returned, QStringLiteral(".csv"));
    const QByteArray old("time;value\n1;2\n3;4\n");
    if (exists) {
        QFile f(completed);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(old);
    }
    QuietOperatorDialogs dialogs;
    dialogs.questionAnswers << (yes ? QMessageBox::Yes : QMessageBox::No);

    const QString target = CompletedSaveName::confirmed(dialogs, QStringLiteral("Save log as"), returned,
                                                        completed, {QStringLiteral(".csv")});
    if (!target.isEmpty()) { // a save as the entry points make it
        QSaveFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("new\n");
        QVERIFY(f.commit());
    }

    const auto questions = dialogs.shownOf(OperatorDialogs::Kind::Question);
    QCOMPARE(questions.size(), asks ? 1 : 0);
    if (asks) {
        QCOMPARE(questions.at(0).title, QStringLiteral("Save log as"));
        QCOMPARE(questions.at(0).text, QFileInfo(completed).fileName() + " already exists. Replace it?");
    }
    QCOMPARE(target, written.isEmpty() ? QString() : dir.filePath(written));
    const QStringList files = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    if (written.isEmpty() && exists) {
        QFile f(completed);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), old); // byte for byte
    }
    if (!exists)
        QCOMPARE(files, written.isEmpty() ? QStringList() : QStringList{written});
}

QTEST_MAIN(TstCompletedSaveName)
#include "tst_completed_save_name.moc"
