// A regular message log as "Open log..." and the callsign import read it: the header check, then
// every line.

#include "fuzz_support.h"
#include "regular_log_reader.h"

#include <QBuffer>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray input = fuzz::bytes(data, size);
    // A message's length follows the data read, whatever the line claimed.
    const LogImportSink sink = [](const LogImportMessage &m) {
        if (m.msg.dlen != m.msg.data.size())
            abort();
        RegularLogReader::isStampNumber(m.callsign);
    };
    QBuffer withHeader(&input);
    withHeader.open(QIODevice::ReadOnly);
    RegularLogReader::read(withHeader, sink);
    QBuffer lines(&input);
    lines.open(QIODevice::ReadOnly);
    RegularLogReader::readLines(lines, sink);
    return 0;
}
