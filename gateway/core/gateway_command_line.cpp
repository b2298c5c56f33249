#include "gateway_command_line.h"

#include "gateway_version.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace zgw {

namespace {
void print(FILE *to, const QString &text)
{
    std::fputs(qPrintable(text), to);
    std::fflush(to);
}

// The options QGuiApplication and QApplication take from the command line (Qt 5.15), those that
// take a value and those that do not, the X11 ones among them. Qt reads them itself from the
// arguments it is given.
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

GatewayCommandLine::Action GatewayCommandLine::parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Zelmont gateway: links the control centers (TCP clients) with the spacecraft's bus or radio.\n"
        "Reads server_config.xml from the working directory (the built-in default when it is absent)."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and quit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and quit."));
    const QCommandLineOption headless(
        QStringLiteral("headless"), QStringLiteral("Run without the status window (as DisableGUI 1 does)."));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(headless);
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
    if (!parser.parse(arguments)) {
        print(stderr, parser.errorText() + QStringLiteral("\nTry 'zelmont_server --help'.\n"));
        code = 2;
        return Action::Exit;
    }
    if (!parser.positionalArguments().isEmpty()) {
        print(stderr, QStringLiteral("Unexpected argument: %1\nTry 'zelmont_server --help'.\n")
                          .arg(parser.positionalArguments().first()));
        code = 2;
        return Action::Exit;
    }
    if (parser.isSet(help)) {
        // Written out here: the parser's own help needs an application object.
        print(stdout, QStringLiteral("Usage: zelmont_server [options]\n%1\n\nOptions:\n"
                                     "  -h, --help     %2\n  -v, --version  %3\n  --headless     %4\n\n"
                                     "Qt's own options (-platform, -style, -display, -reverse, ...) are\n"
                                     "passed on to Qt; -platform also stands for a display.\n")
                          .arg(parser.applicationDescription(), help.description(), version.description(),
                               headless.description()));
        code = 0;
        return Action::Exit;
    }
    if (parser.isSet(version)) {
        print(stdout, QStringLiteral("zelmont_server %1\n").arg(kGatewayVersion));
        code = 0;
        return Action::Exit;
    }
    headlessSet = parser.isSet(headless);
    platformSet = parser.isSet(QStringLiteral("platform"));
    return Action::Run;
}

bool GatewayCommandLine::hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

} // namespace zgw
