#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>

// Host-name lookups on threads that nobody waits for: an HTTP transfer or a TCP connection attempt
// that ends while its name is looked up leaves the lookup to end on its own, and the program's exit
// does not wait for it either (the C library's resolver cannot be interrupted, and a name server
// that never answers holds it for its whole time-out). At most MaxThreads lookups run at once in
// the process; further names wait in line, and lookups of the same name are shared. A name found is
// kept for CacheSeconds. A waiter is woken through a descriptor of its own (an eventfd), written to
// under the lock that cancel() takes, so no thread writes to a waiter that is gone;
// HostLookupWaiter does that for an event loop.
//
// One per process, and never destroyed: the lookups are a process's resource (threads and the
// resolver's sockets), so their bound holds across every user, and a lookup thread may outlive
// main().
class HostLookups
{
public:
    static constexpr int MaxThreads = 8;
    static constexpr int CacheSeconds = 60;
    static constexpr int MaxCachedNames = 64;

    struct Result
    {
        bool found = false;
        QByteArray addresses; // "a.b.c.d,[v6]", as CURLOPT_RESOLVE takes them
        QString error;        // when not found
    };

    static HostLookups &shared();

    // Looks `name` up: 0 with *result set when the answer is known now, else a ticket whose
    // answer take() gives once `wakeFd` was written to.
    quint64 start(const QByteArray &name, int wakeFd, Result *result);
    // The answer of a ticket, once it is there; the ticket is then spent.
    bool take(quint64 ticket, Result *result);
    // The ticket is no longer waited for; a lookup nobody waits for any more still ends on its own.
    void cancel(quint64 ticket);

    // Lookup threads running now (for tests and figures).
    int threads();

private:
    struct Name
    {
        bool running = false;
        bool queued = false;
    };
    struct Ticket
    {
        QByteArray name;
        int wakeFd = -1;
        bool answered = false;
        Result result;
    };
    struct Cached
    {
        Result result;
        std::int64_t at = 0; // monotonic seconds
    };

    HostLookups() = default;
    void runLookups();
    static Result lookUp(const QByteArray &name);

    std::mutex m_lock;
    std::map<QByteArray, Name> m_names;   // looked up or waiting
    std::deque<QByteArray> m_queue;       // names waiting for a thread
    std::map<quint64, Ticket> m_tickets;  // by ticket
    std::map<QByteArray, Cached> m_cache; // names found
    quint64 m_lastTicket = 0;
    int m_threads = 0;
};
