#pragma once

#include <QFrame>
#include <QSize>
#include <QString>

class QDialog;

// The first content frame of every dock: it carries the dock's size hints and offers a dialog
// that changes them and the maximum sizes of the frame and of the dock that holds it.
class ZADock : public QFrame
{
    Q_OBJECT

public:
    // The values shown and edited by the size-hint dialog.
    struct SizeSettings
    {
        QSize hint;
        QSize minHint;
        QSize maxSize;
        QSize dockMaxSize;
    };

    explicit ZADock(const QString &name, QWidget *parent = nullptr);

    QSize sizeHint() const override { return hintSize; }
    // The stored minimum, but never less than the dock's content needs: a short dock otherwise
    // squeezes its buttons and labels into slivers on top of each other.
    QSize minimumSizeHint() const override;

    QString name() const { return dockName; }

    // Current values as the dialog shows them.
    SizeSettings currentSettings() const;
    // Applies accepted dialog values. A negative maximum means "no limit": Qt would otherwise
    // clamp it to 0 and collapse the dock.
    void applySettings(const SizeSettings &s);

    // Builds the (not yet shown) size-hint dialog, filled with the current values.
    QDialog *createSizeHintsDialog();
    // Reads the values of a dialog made by createSizeHintsDialog().
    static SizeSettings dialogSettings(const QDialog *dialog);

public slots:
    void changeSizeHints(bool checked);
    void changeSizeHints();

private:
    QString dockName;
    QSize hintSize{-1, -1};
    QSize minHintSize{125, 75};
};
