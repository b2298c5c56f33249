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
    Q_ASSERT(it != m_waiting.end() && it->first == m_firstSeq);
    it->first = e.next;
    if (it->first == None)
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
        quint64 before = None;
        for (quint64 seq = it == m_waiting.end() ? None : it->first; seq != None;
             before = seq, seq = entry(seq).next) {
            Entry &e = entry(seq);
            // A log whose time went back may hold a line of the command beyond the bound.
            if (qAbs(t - timeOf(e.m)) > ReplyBoundMs)
                continue;
            e.m.header.status = m.header.status;
            e.m.header.time_ms = m.header.time_ms;
            e.waiting = false;
            if (before == None)
                it->first = e.next;
            else
                entry(before).next = e.next;
            if (it->last == seq)
                it->last = before;
            if (it->first == None)
                m_waiting.erase(it);
            e.next = None;
            release();
            return;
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
