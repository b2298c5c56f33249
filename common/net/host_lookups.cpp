/*
 * Runs blocking getaddrinfo calls on detached threads and hands the answers to waiters by ticket.
 * start answers from the cache, or it records a ticket and queues the name unless it is already
 * queued or running; it starts a thread only while fewer than MaxThreads run. Each thread empties
 * the queue and then ends, caching what was found, answering every ticket for the name and writing
 * to each ticket's wakeFd. All shared state is under m_lock.
 */
#include "host_lookups.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <system_error>
#include <thread>

namespace {

constexpr int MaxAddresses = 8;

std::int64_t nowSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void wake(int fd)
{
    const quint64 one = 1;
    // A full counter is still a wake-up.
    const ssize_t written = ::write(fd, &one, sizeof one);
    Q_UNUSED(written)
}

} // namespace

HostLookups &HostLookups::shared()
{
    // Never destroyed: a lookup thread may still use it while the program exits.
    static HostLookups *lookups = new HostLookups;
    return *lookups;
}

quint64 HostLookups::start(const QByteArray &name, int wakeFd, Result *result)
{
    std::unique_lock<std::mutex> locked(m_lock);
    const auto cached = m_cache.find(name);
    if (cached != m_cache.end()) {
        // An entry older than CacheSeconds is dropped and the name is looked up again: one stored
        // at second 100 answers until 159 and is erased at 160.
        if (nowSeconds() - cached->second.at < CacheSeconds) {
            *result = cached->second.result;
            return 0;
        }
        m_cache.erase(cached);
    }
    const quint64 ticket = ++m_lastTicket;
    m_tickets[ticket] = Ticket{name, wakeFd, false, Result()};
    Name &n = m_names[name];
    // A ticket for a name already in line or being looked up only waits, because the lookup under
    // way answers every ticket of that name.
    if (n.running || n.queued)
        return ticket;
    n.queued = true;
    m_queue.push_back(name);
    // With MaxThreads already running, the name stays queued. A running thread takes it when its
    // current lookup ends, since runLookups loops until the queue is empty.
    if (m_threads >= MaxThreads)
        return ticket;
    ++m_threads;
    // m_threads was raised under the lock, so a concurrent start counts this thread before it
    // exists and does not start one too many.
    locked.unlock();
    // The thread takes no signal: they are the event loop's.
    sigset_t all, before;
    sigfillset(&all);
    // A new thread inherits the signal mask in force when it is made, so every signal is blocked
    // around its creation and the caller's mask is restored afterwards.
    pthread_sigmask(SIG_BLOCK, &all, &before);
    bool started = true;
    try {
        std::thread([this] { runLookups(); }).detach();
    } catch (const std::system_error &) {
        started = false;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (!started) {
        locked.lock();
        --m_threads;
        // Without a thread the name waits for the next one that starts or ends.
    }
    return ticket;
}

bool HostLookups::take(quint64 ticket, Result *result)
{
    std::lock_guard<std::mutex> locked(m_lock);
    const auto it = m_tickets.find(ticket);
    if (it == m_tickets.end() || !it->second.answered)
        return false;
    *result = it->second.result;
    m_tickets.erase(it);
    return true;
}

void HostLookups::cancel(quint64 ticket)
{
    std::lock_guard<std::mutex> locked(m_lock);
    const auto it = m_tickets.find(ticket);
    if (it == m_tickets.end())
        return;
    const QByteArray name = it->second.name;
    m_tickets.erase(it);
    // A name still in line that nobody waits for any more is not looked up.
    const auto n = m_names.find(name);
    if (n == m_names.end() || !n->second.queued)
        return;
    for (const auto &t : m_tickets)
        if (t.second.name == name && !t.second.answered)
            return;
    for (auto q = m_queue.begin(); q != m_queue.end(); ++q) {
        if (*q == name) {
            m_queue.erase(q);
            break;
        }
    }
    m_names.erase(n);
}

int HostLookups::threads()
{
    std::lock_guard<std::mutex> locked(m_lock);
    return m_threads;
}

void HostLookups::runLookups()
{
    std::unique_lock<std::mutex> locked(m_lock);
    while (!m_queue.empty()) {
        const QByteArray name = m_queue.front();
        m_queue.pop_front();
        Name &n = m_names[name];
        n.queued = false;
        n.running = true;
        // The lock is dropped around the slow resolver call, so start, take and cancel are not
        // held up by it.
        locked.unlock();
        const Result result = lookUp(name);
        locked.lock();
        // The name is forgotten before its tickets are answered, so a later start that misses the
        // cache queues a fresh lookup.
        m_names.erase(name);
        if (result.found) {
            // When the cache is full, the entry stored earliest is found by a linear scan and
            // evicted. A name not found is never cached.
            if (m_cache.size() >= size_t(MaxCachedNames)) {
                auto oldest = m_cache.begin();
                for (auto c = m_cache.begin(); c != m_cache.end(); ++c)
                    if (c->second.at < oldest->second.at)
                        oldest = c;
                m_cache.erase(oldest);
            }
            m_cache[name] = Cached{result, nowSeconds()};
        }
        for (auto &t : m_tickets) {
            if (t.second.name != name || t.second.answered)
                continue;
            t.second.answered = true;
            t.second.result = result;
            wake(t.second.wakeFd);
        }
    }
    // Lowered while the lock taken at the empty-queue check is still held, so a start that queues
    // a name afterwards sees the lower count and starts a thread for it.
    --m_threads;
}

HostLookups::Result HostLookups::lookUp(const QByteArray &name)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const int rc = ::getaddrinfo(name.constData(), nullptr, &hints, &found);
    Result result;
    if (rc != 0) {
        result.error = QStringLiteral("Could not resolve host: %1 (%2)")
                           .arg(QString::fromLatin1(name), QString::fromLocal8Bit(::gai_strerror(rc)));
        return result;
    }
    QList<QByteArray> addresses;
    for (addrinfo *a = found; a && addresses.size() < MaxAddresses; a = a->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        QByteArray address;
        if (a->ai_family == AF_INET &&
            ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(a->ai_addr)->sin_addr, text, sizeof text))
            address = text;
        else if (a->ai_family == AF_INET6 &&
                 ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6 *>(a->ai_addr)->sin6_addr, text,
                             sizeof text))
            address = '[' + QByteArray(text) + ']';
        if (!address.isEmpty() && !addresses.contains(address))
            addresses << address;
    }
    ::freeaddrinfo(found);
    if (addresses.isEmpty()) {
        result.error =
            QStringLiteral("Could not resolve host: %1 (no address)").arg(QString::fromLatin1(name));
        return result;
    }
    result.found = true;
    result.addresses = addresses.join(',');
    return result;
}
