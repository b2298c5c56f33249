#pragma once

// The CAN transport: cuts protocol messages into CAN frames for the attached CAN connector and
// reassembles received frames into messages, checked with CRC-16/XMODEM.
//
// Wire format (little-endian data bytes):
//   identifier, 11-bit (src and dst <= 31): dst bits 0-4, src bits 5-9, continuation 0x400
//   identifier, 29-bit (otherwise, ext != 0): dst bits 0-13, src bits 14-27, continuation bit 28
//   single frame (dlen <= 6, msg_id != 0xFFFE): msg_id, data                      dlc = dlen + 2
//   start frame: FE FF, msg_id, total = dlen + 2 (u16)                              dlc = 6
//   continuation frames: data then CRC low, CRC high, 8 bytes a frame, last one 1..8 bytes
//
// State lives in a `can_transport` instance: start-up owns the gateway's one and hands it to the
// routing core and, through it, to the connector factory; tests build as many as they need.
//
// Everything runs on the GUI thread; no function waits in an event loop. The hooks towards the
// routing core (on_message, on_error) may re-enter the transport (send, receive, deinit, attach):
// a message is unlinked from the receive queue before it is delivered, and a connector is released
// with deleteLater, so neither is touched twice. Destroying a transport from inside one of its own
// hooks is not supported.

#include "abstract_connector.h"
#include "ax25_header.h"
#include "can_message.h"
#include "send_turns.h"
#include "telbus_message.h"

#include <QPointer>

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class RepeatedDiagnostic;

namespace zgw {

// Codes reported through on_error. Their names are the texts the routing core shows
// (can_transport_error_name). 7 to 10 are never raised.
enum class can_transport_error : int
{
    Ok = 0,
    OFFLINE = 1,                  // a frame arrived, or a reassembly was to finish, while offline
    BUFFER_OVERWRITE = 2,         // a start frame replaced the same source's unfinished message
    WRONG_CRC = 3,                // a reassembled message failed its CRC, or a start announced < 2 bytes
    NO_FREE_BUFFER = 4,           // a start frame found no slot for its source
    DATA_WITHOUT_START = 5,       // a continuation frame found no message of its source
    WARNING_UNEXPECTED_DATA = 6,  // a continuation frame carried bytes beyond the announced length
    CAN_MESSAGE_TOO_SHORT = 11,   // a first frame with fewer than 2 data bytes
    CAN_MESSAGE_TOO_LONG = 12,    // dlc above 8
    CAN_IDENTIFIER_TOO_LONG = 13, // 11-bit frame with identifier above 0x7FF
    CAN_CAN_IDENTIFIER_EXT_TOO_LONG = 14, // 29-bit frame with identifier above 0x1FFFFFFF
    HEADER_TOO_SHORT = 15,                // a start frame with fewer than 6 data bytes
    CANT_ALLOCATE_NODE = 16,              // no room for a received message (budget exhausted)
    CANT_HW_ERROR = 17,                   // the connector failed a frame of a message already accepted
    REASSEMBLY_TIMEOUT = 18,              // a source went silent mid-message; its slot was freed
};

// The name of a code ("OFFLINE", ...); an empty string for a code that has none.
const char *can_transport_error_name(int code);

// Why can_transport_send refused the last message it refused; None once it takes one again.
enum class can_transport_refusal : int
{
    None = 0,
    Offline = 1,   // offline, or no connector attached
    Malformed = 2, // data size != dlen, dlen > 65533, an address above 0x3FFF
    NoRoom = 3,    // the send share of the budget, or the budget, exhausted
    Failed = 4,    // a frame of the message failed or was refused by the connector
};

// Who sends a message (send_turns.h). A session's messages also pass the clients' waiting ones,
// at most every other place, so a typed line waits behind the message on its way and one client
// message, not behind the whole queue.
enum class can_transport_sender : int
{
    Client = 0,
    Session = 1,
};

constexpr int TRANSPORT_SLOTS = 5;                // simultaneous multi-frame receptions
constexpr quint32 TRANSPORT_BUDGET = 0x100000;    // bytes for messages in flight (1 MiB)
constexpr quint32 TRANSPORT_NODE_OVERHEAD = 34;   // bookkeeping charged per message
constexpr int TRANSPORT_MAX_DLEN = 65533;         // dlen + 2 must fit the u16 total length
constexpr quint16 TRANSPORT_MAX_ADDRESS = 0x3FFF; // 14 bits of the 29-bit layout
constexpr quint16 TRANSPORT_START_MARK = 0xFFFE;  // FE FF: first two bytes of a start frame
constexpr qint64 TRANSPORT_SLOT_TIMEOUT_MS = 1000;
// Messages waiting to go out take at most half of the budget: a send queue that a busy or paced
// bus lets fill must never leave reception without room. The other half holds every slot at its
// largest message with room to spare.
constexpr quint32 TRANSPORT_SEND_BUDGET = TRANSPORT_BUDGET / 2;
static_assert(TRANSPORT_SEND_BUDGET >= quint32(TRANSPORT_MAX_DLEN) + TRANSPORT_NODE_OVERHEAD,
              "the largest message must fit the send share");
static_assert(TRANSPORT_BUDGET - TRANSPORT_SEND_BUDGET >=
                  TRANSPORT_SLOTS * (quint32(TRANSPORT_MAX_DLEN) + 2 + TRANSPORT_NODE_OVERHEAD),
              "reception must keep room for every slot");

// One multi-frame message being reassembled.
struct rx_slot
{
    bool busy = false;
    telbus_message msg; // header; dlen as announced, data filled when finished
    QByteArray buffer;  // dlen data bytes + 2 CRC bytes
    int received = 0;   // bytes stored so far, CRC bytes included
    quint32 cost = 0;   // charged to the budget
    qint64 last_ms = 0; // time of the slot's last frame
};

struct can_transport
{
    can_transport();
    ~can_transport(); // deinit: closes and releases an attached connector
    can_transport(const can_transport &) = delete;
    can_transport &operator=(const can_transport &) = delete;

