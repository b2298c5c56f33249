#pragma once

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

// How the test tools on the bus (device_shell_sim, satellite_sim) come to an end.
namespace tool_lifetime {

inline int signalPipe[2] = {-1, -1};

inline void onSignal(int)
{
    const char c = 1;
    (void)!::write(signalPipe[1], &c, 1);
}

// SIGTERM and SIGINT end the event loop, so the program stops in order (a handler only writes to a
// pipe the loop watches). SIGPIPE is ignored: a peer that went away is an error return, not the
// end of the process. With watchStdin the program also ends when its standard input does, so it
// never outlives the process that started it.
inline void quitOnSignalsAndStdin(QCoreApplication &app, bool watchStdin)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) == 0) {
        auto *n = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(n, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
        std::signal(SIGTERM, onSignal);
        std::signal(SIGINT, onSignal);
    }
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
