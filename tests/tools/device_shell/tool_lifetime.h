#pragma once

#include "termination_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <unistd.h>

// How the test tools on the bus (device_shell_sim, satellite_sim) come to an end.
namespace tool_lifetime {

// SIGTERM, SIGINT and SIGHUP end the event loop, so the program stops in order; one that was
// ignored at the start (a tool started in the background of a script) stays ignored, as in the
// system's own programs. Run the loop with TerminationSignals::exec(). SIGPIPE is ignored: a peer
// that went away is an error return, not the end of the process. With watchStdin the program also
// ends when its standard input does, so it never outlives the process that started it.
inline void quitOnSignalsAndStdin(QCoreApplication &app, bool watchStdin)
{
    TerminationSignals::install(&app, [] { QCoreApplication::quit(); });
    std::signal(SIGPIPE, SIG_IGN);
    if (!watchStdin)
        return;
    auto *stdinWatch = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
    QObject::connect(stdinWatch, &QSocketNotifier::activated, &app, [stdinWatch] {
        char buf[256];
        if (::read(STDIN_FILENO, buf, sizeof buf) <= 0) {
            stdinWatch->setEnabled(false);
            QCoreApplication::quit();
        }
    });
}

} // namespace tool_lifetime
