// A radio frame log in the SatNOGS form as "Open log..." reads it.

#include "fuzz_support.h"
#include "satnogs_log_reader.h"

#include <QBuffer>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray input = fuzz::bytes(data, size);
    QBuffer buffer(&input);
    buffer.open(QIODevice::ReadOnly);
    // A message's length follows the data read, whatever the line claimed.
    SatnogsLogReader::read(buffer, [](const LogImportMessage &m) {
        if (m.msg.dlen != m.msg.data.size())
            abort();
    });
    return 0;
}
