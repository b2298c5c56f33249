#include "telnet_codec.h"

#include <QtGlobal>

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
    for (int i = 0; i < data.size(); ++i) {
        const char ch = data[i];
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
                m_subBytes = 0;
            } else {
                m_state = Data; // two-byte command (NOP, GA, ...)
            }
            break;
        case Option:
            m_state = Data;
            break;
        case Sub: // subnegotiation text is skipped, never stored
            if (c == IAC) {
                m_state = SubIac;
            } else if (!countSubByte()) {
                --i; // data again: this byte too
            }
            break;
        case SubIac:
            if (c == kSe) {
                m_state = Data;
            } else if (c == IAC) {
                if (countSubByte())
                    m_state = Sub;
                else
                    out.append(ch); // a pair past the bound is a data byte 0xFF
            } else {
                // the peer broke the subnegotiation off: this byte follows an IAC
                m_state = Iac;
                --i;
            }
            break;
        }
    }
    return out;
}

// false when the subnegotiation already holds its most: it is given up, what it held dropped
bool TelnetCodec::countSubByte()
{
    if (m_subBytes < kMaxSubnegotiation) {
        ++m_subBytes;
        return true;
    }
    qWarning("TelnetCodec: a subnegotiation of more than %d bytes given up; what follows is shown as data",
             kMaxSubnegotiation);
    m_state = Data;
    m_subBytes = 0;
    return false;
}
