// The parts of scripts/run-system.sh that no whole start of the system can show, each run from the
// script's own text in a small bash harness.

#include "script_processes.h"
#include "stop_signals.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace script_processes;

class TestRunSystemHarness : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void stopAndWriteRulesInAHarness_data();
    void stopAndWriteRulesInAHarness();
};

void TestRunSystemHarness::initTestCase()
{
    // As from a terminal's foreground, whatever started the test: a shell started with SIGINT
    // ignored could not trap it.
    stop_signals::startFromTheForeground();
}

// The parts of the script that no whole start can show, each run from the script's own text in a
// small harness of bash: a second SIGINT while the stop waits for a program (as `timeout -s INT`
// sends one, or a second Ctrl-C) does not end the script before that program nor start a second
// stop, and neither does a SIGINT while the stop the script began itself (a core program ended)
// waits; the stop ends a job
// the list of programs does not have (a signal between its start and its entry); a pipe put at a
// new name between the check and the exclusive open (noclobber opens a pipe without O_EXCL) is
// refused, not written into. The race of a signal just before `wait -n` blocks is left to the tick.
void TestRunSystemHarness::stopAndWriteRulesInAHarness_data()
{
    QTest::addColumn<char>("rule");
    QTest::newRow("a second SIGINT during the stop") << 's';
    QTest::newRow("a SIGINT during the stop after a core program ended") << 'c';
    QTest::newRow("a job not in the list") << 'j';
    QTest::newRow("a pipe put at the new name after the check") << 'p';
}

void TestRunSystemHarness::stopAndWriteRulesInAHarness()
{
    QFETCH(char, rule);
    const QByteArray script = readFile(ZELMONT_SOURCE_DIR "/scripts/run-system.sh");
    QVERIFY(!script.isEmpty());
    // The lines from the one that starts with `from` up to the one that starts with `to` (to the
    // end for an empty `to`).
    const auto part = [&script](const QByteArray &from, const QByteArray &to) {
        const int at = script.indexOf("\n" + from);
        const int end = to.isEmpty() ? script.size() - 1 : script.indexOf("\n" + to, at + 1);
        return at < 0 || end < 0 ? QByteArray() : script.mid(at + 1, end - at);
    };
    const QByteArray stopping = part("pids=()", "has_display()");
    const QByteArray writing = part("cannot_write()", "# One system per run folder");
    const QByteArray watching = part("while :; do", QByteArray());
    QVERIFY(!stopping.isEmpty() && !writing.isEmpty() && !watching.isEmpty());
    QTemporaryDir dir;
    QByteArray harness =
        "set -euo pipefail\nlock=" + QFile::encodeName(dir.filePath("lock")) + "\nremove_temps() { :; }\n";
    // The stop tells when it has sent its SIGTERMs (through `kill`, shadowed here): a signal sent
    // after that comes while the stop is under way.
    const QByteArray toldKill =
        "kill() { [ \"$1\" = -TERM ] && echo \"SIGTERM sent\"; builtin kill \"$@\"; }\n";
    if (rule == 's') {
        // A program that takes its time to end: it ignores SIGTERM, only the SIGKILL after five
        // seconds ends it.
        harness += toldKill + stopping +
                   "(trap '' TERM; exec sleep 300) 3>&- &\n"
                   "started $! \"a slow program\"\n"
                   "while :; do sleep 0.2 3>&- & wait $! || true; done\n";
    } else if (rule == 'c') {
        // The script's own loop begins the stop when a core program ends.
        harness += toldKill + stopping +
                   "(trap '' TERM; exec sleep 300) 3>&- &\n"
                   "started $! \"a slow program\"\n"
                   "sleep 0.5 3>&- &\n"
                   "watched=(\"$!\")\n" +
                   watching;
    } else if (rule == 'j') {
        harness += stopping + "sleep 300 3>&- &\n"
                              "echo \"Started a job (pid $!).\"\n"
                              "stop_all\n"
                              "echo stopped\n";
    } else {
        // The pipe comes between the check that the name is free and the open, with a reader.
        harness += writing +
                   "[() {\n"
                   "  if builtin [ \"$1\" = -e ]; then\n"
                   "    mkfifo \"$2\"; (cat \"$2\" > \"" +
                   QFile::encodeName(dir.filePath("read")) +
                   "\" &); return 1\n"
                   "  fi\n"
                   "  builtin [ \"$@\"\n"
                   "}\n"
                   "write_whole \"" +
                   QFile::encodeName(dir.filePath("out.txt")) +
                   "\" <<< \"the script's text\"\n"
                   "echo written\n";
    }
    QVERIFY(writeFile(dir.filePath("harness.sh"), harness));

    ChildProcess shell;
    auto ending = qScopeGuard([&shell] { endScriptGroup(shell); });
    shell.process.setProcessChannelMode(QProcess::MergedChannels);
    shell.process.start("setsid", {"bash", dir.filePath("harness.sh")});
    QVERIFY(shell.process.waitForStarted(5000));
    const pid_t pid = pid_t(shell.process.processId());
    if (rule == 'p') {
        QVERIFY(shell.process.waitForFinished(20000));
        shell.output += shell.process.readAll();
        QVERIFY2(shell.output.contains("run-system.sh: cannot write " +
                                       QFile::encodeName(dir.filePath("out.txt")) + ": not a regular file"),
                 shell.output.constData());
        QCOMPARE(shell.process.exitCode(), 1);
        QVERIFY(!somethingAt(dir.filePath("out.txt")));
        QTRY_VERIFY_WITH_TIMEOUT(groupEnded(pid), 10000);
        QCOMPARE(readFile(dir.filePath("read")), QByteArray());
        return;
    }
    QVERIFY2(shell.waitOutput("(pid "), shell.output.constData());
    const QRegularExpressionMatch m =
        QRegularExpression("\\(pid (\\d+)\\)").match(QString::fromUtf8(shell.output));
    QVERIFY(m.hasMatch());
    const qint64 job = m.captured(1).toLongLong();
    QVERIFY(alive(job));
    if (rule == 's') {
        QCOMPARE(::kill(pid, SIGINT), 0);
        QVERIFY2(shell.waitOutput("SIGTERM sent"), shell.output.constData());
        QCOMPARE(::kill(pid, SIGINT), 0);
    } else if (rule == 'c') {
        QVERIFY2(shell.waitOutput("SIGTERM sent"), shell.output.constData());
        QCOMPARE(::kill(pid, SIGINT), 0);
    }
    // The SIGKILL comes after five seconds of waiting.
    QVERIFY2(shell.process.waitForFinished(30000), shell.output.constData());
    const bool jobLeft = alive(job);
    shell.output += shell.process.readAll();
    QVERIFY2(!jobLeft,
             qPrintable(QString("pid %1 outlived the script: %2").arg(job).arg(QString(shell.output))));
    // The stop the loop began ends the script with 1, the signal's would with 0.
    QCOMPARE(shell.process.exitCode(), rule == 'c' ? 1 : 0);
    if (rule == 's')
        QCOMPARE(shell.output.count("Stopping the system."), 1);
    else if (rule == 'c')
        QCOMPARE(shell.output.count("Stopping the system."), 0);
    else
        QVERIFY2(shell.output.endsWith("stopped\n"), shell.output.constData());
}

QTEST_MAIN(TestRunSystemHarness)
#include "tst_run_system_harness.moc"
