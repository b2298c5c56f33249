#include "send_turns.h"

namespace zgw {

bool send_turns_hold_back(send_turns *s, bool session, const std::function<bool(quint32 extra)> &fits)
{
    if (session) {
        ++s->session_sends;
        // The last place was the session's: while clients ask for room, the next one is theirs.
        return !s->session_turn && s->client_refused;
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
        s->session_turn = true;
        s->client_refused = false;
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
    // Clients that have not asked for the time of a whole message no longer wait for a place.
    s->client_refused = s->client_refused && s->client_asked;
    s->client_asked = false;
}

void send_turns_offer(send_turns *s, const std::function<bool(quint32 need)> &fits,
                      const std::function<void()> &offer)
{
    if (s->offering || s->session_need == 0 || !s->session_turn || !fits(s->session_need))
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
