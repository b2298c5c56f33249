#pragma once

#include "repeated_diagnostic.h"

#include <QString>
#include <QStringList>

// What a RepeatedDiagnostic writes within one window for `total` reports of `line`: its free lines,
// then one that stands for the rest.
inline QStringList noteLines(const QString &line, int total)
{
    QStringList out;
    const int free = RepeatedDiagnostic::DefaultFreeLines;
    for (int i = 0; i < qMin(total, free); ++i)
        out << line;
    if (total > free)
        out << RepeatedDiagnostic::summary(line, total - free);
    return out;
}

// How that last line ends, for reports whose lines differ: the count of the others held back.
inline QString noteSummaryEnd(int total)
{
    return QStringLiteral(" \u2026 and %1 more in the last minute")
        .arg(total - RepeatedDiagnostic::DefaultFreeLines - 1);
}
