// SIGTERM and SIGINT reach the event loop as one call of the program's own way to stop.

#include "termination_signals.h"

#include <QCoreApplication>
#include <QtTest>

#include <csignal>

class TstTerminationSignals : public QObject
{
    Q_OBJECT

private slots:
    void firstSignalActsOnceOnTheEventLoop();
};

void TstTerminationSignals::firstSignalActsOnceOnTheEventLoop()
{
    int calls = 0;
    QVERIFY(TerminationSignals::install(this, [&calls] { ++calls; }));
    QVERIFY(!TerminationSignals::install(this, [] {})); // one handler a program
    ::raise(SIGTERM);
    QCOMPARE(calls, 0); // not inside the handler
    QTRY_COMPARE(calls, 1);
    // A second signal while the program stops, and many more, change nothing.
    for (int i = 0; i < 100000; ++i)
        ::raise(i % 2 ? SIGINT : SIGTERM);
    QTest::qWait(200);
    QCOMPARE(calls, 1);
}

QTEST_GUILESS_MAIN(TstTerminationSignals)
#include "tst_termination_signals.moc"
