// A device profile archive extracted into a fresh folder, as "Load profile" does.

#include "c_tar_serializer.h"
#include "fuzz_support.h"

#include <QDir>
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
    // Two levels below the folder, so that a name climbing out by one or two levels shows.
    CTarSerializer().extractArchive(archive, folder.filePath(QStringLiteral("jail/into")));
    const auto entries = [](const QString &path) {
        return QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    };
    for (const QString &name : entries(folder.path()))
        if (name != QLatin1String("profile.tar") && name != QLatin1String("jail"))
            abort();
    for (const QString &name : entries(folder.filePath(QStringLiteral("jail"))))
        if (name != QLatin1String("into"))
            abort();
    return 0;
}
