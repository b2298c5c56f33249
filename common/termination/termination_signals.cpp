#include "termination_signals.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A signal handler can reach nothing else: the one process-wide state of this kind.
int g_signalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const int saved = errno;
    const char c = 1;
    // Only async-signal-safe work here; the event loop does the rest.
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[0], &c, 1);
    errno = saved;
}

// What the first signal does, for exec() to do again; lives as long as the context.
class Stop : public QObject
{
public:
    Stop(QObject *context, std::function<void()> action) : QObject(context), action(std::move(action)) {}
    std::function<void()> action;
    bool done = false;
};

QPointer<Stop> g_stop;

} // namespace

bool TerminationSignals::install(QObject *context, std::function<void()> action)
{
    if (g_signalPipe[0] >= 0 ||
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalPipe) != 0)
        return false;
    auto *stop = new Stop(context, std::move(action));
    g_stop = stop;
    auto *notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, stop);
    QObject::connect(notifier, &QSocketNotifier::activated, stop, [notifier, stop] {
        char c;
        [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[1], &c, 1);
        notifier->setEnabled(false);
        stop->done = true;
        stop->action();
    });
    struct sigaction sa = {};
    sa.sa_handler = onTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    // A file-size limit (ulimit -f) would end the program at the write that reaches it, without
    // a word; ignored, the write fails and the log that made it says so.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction atStart = {};
        if (::sigaction(signal, nullptr, &atStart) == 0 && atStart.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signal, &sa, nullptr);
    }
    return true;
}

int TerminationSignals::exec()
{
    if (g_stop && g_stop->done) {
        Stop *stop = g_stop;
        QTimer::singleShot(0, stop, [stop] { stop->action(); });
    }
    return QCoreApplication::exec();
}
