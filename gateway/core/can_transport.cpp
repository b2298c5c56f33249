/*
 * Implements the CAN transport: a message to send becomes a list of frames in the send queue, and
 * tx_pump hands the head's frames to the attached connector one at a time. Received frames are
 * decoded by can_transport_on_frame, either into a single-frame message or into a reassembly slot
 * that, once its CRC checks out, finishes into the receive queue. Every message in flight,
 * received or waiting to be sent, holds dlen plus TRANSPORT_NODE_OVERHEAD of the shared budget
 * from the moment it enters until it leaves. The rx_dispatching and tx_pumping flags, together
 * with the message sequence numbers, let hooks and connector calls re-enter send, receive or
 * deinit without any message being handled twice. can_transport_init must run, directly or through
 * set_transport_connector, before anything moves: while the transport is offline budget_take
 * refuses every request and can_transport_on_frame rejects every frame.
 */
#include "can_transport.h"

#include "repeated_diagnostic.h"

#include <QDebug>
#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace zgw {

namespace {

// The continuation bit sits above the 5-bit dst and 5-bit src fields (bits 0-9) in the 11-bit
// layout. In the 29-bit layout it sits above the 14-bit dst and 14-bit src fields (bits 0-27).
constexpr quint32 kStdContinuation = 0x400;
constexpr quint32 kExtContinuation = 0x10000000;
constexpr quint8 kExtFlag = 4; // what the transport writes; readers test for non-zero

// Slicing-by-8 tables: t[0] is the byte table, t[k][b] the CRC of byte b followed by k zero bytes.
struct crc_table
{
    // Filled in full at compile time, because kCrc is constexpr. can_transport_crc16 reads t[7]
    // down to t[0] to fold eight bytes per step.
    quint16 t[8][256];
    constexpr crc_table() : t()
    {
        for (int i = 0; i < 256; ++i) {
            // The byte is placed in the high half, then shifted left eight times; each time the
            // top bit falls out, the polynomial 0x1021 is XORed in. This is the MSB-first form
            // that the header names XMODEM.
            quint16 c = quint16(i << 8);
            for (int b = 0; b < 8; ++b)
                c = (c & 0x8000) ? quint16((c << 1) ^ 0x1021) : quint16(c << 1);
            t[0][i] = c;
        }
        // Each t[k] extends t[k-1] by one zero byte, using the ordinary byte step: shift the CRC
        // left by a byte, then fold its old high byte through t[0].
        for (int k = 1; k < 8; ++k)
            for (int i = 0; i < 256; ++i)
                t[k][i] = quint16((t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 8]);
    }
};
constexpr crc_table kCrc;

qint64 steady_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

qint64 now_ms(can_transport *t)
{
    // Tests replace the clock so that slot expiry can be driven without real waiting.
    return t->clock ? t->clock() : steady_ms();
}

void hook_report_error(can_transport *t, can_transport_error code)
{
    if (t->on_error)
        t->on_error(code);
}

void hook_hw_init(can_transport *t)
{
    if (AbstractConnector *c = t->connector)
        c->HW_init();
}

// Detach first, so a connector that releases the transport from its own code finds nothing
// attached; deleteLater, because this may run inside the connector's own call.
void hook_hw_close(can_transport *t)
{
    // The guard is a QPointer, so the check after HW_close still works if HW_close destroys the
    // connector itself.
    QPointer<AbstractConnector> c = t->connector;
    t->connector = nullptr;
    if (!c)
        return;
    // The connector's back-pointer is cleared only while it still points at this transport. A
    // connector already attached elsewhere keeps its link.
    if (c->transport() == t)
        c->setTransport(nullptr);
    c->HW_close();
    if (c)
        c->deleteLater();
}

bool budget_take(can_transport *t, quint32 cost)
{
    // An offline transport grants nothing, so no message can enter a transport while it is being
    // torn down.
    if (!t->online || t->budget < cost)
        return false;
    t->budget -= cost;
    return true;
}

void budget_give(can_transport *t, quint32 cost)
{
    t->budget += cost;
}

void slot_clear(can_transport *t, rx_slot &s, bool refund)
{
    // A slot whose cost was never taken, or whose cost has already moved on (as reassembly_finish
    // does), passes refund = false, so the budget is never given back twice.
    if (s.busy && refund)
        budget_give(t, s.cost);
    s.busy = false;
    s.msg = telbus_message();
    s.buffer.clear();
    s.received = 0;
    s.cost = 0;
}

// Delivers every queued message in order. Each is unlinked before delivery, so a delivery that
// re-enters the transport (a nested receive, a deinit) can neither deliver nor free it again.
void rx_queue_dispatch(can_transport *t)
{
    if (t->rx_dispatching)
        return; // the dispatch further up the stack picks up what was queued
    t->rx_dispatching = true;
    while (!t->rx_queue.empty()) {
        can_transport::rx_entry e = std::move(t->rx_queue.front());
        t->rx_queue.pop_front();
        // The budget goes back before on_message runs, so a send made from inside the delivery
        // already sees the freed room.
        budget_give(t, e.cost);
        hook_deliver_message(t, e.msg);
    }
    t->rx_dispatching = false;
}

void rx_queue_push(can_transport *t, telbus_message &&msg, quint32 cost)
{
    t->rx_queue.push_back({std::move(msg), cost});
    // Delivery happens at once unless a dispatch is already running further up the stack. In that
    // case the entry waits and that loop delivers it.
    rx_queue_dispatch(t); // hook_rx_ready
}

void rx_queue_clear(can_transport *t)
{
    for (const auto &e : t->rx_queue)
        budget_give(t, e.cost);
    t->rx_queue.clear();
}

// The first slot of this source, else the first empty one, else -1.
int reassembly_find_slot(can_transport *t, quint16 src)
{
    // A slot busy with the same source comes first, so a new start frame from a source replaces
    // that source's unfinished message instead of taking a second slot.
    for (int i = 0; i < TRANSPORT_SLOTS; ++i)
        if (t->rx_slots[i].busy && t->rx_slots[i].msg.src == src)
            return i;
    for (int i = 0; i < TRANSPORT_SLOTS; ++i)
        if (!t->rx_slots[i].busy)
            return i;
    return -1;
}

void reassembly_finish(can_transport *t, int idx)
{
    rx_slot &s = t->rx_slots[idx];
    if (!t->online) {
        hook_report_error(t, can_transport_error::OFFLINE);
        return;
    }
    telbus_message msg = std::move(s.msg);
    QByteArray buffer = std::move(s.buffer);
    const quint32 cost = s.cost;
    // After this, the slot is free even if delivery re-enters. The cost is not refunded here,
    // because it travels on with the queued message.
    s.busy = false;
    slot_clear(t, s, false);

    const int dlen = msg.dlen;
    const auto *b = reinterpret_cast<const uchar *>(buffer.constData());
    // The two CRC bytes follow the data, low byte first. Example: dlen 10 gives a 12-byte buffer
    // with the CRC at offsets 10 and 11.
    const quint16 want = qFromLittleEndian<quint16>(b + dlen);
    if (can_transport_crc16(buffer.constData(), dlen) != want) {
        // The message is dropped, so its charge is released here rather than at dispatch.
        budget_give(t, cost);
        hook_report_error(t, can_transport_error::WRONG_CRC);
        return;
    }
    buffer.truncate(dlen);
    msg.data = std::move(buffer);
    rx_queue_push(t, std::move(msg), cost);
}

void on_continuation(can_transport *t, const can_message &f, quint16 src, qint64 now)
{
    int idx = -1;
    for (int i = 0; i < TRANSPORT_SLOTS; ++i)
        if (t->rx_slots[i].busy && t->rx_slots[i].msg.src == src) {
            idx = i;
            break;
        }
    if (idx < 0) {
        hook_report_error(t, can_transport_error::DATA_WITHOUT_START);
        return;
    }
    rx_slot &s = t->rx_slots[idx];
    // need counts the data bytes plus the two CRC bytes. For dlen 10 that is 12, which arrives as
    // an 8-byte frame followed by a 4-byte frame.
    const int need = s.msg.dlen + 2;
    // Every frame restarts the slot's timeout, so only a source that stays silent for
    // slot_timeout_ms is expired.
    s.last_ms = now;
    char *out = s.buffer.data();
    // This is the usual case, where the frame fits in what is still missing. Any extra bytes go
    // through the byte-by-byte loop below, which stops at need.
    if (s.received + f.dlc <= need) {
        std::memcpy(out + s.received, f.data, f.dlc);
        s.received += f.dlc;
        if (s.received == need)
            reassembly_finish(t, idx);
        return;
    }
    for (int i = 0; i < f.dlc; ++i) {
        if (s.received >= need) {
            // The slot is gone once finished (and delivery may have re-entered): return at once.
            reassembly_finish(t, idx);
            hook_report_error(t, can_transport_error::WARNING_UNEXPECTED_DATA);
            return;
        }
        out[s.received++] = char(f.data[i]);
    }
    if (s.received == need)
        reassembly_finish(t, idx);
}

void on_first(can_transport *t, const can_message &f, quint16 src, quint16 dst, qint64 now)
{
    // Every first frame carries at least a 16-bit msg_id or the start mark.
    if (f.dlc < 2) {
        hook_report_error(t, can_transport_error::CAN_MESSAGE_TOO_SHORT);
        return;
    }
    const quint16 first = qFromLittleEndian<quint16>(f.data);
    // A frame without the start mark is a whole message: dlc 8 gives msg_id plus 6 data bytes,
    // charged 6 + 34 = 40 from the budget.
    if (first != TRANSPORT_START_MARK) {
        const int dlen = f.dlc - 2;
        const quint32 cost = quint32(dlen) + TRANSPORT_NODE_OVERHEAD;
        if (!budget_take(t, cost)) {
            hook_report_error(t, can_transport_error::CANT_ALLOCATE_NODE);
            return;
        }
        telbus_message msg;
        msg.msg_id = first;
        msg.src = src;
        msg.dst = dst;
        msg.dlen = quint16(dlen);
        msg.data = QByteArray(reinterpret_cast<const char *>(f.data + 2), dlen);
        rx_queue_push(t, std::move(msg), cost);
        return;
    }
    // A start frame needs 6 bytes: the mark, msg_id, and the u16 total.
    if (f.dlc < 6) {
        hook_report_error(t, can_transport_error::HEADER_TOO_SHORT);
        return;
    }
    const int idx = reassembly_find_slot(t, src);
    if (idx < 0) {
        hook_report_error(t, can_transport_error::NO_FREE_BUFFER);
        return;
    }
    rx_slot &s = t->rx_slots[idx];
    if (s.busy) {
        // The unfinished message is refunded before the error report, so the new one can use that
        // room.
        slot_clear(t, s, true);
        hook_report_error(t, can_transport_error::BUFFER_OVERWRITE);
        // A hook reached through on_error may have deinit the transport or started a new message
        // in the same slot. Either way, this frame must not overwrite the result.
        if (!t->online || t->rx_slots[idx].busy)
            return; // the report re-entered the transport
    }
    const quint16 total = qFromLittleEndian<quint16>(f.data + 4);
    // total counts the CRC, so a value below 2 leaves no room for it. This is reported as a CRC
    // failure.
    if (total < 2) {
        hook_report_error(t, can_transport_error::WRONG_CRC);
        return;
    }
    // The charge is taken for the whole announced size at once. A start frame with total 100 takes
    // 134 from the budget before any data arrives.
    const quint32 cost = quint32(total) + TRANSPORT_NODE_OVERHEAD;
    if (!budget_take(t, cost)) {
        hook_report_error(t, can_transport_error::CANT_ALLOCATE_NODE);
        return;
    }
    s.busy = true;
    s.msg = telbus_message();
    s.msg.msg_id = qFromLittleEndian<quint16>(f.data + 2);
    s.msg.src = src;
    s.msg.dst = dst;
    s.msg.dlen = quint16(total - 2);
    s.buffer = QByteArray(total, Qt::Uninitialized);
    s.received = 0;
    s.cost = cost;
    s.last_ms = now;
}

// --- Sending

// Ends the head message of the send queue.
void tx_finish_head(can_transport *t, bool ok)
{
    // Precondition: the queue is not empty. Both callers check this before calling.
    can_transport::tx_entry &e = t->tx_queue.front();
    const quint64 seq = e.seq;
    budget_give(t, e.cost);
    t->tx_cost -= e.cost;
    // This keeps tx_sessions_queued equal to the number of session entries, which session_place
    // relies on.
    if (e.session)
        --t->tx_sessions_queued;
    t->tx_queue.pop_front();
    // Tells tx_turns that a place in the queue has become free.
    send_turns_place_freed(&t->tx_turns);
    // The message whose can_transport_send is still on the stack learns its outcome from the
    // return value, so it gets no on_error report.
    if (seq == t->tx_watch_seq) {
        t->tx_watch_result = ok ? 1 : -1;
    } else if (!ok) {
        hook_report_error(t, can_transport_error::CANT_HW_ERROR);
    }
}

void tx_clear(can_transport *t)
{
    for (const auto &e : t->tx_queue) {
        budget_give(t, e.cost);
        // A send still on the stack whose message is cleared here returns -1 instead of reporting
        // success.
        if (e.seq == t->tx_watch_seq)
            t->tx_watch_result = -1;
    }
    t->tx_queue.clear();
    t->tx_cost = 0;
    t->tx_sessions_queued = 0;
    send_turns_reset(&t->tx_turns);
    // Any completion still on its way for the dropped frame then finds tx_in_flight false and is
    // ignored as stale.
    t->tx_in_flight = false;
    t->tx_early_ack.reset();
}

// Drops the whole send queue; the messages already answered as sent (all but one whose
// can_transport_send is on the stack, which learns it from its result) get one report.
void tx_drop_all(can_transport *t)
{
    const auto dropped =
        std::count_if(t->tx_queue.cbegin(), t->tx_queue.cend(),
                      [t](const can_transport::tx_entry &e) { return e.seq != t->tx_watch_seq; });
    tx_clear(t);
    // The count leaves out the watched message, because its sender is told through its return
    // value.
    if (dropped > 0 && t->on_send_dropped)
        t->on_send_dropped(int(dropped));
}

// Applies the outcome of the head message's current frame.
void tx_frame_outcome(can_transport *t, bool ok)
{
    if (t->tx_queue.empty())
        return;
    can_transport::tx_entry &e = t->tx_queue.front();
    if (!ok) {
        tx_finish_head(t, false);
        return;
    }
    // Example: a message of three frames finishes on the third successful outcome, when next
    // reaches 3.
    if (++e.next >= e.frames.size())
        tx_finish_head(t, true);
}

// A frame failed. While the link is down every message behind it would fail the same way, one
// report each: they are dropped together, with one report.
void tx_frame_failed(can_transport *t)
{
    const AbstractConnector *c = t->connector;
    // With the connector ready, the failure belongs to this one message. Otherwise the whole queue
    // is dropped with a single report.
    if (c && c->hwState == AbstractConnector::HW_READY)
        tx_frame_outcome(t, false);
    else
        tx_drop_all(t);
}

// Sends frames of the head message until the queue is empty or a frame is pending. Not
// re-entrant: a send from inside sendFrame only queues, and this loop sends it afterwards.
void tx_pump(can_transport *t)
{
    // A send made from inside sendFrame only queues its message. The outer loop reaches it on a
    // later pass.
    if (t->tx_pumping)
        return;
    t->tx_pumping = true;
    while (t->online && !t->tx_in_flight && !t->tx_queue.empty()) {
        const can_transport::tx_entry &e = t->tx_queue.front();
        const quint64 seq = e.seq;
        if (e.next >= e.frames.size()) { // a message without frames cannot exist; stay safe
            tx_finish_head(t, true);
            continue;
        }
        // The frame is copied, because sendFrame may re-enter and change the queue, which would
        // invalidate the reference e.
        const can_message frame = e.frames[e.next];
        AbstractConnector *c = t->connector;
        t->tx_in_flight = true;
        t->tx_early_ack.reset();
        const int r = c ? c->sendFrame(frame) : AbstractConnector::FrameFailed; // hook_hw_send_frame
        // Checking by sequence number tells whether the head is still the message that was sent,
        // even if other messages were queued meanwhile.
        if (t->tx_queue.empty() || t->tx_queue.front().seq != seq)
            continue; // deinit (or a drop) ran inside sendFrame: that message is gone
        if (r == AbstractConnector::FrameSent) {
            t->tx_in_flight = false;
            t->tx_early_ack.reset();
            tx_frame_outcome(t, true);
        } else if (r == AbstractConnector::FramePending) {
            // The connector reported FramePending but completed the frame during sendFrame itself.
            // can_transport_frame_done stored that outcome, and it is applied here so the loop can
            // go on.
            if (t->tx_early_ack) {
                const bool ok = *t->tx_early_ack;
                t->tx_in_flight = false;
                t->tx_early_ack.reset();
                if (ok)
                    tx_frame_outcome(t, true);
                else
                    tx_frame_failed(t);
            } // else: the loop stops until can_transport_frame_done
        } else {
            t->tx_in_flight = false;
            t->tx_early_ack.reset();
            tx_frame_failed(t);
        }
    }
    t->tx_pumping = false;
}

bool send_share_fits(const can_transport *t, quint32 cost)
{
    // The message must fit both the send share (half the budget) and the whole budget, so a full
    // send queue can never starve reception.
    return t->tx_cost + cost <= TRANSPORT_SEND_BUDGET && t->budget >= cost;
}

// A waiting session hears of its room before a client can ask. Runs when the transport's own work
// is done (not inside the pump).
void tx_offer_room(can_transport *t)
{
    // Room is not offered from inside the pump, or while offline, so on_send_room only runs when
    // none of the queue's work is on the stack.
    if (t->tx_pumping || !t->online)
        return;
    send_turns_offer(
        &t->tx_turns, [t](quint32 need) { return send_share_fits(t, need); },
        [t] {
            if (t->on_send_room)
                t->on_send_room();
        });
}

// Where a session's message goes: behind the head, whose frames may be on their way, and behind
// the last session message waiting and one client message after it, so that sessions take at most
// every other place on the bus.
size_t session_place(const can_transport *t)
{
    // Placed at index 0, an empty queue gives the session's message the head right away.
    if (t->tx_queue.empty())
        return 0;
    // With no session messages queued, the message goes directly behind the head, whose frames may
    // already be on the bus.
    size_t at = 1;
    int seen = 0;
    for (size_t i = 0; i < t->tx_queue.size() && seen < t->tx_sessions_queued; ++i)
        if (t->tx_queue[i].session && ++seen == t->tx_sessions_queued)
            at = i + 2;
    return std::min(at, t->tx_queue.size());
}

quint32 make_id(quint16 src, quint16 dst, bool ext, bool continuation)
{
    // Example: src 40, dst 5 in the 29-bit layout gives (40 << 14) | 5 = 0xA0005. Setting the
    // continuation bit adds 0x10000000.
    if (ext)
        return (quint32(src) << 14) | dst | (continuation ? kExtContinuation : 0);
    // Example: src 3, dst 5 gives (3 << 5) | 5 = 0x65 for the first frame and 0x465 for a
    // continuation.
    return (quint32(src) << 5) | dst | (continuation ? kStdContinuation : 0);
}

bool message_acceptable(const telbus_message &msg)
{
    // Requiring dlen <= 65533 keeps dlen + 2 within the u16 total of a start frame. Requiring
    // addresses <= 0x3FFF keeps them within the 14-bit fields.
    return msg.data.size() == msg.dlen && msg.dlen <= TRANSPORT_MAX_DLEN &&
           msg.src <= TRANSPORT_MAX_ADDRESS && msg.dst <= TRANSPORT_MAX_ADDRESS;
}

} // namespace

