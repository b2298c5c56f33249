#pragma once

#include "host_lookups.h"

#include <QObject>
#include <QSet>

class QSocketNotifier;

// Waits for lookups of HostLookups in this thread's event loop: a descriptor of its own (an eventfd)
// is written to when one of its lookups ends, and answered() says each answer from the event loop.
// Destroying it abandons the lookups it still waits for; they end on their own.
class HostLookupWaiter : public QObject
{
    Q_OBJECT

public:
    explicit HostLookupWaiter(QObject *parent = nullptr);
    ~HostLookupWaiter() override;

    // Looks `name` up: 0 with *result set when the answer is known now, else a ticket that
    // answered() names once the lookup has ended.
    quint64 start(const QByteArray &name, HostLookups::Result *result);
    // The ticket's answer is no longer waited for.
    void cancel(quint64 ticket);

signals:
    void answered(quint64 ticket, const HostLookups::Result &result);

private:
    void takeAnswers();

    int m_wakeFd = -1;
    QSocketNotifier *m_wake = nullptr;
    QSet<quint64> m_waiting;
};
