#pragma once

#include <QString>

// File names of rack files. A rack name comes from a rack file or a prompt; it keeps its letters of
// any script, and only what cannot stand in a file name on Windows, Linux or macOS is replaced, so
// the name never reaches outside the rack folder.
class RackFileName
{
public:
    // The name with '_' for each of <>:"/\|?* and control characters and for a trailing dot or
    // space, and '_' put before a reserved device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, also
    // with an extension); "rack" when nothing usable is left (empty, or only dots).
    static QString safeBaseName(const QString &rackName);
    // folder/<safe name>.zir
    static QString pathInFolder(const QString &folder, const QString &rackName);
    // An export answer: ".zir" appended unless it ends so in any letter case; empty for an empty
    // answer or one that is only ".zir".
    static QString normalise(const QString &answer);
    // Whether two paths name one file where file names ignore letter case (Windows, macOS).
    static bool sameFile(const QString &a, const QString &b);
};
