/*
 * The abstract dialog interface has only one out-of-line member, its defaulted virtual destructor.
 */
#include "operator_dialogs.h"

OperatorDialogs::~OperatorDialogs() = default;
