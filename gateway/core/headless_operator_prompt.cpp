/*
 * Gives a device answer without any dialog: index 0, or -1 when the list is empty.
 */
#include "headless_operator_prompt.h"

namespace zgw {

int HeadlessOperatorPrompt::chooseDevice(const QString &, const QStringList &items)
{
    return items.isEmpty() ? -1 : 0;
}

} // namespace zgw