    // --- Hooks, set by the owner (the routing core). Unset hooks drop what they get.
    // A whole received message, with the radio block for radio traffic. Owned by the caller;
    // copy what you keep.
    std::function<void(const telbus_message &msg, const std::optional<AX25Header> &hdr)> on_message;
    std::function<void(can_transport_error code)> on_error;
    // Messages taken into the send queue (so already answered as sent) that a link going down, or
    // the release of its connector, dropped before they left: one call per drop, with how many.
    std::function<void(int dropped)> on_send_dropped;
    // A session waits for room and the room its refused message needs is free now: it may send at
    // once. Raised only on the session's turn, after the transport's own work, so nothing of the
    // queue is on the stack; a session that does not send then no longer has room kept for it.
    std::function<void()> on_send_room;
    // Monotonic milliseconds for the slot timeout; a steady clock unless a test sets its own.
    std::function<qint64()> clock;
    qint64 slot_timeout_ms = TRANSPORT_SLOT_TIMEOUT_MS;

    // --- State (read it; change it only through the functions below).
    bool online = false;
    quint32 budget = 0;
    std::array<rx_slot, TRANSPORT_SLOTS> rx_slots;
    QPointer<AbstractConnector> connector; // owned while attached

    // Receive queue of complete messages (normally delivered at once).
    struct rx_entry
    {
        telbus_message msg;
        quint32 cost;
    };
    std::deque<rx_entry> rx_queue;
    bool rx_dispatching = false;