const char *can_transport_error_name(int code)
{
    // The numbers match can_transport_error. Codes without a name, 7 to 10 included, map to the
    // empty string.
    switch (code) {
    case 0:
        return "Ok";
    case 1:
        return "OFFLINE";
    case 2:
        return "BUFFER_OVERWRITE";
    case 3:
        return "WRONG_CRC";
    case 4:
        return "NO_FREE_BUFFER";
    case 5:
        return "DATA_WITHOUT_START";
    case 6:
        return "WARNING_UNEXPECTED_DATA";
    case 11:
        return "CAN_MESSAGE_TOO_SHORT";
    case 12:
        return "CAN_MESSAGE_TOO_LONG";
    case 13:
        return "CAN_IDENTIFIER_TOO_LONG";
    case 14:
        return "CAN_CAN_IDENTIFIER_EXT_TOO_LONG";
    case 15:
        return "HEADER_TOO_SHORT";
    case 16:
        return "CANT_ALLOCATE_NODE";
    case 17:
        return "CANT_HW_ERROR";
    case 18:
        return "REASSEMBLY_TIMEOUT";
    default:
        return "";
    }
}

quint16 can_transport_crc16(const char *data, int len)
{
    const auto &T = kCrc.t;
    quint16 crc = 0;
    const auto *p = reinterpret_cast<const uchar *>(data);
    for (; len >= 8; len -= 8, p += 8) {
        // The running CRC is XORed into the first two bytes of the block. Each of the eight bytes
        // is then looked up in the table that shifts it past the bytes still following it in the
        // block, and the results are XORed.
        const quint16 c = quint16(crc ^ ((p[0] << 8) | p[1]));
        crc = quint16(T[7][c >> 8] ^ T[6][c & 0xFF] ^ T[5][p[2]] ^ T[4][p[3]] ^ T[3][p[4]] ^ T[2][p[5]] ^
                      T[1][p[6]] ^ T[0][p[7]]);
    }
    // The remaining 0 to 7 bytes go through the plain byte-at-a-time step.
    for (int i = 0; i < len; ++i)
        crc = quint16((crc << 8) ^ T[0][((crc >> 8) ^ p[i]) & 0xFF]);
    return crc;
}

