#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QtGlobal>

// One protocol message as it travels inside the programs. The data is owned by the message
// (a QByteArray), so a message can be queued or passed through a queued connection safely.
// Invariant kept by every producer: dlen == data.size(). Code at a transport edge that needs a
// raw pointer uses data.constData() with dlen bytes.
struct telbus_message
{
    quint16 msg_id = 0;
    quint16 src = 0;
    quint16 dst = 0;
    quint16 dlen = 0;
    QByteArray data;

    static constexpr int HeaderSize = 8; // the four header words on radio, UDP and TCP links

    // Sets data and dlen together. Data longer than 65535 bytes cannot be a message: returns false.
    bool setData(const QByteArray &bytes)
    {
        if (bytes.size() > 0xFFFF)
            return false;
        data = bytes;
        dlen = static_cast<quint16>(bytes.size());
        return true;
    }

    bool isConsistent() const { return data.size() == dlen; }

    bool operator==(const telbus_message &o) const
    {
        return msg_id == o.msg_id && src == o.src && dst == o.dst && dlen == o.dlen && data == o.data;
    }
    bool operator!=(const telbus_message &o) const { return !(*this == o); }
};

Q_DECLARE_METATYPE(telbus_message)
