#include "send_turns.h"

namespace zgw {

namespace {
// The last place was the session's: while clients ask for room, the next one is theirs.
bool clients_place(const send_turns *s)
{
    return !s->session_turn && s->client_refused;
}
} // namespace

bool send_turns_hold_back(send_turns *s, bool session, bool queued,
                          const std::function<bool(quint32 extra)> &fits)
{
    if (session) {
        ++s->session_sends;
        // With nothing queued no place frees for the clients: holding back would hold for good.
        const bool held = queued && clients_place(s);
        s->session_held = s->session_held || held;
        return held;
    }
    s->client_asked = true;
    // On a waiting session's turn a client takes only what leaves the session's room free.
    return s->session_need > 0 && s->session_turn && !fits(s->session_need);
}

void send_turns_taken(send_turns *s, bool session)
{
    if (session) {
        s->session_need = 0;
        s->session_turn = false;
    } else {
        s->session_turn = true; // clients that got a place may still ask for more
    }
}

void send_turns_refused(send_turns *s, bool session, quint32 need)
{
    if (session)
        s->session_need = need;
    else
        s->client_refused = true;
}

void send_turns_place_freed(send_turns *s)
{
    // Clients that let their place go by (a session was held back for it, no client asked) no longer
    // wait for one. Places that free together, with nobody asking in between, are one such place.
    if (s->session_held && !s->client_asked)
        s->client_refused = false;
    s->client_asked = false;
    s->session_held = false;
}

void send_turns_offer(send_turns *s, const std::function<bool(quint32 need)> &fits,
                      const std::function<void()> &offer)
{
    if (s->offering || s->session_need == 0 || clients_place(s) || !fits(s->session_need))
        return;
    s->offering = true;
    const quint64 asked = s->session_sends;
    if (offer)
        offer();
    s->offering = false;
    // No session sent: none waits any more (its bridge closed), so no room is kept.
    if (s->session_sends == asked)
        s->session_need = 0;
}

void send_turns_reset(send_turns *s)
{
    send_turns fresh;
    fresh.offering = s->offering;
    fresh.session_sends = s->session_sends;
    *s = fresh;
}

} // namespace zgw
