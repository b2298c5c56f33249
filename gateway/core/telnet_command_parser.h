#pragma once

#include <QByteArray>
#include <QList>

namespace zgw {

// Splits what a telnet client sends into data for the device and telnet commands, keeping its state
// across reads, so a command split over two reads is still one command and none of it reaches the
// device as data.
//
// With deEsc (telnet handling) on:
//   IAC IAC                      one data byte 0xFF
//   IAC WILL|WONT|DO|DONT opt    a three-byte command
//   IAC SB ... IAC SE            one subnegotiation command (IAC IAC inside stands for 0xFF)
//   IAC x, x from 0xF0 to 0xF9   a two-byte command (NOP, DM, BRK, IP, AO, AYT, EC, EL, GA, SE)
//   IAC x, x below 0xF0          no command: both bytes are data (raw binary from a client that
//                                does not double 0xFF gets through unless it looks like a command)
// With deEsc off every byte is data.
// With crlf on, a NUL that follows a CR in the data is dropped (telnet's CR NUL is a bare CR).
//
// A plain class: no sockets or timers. Output never exceeds input, and a subnegotiation keeps at
// most MaxSubnegotiation bytes (the rest of it is skipped), so memory stays bounded.
class TelnetCommandParser
{
public:
    enum : quint8
    {
        SE = 0xF0,
        NOP = 0xF1,
        SB = 0xFA,
        WILL = 0xFB,
        WONT = 0xFC,
        DO = 0xFD,
        DONT = 0xFE,
        IAC = 0xFF,
    };
    static constexpr int MaxSubnegotiation = 256;

    explicit TelnetCommandParser(bool deEsc = true, bool crlf = false);

    // Appends the device's data of one read to `data` and every command completed by it to
    // `commands` (each command with its leading IAC; a subnegotiation as IAC SB ... IAC SE).
    // With `escapedPairs`, the position of every IAC IAC pair completed by this read is appended:
    // counted in the read's bytes after CR NUL rewriting and command removal, each earlier pair
    // still two bytes; a pair whose first byte came with the read before is at position 0.
    void feed(const char *bytes, qsizetype size, QByteArray &data, QList<QByteArray> &commands,
              QList<int> *escapedPairs = nullptr);
    void feed(const QByteArray &chunk, QByteArray &data, QList<QByteArray> &commands,
              QList<int> *escapedPairs = nullptr)
    {
        feed(chunk.constData(), chunk.size(), data, commands, escapedPairs);
    }

    // Forgets a partly read command (a new client starts afresh).
    void reset();
    // True when no command is partly read.
    bool idle() const { return state == State::Data; }

    bool deEsc() const { return m_deEsc; }
    bool crlf() const { return m_crlf; }

private:
    enum class State
    {
        Data,
        Iac,    // after IAC
        Option, // after IAC WILL/WONT/DO/DONT
        Sub,    // inside IAC SB ...
        SubIac, // inside a subnegotiation, after IAC
    };

    void dataByte(quint8 b, QByteArray &data);
    void subByte(quint8 b);

    bool m_deEsc;
    bool m_crlf;
    State state = State::Data;
    quint8 verb = 0;
    bool afterCr = false;
    QByteArray sub;
};

} // namespace zgw
