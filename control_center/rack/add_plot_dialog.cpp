/*
 * Builds the modal "Add new custom plot" form and turns what the user entered into plot settings.
 * The constructor lays out the title and legend rows, then nests an axis group with the names and
 * the two point counts. input() copies the raw widget texts into an Input. The static settingsFrom
 * validates an Input and fills a CustomPlotSettings, so it can be called without any dialog on
 * screen.
 */
#include "add_plot_dialog.h"

#include "rack_number_text.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Puts the label, the editor and a trailing stretch on one line, so the editor keeps its natural
// width and stays against its label.
void addRow(QVBoxLayout *layout, const QString &label, QWidget *editor)
{
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(label));
    row->addWidget(editor);
    row->addStretch();
    layout->addLayout(row);
}
} // namespace

AddPlotDialog::AddPlotDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(tr("Add new custom plot"));
    setModal(true);
    // Creating the layout with this as its parent installs it on the dialog, which then owns every
    // widget added below.
    auto *top = new QVBoxLayout(this);
    auto *plotGroup = new QGroupBox(tr("Plot settings"));
    auto *plotLayout = new QVBoxLayout(plotGroup);
    titleEdit = new QLineEdit(tr("Values plot"));
    legendCheck = new QCheckBox;
    legendCheck->setChecked(true);
    addRow(plotLayout, tr("Title"), titleEdit);
    addRow(plotLayout, tr("Legend"), legendCheck);
    auto *axisGroup = new QGroupBox(tr("Axis settings"));
    auto *axisLayout = new QVBoxLayout(axisGroup);
    xNameEdit = new QLineEdit(tr("Time, ms"));
    yNameEdit = new QLineEdit(tr("Value"));
    storePointsEdit = new QLineEdit(QStringLiteral("3000"));
    visiblePointsEdit = new QLineEdit(QStringLiteral("500"));
    addRow(axisLayout, tr("X axis name"), xNameEdit);
    addRow(axisLayout, tr("Y axis name"), yNameEdit);
    addRow(axisLayout, tr("Store points"), storePointsEdit);
    addRow(axisLayout, tr("Visible points"), visiblePointsEdit);
    // The axis group sits inside the plot group, not beside it.
    plotLayout->addWidget(axisGroup);
    top->addWidget(plotGroup);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(tr("Cancel"));
    // Marking Ok as the default lets Enter accept the dialog.
    auto *ok = new QPushButton(QStringLiteral("Ok"));
    cancel->setFixedWidth(60);
    ok->setFixedWidth(60);
    ok->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    top->addLayout(buttons);
    // Cancel and Ok end exec() with Rejected and Accepted respectively.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

// Returns the texts exactly as typed; nothing is checked until settingsFrom.
AddPlotDialog::Input AddPlotDialog::input() const
{
    return {titleEdit->text(), legendCheck->isChecked(), xNameEdit->text(),
            yNameEdit->text(), storePointsEdit->text(),  visiblePointsEdit->text()};
}

// Both counts are parsed before any field is set, so on failure no partial settings come back.
std::optional<CustomPlotSettings> AddPlotDialog::settingsFrom(const Input &in, qint64 nowMs, QString *error)
{
    const auto store = RackNumberText::parseCount(in.storePoints);
    const auto visible = RackNumberText::parseCount(in.visiblePoints);
    // When both counts are bad, the message quotes the store count: with store "abc" and visible
    // "x" the error names "abc".
    if (!store || !visible) {
        if (error)
            *error = tr("\"%1\" is not a whole number of 0 or more.")
                         .arg(!store ? in.storePoints : in.visiblePoints);
        return std::nullopt;
    }
    CustomPlotSettings s;
    s.title = in.title;
    s.legend = in.legend;
    s.xName = in.xName;
    s.yName = in.yName;
    // The x window starts at the moment passed in and spans 60000 ms, so a nowMs of 1000 gives
    // 1000 .. 61000.
    s.xMin = nowMs;
    s.xMax = nowMs + 60000;
    s.yMin = 0;
    s.yMax = 100;
    // The parsed counts are stored as doubles, the type CustomPlotSettings uses for them.
    s.maxPoints = *store;
    s.maxVisible = *visible;
    return s;
}
