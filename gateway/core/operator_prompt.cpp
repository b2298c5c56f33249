/*
 * Gives the interface its out-of-line destructor and a launchError that does nothing.
 */
#include "operator_prompt.h"

namespace zgw {

OperatorPrompt::~OperatorPrompt() = default;

void OperatorPrompt::launchError(const QString &) {}

} // namespace zgw
