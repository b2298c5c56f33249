#pragma once

#include <QString>

// The object names of the main window's standard docks: their titles, translated in one context
// ("MainWindow") so that every part finds a dock under the same name in every language. Added
// instances carry a numeric suffix ("Queue.2") and so never equal one of these.
class DockTitles
{
public:
    static QString history();
    static QString repeatCommand();
    static QString queue();
    static QString schedule();
    static QString tree();
    static QString fields();
    static QString hexView();
    static QString output();
};
