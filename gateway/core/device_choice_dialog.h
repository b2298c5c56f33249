#pragma once

#include <QDialog>
#include <QStringList>

class QComboBox;
class QDialogButtonBox;

namespace zgw {

// Lets the operator pick one of several matching devices. exec() returns the combo box's current
// index however the dialog ends (OK, Escape, closed): the first item unless the operator chose
// another, -1 for an empty list. Modal: use it only through an OperatorPrompt, never headless.
class DeviceChoiceDialog : public QDialog
{
    Q_OBJECT
public:
    explicit DeviceChoiceDialog(const QStringList &items, QWidget *parent = nullptr);

    int exec() override;
    int currentIndex() const;

private:
    QComboBox *m_combo = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
};

} // namespace zgw