bool can_transport_build_frames(const telbus_message &msg, std::vector<can_message> &frames)
{
    frames.clear();
    if (!message_acceptable(msg))
        return false;
    // Any address above 31 does not fit the 5-bit fields, so both ids of the message use the
    // 29-bit layout.
    const bool ext = msg.src > 31 || msg.dst > 31;
    const int dlen = msg.dlen;
    const auto *data = reinterpret_cast<const quint8 *>(msg.data.constData());

    can_message f;
    f.ext = ext ? kExtFlag : 0;
    f.id = make_id(msg.src, msg.dst, ext, false);
    qToLittleEndian<quint16>(msg.msg_id, f.data);

    // A single frame whose id is FE FF would read back as a start frame: such messages always
    // take the start + continuation form.
    if (dlen <= 6 && msg.msg_id != TRANSPORT_START_MARK) {
        f.dlc = quint8(dlen + 2);
        for (int i = 0; i < dlen; ++i)
            f.data[2 + i] = data[i];
        frames.push_back(f);
        return true;
    }

    const int total = dlen + 2;
    // Example: dlen 10 gives total 12, which needs one start frame and (12 + 7) / 8 = 2
    // continuation frames: 8 bytes, then 2 data bytes plus the two CRC bytes.
    frames.reserve(1 + (total + 7) / 8);
    qToLittleEndian<quint16>(TRANSPORT_START_MARK, f.data);
    qToLittleEndian<quint16>(msg.msg_id, f.data + 2);
    qToLittleEndian<quint16>(quint16(total), f.data + 4);
    f.dlc = 6;
    frames.push_back(f);

    const quint16 crc = can_transport_crc16(msg.data.constData(), dlen);
    const quint8 tail[2] = {quint8(crc & 0xFF), quint8(crc >> 8)};
    can_message c;
    c.ext = f.ext;
    c.id = make_id(msg.src, msg.dst, ext, true);
    for (int pos = 0; pos < total; pos += 8) {
        const int n = qMin(8, total - pos);
        for (int i = 0; i < n; ++i) {
            const int k = pos + i;
            // Position k past the data falls on the CRC: k = dlen takes its low byte and k = dlen
            // + 1 its high byte.
            c.data[i] = k < dlen ? data[k] : tail[k - dlen];
        }
        // Unused bytes of a short last frame are zeroed, so a reused can_message carries nothing
        // stale.
        for (int i = n; i < 8; ++i)
            c.data[i] = 0;
        c.dlc = quint8(n);
        frames.push_back(c);
    }
    return true;
}

