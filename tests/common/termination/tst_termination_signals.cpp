// SIGTERM, SIGINT and SIGHUP reach the event loop as one call of the program's own way to stop; a
// signal ignored when the program started stays ignored; a stop that came before the main loop
// ran is carried out once it runs.

#include "termination_signals.h"

#include <QCoreApplication>
#include <QTimer>
#include <QtTest>

#include <csignal>

class TstTerminationSignals : public QObject
{
    Q_OBJECT

private slots:
    void firstSignalActsOnceAndAgainInTheMainLoop();
};

// One handler a program: every step is one case.
void TstTerminationSignals::firstSignalActsOnceAndAgainInTheMainLoop()
{
    // As a script's background job starts: SIGINT ignored, the others at their default.
    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGHUP, SIG_DFL);
    int calls = 0;
    QVERIFY(TerminationSignals::install(this, [&calls] {
        ++calls;
        QCoreApplication::exit(3);
    }));
    QVERIFY(!TerminationSignals::install(this, [] {}));

    struct sigaction now = {};
    QCOMPARE(::sigaction(SIGINT, nullptr, &now), 0);
    QVERIFY(now.sa_handler == SIG_IGN);
    ::raise(SIGINT); // a Ctrl-C meant for another program
    QTest::qWait(100);
    QCOMPARE(calls, 0);

    ::raise(SIGHUP);
    QCOMPARE(calls, 0); // not inside the handler
    QTRY_COMPARE(calls, 1);
    // A second signal while the program stops, and many more, change nothing.
    for (int i = 0; i < 100000; ++i)
        ::raise(i % 2 ? SIGHUP : SIGTERM);
    QTest::qWait(200);
    QCOMPARE(calls, 1);

    // That stop came with no event loop to end: the main loop carries it out as soon as it runs.
    // Should it not, the watchdog ends the loop, so the case fails instead of hanging.
    constexpr int Watchdog = -99;
    QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(Watchdog); });
    const int code = TerminationSignals::exec();
    QVERIFY2(code != Watchdog, "the main loop did not carry out the stop that came before it ran");
    QCOMPARE(code, 3);
    QCOMPARE(calls, 2);
}

QTEST_GUILESS_MAIN(TstTerminationSignals)
#include "tst_termination_signals.moc"
