#include "outcome_pairing.h"

#include <QtGlobal>

namespace {

qint64 timeOf(const LogImportMessage &m)
{
    return qint64(m.header.time_ms);
}

} // namespace

// The first line held is the oldest waiting one, and so the first of its command's chain.
void OutcomePairing::giveUpOldest()
{
    Entry &e = m_held.front();
    const auto it = m_waiting.find(Command(e.m.msg));
    Q_ASSERT(it != m_waiting.end() && it->second.first == m_firstSeq);
    it->second.first = e.next;
    if (it->second.first == None)
        m_waiting.erase(it);
    e.next = None;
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

// The oldest waiting hand-out of the command takes the outcome when it lies within the reply
// bound. One beyond it (only in a log whose time went back) goes on without an outcome at once,
// so that no later outcome walks past it again, and the next one is tried.
bool OutcomePairing::pairOutcome(Chain &chain, const LogImportMessage &m)
{
    while (chain.first != None) {
        Entry &e = entry(chain.first);
        chain.first = e.next;
        if (chain.first == None)
            chain.last = None;
        e.next = None;
        e.waiting = false;
        if (qAbs(timeOf(m) - timeOf(e.m)) <= ReplyBoundMs) {
            e.m.header.status = m.header.status;
            e.m.header.time_ms = m.header.time_ms;
            return true;
        }
        e.m.outcomeKnown = false;
    }
    return false;
}

void OutcomePairing::add(const LogImportMessage &m, const QString &statusField)
{
    const qint64 t = timeOf(m);
    // Hand-out lines that this line shows to be past their reply bound (the log's times grow
    // line by line), or that hold back too many lines, go on without an outcome.
    while (!m_held.empty()) {
        if (t - timeOf(m_held.front().m) <= ReplyBoundMs && m_held.size() < size_t(MaxHeld))
            break;
        giveUpOldest();
        release();
    }

    const bool outgoing = m.header.dir == 1 && m.savedStatus < 0;
    if (outgoing && statusField.isEmpty()) {
        const quint64 seq = m_firstSeq + m_held.size();
        m_held.push_back({m, true, None});
        Chain &chain = m_waiting[Command(m.msg)];
        if (chain.last == None)
            chain.first = seq;
        else
            entry(chain.last).next = seq;
        chain.last = seq;
        return;
    }
    if (outgoing) {
        const auto it = m_waiting.find(Command(m.msg));
        if (it != m_waiting.end()) {
            const bool paired = pairOutcome(it->second, m);
            if (it->second.first == None)
                m_waiting.erase(it);
            if (paired) {
                release();
                return;
            }
        }
    }
    m_held.push_back({m, false, None});
    release();
}

void OutcomePairing::finish()
{
    for (Entry &e : m_held) {
        if (e.waiting) {
            e.waiting = false;
            e.m.outcomeKnown = false;
            e.next = None;
        }
    }
    m_waiting.clear();
    release();
}
