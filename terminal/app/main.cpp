#include "line_limiter.h"
#include "main_window.h"
#include "qt_command_line_options.h"
#include "termination_signals.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QString screenshotFile;
    {
        // Options are read before the window is built: --help and a mistyped option need no
        // display. process() prints help, version or the error and ends the program.
        QCoreApplication probe(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("zelmont_telnet"));
        QCoreApplication::setApplicationVersion(QLatin1String(MainWindow::versionText()));
        QCommandLineParser parser;
        parser.setApplicationDescription(QStringLiteral("Zelmont terminal: a shell on an on-board device "
                                                        "through a telnet bridge of the gateway"));
        parser.addHelpOption();
        parser.addVersionOption();
        QCommandLineOption screenshot(
            QStringLiteral("screenshot"),
            QStringLiteral("Show the window, save a picture of it to <file> (PNG), quit."),
            QStringLiteral("file"));
        parser.addOption(screenshot);
        // Qt's own options (-platform offscreen, -style ...) are the application object's
        QtCommandLineOptions::addTo(parser);
        parser.process(probe);
        if (!parser.positionalArguments().isEmpty()) {
            std::fprintf(stderr, "Unexpected argument: %s\nTry 'zelmont_telnet --help'.\n",
                         qPrintable(parser.positionalArguments().first()));
            return 2;
        }
        screenshotFile = parser.value(screenshot);
        if (!QtCommandLineOptions::hasDisplay() && !QtCommandLineOptions::platformChosen(probe.arguments())) {
            std::fprintf(stderr, "zelmont_telnet needs a display: DISPLAY is not set (for a run without a "
                                 "screen, -platform offscreen or QT_QPA_PLATFORM=offscreen).\n");
            return 1;
        }
    }

    QApplication app(argc, argv);
    // Lines go to standard error, a few hundred a minute at most from each place in the code.
    LineLimiter::installHandler(&app);
    QApplication::setApplicationName(QStringLiteral("zelmont_telnet"));
    QApplication::setApplicationVersion(QLatin1String(MainWindow::versionText()));
    // before the window: a stop asked for while it is built is still carried out once the loop runs
    MainWindow::closeOnTerminationSignals();
    MainWindow window;
    window.show();
    if (!screenshotFile.isEmpty()) {
        const QString file = screenshotFile;
        QTimer::singleShot(1500, &window, [&window, file] {
            const bool ok = window.grab().save(file, "PNG");
            QCoreApplication::exit(ok ? 0 : 1);
        });
    }
    const int code = TerminationSignals::exec();
    LineLimiter::writeAll();
    return code;
}
