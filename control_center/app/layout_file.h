#pragma once

#include <QCoreApplication>
#include <QString>

class QMainWindow;
class OperatorDialogs;

// The window layout file: one byte N, the window's geometry record of N bytes, then its state
// record (version 0), both in Qt's own formats.
class LayoutFile
{
    Q_DECLARE_TR_FUNCTIONS(MainWindow) // its texts belong to the main window

public:
    // Writes the layout; an empty path writes nothing. Failures are shown through `dialogs` as a
    // warning box titled "Error". True when the whole file was written.
    static bool write(QMainWindow *window, const QString &path, OperatorDialogs *dialogs);
    // Restores geometry and state; false (with a warning in the message handler) when the file
    // cannot be opened or either record is refused. `onRefused` runs when the file was opened but
    // its records could not be used (the window then hides its secondary docks).
    template <typename Refused> static bool read(QMainWindow *window, const QString &path, Refused onRefused)
    {
        const Result r = readRecords(window, path);
        if (r == Result::Refused)
            onRefused();
        return r == Result::Ok;
    }

private:
    enum class Result
    {
        Ok,
        CannotOpen,
        Refused
    };
    static Result readRecords(QMainWindow *window, const QString &path);
};
