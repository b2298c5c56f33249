#pragma once

#include "operator_prompt.h"

#include <QPointer>

class QMessageBox;

namespace zgw {

// Asks the operator with DeviceChoiceDialog (modal). Only for a gateway with its window.
class WidgetOperatorPrompt : public OperatorPrompt
{
public:
    ~WidgetOperatorPrompt() override;
    int chooseDevice(const QString &title, const QStringList &items) override;
    void noticeNoAdapter(const QString &text) override;
    void withdrawNoAdapter() override;
    void launchError(const QString &text) override;

private:
    QPointer<QMessageBox> noAdapterBox;
    bool noAdapterIgnored = false;
};

} // namespace zgw
