// ZMODEM throughput over pipes with no latency: our engine sending to rz and receiving from sz,
// against sz piped into rz as the reference. Usage: bench_zmodem_throughput [MiB] [subpacket]
#include "c_z_modem.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>

namespace {
double engineRun(const QString &workDir, const QString &program, const QStringList &args, bool send,
                 const QString &file, int subpacket, bool *ok)
{
    CZModem eng;
    eng.setLogDirectory(QString());
    QProcess peer;
    peer.setWorkingDirectory(workDir);
    peer.setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(&eng, &CZModem::signal_tx_message, &peer, [&peer](QByteArray &m) { peer.write(m); });
    QObject::connect(&peer, &QProcess::readyReadStandardOutput, &eng, [&] {
        QByteArray b = peer.readAllStandardOutput();
        eng.slot_rx_message(b);
    });
    peer.start(program, args);
    peer.waitForStarted();
    QElapsedTimer t;
    t.start();
    const int r = send ? eng.sendFile(file, false, 0, false, 10000, subpacket, false)
                       : eng.receiveFiles(false, true, false, 10000, 0, workDir);
    const double s = t.elapsed() / 1000.0;
    peer.closeWriteChannel();
    if (peer.state() != QProcess::NotRunning)
        peer.waitForFinished(30000);
    *ok = r == CZModem::ResultComplete && peer.exitCode() == 0;
    return s;
}

double referenceRun(const QString &dir, const QString &file, bool *ok)
{
    QFile script(dir + "/ref.sh");
    script.open(QIODevice::WriteOnly);
    script.write(QStringLiteral("cd %1/ref && exec rz -y -q\n").arg(dir).toUtf8());
    script.close();
    QDir().mkpath(dir + "/ref");
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start("socat",
            {QStringLiteral("EXEC:sz -q %1").arg(file), QStringLiteral("EXEC:sh %1/ref.sh").arg(dir)});
    p.waitForFinished(300000);
    const double s = t.elapsed() / 1000.0;
    *ok = p.exitCode() == 0 &&
          QFileInfo(dir + "/ref/" + QFileInfo(file).fileName()).size() == QFileInfo(file).size();
    return s;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int mib = argc > 1 ? atoi(argv[1]) : 20;
    const int subpacket = argc > 2 ? atoi(argv[2]) : 8192;
    QTemporaryDir tmp;
    QDir::setCurrent(tmp.path());
    const QString src = tmp.filePath("data.bin");
    {
        QFile f(src);
        f.open(QIODevice::WriteOnly);
        QByteArray b(1 << 20, '\0');
        QRandomGenerator rng(7);
        for (int m = 0; m < mib; ++m) {
            rng.fillRange(reinterpret_cast<quint32 *>(b.data()), b.size() / 4);
            f.write(b);
        }
    }
    QDir().mkpath(tmp.filePath("rx"));
    QDir().mkpath(tmp.filePath("tx"));
    const double mb = mib * 1048576.0 / 1e6;
    bool ok1, ok2, ok3;
    const double ref = referenceRun(tmp.path(), src, &ok1);
    const double send = engineRun(tmp.filePath("tx"), "rz", {"-y", "-q"}, true, src, subpacket, &ok2);
    const double recv = engineRun(tmp.filePath("rx"), "sz", {"-q", src}, false, src, 0, &ok3);
    std::printf("file %d MiB, engine subpacket %d\n", mib, subpacket);
    std::printf("sz | rz (reference): %7.2f s %8.2f MB/s %s\n", ref, mb / ref, ok1 ? "ok" : "FAILED");
    std::printf("engine -> rz       : %7.2f s %8.2f MB/s %s  ratio %.2f\n", send, mb / send,
                ok2 ? "ok" : "FAILED", ref / send);
    std::printf("sz -> engine       : %7.2f s %8.2f MB/s %s  ratio %.2f\n", recv, mb / recv,
                ok3 ? "ok" : "FAILED", ref / recv);
    return ok1 && ok2 && ok3 ? 0 : 1;
}
