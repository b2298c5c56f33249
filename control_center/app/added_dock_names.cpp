/*
 * Returns one above the largest number after a live name's last dot, or 2 when no name has one:
 * ["Queue.3", "Plan.7"] gives 8.
 */
#include "added_dock_names.h"

int AddedDockNames::nextNumber(const QStringList &liveNames)
{
    int largest = 1;
    for (const QString &name : liveNames) {
        const int dot = name.lastIndexOf(QLatin1Char('.'));
        if (dot > 0)
            largest = qMax(largest, name.mid(dot + 1).toInt());
    }
    return largest + 1;
}
