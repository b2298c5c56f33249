#include "widget_operator_prompt.h"

#include "device_choice_dialog.h"

#include <QMessageBox>

namespace zgw {

int WidgetOperatorPrompt::chooseDevice(const QString &title, const QStringList &items)
{
    DeviceChoiceDialog dialog(items);
    if (!title.isEmpty())
        dialog.setWindowTitle(title);
    return dialog.exec();
}

WidgetOperatorPrompt::~WidgetOperatorPrompt()
{
    delete noAdapterBox.data();
}

void WidgetOperatorPrompt::noticeNoAdapter(const QString &text)
{
    if (noAdapterIgnored || noAdapterBox)
        return;
    // Not modal and not waited for: this runs on the hardware retry path.
    auto *box =
        new QMessageBox(QMessageBox::Information, QString(), text, QMessageBox::Ok | QMessageBox::Ignore);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    QObject::connect(box, &QMessageBox::finished, box, [this, box](int) {
        if (box->clickedButton() == box->button(QMessageBox::Ignore))
            noAdapterIgnored = true;
    });
    noAdapterBox = box;
    box->show();
}

void WidgetOperatorPrompt::withdrawNoAdapter()
{
    noAdapterIgnored = false;
    if (noAdapterBox)
        noAdapterBox->deleteLater();
}

void WidgetOperatorPrompt::launchError(const QString &text)
{
    // Not waited for: the gateway goes on starting and serves without what failed.
    auto *box = new QMessageBox(QMessageBox::Critical, QObject::tr("Launch error"), text, QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

} // namespace zgw
