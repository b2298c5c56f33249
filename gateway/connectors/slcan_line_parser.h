#pragma once

#include "can_message.h"

#include <QByteArray>
#include <QVector>

namespace zgw {

// Reads the reply stream of an SLCAN (Lawicel ASCII) adapter: lines ended by CR, plus the
// single error byte BEL. Keeps a partial line across reads, so the stream may be cut anywhere.
// A line must match its kind exactly (a frame line's length must agree with its dlc); anything
// else is dropped and counted. The buffer is bounded: a run without CR longer than the longest
// valid line is thrown away up to the next CR. Each byte is looked at once, so feed() always ends.
//
// Also builds the line that sends one frame (encodeFrame).
class SlcanLineParser
{
public:
    struct Item
    {
        enum Kind
        {
            Frame,           // t, T, r or R line: `frame` holds it
            Ack,             // z: a standard frame was transmitted
            AckExtended,     // Z: an extended frame was transmitted
            HardwareVersion, // V + 4 characters, in `text`
            FirmwareVersion, // v + 4 characters, in `text`
            Ok,              // an empty line: a command was accepted
            Bell,            // BEL: the adapter refused a command
        };
        Kind kind = Ok;
        can_message frame;
        QByteArray text;
    };

    // "T" + 8 id digits + dlc digit + 16 data digits: the longest line this system accepts.
    static constexpr int MaxLineLength = 26;

    // Appends the items decoded from `bytes` to `out`.
    void feed(const QByteArray &bytes, QVector<Item> &out);
    QVector<Item> feed(const QByteArray &bytes)
    {
        QVector<Item> out;
        feed(bytes, out);
        return out;
    }
    void reset();

    int pendingBytes() const { return m_line.size(); }
    quint64 droppedLines() const { return m_dropped; }

    // Decodes one complete line (without its CR). Returns false for a malformed line.
    static bool decodeLine(const QByteArray &line, Item &item);
    // The line (with its CR) that transmits `frame`: t/T for data, r/R for remote frames; any
    // non-zero ext gives a 29-bit identifier. A dlc above 8 is sent as 8.
    static QByteArray encodeFrame(const can_message &frame);

private:
    QByteArray m_line;
    bool m_overflow = false; // discarding up to the next CR
    quint64 m_dropped = 0;
};

} // namespace zgw
