/*
 * Stores a dock's size hints and edits them in a modal dialog. currentSettings gathers the hints
 * and the maximum sizes of the frame and of its parent dock. createSizeHintsDialog shows them in
 * named spin boxes, dialogSettings reads those boxes back by name, and applySettings writes the
 * values, mapping a negative maximum to no limit. changeSizeHints runs these steps in that order.
 */
#include "za_dock.h"

#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Spin-box object names by row and column. createSizeHintsDialog sets them and readRow finds the
// boxes by them, so both sides must use this same table.
const char *const kSpinNames[4][2] = {{"hintWidth", "hintHeight"},
                                      {"minHintWidth", "minHintHeight"},
                                      {"maxWidth", "maxHeight"},
                                      {"dockMaxWidth", "dockMaxHeight"}};

// Negative means no limit, and larger values are clamped to Qt's limit. For example, -1 becomes
// QWIDGETSIZE_MAX and 300 stays 300.
int maxDimension(int v)
{
    return v < 0 ? QWIDGETSIZE_MAX : qMin(v, QWIDGETSIZE_MAX);
}

QSize maxSize(const QSize &s)
{
    return QSize(maxDimension(s.width()), maxDimension(s.height()));
}

QSize readRow(const QDialog *d, int row)
{
    const auto *w = d->findChild<QSpinBox *>(QLatin1String(kSpinNames[row][0]));
    const auto *h = d->findChild<QSpinBox *>(QLatin1String(kSpinNames[row][1]));
    // A spin box that cannot be found reads as -1, which applySettings takes as no limit for the
    // two maximum rows.
    return QSize(w ? w->value() : -1, h ? h->value() : -1);
}

} // namespace

ZADock::ZADock(const QString &name, QWidget *parent) : QFrame(parent), dockName(name)
{
    QFont f = font();
    f.setPointSize(8);
    setFont(f);
}

ZADock::SizeSettings ZADock::currentSettings() const
{
    SizeSettings s;
    s.hint = hintSize;
    s.minHint = minHintSize;
    s.maxSize = maximumSize();
    // Without a parent dock, (-1, -1) is shown, and applySettings then has nothing to set it on.
    s.dockMaxSize = parentWidget() ? parentWidget()->maximumSize() : QSize(-1, -1);
    return s;
}

void ZADock::applySettings(const SizeSettings &s)
{
    hintSize = s.hint;
    minHintSize = s.minHint;
    // For example, a maximum of (-1, 300) becomes (QWIDGETSIZE_MAX, 300).
    setMaximumSize(maxSize(s.maxSize));
    if (parentWidget())
        parentWidget()->setMaximumSize(maxSize(s.dockMaxSize));
    // updateGeometry makes the layout ask again for sizeHint and minimumSizeHint, which read the
    // new stored values.
    updateGeometry();
    update();
}

QSize ZADock::minimumSizeHint() const
{
    return layout() ? minHintSize.expandedTo(layout()->minimumSize()) : minHintSize;
}

QDialog *ZADock::createSizeHintsDialog()
{
    // The dialog is a child of the frame, so it is destroyed with the frame.
    auto *dialog = new QDialog(this);
    dialog->setWindowTitle(dockName);
    auto *outer = new QVBoxLayout(dialog);
    auto *grid = new QGridLayout;
    outer->addLayout(grid);
    outer->addStretch();

    const SizeSettings s = currentSettings();
    const struct
    {
        QString label;
        QSize value;
        int maximum;
    } rows[4] = {{tr("Size Hint:"), s.hint, 1000},
                 {tr("Min Size Hint:"), s.minHint, 1000},
                 {tr("Max Size:"), s.maxSize, QWIDGETSIZE_MAX},
                 {tr("Dockwgt Max Size:"), s.dockMaxSize, QWIDGETSIZE_MAX}};
    for (int row = 0; row < 4; ++row) {
        grid->addWidget(new QLabel(rows[row].label, dialog), row, 0);
        const int values[2] = {rows[row].value.width(), rows[row].value.height()};
        for (int col = 0; col < 2; ++col) {
            auto *spin = new QSpinBox(dialog);
            spin->setObjectName(QLatin1String(kSpinNames[row][col]));
            // -1 is the lowest value so that "unset" or "no limit" can be entered. Hints go up to
            // 1000 and maxima up to QWIDGETSIZE_MAX, the value an unlimited maximum is shown with.
            spin->setRange(-1, rows[row].maximum);
            spin->setValue(values[col]);
            grid->addWidget(spin, row, col + 1);
        }
    }
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(tr("Cancel"), dialog);
    auto *ok = new QPushButton(tr("Ok"), dialog);
    ok->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    outer->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    return dialog;
}

ZADock::SizeSettings ZADock::dialogSettings(const QDialog *dialog)
{
    SizeSettings s;
    s.hint = readRow(dialog, 0);
    s.minHint = readRow(dialog, 1);
    s.maxSize = readRow(dialog, 2);
    s.dockMaxSize = readRow(dialog, 3);
    return s;
}

// The bool overload lets QAction::triggered connect directly; the checked state is ignored.
void ZADock::changeSizeHints(bool)
{
    changeSizeHints();
}

void ZADock::changeSizeHints()
{
    QPointer<QDialog> dialog = createSizeHintsDialog();
    dialog->setModal(true);
    const int result = dialog->exec();
    // The frame (and the dialog with it) may have gone while the dialog ran.
    if (!dialog)
        return;
    if (result == QDialog::Accepted)
        applySettings(dialogSettings(dialog));
    dialog->deleteLater();
}
