#pragma once

#include <functional>

class QObject;

// SIGTERM and SIGINT (a logout, a shutdown, Ctrl-C, run-system.sh's stop) handed to the event loop:
// the handler only writes a byte into a socket pair, and `action` runs on the thread of `context`
// once, at the first signal, so the program ends the normal way (logs written out and closed,
// transfers cancelled). Later signals change nothing. Call once per program, after the
// application object exists.
class TerminationSignals
{
public:
    static bool install(QObject *context, std::function<void()> action);
};
