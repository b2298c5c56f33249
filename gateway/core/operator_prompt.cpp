#include "operator_prompt.h"

OperatorPrompt::~OperatorPrompt() = default;
