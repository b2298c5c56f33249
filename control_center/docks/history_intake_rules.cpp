/*
 * Pure decisions for the History, kept free of widgets: whether a record passes the map filter,
 * how depth text is parsed, and how many rows are free.
 */
#include "history_intake_rules.h"

#include "telbus_table_record.h"
#include "tree_item.h"
#include "tree_model.h"

#include <algorithm>
#include <limits>

bool HistoryIntakeRules::passesMap(const TelbusTableRecord &record, const TreeModel *tree)
{
    if (record.treeLeaf)
        return record.treeLeaf->checkState() != Qt::Unchecked;
    // With no tree model, a record that is not on the map always passes.
    return !(tree && tree->filterUnknown);
}

uint HistoryIntakeRules::depthFromText(const QString &text, uint current)
{
    bool ok = false;
    // Surrounding spaces are ignored, and text such as "5k" fails and keeps the current depth. 0
    // parses and becomes DefaultDepth through boundedDepth.
    const uint depth = text.trimmed().toUInt(&ok, 10);
    if (!ok)
        return current;
    return boundedDepth(depth);
}

int HistoryIntakeRules::freeRows(uint maxDepth, int rows)
{
    // The subtraction is done in 64 bits so a depth above INT_MAX cannot overflow, and a negative
    // row count counts as 0. A depth of 100 with 130 rows gives 0.
    const qint64 free = qint64(maxDepth) - qint64(std::max(rows, 0));
    return int(std::clamp<qint64>(free, 0, std::numeric_limits<int>::max()));
}
