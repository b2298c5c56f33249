// A device profile archive extracted into a fresh folder, as "Load profile" does.

#include "c_tar_serializer.h"
#include "fuzz_support.h"

#include <QFile>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QTemporaryDir folder;
    const QString archive = folder.filePath(QStringLiteral("profile.tar"));
    QFile file(archive);
    if (!file.open(QIODevice::WriteOnly))
        return 0;
    file.write(fuzz::bytes(data, size));
    file.close();
    CTarSerializer().extractArchive(archive, folder.filePath(QStringLiteral("into")));
    return 0;
}
