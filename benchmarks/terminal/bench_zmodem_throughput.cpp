// ZMODEM throughput over pipes with no latency: our engine sending to rz and receiving from sz,
// against sz piped into rz through a plain pipe as the reference. Both sides are timed the same
// way: the whole transfer, from starting the peer process(es) to their exit. Every run checks the
// received file's bytes.
// Usage: bench_zmodem_throughput [MiB] [subpacket] [runs]
#include "c_z_modem.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// Starts a program with the given standard input and output (stderr to /dev/null), in `cwd` when
// not empty; -1 when it cannot be started.
pid_t spawn(const QList<QByteArray> &args, int in, int out, const QByteArray &cwd)
{
    // Built before the fork: the child of a process with threads may not allocate.
    std::vector<char *> argv;
    for (const QByteArray &a : args)
        argv.push_back(const_cast<char *>(a.constData()));
    argv.push_back(nullptr);
    const char *const dir = cwd.isEmpty() ? nullptr : cwd.constData();
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    dup2(in, 0);
    dup2(out, 1);
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, 2);
    if (dir && chdir(dir) != 0)
        _exit(127);
    execvp(argv[0], argv.data());
    _exit(127);
}

bool waitOk(pid_t pid)
{
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// CPU seconds of this process (the engine), children excluded
double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

QByteArray fileHash(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash h(QCryptographicHash::Sha1);
    h.addData(&f);
    return h.result();
}

// sz limited to the engine's subpacket length; beyond 1024 it needs its 8k mode
QStringList szLength(int subpacket)
{
    QStringList args;
    if (subpacket > 1024)
        args << QStringLiteral("-8");
    args << QStringLiteral("-L") << QString::number(subpacket);
    return args;
}

struct Bench
{
    QString dir;
    QString src;
    QByteArray hash;
    int subpacket = 8192;
    mutable std::vector<double> cpu[2]; // engine CPU seconds per run: receive, send

    // seconds, or a negative value when the run failed or the bytes differ
    double engineRun(bool send) const
    {
        const QString work = dir + (send ? "/tx" : "/rx");
        const QString out = work + "/data.bin";
        QFile::remove(out);
        CZModem eng;
        eng.setLogDirectory(QString());
        QProcess peer;
        peer.setWorkingDirectory(work);
        peer.setStandardErrorFile(QProcess::nullDevice());
        QObject::connect(&eng, &CZModem::signal_tx_message, &peer, [&peer](QByteArray &m) { peer.write(m); });
        QObject::connect(&peer, &QProcess::readyReadStandardOutput, &eng, [&] {
            QByteArray b = peer.readAllStandardOutput();
            eng.slot_rx_message(b);
        });
        QElapsedTimer t;
        t.start();
        const double cpu0 = cpuSeconds();
        if (send)
            peer.start("rz", {"-y", "-q"});
        else
            peer.start("sz", QStringList{"-q"} + szLength(subpacket) + QStringList{src});
        peer.waitForStarted();
        const int r = send ? eng.sendFile(src, false, 0, false, 10000, subpacket, false)
                           : eng.receiveFiles(false, true, false, 10000, 0, work);
        peer.closeWriteChannel();
        if (peer.state() != QProcess::NotRunning)
            peer.waitForFinished(30000);
        const double s = t.elapsed() / 1000.0;
        cpu[send].push_back(cpuSeconds() - cpu0);
        const bool ok = r == CZModem::ResultComplete && peer.exitCode() == 0 && fileHash(out) == hash;
        return ok ? s : -1;
    }

    double referenceRun() const
    {
        const QString out = dir + "/ref/data.bin";
        QFile::remove(out);
        QDir().mkpath(dir + "/ref");
        // Two plain pipes, no process in between: sz's output is rz's input and the other way round.
        int toRz[2], toSz[2];
        if (pipe2(toRz, O_CLOEXEC) != 0 || pipe2(toSz, O_CLOEXEC) != 0)
            return -1;
        const QByteArray rzDir = QFile::encodeName(dir + "/ref");
        const QByteArray source = QFile::encodeName(src);
        QElapsedTimer t;
        t.start();
        const pid_t rz = spawn({"rz", "-y", "-q"}, toRz[0], toSz[1], rzDir);
        QList<QByteArray> szArgs{"sz", "-q"};
        for (const QString &a : szLength(subpacket))
            szArgs << a.toLatin1();
        szArgs << source;
        const pid_t sz = spawn(szArgs, toSz[0], toRz[1], QByteArray());
        for (int fd : {toRz[0], toRz[1], toSz[0], toSz[1]})
            close(fd);
        const bool ok = waitOk(rz) & waitOk(sz);
        const double s = t.elapsed() / 1000.0;
        return ok && fileHash(out) == hash ? s : -1;
    }
};

// median of the runs; a failed run counts as failed for the whole case
double median(std::vector<double> v)
{
    for (double x : v)
        if (x < 0)
            return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void report(const char *label, double mb, double s, double ref, double cpu = -1)
{
    if (s < 0) {
        std::printf("%s: FAILED (transfer error or received bytes differ)\n", label);
        return;
    }
    std::printf("%s: %7.2f s %8.2f MB/s", label, s, mb / s);
    if (ref > 0)
        std::printf("  ratio %.2f", ref / s);
    if (cpu >= 0)
        std::printf("  (engine CPU %.2f s)", cpu);
    std::printf("\n");
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int mib = argc > 1 ? atoi(argv[1]) : 64;
    const int runs = qMax(1, argc > 3 ? atoi(argv[3]) : 5);
    QTemporaryDir tmp;
    QDir::setCurrent(tmp.path());
    Bench b;
    b.dir = tmp.path();
    b.subpacket = argc > 2 ? atoi(argv[2]) : 8192;
    b.src = tmp.filePath("data.bin");
    {
        QFile f(b.src);
        f.open(QIODevice::WriteOnly);
        QByteArray chunk(1 << 20, '\0');
        QRandomGenerator rng(7);
        for (int m = 0; m < mib; ++m) {
            rng.fillRange(reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / 4);
            f.write(chunk);
        }
    }
    b.hash = fileHash(b.src);
    QDir().mkpath(tmp.filePath("rx"));
    QDir().mkpath(tmp.filePath("tx"));
    std::vector<double> ref, send, recv;
    for (int i = 0; i < runs; ++i) {
        ref.push_back(b.referenceRun());
        send.push_back(b.engineRun(true));
        recv.push_back(b.engineRun(false));
    }
    const double mb = mib * 1048576.0 / 1e6;
    const double r = median(ref);
    std::printf("file %d MiB, subpacket %d (sz -L %d), median of %d runs\n", mib, b.subpacket, b.subpacket,
                runs);
    report("sz | rz (reference)", mb, r, -1);
    report("engine -> rz       ", mb, median(send), r, median(b.cpu[1]));
    report("sz -> engine       ", mb, median(recv), r, median(b.cpu[0]));
    return r > 0 && median(send) > 0 && median(recv) > 0 ? 0 : 1;
}