can_transport::can_transport()
{
    for (auto &s : rx_slots)
        s = rx_slot();
}

can_transport::~can_transport()
{
    can_transport_deinit(this);
}

void set_transport_connector(can_transport *t, AbstractConnector *connector)
{
    // Clearing the pointer first keeps deinit from closing and deleteLater()ing a connector that
    // is to be kept. HW_close is then called directly before it is opened again.
    if (connector && t->connector == connector) {
        // The attached one again: close and re-open it, but keep it.
        t->connector = nullptr;
        can_transport_deinit(t);
        connector->HW_close();
    } else {
        can_transport_deinit(t);
    }
    t->connector = connector;
    if (connector)
        connector->setTransport(t);
    can_transport_init(t);
}

void can_transport_init(can_transport *t)
{
    for (auto &s : t->rx_slots)
        slot_clear(t, s, false);
    t->rx_queue.clear();
    // The send queue is dropped before the budget is reset, so those refunds are overwritten
    // instead of being added to the fresh budget.
    tx_drop_all(t); // a send on the stack learns that its message was dropped
    t->budget = TRANSPORT_BUDGET;
    t->last_refusal = can_transport_refusal::None;
    t->online = true;
    hook_hw_init(t);
}

void can_transport_deinit(can_transport *t)
{
    // Going offline first means any hook reached during the teardown finds sends refused and
    // budget_take failing.
    t->online = false;
    rx_queue_clear(t);
    for (auto &s : t->rx_slots)
        slot_clear(t, s, true);
    tx_drop_all(t);
    // The connector is closed last, after all queues are empty, so nothing is left for it to send.
    hook_hw_close(t);
}

