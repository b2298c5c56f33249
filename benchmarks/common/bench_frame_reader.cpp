// Throughput of the frame reader on a stream of MSG2APP frames, fed in socket-sized chunks.
// Usage: bench_frame_reader [seconds per case, default 1]

#include "frame_builders.h"
#include "frame_reader.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QVector>

#include <cstdio>
#include <cstdlib>

namespace {

// Repeats one message with a rising stamp until the stream reaches targetBytes, so it ends on a
// frame boundary and may overshoot by up to one frame.
QByteArray makeStream(int dlen, int targetBytes)
{
    telbus_message m;
    m.msg_id = 0x0102;
    m.src = 3;
    m.dst = 40;
    QByteArray data(dlen, '\0');
    for (int i = 0; i < dlen; ++i)
        data[i] = char(i * 7); // includes 0x5E bytes, as real data does
    m.setData(data);
    QByteArray stream;
    quint64 stamp = 1;
    while (stream.size() < targetBytes) {
        stream += buildMsg2AppFrame(m, stamp, 1, 0, 0, std::nullopt, 1700000000000ULL + stamp);
        ++stamp;
    }
    return stream;
}

struct Result
{
    double mbPerSec = 0;
    double framesPerSec = 0;
};

// Cuts the stream into chunk-sized pieces, the last possibly shorter. Each pass feeds every piece
// to a fresh reader, so no state carries between passes, and do-while guarantees at least one
// pass.
Result run(const QByteArray &stream, int chunk, bool parse, double seconds)
{
    QVector<QByteArray> chunks;
    for (int i = 0; i < stream.size(); i += chunk)
        chunks.append(stream.mid(i, chunk));

    quint64 bytes = 0;
    quint64 frames = 0;
    // Sums something from every frame so the work of cutting and parsing cannot be skipped; it
    // stays 0 only if no frame came out.
    quint64 check = 0;
    QElapsedTimer timer;
    timer.start();
    do {
        FrameReader reader = FrameReader::forControlCenter();
        Frame f;
        for (const QByteArray &c : chunks) {
            reader.append(c);
            while (reader.next(&f)) {
                ++frames;
                if (parse) {
                    const auto m = f.msg2App();
                    check += m ? m->header.stamp_id : 0;
                } else {
                    check += quint64(f.payload.size());
                }
            }
        }
        // The stream is built from whole, valid frames, so any dropped byte means the reader cut a
        // frame wrongly.
        if (reader.droppedBytes() != 0) {
            std::fprintf(stderr, "reader dropped bytes of a clean stream\n");
            std::exit(1);
        }
        bytes += quint64(stream.size());
    } while (timer.nsecsElapsed() < qint64(seconds * 1e9));
    const double s = double(timer.nsecsElapsed()) / 1e9;
    if (check == 0)
        std::fprintf(stderr, "(no frames)\n");
    // E.g. 16777216 bytes in 0.1 s give about 168 MB/s.
    return {double(bytes) / s / 1e6, double(frames) / s};
}

} // namespace

int main(int argc, char **argv)
{
    // A non-numeric argument reads as 0, which still gives one pass per case.
    const double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
    std::printf("%-28s %8s %7s %10s %12s\n", "case", "dlen", "chunk", "MB/s", "frames/s");
    for (int dlen : {8, 64, 256, 1024}) {
        const QByteArray stream = makeStream(dlen, 16 << 20);
        for (bool parse : {false, true}) {
            const Result r = run(stream, 65536, parse, seconds);
            std::printf("%-28s %8d %7d %10.0f %12.0f\n", parse ? "MSG2APP cut + parse" : "MSG2APP cut", dlen,
                        65536, r.mbPerSec, r.framesPerSec);
        }
    }
    // Smaller chunks make frames straddle chunk boundaries far more often than 65536-byte chunks
    // do.
    const Result small = run(makeStream(256, 16 << 20), 1460, false, seconds);
    std::printf("%-28s %8d %7d %10.0f %12.0f\n", "MSG2APP cut", 256, 1460, small.mbPerSec,
                small.framesPerSec);
    return 0;
}
