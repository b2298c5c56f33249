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
    QTest::addColumn<int>("answer");    // when asked; NoButton: none scripted, the safe answer
    QTest::addColumn<bool>("asks");
    QTest::addColumn<QString>("written"); // empty: nothing is written

    QTest::newRow("x, x.csv there, No") << "x" << true << int(QMessageBox::No) << true << QString();
    // Nobody answers (a quiet run, a closed box): the safe answer keeps the file.
    QTest::newRow("x, x.csv there, no answer")
        << "x" << true << int(QMessageBox::NoButton) << true << QString();
    QTest::newRow("x, x.csv there, Yes") << "x" << true << int(QMessageBox::Yes) << true << "x.csv";
    QTest::newRow("x, nothing there") << "x" << false << int(QMessageBox::No) << false << "x.csv";
    // The dialog asked about the name as typed.
    QTest::newRow("x.csv, there, No") << "x.csv" << true << int(QMessageBox::No) << false << "x.csv";
    QTest::newRow("x.CSV, there") << "x.CSV" << true << int(QMessageBox::No) << false << "x.CSV";
    QTest::newRow("x.csv, nothing there") << "x.csv" << false << int(QMessageBox::No) << false << "x.csv";
    // Another ending is a name without this one: a dialog's default suffix would leave it too.
    QTest::newRow("x.v2, x.v2.csv there, No") << "x.v2" << true << int(QMessageBox::No) << true << QString();
    QTest::newRow("x.v2, x.v2.csv there, Yes")
        << "x.v2" << true << int(QMessageBox::Yes) << true << "x.v2.csv";
    QTest::newRow("x.v2, nothing there") << "x.v2" << false << int(QMessageBox::No) << false << "x.v2.csv";
    // Only the ending: a hidden file without a name, never written.
    QTest::newRow(".csv, there, Yes") << ".csv" << true << int(QMessageBox::Yes) << false << QString();
    QTest::newRow(".csv, nothing there") << ".csv" << false << int(QMessageBox::Yes) << false << QString();
    QTest::newRow(".CSV, nothing there") << ".CSV" << false << int(QMessageBox::Yes) << false << QString();
    QTest::newRow("cancelled") << QString() << false << int(QMessageBox::Yes) << false << QString();
}

void TstCompletedSaveName::asksOnlyWhenTheEndingWasAdded()
{
    QFETCH(QString, typed);
    QFETCH(bool, exists);
    QFETCH(int, answer);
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
    if (answer != QMessageBox::NoButton)
        dialogs.questionAnswers << QMessageBox::StandardButton(answer);

    const QString target = CompletedSaveName::confirmed(dialogs, QStringLiteral("Save log as"), returned,
                                                        completed, {QStringLiteral(".csv")});
    if (!target.isEmpty()) { // a save as the entry points make it
        QSaveFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("new\n");
        QVERIFY(f.commit());
    }

    // A name that is only its ending is refused out loud, once.
    const auto warnings = dialogs.shownOf(OperatorDialogs::Kind::Warning);
    const bool onlyEnding = typed.compare(QLatin1String(".csv"), Qt::CaseInsensitive) == 0;
    QCOMPARE(warnings.size(), onlyEnding ? 1 : 0);
    if (onlyEnding)
        QCOMPARE(warnings.at(0).text, QStringLiteral("A file name needs more than its ending"));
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
