// The small-disk rows of the input floods benchmark: the gateway's folder on a tmpfs of its own.

#include "input_flood_peers.h"
#include "input_flood_rows.h"

#include <QDir>

namespace floods {

// The KISS flood with the gateway's whole folder on a small tmpfs, the radio frame logs on (a SiDS
// station is set, no satellite, so nothing is posted). With `callsigns` the frames come from that
// many stations in turn.
void smallDiskRow(Row &row, const Context &ctx, int callsigns)
{
    if (::geteuid() != 0) {
        row.failed = QStringLiteral("mounting a tmpfs needs root");
        return;
    }
    QTemporaryDir outside; // the console output stays off the small disk
    const QString mount = outside.filePath("small");
    QDir().mkpath(mount);
    QProcess m;
    // Example: smallDiskMb 150 with smallDiskInodes 0 gives "size=150m", so the tmpfs keeps its
    // own inode count; smallDiskInodes 2000 gives "size=150m,nr_inodes=2000".
    QString options = QStringLiteral("size=%1m").arg(ctx.s.smallDiskMb);
    if (ctx.s.smallDiskInodes > 0)
        options += QStringLiteral(",nr_inodes=%1").arg(ctx.s.smallDiskInodes);
    m.start("mount", {"-t", "tmpfs", "-o", options, "tmpfs", mount});
    // A mount still running after 10 s, or one that exits nonzero, fails the row with mount's
    // trimmed stderr; nothing has been mounted yet, so nothing is undone.
    if (!m.waitForFinished(10000) || m.exitCode() != 0) {
        row.failed = QStringLiteral("mount failed: ") + QString::fromUtf8(m.readAllStandardError()).trimmed();
        return;
    }
    // qstrncpy truncates to the buffer's size and always terminates it; smallDiskMounted is set
    // only after a successful mount and cleared by unmount.
    qstrncpy(smallDiskPath, QFile::encodeName(mount).constData(), sizeof smallDiskPath);
    smallDiskMounted = 1;
    const auto unmount = [&mount] {
        QProcess u;
        u.start("umount", {mount});
        u.waitForFinished(10000);
        smallDiskMounted = 0;
    };
    // Free bytes are the blocks an unprivileged writer may use times the fragment size, or -1 when
    // statvfs fails.
    const auto freeBytes = [&mount] {
        struct statvfs v
        {
        };
        return ::statvfs(QFile::encodeName(mount).constData(), &v) == 0
                   ? qint64(v.f_bavail) * qint64(v.f_frsize)
                   : qint64(-1);
    };
    // Free files, and the files of the message log's callsigns.
    const auto filesText = [&mount] {
        struct statvfs v
        {
        };
        ::statvfs(QFile::encodeName(mount).constData(), &v);
        // Counts HistoryLogServer_*.csv files at any depth under the mount.
        int callsignFiles = 0;
        for (QDirIterator it(mount, {"HistoryLogServer_*.csv"}, QDir::Files, QDirIterator::Subdirectories);
             it.hasNext(); it.next())
            ++callsignFiles;
        return QStringLiteral("%1 callsign files, %2 of %3 files free")
            .arg(callsignFiles)
            .arg(v.f_favail)
            .arg(v.f_files);
    };
    {
        Peer peer;
        // With callsigns each unit holds one KISS frame per station, so unitsOut times
        // framesPerUnit gives frames: 300 callsigns and 10 units sent make 3000 frames; with 0 a
        // unit is one frame.
        peer.unit = callsigns > 0 ? cyclingCallsignsUnit(callsigns) : kissUnit();
        const int framesPerUnit = qMax(callsigns, 1);
        Gateway g;
        QString why;
        // The KISS-over-TCP settings get a SiDS station callsign and position added, and the
        // console output goes to the temporary dir outside the tmpfs.
        if (!peer.start() || !g.launch(ctx.s.bin, mount,
                                       kissTcpSettings(peer.port) +
                                           QList<QPair<QByteArray, QByteArray>>{{"SiDS_CallSign", "N0CALL"},
                                                                                {"SiDS_latitude", "55.75"},
                                                                                {"SiDS_longitude", "37.61"}},
                                       outside.filePath("output.txt"), &why)) {
            // Every early exit after the mount unmounts it, after the gateway is killed and the
            // peer's thread joined.
            row.failed = why.isEmpty() ? QStringLiteral("no listening socket for the peer") : why;
            g.kill();
            peer.finish();
            unmount();
            return;
        }
        out << "  " << ctx.s.smallDiskMb << " MB tmpfs, " << freeBytes() << " bytes free at the start; "
            << filesText() << "\n";
        const auto t0 = Clock::now();
        // floodPhase calls this lambda for its progress text; the callsign file counts are added
        // only in the cycling-callsign row.
        floodPhase(row, g, ctx.s, t0, [&] {
            return QStringLiteral("peer sent %1 frames; %2 bytes free%3")
                .arg(peer.unitsOut.load() * framesPerUnit)
                .arg(freeBytes())
                .arg(callsigns > 0 ? "; " + filesText() : QString());
        });
        row.figure(QStringLiteral("free space at the end of the flood: %1 bytes").arg(freeBytes()));
        if (callsigns > 0)
            row.figure(QStringLiteral("at the end of the flood: %1").arg(filesText()));
        // The gateway is stopped and the peer finished before the last survey, so the sizes and
        // tails read below are those it left at exit.
        stopGateway(row, g);
        peer.finish();
        row.figure(QStringLiteral("free space after the gateway's exit: %1 bytes").arg(freeBytes()));
        // Every file left on the tmpfs is reported; with callsigns the HistoryLogServer_ logs are
        // skipped because filesText already counted them.
        for (QDirIterator it(mount, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
            const QString path = it.next();
            if (callsigns > 0 && QFileInfo(path).fileName().startsWith("HistoryLogServer_"))
                continue; // counted above
            QFile f(path);
            QString tail;
            // Only non-empty .satnogs.csv and .kss files get a tail check: their last byte tells
            // whether the final CSV line ended with a newline or the final KISS record ended with
            // its 0xC0 frame end.
            if ((path.endsWith(".satnogs.csv") || path.endsWith(".kss")) && f.open(QIODevice::ReadOnly) &&
                f.size() > 0) {
                f.seek(f.size() - 1);
                const char last = f.read(1).at(0);
                if (path.endsWith(".csv"))
                    tail = last == '\n' ? QStringLiteral(", last line whole")
                                        : QStringLiteral(", last line NOT whole");
                else
                    tail = last == char(0xC0) ? QStringLiteral(", ends with a frame end")
                                              : QStringLiteral(", ends inside a record");
            }
            row.figure(QStringLiteral("%1: %2 bytes%3")
                           .arg(QDir(mount).relativeFilePath(path))
                           .arg(QFileInfo(path).size())
                           .arg(tail));
        }
    }
    // The unmount comes after the inner block, so the Peer and Gateway there are destroyed first.
    unmount();
}

} // namespace floods
