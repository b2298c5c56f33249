#include "telnet_command_parser.h"

namespace zgw {

namespace {
QByteArray bytesOf(std::initializer_list<quint8> list)
{
    QByteArray out;
    for (quint8 b : list)
        out.append(char(b));
    return out;
}
} // namespace

TelnetCommandParser::TelnetCommandParser(bool deEsc, bool crlf) : m_deEsc(deEsc), m_crlf(crlf) {}

void TelnetCommandParser::reset()
{
    state = State::Data;
    verb = 0;
    afterCr = false;
    sub.clear();
}

void TelnetCommandParser::dataByte(quint8 b, QByteArray &data)
{
    if (m_crlf && afterCr && b == 0x00) {
        afterCr = false;
        return;
    }
    afterCr = (b == 0x0D);
    data.append(char(b));
}

void TelnetCommandParser::subByte(quint8 b)
{
    if (sub.size() < MaxSubnegotiation)
        sub.append(char(b));
}

void TelnetCommandParser::feed(const char *bytes, qsizetype size, QByteArray &data,
                               QList<QByteArray> &commands, QList<int> *escapedPairs)
{
    if (size <= 0)
        return;
    const int dataStart = data.size();
    int pairs = 0;              // pairs of this read that became one byte of data
    bool iacInThisRead = false; // the IAC being completed came with this read
    data.reserve(data.size() + int(size));
    for (qsizetype i = 0; i < size; ++i) {
        const quint8 b = quint8(bytes[i]);
        if (!m_deEsc) {
            dataByte(b, data);
            continue;
        }
        switch (state) {
        case State::Data:
            if (b == IAC) {
                state = State::Iac;
                iacInThisRead = true;
            } else {
                dataByte(b, data);
            }
            break;
        case State::Iac:
            if (b == IAC) {
                if (escapedPairs)
                    escapedPairs->append(data.size() - dataStart + pairs);
                // A pair split over two reads has only its second byte in this one.
                if (iacInThisRead)
                    ++pairs;
                dataByte(b, data);
                state = State::Data;
            } else if (b >= WILL) { // WILL, WONT, DO, DONT
                verb = b;
                state = State::Option;
            } else if (b == SB) {
                sub.clear();
                state = State::Sub;
            } else if (b >= SE) {
                commands.append(bytesOf({IAC, b}));
                state = State::Data;
            } else {
                dataByte(IAC, data);
                dataByte(b, data);
                state = State::Data;
            }
            break;
        case State::Option:
            commands.append(bytesOf({IAC, verb, b}));
            state = State::Data;
            break;
        case State::Sub:
            if (b == IAC)
                state = State::SubIac;
            else
                subByte(b);
            break;
        case State::SubIac:
            if (b == IAC) {
                subByte(IAC);
                state = State::Sub;
            } else if (b == SE) {
                QByteArray cmd;
                cmd.reserve(sub.size() + 4);
                cmd.append(char(IAC)).append(char(SB)).append(sub).append(char(IAC)).append(char(SE));
                commands.append(cmd);
                sub.clear();
                state = State::Data;
            } else {
                // IAC x inside a subnegotiation other than IAC IAC / IAC SE: the client broke off the
                // subnegotiation; take it as ended and x as starting a new command after IAC.
                QByteArray cmd;
                cmd.append(char(IAC)).append(char(SB)).append(sub).append(char(IAC)).append(char(SE));
                commands.append(cmd);
                sub.clear();
                state = State::Iac;
                --i; // read x again in the IAC state
            }
            break;
        }
    }
}

} // namespace zgw
