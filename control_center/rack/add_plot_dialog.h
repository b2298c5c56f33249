#pragma once

#include "custom_plot_settings.h"

#include <QDialog>
#include <optional>

class QCheckBox;
class QLineEdit;

// "Add new custom plot": title, legend, axis names and the two counts of a new plot.
class AddPlotDialog : public QDialog
{
    Q_OBJECT
public:
    struct Input
    {
        QString title;
        bool legend = true;
        QString xName;
        QString yName;
        QString storePoints;
        QString visiblePoints;
    };

    explicit AddPlotDialog(QWidget *parent = nullptr);

    Input input() const;
    // The settings of a plot made now; no value (and the reason) when a count is not a whole
    // number of 0 or more. The x window is the next 60 s; the y range starts at 0 .. 100.
    static std::optional<CustomPlotSettings> settingsFrom(const Input &in, qint64 nowMs, QString *error);

    QLineEdit *titleEdit = nullptr;
    QCheckBox *legendCheck = nullptr;
    QLineEdit *xNameEdit = nullptr;
    QLineEdit *yNameEdit = nullptr;
    QLineEdit *storePointsEdit = nullptr;
    QLineEdit *visiblePointsEdit = nullptr;
};