bool can_transport_release(can_transport *t, AbstractConnector *connector)
{
    // A connector that has already been replaced cannot take its successor down with it.
    if (!t || !connector || t->connector != connector)
        return false;
    can_transport_deinit(t);
    return true;
}

qint64 can_transport_send(can_transport *t, const telbus_message &msg, can_transport_sender sender)
{
    const bool session = sender == can_transport_sender::Session;
    if (!t->online || !t->connector) {
        t->last_refusal = can_transport_refusal::Offline;
        return -1;
    }
    if (!message_acceptable(msg)) {
        t->last_refusal = can_transport_refusal::Malformed;
        if (!t->refused_note)
            t->refused_note = std::make_unique<RepeatedDiagnostic>(QtWarningMsg);
        t->refused_note->report(
            QStringLiteral("CAN transport: message refused (msg_id 0x%1, src 0x%2, dst 0x%3, dlen %4)")
                .arg(msg.msg_id, 0, 16)
                .arg(msg.src, 0, 16)
                .arg(msg.dst, 0, 16)
                .arg(msg.dlen));
        return -1;
    }
    const quint32 cost = quint32(msg.dlen) + TRANSPORT_NODE_OVERHEAD;
    // tx_turns can hold back a message even when there is room, in order to keep room for the
    // other kind of sender; the lambda tells it whether an extra amount would still fit.
    const bool heldBack =
        send_turns_hold_back(&t->tx_turns, session, !t->tx_queue.empty(),
                             [t, cost](quint32 extra) { return send_share_fits(t, cost + extra); });
    if (heldBack || !send_share_fits(t, cost) || !budget_take(t, cost)) {
        t->last_refusal = can_transport_refusal::NoRoom;
        send_turns_refused(&t->tx_turns, session, cost);
        return -1;
    }
    send_turns_taken(&t->tx_turns, session);
    t->tx_cost += cost;
    can_transport::tx_entry e;
    can_transport_build_frames(msg, e.frames);
    e.cost = cost;
    e.seq = ++t->tx_seq;
    e.session = session;
    const quint64 seq = e.seq;
    // Client messages always go to the back. Session messages go to the place session_place
    // chooses.
    const size_t at = session ? session_place(t) : t->tx_queue.size();
    t->tx_queue.insert(t->tx_queue.begin() + long(at), std::move(e));
    if (session)
        ++t->tx_sessions_queued;

    // The outer watch is saved and restored, because a send nested inside sendFrame would
    // otherwise take over its result.
    const quint64 saved_seq = t->tx_watch_seq;
    const int saved_result = t->tx_watch_result;
    t->tx_watch_seq = seq;
    t->tx_watch_result = 0;
    tx_pump(t);
    // A result of 0 means the message is still queued behind a pending frame or earlier messages.
    // That counts as accepted and returns dlen.
    const int result = t->tx_watch_result;
    t->tx_watch_seq = saved_seq;
    t->tx_watch_result = saved_result;
    const can_transport_refusal refusal =
        result < 0 ? can_transport_refusal::Failed : can_transport_refusal::None;
    tx_offer_room(t);
    t->last_refusal = refusal; // this send's, not that of a session's send the offer made
    return result < 0 ? -1 : msg.dlen;
}

