#pragma once

#include <QString>

// A name typed in a save dialog without its file kind's ending gets it, so that the matching open
// dialog lists the file and the reader takes it. The native dialog adds none on every platform.
class FileEnding
{
public:
    // `name` with `ending` (".csv", ".tar") added unless it already ends so, in any letter case.
    // Empty (a cancelled dialog) stays empty.
    static QString ensure(const QString &name, const QString &ending);
};
