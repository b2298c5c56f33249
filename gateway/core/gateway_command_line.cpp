/*
 * Reads the gateway's own options without an application object: the parser is given the raw
 * argument list, with Qt's own options added so they are accepted. Errors, help and version are
 * written straight to stderr or stdout. These cases return Exit, with code 2 for an error and 0
 * otherwise. Otherwise the headless and platform flags are kept and Run is returned.
 */
#include "gateway_command_line.h"

#include "gateway_version.h"
#include "qt_command_line_options.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace zgw {

namespace {
// Flushes at once, so the text is out even if the process ends right after.
void print(FILE *to, const QString &text)
{
    std::fputs(qPrintable(text), to);
    std::fflush(to);
}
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
    QtCommandLineOptions::addTo(parser);
    // An unknown option or a missing option value fails here and gives code 2.
    if (!parser.parse(arguments)) {
        print(stderr, parser.errorText() + QStringLiteral("\nTry 'zelmont_server --help'.\n"));
        code = 2;
        return Action::Exit;
    }
    // Only the first stray argument is named, even when there are several.
    if (!parser.positionalArguments().isEmpty()) {
        print(stderr, QStringLiteral("Unexpected argument: %1\nTry 'zelmont_server --help'.\n")
                          .arg(parser.positionalArguments().first()));
        code = 2;
        return Action::Exit;
    }
    // Help is checked before version, so "-h -v" prints only the help.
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
    // Reached only without help or version. platformSet is read from the raw arguments through
    // QtCommandLineOptions, not from this parser's results.
    headlessSet = parser.isSet(headless);
    platformSet = QtCommandLineOptions::platformChosen(arguments);
    return Action::Run;
}

bool GatewayCommandLine::hasDisplay()
{
    return QtCommandLineOptions::hasDisplay();
}

} // namespace zgw
