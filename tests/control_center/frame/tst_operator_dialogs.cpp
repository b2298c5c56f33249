#include "quiet_operator_dialogs.h"

#include <QtTest>

// The non-interactive prompts: what a headless run and the tests rely on.
class TstOperatorDialogs : public QObject
{
    Q_OBJECT

private slots:
    void questionTakesSafeAnswerUnlessScripted();
    void choosersReturnQueuedAnswersOnce();
    void boxesReachTheMessageHandlerAndAreKept();
    void boxLinesCarryTheirCallersPlace_data();
    void boxLinesCarryTheirCallersPlace();
};

void TstOperatorDialogs::questionTakesSafeAnswerUnlessScripted()
{
    QuietOperatorDialogs d;
    QCOMPARE(d.question("t", "delete?"), QMessageBox::No);
    QCOMPARE(d.question("t", "save?", QMessageBox::Save | QMessageBox::Cancel, QMessageBox::Cancel),
             QMessageBox::Cancel);
    // A scripted answer that is not one of the box's buttons is not taken.
    d.questionAnswers = {QMessageBox::Ok, QMessageBox::Yes};
    QCOMPARE(d.question("t", "x"), QMessageBox::No);
    QCOMPARE(d.question("t", "x"), QMessageBox::Yes);
    QCOMPARE(d.count(OperatorDialogs::Kind::Question), 4);
}

void TstOperatorDialogs::choosersReturnQueuedAnswersOnce()
{
    QuietOperatorDialogs d;
    QVERIFY(d.openFileName("o", "dir", "*").isEmpty());
    d.fileAnswers = QStringList{"a.que", "b.que"};
    QCOMPARE(d.openFileName("o", "dir", "*"), QString("a.que"));
    QCOMPARE(d.saveFileName("s", "dir", "*"), QString("b.que"));
    QVERIFY(d.saveFileName("s", "dir", "*").isEmpty());
    QVERIFY(!d.textInput("n", "Name:").has_value());
    d.textAnswers = {QString("rack1")};
    QCOMPARE(d.textInput("n", "Name:").value(), QString("rack1"));
    d.itemAnswers = {5, 1};
    QVERIFY(!d.chooseItem("c", "l", {"a", "b"}).has_value()); // out of range
    QCOMPARE(d.chooseItem("c", "l", {"a", "b"}).value(), 1);
}

void TstOperatorDialogs::boxesReachTheMessageHandlerAndAreKept()
{
    QuietOperatorDialogs d;
    QTest::ignoreMessage(QtWarningMsg, "Queue: bad row");
    d.warning("Queue", "bad row");
    QTest::ignoreMessage(QtCriticalMsg, "Save: failed");
    d.critical("Save", "failed");
    const auto warnings = d.shownOf(OperatorDialogs::Kind::Warning);
    QCOMPARE(warnings.size(), 1);
    QCOMPARE(warnings.first().text, QString("bad row"));
    // Bounded: a long headless run keeps only the latest prompts.
    for (int i = 0; i < 2000; ++i)
        d.question("q", QString::number(i));
    QVERIFY(d.shown.size() <= 500);
    QCOMPARE(d.shown.last().text, QString("1999"));
}

namespace {
QByteArray g_place;
void keepPlace(QtMsgType, const QMessageLogContext &context, const QString &)
{
    g_place = QByteArray(context.file) + ':' + QByteArray::number(context.line);
}
} // namespace

// A box that becomes a line carries the place of the code that showed it, so the handler's limit
// of each place never counts the boxes of two callers as one.
void TstOperatorDialogs::boxLinesCarryTheirCallersPlace_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("information") << int(OperatorDialogs::Kind::Information);
    QTest::newRow("warning") << int(OperatorDialogs::Kind::Warning);
    QTest::newRow("critical") << int(OperatorDialogs::Kind::Critical);
}
void TstOperatorDialogs::boxLinesCarryTheirCallersPlace()
{
    QFETCH(int, kind);
    QuietOperatorDialogs quiet;
    OperatorDialogs &d = quiet; // as the program's parts call it
    const QtMessageHandler previous = qInstallMessageHandler(keepPlace);
    int line = 0;
    switch (OperatorDialogs::Kind(kind)) {
    case OperatorDialogs::Kind::Information:
        line = __LINE__ + 1;
        d.information("t", "x");
        break;
    case OperatorDialogs::Kind::Warning:
        line = __LINE__ + 1;
        d.warning("t", "x");
        break;
    default:
        line = __LINE__ + 1;
        d.critical("t", "x");
        break;
    }
    qInstallMessageHandler(previous);
    QCOMPARE(g_place, QByteArray(__FILE__) + ':' + QByteArray::number(line));
}

QTEST_GUILESS_MAIN(TstOperatorDialogs)
#include "tst_operator_dialogs.moc"
