/*
 * Gives the prompt interface's virtual destructor an out-of-line, defaulted definition.
 */
#include "terminal_prompt.h"

TerminalPrompt::~TerminalPrompt() = default;
