#pragma once

#include "operator_prompt.h"

// Asks the operator with DeviceChoiceDialog (modal). Only for a gateway with its window.
class WidgetOperatorPrompt : public OperatorPrompt
{
public:
    int chooseDevice(const QString &title, const QStringList &items) override;
};
