#include "repeated_diagnostic.h"

#include <QtTest>

namespace {
QStringList g_lines;
void captureLine(QtMsgType, const QMessageLogContext &, const QString &text)
{
    g_lines << text;
}

// The lines "peer 0 left" to "peer <count - 1> left" through the note.
void reportPeers(RepeatedDiagnostic &note, int count)
{
    for (int i = 0; i < count; ++i)
        note.report(QStringLiteral("peer %1 left").arg(i));
}
} // namespace

class TstRepeatedDiagnostic : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        g_lines.clear();
        previous = qInstallMessageHandler(captureLine);
    }
    void cleanup() { qInstallMessageHandler(previous); }

    // A flood: the first lines as they come, then one summary per window while it goes on, and
    // nothing once it has stopped. The summary names the last line held back and counts the
    // others; one held back alone is written as it is.
    void floodIsSummarised_data()
    {
        QTest::addColumn<int>("reports");
        QTest::addColumn<QString>("summary");
        QTest::newRow("one held back") << 4 << "peer 3 left";
        QTest::newRow("two held back") << 5 << "peer 4 left \u2026 and 1 more in the last minute";
        QTest::newRow("19,997 held back")
            << 20000 << "peer 19999 left \u2026 and 19,996 more in the last minute";
    }
    void floodIsSummarised()
    {
        QFETCH(int, reports);
        QFETCH(QString, summary);
        RepeatedDiagnostic note(QtWarningMsg, nullptr, 3, 50);
        reportPeers(note, reports);
        QCOMPARE(g_lines, (QStringList{"peer 0 left", "peer 1 left", "peer 2 left"}));
        QTRY_COMPARE_WITH_TIMEOUT(g_lines.size(), 4, 5000);
        QCOMPARE(g_lines.last(), summary);
        QCOMPARE(note.suppressed(), 0);
        note.report(QStringLiteral("again"));
        QCOMPARE(g_lines.last(), QStringLiteral("again"));
        QTest::qWait(150);
        QCOMPARE(g_lines.size(), 5);
    }

    // A count not yet written when the note goes is written then, not lost.
    void pendingCountWrittenWhenTheNoteGoes()
    {
        {
            RepeatedDiagnostic note(QtInfoMsg, nullptr, 2, 60000);
            reportPeers(note, 7);
            QCOMPARE(g_lines.size(), 2);
        }
        QCOMPARE(g_lines, (QStringList{"peer 0 left", "peer 1 left",
                                       "peer 6 left \u2026 and 4 more in the last minute"}));
    }

    // When the application quits, a count not yet written is written before the event loop
    // returns (the gateway closes its error log after that), long before its window ends. The
    // application quits once per process: this is the only test that runs its loop.
    void pendingCountWrittenWhenTheApplicationQuits()
    {
        RepeatedDiagnostic note(QtCriticalMsg, nullptr, 3, 60000);
        RepeatedDiagnostic quiet(QtCriticalMsg, nullptr, 3, 60000);
        reportPeers(note, 10);
        quiet.report(QStringLiteral("only line"));
        QStringList atReturn;
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();
        atReturn = g_lines;
        QCOMPARE(atReturn, (QStringList{"peer 0 left", "peer 1 left", "peer 2 left", "only line",
                                        "peer 9 left \u2026 and 6 more in the last minute"}));
        QCOMPARE(note.suppressed(), 0);
    }

private:
    QtMessageHandler previous = nullptr;
};

QTEST_GUILESS_MAIN(TstRepeatedDiagnostic)
#include "tst_repeated_diagnostic.moc"
