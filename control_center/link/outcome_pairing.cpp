#include "outcome_pairing.h"

#include <QtGlobal>

namespace {

bool sameCommand(const LogImportMessage &a, const LogImportMessage &b)
{
    return a.msg.src == b.msg.src && a.msg.dst == b.msg.dst && a.msg.msg_id == b.msg.msg_id &&
           a.msg.data == b.msg.data;
}

qint64 timeOf(const LogImportMessage &m)
{
    return qint64(m.header.time_ms);
}

} // namespace

void OutcomePairing::giveUp(quint64 seq)
{
    Entry &e = entry(seq);
    e.waiting = false;
    e.m.outcomeKnown = false;
}

void OutcomePairing::release()
{
    while (!m_held.empty() && !m_held.front().waiting) {
        if (m_sink)
            m_sink(m_held.front().m);
        m_held.pop_front();
        ++m_firstSeq;
    }
}

void OutcomePairing::add(const LogImportMessage &m, const QString &statusField)
{
    const qint64 t = timeOf(m);
    // Hand-out lines that this line shows to be past their reply bound (the log's times grow
    // line by line), or that hold back too many lines, go on without an outcome.
    while (!m_open.empty()) {
        const quint64 oldest = m_open.front();
        if (t - timeOf(entry(oldest).m) <= ReplyBoundMs && m_held.size() < size_t(MaxHeld))
            break;
        giveUp(oldest);
        m_open.pop_front();
        release();
    }

    const bool outgoing = m.header.dir == 1 && m.savedStatus < 0;
    if (outgoing && statusField.isEmpty()) {
        m_open.push_back(m_firstSeq + m_held.size());
        m_held.push_back({m, true});
        return;
    }
    if (outgoing) {
        for (auto it = m_open.begin(); it != m_open.end(); ++it) {
            Entry &e = entry(*it);
            if (sameCommand(e.m, m) && qAbs(t - timeOf(e.m)) <= ReplyBoundMs) {
                e.m.header.status = m.header.status;
                e.m.header.time_ms = m.header.time_ms;
                e.waiting = false;
                m_open.erase(it);
                release();
                return;
            }
        }
    }
    m_held.push_back({m, false});
    release();
}

void OutcomePairing::finish()
{
    for (const quint64 seq : m_open)
        giveUp(seq);
    m_open.clear();
    release();
}
