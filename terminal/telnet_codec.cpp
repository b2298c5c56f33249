#include "telnet_codec.h"

namespace {
constexpr quint8 kSe = 240;
constexpr quint8 kSb = 250;
constexpr quint8 kWill = 251;
constexpr quint8 kDont = 254;
} // namespace

QByteArray TelnetCodec::escape(const QByteArray &data)
{
    const int ffs = data.count(char(IAC));
    if (ffs == 0)
        return data;
    QByteArray out;
    out.reserve(data.size() + ffs);
    for (char c : data) {
        out.append(c);
        if (quint8(c) == IAC)
            out.append(c);
    }
    return out;
}

QByteArray TelnetCodec::decode(const QByteArray &data)
{
    QByteArray out;
    out.reserve(data.size());
    for (char ch : data) {
        const quint8 c = quint8(ch);
        switch (m_state) {
        case Data:
            if (c == IAC)
                m_state = Iac;
            else
                out.append(ch);
            break;
        case Iac:
            if (c == IAC) {
                out.append(ch);
                m_state = Data;
            } else if (c >= kWill && c <= kDont) {
                m_state = Option;
            } else if (c == kSb) {
                m_state = Sub;
            } else {
                m_state = Data; // two-byte command (NOP, GA, ...)
            }
            break;
        case Option:
            m_state = Data;
            break;
        case Sub: // subnegotiation text is skipped, never stored
            if (c == IAC)
                m_state = SubIac;
            break;
        case SubIac:
            m_state = (c == kSe) ? Data : Sub;
            break;
        }
    }
    return out;
}
