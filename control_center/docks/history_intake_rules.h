#pragma once

#include <QString>

class TelbusTableRecord;
class TreeModel;

// The History's decisions, apart from its widgets: which received records it keeps, its depth and
// its Free count.
class HistoryIntakeRules
{
public:
    // The depth of a History whose setting is absent or 0: it is always bounded.
    static constexpr uint DefaultDepth = 100000;

    // A record on the map passes unless its leaf is unchecked; one off the map passes only while
    // "Filter unknown" is off.
    static bool passesMap(const TelbusTableRecord &record, const TreeModel *tree);
    // The depth that Apply sets: a decimal number, 0 giving the default; other text keeps current.
    static uint depthFromText(const QString &text, uint current);
    // The depth to use for a configured one (0 meaning absent).
    static uint boundedDepth(uint depth) { return depth == 0 ? DefaultDepth : depth; }
    // Rows left before the depth is reached, never below 0.
    static int freeRows(uint maxDepth, int rows);
};
