// The device's shell starts clean whatever started the simulator: no signal ignored or blocked, a
// plain prompt and terminal, no start-up file; the shell itself (dash) would clear a blocked mask
// on its own, so a program that does not stands in for it here.

#include "device_shell.h"

#include <QtTest>

#include <csignal>
#include <iterator>
#include <pthread.h>

namespace {

// What a launcher left behind: signals ignored and blocked, and its own prompt, terminal and
// start-up file. Set in the test process (the calling thread's mask) around the start only.
class CarelessLauncher
{
public:
    CarelessLauncher()
    {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        for (size_t i = 0; i < std::size(kIgnored); ++i)
            ::sigaction(kIgnored[i], &ignore, &before[i]);
        sigset_t block;
        sigemptyset(&block);
        for (int s : kBlocked)
            sigaddset(&block, s);
        ::pthread_sigmask(SIG_BLOCK, &block, &mask);
        for (const char *name : kVariables)
            saved << qgetenv(name);
        qputenv("PS1", "launcher> ");
        qputenv("TERM", "xterm-256color");
        qputenv("ENV", "/nowhere/start-up-file");
    }
    ~CarelessLauncher()
    {
        for (size_t i = 0; i < std::size(kVariables); ++i)
            saved.at(int(i)).isNull() ? qunsetenv(kVariables[i]) : qputenv(kVariables[i], saved.at(int(i)));
        ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
        for (size_t i = 0; i < std::size(kIgnored); ++i)
            ::sigaction(kIgnored[i], &before[i], nullptr);
    }
    CarelessLauncher(const CarelessLauncher &) = delete;
    CarelessLauncher &operator=(const CarelessLauncher &) = delete;

private:
    static constexpr int kIgnored[] = {SIGXFSZ, SIGUSR1, SIGPIPE};
    static constexpr int kBlocked[] = {SIGUSR2, SIGXCPU, SIGINT};
    static constexpr const char *kVariables[] = {"PS1", "TERM", "ENV"};
    struct sigaction before[std::size(kIgnored)];
    sigset_t mask;
    QList<QByteArray> saved;
};

// The output's lines and NUL-ended strings, without the terminal's carriage returns; sorted.
QStringList items(const QByteArray &output)
{
    QStringList out;
    for (QByteArray item : QByteArray(output).replace('\0', '\n').split('\n'))
        if (!(item = item.trimmed()).isEmpty())
            out << QString::fromLocal8Bit(item);
    out.sort();
    return out;
}

} // namespace

class TstDeviceShell : public QObject
{
    Q_OBJECT

private slots:
    void startsCleanWhateverItsLauncherLeft_data();
    void startsCleanWhateverItsLauncherLeft();
};

void TstDeviceShell::startsCleanWhateverItsLauncherLeft_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QStringList>("printed");
    // Each prints what it started with, then waits on its input (so it is not started again).
    const QStringList grep{"/bin/grep", "--line-buffered", "-a", "-h", "-E"};
    QTest::newRow("signals") << grep + QStringList{"^Sig(Ign|Blk):", "/proc/self/status", "-"}
                             << QStringList{"SigBlk:\t0000000000000000", "SigIgn:\t0000000000000000"};
    QTest::newRow("environment") << grep + QStringList{"-z", "^(PS1|TERM|ENV)=", "/proc/self/environ", "-"}
                                 << QStringList{"PS1=$", "TERM=dumb"};
}

void TstDeviceShell::startsCleanWhateverItsLauncherLeft()
{
    QFETCH(QStringList, command);
    QFETCH(QStringList, printed);
    QByteArray output;
    DeviceShell shell(0xF);
    shell.setSendFunction([&output](const telbus_message &m) {
        output += m.data;
        return qint64(m.dlen);
    });
    {
        CarelessLauncher launcher;
        QVERIFY(shell.start(QString(), command));
    }
    QTRY_COMPARE_WITH_TIMEOUT(items(output), printed, 10000);
    QVERIFY(shell.isRunning());
    shell.stop();
}

QTEST_GUILESS_MAIN(TstDeviceShell)
#include "tst_device_shell.moc"
