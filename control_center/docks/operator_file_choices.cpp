/*
 * Stores and looks up chosen paths in a set; an empty path is never stored or matched.
 */
#include "operator_file_choices.h"

void OperatorFileChoices::add(const QString &path)
{
    if (!path.isEmpty())
        m_paths.insert(path);
}

bool OperatorFileChoices::contains(const QString &path) const
{
    return !path.isEmpty() && m_paths.contains(path);
}
