/*
 * Builds the device chooser in code: a combo box filled from the list, above an OK button box
 * whose accept and reject close the dialog.
 */
#include "device_choice_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>

namespace zgw {

DeviceChoiceDialog::DeviceChoiceDialog(const QStringList &items, QWidget *parent) : QDialog(parent)
{
    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    m_combo = new QComboBox(this);
    m_combo->setObjectName(QStringLiteral("comboBox"));
    m_combo->addItems(items);
    grid->addWidget(m_combo, 0, 0);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok, Qt::Horizontal, this);
    m_buttons->setObjectName(QStringLiteral("buttonBox"));
    grid->addWidget(m_buttons, 1, 0);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

int DeviceChoiceDialog::exec()
{
    // The dialog's own result is dropped: the caller gets the combo index whether the operator
    // accepted or not.
    QDialog::exec();
    return currentIndex();
}

int DeviceChoiceDialog::currentIndex() const
{
    return m_combo->currentIndex();
}

} // namespace zgw
