#pragma once

#include <QString>

// File names of rack files. A rack name comes from a rack file or a prompt, so before it becomes
// part of a path it is kept to letters, digits, '-', '_' and '.', and never reaches outside the
// rack folder.
class RackFileName
{
public:
    // The name with every other character replaced by '_'; "rack" when nothing usable is left
    // (empty, or only dots).
    static QString safeBaseName(const QString &rackName);
    // folder/<safe name>.zir
    static QString pathInFolder(const QString &folder, const QString &rackName);
    // An export answer: ".zir" appended unless it ends so in any letter case; empty for an empty
    // answer or one that is only ".zir".
    static QString normalise(const QString &answer);
};
