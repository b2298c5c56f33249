#include "widget_operator_prompt.h"

#include "device_choice_dialog.h"

int WidgetOperatorPrompt::chooseDevice(const QString &title, const QStringList &items)
{
    DeviceChoiceDialog dialog(items);
    if (!title.isEmpty())
        dialog.setWindowTitle(title);
    return dialog.exec();
}
