#include "repeated_diagnostic.h"

#include <QtTest>

using namespace zgw;

namespace {
QStringList g_lines;
void captureLine(QtMsgType, const QMessageLogContext &, const QString &text)
{
    g_lines << text;
}
} // namespace

class TstRepeatedDiagnostic : public QObject
{
    Q_OBJECT

private slots:
    void init() { g_lines.clear(); }

    // A flood: the first lines as they come, then one summary per window while it goes on, and
    // nothing once it has stopped.
    void floodIsSummarised()
    {
        const QtMessageHandler previous = qInstallMessageHandler(captureLine);
        RepeatedDiagnostic note(QtWarningMsg, nullptr, 3, 50);
        for (int i = 0; i < 20000; ++i)
            note.report(QStringLiteral("peer %1 left").arg(i));
        QCOMPARE(g_lines, (QStringList{"peer 0 left", "peer 1 left", "peer 2 left"}));
        QTRY_COMPARE_WITH_TIMEOUT(g_lines.size(), 4, 5000);
        QCOMPARE(g_lines.last(), QStringLiteral("peer 19999 left \u2026 and 19,997 more in the last minute"));
        QCOMPARE(note.suppressed(), 0);
        note.report(QStringLiteral("again"));
        QCOMPARE(g_lines.last(), QStringLiteral("again"));
        QTest::qWait(150);
        qInstallMessageHandler(previous);
        QCOMPARE(g_lines.size(), 5);
    }
};

QTEST_GUILESS_MAIN(TstRepeatedDiagnostic)
#include "tst_repeated_diagnostic.moc"
