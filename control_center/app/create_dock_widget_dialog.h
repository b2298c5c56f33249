#pragma once

#include <QDialog>

class QComboBox;
class QLineEdit;

// "New panel setup": the name of a new instrument panel and where it goes.
class CreateDockWidgetDialog : public QDialog
{
    Q_OBJECT
public:
    explicit CreateDockWidgetDialog(QWidget *parent = nullptr);

    QString dockObjectName() const;
    // The dock area chosen, or Qt::NoDockWidgetArea for "Restore".
    Qt::DockWidgetArea dockLocation() const;

    QLineEdit *nameEdit() const { return m_name; }
    QComboBox *locationBox() const { return m_location; }

private:
    QLineEdit *m_name;
    QComboBox *m_location;
};
