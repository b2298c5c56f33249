#pragma once

#include <QString>

// File names of rack files. A rack name comes from a rack file or a prompt; it keeps its letters of
// any script, and only what cannot stand in a file name on Windows, Linux or macOS is replaced, so
// the name never reaches outside the rack folder.
class RackFileName
{
public:
    // Why a name cannot be given to a rack as it stands.
    enum class Problem
    {
        None,
        Empty,
        NotAFileName, // a character or device name that safeBaseName would change
        TooLong,      // its file name would be longer than MaxFileNameBytes
    };

    // Linux and macOS take at most 255 bytes of UTF-8 in one file name; Windows 255 UTF-16 units,
    // never more than the UTF-8 bytes of the same name.
    static constexpr int MaxFileNameBytes = 255;

    // The name with '_' for each of <>:"/\|?* and control characters and for a trailing dot or
    // space, and '_' put before a reserved device name (CON, PRN, AUX, NUL, CONIN$, CONOUT$,
    // COM1-9, LPT1-9, also with an extension); "rack" when nothing usable is left (empty, or only
    // dots).
    static QString safeBaseName(const QString &rackName);
    // The UTF-8 length of the rack's file name: the safe name with ".zir".
    static int fileNameBytes(const QString &rackName);
    // The check of a name that an operator gives a new rack: it must be a file name as it stands
    // and short enough to be one, so the rack can always be saved under it.
    static Problem nameProblem(const QString &name);
    // folder/<safe name>.zir
    static QString pathInFolder(const QString &folder, const QString &rackName);
    // An export answer: ".zir" appended unless it ends so in any letter case; empty for an empty
    // answer or one that is only ".zir".
    static QString normalise(const QString &answer);
    // Whether two paths name one file where file names ignore letter case (Windows, macOS).
    static bool sameFile(const QString &a, const QString &b);
};
