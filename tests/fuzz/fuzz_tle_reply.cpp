// An orbital-element server's reply body as the update checks it before it replaces a file.

#include "fuzz_support.h"
#include "tle_check.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QString line1, line2;
    TleCheck::replyProblem(fuzz::bytes(data, size), QStringLiteral("ZELSAT-1"), 22, &line1, &line2);
    return 0;
}
