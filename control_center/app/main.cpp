/*
 * Decides from the arguments and the environment whether a display can be used before any Qt
 * application exists. It then builds the QApplication and the control center, arms the termination
 * signals and runs the event loop, unless start-up already ended with a code.
 */
#include "control_center_app.h"
#include "termination_signals.h"

#include <QApplication>
#include <QStyleFactory>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication::addLibraryPath(QStringLiteral("."));
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    switch (ControlCenterApp::chooseDisplay(arguments, QProcessEnvironment::systemEnvironment())) {
    case ControlCenterApp::DisplayChoice::Display:
        break;
    case ControlCenterApp::DisplayChoice::Offscreen:
        // Set before QApplication is built, because the platform plugin is chosen when the
        // application object is constructed.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        break;
    case ControlCenterApp::DisplayChoice::None:
        std::fprintf(stderr, "%s\n", qPrintable(ControlCenterApp::noDisplayText()));
        return ControlCenterApp::ExitNoDisplay;
    }
    // The style the operators know where there is one; Qt's default elsewhere.
    if (QStyleFactory::keys().contains(QStringLiteral("windowsvista"), Qt::CaseInsensitive))
        QApplication::setStyle(QStringLiteral("windowsvista"));
    QApplication app(argc, argv);
    ControlCenterApp controlCenter;
    // Armed before start(), so a signal that comes during start-up also ends the program.
    controlCenter.quitOnTerminationSignals();
    if (!controlCenter.start(app.arguments()))
        return controlCenter.exitCode();
    return TerminationSignals::exec();
}
