#pragma once

#include <QString>

// The checks a two-line element set passes before it replaces a file: line numbers "1 " and
// "2 ", 69 characters each, the modulo-10 checksum of each line, and one catalog number.
class TleCheck
{
public:
    static int checksum(const QString &line);
    // Empty when the two lines are a sound element set; else why not.
    static QString problem(const QString &line1, const QString &line2);
};
