#pragma once

// The places of a full send queue, shared between clients and sessions. A client's command is
// answered at once with its outcome, so a refusal is final for it; a session (a telnet bridge)
// keeps a message refused for want of room and sends it again, and an operator types into it.
// While a session waits, the room that frees goes to it before the next client message: on its
// turn a client's message is held back where it would take the session's room, and the owner
// offers the room to the session as soon as it is free (send_turns_offer). A session takes at most
// every other place: after its own, it is held back while clients still ask for room. Clients
// still ask until they let their place go by: it frees after a session was held back for it and
// no client asked. Places that free together (one completion, one write to a socket), with nobody
// asking in between, are one place. A session is held back only while something waits in the
// queue, so that place will come, and it is offered the room once the clients let it go by.
//
// The queue itself (the CAN transport's, the radio engine's socket) decides what fits; these
// functions only add the turns. GUI thread only.

#include <QtGlobal>

#include <functional>

namespace zgw {

struct send_turns
{
    quint32 session_need = 0;    // room a session's refused message needs; 0: no session waits
    bool session_turn = true;    // the next place under contention is the session's
    bool client_refused = false; // a client was refused for room, and clients still ask
    bool client_asked = false;   // a client asked since the last place freed
    bool session_held = false;   // a session was held back since the last place freed
    bool offering = false;
    quint64 session_sends = 0; // sessions' attempts, taken or not
};

// Whether the turns hold a message back although the queue may have room for it. `queued`: something
// waits in the queue (a place will free). `fits(extra)`: the queue takes the message and `extra`
// bytes more. Counts the attempt.
bool send_turns_hold_back(send_turns *s, bool session, bool queued,
                          const std::function<bool(quint32 extra)> &fits);
// The message took a place.
void send_turns_taken(send_turns *s, bool session);
// The message was refused for want of room (by the queue or the turns); `need` is the room it
// needs, what a session waits for.
void send_turns_refused(send_turns *s, bool session, quint32 need);
// A message left the queue.
void send_turns_place_freed(send_turns *s);
// Unless the next place is the clients', once `fits(need)` says a waiting session's room is free,
// calls `offer` (which may send at once); a session that does not send then no longer has room kept
// for it. Not re-entrant: a send from inside `offer` does not offer again.
void send_turns_offer(send_turns *s, const std::function<bool(quint32 need)> &fits,
                      const std::function<void()> &offer);
// The queue was emptied (the link went down or closed): nobody waits for a place.
void send_turns_reset(send_turns *s);

} // namespace zgw
