#pragma once

#include "operator_prompt.h"

namespace zgw {

// Answers without asking: the first item (what the dialog offers by default), -1 for none.
class HeadlessOperatorPrompt : public OperatorPrompt
{
public:
    int chooseDevice(const QString &title, const QStringList &items) override;
    // The diagnostic lines say it already.
    void noticeNoAdapter(const QString &) override {}
    void withdrawNoAdapter() override {}
};

} // namespace zgw