bool can_transport_send_backlogged(const can_transport *t)
{
    // A NoRoom refusal is worth retrying only while queued messages are still draining and will
    // free their share as they go.
    return t->online && t->connector && t->last_refusal == can_transport_refusal::NoRoom &&
           !t->tx_queue.empty();
}

void can_transport_link_down(can_transport *t)
{
    tx_drop_all(t);
}

void can_transport_frame_done(can_transport *t, bool ok)
{
    // A completion that arrives after tx_clear or link_down finds tx_in_flight false and is
    // ignored.
    if (!t->tx_in_flight)
        return; // stale: the message was dropped meanwhile
    if (t->tx_pumping) {
        t->tx_early_ack = ok; // completed inside sendFrame; the pump applies it
        return;
    }
    t->tx_in_flight = false;
    if (ok)
        tx_frame_outcome(t, true);
    else
        tx_frame_failed(t);
    // With the frame resolved, the pump sends the next frame, then room freed by finished messages
    // is offered to a waiting session.
    tx_pump(t);
    tx_offer_room(t);
}

namespace {
void expire_slots(can_transport *t, qint64 now)
{
    for (auto &s : t->rx_slots) {
        // Example: with the default 1000 ms, a slot last fed at 500 expires at the first check
        // made at 1500 or later.
        if (s.busy && now - s.last_ms >= t->slot_timeout_ms) {
            slot_clear(t, s, true);
            hook_report_error(t, can_transport_error::REASSEMBLY_TIMEOUT);
        }
    }
}
} // namespace

