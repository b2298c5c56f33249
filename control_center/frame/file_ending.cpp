/*
 * Appends the ending only when missing: "log" becomes "log.csv", and "log.CSV" stays as it is.
 */
#include "file_ending.h"

QString FileEnding::ensure(const QString &name, const QString &ending)
{
    if (name.isEmpty() || name.endsWith(ending, Qt::CaseInsensitive))
        return name;
    return name + ending;
}
