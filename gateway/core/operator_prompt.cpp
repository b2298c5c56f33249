#include "operator_prompt.h"

OperatorPrompt::~OperatorPrompt() = default;

void OperatorPrompt::launchError(const QString &) {}