void can_transport_expire_slots(can_transport *t)
{
    expire_slots(t, now_ms(t));
}

void can_transport_on_frame(can_transport *t, const can_message &f)
{
    if (!t->online) {
        hook_report_error(t, can_transport_error::OFFLINE);
        return;
    }
    const qint64 now = now_ms(t);
    expire_slots(t, now);
    // The timeout reports made by expire_slots may have re-entered and deinit the transport.
    if (!t->online)
        return;
    if (f.dlc > 8) {
        hook_report_error(t, can_transport_error::CAN_MESSAGE_TOO_LONG);
        return;
    }
    const bool ext = f.ext != 0;
    if (!ext && f.id > 0x7FF) {
        hook_report_error(t, can_transport_error::CAN_IDENTIFIER_TOO_LONG);
        return;
    }
    if (ext && f.id > 0x1FFFFFFF) {
        hook_report_error(t, can_transport_error::CAN_CAN_IDENTIFIER_EXT_TOO_LONG);
        return;
    }
    quint16 src, dst;
    bool continuation;
    if (ext) {
        // In the 29-bit layout, dst takes bits 0-13 and src bits 14-27. The 11-bit layout below
        // uses bits 0-4 and 5-9. Example: 0x465 decodes as dst 5, src 3, continuation.
        dst = quint16(f.id & 0x3FFF);
        src = quint16((f.id >> 14) & 0x3FFF);
        continuation = (f.id & kExtContinuation) != 0;
    } else {
        dst = quint16(f.id & 0x1F);
        src = quint16((f.id >> 5) & 0x1F);
        continuation = (f.id & kStdContinuation) != 0;
    }
    if (continuation)
        on_continuation(t, f, src, now);
    else
        on_first(t, f, src, dst, now);
}

void hook_deliver_message(can_transport *t, const telbus_message &msg)
{
    // Without a transport or an on_message hook, the message is dropped.
    if (t && t->on_message)
        t->on_message(msg, std::nullopt);
}

void hook_deliver_radio_message(can_transport *t, const telbus_message &msg, const AX25Header &hdr)
{
    if (t && t->on_message)
        t->on_message(msg, hdr);
}

} // namespace zgw
