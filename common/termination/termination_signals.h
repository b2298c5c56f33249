#pragma once

#include <functional>

class QObject;

// SIGTERM, SIGINT and SIGHUP (a shutdown, Ctrl-C, a closed terminal session, run-system.sh's stop)
// handed to the event loop: the handler only writes a byte into a socket pair, and `action` runs
// on the thread of `context` once, at the first signal, so the program ends the normal way (logs
// written out and closed, transfers cancelled). Later signals change nothing. A signal that was
// ignored when the program started stays ignored: a program started in the background by a shell,
// or under nohup, is not meant to be stopped by a Ctrl-C or a hangup of its terminal. SIGXFSZ is
// ignored: a write past a file-size limit then fails and is said by its log instead of ending the
// program silently. Call once per program, after the application object exists.
class TerminationSignals
{
public:
    static bool install(QObject *context, std::function<void()> action);
    // QCoreApplication::exec() for the program's main loop. A stop that came while start-up ran
    // (in a box's own loop, or before any loop) ends loops that are gone when the main loop starts,
    // so the action runs again as soon as that loop runs.
    static int exec();
};
