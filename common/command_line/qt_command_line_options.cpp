#include "qt_command_line_options.h"

#include <QCommandLineParser>
#include <QStringList>

namespace {
// The options QGuiApplication and QApplication take from the command line (Qt 5.15), those that
// take a value and those that do not, the X11 ones among them.
const char *const kQtValueOptions[] = {"platform", "platformpluginpath", "platformtheme", "plugin",
                                       "qmljsdebugger", "qwindowgeometry", "qwindowicon", "qwindowtitle",
                                       "session", "display", "geometry", "style", "stylesheet",
                                       // X11
                                       "title", "name", "icon", "visual", "ncols", "im", "inputstyle", "fn",
                                       "font", "bg", "background", "fg", "foreground", "btn", "button"};
const char *const kQtFlagOptions[] = {"reverse", "widgetcount",
                                      // X11
                                      "nograb", "dograb", "sync", "cmap", "testability"};
} // namespace

void QtCommandLineOptions::addTo(QCommandLineParser &parser)
{
    // Qt's options are written with one dash and a whole word ("-platform offscreen"), which the
    // parser would otherwise read as the letters p, l, a, ...
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const char *name : kQtValueOptions) {
        QCommandLineOption o(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        o.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(o);
    }
    for (const char *name : kQtFlagOptions) {
        QCommandLineOption o(QString::fromLatin1(name), QString());
        o.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(o);
    }
}

bool QtCommandLineOptions::platformChosen(const QStringList &arguments)
{
    // the value is the next argument, whatever it looks like
    for (int i = 1; i + 1 < arguments.size(); ++i)
        if (arguments.at(i) == QLatin1String("-platform") || arguments.at(i) == QLatin1String("--platform"))
            return true;
    return false;
}

bool QtCommandLineOptions::hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}
