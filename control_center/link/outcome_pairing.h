#pragma once

#include "log_import_message.h"

#include <QByteArray>
#include <QString>

#include <deque>
#include <map>

// Pairs, in a regular log read back, the line of each command written when it was handed out for
// sending (direction "O", no status word) with the outcome line of the same command that follows
// it (direction "O" with a status word; same source, destination, message id and data, at most
// the reply bound away in time). The pair goes on as one message, at the hand-out line's place,
// with the outcome's status and time, as the live History shows the command's row once its echo
// came. Read on its own, a hand-out line (no "OK" in its status) would show a command that was
// sent as a second, failed row. An outcome takes the oldest waiting hand-out line of its command.
// A hand-out line that gets no outcome goes on with outcomeKnown false. A saved History's row
// with a status of its own (savedStatus) is never paired. Every other line goes on as it was read,
// in order. A plain class: lines in, messages out.
// The waiting lines are chained by command, so a line costs the same however many wait: a log
// written while the History's intake was off holds hand-out lines only. The chains are found in
// an ordered map by the whole command: a log can be made of commands that all share one hash,
// whatever its seed, but no log makes a look-up cost more than the log of the commands waiting.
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
    static constexpr quint64 None = ~quint64(0);

    struct Entry
    {
        LogImportMessage m;
        bool waiting = false;
        quint64 next = None; // the next waiting hand-out line of the same command
    };
    // A command as the pairing tells commands apart.
    struct Command
    {
        quint16 src = 0;
        quint16 dst = 0;
        quint16 msgId = 0;
        QByteArray data;

        explicit Command(const telbus_message &msg)
            : src(msg.src), dst(msg.dst), msgId(msg.msg_id), data(msg.data)
        {
        }
        bool operator<(const Command &o) const
        {
            if (src != o.src)
                return src < o.src;
            if (dst != o.dst)
                return dst < o.dst;
            if (msgId != o.msgId)
                return msgId < o.msgId;
            return data < o.data;
        }
    };
    // The waiting hand-out lines of one command, oldest first, through Entry::next.
    struct Chain
    {
        quint64 first = None;
        quint64 last = None;
    };

    Entry &entry(quint64 seq) { return m_held[size_t(seq - m_firstSeq)]; }
    void giveUpOldest();
    bool pairOutcome(Chain &chain, const LogImportMessage &m);
    void release();

    LogImportSink m_sink;
    std::deque<Entry> m_held;
    quint64 m_firstSeq = 0; // the number of the line m_held starts with
    // Every hand-out line still waiting is in the chain of its command; a line leaves its chain
    // when it is paired or given up. A line held at the front of m_held is always waiting.
    std::map<Command, Chain> m_waiting;
};
