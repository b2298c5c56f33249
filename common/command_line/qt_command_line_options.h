#pragma once

class QCommandLineParser;
class QStringList;

// Qt's own command-line options (-platform X, -style X, -reverse, ...). A program that reads its
// options before its application object exists accepts them and skips them with their values; the
// arguments then go unchanged to the application object, which acts on them.
class QtCommandLineOptions
{
public:
    // Adds them to `parser`, hidden from the help, and has one-dash words read as whole options.
    static void addTo(QCommandLineParser &parser);
    // "-platform X" or "--platform X" was given (`arguments` as the program got them, its name
    // first): Qt is told where to show the window, so no display is needed. Only these two forms
    // count: QGuiApplication reads no "-platform=X", which the parser would take, and then finds no
    // display and aborts.
    static bool platformChosen(const QStringList &arguments);
    // True when a window can be shown: a display, or a platform chosen with QT_QPA_PLATFORM.
    static bool hasDisplay();
};
