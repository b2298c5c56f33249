#pragma once

#include "log_import_message.h"

#include <QString>

#include <deque>

// Pairs, in a regular log read back, the line of each command written when it was handed out for
// sending (direction "O", no status word) with the outcome line of the same command that follows
// it (direction "O" with a status word; same source, destination, message id and data, at most
// the reply bound away in time). The pair goes on as one message, at the hand-out line's place,
// with the outcome's status and time, as the live History shows the command's row once its echo
// came. Read on its own, a hand-out line (no "OK" in its status) would show a command that was
// sent as a second, failed row. A hand-out line that gets no outcome goes on with outcomeKnown
// false. A saved History's row with a status of its own (savedStatus) is never paired. Every other
// line goes on as it was read, in order. A plain class: lines in, messages out.
class OutcomePairing
{
public:
    explicit OutcomePairing(LogImportSink sink) : m_sink(std::move(sink)) {}

    // One line read: its message and its status column as written.
    void add(const LogImportMessage &m, const QString &statusField);
    // The end of the log: every line still held goes on.
    void finish();

    // The longest a command waits for its reply, so its echo comes sooner.
    static constexpr qint64 ReplyBoundMs = 60000;
    // Lines held at most behind a hand-out line that waits for its outcome; beyond, the oldest
    // waiting one goes on without it.
    static constexpr int MaxHeld = 100000;

private:
    struct Entry
    {
        LogImportMessage m;
        bool waiting = false;
    };

    Entry &entry(quint64 seq) { return m_held[size_t(seq - m_firstSeq)]; }
    void giveUp(quint64 seq);
    void release();

    LogImportSink m_sink;
    std::deque<Entry> m_held;
    quint64 m_firstSeq = 0;     // the number of the line m_held starts with
    std::deque<quint64> m_open; // the hand-out lines still waiting, oldest first
};
