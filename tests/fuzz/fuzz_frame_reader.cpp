// The client/server byte stream as the gateway and the control center cut it into frames: the
// input arrives in chunks whose sizes come from its first bytes, and every frame is read apart.

#include "frame_reader.h"
#include "fuzz_support.h"

namespace {
void readAll(FrameReader reader, const QByteArray &stream, const QByteArray &cuts)
{
    int pos = 0, cut = 0;
    Frame frame;
    while (pos < stream.size()) {
        // `cuts` is the stream's own head, so never empty while bytes remain.
        const int chunk = 1 + uchar(cuts.at(cut++ % cuts.size())) * 16;
        reader.append(stream.mid(pos, chunk));
        pos += chunk;
        while (reader.next(&frame)) {
            frame.msg2Sat();
            frame.msg2App();
            frame.appInfo();
            frame.srvInfo();
            frame.srvState();
        }
        // With no whole frame left, the reader holds at most one frame still arriving.
        if (reader.bufferedBytes() > int(FrameReader::MaxFrameLength))
            abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    const QByteArray cuts = input.left(4);
    readAll(FrameReader::forGateway(), input, cuts);
    readAll(FrameReader::forControlCenter(), input, cuts);
    return 0;
}
