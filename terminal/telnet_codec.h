#pragma once

#include <QByteArray>

// The terminal's side of the telnet byte stream of a gateway bridge. The bridge doubles every 0xFF it
// sends and takes FF FF from us as one 0xFF; telnet commands (IAC x [option]) are dropped here since
// the terminal negotiates nothing. Decoding keeps its state across reads, so a pair split over two
// socket reads is still one byte. A subnegotiation (IAC SB ... IAC SE) ends early at IAC followed by
// anything but IAC or SE, and is given up after kMaxSubnegotiation bytes: what follows is data again,
// so a broken or hostile peer cannot hide the rest of the stream.
class TelnetCodec
{
public:
    static constexpr quint8 IAC = 0xFF;
    // far above any real option's subnegotiation
    static constexpr int kMaxSubnegotiation = 1024;

    // Doubles every 0xFF.
    static QByteArray escape(const QByteArray &data);

    // Collapses FF FF into FF and removes telnet commands; stateful.
    QByteArray decode(const QByteArray &data);
    void reset()
    {
        m_state = Data;
        m_subBytes = 0;
    }
    bool midSequence() const { return m_state != Data; }

private:
    bool countSubByte();

    enum State
    {
        Data,
        Iac,
        Option,
        Sub,
        SubIac
    };
    State m_state = Data;
    int m_subBytes = 0; // of the subnegotiation under way
};
