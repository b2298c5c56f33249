#pragma once

class QCommandLineParser;

// Qt's own command-line options (-platform X, -style X, -reverse, ...). A program that reads its
// options before its application object exists accepts them and skips them with their values; the
// arguments then go unchanged to the application object, which acts on them.
class QtCommandLineOptions
{
public:
    // Adds them to `parser`, hidden from the help, and has one-dash words read as whole options.
    static void addTo(QCommandLineParser &parser);
    // "-platform X" was given: Qt is told where to show the window, so no display is needed.
    static bool platformChosen(const QCommandLineParser &parser);
    // True when a window can be shown: a display, or a platform chosen with QT_QPA_PLATFORM.
    static bool hasDisplay();
};
