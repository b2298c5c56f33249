/*
 * Each function passes its title through QCoreApplication::translate in the "MainWindow" context
 * on every call, so the result follows whichever translator is installed at that moment; with none
 * installed it is the English source text.
 */
#include "dock_titles.h"

#include <QCoreApplication>

QString DockTitles::history()
{
    return QCoreApplication::translate("MainWindow", "History");
}

QString DockTitles::repeatCommand()
{
    return QCoreApplication::translate("MainWindow", "Repeat command");
}

QString DockTitles::queue()
{
    return QCoreApplication::translate("MainWindow", "Queue");
}

QString DockTitles::schedule()
{
    return QCoreApplication::translate("MainWindow", "Command Schedule");
}

QString DockTitles::tree()
{
    return QCoreApplication::translate("MainWindow", "Tree");
}

QString DockTitles::fields()
{
    return QCoreApplication::translate("MainWindow", "Fields");
}

QString DockTitles::hexView()
{
    return QCoreApplication::translate("MainWindow", "Hex View");
}

QString DockTitles::output()
{
    return QCoreApplication::translate("MainWindow", "Output");
}
