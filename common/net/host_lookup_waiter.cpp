/*
 * Ties HostLookups to an event loop. start passes this waiter's eventfd with each lookup and keeps
 * the ticket in m_waiting. A QSocketNotifier runs takeAnswers when a lookup thread writes to that
 * descriptor, and each answered ticket is taken, forgotten and emitted. The destructor cancels
 * every ticket still waited for before it closes the descriptor.
 */
#include "host_lookup_waiter.h"

#include <QPointer>
#include <QSocketNotifier>

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>

HostLookupWaiter::HostLookupWaiter(QObject *parent) : QObject(parent)
{
    // When eventfd fails, m_wakeFd stays negative and no notifier is made, so start answers every
    // name at once with an error.
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wakeFd >= 0) {
        m_wake = new QSocketNotifier(m_wakeFd, QSocketNotifier::Read, this);
        connect(m_wake, &QSocketNotifier::activated, this, &HostLookupWaiter::takeAnswers);
    }
}

HostLookupWaiter::~HostLookupWaiter()
{
    for (const quint64 ticket : qAsConst(m_waiting))
        HostLookups::shared().cancel(ticket);
    delete m_wake;
    // No lookup writes to it any more: every ticket is cancelled.
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

quint64 HostLookupWaiter::start(const QByteArray &name, HostLookups::Result *result)
{
    if (m_wakeFd < 0) {
        *result = HostLookups::Result();
        result->error = QStringLiteral("Could not resolve host: %1 (no descriptor to wait on)")
                            .arg(QString::fromLatin1(name));
        return 0;
    }
    const quint64 ticket = HostLookups::shared().start(name, m_wakeFd, result);
    if (ticket != 0)
        m_waiting.insert(ticket);
    return ticket;
}

void HostLookupWaiter::cancel(quint64 ticket)
{
    if (m_waiting.remove(ticket))
        HostLookups::shared().cancel(ticket);
}

void HostLookupWaiter::takeAnswers()
{
    quint64 count = 0;
    // Reading resets the eventfd counter, so one notification covers every lookup that ended since
    // the last one, and each ticket is then asked for its answer.
    const ssize_t got = ::read(m_wakeFd, &count, sizeof count);
    Q_UNUSED(got)
    // A receiver may cancel other tickets or destroy this waiter.
    QPointer<HostLookupWaiter> self(this);
    QList<quint64> waiting = m_waiting.values();
    std::sort(waiting.begin(), waiting.end());
    for (const quint64 ticket : waiting) {
        HostLookups::Result result;
        if (!m_waiting.contains(ticket) || !HostLookups::shared().take(ticket, &result))
            continue;
        m_waiting.remove(ticket);
        emit answered(ticket, result);
        if (!self)
            return;
    }
}
