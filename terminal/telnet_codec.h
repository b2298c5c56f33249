#pragma once

#include <QByteArray>

// The terminal's side of the telnet byte stream of a gateway bridge. The bridge doubles every 0xFF it
// sends and takes FF FF from us as one 0xFF; telnet commands (IAC x [option]) are dropped here since
// the terminal negotiates nothing. Decoding keeps its state across reads, so a pair split over two
// socket reads is still one byte.
class TelnetCodec
{
public:
    static constexpr quint8 IAC = 0xFF;

    // Doubles every 0xFF.
    static QByteArray escape(const QByteArray &data);

    // Collapses FF FF into FF and removes telnet commands; stateful.
    QByteArray decode(const QByteArray &data);
    void reset() { m_state = Data; }
    bool midSequence() const { return m_state != Data; }

private:
    enum State
    {
        Data,
        Iac,
        Option,
        Sub,
        SubIac
    };
    State m_state = Data;
};