    // Send queue of whole messages; the head goes out frame by frame.
    struct tx_entry
    {
        std::vector<can_message> frames;
        size_t next = 0;
        quint32 cost = 0;
        quint64 seq = 0;
        bool session = false;
    };
    std::deque<tx_entry> tx_queue;
    quint32 tx_cost = 0; // budget held by tx_queue, at most TRANSPORT_SEND_BUDGET
    quint64 tx_seq = 0;
    bool tx_pumping = false;
    bool tx_in_flight = false;        // a FramePending frame awaits completeCanFrame
    std::optional<bool> tx_early_ack; // completion that arrived inside sendFrame itself
    quint64 tx_watch_seq = 0;         // message whose can_transport_send is on the stack
    int tx_watch_result = 0;          // 0 pending, 1 sent, -1 failed
    can_transport_refusal last_refusal = can_transport_refusal::None;
    send_turns tx_turns;        // sessions and clients taking turns (can_transport_sender)
    int tx_sessions_queued = 0; // session messages in tx_queue
    // A client can send malformed messages at will: their refusals are summarised, not a line each.
    std::unique_ptr<RepeatedDiagnostic> refused_note;
};

// Releases the attached connector (can_transport_deinit), attaches `connector` (may be null), takes
// ownership of it and opens it (can_transport_init, which calls its HW_init). The released one gets
// HW_close once and is deleted with deleteLater, so this is safe while its own code is on the stack.
void set_transport_connector(can_transport *t, AbstractConnector *connector);
// Empties slots and queues, budget 0x100000, online, then HW_init of the attached connector.
void can_transport_init(can_transport *t);
// Offline, drops every message in flight (received and unsent; the unsent ones with one
// on_send_dropped), then detaches, closes and deleteLater()s the attached connector. Calling it
// again finds nothing to do.
void can_transport_deinit(can_transport *t);
// can_transport_deinit, but only while `connector` is the attached one (for a connector's
// destructor, which must not take down a successor that is already attached). Returns whether it did.
bool can_transport_release(can_transport *t, AbstractConnector *connector);

// Queues one message and sends it, frame by frame, after the messages before it (a session's
// message passes the clients' waiting ones, see can_transport_sender). Returns
// msg.dlen when it went out whole (synchronous connectors) or was accepted into the queue
// (asynchronous ones: a later frame failure is reported as CANT_HW_ERROR; a link that goes down
// drops the whole queue with one on_send_dropped), and -1 when it was refused (last_refusal
// tells why): offline, no connector, data size != dlen, dlen > 65533, an address above 0x3FFF,
// the send share of the budget (TRANSPORT_SEND_BUDGET) or the budget exhausted, or a frame
// refused by the connector; a client's message also while a waiting session's turn keeps the
// room it needs, and a session's while the last place was its own and a client was refused since.
qint64 can_transport_send(can_transport *t, const telbus_message &msg,
                          can_transport_sender sender = can_transport_sender::Client);
// True when the last message was refused for want of room while the send share holds messages
// that still go out: it fits once they have, so its sender may keep it and try again. A message
// refused for anything else would be refused again.
bool can_transport_send_backlogged(const can_transport *t);
// The attached connector's link went down or is closing: the frame in flight is given up (a
// completion that still comes is stale) and every queued message is dropped, with one
// on_send_dropped for those already answered as sent.
void can_transport_link_down(can_transport *t);
// Decodes one received frame; complete messages go to on_message at once.
void can_transport_on_frame(can_transport *t, const can_message &frame);
// A connector's completion of a frame for which sendFrame returned FramePending.
void can_transport_frame_done(can_transport *t, bool ok);
// Frees reassembly slots without a frame for slot_timeout_ms, reporting REASSEMBLY_TIMEOUT for each.
// Also runs on every received frame; an owner may call it from a timer.
void can_transport_expire_slots(can_transport *t);

// Delivery hooks for message-level connectors (UDP, radio) and for the reassembly: they hand the
// message to on_message.
void hook_deliver_message(can_transport *t, const telbus_message &msg);
void hook_deliver_radio_message(can_transport *t, const telbus_message &msg, const AX25Header &hdr);

// Segmentation alone (no state): the frames of one message, in order. Returns false, leaving
// `frames` empty, for a message the transport refuses (see can_transport_send).
bool can_transport_build_frames(const telbus_message &msg, std::vector<can_message> &frames);
// CRC-16/XMODEM: polynomial 0x1021, initial 0, no reflection, no final XOR.
quint16 can_transport_crc16(const char *data, int len);

} // namespace zgw
