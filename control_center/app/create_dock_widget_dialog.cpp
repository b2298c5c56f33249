/*
 * Builds a small form with a free-text name field and a fixed, non-editable list of five
 * locations, then turns the chosen row into a dock area for the caller. Cancel rejects the dialog
 * and Ok, the default button, accepts it.
 */
#include "create_dock_widget_dialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

CreateDockWidgetDialog::CreateDockWidgetDialog(QWidget *parent)
    : QDialog(parent), m_name(new QLineEdit), m_location(new QComboBox)
{
    auto *grid = new QGridLayout(this);
    grid->addWidget(new QLabel(tr("Object name:")), 0, 0);
    grid->addWidget(m_name, 0, 1);
    grid->addWidget(new QLabel(tr("Location:")), 1, 0);
    m_location->setEditable(false);
    // The order here must match the areas table in dockLocation(): rows 0 to 3 are Top, Left,
    // Right and Bottom, and row 4, "Restore", lies past that table.
    m_location->addItems({tr("Top"), tr("Left"), tr("Right"), tr("Bottom"), tr("Restore")});
    grid->addWidget(m_location, 1, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(tr("Cancel"));
    auto *ok = new QPushButton(tr("Ok"));
    ok->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    grid->addLayout(buttons, 2, 0, 1, 2);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    setWindowTitle(tr("New panel setup"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
}

QString CreateDockWidgetDialog::dockObjectName() const
{
    return m_name->text();
}

Qt::DockWidgetArea CreateDockWidgetDialog::dockLocation() const
{
    static constexpr Qt::DockWidgetArea areas[] = {Qt::TopDockWidgetArea, Qt::LeftDockWidgetArea,
                                                   Qt::RightDockWidgetArea, Qt::BottomDockWidgetArea};
    const int index = m_location->currentIndex();
    // Row 4 ("Restore") and -1 (no current row) both give Qt::NoDockWidgetArea; row 2, for
    // example, gives Qt::RightDockWidgetArea.
    return index >= 0 && index < 4 ? areas[index] : Qt::NoDockWidgetArea;
}
